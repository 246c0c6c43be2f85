// The one JSON writer: every document the program writes goes through `JsonWriter`, indented (two
// spaces) or compact. Strings and keys are escaped the same way: the quotation mark, the reverse
// solidus and control characters as JSON requires; as \u escapes "<", ">" and "&", U+2028 and
// U+2029, and what a terminal would act on: the C1 controls U+0080 to U+009F and the
// bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069; and bytes
// that are not valid UTF-8 as U+FFFD. A JSON reader sees the same text either way. Writing a
// value works with an explicit stack, never recursing on its depth.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_scan.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/streams.h"

namespace dv {

class JsonWriter {
  // What a block copy takes at once. Twice that is kept free beyond the room asked for (for what
  // a block copy writes beyond the bytes it copies, and a little more).
  static constexpr std::size_t kBlock = 16;
  static constexpr std::size_t kSlack = 2 * kBlock;

 public:
  enum class Style : std::uint8_t { Indented, Compact };
  JsonWriter(std::string& out, Style style);

  // From now on, whenever the text holds at least `threshold` bytes as a value begins or a
  // container ends, it is
  // written to `sink` (Failure when that fails) and the text starts again empty: a long document
  // needs no more memory than one part of it.
  void spillTo(Output& sink, std::size_t threshold) {
    sink_ = &sink;
    spillAt_ = threshold;
    if (filling_) setValueLimit();
  }

  // While a Fill lasts, the writer keeps room at the end of its text for what it writes next, and
  // writes each value into it without a growth check and a copy call of its own: the text then
  // holds more bytes than were written, and is cut back to them when the Fill ends (also when a
  // failed write ends it). Meanwhile the text is the writer's alone. A Fill within a Fill does
  // nothing; outside of one, each call of the writer is a Fill of its own.
  class Fill {
   public:
    explicit Fill(JsonWriter& w) : w_(w.filling_ ? nullptr : &w) {
      if (w_ != nullptr) w_->beginFill();
    }
    ~Fill() {
      if (w_ != nullptr) w_->endFill();
    }
    Fill(const Fill&) = delete;
    Fill& operator=(const Fill&) = delete;

   private:
    JsonWriter* w_;  // null within another Fill
  };

  Style style() const { return style_; }

  // Runs `write` within a Fill of its own and gives what it gives: how a call of the writer made
  // outside of a Fill is made.
  template <typename Write>
  decltype(auto) inFill(Write&& write) {
    Fill fill(*this);
    return write();
  }

  void beginObject() {
    if (!filling_) return inFill([&] { return beginObject(); });
    open('{');
  }
  void endObject() {
    if (!filling_) return inFill([&] { return endObject(); });
    close('}');
  }
  void beginArray() {
    if (!filling_) return inFill([&] { return beginArray(); });
    open('[');
  }
  void endArray() {
    if (!filling_) return inFill([&] { return endArray(); });
    close(']');
  }
  void key(std::string_view k);

