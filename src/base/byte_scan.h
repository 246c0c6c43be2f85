// Block scanning for the tokenizer, the writer, redaction and search: sixteen bytes tested at once
// with SSE2, which every x86-64 processor has. Each skip function returns the first byte at or
// after `p` that ends the run, or a position from which the caller's byte loop finishes the work
// (less than sixteen bytes before `end`, or where a block holds what only that loop judges); so a
// caller gives the same answer wherever a run ends. `findInBlocks` finds a text whole.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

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
// Text of whole characters, sixteen bytes at a time: ASCII other than the bytes that `asciiStops`
// marks (a function from a block to a mask of its stopping bytes, which may mark bytes from 0x80
// up too: those are not looked at), and well-formed sequences of the common kinds, two bytes led
// by C3..DF other than D8, or three led by E1, E3..EC, EE or EF (so none overlong, none a
// surrogate, none from U+0080 to U+00BF, U+0600 to U+063F or U+2000 to U+2FFF). `p` must begin
// a character. Whatever else comes (rarer characters, broken sequences) is left to the caller's
// byte loop, at a character boundary; so is the last part of the text.
//
// `marks` may also be told, block by block, where in the part of a block that the run covers
// certain bytes are: the ASCII bytes that `marks.ascii(v)` marks in a block and the lead bytes
// equal to `marks.lead`; `marks.seen(block, bits)` is called with the marked places of each such
// part (bit i for the byte at block + i), all within whole characters. A block without ASCII
// (most of a CJK text) is not tested for ASCII at all.
struct NoMarks {};
template <typename AsciiStops, typename Marks = NoMarks>
inline const char* skipCharacterBlocks(const char* p, const char* end, AsciiStops asciiStops,
                                       Marks&& marks = {}) {
  constexpr bool kMarks = !std::is_same_v<std::remove_cvref_t<Marks>, NoMarks>;
  // Bytes from 0x80 up compare as negative numbers: 0x80..0xBF is -128..-65, 0xC3..0xDF is
  // -61..-33, 0xE1..0xEF is -31..-17.
  const auto below = [](__m128i v, int bound) {
    return _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(bound)));
  };
  const auto above = [](__m128i v, int bound) {
    return _mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(bound)));
  };
  const auto is = [](__m128i v, unsigned char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
  };
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = bits(v);
    const bool ascii = high != 0xFFFF;
    const unsigned asciiStop = ascii ? bits(asciiStops(v)) & ~high : 0;
    if (high == 0) {
      if constexpr (kMarks) {
        const unsigned run = asciiStop != 0 ? (1U << std::countr_zero(asciiStop)) - 1 : 0xFFFF;
        const unsigned marked = bits(marks.ascii(v)) & run;
        if (marked != 0) marks.seen(p, marked);
      }
      if (asciiStop != 0) return p + std::countr_zero(asciiStop);
      p += 16;
      continue;
    }
    const unsigned cont = bits(below(v, -64));
    const unsigned lead2 =
        bits(_mm_andnot_si128(is(v, 0xD8), _mm_and_si128(above(v, -62), below(v, -32))));
    const unsigned lead3 = bits(_mm_andnot_si128(_mm_or_si128(is(v, 0xE2), is(v, 0xED)),
                                                 _mm_and_si128(above(v, -32), below(v, -16))));
    // Settled at most up to the first byte that stops the run or that the byte loop must judge,
    // and back to the start of a character that would run past that point.
    const unsigned other = (high & ~(cont | lead2 | lead3)) | asciiStop;
    const unsigned stop = other != 0 ? static_cast<unsigned>(std::countr_zero(other)) : 16;
    unsigned k = stop;
    if (k >= 1 && (((lead2 | lead3) >> (k - 1)) & 1) != 0) {
      k -= 1;
    } else if (k >= 2 && ((lead3 >> (k - 2)) & 1) != 0) {
      k -= 2;
    }
    const unsigned within = (1U << k) - 1;
    const unsigned expected =
        ((lead2 & within) << 1) | ((lead3 & within) << 1) | ((lead3 & within) << 2);
    // Continuation bytes exactly where the leads before them need them, and nowhere else; a
    // sequence cut short is for the byte loop.
    if ((cont & within) != expected) return p;
    if constexpr (kMarks) {
      const unsigned marked =
          ((ascii ? bits(marks.ascii(v)) & ~high : 0) | bits(is(v, marks.lead))) & within;
      if (marked != 0) marks.seen(p, marked);
    }
    if (stop < 16) return p + k;
    p += k;  // the next block begins with the character that this one cut
  }
  return p;
}

