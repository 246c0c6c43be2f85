#include "base/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure.h"
#include "base/utf8.h"

namespace dv {

// ---- Value ----

namespace {

Value& childValue(Value& v) {
  return v;
}
Value& childValue(Value::Member& m) {
  return m.Value;
}

}  // namespace

void Value::releaseChildren() noexcept {
  std::vector<Value> work;
  auto take = [&work](auto& list) {
    for (auto& c : list) {
      Value& v = childValue(c);
      if (v.holdsChildren()) work.push_back(std::move(v));
    }
  };
  if (kind_ == Kind::Array) {
    take(items_);
  } else {
    take(members_);
  }
  while (!work.empty()) {
    Value v = std::move(work.back());
    work.pop_back();
    if (v.isArray()) {
      take(v.items_);
    } else {
      take(v.members_);
    }
  }
}

Value& Value::assignFromWithin(Value& other) noexcept {
  Value old(std::move(*this));  // keeps `other` alive until it has been moved
  destroy();
  kind_ = other.kind_;
  moveFrom(other);
  return *this;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::number(std::string literal) {
  Value v;
  v.kind_ = Kind::Number;
  new (&v.text_) std::string(std::move(literal));
  return v;
}

Value Value::integer(std::int64_t n) {
  return number(std::to_string(n));
}

Value Value::string(std::string text) {
  Value v;
  v.kind_ = Kind::String;
  new (&v.text_) std::string(std::move(text));
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::Array;
  new (&v.items_) Items();
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  new (&v.members_) Members();
  return v;
}

Value Value::clone() const {
  Value root;
  std::vector<std::pair<const Value*, Value*>> work{{this, &root}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    switch (src->kind()) {
      case Kind::Null:
        break;
      case Kind::Bool:
        *dst = boolean(src->bool_);
        break;
      case Kind::Number:
        *dst = number(src->text_);
        break;
      case Kind::String:
        *dst = string(src->text_);
        break;
      case Kind::Array: {
        *dst = array();
        dst->items_.resize(src->items_.size());
        for (std::size_t i = 0; i < src->items_.size(); ++i) {
          work.emplace_back(&src->items_[i], &dst->items_[i]);
        }
        break;
      }
      case Kind::Object: {
        *dst = object();
        dst->members_.resize(src->members_.size());
        for (std::size_t i = 0; i < src->members_.size(); ++i) {
          dst->members_[i].Key = src->members_[i].Key;
          work.emplace_back(&src->members_[i].Value, &dst->members_[i].Value);
        }
        break;
      }
    }
  }
  return root;
}

const Value* Value::find(std::string_view key) const {
  const auto& m = members();
  auto it = std::lower_bound(m.begin(), m.end(), key,
                             [](const Member& a, std::string_view k) { return a.Key < k; });
  if (it != m.end() && it->Key == key) return &it->Value;
  return nullptr;
}

void Value::set(std::string key, Value v) {
  auto& m = unorderedMembers();
  auto it = std::lower_bound(m.begin(), m.end(), key,
                             [](const Member& a, const std::string& k) { return a.Key < k; });
  if (it != m.end() && it->Key == key) {
    it->Value = std::move(v);
  } else {
    m.insert(it, Member{std::move(key), std::move(v)});
  }
}

bool Value::orderMembers(bool keepLast) {
  auto& m = unorderedMembers();
  const std::size_t n = m.size();
  bool ordered = true;
  bool repeated = false;
  for (std::size_t i = 1; i < n; ++i) {
    const int c = m[i - 1].Key.compare(m[i].Key);
    ordered = ordered && c <= 0;
    repeated = repeated || c == 0;
  }
  if (ordered && !repeated) return true;  // many documents come with their keys in order
  if (n <= 16) {
    // Small objects: a stable insertion sort in place, then the earlier of repeated keys go.
    for (std::size_t i = 1; i < n; ++i) {
      if (!(m[i].Key < m[i - 1].Key)) continue;
      Member moving = std::move(m[i]);
      std::size_t j = i;
      for (; j > 0 && moving.Key < m[j - 1].Key; --j) m[j] = std::move(m[j - 1]);
      m[j] = std::move(moving);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n && m[i].Key == m[i + 1].Key) {
        if (!keepLast) return false;
        continue;
      }
      if (out != i) m[out] = std::move(m[i]);
      ++out;
    }
    m.erase(m.begin() + static_cast<std::ptrdiff_t>(out), m.end());
    return true;
  }
  // The order in which the members are kept: by key, a repeated key in the order appended.
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (!ordered) {
    std::sort(order.begin(), order.end(), [&m](std::uint32_t a, std::uint32_t b) {
      const int c = m[a].Key.compare(m[b].Key);
      return c < 0 || (c == 0 && a < b);
    });
  }
  const auto repeatedNext = [&](std::size_t k) {
    return k + 1 < n && m[order[k]].Key == m[order[k + 1]].Key;
  };
  if (!keepLast) {
    for (std::size_t k = 0; k < n; ++k) {
      if (repeatedNext(k)) return false;
    }
  }
  Members kept;
  kept.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!repeatedNext(k)) kept.push_back(std::move(m[order[k]]));  // the last one of a key
  }
  m = std::move(kept);
  return true;
}

