# Turns the exact bytes of a file into a C++ source that defines them as kEmbeddedCatalogBytes,
# with their SHA-256 (lower-case hexadecimal) as kEmbeddedCatalogSha256. The document's "site"
# must be the origin the program is built for.
# Usage: cmake -DIN=<file> -DOUT=<source> -DSITE=<origin> -P embed.cmake
file(READ "${IN}" text)
string(JSON site ERROR_VARIABLE problem GET "${text}" site)
if(problem OR NOT site STREQUAL SITE)
  message(FATAL_ERROR "${IN}: its \"site\" must be ${SITE} (DV_SITE_ORIGIN)")
endif()
file(READ "${IN}" hex HEX)
file(SHA256 "${IN}" digest)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Every byte becomes a \xNN escape; each escape is followed by a backslash or the closing quote,
# so no escape can swallow the next character.
string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated from the catalog document by cmake/embed.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "namespace dv {\n"
  "extern const char kEmbeddedCatalogBytes[];\n"
  "extern const std::size_t kEmbeddedCatalogSize;\n"
  "extern const char kEmbeddedCatalogSha256[];\n"
  "alignas(64) const char kEmbeddedCatalogBytes[] = \"${escaped}\";\n"
  "const std::size_t kEmbeddedCatalogSize = ${size};\n"
  "const char kEmbeddedCatalogSha256[] = \"${digest}\";\n"
  "}  // namespace dv\n")
file(RENAME "${OUT}.tmp" "${OUT}")
