/*
 * Writes one parameter or one operation as a JSON object, field by field, into a JsonWriter that
 * the caller supplies. An operation passes its two parameter lists to the same array writer that a
 * parameter uses for its children, so nesting in the records becomes nesting in the output.
 */
#include "catalog/records.h"

#include "base/json_writer.h"

namespace dv {

namespace {

// Recurses through writeParameter, which calls back here for the children. A parameter without
// children ends the recursion with an empty array, so "children" is present even then.
void writeParameters(JsonWriter& w, std::string_view key, const std::vector<Parameter>& list) {
  w.key(key);
  w.beginArray();
  for (const Parameter& p : list) writeParameter(w, p);
  w.endArray();
}

}  // namespace

void writeParameter(JsonWriter& w, const Parameter& p) {
  w.beginObject();
  w.member("name", p.Name);
  w.member("type", p.Type);
  w.key("required");
  w.boolean(p.Required);
  w.member("description", p.Description);
  writeParameters(w, "children", p.Children);
  w.endObject();
}

void writeOperation(JsonWriter& w, const Operation& op) {
  w.beginObject();
  w.member("service", op.Service);
  w.member("action", op.Action);
  w.member("title", op.Title);
  w.member("description", op.Description);
  w.member("method", op.Method);
  w.member("path", op.Path);
  w.member("original_path", op.OriginalPath);
  w.member("risk", op.Risk);
  w.key("public");
  w.boolean(op.Public);
  w.key("enabled");
  w.boolean(op.Enabled);
  w.member("reason", op.Reason);
  writeParameters(w, "params", op.Params);
  writeParameters(w, "response", op.Response);
  if (!op.SchemaMode.empty()) w.member("schema_mode", op.SchemaMode);
  w.endObject();
}

}  // namespace dv
