// The shared patterns of the program, compiled with RE2 once, on first use.
//
// Every pattern is matched against the whole text (a trailing line break does not match) and its
// character classes cover ASCII only; matching runs in time linear in the text.
#pragma once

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

// Whole-text match of `s` against a compiled pattern.
bool fullMatch(const re2::RE2& pattern, std::string_view s);

}  // namespace dv
