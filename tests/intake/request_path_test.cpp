/*
 * Checks the two ways parameters enter a request: as ids placed in a path template, and as a
 * flattened, escaped query string. Path cases run through a helper that returns either the path or
 * the failure message, so one table covers both. Query cases compare the full encoded text, and a
 * last test checks the optional length limit, where an empty result means the query does not fit.
 */
#include "intake/request_path.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "support/operations.h"

namespace {

// Returns the path or the failure message as one string. The parameters are serialized before and
// after the call, so a change to them is caught even when the call fails.
std::string pathOf(std::string_view tmpl, std::string_view doc) {
  const dv::Operation op = dvtest::operation(tmpl, {});
  const dv::Value params = dv::decodeObject(doc);
  const std::string before = toJson(params, dv::JsonWriter::Style::Compact);
  std::string result;
  try {
    result = dv::operationPath(params, op);
  } catch (const dv::Failure& f) {
    result = f.message();
  }
  EXPECT_EQ(toJson(params, dv::JsonWriter::Style::Compact), before);
  return result;
}

TEST(OperationPath, FillsPlaceholdersWithIdsOnly) {
  const std::string kHost = "/console/v1/security_group/:id/host/:host_id";
  const std::string kBadId = "路径参数 id 必须为正整数 ID";
  struct Case {
    std::string tmpl;
    std::string doc;
    std::string expected;  // the path, or the failure message
  };
  // An id may be a number or text, but must be a positive whole number without sign or leading
  // zero. Eighteen digits pass and nineteen are refused. Text such as 1/../2 therefore cannot add
  // segments to the path. A placeholder is filled wherever it stands, so a:id becomes a5, and a
  // repeated one is filled each time. A parameter without a placeholder is not checked, as the
  // News case shows. The template itself may not hold a query, fragment, backslash, parent step or
  // empty segment.
  const Case cases[] = {
      {kHost, R"({"id":7,"host_id":"42"})", "/console/v1/security_group/7/host/42"},
      {kHost, R"({"id":"999999999999999999","host_id":1})",
       "/console/v1/security_group/999999999999999999/host/1"},
      {kHost, R"({"id":"7"})", "路径参数 host_id 必须为正整数 ID"},
      {kHost, R"({"host_id":"7"})", kBadId},
      {kHost, R"({"id":"0","host_id":"1"})", kBadId},
      {kHost, R"({"id":"007","host_id":"1"})", kBadId},
      {kHost, R"({"id":"-1","host_id":"1"})", kBadId},
      {kHost, R"({"id":1.5,"host_id":"1"})", kBadId},
      {kHost, R"({"id":"1234567890123456789","host_id":"1"})", kBadId},
      {kHost, R"({"id":"abc","host_id":"1"})", kBadId},
      {kHost, R"({"id":"1/../2","host_id":"1"})", kBadId},
      {kHost, R"({"id":true,"host_id":"1"})", kBadId},
      {kHost, R"({"id":[7],"host_id":"1"})", kBadId},
      {"/v1/:id/copy/:id", R"({"id":"5"})", "/v1/5/copy/5"},
      {"/cli-api/v1/news/News", R"({"id":"x"})", "/cli-api/v1/news/News"},
      {"/v1/a:id/:id", R"({"id":"5"})", "/v1/a5/5"},
      {"/v1/items?id=:id", R"({"id":"5"})", "路径无效"},
      {"/v1/items<?id>", "{}", "路径无效"},
      {"/v1/a#b", "{}", "路径无效"},
      {"/v1/a\\b", "{}", "路径无效"},
      {"/v1/../b", "{}", "路径无效"},
      {"/v1//b", "{}", "路径无效"},
      {"v1/b", "{}", "路径无效"},
      {"", "{}", "路径无效"},
      {"/", "{}", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathOf(c.tmpl, c.doc), c.expected) << c.tmpl << " " << c.doc;
  }
}

TEST(EncodeForm, FlattensSortsAndEscapes) {
  struct Case {
    std::string doc;
    std::string query;
  };
  // Nesting becomes bracketed keys, so the second element of a is a[1] before escaping. Empty
  // arrays and objects add nothing, while an empty string still gives "z=". A space becomes a plus
  // sign, so a real plus must become %2B. Other text is escaped byte by byte in UTF-8, and numbers
  // keep their spelling, as in 1.50.
  const Case cases[] = {
      {"{}", ""},
      {R"({"page":"2","domainstatus":["Active","Pending"]})",
       "domainstatus%5B0%5D=Active&domainstatus%5B1%5D=Pending&page=2"},
      {R"({"a":[],"b":{},"c":"x"})", "c=x"},
      // Keys sort by their bytes before escaping, and "]" sorts after the digits.
      {R"({"a":[0,1,2,3,4,5,6,7,8,9,10,11]})",
       "a%5B0%5D=0&a%5B10%5D=10&a%5B11%5D=11&a%5B1%5D=1&a%5B2%5D=2&a%5B3%5D=3&a%5B4%5D=4&"
       "a%5B5%5D=5&a%5B6%5D=6&a%5B7%5D=7&a%5B8%5D=8&a%5B9%5D=9"},
      {R"({"a":[[1,2],{"k":"v"}]})", "a%5B0%5D%5B0%5D=1&a%5B0%5D%5B1%5D=2&a%5B1%5D%5Bk%5D=v"},
      {R"({"o":{"b":{"c":true}}})", "o%5Bb%5D%5Bc%5D=true"},
      {"{\"q\":\"a b+c\xe4\xb8\xad\"}", "q=a+b%2Bc%E4%B8%AD"},
      {R"({"p":"/-_.~=&?#%"})", "p=%2F-_.~%3D%26%3F%23%25"},
      {R"({"t":true,"f":false,"n":1.50,"e":1e3,"z":""})", "e=1e3&f=false&n=1.50&t=true&z="},
      // Sorted by the key before escaping: "aZ" < "a[0]", though "a%5B0%5D" < "aZ".
      {R"({"a":[1],"aZ":2})", "aZ=2&a%5B0%5D=1"},
  };
  for (const Case& c : cases) {
    const dv::Value params = dv::decodeObject(c.doc);
    EXPECT_EQ(dv::encodeForm(params), c.query) << c.doc;
  }
}

// The limit counts encoded bytes. In the slash case the raw text has 2 + 16380 + 1 = 16383 bytes,
// but the slash grows to three, which makes 16385 and is refused.
TEST(Form, RefusesAQueryLongerThanTheLimit) {
  auto query = [](const std::string& value) {
    return dv::encodeForm(dv::decodeObject(R"({"k":")" + value + R"("})"), 16384);
  };
  // The fallback "-" turns an unexpected refusal into a size of 1, a plain mismatch instead of a
  // read from an empty optional.
  EXPECT_EQ(query(std::string(16382, 'a')).value_or("-").size(), 16384u);  // "k=" and 16,382
  EXPECT_FALSE(query(std::string(16383, 'a')));
  EXPECT_FALSE(query(std::string(16380, 'a') + "/"));  // 16,383 bytes until "/" becomes "%2F"

  // Long keys nested 20 deep above 1,000 elements flatten to about 1.3 MB of keys from a
  // document of 3 KiB; the form stops growing once it cannot fit.
  std::string nested;
  // Every level adds an object with one 64-byte key, and the last letter runs from a to t so that
  // the keys differ.
  for (int i = 0; i < 20; ++i)
    nested += R"({")" + std::string(63, 'k') + char('a' + i % 26) + R"(":)";
  nested += "[0";
  for (int i = 1; i < 1000; ++i) nested += ",0";
  nested += "]" + std::string(20, '}');
  EXPECT_FALSE(dv::encodeForm(dv::decodeObject(nested), 16384));
  // The same document encodes without a limit, so the refusal above comes from its length and not
  // from its shape.
  EXPECT_TRUE(dv::encodeForm(dv::decodeObject(nested)));
}

}  // namespace