// ASCII digits (the long numbers of a reply: times, identifiers).
inline const char* skipDigitBlocks(const char* p, const char* end) {
  const __m128i belowZero = _mm_set1_epi8('0' - 1), aboveNine = _mm_set1_epi8('9' + 1);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, belowZero), _mm_cmplt_epi8(v, aboveNine));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFF;
    if (other != 0) return p + std::countr_zero(other);
    p += 16;
  }
  return p;
}

// A list of plain integers, sixteen bytes at a time: from `p`, which begins an element, whole
// blocks of digits and commas in which every comma ends an integer of at least one digit that
// has no leading zero. Each block is taken up to its last comma, and `commas` counts the
// integers taken; a block that holds anything else, or no comma, or would take more than `most`
// integers, is left to the caller, which goes on from the returned position (an element's start)
// one element at a time.
inline const char* skipIntegerListBlocks(const char* p, const char* end, std::size_t most,
                                         std::size_t& commas) {
  const __m128i belowZero = _mm_set1_epi8('0' - 1), aboveNine = _mm_set1_epi8('9' + 1);
  const __m128i comma = _mm_set1_epi8(','), zero = _mm_set1_epi8('0');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, belowZero), _mm_cmplt_epi8(v, aboveNine))));
    const __m128i isComma = _mm_cmpeq_epi8(v, comma);
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(isComma));
    if ((digits | ends) != 0xFFFF || ends == 0) break;
    const unsigned taken = (2U << (31 - std::countl_zero(ends))) - 1;  // up to the last comma
    const unsigned starts = ((ends << 1) | 1U) & taken;  // the first byte of each element
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    // An empty element, or a zero followed by a digit where an element starts.
    if ((starts & ends) != 0 || (starts & zeros & (digits >> 1)) != 0) break;
    // The commas counted by summing their bytes (a population count is no SSE2 instruction).
    const __m128i sums =
        _mm_sad_epu8(_mm_and_si128(isComma, _mm_set1_epi8(1)), _mm_setzero_si128());
    const std::size_t n =
        static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    if (n > most) break;
    most -= n;
    commas += n;
    p += std::bit_width(ends);
  }
  return p;
}

// Whether the sixteen bytes at `p` are eight one-digit numbers, each followed by a comma.
inline bool isDigitCommaBlock(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
  return (_mm_movemask_epi8(digit) & 0x5555) == 0x5555 &&
         (_mm_movemask_epi8(comma) & 0xAAAA) == 0xAAAA;
}

// A bit for each of the sixteen bytes at `p` that is an ASCII digit.
inline unsigned digitBits(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)))));
}

// A bit for each of the sixteen places where the bytes at `a` and at `b` differ, unless both are
// ASCII digits.
inline unsigned differentButDigitsBits(const char* a, const char* b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const auto digits = [](__m128i v) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                         _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  };
  const __m128i alike = _mm_or_si128(_mm_cmpeq_epi8(x, y), _mm_and_si128(digits(x), digits(y)));
  return ~static_cast<unsigned>(_mm_movemask_epi8(alike)) & 0xFFFF;
}

// A bit for each of the sixteen bytes at `p` that is `first` or `second`.
inline unsigned eitherByteBits(const char* p, char first, char second) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(first)), _mm_cmpeq_epi8(v, _mm_set1_epi8(second)))));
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

// A set of bytes as closed ranges, the form in which the block scans test it: each range costs a
// comparison or two (one for a single byte), so neighbouring bytes are best given as one range.
// `byteSetOf` makes one from a table of the bytes it holds.
struct ByteRange {
  unsigned char First;
  unsigned char Last;
};
template <std::size_t N>
struct ByteSet {
  static constexpr std::size_t Count = N;
  ByteRange Ranges[N];
};

// The bytes of a set, one flag for each byte value.
using ByteTable = std::array<bool, 256>;

// The number of ranges that the bytes marked in `in` make.
constexpr std::size_t byteRangeCount(const ByteTable& in) {
  std::size_t n = 0;
  for (std::size_t c = 0; c < 256; ++c) n += in[c] && (c == 0 || !in[c - 1]);
  return n;
}
template <std::size_t N>
constexpr ByteSet<N> byteSetOf(const ByteTable& in) {
  ByteSet<N> set{};
  std::size_t n = 0;
  for (std::size_t c = 0; c < 256; ++c) {
    if (!in[c]) continue;
    if (c == 0 || !in[c - 1]) set.Ranges[n++].First = static_cast<unsigned char>(c);
    set.Ranges[n - 1].Last = static_cast<unsigned char>(c);
  }
  return set;
}

