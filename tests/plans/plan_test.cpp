#include "plans/plan.h"

#include <gtest/gtest.h>

#include "base/build_config.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"
#include "sys/crypto.h"

namespace dv {
namespace {

using dvtest::failureOf;

constexpr const char* kStale = "执行计划已过期、版本变化或内容异常，请重新生成";
constexpr std::int64_t kNow = 1900000000;

Operation rebootRow() {
  Operation op =
      dvtest::operation("/cli-api/v1/server/:id/Reboot",
                        {dvtest::param("id", "int", true), dvtest::param("password", "string"),
                         dvtest::param("price", "price")});
  op.Service = "server";
  op.Action = "Reboot";
  op.Risk = "destructive";
  return op;
}

Value params(std::string_view json) {
  return decodeObject(json);
}

// A plan file written from a plan document after `edit` changed it.
std::string planFile(const dvtest::ScopedState& state, const Plan& plan,
                     const std::function<void(Value&)>& edit = {}) {
  Value doc = decodeValue(planFileText(plan), kLenientRules).Value;
  if (edit) edit(doc);
  static int counter = 0;
  const std::string path = state.root() + "/plan-" + std::to_string(++counter) + ".json";
  dvtest::writeFile(path, toJson(doc, JsonWriter::Style::Indented));
  return path;
}

TEST(Plan, MadeBoundAndReadBack) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  const Operation op = rebootRow();
  const Value p = params(R"({"id":"42","password":"hunter2","price":0.10})");
  const Plan plan = makePlan(p, "token-a", op);

  EXPECT_EQ(plan.Version, 1);
  EXPECT_EQ(plan.Path, "/cli-api/v1/server/42/Reboot");
  EXPECT_EQ(plan.Site, kSiteOrigin);
  EXPECT_EQ(plan.Catalog, catalogHash());
  EXPECT_EQ(plan.Created, kNow);
  EXPECT_EQ(plan.Expires, kNow + 600);
  EXPECT_EQ(plan.Nonce.size(), 32u);
  EXPECT_EQ(plan.Digest.size(), 64u);
  EXPECT_EQ(toJson(plan.Preview, JsonWriter::Style::Compact),
            R"({"id":"42","password":"[已隐藏]","price":0.10})");

  const std::string text = planFileText(plan);
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"service\": \"server\",\n"));
  EXPECT_TRUE(text.ends_with("\n}"));

  const Plan again = makePlan(p, "token-a", op);
  EXPECT_NE(again.Nonce, plan.Nonce);
  EXPECT_NE(again.Digest, plan.Digest);

  const Plan read = readPlan(planFile(state, plan));
  EXPECT_EQ(planFileText(read), text);
  EXPECT_EQ(planDigest(p, "token-a", read), plan.Digest);
  EXPECT_NE(planDigest(p, "token-b", read), plan.Digest);
  EXPECT_NE(planDigest(p, "", read), plan.Digest);
  EXPECT_NE(planDigest(params(R"({"id":"43","password":"hunter2","price":0.10})"), "token-a", read),
            plan.Digest);
}

// Numbers keep their literal text through the plan file, so the digest made at planning is the
// digest computed at execution.
TEST(Plan, NumbersSurviveTheFile) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  Operation op = rebootRow();
  op.SchemaMode = "unstructured";
  const Value p = params(
      R"({"id":"7","a":0.10,"b":1.0,"c":1e3,"d":12345678901234567890,"e":[0.50,-0.0],"f":{"g":1E+2}})");
  const Plan plan = makePlan(p, "t", op);
  const Plan read = readPlan(planFile(state, plan));
  EXPECT_EQ(planDigest(p, "t", read), plan.Digest);
  EXPECT_EQ(toJson(read.Preview, JsonWriter::Style::Compact),
            toJson(p, JsonWriter::Style::Compact));
}

