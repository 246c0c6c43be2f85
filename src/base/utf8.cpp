/*
 * Checks, repairs, encodes, case-maps and trims UTF-8 text. One function judges whether a sequence
 * is well formed, and the others call it before they decode, because the decoder itself checks
 * nothing. Case mapping looks code points up in sorted range tables, with shortcuts for ASCII and
 * for the widest unmapped gap. Malformed bytes never stop the work: case mapping copies them,
 * repair replaces them, and trimming ends at them.
 */
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/byte_scan.h"

namespace dv {

namespace {

// One run of code points, lo to hi inclusive, that share a mapping. With lo 0x100, hi 0x12E,
// stride 2 and delta 1, 0x102 maps to 0x103 while 0x101 stays as it is.
struct CaseRange {
  char32_t lo;
  char32_t hi;
  std::uint8_t stride;
  std::int32_t delta;
};

#include "base/utf8_case_tables.inc"

// The widest stretch of code points between two ranges of a table, which no range touches (in
// both tables it holds the CJK characters): they map to themselves without a search.
struct Gap {
  char32_t after;   // last code point of the range below
  char32_t before;  // first code point of the range above
};
template <std::size_t N>
constexpr Gap widestGap(const CaseRange (&table)[N]) {
  Gap gap{0, 0};
  for (std::size_t i = 1; i < N; ++i) {
    // The values are unsigned, so the ranges must be in ascending order without overlap, or the
    // difference would wrap to a huge width.
    if (table[i].lo - table[i - 1].hi > gap.before - gap.after) {
      gap = {table[i - 1].hi, table[i].lo};
    }
  }
  // A table of one range leaves the gap at {0, 0}, which contains no code point, so mapCase then
  // always searches.
  return gap;
}

constexpr Gap kLowerGap = widestGap(kLowerRanges);
constexpr Gap kUpperGap = widestGap(kUpperRanges);

template <std::size_t N>
char32_t mapCase(const CaseRange (&table)[N], const Gap& gap, char32_t cp) {
  if (cp > gap.after && cp < gap.before) return cp;
  // Finds the first range that starts above cp; the one before it is the only range that can hold
  // cp. This relies on the table being sorted by lo.
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](char32_t c, const CaseRange& r) { return c < r.lo; });
  if (it == std::begin(table)) return cp;
  const CaseRange& r = *std::prev(it);
  // cp is at least r.lo here, so the subtraction cannot wrap.
  if (cp > r.hi || (cp - r.lo) % r.stride != 0) return cp;
  // The sum is signed because a delta may be negative.
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + r.delta);
}

// Decodes the well-formed sequence of `len` bytes at `p`.
char32_t decode(const unsigned char* p, std::size_t len) {
  // A length of 0 would fall into the default case and read four bytes, so callers must rule it
  // out first. The bytes E3 80 80 give 3 << 12, which is 0x3000.
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

// In ASCII the simple case mappings are exactly A-Z <-> a-z.
template <std::size_t N>
std::string mapString(std::string_view s, const CaseRange (&table)[N], const Gap& gap, char from,
                      char to) {
  std::string out;
  // Only a first estimate: a mapped character may take more or fewer bytes than the original.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      // A run of ASCII goes in one piece, then its letters are mapped in place.
      std::size_t end = i;
      while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
      const std::size_t at = out.size();
      out.append(s, i, end - i);
      for (std::size_t k = at; k < out.size(); ++k) {
        if (out[k] >= from && out[k] <= from + 25) out[k] = static_cast<char>(out[k] - from + to);
      }
      i = end;
      continue;
    }
    const std::size_t len = utf8SequenceLength(s.substr(i));
    if (len == 0) {
      // A malformed byte is copied unchanged, and decoding resumes at the very next byte.
      out += s[i++];
      continue;
    }
    appendUtf8(out, mapCase(table, gap,
                            decode(reinterpret_cast<const unsigned char*>(s.data() + i), len)));
    i += len;
  }
  return out;
}

// The zero-width space, 0x200B, lies just past the range at the end and does not count.
bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // Tests the bound before the byte, so a sequence cut off by the end of the text counts as
  // malformed.
  auto cont = [&](std::size_t i) { return i < s.size() && (p[i] & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, so they are left to the final
  // return of 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool isValidUtf8(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    p = skipCharacterBlocks(p, end, NoBytes{});
    if (p == end) return true;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] < 0x80) {
      ++p;
      continue;
    }
    // Most text beyond ASCII is CJK: three bytes, neither overlong nor a surrogate.
    if (end - p >= 3 && u[0] >= 0xE1 && u[0] <= 0xEF && u[0] != 0xED && (u[1] & 0xC0) == 0x80 &&
        (u[2] & 0xC0) == 0x80) {
      p += 3;
      continue;
    }
    // Decides what the shortcut above does not accept, including the leads 0xE0 and 0xED, whose
    // second byte has a narrower range.
    const std::size_t len =
        utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (len == 0) return false;
    p += len;
  }
}

std::string validUtf8(std::string text) {
  if (isValidUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = utf8SequenceLength(std::string_view(text).substr(i));
    if (len == 0) {
      // U+FFFD stands in for each bad byte, not each bad sequence: a lone E4 BD becomes two of
      // them.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

// Writes one to four bytes without a terminator and returns the position after them; the caller
// provides the room and a valid code point.
char* appendUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, static_cast<std::size_t>(appendUtf8(buf, cp) - buf));
}

std::string toLowerUnicode(std::string_view s) {
  return mapString(s, kLowerRanges, kLowerGap, 'A', 'a');
}
std::string toUpperUnicode(std::string_view s) {
  return mapString(s, kUpperRanges, kUpperGap, 'a', 'A');
}

// The result is a view into the same bytes, so it must not outlive them.
std::string_view trimUnicodeSpace(std::string_view s) {
  // Leading characters.
  while (!s.empty()) {
    const std::size_t len = utf8SequenceLength(s);
    if (len == 0 ||
        !isUnicodeSpace(decode(reinterpret_cast<const unsigned char*>(s.data()), len))) {
      break;
    }
    s.remove_prefix(len);
  }
  // Trailing characters: step back over continuation bytes to the start of the last one.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Steps back at most three bytes, since no sequence is longer than four.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::string_view last = s.substr(start);
    const std::size_t len = utf8SequenceLength(last);
    // The sequence must fill the whole tail; a stray continuation byte after a space therefore
    // ends the trimming. This also excludes length 0 before decode runs.
    if (len != last.size() ||
        !isUnicodeSpace(decode(reinterpret_cast<const unsigned char*>(last.data()), len))) {
      break;
    }
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace dv
