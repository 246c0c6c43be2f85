// The parts of the system seam that are the same on every platform: the test seams for the
// environment and the clock, in front of each platform's own source, and lock files.
#include "sys/platform.h"
#include "sys/platform_testing.h"

namespace dv {

namespace {
const std::map<std::string, std::string>* gTestEnvironment = nullptr;
Clock* gTestClock = nullptr;
}  // namespace

void setEnvironmentForTesting(const std::map<std::string, std::string>* variables) {
  gTestEnvironment = variables;
}

void setClockForTesting(Clock* clock) {
  gTestClock = clock;
}

std::string environment(const char* name) {
  if (gTestEnvironment == nullptr) return native::environment(name);
  auto it = gTestEnvironment->find(name);
  return it == gTestEnvironment->end() ? std::string() : it->second;
}

std::int64_t nowNanoseconds() {
  return gTestClock != nullptr ? gTestClock->nowNanoseconds() : native::nowNanoseconds();
}

void sleepNanoseconds(std::int64_t ns) {
  if (gTestClock != nullptr) {
    gTestClock->sleepNanoseconds(ns);
  } else if (ns > 0) {
    native::sleepNanoseconds(ns);
  }
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

Created createLockFile(const std::string& path) {
  const InterruptHold hold;
  Created c = createExclusive(path);
  if (c.Outcome == CreateOutcome::Created) registerInterruptCleanup(path);
  return c;
}

void removeLockFile(const std::string& path) {
  const InterruptHold hold;
  removeFile(path);
  unregisterInterruptCleanup(path);
}

}  // namespace dv
