// Request pacing between processes: forked copies of this test process take the request lock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/fixtures.h"
#include "sys/platform.h"
#include "transport/caller.h"
#include "transport/caller_testing.h"

namespace dv {
namespace {

using dvtest::failureOf;

constexpr std::int64_t kMillisecond = 1000000;
const char kBusy[] = "已有 CLI 请求执行中，请稍后重试";

// A state directory of its own, as stateDir() finds it.
struct StateDir {
  dvtest::ScopedState scoped;
  std::string dir = stateDir();
  std::string lock = dir + "/request.lock";
  std::string last = dir + "/last-request";
};

bool exists(const std::string& path) {
  return fileStatus(path).has_value();
}

// Waits (a few seconds at most) until `path` exists.
bool appears(const std::string& path) {
  for (int i = 0; i < 5000 && !exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return exists(path);
}

// The spacing is shortened for this race (and for the forked holder, which inherits it); the
// full second is kept by the test below.
TEST(RateLimit, ASecondProcessFailsAtOnceWhileTheFirstWaits) {
  constexpr std::int64_t kSpacing = 200 * kMillisecond;
  setRequestSpacingForTesting(kSpacing);
  struct Restore {
    ~Restore() { setRequestSpacingForTesting(0); }
  } restore;
  StateDir state;
  ASSERT_TRUE(makeDirectories(state.dir));
  const std::int64_t recorded = nowNanoseconds();
  dvtest::writeFile(state.last, std::to_string(recorded));

  dvtest::Forked first([] {
    rateLimit();
    return 0;
  });
  ASSERT_TRUE(appears(state.lock));
  EXPECT_EQ(failureOf([] { rateLimit(); }), kBusy);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(exists(state.lock));
  EXPECT_GE(std::stoll(dvtest::readFile(state.last)), recorded + kSpacing);
}

TEST(RateLimit, AnInterruptedHolderRemovesItsLock) {
  StateDir state;
  ASSERT_TRUE(makeDirectories(state.dir));
  dvtest::writeFile(state.last, std::to_string(nowNanoseconds()));

  dvtest::Forked holder([] {
    prepareProcess();
    rateLimit();
    return 0;
  });
  ASSERT_TRUE(appears(state.lock));
  std::this_thread::sleep_for(
      std::chrono::milliseconds(100));  // the holder now waits out its second
  holder.terminate();
  EXPECT_EQ(holder.wait(), 1);
  EXPECT_FALSE(exists(state.lock));
}

}  // namespace
}  // namespace dv
