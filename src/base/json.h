// The JSON core: the value model, the tokenizer, the decoders and the one writer.
//
// - `Value` holds null, a truth value, a number, a string, an array or an object. A number keeps
//   the literal text it was written with and is written back with exactly those characters. An
//   object's members are unique and kept in ascending byte order of their keys.
// - `JsonReader` tokenizes RFC 8259 JSON without copying its input.
// - `decodeValue` builds a `Value` under `DecodeRules` (strict for parameters, lenient for
//   replies); `decodeObject` is the strict parameter-document decoder with its messages.
// - `JsonWriter` is the only code that writes JSON: indented (two spaces) or compact, with the
//   fixed escaping of "<", ">", "&", U+2028 and U+2029, and invalid UTF-8 written as U+FFFD.
//
// Nothing here recurses on the depth of a value: building, copying, destroying and writing work
// with explicit stacks, so a reply nested ten thousand levels deep is safe on a small stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/streams.h"

namespace dv {

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  struct Member;

  Value() noexcept : kind_(Kind::Null), bool_(false) {}
  static Value boolean(bool b);
  static Value number(std::string literal);
  static Value integer(std::int64_t n);
  static Value string(std::string text);
  static Value array();
  static Value object();

  // A moved-from value keeps its kind and is empty.
  Value(Value&& other) noexcept : kind_(other.kind_) { moveFrom(other); }
  Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    if (holdsChildren()) return assignFromWithin(other);
    destroy();
    kind_ = other.kind_;
    moveFrom(other);
    return *this;
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() {
    if (holdsChildren()) releaseChildren();
    destroy();
  }

  // A deep copy.
  Value clone() const;

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  // The accessors below throw std::bad_variant_access for a value of another kind.
  bool asBool() const {
    expect(kind_ == Kind::Bool);
    return bool_;
  }
  // The characters of a string, or the literal text of a number.
  const std::string& text() const {
    expect(kind_ == Kind::String || kind_ == Kind::Number);
    return text_;
  }

  // Arrays.
  const std::vector<Value>& items() const {
    expect(kind_ == Kind::Array);
    return items_;
  }
  std::vector<Value>& items() {
    expect(kind_ == Kind::Array);
    return items_;
  }
  void push(Value v);

  // Objects, members in ascending byte order of their keys.
  const std::vector<Member>& members() const {
    expect(kind_ == Kind::Object);
    return members_;
  }
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Inserts the member, or replaces the value of an existing member with the same key.
  void set(std::string key, Value v);

  // For decoders: append members in any order, then restore the order once.
  std::vector<Member>& unorderedMembers() {
    expect(kind_ == Kind::Object);
    return members_;
  }
  // Sorts the members by key. With keepLast a repeated key keeps its last value (in the order
  // appended); otherwise a repeated key makes the call return false.
  bool orderMembers(bool keepLast);

 private:
  using Items = std::vector<Value>;
  using Members = std::vector<Member>;

  static void expect(bool rightKind) {
    if (!rightKind) throw std::bad_variant_access();
  }
  bool holdsChildren() const {
    return (kind_ == Kind::Array && !items_.empty()) ||
           (kind_ == Kind::Object && !members_.empty());
  }
  // Takes over the contents of `other` into this value, whose kind is already `other`'s and
  // whose storage holds nothing.
  void moveFrom(Value& other) noexcept;
  // Ends the life of the contents; their children are values without children by then.
  void destroy() noexcept;
  // Moves every child that has children of its own out and takes those apart one at a time,
  // so that destroying a tree never recurses on its depth.
  void releaseChildren() noexcept;
  // Move assignment to a value with children, of which `other` may be one.
  Value& assignFromWithin(Value& other) noexcept;

  // A tagged union rather than std::variant, so that moving and destroying, which decoding and
  // copying do for every value, are a switch the compiler can see through.
  Kind kind_;
  union {
    bool bool_;
    std::string text_;  // a string, or the literal text of a number
    Items items_;
    Members members_;
  };
};

struct Value::Member {
  std::string Key;
  dv::Value Value;
};

// A string value holding a copy of `s` (a literal, a view, a constant of the build).
inline Value text(std::string_view s) {
  return Value::string(std::string(s));
}

inline void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::Null:
    case Kind::Bool:
      break;
    case Kind::Number:
    case Kind::String:
      text_.~basic_string();
      break;
    case Kind::Array:
      items_.~Items();
      break;
    case Kind::Object:
      members_.~Members();
      break;
  }
}

