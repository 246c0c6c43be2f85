// Catalog rows built in test code, so unit tests do not depend on the shipped catalog.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "catalog/catalog.h"

namespace dvtest {

inline dv::Parameter param(std::string_view name, std::string_view type, bool required = false) {
  dv::Parameter p;
  p.Name = name;
  p.Type = type;
  p.Required = required;
  return p;
}

inline dv::Operation operation(std::string_view path, std::vector<dv::Parameter> params,
                               std::string_view schemaMode = {}) {
  dv::Operation op;
  op.Service = "test";
  op.Action = "Call";
  op.Method = "POST";
  op.Path = path;
  op.Risk = "read";
  op.Enabled = true;
  op.Params = std::move(params);
  op.SchemaMode = schemaMode;
  return op;
}

// A row as `api describe` writes it, in the compact form: two rows compare equal when every
// field does.
inline std::string describedCompactly(const dv::Operation& op) {
  std::string out;
  dv::JsonWriter w(out, dv::JsonWriter::Style::Compact);
  dv::writeOperation(w, op);
  return out;
}

}  // namespace dvtest
