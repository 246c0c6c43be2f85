// Small fixtures shared by the in-process tests: a private state directory behind the
// environment seam, a clock that tests move by hand, the message and kind of a failed call, and a
// command run through the entry point with its error envelope read back.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/streams.h"
#include "cli/cli.h"
#include "support/process.h"
#include "sys/platform.h"
#include "sys/platform_testing.h"

namespace dvtest {

// The message of the Failure that `f` throws, or "" when it succeeds.
inline std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const dv::Failure& e) {
    return e.message();
  }
  return "";
}

// The kind of the Failure that `f` throws, or nothing when it succeeds.
inline std::optional<dv::FailureKind> failureKindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const dv::Failure& e) {
    return e.kind();
  }
  return std::nullopt;
}

// The message of the error envelope in `err`: "" when `err` is empty, "(no envelope) " and `err`
// when it holds anything but an envelope.
inline std::string envelopeMessage(const std::string& err) {
  if (err.empty()) return "";
  const dv::Decoded d = dv::decodeValue(err, dv::kLenientRules);
  const dv::Value* error = d.Value.isObject() ? d.Value.find("error") : nullptr;
  const dv::Value* message =
      error != nullptr && error->isObject() ? error->find("message") : nullptr;
  return message != nullptr && message->isString() ? message->text() : "(no envelope) " + err;
}

// One command run in this process through the entry point, `in` as its standard input.
struct MainRun {
  int status = 0;
  std::string out;
  std::string err;
  std::string message;  // of the error envelope
};

inline MainRun runMainWith(const std::vector<std::string>& words, const std::string& in = "") {
  dv::StringInput input(in);
  dv::StringOutput out, err;
  MainRun r;
  r.status = dv::runMain(words, input, out, err);
  r.out = std::move(out.Text);
  r.err = std::move(err.Text);
  r.message = envelopeMessage(r.err);
  return r;
}

// While alive, the program's environment holds only `variables` plus the configuration
// directory's variable (`kConfigHomeVariable`) pointing at a fresh temporary directory, so the
// state directory is `stateDir()` inside it.
class ScopedState {
 public:
  explicit ScopedState(std::map<std::string, std::string> variables = {})
      : variables_(std::move(variables)) {
    variables_[kConfigHomeVariable] = dir_.path();
    dv::setEnvironmentForTesting(&variables_);
  }
  ~ScopedState() { dv::setEnvironmentForTesting(nullptr); }
  ScopedState(const ScopedState&) = delete;
  ScopedState& operator=(const ScopedState&) = delete;

  void set(const std::string& name, const std::string& value) { variables_[name] = value; }
  const std::string& root() const { return dir_.path(); }
  // The environment for a dv child process that shares this state directory.
  std::map<std::string, std::string> childEnvironment() const { return variables_; }

 private:
  TempDir dir_;
  std::map<std::string, std::string> variables_;
};

// A clock that only moves when told to (sleeping moves it too).
class FakeClock : public dv::Clock {
 public:
  explicit FakeClock(std::int64_t seconds) : now_(seconds * 1000000000) {
    dv::setClockForTesting(this);
  }
  ~FakeClock() override { dv::setClockForTesting(nullptr); }
  std::int64_t nowNanoseconds() override { return now_; }
  void sleepNanoseconds(std::int64_t ns) override {
    if (ns > 0) now_ += ns;
    slept_ += ns > 0 ? ns : 0;
  }
  void advanceSeconds(std::int64_t s) { now_ += s * 1000000000; }
  std::int64_t sleptNanoseconds() const { return slept_; }

 private:
  std::int64_t now_;
  std::int64_t slept_ = 0;
};

}  // namespace dvtest
