// The state directory is trusted only when it and its approvals folder are real directories of
// the current user that no one else may write to. Tests run as root, so another owner is one
// chown away.
#include "state/state_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "auth/credentials.h"
#include "auth/login.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "support/process.h"
#include "sys/platform.h"
#include "transport/caller.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using dvtest::failureOf;

constexpr const char* kUnsafe = "状态目录不安全：仅允许当前用户访问";
constexpr uid_t kOtherUid = 1001;

// Every name below `dir`, with its type, so that "nothing was written" can be compared.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
    names.push_back(it->path().string() + (it->is_symlink() ? "@" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StateDirectory, OnlyARealPrivateDirectoryOfTheUserIsUsed) {
  dvtest::FakeClock clock(nowSeconds());
  const std::string token = dvtest::jwt(nowSeconds() + 3600);
  struct Case {
    const char* what;
    std::function<void(const std::string& state)> spoil;
  };
  const Case cases[] = {
      {"owned by another user",
       [](const std::string& s) { ASSERT_EQ(chown(s.c_str(), kOtherUid, kOtherUid), 0); }},
      {"writable by the group", [](const std::string& s) { chmod(s.c_str(), 0770); }},
      {"writable by others", [](const std::string& s) { chmod(s.c_str(), 0703); }},
      {"a symbolic link to a private directory",
       [](const std::string& s) {
         fs::rename(s, s + ".real");
         fs::create_directory_symlink(s + ".real", s);
       }},
      // The folder above: whoever may write there could swap `cli` for their own at any moment.
      {"in a Dravon folder of another user, cli not made yet",
       [](const std::string& s) {
         fs::remove(s);
         ASSERT_EQ(chown(parentDirectory(s).c_str(), kOtherUid, kOtherUid), 0);
       }},
      {"in a Dravon folder of another user",
       [](const std::string& s) {
         ASSERT_EQ(chown(parentDirectory(s).c_str(), kOtherUid, kOtherUid), 0);
       }},
      {"in a Dravon folder others may write to, cli not made yet",
       [](const std::string& s) {
         fs::remove(s);
         chmod(parentDirectory(s).c_str(), 0777);
       }},
      {"approvals owned by another user",
       [](const std::string& s) {
         fs::create_directory(s + "/approvals");
         chmod((s + "/approvals").c_str(), 0700);
         ASSERT_EQ(chown((s + "/approvals").c_str(), kOtherUid, kOtherUid), 0);
       }},
      {"approvals linked elsewhere",
       [](const std::string& s) {
         fs::create_directory(s + ".elsewhere");
         chmod((s + ".elsewhere").c_str(), 0700);
         fs::create_directory_symlink(s + ".elsewhere", s + "/approvals");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dvtest::ScopedState state;
    const std::string dir = stateDir();
    ASSERT_TRUE(makeDirectories(dir));
    c.spoil(dir);
    const std::vector<std::string> before = tree(state.root());
    const bool approvalsOnly = std::string(c.what).starts_with("approvals");
    if (!approvalsOnly) {
      EXPECT_EQ(loadCredential().Error, kUnsafe);
      EXPECT_EQ(failureOf([&] { saveCredential(token, nowSeconds() + 3600, "", ""); }), kUnsafe);
      EXPECT_EQ(failureOf([] { credentialLock(); }), kUnsafe);
      EXPECT_EQ(failureOf(removeCredential), kUnsafe);
      EXPECT_EQ(failureOf([] { localKey(); }), kUnsafe);
      EXPECT_EQ(failureOf(rateLimit), kUnsafe);
    }
    EXPECT_EQ(failureOf([] { approvalPath(std::string(64, 'a')); }), kUnsafe);
    EXPECT_EQ(failureOf([] { approvalsDirectory(true); }), kUnsafe);
    EXPECT_EQ(tree(state.root()), before) << "something was written";
  }
}

TEST(StateDirectory, WhatTheProgramCreatesIsPrivate) {
  dvtest::ScopedState state;
  const std::string base = state.root() + "/home/config";  // none of it there yet
  state.set(dvtest::kConfigHomeVariable, base);
  const std::string dir = stateDirectory(true);
  const std::string approvals = approvalsDirectory(true);
  ASSERT_EQ(dir, base + "/Dravon/cli");
  for (const std::string& d : {state.root() + "/home", base, base + "/Dravon", dir, approvals}) {
    struct stat st;
    ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    EXPECT_EQ(st.st_uid, geteuid()) << d;
  }
  // Without `create`, a missing folder is no fault: its files are simply missing.
  dvtest::ScopedState fresh;
  EXPECT_EQ(failureOf([] { stateDirectory(false); }), "");
  EXPECT_FALSE(fs::exists(stateDir()));
}

// When neither the variables nor the account name a home (a user without an account entry, in a
// stripped environment), the state is ".dravon-cli" in the working directory, held to the same
// rule: another user's folder there is refused, by the real binary.
TEST(StateDirectory, TheRelativeFallbackIsCheckedToo) {
  constexpr uid_t kNoAccount = 54321;
  if (geteuid() != 0 || getpwuid(kNoAccount) != nullptr) {
    GTEST_SKIP() << "needs root and a user id without an account entry";
  }
  dvtest::TempDir work;
  ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
  const std::string state = work.file(".dravon-cli");
  fs::create_directory(state);
  chmod(state.c_str(), 0700);
  ASSERT_EQ(chown(state.c_str(), kOtherUid, kOtherUid), 0);
  const std::vector<std::string> before = tree(work.path());

  // dv as that user, with an empty environment.
  auto planAs = [&] {
    dvtest::RunOptions options = dvtest::withEnv({});
    options.workingDirectory = work.path();
    return dvtest::runProgram(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(kNoAccount), "--regid=" + std::to_string(kNoAccount),
         "--clear-groups", DV_BINARY, "server", "Reboot", "--id", "42"},
        options);
  };
  const dvtest::Run plan = planAs();
  EXPECT_EQ(plan.status, 1);
  EXPECT_EQ(plan.err, dvtest::envelope(kUnsafe));
  EXPECT_EQ(tree(work.path()), before);

  ASSERT_EQ(chown(state.c_str(), kNoAccount, kNoAccount), 0);
  const dvtest::Run mine = planAs();
  EXPECT_EQ(mine.status, 0) << mine.err;
}

}  // namespace
}  // namespace dv
