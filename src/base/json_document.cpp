#include "base/json_document.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/byte_scan.h"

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

namespace {

constexpr std::size_t kLargestText = 0x7FFFFFFF;

}  // namespace

Decoded::Status JsonDocument::read(std::string text, const DecodeRules& rules) {
  using Token = JsonReader::Token;
  using Status = Decoded::Status;
  text_ = std::move(text);
  root_ = 0;
  containers_.clear();
  lastContainer_ = 0;
  lastNumber_ = kNoNumber;
  members_.clear();
  escapedKeys_.clear();
  if (text_.size() > kLargestText) return Status::Invalid;
  // Room for what replies usually hold (a member per 32 bytes, a container per 128), so that the
  // index seldom moves as it grows: each move touches fresh pages. Room not used is never
  // touched.
  members_.reserve(text_.size() / 32);
  containers_.reserve(text_.size() / 128);

  JsonReader reader(text_);
  struct Open {
    std::uint32_t container;
    std::uint32_t first;  // an object's members on `pending`
    std::size_t count;    // an array's elements so far
    bool object;
  };
  std::vector<Open> open;
  std::vector<Member> pending;  // the members of the open objects, innermost last
  // The keys of the last object whose keys were out of order, and which of its members are kept
  // in which order: the rows of a list mostly share their keys.
  std::vector<std::string_view> shapeKeys;
  std::vector<std::uint32_t> shapeOrder;
  std::vector<std::uint32_t> order;

  auto place = [&](std::size_t at) {
    if (open.empty()) {
      root_ = static_cast<Ref>(at);
      return true;
    }
    if (open.back().object) {
      pending.back().Value = static_cast<Ref>(at);
      return true;
    }
    return ++open.back().count <= rules.MaxArray;
  };
  // Moves the members of the object closing now from `pending` into `members_`, in key order and
  // each key once (the last of repeated keys, or a refusal when the rules refuse them).
  auto close = [&](const Open& o) {
    const auto first = pending.begin() + o.first;
    const std::size_t n = pending.size() - o.first;
    Container& c = containers_[o.container];
    c.First = static_cast<std::uint32_t>(members_.size());
    bool ordered = true;
    for (std::size_t i = 1; i < n && ordered; ++i) ordered = key(first[i - 1]) < key(first[i]);
    if (ordered) {
      members_.insert(members_.end(), first, pending.end());
    } else {
      bool same = shapeKeys.size() == n;
      for (std::size_t i = 0; i < n && same; ++i) same = sameBytes(shapeKeys[i], key(first[i]));
      if (!same) {
        order.resize(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
          const int cmp = key(first[a]).compare(key(first[b]));
          return cmp < 0 || (cmp == 0 && a < b);
        });
        shapeOrder.clear();
        for (std::size_t k = 0; k < n; ++k) {
          if (k + 1 < n && key(first[order[k]]) == key(first[order[k + 1]])) {
            if (rules.RefuseDuplicateKeys) return false;
            continue;  // a later member of the same key follows
          }
          shapeOrder.push_back(order[k]);
        }
        // Decoded keys move when more are added: an object with any is not remembered, nor
        // one far larger than a row.
        shapeKeys.clear();
        bool forget = n > 256;
        for (std::size_t i = 0; i < n; ++i) forget = forget || (first[i].KeyAt & kEscapedKey);
        for (std::size_t i = 0; i < n && !forget; ++i) shapeKeys.push_back(key(first[i]));
      }
      for (const std::uint32_t i : shapeOrder) members_.push_back(first[i]);
    }
    c.Count = static_cast<std::uint32_t>(members_.size() - c.First);
    c.End = static_cast<std::uint32_t>(reader.valueEnd());
    pending.erase(first, pending.end());
    return true;
  };

  // The elements of an array that are plain integers, in one step: they need no place in the
  // index, only their count. Elements deeper than the rules allow are left to the token loop,
  // which refuses them, and so is the element past the most an array may hold.
  auto takeIntegers = [&] {
    if (open.size() > rules.MaxDepth) return;
    open.back().count += reader.integerRun(rules.MaxArray - open.back().count);
  };

  for (;;) {
    const Token t = reader.next();
    switch (t) {
      case Token::Error:
        return reader.valueComplete() ? Status::Trailing : Status::Invalid;
      case Token::End:
        return Status::Ok;
      case Token::Key: {
        const std::string_view k = reader.text();
        Member m{.KeyAt = 0, .KeySize = static_cast<std::uint32_t>(k.size()), .Value = 0};
        if (reader.textInInput()) {
          m.KeyAt = static_cast<std::uint32_t>(k.data() - text_.data());
        } else {
          m.KeyAt = kEscapedKey | static_cast<std::uint32_t>(escapedKeys_.size());
          escapedKeys_.append(k);
        }
        pending.push_back(m);
        continue;
      }
      case Token::BeginObject:
      case Token::BeginArray:
        if (open.size() > rules.MaxDepth || open.size() + 1 > rules.MaxNesting) {
          return Status::Invalid;
        }
        if (!place(reader.valueOffset())) return Status::Invalid;
        open.push_back(Open{.container = static_cast<std::uint32_t>(containers_.size()),
                            .first = static_cast<std::uint32_t>(pending.size()),
                            .count = 0,
                            .object = t == Token::BeginObject});
        containers_.push_back(Container{.Start = static_cast<std::uint32_t>(reader.valueOffset()),
                                        .End = 0,
                                        .First = 0,
                                        .Count = 0});
        if (t == Token::BeginArray) takeIntegers();
        continue;
      case Token::EndObject: {
        const Open o = open.back();
        open.pop_back();
        if (!close(o)) return Status::Invalid;
        break;
      }
      case Token::EndArray:
        containers_[open.back().container].End = static_cast<std::uint32_t>(reader.valueEnd());
        open.pop_back();
        break;
      case Token::Number:
        if (open.size() > rules.MaxDepth || !place(reader.valueOffset())) return Status::Invalid;
        if (!open.empty() && !open.back().object) takeIntegers();
        break;
      case Token::String:
      case Token::True:
      case Token::False:
      case Token::Null:
        if (open.size() > rules.MaxDepth || !place(reader.valueOffset())) return Status::Invalid;
        break;
    }
    if (open.empty() && rules.StopAfterValue) return Status::Ok;
  }
}