std::string textForm(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "<nil>";
    case Value::Kind::Bool:
      return v.asBool() ? "true" : "false";
    case Value::Kind::Number:
    case Value::Kind::String:
      return v.text();
    case Value::Kind::Array: {
      std::string s = "[";
      for (std::size_t i = 0; i < v.items().size(); ++i) {
        if (i > 0) s += ' ';
        s += textForm(v.items()[i]);
      }
      return s + "]";
    }
    case Value::Kind::Object: {
      std::string s = "map[";
      for (std::size_t i = 0; i < v.members().size(); ++i) {
        if (i > 0) s += ' ';
        s += v.members()[i].Key;
        s += ':';
        s += textForm(v.members()[i].Value);
      }
      return s + "]";
    }
  }
  return {};
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == 0) return 0;
  return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::optional<std::int64_t> integerValue(const Value& v) {
  if (!v.isNumber()) return std::nullopt;
  return decimalInteger(v.text());
}

// ---- JsonReader ----

namespace {

inline bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

inline bool isPlain(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u != '"' && u != '\\' && u >= 0x20;
}

// Block scanning: sixteen bytes (SSE2, always present on x86-64) or eight bytes (elsewhere) are
// tested at once. Both functions return the first byte at or after `p` that ends the run, or a
// position close to `end` from which a byte loop must finish the work.
#if defined(__SSE2__)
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
#else
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint64_t hasZeroByte(std::uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}
// Index of the first byte flagged by a mask of high bits (the lowest flag is exact).
inline std::size_t firstByte(std::uint64_t mask) {
  static_assert(std::endian::native == std::endian::little, "word scanning assumes little endian");
  return static_cast<std::size_t>(std::countr_zero(mask)) >> 3;
}
// Only runs of spaces are skipped a word at a time here; the byte loop takes the rest.
inline const char* skipSpaceBlocks(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t notSpace = load8(p) ^ (kOnes * ' ');
    if (notSpace != 0) return p + firstByte(notSpace);
    p += 8;
  }
  return p;
}
inline const char* skipPlainBlocks(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t v = load8(p);
    const std::uint64_t stop = hasZeroByte(v ^ (kOnes * '"')) | hasZeroByte(v ^ (kOnes * '\\')) |
                               ((v - kOnes * 0x20) & ~v & kHighs);
    if (stop != 0) return p + firstByte(stop);
    p += 8;
  }
  return p;
}
inline const char* skipVerbatimBlocks(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t v = load8(p);
    const std::uint64_t stop = hasZeroByte(v ^ (kOnes * '"')) | hasZeroByte(v ^ (kOnes * '\\')) |
                               hasZeroByte(v ^ (kOnes * '<')) | hasZeroByte(v ^ (kOnes * '>')) |
                               hasZeroByte(v ^ (kOnes * '&')) | ((v - kOnes * 0x20) & ~v & kHighs) |
                               (v & kHighs);
    if (stop != 0) return p + firstByte(stop);
    p += 8;
  }
  return p;
}
#endif

