/*
 * Runs the dv command with chosen arguments and compares its exit status, standard output and
 * standard error. Help must end with status 0 and a JSON row on standard output. A refused call
 * must end with status 1, nothing on standard output and one exact message in the error envelope.
 * Some cases hold two reasons to refuse at once, so the message shows which check came first.
 */
#include "cli/invoke.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "catalog/catalog.h"
#include "support/fixtures.h"

namespace {

// Page 0 is refused by the other test without help, and login LoginAPI is not callable there, yet
// both print their row here.
TEST(InvokeOperation, HelpWritesTheRowWhateverTheOutputFormat) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"news", "News", "--help"},
        {"news", "News", "--output", "table", "-h", "--page", "0"},
        {"login", "LoginAPI", "--help"}}) {
    const dvtest::Run run = dvtest::runDv(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const dv::Decoded d = dv::decodeValue(run.out, dv::kLenientRules);
    ASSERT_EQ(d.Result, dv::Decoded::Status::Ok) << run.out;
    ASSERT_TRUE(d.Value.isObject()) << run.out;
    EXPECT_EQ(d.Value.find("service")->text(), args[0]);
    EXPECT_EQ(d.Value.find("action")->text(), args[1]);
    // Decoding loses layout and key order, so the raw text is checked too: service comes first,
    // indented by two spaces.
    EXPECT_TRUE(run.out.starts_with("{\n  \"service\": ")) << run.out;
    EXPECT_TRUE(run.out.ends_with("}\n"));
  }
}

TEST(InvokeOperation, StopsAtTheFirstGateThatFails) {
  const dv::CatalogIndex catalog = dv::loadCatalog();
  // Taken from the catalog row, so the expected refusal follows the row's own text.
  const std::string reason(findOperation(catalog, "login", "LoginAPI").Reason);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"news", "Nope"}, "未知命令；使用 dv api list / dv api search 发现接口"},
      {{"account", "GetUser", "--help", "--bogus", "1"}, "未知参数 bogus，使用 --help"},
      {{"news", "News", "--output", "JSON"}, "output 只能 json/table"},
      // Options are parsed before the row's state is looked at.
      {{"login", "LoginAPI", "--password", "x"},
       "敏感参数禁止通过命令行传入，使用 --input 私有 JSON 文件或标准输入"},
      {{"login", "LoginAPI", "--input", "missing.json"}, "该接口需要网站处理：" + reason},
      {{"news", "News", "--input", "-"}, "参数必须是有效 JSON，禁止重复键或超过 24 层嵌套"},
      {{"news", "News", "--page", "0"}, "参数 page 不在允许范围内"},
      {{"news", "News", "--sort", "ascending"}, "sort 只能为 ASC/DESC"},
      {{"mf-cloud", "Reboot", "--id", "01"}, "资源 ID 必须为正整数"},
      {{"mf-cloud", "Reboot"}, "缺少必填参数 id"},
      {{"news", "News", "--page", "2", "--fields", "a..b"}, "字段路径无效"},
  };
  // A fresh config home keeps the tester's own configuration out of the results.
  const dvtest::TempDir state;
  for (const Case& c : cases) {
    const dvtest::Run run =
        dvtest::runDv(c.args, dvtest::withEnv({{dvtest::kConfigHomeVariable, state.path()}}));
    EXPECT_EQ(run.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    EXPECT_EQ(dvtest::envelopeMessage(run.err), c.message) << testing::PrintToString(c.args);
  }
}

}  // namespace