inline void Value::moveFrom(Value& other) noexcept {
  switch (kind_) {
    case Kind::Null:
    case Kind::Bool:
      bool_ = other.bool_;
      break;
    case Kind::Number:
    case Kind::String:
      new (&text_) std::string(std::move(other.text_));
      break;
    case Kind::Array:
      new (&items_) Items(std::move(other.items_));
      break;
    case Kind::Object:
      new (&members_) Members(std::move(other.members_));
      break;
  }
}

inline void Value::push(Value v) {
  items().push_back(std::move(v));
}

// The text form of a value: a string unchanged, a number as its literal, "true"/"false",
// "<nil>" for null, "[a b]" for arrays and "map[k:v k:v]" for objects (keys in byte order).
// Meant for validated parameters, whose depth is bounded.
std::string textForm(const Value& v);

// `text` read as a decimal integer: an optional "+" or "-", then one or more ASCII digits
// (leading zeros allowed), within the signed 64-bit range; nothing else.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// A number whose literal is an integer within the signed 64-bit range (no fraction, no
// exponent), as record members such as "expires" must be; nullopt for anything else.
std::optional<std::int64_t> integerValue(const Value& v);

// ---- Tokenizer ----

// Pull tokenizer over text that must outlive the reader. It enforces the whole grammar, treats a
// NUL byte like any other invalid character, and reports the end of the input as its own token.
// Bytes inside strings that are not valid UTF-8 are passed through unchanged; an escaped lone
// surrogate becomes U+FFFD.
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
  };

  explicit JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  Token next();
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

 private:
  Token fail();
  Token scanString(const char* quote, Token kind);
  Token scanEscapedString(const char* start, const char* p, Token kind);
  Token scanNumber();
  Token scanLiteral(std::string_view word, Token kind);
  Token afterValue(const char* p, Token t);
  Token afterKey(const char* p);

  const char* p_;
  const char* end_;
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

// ---- Decoding into values ----

struct DecodeRules {
  std::size_t MaxDepth;      // deepest value allowed (the top-level value is at depth 0)
  std::size_t MaxNesting;    // most containers open at once
  std::size_t MaxArray;      // most elements an array may hold
  bool RefuseDuplicateKeys;  // otherwise the last of repeated keys wins
  bool StopAfterValue;       // ignore whatever follows the first value
};

// Parameter documents and structured options: 24 levels, 1,000 elements, no repeated keys.
extern const DecodeRules kStrictRules;
// Replies of the site and files of our own: 10,000 levels, repeated keys keep the last value.
extern const DecodeRules kLenientRules;

struct Decoded {
  enum class Status : std::uint8_t { Ok, Invalid, Trailing };
  Status Result;
  dv::Value Value;
};

// Decodes one value from `text`. Invalid covers syntax errors, an early end and the limits of
// the rules; Trailing means a complete value was followed by something other than white space.
Decoded decodeValue(std::string_view text, const DecodeRules& rules);

// The strict parameter-document decoder: at most 256 KiB, exactly one object, nothing after it.
// Throws Failure with the decoder's messages.
Value decodeObject(std::string_view bytes);

// ---- Writing ----

class JsonWriter {
 public:
  enum class Style : std::uint8_t { Indented, Compact };
  JsonWriter(std::string& out, Style style) : out_(out), style_(style) {}

  // From now on, whenever the text holds at least `threshold` bytes as a value begins, it is
  // written to `sink` (Failure when that fails) and the text starts again empty: a long document
  // needs no more memory than one part of it.
  void spillTo(Output& sink, std::size_t threshold) {
    sink_ = &sink;
    spillAt_ = threshold;
  }

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);
  void string(std::string_view s);
  void number(std::string_view literal);
  void integer(std::int64_t n);
  void boolean(bool b);
  void null();
  void value(const Value& v);

  // Convenience for records: a member with a scalar value.
  void member(std::string_view k, std::string_view s) {
    key(k);
    string(s);
  }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newline();

  std::string& out_;
  Style style_;
  std::vector<std::size_t> counts_;  // members or elements written per open container
  bool afterKey_ = false;
  Output* sink_ = nullptr;
  std::size_t spillAt_ = 0;
};

// Appends `s` with the writer's string escaping but without quotation marks.
void appendEscaped(std::string& out, std::string_view s);

// The value written by the writer in one of its styles (indented: no final newline).
std::string toJson(const Value& v, JsonWriter::Style style);

}  // namespace dv
