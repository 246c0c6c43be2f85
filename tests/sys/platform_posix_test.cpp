#include "sys/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/crypto.h"
#include "sys/platform_testing.h"
#include "sys/seal_entropy.h"

namespace dv {
namespace {

constexpr uid_t kOtherUid = 12345;

using dvtest::failureKindOf;
using dvtest::failureOf;

// A temporary state directory reached through XDG_CONFIG_HOME.
TEST(CurrentUser, NamesTheEffectiveUid) {
  EXPECT_EQ(currentSID(), "uid:" + std::to_string(geteuid()));
}

TEST(PrivatePath, AcceptsOnlyOwnFilesWithoutGroupOrOtherBits) {
  dvtest::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  const auto file = [&](const char* name, int mode) {
    dvtest::writeFile(dir.file(name), "x", mode);
    return dir.file(name);
  };
  const std::string kTooOpen = "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators";
  struct PathCase {
    const char* name;
    std::function<std::string()> make;
    std::string message;  // empty: accepted
    std::optional<FailureKind> kind;
  };
  const PathCase cases[] = {
      {"0600", [&] { return file("a", 0600); }, "", std::nullopt},
      {"0400", [&] { return file("b", 0400); }, "", std::nullopt},
      {"private directory", [&] { return dir.path(); }, "", std::nullopt},
      {"missing", [&] { return dir.file("none"); }, "无法核验私有文件权限",
       FailureKind::Unverifiable},
      {"group readable", [&] { return file("c", 0640); }, kTooOpen, FailureKind::TooOpen},
      {"group executable", [&] { return file("d", 0610); }, kTooOpen, FailureKind::TooOpen},
      {"others readable", [&] { return file("e", 0604); }, kTooOpen, FailureKind::TooOpen},
      {"another owner",
       [&] {
         const std::string p = file("f", 0600);
         EXPECT_EQ(chown(p.c_str(), kOtherUid, kOtherUid), 0);
         return p;
       },
       "私有文件存在无法确认的授权规则", FailureKind::NotOwned},
      {"symbolic link to a private file",
       [&] {
         EXPECT_EQ(symlink(file("g", 0600).c_str(), dir.file("h").c_str()), 0);
         return dir.file("h");
       },
       "无法核验私有文件权限", FailureKind::Unverifiable},
      {"NUL in the path", [&] { return dir.file("a") + std::string(1, '\0') + "b"; },
       "文件路径无效", FailureKind::General},
  };
  for (const PathCase& c : cases) {
    const std::string path = c.make();
    EXPECT_EQ(failureOf([&] { checkPrivatePath(path); }), c.message) << c.name;
    EXPECT_EQ(failureKindOf([&] { checkPrivatePath(path); }), c.kind) << c.name;
  }
}

TEST(PrivatePath, OpenFileIsCheckedAsItIsNow) {
  dvtest::TempDir dir;
  dvtest::writeFile(dir.file("f"), "x", 0600);
  const File file = openExisting(dir.file("f"), OpenMode::Read);
  ASSERT_TRUE(file.valid());
  checkPrivateFile(file);
  ASSERT_EQ(chmod(dir.file("f").c_str(), 0644), 0);
  EXPECT_EQ(failureOf([&] { checkPrivateFile(file); }),
            "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators");
  EXPECT_EQ(failureKindOf([&] { checkPrivateFile(file); }), FailureKind::TooOpen);
  ASSERT_EQ(chmod(dir.file("f").c_str(), 0600), 0);
  ASSERT_EQ(chown(dir.file("f").c_str(), kOtherUid, kOtherUid), 0);
  EXPECT_EQ(failureOf([&] { checkPrivateFile(file); }), "私有文件存在无法确认的授权规则");
  EXPECT_EQ(failureKindOf([&] { checkPrivateFile(file); }), FailureKind::NotOwned);
  EXPECT_EQ(failureOf([] { checkPrivateFile(File()); }), "无法核验私有文件权限");
  EXPECT_EQ(failureKindOf([] { checkPrivateFile(File()); }), FailureKind::Unverifiable);
}

TEST(PrivatePath, SecureNewFileRestrictsWithoutFollowingLinks) {
  dvtest::TempDir dir;
  dvtest::writeFile(dir.file("new"), "", 0666);
  secureNewFile(dir.file("new"));
  checkPrivatePath(dir.file("new"));

  dvtest::writeFile(dir.file("target"), "", 0644);
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(failureOf([&] { secureNewFile(dir.file("link")); }), "无法建立当前用户私有文件权限");
  struct stat st;
  ASSERT_EQ(stat(dir.file("target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(failureOf([&] { secureNewFile(dir.file("missing")); }), "无法建立当前用户私有文件权限");
}

// Tokens in memory stay there: no core file, and no reading by other processes of the user.
TEST(PrepareProcess, WritesNoCoreFileAndClosesItsMemory) {
  dvtest::Forked child([] {
    prepareProcess();
    struct rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) return 2;
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 3;
  });
  EXPECT_EQ(child.wait(), 0);
}

// An interrupt that falls between the two parts of making or removing a lock waits for the
// second part: the process's own lock is never left behind, and a lock that another process
// made under the same name in between is never deleted.
TEST(InterruptHold, AnInterruptWaitsForTheLockStepToEnd) {
  enum class Moment { AfterCreating, AfterRemoving, AfterAHold };
  struct Case {
    int signal;
    Moment moment;
    bool lockRemains;
  };
  const Case cases[] = {
      {SIGINT, Moment::AfterCreating, false},
      {SIGTERM, Moment::AfterCreating, false},
      {SIGHUP, Moment::AfterCreating, false},
      {SIGINT, Moment::AfterRemoving, true},
      {SIGTERM, Moment::AfterRemoving, true},
      {SIGHUP, Moment::AfterRemoving, true},
      {SIGINT, Moment::AfterAHold, false},
      // Every other signal whose default action ends the process cleans up the same way.
      {SIGQUIT, Moment::AfterCreating, false},
      {SIGUSR1, Moment::AfterCreating, false},
      {SIGUSR2, Moment::AfterCreating, false},
      {SIGALRM, Moment::AfterCreating, false},
      {SIGVTALRM, Moment::AfterCreating, false},
      {SIGPROF, Moment::AfterCreating, false},
      {SIGXCPU, Moment::AfterCreating, false},
      {SIGXFSZ, Moment::AfterCreating, false},
  };
  for (const Case& c : cases) {
    dvtest::TempDir dir;
    const std::string lock = dir.file("x.lock");
    dvtest::Forked child([&] {
      prepareProcess();
      if (c.moment == Moment::AfterCreating) {
        const InterruptHold hold;
        createExclusive(lock);
        raise(c.signal);
        registerInterruptCleanup(lock);
      } else if (c.moment == Moment::AfterRemoving) {
        createLockFile(lock);
        const InterruptHold hold;
        removeFile(lock);
        dvtest::writeFile(lock, "another process's lock");
        raise(c.signal);
        unregisterInterruptCleanup(lock);
      } else {
        createLockFile(lock);
        { const InterruptHold hold; }
        raise(c.signal);
      }
      return 0;
    });
    EXPECT_EQ(child.wait(), 1) << c.signal;
    EXPECT_EQ(fileStatus(lock).has_value(), c.lockRemains) << c.signal;
  }
}

// The output of a started program, read to its end.
std::string outputOf(Process& p) {
  std::string out;
  char buf[4096];
  for (std::ptrdiff_t n; (n = p.Output.read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

TEST(StartedProcess, GetsItsPipesTheChangedEnvironmentAndNothingElse) {
  // An open descriptor that any program started by plain fork and exec would inherit, and an
  // ignored signal, which exec keeps.
  int leak[2];
  ASSERT_EQ(pipe(leak), 0);
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &before), 0);
  setenv("DV_TEST_KEPT", "kept", 1);
  setenv("DV_TEST_CHANGED", "old", 1);
  // It echoes its input line and three variables, says whether the descriptor reached it, and
  // prints the last seven hexadecimal digits of its ignored signals (signals 1 to 28).
  const std::string script =
      "read line; echo \"$line|$DV_TEST_KEPT|$DV_TEST_CHANGED|$DV_TEST_ADDED\"; [ -e /proc/$$/fd/" +
      std::to_string(leak[0]) +
      " ] && echo leaked; sed -n 's/^SigIgn:.*\\(.......\\)$/\\1/p' /proc/$$/status; "
      "echo oops >&2; exit 3";

  Process p;
  ASSERT_TRUE(
      p.start("/bin/sh", {"-c", script}, {{"DV_TEST_CHANGED", "new"}, {"DV_TEST_ADDED", "a b"}}));
  sigaction(SIGUSR2, &before, nullptr);
  close(leak[0]);
  close(leak[1]);
  unsetenv("DV_TEST_KEPT");
  unsetenv("DV_TEST_CHANGED");
  ASSERT_TRUE(p.Input.writeAll("from the pipe\n"));
  p.Input.close();
  EXPECT_EQ(outputOf(p), "from the pipe|kept|new|a b\n0000000\n");
  char err[16] = {};
  EXPECT_EQ(p.Error.read(err, sizeof err), 5);
  EXPECT_EQ(p.wait(), 3);
  EXPECT_EQ(p.wait(), 3);
  p.end();  // harmless once it has ended

  Process missing;
  EXPECT_FALSE(missing.start("/no/such/program", {}, {}));
}

TEST(StartedProcess, EndStopsItWhileAnotherThreadWaits) {
  Process p;
  ASSERT_TRUE(p.start("/bin/sleep", {"30"}, {}));
  int status = 0;
  std::thread waiter([&] { status = p.wait(); });
  sleepNanoseconds(50000000);
  p.end();
  waiter.join();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(outputOf(p), "");
}

// Its input, output and error are taken together on one thread: a program that fills one pipe
// while nobody is at another never waits for ever, and each stream keeps what fits its limit.
TEST(StartedProcess, ExchangeTakesInputOutputAndErrorTogether) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string input(kMiB, 'i');
  struct Case {
    std::string name;
    std::string script;
    std::string input;
    std::size_t outputLimit, errorLimit;
    std::string output;  // what it kept
    std::size_t errorKept;
    bool outputOver, errorOver;
    int status;
  };
  const std::vector<Case> cases = {
      // No input: the pipe is closed at once, so a program reading it sees its end.
      {"no input", "cat; echo end", "", kMiB, kMiB, "end\n", 0, false, false, 0},
      // A mebibyte on the error and the output (each many times a pipe's buffer) before it reads
      // a word of its input, then a mebibyte of input.
      {"all three full",
       "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
       "wc -c | tr -d ' '",
       input, 2 * kMiB, kMiB, std::string(kMiB, 'o') + "1048576\n", kMiB, false, false, 0},
      // Over its limits: more error is read and dropped; more output ends the program.
      {"error over", "head -c 300000 /dev/zero >&2; echo done", "", kMiB, 65536, "done\n", 65536,
       false, true, 0},
      {"output over", "exec yes", "", kMiB, kMiB, "", 0, true, false, -1},
      // It closes its input without reading it: the rest of the input is given up.
      {"input closed", "exec 0<&-; echo shut", input, kMiB, kMiB, "shut\n", 0, false, false, 0},
  };
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process p;
    ASSERT_TRUE(p.start("/bin/sh", {"-c", c.script}, {}));
    const Process::Outputs got = p.exchange(c.input, c.outputLimit, c.errorLimit);
    EXPECT_EQ(p.wait(), c.status);
    EXPECT_EQ(got.OutputOver, c.outputOver);
    EXPECT_EQ(got.ErrorOver, c.errorOver);
    EXPECT_LE(got.Output.size(), c.outputLimit);
    if (!c.outputOver) {
      EXPECT_EQ(got.Output, c.output);
    }
    if (c.errorOver) {
      EXPECT_LE(got.Error.size(), c.errorKept);
    } else {
      EXPECT_EQ(got.Error, std::string(c.errorKept, '\0'));
    }
    EXPECT_FALSE(p.Input.valid() || p.Output.valid() || p.Error.valid());
  }
  sigaction(SIGPIPE, &before, nullptr);
}

TEST(StartedProcess, EndFromAnotherThreadEndsAnExchange) {
  Process p;
  ASSERT_TRUE(p.start("/bin/sh", {"-c", "echo before; exec sleep 30"}, {}));
  std::thread ender([&] {
    sleepNanoseconds(50000000);
    p.end();
  });
  const Process::Outputs got = p.exchange("", 1024, 1024);
  ender.join();
  EXPECT_EQ(got.Output, "before\n");
  EXPECT_EQ(p.wait(), -1);
}

TEST(StartedProcess, OwnExecutablePathIsThisTestProgram) {
  const std::string own = ownExecutablePath();
  EXPECT_EQ(own, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(own.substr(own.rfind('/') + 1), "dv_tests");
}

}  // namespace
}  // namespace dv
