// Test seam of the catalog. Only tests and test programs include this header; the shipped
// program never calls it.
#pragma once

#include <string_view>

namespace dv {

// Makes `embeddedCatalog` return other bytes (empty restores the built-in document).
void setEmbeddedCatalogForTesting(std::string_view bytes);

}  // namespace dv
