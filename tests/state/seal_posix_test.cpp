/*
 * Exercises dpapi, which seals a string when its flag is true and unseals it when false, using a
 * 32-byte key file in the state directory. Sealing creates that file on first use; unsealing only
 * reads it. The fixture points the state directory at a fresh temporary folder, so each test
 * starts without a key. The tests then damage the sealed bytes, the key or the key file, or race
 * several processes to create it, and check both the failure and what is left on disk.
 */
#include "state/seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/crypto.h"
#include "sys/platform.h"
#include "sys/seal_entropy.h"

namespace dv {
namespace {

// Giving a file to this user id takes root rights, so the ownership case fails at chown without
// them.
constexpr uid_t kOtherUid = 12345;

using dvtest::failureKindOf;
using dvtest::failureOf;

constexpr const char* kDamaged =
    "本机加密密钥文件已损坏；删除状态目录中的 protection-key.bin "
    "后重新登录（用它加密的登录信息随之失效）";

class StateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_["XDG_CONFIG_HOME"] = tmp_.path();
    // The environment seam receives the address of env_, so TearDown must detach it before the
    // fixture and its map are destroyed.
    setEnvironmentForTesting(&env_);
  }
  void TearDown() override { setEnvironmentForTesting(nullptr); }
  std::string keyPath() const { return joinPath(stateDir(), "protection-key.bin"); }

  dvtest::TempDir tmp_;
  std::map<std::string, std::string> env_;
};

using SealTest = StateDirTest;

TEST_F(SealTest, RoundTripCreatesOnePrivateKey) {
  // The explicit length of 14 keeps the zero byte and what follows it; without it the string would
  // stop after "login ".
  const std::string plain("login \0 record", 14);
  const std::string sealed = dpapi(plain, true);
  EXPECT_EQ(sealed.find("login"), std::string::npos);
  EXPECT_EQ(dpapi(sealed, false), plain);
  EXPECT_NE(dpapi(plain, true), sealed);  // fresh nonce each time

  struct stat st;
  ASSERT_EQ(lstat(keyPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The directory holds one entry, the key itself, so creating it left no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stateDir()), {}), 1);
}

TEST_F(SealTest, EmptyInputAndOversizedOutputFail) {
  EXPECT_EQ(failureOf([] { dpapi("", true); }), "空凭据");
  EXPECT_EQ(failureOf([] { dpapi("", false); }), "空凭据");
  EXPECT_EQ(failureKindOf([] { dpapi("", false); }), FailureKind::General);
  // This must come before the first successful seal below, which creates the key. It shows that
  // empty input is refused without touching the state directory.
  EXPECT_FALSE(std::filesystem::exists(keyPath()));
  // The limit falls between 65508 bytes of plain text, which pass, and 65509, which fail: 65536
  // less 28 and less 27.
  EXPECT_EQ(failureOf([] { dpapi(std::string(65536 - 28, 'x'), true); }), "");
  EXPECT_EQ(failureOf([] { dpapi(std::string(65536 - 27, 'x'), true); }), "凭据大小异常");
}

TEST_F(SealTest, AlteredBytesOtherKeyOrOtherEntropyFail) {
  const std::string sealed = dpapi("secret record", true);
  const std::string kFailed = "Windows 当前用户凭据加密/解密失败";
  // One flipped bit at the start, at byte 13 or in the last byte must each be enough to make
  // unsealing fail.
  for (const std::size_t at : {std::size_t{0}, std::size_t{13}, sealed.size() - 1}) {
    std::string altered = sealed;
    altered[at] ^= 0x01;
    EXPECT_EQ(failureOf([&] { dpapi(altered, false); }), kFailed) << "byte " << at;
    EXPECT_EQ(failureKindOf([&] { dpapi(altered, false); }), FailureKind::Unsealable);
  }
  EXPECT_EQ(failureOf([&] { dpapi(sealed.substr(0, 20), false); }), kFailed);

  const std::string key = dvtest::readFile(keyPath());
  // A record sealed by hand with the stored key and kSealEntropy opens, so the failure on the next
  // line is due to the different entropy alone.
  EXPECT_EQ(dpapi(aesGcmSeal(key, "mine", kSealEntropy), false), "mine");
  EXPECT_EQ(failureOf([&] { dpapi(aesGcmSeal(key, "mine", "other entropy"), false); }), kFailed);

  std::filesystem::remove(keyPath());
  // The replacement has the right length, so it passes as a key and the failure comes from
  // decryption, not from the damaged-key check.
  dvtest::writeFile(keyPath(), randomBytes(32));
  EXPECT_EQ(failureOf([&] { dpapi(sealed, false); }), kFailed);
  std::filesystem::remove(keyPath());
  EXPECT_EQ(failureOf([&] { dpapi(sealed, false); }), kFailed);
  EXPECT_EQ(failureKindOf([&] { dpapi(sealed, false); }), FailureKind::Unsealable);
  EXPECT_FALSE(std::filesystem::exists(keyPath())) << "unsealing never makes a key";
}

