// The JSON value model: `Value` holds null, a truth value, a number, a string, an array or an
// object. A number keeps the literal text it was written with and is written back with exactly
// those characters. An object's members are unique and kept in ascending byte order of their keys.
//
// The rest of JSON lives beside it, one concern a file: `json_reader.h` (the tokenizer),
// `json_decode.h` (text into values), `json_writer.h` (the one writer).
//
// Nothing here recurses on the depth of a value: building, copying and destroying work with
// explicit stacks, so a reply nested ten thousand levels deep is safe on a small stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>  // std::bad_variant_access
#include <vector>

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

  // The members to change in place (or to fill in order); after a change of keys,
  // `orderMembers` restores the order.
  std::vector<Member>& unorderedMembers() {
    expect(kind_ == Kind::Object);
    return members_;
  }
  // Sorts the members by key; of a repeated key the last one (in the present order) stays.
  void orderMembers();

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

}  // namespace dv
