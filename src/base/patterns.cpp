#include "base/patterns.h"

#include <re2/re2.h>

#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"

namespace dv {

const RE2& compiledPattern(const char* pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  return *new RE2(pattern, options);
}

bool fullMatch(const RE2& pattern, std::string_view s) {
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), pattern);
}

// The bounded repetitions are matched as open ones with the length checked apart: a counted
// repetition compiles to a program as long as its count, which every call made with a parameter
// would pay for at its start.
bool matchesNamePattern(std::string_view s) {
  static const RE2& re = compiledPattern("[A-Za-z][A-Za-z0-9_-]*");
  return s.size() <= 64 && fullMatch(re, s);
}

bool matchesIdPattern(std::string_view s) {
  static const RE2& re = compiledPattern("[1-9][0-9]*");
  return s.size() <= 18 && fullMatch(re, s);
}

bool matchesTokenPattern(std::string_view s) {
  static const RE2& re = compiledPattern("[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
  return fullMatch(re, s);
}

namespace {

// `s` as a case-insensitive match sees it, one byte per character: ASCII letters in lower case,
// U+017F (long s) as "s" and U+212A (the Kelvin sign) as "k" (the only characters that fold to
// ASCII letters), every other character beyond ASCII as 0x80, which no key word holds. Null when
// `s` is not valid UTF-8.
std::optional<std::string> folded(std::string_view s) {
  if (!isValidUtf8(s)) return std::nullopt;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t len = utf8SequenceLength(s.substr(i));
    const std::string_view ch = s.substr(i, len);
    out += ch == "\xC5\xBF" ? 's' : ch == "\xE2\x84\xAA" ? 'k' : '\x80';
    i += len;
  }
  return out;
}

}  // namespace

// Each key word, or two joined by at most one character other than a line feed (".?").
bool matchesSensitiveName(std::string_view s) {
  const std::optional<std::string> text = folded(s);
  if (!text) {
    static const RE2& re = compiledPattern(
        "(?i)(password|passwd|passphrase|secret|token|jwt|api.?key|api.?(?:password|pwd)|"
        "authorization|cookie|private.?key|signature|verify.?data|aes.?key|session|idcard|"
        "identity.?card|certifi|bank|real.?name|company.?organ|access.?key|enc.?key)");
    return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
  }
  static constexpr std::string_view kWords[] = {
      "password", "passwd",    "passphrase", "secret", "token",   "jwt", "authorization",
      "cookie",   "signature", "session",    "idcard", "certifi", "bank"};
  static constexpr std::pair<std::string_view, std::string_view> kJoined[] = {
      {"api", "key"},       {"api", "password"}, {"api", "pwd"},       {"private", "key"},
      {"verify", "data"},   {"aes", "key"},      {"identity", "card"}, {"real", "name"},
      {"company", "organ"}, {"access", "key"},   {"enc", "key"}};
  const std::string_view t = *text;
  for (const std::string_view w : kWords) {
    if (t.find(w) != std::string_view::npos) return true;
  }
  for (const auto& [first, second] : kJoined) {
    for (std::size_t at = t.find(first); at != std::string_view::npos; at = t.find(first, at + 1)) {
      const std::string_view rest = t.substr(at + first.size());
      if (rest.starts_with(second)) return true;
      if (!rest.empty() && rest[0] != '\n' && rest.substr(1).starts_with(second)) return true;
    }
  }
  return false;
}

bool matchesPersonalName(std::string_view s) {
  const std::optional<std::string> text = folded(s);
  if (!text) {
    static const RE2& re =
        compiledPattern("(?i)^(email|phone|phone_number|phonenumber|address|companyname)$");
    return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
  }
  for (const std::string_view w :
       {"email", "phone", "phone_number", "phonenumber", "address", "companyname"}) {
    if (*text == w) return true;
  }
  return false;
}

}  // namespace dv
