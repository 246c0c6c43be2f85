// Private files where POSIX permission bits, symbolic links, FIFOs and resource limits decide.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/failure.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/platform.h"

namespace dv {
namespace {

constexpr const char* kExists = "文件已存在或无法安全创建；不覆盖现有文件";
constexpr const char* kTypeOrSize = "私有文件类型或大小无效";
constexpr const char* kTooOpen = "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators";

using dvtest::failureOf;

// "missing" and "link" expect the same message, so a link is turned away like a file that isn't
// there.
TEST(ReadPrivate, RefusesWhatIsNotAPrivateRegularFile) {
  dvtest::TempDir dir;
  dvtest::writeFile(dir.file("open"), "secret", 0644);
  // The link's target is itself an acceptable private file (0600), so the refusal can only come
  // from the link and not from what it points to.
  dvtest::writeFile(dir.file("target"), "secret", 0600);
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"missing", "无法核验私有文件权限"},
      {"open", kTooOpen},
      {"link", "无法核验私有文件权限"},
      {"fifo", kTypeOrSize},  // must not wait for a writer
      {"dir", kTypeOrSize},
  };
  for (const auto& c : cases) {
    // The case name goes into the report because several cases share one message.
    EXPECT_EQ(failureOf([&] { readPrivate(dir.file(c.name), 1024); }), c.message) << c.name;
  }
}

TEST(WritePrivate, CreatesParentsAndAPrivateFile) {
  dvtest::TempDir dir;
  // The two payloads are 7 and 0 bytes long, giving x/y/7.json and x/y/0.json. The first pass has
  // to create x/y; the second finds it already there and must accept it.
  for (const std::string& data : {std::string("{\"a\":1}"), std::string()}) {
    const std::string path = dir.file("x/y/" + std::to_string(data.size()) + ".json");
    writePrivate(path, data);
    checkPrivatePath(path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("x/y").c_str(), &st), 0);
    // The created parent needs exactly 0700: the owner keeps search permission and nobody else
    // gets any bit.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readPrivate(path, 1024), data);
  }
}

TEST(WritePrivate, NeverFollowsADanglingLink) {
  dvtest::TempDir dir;
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
  EXPECT_EQ(failureOf([&] { writePrivate(dir.file("dangling"), "new"); }), kExists);
  // exists() follows links, so false here means that nothing was created at the far end of the
  // link.
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

TEST(WritePrivate, FailedWriteLeavesNothingBehind) {
  dvtest::TempDir dir;
  // A file-size limit makes the write itself fail after the file was created.
  struct sigaction ignore {
  }, old{};
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit returns an error that writePrivate can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered; the hard limit stays as it was, so the old value can be put
  // back without privileges.
  struct rlimit small = saved;
  // The data is 64 bytes, so no more than the first 8 can reach the disk before writing fails.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The message is kept and compared only after the limit and the signal action are restored, so
  // that the checks and any report they write don't run under the 8-byte limit.
  const std::string message =
      failureOf([&] { writePrivate(dir.file("big"), std::string(64, 'x')); });
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(message, "私有文件写入失败");
  EXPECT_FALSE(std::filesystem::exists(dir.file("big")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a temporary file was left";
  // The same name must be usable again: a leftover "big" would make this call throw, since
  // existing files are refused.
  writePrivate(dir.file("big"), "then it works");
}

TEST(ReadInput, PathsAreReadOnlyAsPrivateFiles) {
  dvtest::TempDir dir;
  // If readInput took its data from the stream instead of the path, "ignored" would turn up in the
  // result.
  StringInput unused("ignored");
  dvtest::writeFile(dir.file("params.json"), "{\"a\":1}", 0600);
  EXPECT_EQ(readInput(dir.file("params.json"), unused), "{\"a\":1}");
  dvtest::writeFile(dir.file("shared.json"), "{\"a\":1}", 0644);
  EXPECT_EQ(failureOf([&] { readInput(dir.file("shared.json"), unused); }), kTooOpen);
  // 262145 is 256 × 1024 + 1, one byte over 256 KiB; the mode is 0600, so size is the only reason
  // to refuse it.
  dvtest::writeFile(dir.file("big.json"), std::string(262145, ' '), 0600);
  EXPECT_EQ(failureOf([&] { readInput(dir.file("big.json"), unused); }), kTypeOrSize);
}

}  // namespace
}  // namespace dv