TEST_F(SealTest, UnsafeKeyFileIsReportedNeverReplaced) {
  struct KeyCase {
    const char* name;
    // Puts one unacceptable object at the key's path. An ASSERT inside it leaves only the lambda,
    // so the test body carries on after a failed setup step.
    std::function<void(const std::string& path)> spoil;
    std::string message;
  };
  const KeyCase cases[] = {
      {"short", [](const std::string& p) { dvtest::writeFile(p, std::string(31, 'k')); }, kDamaged},
      {"long", [](const std::string& p) { dvtest::writeFile(p, std::string(33, 'k')); }, kDamaged},
      {"group readable",
       [](const std::string& p) { dvtest::writeFile(p, std::string(32, 'k'), 0640); },
       "本机加密密钥文件权限过宽；仅允许当前用户读写"},
      {"another owner",
       [](const std::string& p) {
         // Except in the two length cases, the file contents are a full 32 bytes, so that only the
         // owner, mode or type can be at fault.
         dvtest::writeFile(p, std::string(32, 'k'));
         ASSERT_EQ(chown(p.c_str(), kOtherUid, kOtherUid), 0);
       },
       "本机加密密钥文件属于其他用户"},
      {"symbolic link",
       [](const std::string& p) {
         dvtest::writeFile(p + ".real", std::string(32, 'k'));
         ASSERT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
       },
       "本机加密密钥文件不是普通文件"},
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       "本机加密密钥文件不是普通文件"},
  };
  for (const KeyCase& c : cases) {
    // Starting from an empty state directory keeps one case's leftovers, such as the link's
    // ".real" file, out of the next.
    std::filesystem::remove_all(stateDir());
    ASSERT_TRUE(makeDirectories(stateDir()));
    c.spoil(keyPath());
    const auto before = fileStatus(keyPath());
    EXPECT_EQ(failureOf([] { dpapi("data", true); }), c.message) << c.name;
    // These 40 bytes are not a real sealed record, yet the key file's message is expected: the key
    // is checked before decryption is tried.
    EXPECT_EQ(failureOf([] { dpapi(std::string(40, 's'), false); }), c.message) << c.name;
    const auto after = fileStatus(keyPath());
    ASSERT_TRUE(before && after) << c.name;
    // The same identity and size before and after show that the file was neither swapped for a new
    // one nor cut or extended.
    EXPECT_EQ(after->Id, before->Id) << c.name;
    EXPECT_EQ(after->Size, before->Size) << c.name;
  }
}

TEST_F(SealTest, ProcessesStartingAtOnceShareOneKey) {
  constexpr int kProcesses = 8;
  // Nothing is ever written to this pipe. Children block reading it and wake at end of file, which
  // comes once every copy of the write end is closed.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child inherits the write end; if one kept it open, no child's read would reach end of
      // file.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // released together when the parent closes the pipe
      int status = 0;
      try {
        const std::string sealed = dpapi("shared " + std::to_string(i), true);
        dvtest::writeFile(tmp_.file("sealed-" + std::to_string(i)), sealed);
      } catch (...) {
        status = 1;
      }
      // _exit ends the child here, so it never runs the parent's checks or the fixture's teardown,
      // which would remove the shared directory.
      _exit(status);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The parent opens all the records with the one key on disk; a child that had sealed with a key
  // of its own would fail here.
  for (int i = 0; i < kProcesses; ++i) {
    const std::string sealed = dvtest::readFile(tmp_.file("sealed-" + std::to_string(i)));
    EXPECT_EQ(dpapi(sealed, false), "shared " + std::to_string(i));
  }
  // The sealed files lie in tmp_, outside the state directory, so the count covers only the key
  // and its possible leftovers.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stateDir()), {}), 1)
      << "no temporary key file is left behind";
}

}  // namespace
}  // namespace dv
