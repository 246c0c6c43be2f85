#include "output/output.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/failure.h"
#include "base/json_writer.h"
#include "base/patterns.h"
#include "output/output_testing.h"
#include "output/redacted_document.h"

namespace dv {

namespace {

// Documents are written in parts of about this size, so that a long one (the whole catalog, a
// large reply) needs little memory and no growing buffer.
constexpr std::size_t kPartSize = 64 * 1024;

// Calls `each` with every comma-separated path of a non-empty `fields`, in order, once the path
// has passed its checks: at most 200 bytes of dot-separated segments that each match
// `namePattern`. Throws Failure at the first path that fails.
template <typename Each>
void forEachPath(std::string_view fields, const Each& each) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = fields.find(',', start);
    const std::string_view path = fields.substr(start, comma - start);
    if (path.size() > 200) fail("字段路径过长");
    std::size_t segStart = 0;
    for (;;) {
      const std::size_t dot = path.find('.', segStart);
      if (!matchesNamePattern(path.substr(segStart, dot - segStart))) fail("字段路径无效");
      if (dot == std::string_view::npos) break;
      segStart = dot + 1;
    }
    each(path);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// One cell of a table row, with `w`, a compact writer of the table's text: the escaped key, "=",
// the value that `write` writes, and two spaces.
template <typename Write>
void writeCell(JsonWriter& w, std::string_view key, const Write& write) {
  w.escapedText(key);
  w.rawText("=");
  write(w);
  w.rawText("  ");
}

// Writes the rows of a table with `w`, a compact writer of the text that spills to `out`: each
// row that `row` takes (false for one that is no object, which ends the table with a Failure
// once the rows before it are out), in cells, on a line of its own.
template <typename Row>
void writeTable(Output& out, std::string& text, const Row& row) {
  JsonWriter w(text, JsonWriter::Style::Compact);
  w.spillTo(out, kPartSize);
  bool rowsEnd = true;
  {
    JsonWriter::Fill fill(w);
    rowsEnd = row(w);
  }
  writeOut(out, text);
  if (!rowsEnd) fail("table 需要对象数组");
}

}  // namespace

void emit(Output& out, const Value& value, std::string_view format) {
  if (format != "json" && format != "table" && !format.empty()) fail("output 只能为 json/table");
  std::string text;
  if (format != "table" || !value.isArray()) {
    JsonWriter w(text, JsonWriter::Style::Indented);
    w.spillTo(out, kPartSize);
    w.value(value);
    text += '\n';
    writeOut(out, text);
    return;
  }
  writeTable(out, text, [&](JsonWriter& w) {
    for (const Value& row : value.items()) {
      if (!row.isObject()) return false;
      for (const Value::Member& m : row.members()) {
        writeCell(w, m.Key, [&](JsonWriter& cell) { cell.value(m.Value); });
      }
      w.rawText("\n");
    }
    return true;
  });
}

void emitReply(Output& out, const JsonDocument& reply, const std::vector<std::string>& secrets,
               std::string_view fields, std::string_view format) {
  if (format != "json" && format != "table" && !format.empty()) fail("output 只能为 json/table");
  RedactedDocument shown(reply, secrets);
  std::vector<RedactedDocument::Shown> members;
  std::string text;
  // The parts go out at about 64 KiB: room for one, made once, instead of growing into it.
  text.reserve(std::min(2 * reply.text().size(), kPartSize) + kPartSize / 4);
  if (!fields.empty()) {
    // What each path leads to in the masked reply: a member's value (perhaps hidden), or nothing.
    std::map<std::string, std::optional<RedactedDocument::Shown>, std::less<>> found;
    forEachPath(fields, [&](std::string_view path) {
      std::optional<RedactedDocument::Shown> at = RedactedDocument::Shown{{}, reply.root(), false};
      std::size_t start = 0;
      for (;;) {
        const std::size_t dot = path.find('.', start);
        if (at && !at->Hidden && reply.kind(at->Value) == Value::Kind::Object) {
          const std::string_view segment = path.substr(start, dot - start);
          members.clear();
          shown.shownMembers(at->Value, members);
          const auto it = std::lower_bound(
              members.begin(), members.end(), segment,
              [](const RedactedDocument::Shown& m, std::string_view k) { return m.Key < k; });
          at.reset();
          if (it != members.end() && it->Key == segment) at = *it;
        } else {
          at.reset();
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      found.insert_or_assign(std::string(path), at);
    });
    JsonWriter w(text, JsonWriter::Style::Indented);
    w.spillTo(out, kPartSize);
    w.beginObject();
    for (const auto& [path, at] : found) {
      w.key(path);
      if (at) {
        shown.write(w, *at);
      } else {
        w.null();
      }
    }
    w.endObject();
  } else if (format != "table" || reply.kind(reply.root()) != Value::Kind::Array) {
    JsonWriter w(text, JsonWriter::Style::Indented);
    w.spillTo(out, kPartSize);
    shown.write(w, reply.root());
  } else {
    writeTable(out, text, [&](JsonWriter& w) {
      for (JsonDocument::Items rows = reply.items(reply.root()); rows.next();) {
        if (reply.kind(rows.at()) != Value::Kind::Object) return false;
        members.clear();
        shown.shownMembers(rows.at(), members);
        for (const RedactedDocument::Shown& m : members) {
          writeCell(w, m.Key, [&](JsonWriter& cell) { shown.write(cell, m); });
        }
        w.rawText("\n");
      }
      return true;
    });
    return;
  }
  text += '\n';
  writeOut(out, text);
}

void emitJson(Output& out, const std::function<void(JsonWriter&)>& write) {
  std::string text;
  JsonWriter w(text, JsonWriter::Style::Indented);
  w.spillTo(out, kPartSize);
  write(w);
  text += '\n';
  writeOut(out, text);
}

void checkFields(std::string_view fields) {
  if (fields.empty()) return;
  forEachPath(fields, [](std::string_view) {});
}

Value project(Value value, std::string_view fields) {
  if (fields.empty()) return value;
  Value result = Value::object();
  forEachPath(fields, [&](std::string_view path) {
    const Value* at = &value;
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = path.find('.', start);
      if (at != nullptr) at = at->isObject() ? at->find(path.substr(start, dot - start)) : nullptr;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    result.set(std::string(path), at != nullptr ? at->clone() : Value());
  });
  return result;
}

}  // namespace dv