// The first byte at or after `p` that is not white space. Most tokens follow no white space or a
// single space; longer runs (line ends and indentation) go to the block scan.
inline const char* skipSpace(const char* p, const char* end) {
  // No byte above the space character is white space, which settles most tokens at once.
  if (p == end || static_cast<unsigned char>(*p) > ' ' || !isSpace(*p)) return p;
  if (++p == end || static_cast<unsigned char>(*p) > ' ' || !isSpace(*p)) return p;
  p = skipSpaceBlocks(p, end);
  while (p != end && isSpace(*p)) ++p;
  return p;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

JsonReader::Token JsonReader::fail() {
  expect_ = Expect::Failed;
  return Token::Error;
}

// After a value that ends before `p`: inside a container, the separator that usually follows is
// taken at once (the same step the next call would begin with); at the top level only white
// space may follow.
inline JsonReader::Token JsonReader::afterValue(const char* p, Token t) {
  if (stack_.empty()) {
    p_ = p;
    done_ = true;
    expect_ = Expect::Nothing;
    return t;
  }
  p = skipSpace(p, end_);
  if (p != end_ && *p == ',') {
    ++p;
    expect_ = stack_.back() == '{' ? Expect::Key : Expect::Value;
  } else {
    expect_ = Expect::CommaOrEnd;
  }
  p_ = p;
  return t;
}

// After a key that ends before `p`: the colon is taken at once when it is there.
inline JsonReader::Token JsonReader::afterKey(const char* p) {
  p = skipSpace(p, end_);
  if (p != end_ && *p == ':') {
    ++p;
    expect_ = Expect::Value;
  } else {
    expect_ = Expect::Colon;
  }
  p_ = p;
  return Token::Key;
}

JsonReader::Token JsonReader::next() {
  const char* p = p_;
  for (;;) {
    p = skipSpace(p, end_);
    if (p == end_) {
      p_ = p;
      return expect_ == Expect::Nothing ? Token::End : fail();
    }
    const char c = *p;
    switch (expect_) {
      case Expect::Nothing:
      case Expect::Failed:
        p_ = p;
        return fail();
      case Expect::Colon:
        if (c != ':') {
          p_ = p;
          return fail();
        }
        ++p;
        expect_ = Expect::Value;
        continue;
      case Expect::CommaOrEnd: {
        const bool inObject = stack_.back() == '{';
        if (c == ',') {
          ++p;
          expect_ = inObject ? Expect::Key : Expect::Value;
          continue;
        }
        p_ = p;
        if (c != (inObject ? '}' : ']')) return fail();
        stack_.pop_back();
        return afterValue(p + 1, inObject ? Token::EndObject : Token::EndArray);
      }
      case Expect::KeyOrEnd:
        if (c == '}') {
          stack_.pop_back();
          return afterValue(p + 1, Token::EndObject);
        }
        [[fallthrough]];
      case Expect::Key:
        p_ = p;
        if (c != '"') return fail();
        return scanString(p, Token::Key);
      case Expect::FirstValueOrEnd:
        if (c == ']') {
          stack_.pop_back();
          return afterValue(p + 1, Token::EndArray);
        }
        [[fallthrough]];
      case Expect::Value:
        p_ = p;
        switch (c) {
          case '{':
            p_ = p + 1;
            stack_.push_back('{');
            expect_ = Expect::KeyOrEnd;
            return Token::BeginObject;
          case '[':
            p_ = p + 1;
            stack_.push_back('[');
            expect_ = Expect::FirstValueOrEnd;
            return Token::BeginArray;
          case '"':
            return scanString(p, Token::String);
          case 't':
            return scanLiteral("true", Token::True);
          case 'f':
            return scanLiteral("false", Token::False);
          case 'n':
            return scanLiteral("null", Token::Null);
          default:
            if (c == '-' || isDigit(c)) return scanNumber();
            return fail();
        }
    }
  }
}

inline JsonReader::Token JsonReader::scanLiteral(std::string_view word, Token kind) {
  for (const char w : word) {
    if (p_ == end_ || *p_ != w) return fail();
    ++p_;
  }
  return afterValue(p_, kind);
}

JsonReader::Token JsonReader::scanNumber() {
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ == end_) return fail();
  if (*p_ == '0') {
    ++p_;
  } else if (isDigit(*p_)) {
    while (p_ != end_ && isDigit(*p_)) ++p_;
  } else {
    return fail();
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !isDigit(*p_)) return fail();
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return fail();
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  text_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return afterValue(p_, Token::Number);
}

