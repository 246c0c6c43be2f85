#include "base/json.h"

#include <algorithm>

namespace dv {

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
    if (v.kind_ == Kind::Array) {
      take(v.items_);
    } else if (v.kind_ == Kind::Object) {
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

void Value::orderMembers() {
  auto& m = unorderedMembers();
  std::stable_sort(m.begin(), m.end(),
                   [](const Member& a, const Member& b) { return a.Key < b.Key; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i + 1 < m.size() && m[i].Key == m[i + 1].Key) continue;  // a later one of the key follows
    if (out != i) m[out] = std::move(m[i]);
    ++out;
  }
  m.erase(m.begin() + static_cast<std::ptrdiff_t>(out), m.end());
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

}  // namespace dv
