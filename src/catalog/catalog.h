// The operation catalog: every operation the program can call, list, search, describe or
// complete is one row of the catalog document compiled into the executable.
//
// The build decodes and checks that document with the catalog's decoder and writes an index
// beside its exact bytes (`buildCatalogIndex`): each row's byte range and the few texts that
// routing, listing, search and completion need, the `api list` document and the completion
// words. At run time `CatalogIndex` answers from that index and decodes a row into its record
// (records.h) only when a command needs the whole record, so a command's start costs the same
// whatever the size of the catalog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"

namespace dv {

// The exact bytes of the catalog document compiled into the program.
std::string_view embeddedCatalog();

// The index of a catalog document: decodes the whole document leniently (member names match
// without regard to ASCII case, unknown members are skipped, the later of repeated members wins,
// missing members stay empty; Failure("invalid embedded catalog") when it does not fit the
// records) and returns what `CatalogIndex` reads. The build stores it beside the embedded
// document.
std::string buildCatalogIndex(std::string_view document);

// The catalog as commands use it: the rows in document order, found through the index, each
// decoded once when first asked for.
class CatalogIndex {
 public:
  // `document` and `index` (made from it by `buildCatalogIndex`) must outlive the catalog.
  CatalogIndex(std::string_view document, std::string_view index);
  // A catalog that keeps an index of its own, made from `document`.
  CatalogIndex(std::string_view document, std::string index);
  CatalogIndex(CatalogIndex&&) = default;
  CatalogIndex& operator=(CatalogIndex&&) = default;

  std::size_t size() const { return count_; }

  // What the index holds of row `i` (0 <= i < size()).
  struct Row {
    std::string_view Service;
    std::string_view Action;
    std::string_view Title;
    std::string_view Risk;
    bool Enabled = false;
    // service + " " + Action + " " + title + " " + path, in lower case (Unicode mapping).
    std::string_view SearchText;
  };
  Row row(std::size_t i) const;

  // The first row, in document order, with exactly this service and Action.
  std::optional<std::size_t> find(std::string_view service, std::string_view action) const;
  // The rows of one service, in document order.
  std::vector<std::size_t> rowsOf(std::string_view service) const;

  // The whole record of row `i`, decoded on first use; valid as long as the catalog.
  const Operation& operation(std::size_t i) const;

  // The `api list` document: every record, in document order, as the writer writes them.
  std::string_view listDocument() const { return section(kList); }
  // The record of row `i` as the list document holds it, from its "{" to its "}".
  std::string_view listed(std::size_t i) const;
  // The rows, in document order, whose search text contains `needle` (in lower case already).
  std::vector<std::size_t> search(std::string_view needle) const;
  // The services and Actions of every row, sorted in byte order, each once, joined by spaces.
  std::string_view operationWords() const { return section(kWords); }

 private:
  enum Section : std::size_t { kRows, kByName, kText, kList, kWords, kSearchTexts, kSections };
  std::string_view section(Section s) const;
  std::uint32_t word(std::size_t at) const;
  std::string_view text(std::size_t field) const;

  std::string_view document_;
  std::shared_ptr<const std::string> owned_;  // the index, when this catalog made it
  std::string_view index_;
  std::size_t count_ = 0;
  struct Decoded;
  mutable std::map<std::size_t, std::shared_ptr<Decoded>> decoded_;
};

// The embedded catalog through the index the build made. A test document (below) is indexed
// here; one that does not decode is a defect of the build: the process stops with "invalid
// embedded catalog" on standard error.
CatalogIndex loadCatalog();

// SHA-256 of the embedded bytes as 64 lowercase hexadecimal digits.
std::string catalogHash();

// The first row with exactly this service and Action, or Failure with the unknown-command message.
const Operation& findOperation(const CatalogIndex& catalog, std::string_view service,
                               std::string_view action);

}  // namespace dv
