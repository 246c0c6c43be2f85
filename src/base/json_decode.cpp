#include "base/json_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/json_reader.h"

namespace dv {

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
  // The keys of objects closed lately, each in the order written, with the order in which its
  // members are kept (when its keys were unique): the rows of a list mostly share their keys, and
  // rows hold objects of their own.
  struct Shape {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> order;  // empty: no order to reuse
    bool sameAs(std::vector<Value::Member>::iterator first, std::size_t n) const {
      if (order.empty() || n != keys.size()) return false;
      for (std::size_t i = 0; i < n; ++i) {
        if (first[static_cast<std::ptrdiff_t>(i)].Key != keys[i]) return false;
      }
      return true;
    }
    void remember(std::vector<Value::Member>::iterator first, std::size_t n) {
      order.clear();
      keys.resize(n);
      for (std::size_t i = 0; i < n; ++i) keys[i] = first[static_cast<std::ptrdiff_t>(i)].Key;
      std::vector<std::uint32_t> o(n);
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint32_t>(i);
      std::sort(o.begin(), o.end(),
                [this](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
      for (std::size_t k = 1; k < n; ++k) {
        if (keys[o[k - 1]] == keys[o[k]]) return;  // repeated keys: ordered the usual way
      }
      order = std::move(o);
    }
  };
  std::array<Shape, 4> shapes;
  std::size_t nextShape = 0;
  // The remembered shape of the members from `first` on, or null (remembering them for later).
  auto shapeOf = [&shapes, &nextShape](std::vector<Value::Member>::iterator first,
                                       std::size_t n) -> const Shape* {
    if (n < 2) return nullptr;  // nothing to order
    for (const Shape& s : shapes) {
      if (s.sameAs(first, n)) return &s;
    }
    shapes[nextShape].remember(first, n);
    nextShape = (nextShape + 1) % shapes.size();
    return nullptr;
  };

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
        const std::size_t n = static_cast<std::size_t>(members.end() - first);
        if (const Shape* shape = shapeOf(first, n)) {
          // The keys of an object before, in the same order: its order serves, as it stands.
          std::vector<Value::Member>& ordered = done.unorderedMembers();
          ordered.reserve(n);
          for (const std::uint32_t i : shape->order) ordered.push_back(std::move(first[i]));
          members.erase(first, members.end());
        } else {
          if (first == members.begin()) {
            // The outermost open object holds them all: its members move over without a copy.
            done.unorderedMembers() = std::move(members);
            members.clear();
          } else {
            done.unorderedMembers().assign(std::make_move_iterator(first),
                                           std::make_move_iterator(members.end()));
            members.erase(first, members.end());
          }
          if (!done.orderMembers(!rules.RefuseDuplicateKeys)) return invalid();
        }
        if (!place(std::move(done))) return invalid();
        break;
      }
      case Token::EndArray: {
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(open.back().first);
        open.pop_back();
        Value done = Value::array();
        if (first == items.begin()) {
          // The outermost open array holds them all: its elements move over without a copy.
          done.items() = std::move(items);
          items.clear();
        } else {
          done.items().assign(std::make_move_iterator(first), std::make_move_iterator(items.end()));
          items.erase(first, items.end());
        }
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

}  // namespace dv
