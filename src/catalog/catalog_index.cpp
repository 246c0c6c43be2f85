#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <tuple>

#include "base/byte_scan.h"
#include "base/failure.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "catalog/catalog.h"
#include "catalog/catalog_decoder.h"
#include "catalog/catalog_testing.h"

// The index is a sequence of 32-bit words, little-endian, then texts:
//   count of rows; then, for each section (rows, rows by name, texts, the list document, the
//   completion words), its offset and size in bytes;
//   rows: per row its byte range in the document, then offset and length (into the texts) of its
//   service, Action, title and risk, offset and length (into the search texts) of its search
//   text, whether it is enabled, and the byte range of its record in the list document (15 words);
//   rows by name: the row numbers ordered by service, Action and row number;
//   the search texts: every row's, in row order, each followed by a NUL byte.
static_assert(std::endian::native == std::endian::little, "the catalog index is little-endian");

namespace dv {

namespace {

constexpr const char* kUnknownOperation = "未知命令；使用 dv api list / dv api search 发现接口";
constexpr std::size_t kRowWords = 15;
constexpr std::size_t kSectionCount = 6;
constexpr std::size_t kHeaderWords = 1 + 2 * kSectionCount;
enum RowField : std::size_t {
  kBegin,
  kEnd,
  kService,
  kAction = kService + 2,
  kTitle = kAction + 2,
  kRisk = kTitle + 2,
  kSearch = kRisk + 2,
  kEnabled = kSearch + 2,
  kListBegin,
  kListEnd,
};

void appendWord(std::string& out, std::size_t value) {
  if (value > 0xFFFFFFFFu) fail("invalid embedded catalog");
  const auto w = static_cast<std::uint32_t>(value);
  char bytes[4];
  std::memcpy(bytes, &w, 4);
  out.append(bytes, 4);
}

// The end of the one value that begins at `start`.
std::size_t valueEnd(std::string_view document, std::size_t start) {
  JsonReader reader(document.substr(start));
  for (;;) {
    const JsonReader::Token t = reader.next();
    if (t == JsonReader::Token::Error) fail("invalid embedded catalog");
    if (reader.valueComplete()) return start + reader.offset();
  }
}

}  // namespace

std::string buildCatalogIndex(std::string_view document) {
  Catalog c;
  std::vector<std::size_t> starts;
  if (!CatalogDecoder::decode(document, c, &starts)) fail("invalid embedded catalog");
  const std::vector<Operation>& ops = c.Operations;
  const std::size_t n = ops.size();

  // The list document: every record as the writer writes it, each one's place kept for search.
  std::string list;
  std::vector<std::pair<std::size_t, std::size_t>> listed;
  {
    JsonWriter w(list, JsonWriter::Style::Indented);
    w.beginArray();
    for (const Operation& op : ops) {
      const std::size_t before = list.size();
      writeOperation(w, op);
      listed.emplace_back(list.find('{', before), list.size());
    }
    w.endArray();
    list += '\n';
  }

  std::string rows, texts, searchTexts;
  auto addText = [&](std::string& to, std::string_view s) {
    appendWord(rows, to.size());
    appendWord(rows, s.size());
    to.append(s);
  };
  std::string joined;
  for (std::size_t i = 0; i < n; ++i) {
    const Operation& op = ops[i];
    appendWord(rows, starts[i]);
    appendWord(rows, valueEnd(document, starts[i]));
    addText(texts, op.Service);
    addText(texts, op.Action);
    addText(texts, op.Title);
    addText(texts, op.Risk);
    joined.clear();
    joined.append(op.Service).append(" ").append(op.Action).append(" ");
    joined.append(op.Title).append(" ").append(op.Path);
    addText(searchTexts, toLowerUnicode(joined));
    searchTexts += '\0';
    appendWord(rows, op.Enabled ? 1 : 0);
    appendWord(rows, listed[i].first);
    appendWord(rows, listed[i].second);
  }

  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&ops](std::uint32_t a, std::uint32_t b) {
    return std::tie(ops[a].Service, ops[a].Action) < std::tie(ops[b].Service, ops[b].Action);
  });
  std::string byName;
  for (const std::uint32_t i : order) appendWord(byName, i);

  std::vector<std::string_view> names;
  names.reserve(2 * n);
  for (const Operation& op : ops) {
    names.push_back(op.Service);
    names.push_back(op.Action);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string words;
  for (const std::string_view w : names) {
    if (!words.empty()) words += ' ';
    words.append(w);
  }

  std::string index;
  appendWord(index, n);
  std::size_t at = 4 * kHeaderWords;
  for (const std::string* s : {&rows, &byName, &texts, &list, &words, &searchTexts}) {
    appendWord(index, at);
    appendWord(index, s->size());
    at += s->size();
  }
  for (const std::string* s : {&rows, &byName, &texts, &list, &words, &searchTexts}) index += *s;
  return index;
}

struct CatalogIndex::Decoded {
  Operation Op;
  CatalogDecoder::Unescaped Unescaped;
};

