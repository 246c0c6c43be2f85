/*
 * Reads JSON text in one pass into an index of offsets, from which lookups and values are then
 * served. Tokens from the reader drive a stack of open containers; members wait on `pending_`
 * until their object closes, when `close` moves them sorted into the index. Offsets stay right
 * when `finish` moves the text into the document. Containers are recorded in the order of their
 * opening brackets, which the binary search in `container` needs. Lookups rely on an Ok result.
 */
#include "base/json_document.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/byte_scan.h"

namespace dv {

// MaxDepth counts scalars as well as containers, MaxNesting only containers. The largest size_t
// switches a limit off, so strict reading goes by depth and lenient reading by nesting.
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

// With offsets of at most 2^31 - 1, the top bit of KeyAt stays free for kEscapedKey.
constexpr std::size_t kLargestText = 0x7FFFFFFF;

}  // namespace

Decoded::Status JsonDocument::read(std::string text, const DecodeRules& rules) {
  Reading reading(rules, text.size());
  return reading.finish(std::move(text), *this);
}

JsonDocument::Reading::Reading(const DecodeRules& rules, std::size_t expected)
    : rules_(rules), expected_(expected) {}

void JsonDocument::Reading::restart(std::string_view text, bool whole) {
  doc_ = JsonDocument();
  start_ = text.data();
  reader_ = JsonReader(text, whole);
  result_.reset();
  open_.clear();
  pending_.clear();
  // These are views into the text read before, so they must not outlive it.
  shapeKeys_.clear();
  // Room for what replies usually hold (a member per 32 bytes, a container per 128), so that the
  // index seldom moves as it grows: each move touches fresh pages. Room not used is never
  // touched.
  const std::size_t expected = std::max(expected_, text.size());
  doc_.members_.reserve(expected / 32);
  doc_.containers_.reserve(expected / 128);
}

void JsonDocument::Reading::read(std::string_view arrived) {
  // A known result needs no more text; a text past the limit is left for `finish` to report as
  // Invalid.
  if (result_ || arrived.size() > kLargestText) return;
  if (arrived.data() != start_) {
    restart(arrived, false);
  } else {
    reader_.extend(arrived.size(), false);
  }
  result_ = readTokens();
}

Decoded::Status JsonDocument::Reading::finish(std::string text, JsonDocument& into) {
  using Status = Decoded::Status;
  Status status = Status::Invalid;
  if (text.size() <= kLargestText) {
    // What was read of a text that has moved since is read again.
    if (text.data() != start_) {
      restart(text, true);
      result_ = readTokens();
    } else if (!result_) {
      reader_.extend(text.size(), true);
      result_ = readTokens();
    }
    status = *result_;
  }
  into = std::move(doc_);
  into.text_ = std::move(text);
  start_ = nullptr;
  return status;
}

// The document's own `key` cannot serve yet: `doc_` has no text until `finish`, so start_ stands
// in.
std::string_view JsonDocument::Reading::key(const Member& m) const {
  const char* const from = (m.KeyAt & kEscapedKey) != 0 ? doc_.escapedKeys_.data() : start_;
  return std::string_view(from + (m.KeyAt & ~kEscapedKey), m.KeySize);
}

// Notes a value with its parent: as the root, a member's value or one more array element. With
// MaxArray 1000, the next element raises the count to 1001 and gets false.
bool JsonDocument::Reading::place(std::size_t at) {
  if (open_.empty()) {
    doc_.root_ = static_cast<Ref>(at);
    return true;
  }
  if (open_.back().object) {
    // The last pending member is the one whose key was just read, since an inner object removes
    // its own members on closing.
    pending_.back().Value = static_cast<Ref>(at);
    return true;
  }
  return ++open_.back().count <= rules_.MaxArray;
}

