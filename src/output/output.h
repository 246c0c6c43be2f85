// Output: every document the program writes goes through `emit` (a value), `emitJson` (a
// record written by its own writer function) or `emitReply` (a reply of the site, masked and
// projected to its `--fields` as it is written).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_document.h"
#include "base/streams.h"

namespace dv {

class JsonWriter;

// Writes `value` to `out` as indented JSON with a final newline ("json" or empty format) or as
// one line per object of a list ("table"). Throws Failure for an unknown format (before writing
// anything), for a table row that is not an object (after the rows before it), and for a failed
// write. A long document goes out in parts of 64 KiB, so a failed write may follow parts written.
void emit(Output& out, const Value& value, std::string_view format);

// Writes a reply of the site: masked with `secrets` as `redact` masks, projected to `fields` (an
// object holding, under each comma-separated path, the value found by walking the path's
// dot-separated segments through objects, null where it leads nowhere; the reply itself when
// `fields` is empty), in `format` as `emit` writes, but read from the document itself: no value
// of it is built, so a reply of many small values needs little more memory than its text.
void emitReply(Output& out, const JsonDocument& reply, const std::vector<std::string>& secrets,
               std::string_view fields, std::string_view format);

// Writes the document that `write` produces with the writer, indented, with a final newline.
void emitJson(Output& out, const std::function<void(JsonWriter&)>& write);

// Throws the Failure that the `--fields` projection throws for a path of `fields` that is too
// long or invalid, whatever the value; returns when `fields` is empty or every path is sound.
void checkFields(std::string_view fields);

}  // namespace dv
