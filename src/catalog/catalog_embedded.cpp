#include <cstdio>
#include <cstdlib>

#include "base/encoding.h"
#include "base/failure.h"
#include "catalog/catalog.h"
#include "catalog/catalog_testing.h"
#include "sys/crypto.h"

namespace dv {

// Defined in the sources that the build generates from the catalog document: its exact bytes,
// their SHA-256, and the index made from them.
extern const char kEmbeddedCatalogBytes[];
extern const std::size_t kEmbeddedCatalogSize;
extern const char kEmbeddedCatalogSha256[];
extern const char kEmbeddedCatalogIndex[];
extern const std::size_t kEmbeddedCatalogIndexSize;

namespace {

std::string_view gTestCatalog;

}  // namespace

std::string_view embeddedCatalog() {
  if (!gTestCatalog.empty()) return gTestCatalog;
  return std::string_view(kEmbeddedCatalogBytes, kEmbeddedCatalogSize);
}

void setEmbeddedCatalogForTesting(std::string_view bytes) {
  gTestCatalog = bytes;
}

CatalogIndex loadCatalog() {
  if (gTestCatalog.empty()) {
    return CatalogIndex(embeddedCatalog(),
                        std::string_view(kEmbeddedCatalogIndex, kEmbeddedCatalogIndexSize));
  }
  try {
    return CatalogIndex(gTestCatalog, buildCatalogIndex(gTestCatalog));
  } catch (const Failure&) {
    std::fputs("invalid embedded catalog\n", stderr);
    std::exit(2);
  }
}

std::string catalogHash() {
  // The build hashes the same bytes it embeds, so the built-in document's digest is known.
  if (!gTestCatalog.empty()) return hexLower(sha256(gTestCatalog));
  return kEmbeddedCatalogSha256;
}

}  // namespace dv
