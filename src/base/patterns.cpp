#include "base/patterns.h"

#include <re2/re2.h>

#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"

namespace dv {

const RE2& compiledPattern(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  return *new RE2(re2::StringPiece(pattern.data(), pattern.size()), options);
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

// The key words of names that carry a secret, found anywhere in a name: a word, or two words
// joined by at most one character other than a line feed.
struct KeyWord {
  std::string_view Word;
  std::string_view Joined = {};  // the second word, when there is one
};
constexpr KeyWord kSensitiveWords[] = {{"password"},      {"passwd"},
                                       {"passphrase"},    {"secret"},
                                       {"token"},         {"jwt"},
                                       {"api", "key"},    {"api", "password"},
                                       {"api", "pwd"},    {"authorization"},
                                       {"cookie"},        {"private", "key"},
                                       {"signature"},     {"verify", "data"},
                                       {"aes", "key"},    {"session"},
                                       {"idcard"},        {"identity", "card"},
                                       {"certifi"},       {"bank"},
                                       {"real", "name"},  {"company", "organ"},
                                       {"access", "key"}, {"enc", "key"}};
// The names of personal fields, matched as the whole name.
constexpr std::string_view kPersonalNames[] = {"email",       "phone",   "phone_number",
                                               "phonenumber", "address", "companyname"};

// The patterns of the key words, as RE2 reads them, in any letter case.
constexpr PatternText sensitivePattern() {
  PatternText pattern;
  pattern += "(?i)(";
  for (const KeyWord& w : kSensitiveWords) {
    if (pattern.view().back() != '(') pattern += '|';
    pattern += w.Word;
    if (!w.Joined.empty()) {
      pattern += ".?";
      pattern += w.Joined;
    }
  }
  pattern += ')';
  return pattern;
}
constexpr PatternText personalPattern() {
  PatternText pattern;
  pattern += "(?i)^(";
  for (const std::string_view w : kPersonalNames) {
    if (pattern.view().back() != '(') pattern += '|';
    pattern += w;
  }
  pattern += ")$";
  return pattern;
}
constexpr PatternText kSensitivePattern = sensitivePattern();
constexpr PatternText kPersonalPattern = personalPattern();

}  // namespace

bool matchesSensitiveName(std::string_view s) {
  const std::optional<std::string> text = folded(s);
  if (!text) {
    static const RE2& re = compiledPattern(kSensitivePattern.view());
    return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
  }
  const std::string_view t = *text;
  for (const KeyWord& w : kSensitiveWords) {
    if (w.Joined.empty()) {
      if (t.find(w.Word) != std::string_view::npos) return true;
      continue;
    }
    for (std::size_t at = t.find(w.Word); at != std::string_view::npos;
         at = t.find(w.Word, at + 1)) {
      const std::string_view rest = t.substr(at + w.Word.size());
      if (rest.starts_with(w.Joined)) return true;
      if (!rest.empty() && rest[0] != '\n' && rest.substr(1).starts_with(w.Joined)) return true;
    }
  }
  return false;
}

bool matchesPersonalName(std::string_view s) {
  const std::optional<std::string> text = folded(s);
  if (!text) {
    static const RE2& re = compiledPattern(kPersonalPattern.view());
    return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
  }
  for (const std::string_view w : kPersonalNames) {
    if (*text == w) return true;
  }
  return false;
}

}  // namespace dv
