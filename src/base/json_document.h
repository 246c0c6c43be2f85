// A JSON text checked once and indexed where it lies, so that it can be walked and written again
// without building values: each container's extent, and each object's members in the order the
// value model keeps them (ascending byte order of their keys; of repeated keys, the last). A
// reply of the site is read this way: beside its text it needs a few bytes per container and per
// member, nothing per number or string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_scan.h"
#include "base/json.h"
#include "base/json_reader.h"

namespace dv {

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

class JsonDocument {
 public:
  // A value of the document: the offset of its first byte in the text.
  using Ref = std::uint32_t;
  struct Member {
    std::uint32_t KeyAt;  // where the key's characters are (see `key`)
    std::uint32_t KeySize;
    Ref Value;
  };

  JsonDocument() = default;

  // Checks `text` under `rules` and indexes it (`decodeValue` builds its values from what this
  // reads); the document is usable only when the result is Ok. Invalid covers syntax errors, an
  // early end, the limits of the rules and a text of 2 GiB or more; Trailing means a complete
  // value was followed by something other than white space.
  Decoded::Status read(std::string text, const DecodeRules& rules);

  // The same reading, done while the text arrives (below).
  class Reading;

  const std::string& text() const { return text_; }
  Ref root() const { return root_; }
  Value::Kind kind(Ref v) const {
    switch (text_[v]) {
      case '{':
        return Value::Kind::Object;
      case '[':
        return Value::Kind::Array;
      case '"':
        return Value::Kind::String;
      case 't':
      case 'f':
        return Value::Kind::Bool;
      case 'n':
        return Value::Kind::Null;
      default:
        return Value::Kind::Number;
    }
  }

  // Scalars. `scalar` is the literal of a number or the decoded characters of a string, which
  // point into the text or, for a string with escapes, into `scratch`. A number is a view of the
  // text itself, found without a second look when an element cursor has just stepped over it.
  std::string_view scalar(Ref v, std::string& scratch) const {
    if (text_[v] == '"') return stringScalar(v, scratch);
    const Ref end = v == lastNumber_ ? lastNumberEnd_ : numberEnd(v);
    return std::string_view(text_.data() + v, end - v);
  }
  bool boolean(Ref v) const { return text_[v] == 't'; }

  // Objects: the members in key order, each key once.
  std::span<const Member> members(Ref object) const;
  std::string_view key(const Member& m) const {
    const char* const from = (m.KeyAt & kEscapedKey) != 0 ? escapedKeys_.data() : text_.data();
    return std::string_view(from + (m.KeyAt & ~kEscapedKey), m.KeySize);
  }
  const Member* find(Ref object, std::string_view key) const;

  // Arrays: the elements in order, read by a cursor that steps over the checked text (over a
  // nested container at once).
  class Items {
   public:
    // The next element, or false after the last.
    bool next() {
      // Between elements the checked text holds white space and one comma. A number of one
      // digit, the most common element of long lists, is stepped over here.
      const char* p = p_;
      while (kBetweenElements[static_cast<unsigned char>(*p)]) ++p;
      if (p == end_) return false;
      at_ = static_cast<Ref>(p - doc_->text_.data());
      if (*p >= '0' && *p <= '9' && !kNumberByte[static_cast<unsigned char>(p[1])]) {
        p_ = p + 1;
        doc_->lastNumber_ = at_;
        doc_->lastNumberEnd_ = at_ + 1;
        return true;
      }
      p_ = stepOver(p);
      return true;
    }
    Ref at() const { return at_; }

    // Steps on over the elements after the cursor that are numbers, handing the literal of each
    // to `take`, until one is not a number (the cursor then stands at it, as `next` leaves it),
    // the list ends, or `take` returns false (the cursor then stays before that number, which
    // `take` left alone). Sixteen bytes that hold eight one-digit numbers, each with its comma,
    // go to `takeEight` at once instead, which may refuse them as well.
    enum class Run : std::uint8_t { Other, Ended, Refused };
    template <typename Take, typename TakeEight>
    Run takeNumbers(Take&& take, TakeEight&& takeEight) {
      const char* const text = doc_->text_.data();
      const char* const end = end_;  // kept apart from what `take` writes
      const char* p = p_;
      for (;;) {
        p += *p == ',' ? 1 : 0;  // what most often comes between two numbers
        while (end - p >= 16 && isDigitCommaBlock(p) && takeEight(p)) p += 16;
        while (kBetweenElements[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) {
          p_ = p;
          return Run::Ended;
        }
        if (*p != '-' && (*p < '0' || *p > '9')) {
          at_ = static_cast<Ref>(p - text);
          p_ = stepOver(p);
          return Run::Other;
        }
        // A number in a list ends before its closing bracket at the latest.
        const char* e = p + (*p == '-' ? 2 : 1);
        if (kNumberByte[static_cast<unsigned char>(*e)]) e = numberTail(e, end);
        if (!take(std::string_view(p, static_cast<std::size_t>(e - p)))) {
          p_ = p;
          return Run::Refused;
        }
        p = e;
      }
    }

   private:
    friend class JsonDocument;
    Items(const JsonDocument& doc, Ref array);
    // Past the element that begins at `p`.
    const char* stepOver(const char* p);
    // The end of a number's bytes from `p` on.
    static const char* numberTail(const char* p, const char* end);
    const JsonDocument* doc_;
    const char* p_;    // after the opening bracket or the element before
    const char* end_;  // the closing bracket
    Ref at_ = 0;
  };
  Items items(Ref array) const { return Items(*this, array); }