TEST(Plan, ReadChecks) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  const Plan plan = makePlan(params(R"({"id":"1"})"), "", rebootRow());
  auto setInt = [](const char* key, std::int64_t v) {
    return [=](Value& d) { d.set(key, Value::integer(v)); };
  };
  auto setText = [](const char* key, std::string v) {
    return [=](Value& d) { d.set(key, Value::string(v)); };
  };
  auto window = [](std::int64_t created, std::int64_t expires) {
    return [=](Value& d) {
      d.set("created", Value::integer(created));
      d.set("expires", Value::integer(expires));
    };
  };
  const struct {
    const char* what;
    std::function<void(Value&)> edit;
    std::string message;
  } cases[] = {
      {"as made", {}, ""},
      {"version", setInt("version", 2), kStale},
      {"digest with a capital", setText("digest", std::string(63, 'a') + "A"), kStale},
      {"digest with a slash", setText("digest", std::string(63, 'a') + "/"), kStale},
      {"short digest", setText("digest", std::string(63, 'a')), kStale},
      {"other site", setText("site", "https://evil.example"), kStale},
      {"other catalog", setText("catalog", std::string(64, '0')), kStale},
      {"expires now", window(kNow - 600, kNow), ""},
      {"expired a second ago", window(kNow - 601, kNow - 1), kStale},
      {"created 10 s ahead", window(kNow + 10, kNow + 610), ""},
      {"created 11 s ahead", window(kNow + 11, kNow + 611), kStale},
      {"window 599", window(kNow, kNow + 599), kStale},
      {"window 601", window(kNow, kNow + 601), kStale},
      {"window overflow", window(INT64_MIN + 1, INT64_MAX), kStale},
      {"unknown member", [](Value& d) { d.set("note", Value::string("x")); }, "执行计划无效"},
      {"fraction", [](Value& d) { d.set("created", Value::number("1.0")); }, "执行计划无效"},
      {"text for a number", setText("version", "1"), "执行计划无效"},
      {"number for a text", setInt("service", 1), "执行计划无效"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { readPlan(planFile(state, plan, c.edit)); }), c.message) << c.what;
  }

  // Only the first value is read; a file that is not JSON is refused.
  const std::string trailing = state.root() + "/trailing.json";
  dvtest::writeFile(trailing, planFileText(plan) + "\ntrailing words");
  EXPECT_EQ(failureOf([&] { readPlan(trailing); }), "");
  const std::string broken = state.root() + "/broken.json";
  dvtest::writeFile(broken, planFileText(plan).substr(0, 40));
  EXPECT_EQ(failureOf([&] { readPlan(broken); }), "执行计划无效");
}

// The parameters of a plan file are held to the depth of a parameter document: what the strict
// decoder takes, a plan takes; one level more, or a crafted plan thousands of levels deep, is an
// invalid plan, refused before anything is shown or written.
TEST(Plan, ParametersAreHeldToTheDepthOfAParameterDocument) {
  dvtest::FakeClock clock(kNow);
  auto nested = [](int arrays) {
    return R"({"a":)" + std::string(arrays, '[') + "1" + std::string(arrays, ']') + "}";
  };
  auto planText = [](const std::string& parameters) {
    Plan p;
    p.Version = 1;
    p.Service = "server";
    p.Action = "Reboot";
    p.Site = std::string(kSiteOrigin);
    p.Catalog = catalogHash();
    p.Preview = decodeValue(parameters, kLenientRules).Value;
    p.Created = kNow;
    p.Expires = kNow + 600;
    p.Digest = std::string(64, 'a');
    return planFileText(p);
  };
  const int deepest = 23;  // arrays inside the object: the innermost value is at depth 24
  ASSERT_EQ(failureOf([&] { decodeObject(nested(deepest)); }), "");
  ASSERT_NE(failureOf([&] { decodeObject(nested(deepest + 1)); }), "");
  EXPECT_EQ(failureOf([&] { planFromBytes(planText(nested(deepest))); }), "");
  EXPECT_EQ(failureOf([&] { planFromBytes(planText(nested(deepest + 1))); }), "执行计划无效");

  // A small file nested 9,990 levels deep.
  const std::string empty = "\"parameters\": {}";
  std::string crafted = planText("{}");
  crafted.replace(crafted.find(empty), empty.size(),
                  "\"parameters\": " + std::string(9990, '[') + std::string(9990, ']'));
  ASSERT_LT(crafted.size(), 21000u);
  EXPECT_EQ(failureOf([&] { planFromBytes(crafted); }), "执行计划无效");
}

TEST(Plan, AsAValueListsMembersByName) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  const Plan plan = makePlan(params(R"({"id":"1"})"), "", rebootRow());
  const Value map = planValue(plan);
  std::string keys;
  for (const Value::Member& m : map.members()) keys += m.Key + " ";
  EXPECT_EQ(keys,
            "action catalog created digest expires method nonce parameters path risk service site "
            "version ");
}

TEST(ApprovalKey, MadeOnceAndKept) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  const std::string key = localKey();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(localKey(), key);
  const std::string path = joinPath(stateDir(), "approval-key.bin");
  EXPECT_NE(readPrivate(path, 65536), key);  // stored sealed, never in the clear
}

}  // namespace
}  // namespace dv
