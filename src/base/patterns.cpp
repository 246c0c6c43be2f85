#include "base/patterns.h"

#include <re2/re2.h>

namespace dv {

namespace {

const RE2& compiled(const char* pattern) {
  // Callers hold the result in a function-local static, so each pattern compiles once.
  RE2::Options options;
  options.set_log_errors(false);
  return *new RE2(pattern, options);
}

}  // namespace

bool fullMatch(const RE2& pattern, std::string_view s) {
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), pattern);
}

// The bounded repetitions are matched as open ones with the length checked apart: a counted
// repetition compiles to a program as long as its count, which every call made with a parameter
// would pay for at its start.
bool matchesNamePattern(std::string_view s) {
  static const RE2& re = compiled("[A-Za-z][A-Za-z0-9_-]*");
  return s.size() <= 64 && fullMatch(re, s);
}

bool matchesIdPattern(std::string_view s) {
  static const RE2& re = compiled("[1-9][0-9]*");
  return s.size() <= 18 && fullMatch(re, s);
}

bool matchesTokenPattern(std::string_view s) {
  static const RE2& re = compiled("[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
  return fullMatch(re, s);
}

bool matchesSensitiveName(std::string_view s) {
  static const RE2& re = compiled(
      "(?i)(password|passwd|passphrase|secret|token|jwt|api.?key|api.?(?:password|pwd)|"
      "authorization|cookie|private.?key|signature|verify.?data|aes.?key|session|idcard|"
      "identity.?card|certifi|bank|real.?name|company.?organ|access.?key|enc.?key)");
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
}

}  // namespace dv