inline JsonReader::Token JsonReader::scanString(const char* quote, Token kind) {
  const char* start = quote + 1;
  const char* p = skipPlainBlocks(start, end_);
  while (p != end_ && isPlain(*p)) ++p;
  if (p == end_) return fail();
  if (*p != '"') return scanEscapedString(start, p, kind);
  // A run without escapes is handed out as a view into the input.
  text_ = std::string_view(start, static_cast<std::size_t>(p - start));
  return kind == Token::Key ? afterKey(p + 1) : afterValue(p + 1, kind);
}

// The rest of a string from its first reverse solidus or control character at `p`: decoded into
// one of the reader's own buffers.
JsonReader::Token JsonReader::scanEscapedString(const char* start, const char* p, Token kind) {
  p_ = p;
  // Keys and strings have buffers of their own, so that a key stays readable while its value
  // is read.
  std::string& unescaped = kind == Token::Key ? unescapedKey_ : unescaped_;
  unescaped.assign(start, p_);
  while (*p_ != '"') {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c < 0x20) return fail();
    if (c != '\\') {
      const char* run = skipPlainBlocks(p_, end_);
      while (run != end_ && isPlain(*run)) ++run;
      unescaped.append(p_, run);
      p_ = run;
    } else {
      if (end_ - p_ < 2) return fail();
      const char e = p_[1];
      p_ += 2;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          unescaped += e;
          break;
        case 'b':
          unescaped += '\b';
          break;
        case 'f':
          unescaped += '\f';
          break;
        case 'n':
          unescaped += '\n';
          break;
        case 'r':
          unescaped += '\r';
          break;
        case 't':
          unescaped += '\t';
          break;
        case 'u': {
          auto hex4 = [this](const char* at) -> long {
            if (end_ - at < 4) return -1;
            long v = 0;
            for (int i = 0; i < 4; ++i) {
              const int h = hexValue(at[i]);
              if (h < 0) return -1;
              v = v * 16 + h;
            }
            return v;
          };
          long cp = hex4(p_);
          if (cp < 0) return fail();
          p_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate counts only when a low one follows; alone it is U+FFFD.
            long low = (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') ? hex4(p_ + 2) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              p_ += 6;
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          appendUtf8(unescaped, static_cast<char32_t>(cp));
          break;
        }
        default:
          return fail();
      }
    }
    if (p_ == end_) return fail();
  }
  text_ = unescaped;
  return kind == Token::Key ? afterKey(p_ + 1) : afterValue(p_ + 1, kind);
}

// ---- Decoding ----

const DecodeRules kStrictRules{.MaxDepth = 24,
                               .MaxNesting = std::numeric_limits<std::size_t>::max(),
                               .MaxArray = 1000,
                               .RefuseDuplicateKeys = true,
                               .StopAfterValue = false};
const DecodeRules kLenientRules{.MaxDepth = std::numeric_limits<std::size_t>::max(),
                                .MaxNesting = 10000,
                                .MaxArray = std::numeric_limits<std::size_t>::max(),
                                .RefuseDuplicateKeys = false,
                                .StopAfterValue = false};

