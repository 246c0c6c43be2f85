// UTF-8 text: sequence checks, encoding one code point, Unicode simple case mapping and
// white space as the Unicode Character Database defines them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dv {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s);
bool isValidUtf8(std::string_view s);

// `text` with each byte that begins no well-formed sequence replaced by U+FFFD, as the JSON
// writer shows it.
std::string validUtf8(std::string text);

// Writes the UTF-8 form of `cp` at `out` and returns the position after it.
char* appendUtf8(char* out, char32_t cp);
void appendUtf8(std::string& out, char32_t cp);

// Unicode simple case mapping of every character; bytes that are not valid UTF-8 are kept.
std::string toLowerUnicode(std::string_view s);
std::string toUpperUnicode(std::string_view s);

// `s` without Unicode white space at either end.
std::string_view trimUnicodeSpace(std::string_view s);

}  // namespace dv
