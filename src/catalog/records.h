// The records of the catalog: an operation with its parameters, and the whole document decoded.
// The records hold views into the document's bytes (and, for the few texts written with escapes,
// into storage that their owner keeps); they stay valid as long as both live and are never
// changed after decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dv {

class JsonWriter;

struct Parameter {
  std::string_view Name;
  std::string_view Type;
  bool Required = false;
  std::string_view Description;
  std::vector<Parameter> Children;
};

struct Operation {
  std::string_view Service;
  std::string_view Action;
  std::string_view Title;
  std::string_view Description;
  std::string_view Method;
  std::string_view Path;
  std::string_view OriginalPath;
  std::string_view Risk;
  bool Public = false;
  bool Enabled = false;
  std::string_view Reason;
  std::vector<Parameter> Params;
  std::vector<Parameter> Response;
  std::string_view SchemaMode;
};

// The whole document, decoded.
class Catalog {
 public:
  std::int64_t Version = 0;
  std::string_view Site;
  std::string_view Generated;
  std::vector<Operation> Operations;

 private:
  friend class CatalogDecoder;
  std::vector<std::unique_ptr<char[]>> unescaped_;
};

// The JSON form of the records: members in declaration order, `schema_mode` only when set.
void writeParameter(JsonWriter& w, const Parameter& p);
void writeOperation(JsonWriter& w, const Operation& op);

}  // namespace dv
