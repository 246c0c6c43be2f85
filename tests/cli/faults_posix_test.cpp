// Faults of the machine under the private files: a writer killed at any moment, a full disk,
// and a state directory that cannot be used as one. None of them may leave a partial file under
// a name that the program reads, lose a file that existed, or pass without a clear message.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auth/credentials.h"
#include "auth/login.h"
#include "plans/consume.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/fault_writer.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "sys/platform_testing.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using dvtest::failureOf;

constexpr const char* kWriteFailed = "私有文件写入失败";

// Points the program's state directory at `dir` while alive.
class StateAt {
 public:
  explicit StateAt(const std::string& dir) : env_{{"XDG_CONFIG_HOME", dir}} {
    setEnvironmentForTesting(&env_);
  }
  ~StateAt() { setEnvironmentForTesting(nullptr); }

 private:
  std::map<std::string, std::string> env_;
};

// Starts the fault writer, waits until it began its `writes`-th write, lets it go on for
// `micros`, then kills it with SIGKILL and reaps it.
void killWhileWriting(const std::string& mode, const std::string& dir, int writes, int micros) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(DV_FAULT_WRITER, DV_FAULT_WRITER, mode.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  for (int i = 0; i < writes; ++i) {
    char started = 0;
    ASSERT_EQ(read(out[0], &started, 1), 1) << "the writer stopped";
  }
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  kill(pid, SIGKILL);
  int status = 0;
  close(out[0]);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
}

bool isPrivateRegular(const fs::path& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// Checks every file under `dir`: those whose name `expected` knows must hold exactly that
// content; any other must be a private regular file (a temporary file of an unfinished write).
// Counts both kinds.
struct Counts {
  int complete = 0;
  int temporary = 0;
};
Counts checkFiles(const std::string& dir,
                  const std::function<std::optional<std::string>(const fs::path&)>& expected) {
  Counts counts;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) continue;
    const std::optional<std::string> want = expected(entry.path());
    if (want) {
      const std::string content = dvtest::readFile(entry.path());
      EXPECT_TRUE(content == *want) << entry.path() << " is partial: " << content.size() << " of "
                                    << want->size() << " bytes";
      EXPECT_TRUE(isPrivateRegular(entry.path())) << entry.path();
      ++counts.complete;
    } else {
      ++counts.temporary;
      EXPECT_TRUE(isPrivateRegular(entry.path())) << entry.path() << " is not private";
    }
  }
  return counts;
}

class KilledWriter : public ::testing::Test {
 protected:
  static constexpr int kRuns = 150;
  // The kill lands during one of the first writes, anywhere in it (a write, flushed to the
  // device, takes a few milliseconds).
  void killSomewhere(const std::string& mode, const std::string& dir) {
    killWhileWriting(mode, dir, std::uniform_int_distribution<int>(1, 3)(random_),
                     std::uniform_int_distribution<int>(0, 3000)(random_));
  }
  // A killed writer may leave its private temporary file, never a partial file at a path.
  void add(const Counts& c) {
    total_.complete += c.complete;
    total_.temporary += c.temporary;
  }
  void report() {
    RecordProperty("temporary_files_left", total_.temporary);
    std::printf("%d kills: %d complete files, %d private temporary files left\n", kRuns,
                total_.complete, total_.temporary);
  }

  std::mt19937 random_{std::random_device{}()};
  Counts total_;
};

TEST_F(KilledWriter, PlanFilesAreWholeOrAbsent) {
  const std::string plan = planFileText(dvtest::faultPlan(std::string(64, 'd')));
  for (int run = 0; run < kRuns; ++run) {
    dvtest::TempDir dir;
    killSomewhere("plans", dir.path());
    add(checkFiles(dir.path(), [&](const fs::path& p) -> std::optional<std::string> {
      if (p.filename().string().starts_with("plan-")) return plan;
      return std::nullopt;
    }));
    if (HasFailure()) return;
  }
  report();
}

TEST_F(KilledWriter, KeysAndApprovalRecordsAreWholeOrAbsent) {
  for (int run = 0; run < kRuns; ++run) {
    dvtest::TempDir dir;
    killSomewhere("approvals", dir.path());
    for (const auto& state : fs::directory_iterator(dir.path())) {
      const StateAt at(state.path().string());
      const std::string root = joinPath(stateDir(), "");
      // The keys are checked by using them: a damaged one fails here.
      std::string key;
      if (fs::exists(root + "approval-key.bin")) {
        EXPECT_EQ(failureOf([&] { key = localKey(); }), "") << state.path();
      }
      add(checkFiles(state.path(), [&](const fs::path& p) -> std::optional<std::string> {
        const std::string name = p.filename().string();
        if (name == "protection-key.bin") {
          const std::string bytes = dvtest::readFile(p);
          return bytes.size() == 32 ? bytes : "32 bytes";
        }
        if (name == "approval-key.bin") return dvtest::readFile(p);
        if (name.ends_with(".approved")) {
          return approvalRecord(key, dvtest::faultPlan(name.substr(0, 64)));
        }
        return std::nullopt;
      }));
    }
    if (HasFailure()) return;
  }
  report();
}

