#include "base/json_reader.h"

#include <array>

#include "base/byte_scan.h"
#include "base/utf8.h"

namespace dv {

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

// Where the token being read cannot be taken: an error in a whole text; in a text that goes on,
// the token is tried again from its start once there is more of it (a syntax error then shows
// again, and counts once the text is whole).
JsonReader::Token JsonReader::fail() {
  if (!whole_) {
    p_ = token_;
    return Token::More;
  }
  expect_ = Expect::Failed;
  return Token::Error;
}

// After a value that ends before `p`: inside a container, the separator that usually follows is
// taken at once (the same step the next call would begin with); at the top level only white
// space may follow.
inline JsonReader::Token JsonReader::afterValue(const char* p, Token t) {
  valueEnd_ = p;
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
    token_ = p;
    if (p == end_) {
      p_ = p;
      return expect_ == Expect::Nothing && whole_ ? Token::End : fail();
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
        value_ = p;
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

namespace {

// What the byte after the digits of an integer means for a run of integers: a comma goes on to
// the next element; the end of the array or white space ends the run after this integer; any
// other byte (a digit after a leading zero, a fraction, an exponent, a syntax error) ends it
// before this integer, for `next` to judge.
enum class AfterInteger : std::uint8_t { Stop, Comma, Last };
constexpr auto kAfterInteger = [] {
  std::array<AfterInteger, 256> t{};
  t[','] = AfterInteger::Comma;
  for (const char c : std::string_view("] \n\r\t")) {
    t[static_cast<unsigned char>(c)] = AfterInteger::Last;
  }
  return t;
}();

}  // namespace

std::size_t JsonReader::integerRun(std::size_t most) {
  if ((expect_ != Expect::Value && expect_ != Expect::FirstValueOrEnd) || stack_.empty() ||
      stack_.back() != '[') {
    return 0;
  }
  const char* p = p_;
  const char* const end = end_;
  const char* start = nullptr;  // of the last integer taken
  const char* q = nullptr;      // its end
  std::size_t taken = 0;
  while (taken < most) {
    // Long lists of short integers go a block at a time; what a block cannot settle, one
    // element at a time.
    const char* const blocks = skipIntegerListBlocks(p, end, most - taken, taken);
    if (blocks != p) {
      p = blocks;
      start = p - 2;  // the last integer taken ends at the comma before `p`
      q = p - 1;
      while (start != p_ && isDigit(start[-1])) --start;
      if (taken == most) break;
    }
    const char* const at = skipSpace(p, end);
    const char* e = at + (at != end && *at == '-' ? 1 : 0);
    if (e == end || !isDigit(*e)) break;
    if (*e++ != '0' && e != end && isDigit(*e)) {
      e = skipDigitBlocks(e, end);
      while (e != end && isDigit(*e)) ++e;
    }
    if (e == end) break;
    const AfterInteger after = kAfterInteger[static_cast<unsigned char>(*e)];
    if (after == AfterInteger::Stop) break;
    ++taken;
    start = at;
    q = e;
    if (after == AfterInteger::Last) break;
    p = e + 1;
  }
  if (taken == 0) return 0;
  value_ = start;
  text_ = std::string_view(start, static_cast<std::size_t>(q - start));
  if (*q != ',') {
    afterValue(q, Token::Number);
  } else {
    valueEnd_ = q;
    p_ = q + 1;
    expect_ = Expect::Value;
  }
  return taken;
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
    p_ = skipDigitBlocks(p_, end_);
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
  // A number that reaches the end of a text that goes on may go on too.
  if (p_ == end_ && !whole_) return fail();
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

}  // namespace dv
