// The index made at build time answers as the whole decoded document would: the same rows, the
// same records, the same documents, whatever the document's spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "catalog/catalog.h"
#include "catalog/catalog_testing.h"
#include "support/operations.h"

namespace dv {
namespace {

// Every answer of the index beside the same answer computed from the whole decoded document.
void expectIndexMatchesDocument(std::string_view document) {
  SCOPED_TRACE(std::string(document.substr(0, 60)));
  const Catalog whole = decodeCatalog(document);
  const CatalogIndex index(document, buildCatalogIndex(document));
  const std::vector<Operation>& ops = whole.Operations;
  ASSERT_EQ(index.size(), ops.size());

  std::string list;
  JsonWriter w(list, JsonWriter::Style::Indented);
  w.beginArray();
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Operation& op = ops[i];
    writeOperation(w, op);
    names.push_back(op.Service);
    names.push_back(op.Action);
    EXPECT_EQ(dvtest::describedCompactly(index.operation(i)), dvtest::describedCompactly(op)) << i;
    const CatalogIndex::Row row = index.row(i);
    EXPECT_EQ(row.Service, op.Service);
    EXPECT_EQ(row.Action, op.Action);
    EXPECT_EQ(row.Title, op.Title);
    EXPECT_EQ(row.Risk, op.Risk);
    EXPECT_EQ(row.Enabled, op.Enabled);
    EXPECT_EQ(row.SearchText,
              toLowerUnicode(std::string(op.Service) + " " + std::string(op.Action) + " " +
                             std::string(op.Title) + " " + std::string(op.Path)));
    // The first row of a name, as the lookup in document order finds it.
    EXPECT_EQ(&findOperation(index, op.Service, op.Action),
              &index.operation(static_cast<std::size_t>(&findOperation(ops, op.Service, op.Action) -
                                                        ops.data())));
    std::vector<std::size_t> same;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      if (ops[k].Service == op.Service) same.push_back(k);
    }
    EXPECT_EQ(index.rowsOf(op.Service), same);
  }
  w.endArray();
  EXPECT_EQ(index.listDocument(), list + "\n");

  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string words;
  for (std::string_view n : names) words += (words.empty() ? "" : " ") + std::string(n);
  EXPECT_EQ(index.operationWords(), words);
}

TEST(CatalogIndex, AnswersAsTheWholeDocument) {
  expectIndexMatchesDocument(embeddedCatalog());
  // Spellings the lenient decoder accepts: names in any case and with escapes, repeated members
  // (the later wins, a repeated list of rows included), null rows and members, texts with
  // escapes and characters beyond ASCII, rows out of order and names repeated.
  expectIndexMatchesDocument(R"({
    "operations": [{"service": "old", "action": "Gone"}],
    "OPERATIONS": [
      {"service": "b", "action": "Z", "title": "Ä \u0042 title", "Enabled": true, "risk": "read",
       "params": [{"name": "id", "type": "int", "children": [{"name": "k\tv"}]}]},
      null,
      {"\u0073ervice": "a", "action": "Y", "title": "first", "path": "/A/:id"},
      {"service": "b", "action": "Y", "risk": null, "schema_mode": "unstructured"},
      {"service": "a", "action": "Y", "title": "second"},
      {"service": "a\n", "action": "Y\u00e9", "extra": [1, {"x": []}]}
    ],
    "operations": null
  })");
  expectIndexMatchesDocument(R"({"operations": []})");
  expectIndexMatchesDocument(R"({"version": 1})");
}

TEST(CatalogIndex, LookupsAreExact) {
  const std::string document = R"({"operations": [
      {"service": "account", "action": "GetUser", "title": "first"},
      {"service": "account", "action": "GetUser", "title": "second"},
      {"service": "account", "action": "Get"},
      {"service": "accounts", "action": "GetUser"}]})";
  const CatalogIndex index(document, buildCatalogIndex(document));
  EXPECT_EQ(index.find("account", "GetUser"), 0u);
  EXPECT_EQ(index.find("accounts", "GetUser"), 3u);
  for (auto [service, action] : {std::pair{"Account", "GetUser"}, std::pair{"account", "getuser"},
                                 std::pair{"account", "GetUser "}, std::pair{"account", "Ge"},
                                 std::pair{"", ""}, std::pair{"zzz", "GetUser"}}) {
    EXPECT_FALSE(index.find(service, action).has_value()) << service << " " << action;
  }
  EXPECT_EQ(index.rowsOf("account"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(index.rowsOf("acc").empty());
  EXPECT_TRUE(index.rowsOf("").empty());
}

TEST(CatalogIndex, RefusesWhatTheDecoderRefuses) {
  for (const char* doc : {R"({"operations": [{"public": "yes"}]})", R"({"version": 1.5})",
                          R"({"operations": [1]})", "{} {}", "", R"({"operations": [{}] )"}) {
    EXPECT_THROW(buildCatalogIndex(doc), Failure) << doc;
  }
}

}  // namespace
}  // namespace dv