Decoded decodeValue(std::string_view text, const DecodeRules& rules) {
  using Token = JsonReader::Token;
  JsonReader reader(text);
  // The finished children of the open containers wait on two stacks, innermost last, and move
  // into their container once, when it closes.
  struct Open {
    bool object;
    std::size_t first;  // where its children begin on their stack
  };
  std::vector<Open> open;
  std::vector<Value> items;
  std::vector<Value::Member> members;
  Value root;
  auto invalid = [] { return Decoded{Decoded::Status::Invalid, Value()}; };

  // Places a finished value into its container; false when a limit refuses it.
  auto place = [&](Value&& v) -> bool {
    if (open.empty()) {
      root = std::move(v);
      return true;
    }
    if (open.back().object) {
      members.back().Value = std::move(v);  // the member whose key came last
      return true;
    }
    items.push_back(std::move(v));
    return items.size() - open.back().first <= rules.MaxArray;
  };

  for (;;) {
    const Token t = reader.next();
    switch (t) {
      case Token::Error:
        return Decoded{
            reader.valueComplete() ? Decoded::Status::Trailing : Decoded::Status::Invalid, Value()};
      case Token::End:
        return Decoded{Decoded::Status::Ok, std::move(root)};
      case Token::Key:
        members.emplace_back().Key.assign(reader.text());
        continue;
      case Token::BeginObject:
      case Token::BeginArray:
        if (open.size() > rules.MaxDepth || open.size() + 1 > rules.MaxNesting) return invalid();
        open.push_back(
            Open{t == Token::BeginObject, t == Token::BeginObject ? members.size() : items.size()});
        continue;
      case Token::EndObject: {
        const auto first = members.begin() + static_cast<std::ptrdiff_t>(open.back().first);
        open.pop_back();
        Value done = Value::object();
        done.unorderedMembers().assign(std::make_move_iterator(first),
                                       std::make_move_iterator(members.end()));
        members.erase(first, members.end());
        if (!done.orderMembers(!rules.RefuseDuplicateKeys)) return invalid();
        if (!place(std::move(done))) return invalid();
        break;
      }
      case Token::EndArray: {
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(open.back().first);
        open.pop_back();
        Value done = Value::array();
        done.items().assign(std::make_move_iterator(first), std::make_move_iterator(items.end()));
        items.erase(first, items.end());
        if (!place(std::move(done))) return invalid();
        break;
      }
      case Token::String:
      case Token::Number:
      case Token::True:
      case Token::False:
      case Token::Null:
        if (open.size() > rules.MaxDepth) return invalid();
        if (!place(t == Token::String   ? Value::string(std::string(reader.text()))
                   : t == Token::Number ? Value::number(std::string(reader.text()))
                   : t == Token::Null   ? Value()
                                        : Value::boolean(t == Token::True))) {
          return invalid();
        }
        break;
    }
    if (open.empty() && rules.StopAfterValue) return Decoded{Decoded::Status::Ok, std::move(root)};
  }
}

Value decodeObject(std::string_view bytes) {
  if (bytes.size() > 262144) fail("参数超过 256 KiB");
  Decoded d = decodeValue(bytes, kStrictRules);
  if (d.Result == Decoded::Status::Invalid) {
    fail("参数必须是有效 JSON，禁止重复键或超过 24 层嵌套");
  }
  if (d.Result == Decoded::Status::Trailing) fail("JSON 后存在额外内容");
  if (!d.Value.isObject()) fail("参数必须是 JSON 对象");
  return std::move(d.Value);
}

// ---- Writing ----