  // The value `v` as a value of the model.
  Value toValue(Ref v) const;

 private:
  struct Container {
    std::uint32_t Start;  // the offset of "{" or "["
    std::uint32_t End;    // just after its closing bracket
    std::uint32_t First;  // an object's members in `members_`
    std::uint32_t Count;
  };
  const Container& container(Ref v) const;
  std::string_view stringScalar(Ref v, std::string& scratch) const;
  // The end of the number at `v`.
  Ref numberEnd(Ref v) const {
    const char* const begin = text_.data();
    return static_cast<Ref>(numberEndAt(begin + v, begin + text_.size()) - begin);
  }
  // The end of the number that begins at `p` in checked text: a number of one digit at once, a
  // longer one's digits sixteen at a time, then the rest of its bytes.
  static const char* numberEndAt(const char* p, const char* end) {
    p += *p == '-' ? 2 : 1;
    if (p == end || !kNumberByte[static_cast<unsigned char>(*p)]) return p;
    p = skipDigitBlocks(p, end);
    while (p != end && kNumberByte[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // The bytes that a number holds, and those that checked text holds between the elements of an
  // array (white space and a comma).
  static constexpr auto kNumberByte = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view("0123456789-+.eE"))
      t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  static constexpr auto kBetweenElements = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view(" \n\r\t,")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  // No offset of a text under 2 GiB.
  static constexpr Ref kNoNumber = 0xFFFFFFFFU;
  // A member's KeyAt with this bit set points into the decoded keys, not into the text.
  static constexpr std::uint32_t kEscapedKey = 0x80000000U;

  std::string text_;
  Ref root_ = 0;
  std::vector<Container> containers_;      // in order of their starts
  mutable std::size_t lastContainer_ = 0;  // where `container` found the last one
  // Where an element cursor last stepped over a number, and where that number ends, so that
  // `scalar` need not find its end again.
  mutable Ref lastNumber_ = kNoNumber;
  mutable Ref lastNumberEnd_ = 0;
  std::vector<Member> members_;
  // The decoded keys that held escapes; a member's KeyAt with the top bit set points here.
  std::string escapedKeys_;
};

// The same reading, done while the text arrives: `read` takes what has arrived so far, as often
// as more arrives, and `finish` the whole text, which becomes the document's. The parts handed
// to `read` begin where the whole text will, and the bytes of one stay as they were in the
// next; a text that has moved since is read again from its start. One thread at a time.
class JsonDocument::Reading {
 public:
  // `expected` is about how long the text will be (room for its index is made once).
  Reading(const DecodeRules& rules, std::size_t expected);
  void read(std::string_view arrived);
  // Reads the rest and gives the document to `into`, with the same result `read` gives.
  Decoded::Status finish(std::string text, JsonDocument& into);

 private:
  struct Open {
    std::uint32_t container;
    std::uint32_t first;  // an object's members on `pending_`
    std::size_t count;    // an array's elements so far
    bool object;
  };
  // Starts again over a text beginning at `text`.
  void restart(std::string_view text, bool whole);
  // Reads tokens until the text ends (nothing while it is not whole) or the result is known.
  std::optional<Decoded::Status> readTokens();
  std::string_view key(const Member& m) const;
  bool place(std::size_t at);
  bool close(const Open& o);
  void takeIntegers();

  const DecodeRules& rules_;
  std::size_t expected_;
  JsonDocument doc_;             // the index so far; its text comes with `finish`
  const char* start_ = nullptr;  // where the text read so far begins; null before any
  JsonReader reader_{std::string_view()};
  std::optional<Decoded::Status> result_;  // once known
  std::vector<Open> open_;
  std::vector<Member> pending_;  // the members of the open objects, innermost last
  // The keys of the last object whose keys were out of order, and which of its members are
  // kept in which order: the rows of a list mostly share their keys.
  std::vector<std::string_view> shapeKeys_;
  std::vector<std::uint32_t> shapeOrder_;
  std::vector<std::uint32_t> order_;
};

}  // namespace dv
