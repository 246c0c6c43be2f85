/*
 * Pins down the size limits, refusals and messages of private reads, private writes and parameter
 * input. Most checks call the functions in this process and compare the failure's message, where
 * an empty message means success. The directory test goes further: it also starts the program as a
 * child sharing the same temporary state directory and compares its whole standard error with the
 * expected envelope.
 */
#include "state/private_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/failure.h"
#include "plans/plan.h"
#include "state/state_dir.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "support/process.h"
#include "sys/platform.h"

namespace dv {
namespace {

constexpr const char* kExists = "文件已存在或无法安全创建；不覆盖现有文件";
constexpr const char* kTypeOrSize = "私有文件类型或大小无效";

using dvtest::failureOf;

// Stands for a stream whose reads fail: every call returns -1, never data or an end of input.
class FailingInput : public Input {
 public:
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
};

TEST(ReadPrivate, LimitIsInclusive) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::TempDir dir;
  dvtest::writeFile(dir.file("128"), std::string(128, 'a'));
  dvtest::writeFile(dir.file("129"), std::string(129, 'a'));
  dvtest::writeFile(dir.file("empty"), "");
  EXPECT_EQ(readPrivate(dir.file("128"), 128), std::string(128, 'a'));
  EXPECT_EQ(failureOf([&] { readPrivate(dir.file("129"), 128); }), kTypeOrSize);
  EXPECT_EQ(readPrivate(dir.file("empty"), 128), "");
  // The 129-byte file refused above is readable under a larger limit, so the limit alone caused
  // that refusal.
  EXPECT_EQ(readPrivate(dir.file("129"), 65536), std::string(129, 'a'));
}

// A directory where a private file is expected is refused by its type before its access list is
// read or it is opened, so every platform gives the same message: as a parameter document, a
// plan (read for approval and for execution) and the approval key.
TEST(ReadPrivate, ADirectoryIsRefusedByItsType) {
  dvtest::ScopedState state;
  const std::string directory = joinPath(state.root(), "folder");
  ASSERT_TRUE(makeDirectories(directory));
  StringInput none("");
  EXPECT_EQ(failureOf([&] { readInput(directory, none); }), kTypeOrSize);
  EXPECT_EQ(failureOf([&] { readPlan(directory); }), kTypeOrSize);
  // From here on a folder occupies the key's place. The last entry of `calls` relies on it:
  // writing a plan needs the key, so that command fails with the key's prefix before the type
  // message.
  ASSERT_TRUE(makeDirectories(joinPath(stateDirectory(true), "approval-key.bin")));
  EXPECT_EQ(failureOf([] { localKey(); }), std::string("审批密钥无法安全读取：") + kTypeOrSize);

  const struct {
    std::vector<std::string> args;
    std::string message;
    bool loggedIn = false;
  } calls[] = {
      {{"news", "News", "--input", directory}, kTypeOrSize},
      {{"auth", "import", "--input", directory}, kTypeOrSize},
      {{"server", "Reboot", "--id", "123", "--execute", "--approved-plan", directory},
       kTypeOrSize,
       true},
      {{"server", "Reboot", "--id", "123", "--plan-out", joinPath(state.root(), "plan.json")},
       std::string("审批密钥无法安全读取：") + kTypeOrSize},
  };
  for (const auto& call : calls) {
    std::map<std::string, std::string> env = state.childEnvironment();
    // The child reads the real clock, so the token's expiry is set an hour ahead of the current
    // time. Only the --execute call gets a token.
    if (call.loggedIn) env["DV_TOKEN"] = dvtest::jwt(nowSeconds() + 3600);
    const dvtest::Run r = dvtest::runDv(call.args, dvtest::withEnv(env));
    EXPECT_EQ(r.err, dvtest::envelope(call.message)) << call.args[0] << " " << call.args[1];
  }
}

TEST(WritePrivate, NeverTouchesWhatExists) {
  dvtest::TempDir dir;
  dvtest::writeFile(dir.file("old"), "old content", 0644);
  EXPECT_EQ(failureOf([&] { writePrivate(dir.file("old"), "new"); }), kExists);
  EXPECT_EQ(dvtest::readFile(dir.file("old")), "old content");

  // "plain" is a file, so it can't serve as the parent of "plain/sub". The failure comes from
  // making the directory and has its own message, not kExists.
  dvtest::writeFile(dir.file("plain"), "");
  EXPECT_EQ(failureOf([&] { writePrivate(dir.file("plain/sub"), "x"); }), "无法创建私有目录");
}

TEST(ReadInput, StandardInputUpTo256KiB) {
  // 256 × 1024 = 262144 bytes are accepted and 262145 refused.
  constexpr std::size_t kLimit = 262144;
  // A run of '{' is not valid JSON, yet it comes back whole: readInput checks the size and leaves
  // parsing to its callers.
  StringInput exact(std::string(kLimit, '{'));
  EXPECT_EQ(readInput("-", exact).size(), kLimit);
  StringInput over(std::string(kLimit + 1, '{'));
  EXPECT_EQ(failureOf([&] { readInput("-", over); }), "标准输入超过 256 KiB");
  // A read error gives the same message as too much input, so callers can't tell the two apart by
  // the text.
  FailingInput broken;
  EXPECT_EQ(failureOf([&] { readInput("-", broken); }), "标准输入超过 256 KiB");
  StringInput none("");
  EXPECT_EQ(readInput("-", none), "");
}

}  // namespace
}  // namespace dv
