#include "base/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/byte_scan.h"
#include "base/utf8.h"

namespace dv {

namespace {

// For each byte: whether it is ASCII that the writer copies as it is (the short tails of strings
// are checked a byte at a time).
constexpr auto kVerbatimAscii = [] {
  std::array<bool, 256> t{};
  for (std::size_t c = 0; c < 0x80; ++c) t[c] = !kWriterEscapedAscii[c];
  return t;
}();

bool isVerbatimAscii(unsigned char c) {
  return kVerbatimAscii[c];
}

}  // namespace

bool writesEscaped(const unsigned char* u, std::size_t len) {
  if (len == 2) return (u[0] == 0xC2 && u[1] < 0xA0) || (u[0] == 0xD8 && u[1] == 0x9C);
  if (len != 3 || u[0] != 0xE2) return false;
  if (u[1] == 0x80) return u[2] == 0x8E || u[2] == 0x8F || (u[2] >= 0xA8 && u[2] <= 0xAE);
  return u[1] == 0x81 && u[2] >= 0xA6 && u[2] <= 0xA9;
}

namespace {

// The code point of the well-formed sequence of two or three bytes at `u`.
char32_t codePoint(const unsigned char* u, std::size_t len) {
  if (len == 2) return static_cast<char32_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
  return static_cast<char32_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
}

// The end of the run at `p` that is written unchanged: verbatim ASCII and well-formed UTF-8
// sequences other than those `writesEscaped` names. Blocks of common text go sixteen bytes at a
// time; the rest a character at a time.
const char* verbatimRun(const char* p, const char* end) {
  for (;;) {
    p = skipCharacterBlocks(p, end, writerEscapedAscii);
    while (p != end && isVerbatimAscii(static_cast<unsigned char>(*p))) ++p;
    if (p == end || static_cast<unsigned char>(*p) < 0x80) return p;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (end - p >= 3 && u[0] >= 0xE1 && u[0] <= 0xEF && u[0] != 0xE2 && u[0] != 0xED &&
        (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
      p += 3;  // neither overlong, nor a surrogate, nor one of U+2000 to U+2FFF
      continue;
    }
    const std::size_t len =
        utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (len == 0 || writesEscaped(u, len)) return p;
    p += len;
  }
}

}  // namespace

namespace {

// Writes `s` with the writer's string escaping, without quotation marks, through `put(p, n)`.
template <typename Put>
void escapeTo(Put&& put, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    const char* run = verbatimRun(p, end);
    put(p, static_cast<std::size_t>(run - p));
    if (run == end) return;
    const unsigned char c = static_cast<unsigned char>(*run);
    p = run + 1;
    switch (c) {
      case '"':
        put("\\\"", 2);
        break;
      case '\\':
        put("\\\\", 2);
        break;
      case '\n':
        put("\\n", 2);
        break;
      case '\r':
        put("\\r", 2);
        break;
      case '\t':
        put("\\t", 2);
        break;
      case '\b':
        put("\\b", 2);
        break;
      case '\f':
        put("\\f", 2);
        break;
      default:
        if (c < 0x80) {  // "<", ">", "&" and the other control characters
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          put(escape, sizeof escape);
        } else if (const std::size_t len = utf8SequenceLength(
                       std::string_view(run, static_cast<std::size_t>(end - run)));
                   len != 0) {
          // One of the escaped characters (a run stops at no other well-formed sequence).
          const char32_t cp = codePoint(reinterpret_cast<const unsigned char*>(run), len);
          const char escape[] = {
              '\\', 'u', kHex[cp >> 12], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
          put(escape, sizeof escape);
          p = run + len;
        } else {
          put("\\ufffd", 6);  // a byte that begins no well-formed sequence
        }
    }
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view s) {
  escapeTo([&out](const char* p, std::size_t n) { out.append(p, n); }, s);
}

// Escaped text into the room of a writer in a Fill, each piece with room made for it.
struct JsonWriter::RoomPut {
  JsonWriter& w;
  void operator()(const char* p, std::size_t n) const {
    char* const to = w.room(n);
    std::memcpy(to, p, n);
    w.at_ = to + n;
  }
};

JsonWriter::JsonWriter(std::string& out, Style style)
    : out_(out), style_(style), separatorSize_(style == Style::Indented ? 2 : 1) {}

char* JsonWriter::longSeparator(char* p, std::size_t skip) const {
  const std::string_view head = std::string_view(",\n").substr(skip);
  std::memcpy(p, head.data(), head.size());
  std::memset(p + head.size(), ' ', separatorSize_ - 2);
  return p + head.size() + separatorSize_ - 2;
}

void JsonWriter::beginFill() {
  filling_ = true;
  fillStart_ = out_.size();
  base_ = out_.data();
  at_ = base_ + fillStart_;
  limit_ = at_;
  setValueLimit();
}

void JsonWriter::endFill() {
  out_.resize(static_cast<std::size_t>(at_ - base_));
  filling_ = false;
  base_ = at_ = limit_ = valueLimit_ = nullptr;
}

void JsonWriter::grow(std::size_t n) {
  // The room made at least doubles what this Fill has added to the text, so that the bytes made
  // for it (which the string sets first) cost little beside those written; a text that spills
  // needs little more than a part.
  constexpr std::size_t kFirstRoom = 64;
  const auto written = static_cast<std::size_t>(at_ - base_);
  const std::size_t size = out_.size();
  std::size_t more = size + std::max(kFirstRoom, size - fillStart_);
  if (sink_ != nullptr) more = std::min(more, spillAt_ + kFirstRoom);
  out_.resize(std::max(written + n + kSlack, more));
  base_ = out_.data();
  at_ = base_ + written;
  limit_ = base_ + out_.size();
  setValueLimit();
}

char* JsonWriter::spillOrGrow(std::size_t n) {
  if (static_cast<std::size_t>(at_ - base_) >= spillAt_) spill();
  return room(n);
}

void JsonWriter::spill() {
  writeOut(*sink_, std::string_view(base_, static_cast<std::size_t>(at_ - base_)));
  at_ = base_;
}

void JsonWriter::appendKey(std::string& into, std::string_view k) const {
  into += '"';
  appendEscaped(into, k);
  into += style_ == Style::Indented ? "\": " : "\":";
}

void JsonWriter::escapedValue(std::string_view s, std::string_view after) {
  char* const p = valueAt(s.size() + 2 + after.size());
  *p = '"';
  at_ = p + 1;
  escapeTo(RoomPut{*this}, s);
  char* const q = room(1 + after.size());
  *q = '"';
  std::memcpy(q + 1, after.data(), after.size());
  at_ = q + 1 + after.size();
}

void JsonWriter::key(std::string_view k) {
  if (!filling_) return inFill([&] { return key(k); });
  escapedValue(k, style_ == Style::Indented ? ": " : ":");
  afterKey_ = true;
}

void JsonWriter::makeMemberText(MemberText& into, std::string_view k) const {
  const std::string_view colon = style_ == Style::Indented ? "\": " : "\":";
  // The longest text that the key's escaping makes, and the block after it.
  if (separatorSize_ + 6 * k.size() + 4 + kBlock <= into.short_.size()) {
    char* const begin = into.short_.data();
    char* p = separator(begin, 0);
    *p++ = '"';
    escapeTo(
        [&p](const char* from, std::size_t n) {
          std::memcpy(p, from, n);
          p += n;
        },
        k);
    std::memcpy(p, colon.data(), colon.size());
    into.size_ = static_cast<std::size_t>(p - begin) + colon.size();
    into.inShort_ = true;
    return;
  }
  into.long_.assign(style_ == Style::Indented ? ",\n" : ",");
  into.long_.append(separatorSize_ - into.long_.size(), ' ');
  appendKey(into.long_, k);
  into.size_ = into.long_.size();
  into.long_.append(kBlock, ' ');
  into.inShort_ = false;
}

void JsonWriter::string(std::string_view s) {
  if (!filling_) return inFill([&] { return string(s); });
  escapedValue(s, "");
}

void JsonWriter::escapedText(std::string_view s) {
  if (!filling_) return inFill([&] { return escapedText(s); });
  escapeTo(RoomPut{*this}, s);
}

bool JsonWriter::numbers(const JsonDocument& doc, JsonDocument::Items& items) {
  if (!filling_) return inFill([&] { return numbers(doc, items); });
  std::string scratch;
  number(doc.scalar(items.at(), scratch));
  if (counts_.empty() || separatorSize_ > kBlock) {
    for (;;) {
      if (!items.next()) return false;
      if (doc.kind(items.at()) != Value::Kind::Number) return true;
      number(doc.scalar(items.at(), scratch));
    }
  }
  // The rest in stretches, each separator and each literal of up to sixteen bytes copied as one
  // block of sixteen (of which only its own bytes stay) into room made for a stretch at once: no
  // number costs a growth check of its own. A stretch fills the text up to where it spills, and
  // one that the list fills goes to the sink with the text before it. A number that does not fit
  // (a long one, one too near the end of the text for a block, one past the stretch) goes the
  // plain way.
  char separator[kBlock] = {};
  std::memcpy(separator, kSeparators.data(), separatorSize_);
  const std::size_t separatorSize = separatorSize_;
  const char* const textEnd = doc.text().data() + doc.text().size();
  for (;;) {
    // A stretch ends where the text spills, and is 4 KiB at least: the text spills first when
    // less is left (a value begins here).
    constexpr std::size_t kLeastStretch = 4096;
    if (sink_ != nullptr && at_ != base_ &&
        static_cast<std::size_t>(at_ - base_) + kLeastStretch > spillAt_) {
      spill();
    }
    const std::size_t stretch =
        sink_ != nullptr ? std::max(spillAt_ - static_cast<std::size_t>(at_ - base_), kLeastStretch)
                         : kLeastStretch;
    char* at = room(stretch + 2 * kBlock);
    char* const full = at + stretch;
    std::size_t taken = 0;
    const JsonDocument::Items::Run run = items.takeNumbers(
        [&](std::string_view literal) {
          if (literal.size() > kBlock || at > full ||
              textEnd - literal.data() < static_cast<std::ptrdiff_t>(kBlock)) {
            return false;
          }
          std::memcpy(at, separator, kBlock);
          at += separatorSize;
          std::memcpy(at, literal.data(), kBlock);
          at += literal.size();
          ++taken;
          return true;
        },
        [&](const char* eight) {
          if (at + 8 * (separatorSize + 1) > full) return false;
          for (int i = 0; i < 8; ++i) {
            std::memcpy(at, separator, kBlock);
            at[separatorSize] = eight[2 * i];
            at += separatorSize + 1;
          }
          taken += 8;
          return true;
        });
    count_ += taken;
    at_ = at;
    if (run == JsonDocument::Items::Run::Refused && at > full && sink_ != nullptr) spill();
    if (run == JsonDocument::Items::Run::Ended) return false;
    if (run == JsonDocument::Items::Run::Other) return true;
    items.next();
    number(doc.scalar(items.at(), scratch));
  }
}

namespace {

// The bytes of a JSON number: a run of them that begins a number in checked text is its literal
// (nothing of the grammar may follow a number without a byte of another kind between them).
constexpr auto kNumberByte = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view("0123456789-+.eE")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

const char* numberBytesEnd(const char* p, const char* end) {
  while (p != end && kNumberByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace

void JsonWriter::longNumberAt(const char* p, const char* end) {
  number(std::string_view(p, static_cast<std::size_t>(numberBytesEnd(p, end) - p)));
}

void JsonWriter::integer(std::int64_t n) {
  number(std::to_string(n));
}

void JsonWriter::boolean(bool b) {
  if (!filling_) return inFill([&] { return boolean(b); });
  char* const p = valueAt(5);
  std::memcpy(p, b ? "true" : "false", 5);
  at_ = p + (b ? 4 : 5);
}

void JsonWriter::null() {
  if (!filling_) return inFill([&] { return null(); });
  char* const p = valueAt(4);
  std::memcpy(p, "null", 4);
  at_ = p + 4;
}

void JsonWriter::value(const Value& root) {
  Fill fill(*this);
  struct Open {
    const Value* v;
    std::size_t next;
  };
  std::vector<Open> open;
  auto start = [&](const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null:
        null();
        break;
      case Value::Kind::Bool:
        boolean(v.asBool());
        break;
      case Value::Kind::Number:
        number(v.text());
        break;
      case Value::Kind::String:
        string(v.text());
        break;
      case Value::Kind::Array:
        beginArray();
        open.push_back({&v, 0});
        break;
      case Value::Kind::Object:
        beginObject();
        open.push_back({&v, 0});
        break;
    }
  };
  start(root);
  while (!open.empty()) {
    const Value& v = *open.back().v;
    const std::size_t i = open.back().next++;
    if (v.isArray()) {
      if (i < v.items().size()) {
        start(v.items()[i]);
      } else {
        endArray();
        open.pop_back();
      }
    } else if (i < v.members().size()) {
      key(v.members()[i].Key);
      start(v.members()[i].Value);
    } else {
      endObject();
      open.pop_back();
    }
  }
}

std::string toJson(const Value& v, JsonWriter::Style style) {
  std::string out;
  JsonWriter w(out, style);
  w.value(v);
  return out;
}

}  // namespace dv
