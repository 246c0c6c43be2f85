// The operation catalog: every operation the program can call, list, search, describe or
// complete is one row of the catalog document compiled into the executable.
//
// The records hold views into the document's bytes (and, for the few texts written with escapes,
// into storage that the `Catalog` owns); they stay valid as long as both live and are never
// changed after decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// The exact bytes of the catalog document compiled into the program.
std::string_view embeddedCatalog();

// Decodes the embedded catalog. A document that does not decode is a defect of the build: the
// process stops with "invalid embedded catalog" on standard error.
Catalog loadCatalog();

// Decodes a catalog document leniently: member names match without regard to ASCII case, unknown
// members are skipped, the later of repeated members wins, missing members stay empty. Throws
// Failure("invalid embedded catalog") when the document does not fit the records. The catalog
// refers to `bytes`, which must outlive it.
Catalog decodeCatalog(std::string_view bytes);

// SHA-256 of the embedded bytes as 64 lowercase hexadecimal digits.
std::string catalogHash();

// The first row with exactly this service and Action, or Failure with the unknown-command message.
const Operation& findOperation(const std::vector<Operation>& operations, std::string_view service,
                               std::string_view action);

// The JSON form of the records: members in declaration order, `schema_mode` only when set.
void writeParameter(JsonWriter& w, const Parameter& p);
void writeOperation(JsonWriter& w, const Operation& op);

}  // namespace dv