std::string_view JsonDocument::stringScalar(Ref v, std::string& scratch) const {
  // The text is checked: a string without escapes runs to its closing quotation mark.
  const char* const begin = text_.data() + v;
  const char* const end = text_.data() + text_.size();
  const char* p = skipPlainBlocks(begin + 1, end);
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  if (p != end && *p == '"')
    return std::string_view(begin + 1, static_cast<std::size_t>(p - begin - 1));
  JsonReader reader(std::string_view(text_).substr(v));
  reader.next();
  if (reader.textInInput()) return reader.text();
  scratch.assign(reader.text());
  return scratch;
}

const JsonDocument::Container& JsonDocument::container(Ref v) const {
  // A walk through the document asks for its containers mostly in order: the one found last and
  // the one after it are tried first.
  const std::size_t last = lastContainer_;
  if (last < containers_.size() && containers_[last].Start == v) return containers_[last];
  if (last + 1 < containers_.size() && containers_[last + 1].Start == v) {
    lastContainer_ = last + 1;
    return containers_[last + 1];
  }
  const auto it = std::lower_bound(containers_.begin(), containers_.end(), v,
                                   [](const Container& c, Ref at) { return c.Start < at; });
  lastContainer_ = static_cast<std::size_t>(it - containers_.begin());
  return *it;
}

std::span<const JsonDocument::Member> JsonDocument::members(Ref object) const {
  const Container& c = container(object);
  return std::span<const Member>(members_).subspan(c.First, c.Count);
}

const JsonDocument::Member* JsonDocument::find(Ref object, std::string_view k) const {
  const std::span<const Member> m = members(object);
  const auto it = std::lower_bound(
      m.begin(), m.end(), k, [this](const Member& a, std::string_view b) { return key(a) < b; });
  return it != m.end() && key(*it) == k ? &*it : nullptr;
}

JsonDocument::Items::Items(const JsonDocument& doc, Ref array)
    : doc_(&doc),
      p_(doc.text_.data() + array + 1),
      end_(doc.text_.data() + doc.container(array).End - 1) {}

const char* JsonDocument::Items::numberTail(const char* p, const char* end) {
  p = skipDigitBlocks(p, end);
  while (p != end && kNumberByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

const char* JsonDocument::Items::stepOver(const char* p) {
  switch (*p) {
    case '{':
    case '[':
      return doc_->text_.data() + doc_->container(at_).End;
    case '"':
      for (++p;;) {
        p = skipPlainBlocks(p, end_);
        while (*p != '"' && *p != '\\') ++p;  // no control character is left in checked text
        if (*p == '"') return p + 1;
        p += 2;  // an escape; the hexadecimal digits of \u are plain
      }
    case 't':
    case 'n':
      return p + 4;
    case 'f':
      return p + 5;
    default:
      p = numberEndAt(p, end_);
      doc_->lastNumber_ = at_;
      doc_->lastNumberEnd_ = static_cast<Ref>(p - doc_->text_.data());
      return p;
  }
}

Value JsonDocument::toValue(Ref v) const {
  Value root;
  std::vector<std::pair<Ref, Value*>> work{{v, &root}};
  std::vector<Ref> elements;
  std::string scratch;
  while (!work.empty()) {
    const auto [at, into] = work.back();
    work.pop_back();
    switch (kind(at)) {
      case Value::Kind::Null:
        break;
      case Value::Kind::Bool:
        *into = Value::boolean(boolean(at));
        break;
      case Value::Kind::Number:
        *into = Value::number(std::string(scalar(at, scratch)));
        break;
      case Value::Kind::String:
        *into = Value::string(std::string(scalar(at, scratch)));
        break;
      case Value::Kind::Array: {
        elements.clear();
        for (Items i = items(at); i.next();) elements.push_back(i.at());
        *into = Value::array();
        std::vector<Value>& list = into->items();
        list.resize(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) work.emplace_back(elements[i], &list[i]);
        break;
      }
      case Value::Kind::Object: {
        const std::span<const Member> m = members(at);
        *into = Value::object();
        std::vector<Value::Member>& list = into->unorderedMembers();
        list.resize(m.size());
        for (std::size_t i = 0; i < m.size(); ++i) {
          list[i].Key.assign(key(m[i]));
          work.emplace_back(m[i].Value, &list[i].Value);
        }
        break;
      }
    }
  }
  return root;
}

}  // namespace dv