// The set of the bytes in `Table` (with static storage).
template <const ByteTable& Table>
inline constexpr ByteSet<byteRangeCount(Table)> kByteSetOf =
    byteSetOf<byteRangeCount(Table)>(Table);

// The bytes of `v` from `First` to `Last`, as a mask (0xFF where in the range).
template <unsigned char First, unsigned char Last>
inline __m128i bytesInRange(__m128i v) {
  const auto set1 = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
  if constexpr (First == Last) {
    return _mm_cmpeq_epi8(v, set1(First));
  } else if constexpr (First == 0) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, set1(Last)), v);
  } else if constexpr (Last == 0xFF) {
    return _mm_cmpeq_epi8(_mm_max_epu8(v, set1(First)), v);
  } else if constexpr (Last < 0x80) {
    // Bytes from 0x80 up compare as negative numbers: below every bound here.
    return _mm_and_si128(_mm_cmpgt_epi8(v, set1(First - 1)), _mm_cmplt_epi8(v, set1(Last + 1)));
  } else {
    return _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, set1(First)), set1(Last)), v);
  }
}
// The bytes of `v` in `Set` (a `ByteSet` with static storage), as a mask.
template <const auto& Set>
inline __m128i bytesIn(__m128i v) {
  const auto in = [v]<std::size_t... I>(std::index_sequence<I...>) {
    __m128i marked = _mm_setzero_si128();
    ((marked = _mm_or_si128(marked, bytesInRange<Set.Ranges[I].First, Set.Ranges[I].Last>(v))),
     ...);
    return marked;
  };
  return in(std::make_index_sequence<Set.Count>());
}
// `bytesIn<Set>` as a function object, for the scans that take the bytes to test as one.
template <const auto& Set>
struct BytesIn {
  __m128i operator()(__m128i v) const { return bytesIn<Set>(v); }
};
// The ASCII bytes that the JSON writer escapes in a string: the quotation mark, the reverse
// solidus, "<", ">", "&" and the control characters.
inline constexpr ByteTable kWriterEscapedAscii = [] {
  ByteTable t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = true;
  for (const char c : std::string_view("\"\\<>&")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();
inline __m128i writerEscapedAscii(__m128i v) {
  return bytesIn<kByteSetOf<kWriterEscapedAscii>>(v);
}

// No byte: for a scan of whole characters that stops at no ASCII.
struct NoBytes {
  __m128i operator()(__m128i) const { return _mm_setzero_si128(); }
};

// Bytes outside `Stops` (a `ByteSet` with static storage); `beyondAscii` gains a bit for each
// block passed over that holds a byte from 0x80 up.
template <const auto& Stops>
inline const char* skipBlocksWithout(const char* p, const char* end, unsigned& beyondAscii) {
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    beyondAscii |= static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bytesIn<Stops>(v)));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p;
}

// Whether `a` and `b` hold the same bytes: texts of up to sixteen bytes (keys, mostly) compared in
// two loads of each, which may overlap, instead of a call.
inline bool sameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* const x = a.data();
  const char* const y = b.data();
  const auto load = [](const char* p, auto v) {
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(x, y, n) == 0;
    const std::uint64_t w = 0;
    return load(x, w) == load(y, w) && load(x + n - 8, w) == load(y + n - 8, w);
  }
  if (n >= 4) {
    const std::uint32_t w = 0;
    return load(x, w) == load(y, w) && load(x + n - 4, w) == load(y + n - 4, w);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Where `needle` first occurs in [p, end), or `end`: sixteen places at a time are tested for the
// needle's first and last bytes, and only where both are there is the rest compared.
inline const char* findInBlocks(const char* p, const char* end, std::string_view needle) {
  const std::size_t n = needle.size();
  if (n == 0) return p;
  if (static_cast<std::size_t>(end - p) < n) return end;
  const char* const last = end - n + 1;  // the places a match can begin
  const __m128i head = _mm_set1_epi8(needle.front()), tail = _mm_set1_epi8(needle.back());
  while (last - p >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, head), _mm_cmpeq_epi8(b, tail))));
    for (; mask != 0; mask &= mask - 1) {
      const char* at = p + std::countr_zero(mask);
      if (std::memcmp(at, needle.data(), n) == 0) return at;
    }
    p += 16;
  }
  for (; p != last; ++p) {
    if (*p == needle.front() && std::memcmp(p, needle.data(), n) == 0) return p;
  }
  return end;
}

}  // namespace dv
