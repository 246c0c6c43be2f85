// The shared patterns of the program. The name, ID and token patterns are RE2's, compiled once, on
// first use; every one is matched against the whole text (a trailing line break does not match)
// and its character classes cover ASCII only. The key words of sensitive and personal names are
// matched as RE2 matches them in any letter case, without compiling a program at each start (a
// text that is not valid UTF-8 is left to RE2 itself, with the pattern made from the same list of
// words). Matching runs in time linear in the text.
#pragma once

#include <cstddef>
#include <string_view>

namespace re2 {
class RE2;
}

namespace dv {

// "^[A-Za-z][A-Za-z0-9_-]{0,63}$": parameter names, caller metadata, field path segments.
bool matchesNamePattern(std::string_view s);
// "^[1-9][0-9]{0,17}$": resource IDs and path placeholders.
bool matchesIdPattern(std::string_view s);
// Three non-empty base64url segments joined by dots: the shape of a JWT.
bool matchesTokenPattern(std::string_view s);
// Names that carry a secret or personal data, matched anywhere in the name, any letter case.
bool matchesSensitiveName(std::string_view s);
// The names of personal fields as a whole, any letter case: email, phone, phone_number,
// phonenumber, address, companyname.
bool matchesPersonalName(std::string_view s);

// `pattern` compiled with RE2's default options and its error log off. The program keeps each
// one for good: hold the result in a function-local static, so each pattern compiles once.
const re2::RE2& compiledPattern(std::string_view pattern);

// The text of a pattern built while compiling, from a table of words, so that it costs nothing
// at run time: `+=` appends (past 512 bytes the build stops).
struct PatternText {
  char Text[512] = {};
  std::size_t Size = 0;
  constexpr PatternText& operator+=(std::string_view s) {
    for (const char c : s) Text[Size++] = c;
    return *this;
  }
  constexpr PatternText& operator+=(char c) {
    Text[Size++] = c;
    return *this;
  }
  constexpr std::string_view view() const { return std::string_view(Text, Size); }
};

// Whole-text match of `s` against a compiled pattern.
bool fullMatch(const re2::RE2& pattern, std::string_view s);

}  // namespace dv
