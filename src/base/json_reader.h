// The JSON tokenizer: RFC 8259 JSON read token by token without copying its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// Pull tokenizer over text that must outlive the reader. It enforces the whole grammar, treats a
// NUL byte like any other invalid character, and reports the end of the input as its own token.
// Bytes inside strings that are not valid UTF-8 are passed through unchanged; an escaped lone
// surrogate becomes U+FFFD.
//
// A text can also be read while it arrives: a reader made for part of a text answers More where
// that part ends before a token does (or before the text could end), having taken nothing of that
// token, and goes on from there once `extend` hands it more. A token is taken only once the byte
// that ends it is there (a string's closing quotation mark, the byte after a number), so it is
// taken as it would be from the whole text.
class JsonReader {
 public:
  enum class Token : std::uint8_t {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,
    String,
    Number,
    True,
    False,
    Null,
    End,    // the input ended after one complete value (only white space followed)
    Error,  // a syntax error; also anything after the first value but white space
    More,   // only while the text is not whole: it ends before the next token can be judged
  };

  // `whole` is false when `text` is the first part of a text that goes on.
  explicit JsonReader(std::string_view text, bool whole = true)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        token_(text.data()),
        whole_(whole) {}
  // The text has grown to `size` bytes from the same start, the bytes before the old end as they
  // were; `whole` once nothing follows them.
  void extend(std::size_t size, bool whole) {
    end_ = begin_ + size;
    whole_ = whole;
  }
  Token next();
  // Where an array expects its next element: takes the plain integers that follow (an optional
  // minus, then 0 or digits without a leading zero), each with the comma after it, as `next`
  // would take them as Number tokens one by one, but at most `most`, and returns how many it
  // took. It stops before anything else (white space after a number, a fraction or an exponent,
  // another kind of value), which `next` then reads; the offsets and `text` are those of the
  // last integer taken.
  std::size_t integerRun(std::size_t most);
  // The decoded text of the last Key or String token, or the literal of the last Number. It
  // points into the input when the string held no escapes (`textInInput`), otherwise into one
  // of the reader's own buffers: a key's lasts until the next key with escapes, a string's
  // until the next such string, so a key can still be read once its value has been.
  std::string_view text() const { return text_; }
  bool textInInput() const {
    return text_.data() != unescaped_.data() && text_.data() != unescapedKey_.data();
  }
  // True once the first (top-level) value is complete.
  bool valueComplete() const { return done_; }
  // Where the last value token (a scalar, "{" or "[") begins, as an offset into the input.
  std::size_t valueOffset() const { return static_cast<std::size_t>(value_ - begin_); }
  // Where the last complete value ends: after a scalar token or a closing bracket, the offset
  // just after it.
  std::size_t valueEnd() const { return static_cast<std::size_t>(valueEnd_ - begin_); }
  // How much of the input has been read: once the top-level value is complete, the offset just
  // after it.
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

 private:
  Token fail();
  Token scanString(const char* quote, Token kind);
  Token scanEscapedString(const char* start, const char* p, Token kind);
  Token scanNumber();
  Token scanLiteral(std::string_view word, Token kind);
  Token afterValue(const char* p, Token t);
  Token afterKey(const char* p);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* value_ = begin_;
  const char* valueEnd_ = begin_;
  // Where the token being read begins: a text that is not whole goes on from here.
  const char* token_;
  bool whole_;
  std::string_view text_;
  std::string unescaped_;
  std::string unescapedKey_;
  std::vector<char> stack_;  // '{' or '[' per open container
  // What may come next; Nothing once the top-level value is complete, Failed after an error.
  enum class Expect : std::uint8_t {
    Value,
    FirstValueOrEnd,
    KeyOrEnd,
    Key,
    Colon,
    CommaOrEnd,
    Nothing,
    Failed,
  };
  Expect expect_ = Expect::Value;
  bool done_ = false;
};

}  // namespace dv