// Moves the members of the object closing now from `pending_` into the index, in key order and
// each key once (the last of repeated keys, or a refusal when the rules refuse them).
bool JsonDocument::Reading::close(const Open& o) {
  const auto first = pending_.begin() + o.first;
  const std::size_t n = pending_.size() - o.first;
  std::vector<Member>& members = doc_.members_;
  Container& c = doc_.containers_[o.container];
  // Inner objects have closed already and put their members in front, so this object's lie
  // together from here.
  c.First = static_cast<std::uint32_t>(members.size());
  bool ordered = true;
  // The comparison is strict, so equal neighbours count as out of order and repeated keys reach
  // the sort below.
  for (std::size_t i = 1; i < n && ordered; ++i) ordered = key(first[i - 1]) < key(first[i]);
  if (ordered) {
    members.insert(members.end(), first, pending_.end());
  } else {
    // An object with the same keys in the same order as the remembered one reuses shapeOrder_
    // without sorting. Being out of order takes at least two members, so a cleared shapeKeys_
    // never matches.
    bool same = shapeKeys_.size() == n;
    for (std::size_t i = 0; i < n && same; ++i) same = sameBytes(shapeKeys_[i], key(first[i]));
    if (!same) {
      order_.resize(n);
      for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
      std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int cmp = key(first[a]).compare(key(first[b]));
        return cmp < 0 || (cmp == 0 && a < b);
      });
      shapeOrder_.clear();
      // Keys b, a, b sort to positions 1, 0, 2, equal keys by position. Position 0 is passed over
      // because 2 repeats its key, leaving 1, 2.
      for (std::size_t k = 0; k < n; ++k) {
        if (k + 1 < n && key(first[order_[k]]) == key(first[order_[k + 1]])) {
          if (rules_.RefuseDuplicateKeys) return false;
          continue;  // a later member of the same key follows
        }
        shapeOrder_.push_back(order_[k]);
      }
      // Decoded keys move when more are added: an object with any is not remembered, nor
      // one far larger than a row.
      shapeKeys_.clear();
      bool forget = n > 256;
      for (std::size_t i = 0; i < n; ++i) forget = forget || (first[i].KeyAt & kEscapedKey);
      for (std::size_t i = 0; i < n && !forget; ++i) shapeKeys_.push_back(key(first[i]));
    }
    for (const std::uint32_t i : shapeOrder_) members.push_back(first[i]);
  }
  c.Count = static_cast<std::uint32_t>(members.size() - c.First);
  c.End = static_cast<std::uint32_t>(reader_.valueEnd());
  pending_.erase(first, pending_.end());
  return true;
}

// The elements of an array that are plain integers, in one step: they need no place in the
// index, only their count. Elements deeper than the rules allow are left to the token loop,
// which refuses them, and so is the element past the most an array may hold.
void JsonDocument::Reading::takeIntegers() {
  if (open_.size() > rules_.MaxDepth) return;
  // The subtraction cannot wrap: `place` has already refused a count above MaxArray.
  open_.back().count += reader_.integerRun(rules_.MaxArray - open_.back().count);
}

