/*
 * Decodes small inline JSON documents into a Catalog and checks the fields, looks operations up by
 * service and action, and hashes the embedded catalog. The decoding tests set what is tolerated
 * (letter case, unknown members, nulls) against what throws Failure. The hash test replaces the
 * embedded catalog for the whole process, so it has to put it back before it ends.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "catalog/catalog_testing.h"
#include "support/operations.h"

namespace dv {
namespace {

TEST(CatalogDecoding, IsLenient) {
  const Catalog c = decodeCatalog(R"({
    "VERSION": 1, "Site": "https://x.example", "extra": {"deep": [1, {"a": null}]},
    "operations": [
      {"service": "a", "ACTION": "First", "action": "Second", "controller": "Native",
       "target": "t", "source": "s", "public": null, "risk": "read", "Enabled": true,
       "params": [{"name": "id", "type": "int", "required": true, "children": [], "x": 1}],
       "schema_mode": "unstructured"},
      {"service": "b", "action": "Other", "method": "GET", "params": [{"name": "old"}],
       "params": []}
    ],
    "generated": "2026-12-20"
  })");
  EXPECT_EQ(c.Version, 1);
  EXPECT_EQ(c.Site, "https://x.example");
  EXPECT_EQ(c.Generated, "2026-12-20");
  ASSERT_EQ(c.Operations.size(), 2u);
  const Operation& a = c.Operations[0];
  EXPECT_EQ(a.Action, "Second");  // the later of repeated members wins
  EXPECT_TRUE(a.Enabled);
  EXPECT_FALSE(a.Public);  // null leaves the field as it was
  // The exact text also shows that unknown members such as "controller" and "x" are dropped, and
  // that members absent from the document are written with empty values.
  EXPECT_EQ(
      dvtest::describedCompactly(a),
      R"({"service":"a","action":"Second","title":"","description":"","method":"","path":"",)"
      R"("original_path":"","risk":"read","public":false,"enabled":true,"reason":"",)"
      R"("params":[{"name":"id","type":"int","required":true,"description":"","children":[]}],)"
      R"("response":[],"schema_mode":"unstructured"})");
  // Row b gives "params" twice, first with one entry and then empty; the later list replaces the
  // earlier one instead of adding to it.
  EXPECT_TRUE(c.Operations[1].Params.empty());
  // Unlike the other members, "schema_mode" is left out when the row has none.
  EXPECT_EQ(dvtest::describedCompactly(c.Operations[1]).find("schema_mode"), std::string::npos);

  // Names and values written with escapes: each value reaches the field its name names.
  const Catalog escaped = decodeCatalog(
      R"({"operations": [{"p\u0061th": "/a\tb", "\u0073ervice": "s\nt", "risk": "read"}]})");
  ASSERT_EQ(escaped.Operations.size(), 1u);
  EXPECT_EQ(escaped.Operations[0].Path, "/a\tb");
  EXPECT_EQ(escaped.Operations[0].Service, "s\nt");
  EXPECT_EQ(escaped.Operations[0].Risk, "read");
}

TEST(CatalogDecoding, RefusesDocumentsThatDoNotFit) {
  // Each document has one misfit: a wrong type at the top, in a row or in a nested parameter, a
  // fraction for an integer, a second document after the first, or no document.
  for (const char* doc : {R"({"operations": [{"public": "yes"}]})", R"({"version": 1.5})",
                          R"({"operations": {}})", R"({"site": 3})", R"([])", "{} {}", "",
                          R"({"operations": [{"params": [{"required": 1}]}]})"}) {
    EXPECT_THROW(decodeCatalog(doc), Failure) << doc;
  }
}

TEST(CatalogLookup, FindOperationIsExact) {
  const Catalog c = decodeCatalog(
      R"({"operations": [{"service": "account", "action": "GetUser", "title": "first"},
                         {"service": "account", "action": "GetUser", "title": "second"}]})");
  EXPECT_EQ(findOperation(c.Operations, "account", "GetUser").Title, "first");
  for (auto [service, action] : {std::pair{"Account", "GetUser"}, std::pair{"account", "getuser"},
                                 std::pair{"account", "GetUser "}, std::pair{"account", "Nope"}}) {
    // Caught by hand because the message is compared too; ADD_FAILURE covers a lookup that
    // returns.
    try {
      findOperation(c.Operations, service, action);
      ADD_FAILURE() << service << " " << action;
    } catch (const Failure& f) {
      EXPECT_EQ(f.message(), "未知命令；使用 dv api list / dv api search 发现接口");
    }
  }
}

TEST(CatalogFingerprint, SeesEveryByte) {
  const std::string original = catalogHash();
  std::string changed(embeddedCatalog());
  // A final newline becomes a space and any other byte a newline, so exactly one byte differs and
  // the length stays the same.
  changed.back() = changed.back() == '\n' ? ' ' : '\n';
  setEmbeddedCatalogForTesting(changed);
  const std::string other = catalogHash();
  setEmbeddedCatalogForTesting({});
  EXPECT_NE(original, other);
  EXPECT_EQ(original.size(), 64u);
  EXPECT_EQ(catalogHash(), original);
}

}  // namespace
}  // namespace dv
