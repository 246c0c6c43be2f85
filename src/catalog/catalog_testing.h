// Test seam of the catalog, and the reference forms that tests compare the index with. Only
// tests and test programs include this header; the shipped program never calls these.
#pragma once

#include <string_view>
#include <vector>

#include "catalog/records.h"

namespace dv {

// Makes `embeddedCatalog` return other bytes (empty restores the built-in document).
void setEmbeddedCatalogForTesting(std::string_view bytes);

// Decodes a catalog document leniently: member names match without regard to ASCII case, unknown
// members are skipped, the later of repeated members wins, missing members stay empty. Throws
// Failure("invalid embedded catalog") when the document does not fit the records. The catalog
// refers to `bytes`, which must outlive it.
Catalog decodeCatalog(std::string_view bytes);

// The first record with exactly this service and Action, or Failure with the unknown-command
// message: the catalog's lookup over decoded records.
const Operation& findOperation(const std::vector<Operation>& operations, std::string_view service,
                               std::string_view action);

}  // namespace dv
