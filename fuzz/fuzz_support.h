// Shared pieces of the fuzz targets: the input as text, splitting it into parts, the checks
// that turn a broken promise into a crash report, and a private state directory with a fixed
// clock for the targets that read files of the state directory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/json.h"
#include "base/utf8.h"
#include "sys/platform.h"
#include "sys/platform_testing.h"

namespace dvfuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text before the first line feed, and the rest after it (all of `s` and nothing when
// there is no line feed).
inline std::pair<std::string_view, std::string_view> firstLine(std::string_view s) {
  const std::size_t lf = s.find('\n');
  if (lf == std::string_view::npos) return {s, {}};
  return {s.substr(0, lf), s.substr(lf + 1)};
}

// Stops the run with a crash report when a promise of the code under test is broken.
#define DVFUZZ_REQUIRE(condition)                                                          \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

// A failure must carry one of the messages its code documents.
inline void requireMessage(const dv::Failure& f, std::initializer_list<std::string_view> known) {
  for (std::string_view m : known) {
    if (f.message() == m) return;
  }
  std::fprintf(stderr, "undocumented message: %s\n", f.message().c_str());
  std::abort();
}

// True when every string and key of `v` is valid UTF-8.
inline bool allValidUtf8(const dv::Value& v) {
  std::vector<const dv::Value*> work{&v};
  while (!work.empty()) {
    const dv::Value* at = work.back();
    work.pop_back();
    if (at->isString() && !dv::isValidUtf8(at->text())) return false;
    if (at->isArray()) {
      for (const dv::Value& item : at->items()) work.push_back(&item);
    } else if (at->isObject()) {
      for (const dv::Value::Member& m : at->members()) {
        if (!dv::isValidUtf8(m.Key)) return false;
        work.push_back(&m.Value);
      }
    }
  }
  return true;
}

// A state directory of its own (XDG_CONFIG_HOME points at a fresh temporary directory) and a
// clock that stands still, for the whole run of a target.
class FixedState : public dv::Clock {
 public:
  static constexpr std::int64_t kNow = 1'800'000'000;

  FixedState() {
    char tmpl[] = "/tmp/dv-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    root_ = dir;
    variables_["XDG_CONFIG_HOME"] = root_;
    dv::setEnvironmentForTesting(&variables_);
    dv::setClockForTesting(this);
  }
  ~FixedState() override {
    dv::setClockForTesting(nullptr);
    dv::setEnvironmentForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FixedState(const FixedState&) = delete;
  FixedState& operator=(const FixedState&) = delete;

  const std::string& root() const { return root_; }
  std::int64_t nowNanoseconds() override { return kNow * 1'000'000'000; }
  void sleepNanoseconds(std::int64_t) override {}

 private:
  std::string root_;
  std::map<std::string, std::string> variables_;
};

}  // namespace dvfuzz