namespace {

// For each byte: whether it is ASCII that the writer copies as it is (the short tails of strings
// are checked a byte at a time).
constexpr auto kVerbatimAscii = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    t[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return t;
}();

bool isVerbatimAscii(unsigned char c) {
  return kVerbatimAscii[c];
}

// The end of the run at `p` that is written unchanged: verbatim ASCII and well-formed UTF-8
// sequences other than U+2028 and U+2029.
const char* verbatimRun(const char* p, const char* end) {
  for (;;) {
    p = skipVerbatimBlocks(p, end);
    while (p != end && isVerbatimAscii(static_cast<unsigned char>(*p))) ++p;
    if (p == end || static_cast<unsigned char>(*p) < 0x80) return p;
    // Non-ASCII text mostly comes in runs of characters, most often three bytes long (CJK).
    do {
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      if (end - p >= 3 && u[0] >= 0xE1 && u[0] <= 0xEF && u[0] != 0xE2 && u[0] != 0xED &&
          (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
        p += 3;  // neither overlong, nor a surrogate, nor U+2028/U+2029
        continue;
      }
      const std::size_t len =
          utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
      if (len == 0 || (len == 3 && static_cast<unsigned char>(p[0]) == 0xE2 &&
                       static_cast<unsigned char>(p[1]) == 0x80 &&
                       (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8)) {
        return p;
      }
      p += len;
    } while (p != end && static_cast<unsigned char>(*p) >= 0x80);
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    const char* run = verbatimRun(p, end);
    out.append(p, run);
    if (run == end) return;
    const unsigned char c = static_cast<unsigned char>(*run);
    p = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x80) {  // "<", ">", "&" and the other control characters
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out.append(escape, sizeof escape);
        } else if (c == 0xE2 && utf8SequenceLength(std::string_view(
                                    run, static_cast<std::size_t>(end - run))) == 3) {
          out += static_cast<unsigned char>(run[2]) == 0xA8 ? "\\u2028" : "\\u2029";
          p = run + 3;
        } else {
          out += "\\ufffd";  // a byte that begins no well-formed sequence
        }
    }
  }
}

void JsonWriter::newline() {
  if (style_ != Style::Indented) return;
  out_ += '\n';
  out_.append(2 * counts_.size(), ' ');
}

void JsonWriter::beforeValue() {
  if (sink_ != nullptr && out_.size() >= spillAt_) {
    writeOut(*sink_, out_);
    out_.clear();
  }
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  newline();
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_ += bracket;
  counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
  const std::size_t n = counts_.back();
  counts_.pop_back();
  if (n > 0) newline();
  out_ += bracket;
}

void JsonWriter::beginObject() {
  open('{');
}
void JsonWriter::endObject() {
  close('}');
}
void JsonWriter::beginArray() {
  open('[');
}
void JsonWriter::endArray() {
  close(']');
}

void JsonWriter::key(std::string_view k) {
  beforeValue();
  out_ += '"';
  appendEscaped(out_, k);
  out_ += style_ == Style::Indented ? "\": " : "\":";
  afterKey_ = true;
}

void JsonWriter::string(std::string_view s) {
  beforeValue();
  out_ += '"';
  appendEscaped(out_, s);
  out_ += '"';
}

void JsonWriter::number(std::string_view literal) {
  beforeValue();
  out_ += literal;
}

void JsonWriter::integer(std::int64_t n) {
  number(std::to_string(n));
}

void JsonWriter::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::value(const Value& root) {
  struct Open {
    const Value* v;
    std::size_t next;
  };
  std::vector<Open> open;
  auto start = [&](const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null:
        null();
        break;
      case Value::Kind::Bool:
        boolean(v.asBool());
        break;
      case Value::Kind::Number:
        number(v.text());
        break;
      case Value::Kind::String:
        string(v.text());
        break;
      case Value::Kind::Array:
        beginArray();
        open.push_back({&v, 0});
        break;
      case Value::Kind::Object:
        beginObject();
        open.push_back({&v, 0});
        break;
    }
  };
  start(root);
  while (!open.empty()) {
    const Value& v = *open.back().v;
    const std::size_t i = open.back().next++;
    if (v.isArray()) {
      if (i < v.items().size()) {
        start(v.items()[i]);
      } else {
        endArray();
        open.pop_back();
      }
    } else if (i < v.members().size()) {
      key(v.members()[i].Key);
      start(v.members()[i].Value);
    } else {
      endObject();
      open.pop_back();
    }
  }
}

std::string toJson(const Value& v, JsonWriter::Style style) {
  std::string out;
  JsonWriter w(out, style);
  w.value(v);
  return out;
}

}  // namespace dv
