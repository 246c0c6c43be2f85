// The build's catalog step: decodes and checks the catalog document with the program's own
// decoder and writes the index beside it as a C++ source.
//
//   dv_catalog_index DOCUMENT SOURCE
//
// A document that does not decode stops the build with the message the program would print.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/failure.h"
#include "catalog/catalog.h"

namespace {

// `bytes` as the characters of a C++ string literal: printable ASCII as it is, every other byte
// as a three-digit octal escape (which cannot run into the next character).
std::string literal(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  std::size_t line = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      const char escape[] = {'\\', static_cast<char>('0' + (c >> 6)),
                             static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      out.append(escape, 4);
    }
    if (++line == 2000) {  // a long literal in pieces, so that no line is unreadably long
      out += "\"\n\"";
      line = 0;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: dv_catalog_index DOCUMENT SOURCE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  std::string index;
  try {
    index = dv::buildCatalogIndex(document);
  } catch (const dv::Failure& f) {
    std::fprintf(stderr, "%s: %s\n", argv[1], f.message().c_str());
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "// Generated from the catalog document by dv_catalog_index; do not edit.\n"
           "#include <cstddef>\n"
           "namespace dv {\n"
           "extern const char kEmbeddedCatalogIndex[];\n"
           "extern const std::size_t kEmbeddedCatalogIndexSize;\n"
           "alignas(64) const char kEmbeddedCatalogIndex[] =\n\""
        << literal(index) << "\";\n"
        << "const std::size_t kEmbeddedCatalogIndexSize = " << index.size() << ";\n"
        << "}  // namespace dv\n";
    if (!out.good()) {
      std::fprintf(stderr, "%s: cannot be written\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