std::optional<Decoded::Status> JsonDocument::Reading::readTokens() {
  using Token = JsonReader::Token;
  using Status = Decoded::Status;
  for (;;) {
    const Token t = reader_.next();
    switch (t) {
      case Token::More:
        // All progress is kept in the fields, so the next call goes on from here.
        return std::nullopt;
      case Token::Error:
        return reader_.valueComplete() ? Status::Trailing : Status::Invalid;
      case Token::End:
        return Status::Ok;
      case Token::Key: {
        const std::string_view k = reader_.text();
        Member m{.KeyAt = 0, .KeySize = static_cast<std::uint32_t>(k.size()), .Value = 0};
        if (reader_.textInInput()) {
          m.KeyAt = static_cast<std::uint32_t>(k.data() - start_);
        } else {
          // The reader reuses its buffer for the next escaped key, so the characters are copied
          // out and found again by offset.
          m.KeyAt = kEscapedKey | static_cast<std::uint32_t>(doc_.escapedKeys_.size());
          doc_.escapedKeys_.append(k);
        }
        pending_.push_back(m);
        continue;
      }
      case Token::BeginObject:
      case Token::BeginArray:
        // The number of open containers is the depth of the value beginning here. With MaxDepth
        // 24, a container at depth 24 still opens, but a value inside it sees 25 and is refused.
        if (open_.size() > rules_.MaxDepth || open_.size() + 1 > rules_.MaxNesting) {
          return Status::Invalid;
        }
        // This comes before the push, because `place` must see the parent on top of the stack.
        if (!place(reader_.valueOffset())) return Status::Invalid;
        open_.push_back(Open{.container = static_cast<std::uint32_t>(doc_.containers_.size()),
                             .first = static_cast<std::uint32_t>(pending_.size()),
                             .count = 0,
                             .object = t == Token::BeginObject});
        doc_.containers_.push_back(
            Container{.Start = static_cast<std::uint32_t>(reader_.valueOffset()),
                      .End = 0,
                      .First = 0,
                      .Count = 0});
        if (t == Token::BeginArray) takeIntegers();
        continue;
      case Token::EndObject: {
        const Open o = open_.back();
        open_.pop_back();
        if (!close(o)) return Status::Invalid;
        break;
      }
      case Token::EndArray:
        doc_.containers_[open_.back().container].End =
            static_cast<std::uint32_t>(reader_.valueEnd());
        open_.pop_back();
        break;
      case Token::Number:
        if (open_.size() > rules_.MaxDepth || !place(reader_.valueOffset())) {
          return Status::Invalid;
        }
        // In [1.5,2,3] the run tried at the opening bracket takes nothing; once 1.5 is counted
        // here, this run adds 2 and 3.
        if (!open_.empty() && !open_.back().object) takeIntegers();
        break;
      case Token::String:
      case Token::True:
      case Token::False:
      case Token::Null:
        if (open_.size() > rules_.MaxDepth || !place(reader_.valueOffset())) {
          return Status::Invalid;
        }
        break;
    }
    // Keys and opening brackets have continued above, so with nothing open the top-level value has
    // just ended.
    if (open_.empty() && rules_.StopAfterValue) return Status::Ok;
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
  // The reader's buffer ends with this call, so the decoded characters are copied to the caller's.
  scratch.assign(reader.text());
  return scratch;
}

// `v` must be the start of a container, as the search result is used unchecked. Even const calls
// write lastContainer_, so threads sharing a document need a lock.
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

// For [7, 8] at offset 0, End is 6: the cursor starts at offset 1 and stops at the bracket at 5.
// The document must stay in place while the cursor is used.
JsonDocument::Items::Items(const JsonDocument& doc, Ref array)
    : doc_(&doc),
      p_(doc.text_.data() + array + 1),
      end_(doc.text_.data() + doc.container(array).End - 1) {}

const char* JsonDocument::Items::numberTail(const char* p, const char* end) {
  p = skipDigitBlocks(p, end);
  while (p != end && kNumberByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// at_ must already be the offset of `p`: it finds a container's end and is remembered for numbers.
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
        // Passing both bytes keeps the quotation mark of an escape from being taken for the
        // string's end.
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

// Keeps a list of slots still to fill instead of recursing, so deep nesting uses heap here, not
// call stack. Slots are filled last first, which leaves the order of elements unchanged.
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
        // The list gets its full size before addresses are taken; growing it later would leave the
        // pointers in `work` dangling.
        list.resize(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) work.emplace_back(elements[i], &list[i]);
        break;
      }
      case Value::Kind::Object: {
        const std::span<const Member> m = members(at);
        *into = Value::object();
        std::vector<Value::Member>& list = into->unorderedMembers();
        // Sized once for the same reason; the members arrive sorted and without repeats, so they
        // are copied across as they stand.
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