  // The text that begins a member of some key in an object: what comes between two of its
  // members, the escaped key in quotation marks and the colon after it, in one style and at one
  // depth (for `memberText`).
  class MemberText {
    friend class JsonWriter;
    const char* data() const { return inShort_ ? short_.data() : long_.data(); }
    // The text, then a block that a block copy may read: in `short_` when it fits there.
    std::array<char, 64> short_{};
    std::string long_;
    bool inShort_ = true;
    std::size_t size_ = 0;
  };
  // Makes `into` the text that begins a member of key `k` in the object open now, in this
  // writer's style.
  void makeMemberText(MemberText& into, std::string_view k) const;
  // Begins a member of the object open now with a text that `makeMemberText` made for it.
  void memberText(const MemberText& t) {
    if (!filling_) return inFill([&] { return memberText(t); });
    at_ = memberAt(t, 0);
    afterKey_ = true;
  }
  // `memberText(t)` and then `verbatimString(s)` or `numberAt(p, end)`, in one: the member and
  // its value in one room.
  void verbatimMember(const MemberText& t, std::string_view s) {
    if (!filling_) {
      memberText(t);
      verbatimString(s);
      return;
    }
    at_ = quotedAt(memberAt(t, s.size() + 2), s);
  }
  void numberMemberAt(const MemberText& t, const char* p, const char* end) {
    if (filling_ && end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
      const unsigned length = integerLength(p);
      if (length != 0) {
        char* const q = memberAt(t, kBlock);
        std::memcpy(q, p, kBlock);
        at_ = q + length;
        return;
      }
    }
    memberText(t);
    numberAt(p, end);
  }
  // How many containers are open.
  std::size_t depth() const { return counts_.size(); }
  void string(std::string_view s);
  // A string that `string` would write as it is (no ASCII that `writerEscapedAscii` marks, and
  // well-formed UTF-8 without a character that `writesEscaped`), copied without a second look.
  void verbatimString(std::string_view s) {
    if (!filling_) return inFill([&] { return verbatimString(s); });
    at_ = quotedAt(valueAt(s.size() + 2), s);
  }
  void number(std::string_view literal) {
    if (!filling_) return inFill([&] { return number(literal); });
    char* const p = valueAt(literal.size());
    std::memcpy(p, literal.data(), literal.size());
    at_ = p + literal.size();
  }
  // The number whose literal begins at `p` in checked JSON text that ends at `end`, as `number`
  // writes it: its end is found as it is copied. An integer of up to fifteen digits, the most
  // common kind, is found in one block of digits (and a sign) that the byte after it ends.
  void numberAt(const char* p, const char* end) {
    if (filling_ && end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
      if (const unsigned length = integerLength(p); length != 0) {
        char* const q = valueAt(kBlock);
        std::memcpy(q, p, kBlock);
        at_ = q + length;
        return;
      }
    }
    longNumberAt(p, end);
  }
  // In a list, where `items` stands at an element that is a number: writes that number and the
  // number elements after it, as `number` would write each, copying their literals from the
  // document's text; returns true with `items` at the next element, which is not a number, or
  // false once the list has ended.
  bool numbers(const JsonDocument& doc, JsonDocument::Items& items);
  void integer(std::int64_t n);
  void boolean(bool b);
  void null();
  void value(const Value& v);

  // Text around the values of a document of another kind (a table's cells): `s` as it is, or
  // with the string escaping but without quotation marks, appended to the text between values.
  void rawText(std::string_view s) {
    if (!filling_) return inFill([&] { return rawText(s); });
    char* const p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    at_ = p + s.size();
  }
  void escapedText(std::string_view s);

  // Convenience for records: a member with a scalar value.
  void member(std::string_view k, std::string_view s) {
    key(k);
    string(s);
  }

 private:
  struct RoomPut;
  // The separators of both styles begin these bytes: a comma (the whole of the compact one), and
  // in the indented style a line feed and the indentation. Those of the deepest containers are
  // longer, and written apart.
  static constexpr std::array<char, 96> kSeparators = [] {
    std::array<char, 96> a{};
    a.fill(' ');
    a[0] = ',';
    a[1] = '\n';
    return a;
  }();

