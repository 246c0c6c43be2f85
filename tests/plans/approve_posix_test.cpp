// Interactive approval through the real binary on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "base/json_decode.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/operations.h"
#include "sys/platform.h"

namespace dv {
namespace {

constexpr const char* kNotApproved = "未批准；未发送请求";

class Approval : public ::testing::Test {
 protected:
  // A plan for `server Reboot` (a destructive row of the catalog), written privately.
  std::string writePlanFor(const Operation& op, const std::string& name = "plan.json") {
    plan_ = makePlan(decodeObject(R"({"id":"42","note":"mail me at alice@example.com"})"), "", op);
    const std::string path = state_.root() + "/" + name;
    writePrivate(path, planFileText(plan_));
    return path;
  }
  std::string phrase() const {
    return "EXECUTE " + plan_.Service + " " + plan_.Action + " " + plan_.Digest.substr(0, 12);
  }
  dvtest::Run approve(const std::string& path, const std::string& typed,
                      std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = state_.childEnvironment();
    env.insert(extra.begin(), extra.end());
    return dvtest::runInTerminal(DV_BINARY, {"approve", "--plan", path}, env, "> ", typed);
  }
  static Operation serverReboot() {
    const CatalogIndex catalog = loadCatalog();
    Operation op = findOperation(catalog, "server", "Reboot");
    // The views point into the embedded document, which outlives the catalog.
    op.Params.clear();
    op.Response.clear();
    return op;
  }

  dvtest::ScopedState state_;
  Plan plan_;
};

TEST_F(Approval, TypedPhraseWritesTheRecord) {
  const std::string path = writePlanFor(serverReboot());
  const dvtest::Run r = approve(path, "  " + phrase() + " \r\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // The plan is shown redacted, members by name, then the prompt and the confirmation.
  EXPECT_NE(r.out.find("\"action\": \"Reboot\",\n  \"catalog\": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a***@example.com"), std::string::npos);
  EXPECT_EQ(r.out.find("alice@"), std::string::npos);
  EXPECT_NE(r.out.find("确认目标、费用和影响后，输入：" + phrase() + "\n> "), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("已批准；10 分钟内仅可执行一次，参数和登录凭据必须保持一致。\n"));

  const std::string record = approvalPath(plan_.Digest);
  EXPECT_EQ(readPrivate(record, 128), approvalRecord(localKey(), plan_));
  EXPECT_EQ(readPrivate(record, 128).size(), 64u);

  // A second approval of the same plan never replaces the first.
  const dvtest::Run again = approve(path, phrase() + "\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("文件已存在或无法安全创建；不覆盖现有文件"), std::string::npos);
}

TEST_F(Approval, AnythingButThePhraseIsRefused) {
  const std::string path = writePlanFor(serverReboot());
  std::string lower = phrase();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string doubled = "EXECUTE  " + phrase().substr(8);
  for (const std::string& typed :
       {lower + "\n", doubled + "\n", std::string("\n"), phrase() + "\x04\x04"}) {
    const dvtest::Run r = approve(path, typed);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(kNotApproved), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fileStatus(approvalPath(plan_.Digest)).has_value());
}

TEST_F(Approval, RefusedBeforeTheQuestion) {
  const std::string path = writePlanFor(serverReboot());
  // Not a terminal: standard input is a pipe here.
  const dvtest::Run piped = dvtest::runDv(
      {"approve", "--plan", path}, dvtest::withEnv(state_.childEnvironment(), phrase() + "\n"));
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("批准操作需要用户自己的交互终端，禁止管道、标准输入文件或 --yes"),
            std::string::npos);
  // An AI agent never approves, even in a console.
  for (const char* type : {"ai_agent", "AI-Agent", " ai_agent"}) {
    const dvtest::Run agent = approve(path, phrase() + "\n", {{"DV_CALLER_TYPE", type}});
    EXPECT_NE(agent.out.find("AI 调用不能批准执行计划；由用户在自己的终端运行 dv approve"),
              std::string::npos)
        << type;
    EXPECT_EQ(agent.out.find("> "), std::string::npos) << type;
  }
  // An executed plan cannot be approved again.
  makeDirectories(parentDirectory(consumptionMarkerPath(plan_.Digest)));
  dvtest::writeFile(consumptionMarkerPath(plan_.Digest), "");
  const dvtest::Run used = approve(path, phrase() + "\n");
  EXPECT_NE(used.out.find("该计划已经执行，不能再次批准"), std::string::npos);
  EXPECT_EQ(used.out.find("> "), std::string::npos);  // refused before the prompt
}

TEST_F(Approval, OnlyEnabledWritesOfTheCatalog) {
  Operation read = serverReboot();
  read.Risk = "read";
  Operation other = serverReboot();
  other.Action = "NoSuchAction";
  Operation otherMethod = serverReboot();
  otherMethod.Method = "DELETE";
  const CatalogIndex catalog = loadCatalog();
  Operation disabled = findOperation(catalog, "login", "LoginAPI");
  for (const Operation& op : {read, other, otherMethod, disabled}) {
    const dvtest::Run r = approve(
        writePlanFor(op, std::string(op.Action) + std::string(op.Risk) + ".json"), phrase() + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("计划操作不允许批准"), std::string::npos) << r.out;
  }
}

// A crafted plan nested thousands of levels deep is refused before anything is shown.
TEST_F(Approval, ADeepPlanIsRefusedBeforeItIsShown) {
  writePlanFor(serverReboot());
  std::string text = planFileText(plan_);
  const std::string parameters = "\"parameters\": {";
  text.replace(text.find(parameters), parameters.size(),
               "\"parameters\": {\"a\": " + std::string(9990, '[') + std::string(9990, ']') + ",");
  const std::string path = state_.root() + "/deep.json";
  writePrivate(path, text);
  const auto start = std::chrono::steady_clock::now();
  const dvtest::Run r = approve(path, phrase() + "\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("执行计划无效"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_LT(r.out.size(), 4096u);
  EXPECT_FALSE(fileStatus(approvalPath(plan_.Digest)).has_value());
}

}  // namespace
}  // namespace dv