CatalogIndex::CatalogIndex(std::string_view document, std::string_view index)
    : document_(document), index_(index), count_(word(0)) {}

CatalogIndex::CatalogIndex(std::string_view document, std::string index)
    : document_(document),
      owned_(std::make_shared<const std::string>(std::move(index))),
      index_(*owned_),
      count_(word(0)) {}

std::uint32_t CatalogIndex::word(std::size_t at) const {
  std::uint32_t w;
  std::memcpy(&w, index_.data() + 4 * at, 4);
  return w;
}

std::string_view CatalogIndex::section(Section s) const {
  return index_.substr(word(1 + 2 * s), word(2 + 2 * s));
}

std::string_view CatalogIndex::text(std::size_t field) const {
  return section(kText).substr(word(field), word(field + 1));
}

CatalogIndex::Row CatalogIndex::row(std::size_t i) const {
  const std::size_t base = word(1 + 2 * kRows) / 4 + i * kRowWords;
  return Row{text(base + kService),
             text(base + kAction),
             text(base + kTitle),
             text(base + kRisk),
             word(base + kEnabled) != 0,
             section(kSearchTexts).substr(word(base + kSearch), word(base + kSearch + 1))};
}

std::string_view CatalogIndex::listed(std::size_t i) const {
  const std::size_t base = word(1 + 2 * kRows) / 4 + i * kRowWords;
  return section(kList).substr(word(base + kListBegin),
                               word(base + kListEnd) - word(base + kListBegin));
}

std::vector<std::size_t> CatalogIndex::search(std::string_view needle) const {
  std::vector<std::size_t> found;
  const std::size_t rows = word(1 + 2 * kRows) / 4;
  if (needle.find('\0') != std::string_view::npos) {
    return found;  // no search text holds one: the byte that ends each
  }
  // One pass over the search texts, which lie in row order: each match names the row it falls
  // in, and the next search begins with the row after it.
  const std::string_view all = section(kSearchTexts);
  const auto find = [&all, needle](std::size_t from) {
    const char* at = findInBlocks(all.data() + from, all.data() + all.size(), needle);
    return at == all.data() + all.size() ? std::string_view::npos
                                         : static_cast<std::size_t>(at - all.data());
  };
  std::size_t i = 0;
  for (std::size_t at = find(0); at != std::string_view::npos && i < count_;) {
    std::size_t end =
        word(rows + i * kRowWords + kSearch) + word(rows + i * kRowWords + kSearch + 1);
    while (end < at && ++i < count_) {
      end = word(rows + i * kRowWords + kSearch) + word(rows + i * kRowWords + kSearch + 1);
    }
    if (i == count_) break;
    found.push_back(i);
    ++i;
    at = end + 1 < all.size() ? find(end + 1) : std::string_view::npos;
  }
  return found;
}

std::optional<std::size_t> CatalogIndex::find(std::string_view service,
                                              std::string_view action) const {
  const std::size_t first = word(1 + 2 * kByName) / 4;
  const auto key = std::pair(service, action);
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {  // the first entry not ordered before the key
    const std::size_t mid = lo + (hi - lo) / 2;
    const Row r = row(word(first + mid));
    if (std::pair(r.Service, r.Action) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == count_) return std::nullopt;
  const std::size_t i = word(first + lo);
  const Row r = row(i);
  if (r.Service != service || r.Action != action) return std::nullopt;
  return i;
}

std::vector<std::size_t> CatalogIndex::rowsOf(std::string_view service) const {
  const std::size_t first = word(1 + 2 * kByName) / 4;
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (row(word(first + mid)).Service < service) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::vector<std::size_t> found;
  for (std::size_t k = lo; k < count_; ++k) {
    const std::size_t i = word(first + k);
    if (row(i).Service != service) break;
    found.push_back(i);
  }
  std::sort(found.begin(), found.end());
  return found;
}

const Operation& CatalogIndex::operation(std::size_t i) const {
  auto [it, added] = decoded_.try_emplace(i);
  if (added) {
    it->second = std::make_shared<Decoded>();
    const std::size_t base = word(1 + 2 * kRows) / 4 + i * kRowWords;
    const std::string_view bytes =
        document_.substr(word(base + kBegin), word(base + kEnd) - word(base + kBegin));
    if (!CatalogDecoder(bytes, it->second->Unescaped).row(it->second->Op)) {
      fail("invalid embedded catalog");
    }
  }
  return it->second->Op;
}

const Operation& findOperation(const CatalogIndex& catalog, std::string_view service,
                               std::string_view action) {
  const std::optional<std::size_t> i = catalog.find(service, action);
  if (!i) fail(kUnknownOperation);
  return catalog.operation(*i);
}

const Operation& findOperation(const std::vector<Operation>& operations, std::string_view service,
                               std::string_view action) {
  for (const Operation& op : operations) {
    if (op.Service == service && op.Action == action) return op;
  }
  fail(kUnknownOperation);
}

}  // namespace dv