// ---- A full disk ----

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  // Fills what is left of the file system.
  void fill() {
    std::ofstream out(dir_.file("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
  }
  void unfill() { fs::remove(dir_.file("filler")); }
  // The files (not the directories) on the file system.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (!e.is_directory() && e.path().filename() != "filler") all.push_back(e.path().string());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  dvtest::TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullDisk, WritesFailClearlyAndLoseNothing) {
  const StateAt at(dir_.path());
  dvtest::FakeClock clock(1800000000);
  const std::string token = dvtest::jwt(1800003600);
  saveCredential(token, 1800003600, "", "");
  const std::string key = localKey();
  const std::string planPath = dir_.file("plan.json");
  writePrivate(planPath, "{\"plan\":1}");
  const std::string credential = dvtest::readFile(credentialPath());
  const std::vector<std::string> before = names();

  fill();
  const Plan plan = dvtest::faultPlan(dvtest::faultDigest(1));
  const struct {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"a plan file", [&] { writePrivate(dir_.file("plan-2.json"), planFileText(plan)); }},
      {"an approval record",
       [&] { writePrivate(approvalPath(plan.Digest), approvalRecord(key, plan)); }},
      {"a replaced login", [&] { replaceCredential(dvtest::jwt(1800007200), 1800007200, "", ""); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf(c.write), kWriteFailed) << c.what;
    EXPECT_EQ(names(), before) << c.what << " left a file behind";
  }
  unfill();

  // What existed is intact and in use.
  EXPECT_EQ(dvtest::readFile(credentialPath()), credential);
  EXPECT_EQ(loadCredential().Login.Token, token);
  EXPECT_EQ(localKey(), key);
  EXPECT_EQ(readPrivate(planPath, 1024), "{\"plan\":1}");
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.write), "") << c.what;
}

// ---- A state directory that cannot be used ----

TEST(UnusableState, RefusedWithClearMessages) {
  dvtest::FakeClock clock(1800000000);
  const std::string token = dvtest::jwt(1800003600);
  struct Case {
    const char* what;
    // Prepares the state directory (given) inside its parent; returns false to skip the case.
    std::function<bool(const std::string& state)> prepare;
    std::function<void()> action;
    std::string message;
  };
  // Unwritable: by its mode, or, for root whom modes do not stop, by a read-only mount.
  auto unwritable = [](const std::string& state) {
    fs::create_directories(state);
    if (geteuid() != 0) return chmod(state.c_str(), 0500) == 0;
    return mount("tmpfs", state.c_str(), "tmpfs", MS_RDONLY, "size=64k,mode=0700") == 0;
  };
  auto fileInTheWay = [](const std::string& state) {
    fs::create_directories(fs::path(state).parent_path().parent_path());
    dvtest::writeFile(fs::path(state).parent_path().string(), "not a directory");
    return true;
  };
  auto linked = [](const char* name) {
    return [name](const std::string& state) {
      fs::create_directories(state);
      dvtest::writeFile(state + "/elsewhere", std::string(32, 'k'));
      return symlink((state + "/elsewhere").c_str(), (state + "/" + name).c_str()) == 0;
    };
  };
  const Case cases[] = {
      {"unwritable: the approval key", unwritable, [] { localKey(); }, "无法创建本机加密密钥文件"},
      {"unwritable: the login", unwritable, [&] { saveCredential(token, 1800003600, "", ""); },
       "无法创建本机加密密钥文件"},
      {"unwritable: the lock", unwritable, [] { credentialLock(); }, "无法锁定登录信息"},
      {"a file in the way: the approval key", fileInTheWay, [] { localKey(); }, "无法创建状态目录"},
      {"a file in the way: the lock", fileInTheWay, [] { credentialLock(); }, "无法创建状态目录"},
      {"a linked protection key", linked("protection-key.bin"), [] { localKey(); },
       "本机加密密钥文件不是普通文件"},
      {"a linked approval key", linked("approval-key.bin"), [] { localKey(); },
       "审批密钥无法安全读取：无法核验私有文件权限"},
      {"a linked login", linked("credential.bin"),
       [] {
         const LoadedCredential c = loadCredential();
         if (!c.ok()) fail(c.Error);
       },
       "尚未登录；运行 dv auth login，在浏览器确认授权"},
  };
  for (const Case& c : cases) {
    dvtest::TempDir dir;
    const StateAt at(dir.path());
    const std::string state = stateDir();
    if (!c.prepare(state)) {
      std::printf("skipped \"%s\": cannot prepare it here (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    EXPECT_EQ(failureOf(c.action), c.message) << c.what;
    if (fs::exists(state + "/elsewhere")) {
      EXPECT_EQ(dvtest::readFile(state + "/elsewhere"), std::string(32, 'k')) << c.what;
    }
    umount2(state.c_str(), MNT_DETACH);
    chmod(state.c_str(), 0700);
  }
}

}  // namespace
}  // namespace dv
