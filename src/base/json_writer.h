// The one JSON writer: every document the program writes goes through `JsonWriter`, indented (two
// spaces) or compact. Strings and keys are escaped the same way: the quotation mark, the reverse
// solidus and control characters as JSON requires; as \u escapes "<", ">" and "&", U+2028 and
// U+2029, and what a terminal would act on: the C1 controls U+0080 to U+009F and the
// bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069; and bytes
// that are not valid UTF-8 as U+FFFD. A JSON reader sees the same text either way. Writing a
// value works with an explicit stack, never recursing on its depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_document.h"
#include "base/streams.h"

namespace dv {

class JsonWriter {
 public:
  enum class Style : std::uint8_t { Indented, Compact };
  JsonWriter(std::string& out, Style style)
      : out_(out), style_(style), separator_(style == Style::Indented ? ",\n" : ",") {}

  // From now on, whenever the text holds at least `threshold` bytes as a value begins or a
  // container ends, it is
  // written to `sink` (Failure when that fails) and the text starts again empty: a long document
  // needs no more memory than one part of it.
  void spillTo(Output& sink, std::size_t threshold) {
    sink_ = &sink;
    spillAt_ = threshold;
  }

  Style style() const { return style_; }

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);
  // Appends to `into` the text that begins a member of key `k` in the object open now: what
  // comes between two of its members, the escaped key in quotation marks and the colon after
  // it, in this writer's style (for `memberText`).
  void appendMemberText(std::string& into, std::string_view k) const;
  // Begins a member of the object open now with a text that `appendMemberText` made for it.
  void memberText(std::string_view text) {
    spillIfFull();
    // The first member goes without the comma.
    const std::size_t skip = counts_.back()++ == 0 ? 1 : 0;
    out_.append(text.data() + skip, text.size() - skip);
    afterKey_ = true;
  }
  // How many containers are open.
  std::size_t depth() const { return counts_.size(); }
  void string(std::string_view s);
  // A string that `string` would write as it is (no ASCII that `writerEscapedAscii` marks, and
  // well-formed UTF-8 without a character that `writesEscaped`), copied without a second look.
  void verbatimString(std::string_view s) {
    beforeValue();
    out_ += '"';
    out_.append(s.data(), s.size());
    out_ += '"';
  }
  void number(std::string_view literal) {
    beforeValue();
    out_.append(literal.data(), literal.size());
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

  // Convenience for records: a member with a scalar value.
  void member(std::string_view k, std::string_view s) {
    key(k);
    string(s);
  }

 private:
  void spillIfFull() {
    if (sink_ != nullptr && out_.size() >= spillAt_) spill();
  }
  void spill();
  void appendKey(std::string& into, std::string_view k) const;
  // What comes before a value: the separator from the value before it, unless it follows a key.
  void beforeValue() {
    spillIfFull();
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (counts_.empty()) return;
    const std::size_t skip = counts_.back()++ == 0 ? 1 : 0;
    out_.append(separator_.data() + skip, separator_.size() - skip);
  }
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  Style style_;
  std::vector<std::size_t> counts_;  // members or elements written per open container
  // What comes between two values of the innermost open container: a comma, and in the indented
  // style a line feed and two spaces per open container. Without its comma it is what comes
  // before the first value.
  std::string separator_;
  bool afterKey_ = false;
  Output* sink_ = nullptr;
  std::size_t spillAt_ = 0;
  std::string stretch_;  // room for the runs of numbers that `numbers` writes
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