  void beginFill();
  void endFill();
  // Makes room for `n` bytes and the slack beyond them.
  void grow(std::size_t n);
  // Where the text written ends, with room for `n` bytes and the slack beyond them (in a Fill).
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - at_) < n + kSlack) grow(n);
    return at_;
  }
  // The same as a value begins or a container ends, where the text spills first when it holds
  // enough: both are checked against one bound, `valueLimit_`.
  char* valueRoom(std::size_t n) {
    if (valueLimit_ - at_ < static_cast<std::ptrdiff_t>(n + kSlack)) return spillOrGrow(n);
    return at_;
  }
  char* spillOrGrow(std::size_t n);
  // Sets `valueLimit_` for the room and the spill point that the writer has now.
  void setValueLimit() {
    valueLimit_ = static_cast<std::size_t>(limit_ - base_) > spillAt_ ? base_ + spillAt_ : limit_;
  }
  // Copies `n` bytes in blocks of sixteen, of which the last may take bytes beyond them from
  // `from` and write them beyond them at `to`; returns the end of the `n` bytes at `to`.
  static char* copyBlocks(char* to, const char* from, std::size_t n) {
    for (std::size_t i = 0; i < n; i += kBlock) std::memcpy(to + i, from + i, kBlock);
    return to + n;
  }
  void spill();
  // The length of the integer literal at `p` when it ends within its first sixteen bytes, which
  // can be read, and the byte after it ends the number; else 0.
  static unsigned integerLength(const char* p) {
    const unsigned other = ~(digitBits(p) | (*p == '-' ? 1U : 0U)) & 0xFFFF;
    if (other == 0) return 0;
    const auto length = static_cast<unsigned>(std::countr_zero(other));
    // After its digits, only a fraction or an exponent goes on with a number.
    return p[length] == '.' || (p[length] | 0x20) == 'e' ? 0 : length;
  }
  void longNumberAt(const char* p, const char* end);
  void appendKey(std::string& into, std::string_view k) const;
  // What comes before a value (in a Fill): the separator from the value before it, unless it
  // follows a key; returns where the value goes, with room for `n` bytes.
  char* valueAt(std::size_t n) {
    char* const p = valueRoom(n + separatorSize_);
    if (afterKey_) {
      afterKey_ = false;
      return p;
    }
    if (counts_.empty()) return p;
    return separator(p, count_++ == 0 ? 1 : 0);
  }
  // Begins a member with the text `t` (the first member without its comma), with room for `n`
  // more bytes after it; returns where its value goes.
  char* memberAt(const MemberText& t, std::size_t n) {
    char* const p = valueRoom(t.size_ + n);
    const std::size_t skip = count_++ == 0 ? 1 : 0;
    return copyBlocks(p, t.data() + skip, t.size_ - skip);
  }
  // Writes `s` in quotation marks, as it is, at `p`, which has room for it; returns its end.
  static char* quotedAt(char* p, std::string_view s) {
    *p++ = '"';
    std::memcpy(p, s.data(), s.size());
    p += s.size();
    *p = '"';
    return p + 1;
  }
  // Writes `s` escaped in quotation marks where a value goes, followed by `after` (a key's
  // colon and space, or nothing).
  void escapedValue(std::string_view s, std::string_view after);
  // Writes the separator without its first `skip` bytes at `p`, which has room for it.
  char* separator(char* p, std::size_t skip) const {
    if (separatorSize_ > kSeparators.size() - kBlock) return longSeparator(p, skip);
    return copyBlocks(p, kSeparators.data() + skip, separatorSize_ - skip);
  }
  char* longSeparator(char* p, std::size_t skip) const;
  void open(char bracket) {
    char* const p = valueAt(1);
    *p = bracket;
    at_ = p + 1;
    counts_.push_back(count_);
    count_ = 0;
    if (style_ == Style::Indented) separatorSize_ += 2;
  }
  void close(char bracket) {
    // Deep documents end with long runs of closing brackets, each on its own indented line.
    char* p = valueRoom(separatorSize_ + 1);
    const std::size_t n = count_;
    count_ = counts_.back();
    counts_.pop_back();
    if (style_ == Style::Indented) {
      separatorSize_ -= 2;
      // The line break, indented as the container is.
      if (n > 0) p = separator(p, 1);
    }
    *p = bracket;
    at_ = p + 1;
  }

  std::string& out_;
  Style style_;
  // Members or elements written in the innermost open container, and in each around it.
  std::size_t count_ = 0;
  std::vector<std::size_t> counts_;
  // How long the separator is that comes between two values of the innermost open container: a
  // comma, and in the indented style a line feed and two spaces per open container. Without its
  // comma it is what comes before the first value.
  std::size_t separatorSize_;
  bool afterKey_ = false;
  Output* sink_ = nullptr;
  std::size_t spillAt_ = SIZE_MAX;  // none without a sink
  // In a Fill: the text's bytes, the end of those written, the end of the room, and the nearer
  // of that and where the text spills; how long the text was as the Fill began.
  bool filling_ = false;
  char* base_ = nullptr;
  char* at_ = nullptr;
  char* limit_ = nullptr;
  char* valueLimit_ = nullptr;
  std::size_t fillStart_ = 0;
};

// Whether the well-formed UTF-8 sequence of `len` bytes at `u` is a character that the writer
// shows as a \u escape although JSON allows it raw: U+2028 and U+2029, which end a line in
// JavaScript; the C1 controls U+0080 to U+009F, of which a terminal takes U+009B as the start of
// a control sequence; and the bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E and
// U+2066 to U+2069, which reorder what a terminal shows.
bool writesEscaped(const unsigned char* u, std::size_t len);

// Appends `s` with the writer's string escaping but without quotation marks.
void appendEscaped(std::string& out, std::string_view s);

// The value written by the writer in one of its styles (indented: no final newline).
std::string toJson(const Value& v, JsonWriter::Style style);

}  // namespace dv
