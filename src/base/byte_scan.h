// Block scanning for the tokenizer and the writer: sixteen bytes tested at once with SSE2, which
// every x86-64 processor has. Each function returns the first byte at or after `p` that ends the
// run, or a position less than sixteen bytes before `end` from which the caller's byte loop
// finishes the work; so a caller gives the same answer whether a run ends inside a block or in
// the tail.
#pragma once

#include <bit>

#if !defined(__SSE2__)
#error "the block scanners need SSE2 (x86-64)"
#endif
#include <emmintrin.h>

namespace dv {

// White space: space, line feed, carriage return, tab.
inline const char* skipSpaceBlocks(const char* p, const char* end) {
  const __m128i space = _mm_set1_epi8(' '), nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'),
                tab = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, nl)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFF;
    if (other != 0) return p + std::countr_zero(other);
    p += 16;
  }
  return p;
}
// Plain string characters: anything but a quotation mark, a reverse solidus or a control
// character.
inline const char* skipPlainBlocks(const char* p, const char* end) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}
// Bytes the writer copies as they are: ASCII from the space up, except the quotation mark, the
// reverse solidus, "<", ">" and "&". Signed comparison puts the bytes from 0x80 up below the space.
inline const char* skipVerbatimBlocks(const char* p, const char* end) {
  const __m128i space = _mm_set1_epi8(' '), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\'), less = _mm_set1_epi8('<'),
                greater = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(v, space),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))),
        _mm_or_si128(_mm_cmpeq_epi8(v, less),
                     _mm_or_si128(_mm_cmpeq_epi8(v, greater), _mm_cmpeq_epi8(v, amp))));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}

// ASCII: bytes below 0x80.
inline const char* skipAsciiBlocks(const char* p, const char* end) {
  while (end - p >= 16) {
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}

// Anything but an ASCII digit.
inline const char* skipNonDigitBlocks(const char* p, const char* end) {
  const __m128i belowZero = _mm_set1_epi8('0' - 1), aboveNine = _mm_set1_epi8('9' + 1);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, belowZero), _mm_cmplt_epi8(v, aboveNine));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(digit));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}

// Anything but a control character or DEL.
inline const char* skipNonControlBlocks(const char* p, const char* end) {
  const __m128i control = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, control), v), _mm_cmpeq_epi8(v, del));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}

// Quiet text for redaction: the bytes with which no masking step's match can begin and that no
// step needs. All but the control characters, DEL, the digits, "@", ":", "=", "J" (of "eyJ") and
// 0xEF (which begins U+FF1A); bytes from 0x80 up are quiet here, their UTF-8 being checked apart:
// `beyondAscii` gains a bit for each block that holds one.
inline const char* skipQuietTextBlocks(const char* p, const char* end, unsigned& beyondAscii) {
  const __m128i control = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), at = _mm_set1_epi8('@'),
                colon = _mm_set1_epi8(':'), equals = _mm_set1_epi8('='), j = _mm_set1_epi8('J'),
                ef = _mm_set1_epi8(static_cast<char>(0xEF)), belowZero = _mm_set1_epi8('0' - 1),
                aboveNine = _mm_set1_epi8('9' + 1);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, belowZero), _mm_cmplt_epi8(v, aboveNine));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, control), v), _mm_cmpeq_epi8(v, del)),
            _mm_or_si128(_mm_cmpeq_epi8(v, at), _mm_cmpeq_epi8(v, colon))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, equals), _mm_cmpeq_epi8(v, j)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, ef), digit)));
    beyondAscii |= static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}

}  // namespace dv
