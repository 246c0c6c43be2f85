// Request pacing across processes through the files in the state directory.
#include "transport/caller.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "base/failure.h"
#include "state/state_dir.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys/platform.h"
#include "sys/platform_testing.h"

namespace dv {
namespace {

using dvtest::TempDir;

constexpr std::int64_t kSecond = 1000000000;
const char kBusy[] = "已有 CLI 请求执行中，请稍后重试";
const char kStale[] = "发现过期请求锁；确认没有运行中的请求后，使用 dv doctor 查看处理方法";

using dvtest::failureOf;

// The environment of one test, restored afterwards.
class ScopedEnvironment {
 public:
  // Hands over a pointer to the map held here. The destructor body runs before the members are
  // destroyed, so the override is withdrawn while the map still exists.
  explicit ScopedEnvironment(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {
    setEnvironmentForTesting(&variables_);
  }
  ~ScopedEnvironment() { setEnvironmentForTesting(nullptr); }

 private:
  std::map<std::string, std::string> variables_;
};

// A clock that stands still except when the code under test sleeps.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t now) : now_(now) { setClockForTesting(this); }
  ~FakeClock() override { setClockForTesting(nullptr); }
  std::int64_t nowNanoseconds() override { return now_; }
  // Moves the clock by exactly the time asked for, so code that reads it again sees the wait as
  // over and no real time passes.
  void sleepNanoseconds(std::int64_t ns) override {
    slept_ += ns;
    now_ += ns;
  }
  std::int64_t slept() const { return slept_; }

 private:
  std::int64_t now_;
  std::int64_t slept_ = 0;
};

// A state directory of its own, as stateDir() finds it.
struct StateDir {
  TempDir root;
  // The member order matters: the path of root is read here and in the strings below, and on
  // destruction env is withdrawn before root goes.
  ScopedEnvironment env{{{dvtest::kConfigHomeVariable, root.path()}}};
  std::string dir = root.path() + "/Dravon/cli";
  std::string lock = dir + "/request.lock";
  std::string last = dir + "/last-request";
};

bool exists(const std::string& path) {
  return fileStatus(path).has_value();
}

TEST(RateLimit, KeepsStartsOneSecondApart) {
  const std::int64_t now = 1700000000 * kSecond;
  struct Case {
    std::string name;
    std::optional<std::string> last;  // nullopt: no file
    // One second minus the age of the record, for ages from 0 to 1 s: a record 0.3 s old leaves
    // 0.7 s. Otherwise it is 0. A time in the future also gives 0, not an 11 s wait, and so does
    // text that does not fit 64 bits.
    std::int64_t sleep;
  };
  const Case cases[] = {
      {"no record", std::nullopt, 0},
      {"0.3 s ago", std::to_string(now - 3 * kSecond / 10), 7 * kSecond / 10},
      {"just now", std::to_string(now), kSecond},
      {"after white space", " \t\n" + std::to_string(now - kSecond / 2), kSecond / 2},
      {"2 s ago", std::to_string(now - 2 * kSecond), 0},
      {"10 s in the future", std::to_string(now + 10 * kSecond), 0},
      {"not a number", "soon", 0},
      {"empty", "", 0},
      {"beyond the range", "99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDir state;
    // Without a record the directory is not made here either, so that case also has rateLimit()
    // create it.
    if (c.last) {
      ASSERT_FALSE(stateDirectory(true).empty());
      dvtest::writeFile(state.last, *c.last);
    }
    FakeClock clock(now);
    rateLimit();
    EXPECT_EQ(clock.slept(), c.sleep);
    // The record is the start after the wait, not the time of the call. A future record is
    // replaced by the present time.
    EXPECT_EQ(dvtest::readFile(state.last), std::to_string(now + c.sleep));
    EXPECT_FALSE(exists(state.lock));
  }
}

TEST(RateLimit, NeverTakesOrRemovesALockItDidNotCreate) {
  const std::int64_t now = 1700000000 * kSecond;
  struct Case {
    // Up to 300 s a lock counts as busy and at 301 s as stale. A negative age is a lock dated in
    // the future, which stays busy.
    std::int64_t age;
    std::string message;
  };
  const Case cases[] = {
      {0, kBusy},
      {300 * kSecond, kBusy},
      {301 * kSecond, kStale},
      {-10 * kSecond, kBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    StateDir state;
    ASSERT_FALSE(stateDirectory(true).empty());
    dvtest::writeFile(state.lock, "");
    dvtest::setModifiedTime(state.lock, now - c.age);
    // A record this old asks for no wait. Finding it still "1" afterwards shows that the refusal
    // came before the record was written.
    dvtest::writeFile(state.last, "1");
    FakeClock clock(now);
    EXPECT_EQ(failureOf([] { rateLimit(); }), c.message);
    const auto lock = fileStatus(state.lock);
    ASSERT_TRUE(lock.has_value());
    // The same modified time rules out a lock that was removed and made again.
    EXPECT_EQ(lock->ModifiedNanoseconds, now - c.age);
    EXPECT_EQ(dvtest::readFile(state.last), "1");
  }
}

TEST(RateLimit, ReportsFilesItCannotMake) {
  {
    TempDir root;
    // No directory can be created beneath a plain file.
    dvtest::writeFile(root.file("plain"), "");
    ScopedEnvironment env({{dvtest::kConfigHomeVariable, root.file("plain")}});
    EXPECT_EQ(failureOf([] { rateLimit(); }), "无法创建状态目录");
  }
  {
    StateDir state;
    ASSERT_FALSE(stateDirectory(true).empty());
    ASSERT_TRUE(makeDirectories(state.last));  // a directory where the record belongs
    EXPECT_EQ(failureOf([] { rateLimit(); }), "无法写入请求时间记录");
    // A lock left behind by this failure would make later calls fail as busy.
    EXPECT_FALSE(exists(state.lock));
  }
}

}  // namespace
}  // namespace dv
