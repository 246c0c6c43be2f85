#include "base/json_writer.h"

#include <algorithm>
#include <array>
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

void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    const char* run = verbatimRun(p, end);
    out.append(p, run);
    if (run == end) return;
    const unsigned char c = static_cast<unsigned char>(*run);
    p = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x80) {  // "<", ">", "&" and the other control characters
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out.append(escape, sizeof escape);
        } else if (const std::size_t len = utf8SequenceLength(
                       std::string_view(run, static_cast<std::size_t>(end - run)));
                   len != 0) {
          // One of the escaped characters (a run stops at no other well-formed sequence).
          const char32_t cp = codePoint(reinterpret_cast<const unsigned char*>(run), len);
          const char escape[] = {
              '\\', 'u', kHex[cp >> 12], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
          out.append(escape, sizeof escape);
          p = run + len;
        } else {
          out += "\\ufffd";  // a byte that begins no well-formed sequence
        }
    }
  }
}

void JsonWriter::spill() {
  writeOut(*sink_, out_);
  out_.clear();
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_ += bracket;
  counts_.push_back(0);
  if (style_ == Style::Indented) separator_ += "  ";
}

void JsonWriter::close(char bracket) {
  // Deep documents end with long runs of closing brackets, each on its own indented line.
  spillIfFull();
  const std::size_t n = counts_.back();
  counts_.pop_back();
  if (style_ == Style::Indented) {
    separator_.resize(separator_.size() - 2);
    if (n > 0) out_.append(separator_, 1);  // the line break, indented as the container is
  }
  out_ += bracket;
}

void JsonWriter::beginObject() {
  open('{');
}
void JsonWriter::endObject() {
  close('}');
}
void JsonWriter::beginArray() {
  open('[');
}
void JsonWriter::endArray() {
  close(']');
}

void JsonWriter::appendKey(std::string& into, std::string_view k) const {
  into += '"';
  appendEscaped(into, k);
  into += style_ == Style::Indented ? "\": " : "\":";
}

void JsonWriter::key(std::string_view k) {
  beforeValue();
  appendKey(out_, k);
  afterKey_ = true;
}

void JsonWriter::appendMemberText(std::string& into, std::string_view k) const {
  into += separator_;
  appendKey(into, k);
}

void JsonWriter::string(std::string_view s) {
  beforeValue();
  out_ += '"';
  appendEscaped(out_, s);
  out_ += '"';
}

bool JsonWriter::numbers(const JsonDocument& doc, JsonDocument::Items& items) {
  std::string scratch;
  number(doc.scalar(items.at(), scratch));
  constexpr std::size_t kBlock = 16;
  if (counts_.empty() || separator_.size() > kBlock) {
    for (;;) {
      if (!items.next()) return false;
      if (doc.kind(items.at()) != Value::Kind::Number) return true;
      number(doc.scalar(items.at(), scratch));
    }
  }
  // The rest in stretches, each separator and each literal of up to sixteen bytes copied as one
  // block of sixteen (of which only its own bytes stay) into room that the writer keeps for
  // them: no number costs a growth check of its own. A stretch that the list fills goes to the
  // sink as it is, one that it ends in joins the text. A number that does not fit (a long one,
  // one too near the end of the text for a block, one past the stretch) goes the plain way.
  const std::size_t stretch = sink_ != nullptr ? std::max<std::size_t>(spillAt_, 4096) : 4096;
  if (stretch_.size() < stretch + 2 * kBlock) stretch_.resize(stretch + 2 * kBlock);
  char separator[kBlock] = {};
  separator_.copy(separator, separator_.size());
  const std::size_t separatorSize = separator_.size();
  const char* const textEnd = doc.text().data() + doc.text().size();
  for (;;) {
    char* const room = stretch_.data();
    char* at = room;
    char* const full = room + stretch;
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
    counts_.back() += taken;
    const std::string_view written(room, static_cast<std::size_t>(at - room));
    if (run == JsonDocument::Items::Run::Refused && at > full && sink_ != nullptr) {
      if (!out_.empty()) spill();
      writeOut(*sink_, written);
    } else {
      out_.append(written);
    }
    if (run == JsonDocument::Items::Run::Ended) return false;
    if (run == JsonDocument::Items::Run::Other) return true;
    items.next();
    number(doc.scalar(items.at(), scratch));
  }
}

void JsonWriter::integer(std::int64_t n) {
  number(std::to_string(n));
}

void JsonWriter::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::value(const Value& root) {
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
