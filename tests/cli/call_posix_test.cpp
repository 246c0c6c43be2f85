// The whole operation call against the loopback test site: reads sent at once, writes planned,
// approved in a terminal by the real binary, and executed exactly once.
//
// The calls run in this process (through the entry point's `runMain`), because only test code
// can point the client at the test site; concurrent calls run in forked copies of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/build_config.h"
#include "base/json_decode.h"
#include "catalog/catalog.h"
#include "catalog/catalog_testing.h"
#include "cli/cli.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "support/test_site.h"
#include "sys/platform.h"

namespace dv {
namespace {

using Call = dvtest::MainRun;

Call call(const std::vector<std::string>& words, const std::string& in = "") {
  return dvtest::runMainWith(words, in);
}

class OperationCall : public ::testing::Test {
 protected:
  OperationCall() : clock_(nowSeconds()) {
    site_.route("/cli-api/v1/news/News",
                {200,
                 {{"Content-Type", "application/json; charset=utf-8"}},
                 R"({"status":200,"data":{"total":1,"news":[{"title":"<b>",)"
                 R"("contact":"ops@example.com"}]}})"});
    site_.route("/cli-api/v1/account/GetUser",
                {200, {{"Content-Type", "application/json"}}, R"({"status":200,"data":{}})"});
    site_.route("/cli-api/v1/server/42/Reboot",
                {200, {{"Content-Type", "application/json"}}, R"({"status":200,"msg":"ok"})"});
  }
  void logIn() { state_.set("DV_TOKEN", token_); }
  // Logs in, plans the reboot of server 42 into planPath() and records its approval as
  // `dv approve` does.
  Plan planAndApprove() {
    logIn();
    const Call planned = call({"server", "Reboot", "--id", "42", "--plan-out", planPath()});
    EXPECT_EQ(planned.status, 0) << planned.message;
    Plan plan = readPlan(planPath());
    writePrivate(approvalPath(plan.Digest), approvalRecord(localKey(), plan));
    return plan;
  }
  std::string planPath() const { return state_.root() + "/plan.json"; }
  std::size_t requests() const { return site_.requests().size(); }

  dvtest::ScopedState state_;
  dvtest::FakeClock clock_;  // starts at the real time; pacing sleeps pass at once
  dvtest::TestSite site_;
  const std::string token_ = dvtest::jwt(nowSeconds() + 3600);
};

TEST_F(OperationCall, PublicReadNeedsNoLogin) {
  const Call c = call({"news", "News", "--page", "2", "--limit", "5"});
  ASSERT_EQ(c.status, 0) << c.message;
  ASSERT_EQ(requests(), 1u);
  const dvtest::RecordedRequest r = site_.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.query, "limit=5&page=2");
  EXPECT_FALSE(r.header("Authorization").has_value());
  // The reply is masked and written as indented JSON.
  EXPECT_NE(c.out.find("\"contact\": \"o***@example.com\""), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\"title\": \"\\u003cb\\u003e\""), std::string::npos);

  const Call fields = call({"news", "News", "--fields", "status,data.total"});
  EXPECT_EQ(fields.out, "{\n  \"data.total\": 1,\n  \"status\": 200\n}\n");
}

TEST_F(OperationCall, ReadsNeedTheirLogin) {
  EXPECT_EQ(call({"account", "GetUser"}).message, "尚未登录；运行 dv auth login，在浏览器确认授权");
  EXPECT_EQ(call({"news", "News", "--execute"}).message,
            "尚未登录；运行 dv auth login，在浏览器确认授权");
  EXPECT_EQ(requests(), 0u);
  logIn();
  EXPECT_EQ(call({"news", "News", "--plan-out", "x.json"}).message, "只读接口不使用执行或审批参数");
  const Call c = call({"account", "GetUser"});
  ASSERT_EQ(c.status, 0) << c.message;
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(site_.requests()[0].header("Authorization"), "Bearer " + token_);
}

TEST_F(OperationCall, GatesBeforeTheLogin) {
  writePrivate(state_.root() + "/params.json", R"({"id":"42"})");
  EXPECT_EQ(
      call({"server", "Reboot", "--id", "42", "--input", state_.root() + "/params.json"}).message,
      "同一参数不能重复出现在命令行与 JSON 中");
  EXPECT_EQ(call({"server", "Reboot", "--input", "-"}, R"({"id":"42","uid":1})").message,
            "禁止传入身份或路由控制字段");
  EXPECT_EQ(call({"server", "Reboot", "--id", "42", "--execute"}).message,
            "尚未登录；运行 dv auth login，在浏览器确认授权");
  logIn();
  EXPECT_EQ(call({"server", "Reboot", "--id", "42", "--execute"}).message,
            "写操作必须提供 --approved-plan；先生成计划并由用户批准");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(OperationCall, GuardedWriteFromPlanToOneRequest) {
  logIn();
  // The plan: printed, saved privately, nothing sent.
  const Call planned = call({"server", "Reboot", "--id", "42", "--plan-out", planPath()});
  ASSERT_EQ(planned.status, 0) << planned.message;
  EXPECT_EQ(requests(), 0u);
  const Plan plan = readPlan(planPath());
  EXPECT_EQ(readPrivate(planPath(), 65536) + "\n", planned.out);
  EXPECT_EQ(call({"server", "Reboot", "--id", "42", "--plan-out", planPath()}).message,
            "文件已存在或无法安全创建；不覆盖现有文件");

  // Not approved yet: refused, nothing sent.
  const std::vector<std::string> execute = {"server",    "Reboot",          "--id",    "42",
                                            "--execute", "--approved-plan", planPath()};
  EXPECT_EQ(call(execute).message, "需要用户批准执行计划，或该计划已经执行");

  // The person approves in their own terminal, with the real binary.
  const std::string phrase = "EXECUTE server Reboot " + plan.Digest.substr(0, 12);
  const dvtest::Run approval = dvtest::runInTerminal(
      DV_BINARY, {"approve", "--plan", planPath()}, state_.childEnvironment(), "> ", phrase + "\n");
  ASSERT_EQ(approval.status, 0) << approval.out;

  // Other parameters or another login do not execute it.
  std::vector<std::string> otherId = execute;
  otherId[3] = "43";
  EXPECT_EQ(call(otherId).message, "参数、账号或计划已改变；请重新生成并批准");
  EXPECT_EQ(requests(), 0u);

  const Call done = call(execute);
  ASSERT_EQ(done.status, 0) << done.message;
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(site_.requests()[0].method, "POST");
  EXPECT_EQ(site_.requests()[0].body, R"({"id":"42"})");
  EXPECT_EQ(call(execute).message, "需要用户批准执行计划，或该计划已经执行");
  EXPECT_EQ(requests(), 1u);
}

// Parameter documents and a plan file as Windows PowerShell 5.1 writes them: UTF-8 with a
// byte-order mark is read as if it had none (the plan keeps its digest), UTF-16 is named.
TEST_F(OperationCall, DocumentsOfWindowsTools) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string kUtf16 = "文件为 UTF-16 编码；请以 UTF-8 保存后重试";
  logIn();
  const Call planned =
      call({"server", "Reboot", "--input", "-", "--plan-out", planPath()}, bom + R"({"id":"42"})");
  ASSERT_EQ(planned.status, 0) << planned.message;
  const std::string marked = state_.root() + "/marked-plan.json";
  writePrivate(marked, bom + readPrivate(planPath(), 65536));
  const Plan plan = readPlan(marked);
  EXPECT_EQ(plan.Digest, readPlan(planPath()).Digest);
  writePrivate(approvalPath(plan.Digest), approvalRecord(localKey(), plan));

  const std::string utf16Plan = state_.root() + "/utf16-plan.json";
  writePrivate(utf16Plan, std::string("\xFF\xFE{\0}\0", 6));
  const std::string params = state_.root() + "/params.json";
  writePrivate(params, bom + R"({"id":"42"})");
  EXPECT_EQ(call({"server", "Reboot", "--input", "-", "--execute", "--approved-plan", utf16Plan},
                 std::string("{\0\"\0", 4))
                .message,
            kUtf16);
  EXPECT_EQ(call({"server", "Reboot", "--input", params, "--execute", "--approved-plan", utf16Plan})
                .message,
            kUtf16);
  EXPECT_EQ(requests(), 0u);

  const Call done =
      call({"server", "Reboot", "--input", params, "--execute", "--approved-plan", marked});
  ASSERT_EQ(done.status, 0) << done.message;
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(site_.requests()[0].body, R"({"id":"42"})");
}

TEST_F(OperationCall, EightProcessesExecuteOnePlanOnce) {
  const Plan plan = planAndApprove();

  // Eight real processes, started together, all pointed at the test site; a process that paces
  // after the winner waits 50 ms instead of a second before it finds the approval spent.
  std::map<std::string, std::string> env = state_.childEnvironment();
  env["DV_TEST_SITE_PORT"] = std::to_string(site_.port());
  env["DV_TEST_SITE_CA"] = site_.caFile();
  env["DV_TEST_REQUEST_SPACING_MS"] = "50";
  const std::vector<dvtest::Run> runs = dvtest::runTogether(
      8, DV_SITE_BINARY,
      {"server", "Reboot", "--id", "42", "--execute", "--approved-plan", planPath()},
      dvtest::withEnv(env));
  int succeeded = 0, refused = 0;
  for (const dvtest::Run& r : runs) {
    succeeded += r.status == 0;
    // A process that meets the pacing lock of another has not spent the approval.
    refused += r.status == 1 &&
               (r.err.find("批准已经消费，禁止再次执行同一计划") != std::string::npos ||
                r.err.find("已有 CLI 请求执行中，请稍后重试") != std::string::npos ||
                r.err.find("需要用户批准执行计划，或该计划已经执行") != std::string::npos);
  }
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(requests(), 1u);
}

// An approval is spent only as the request goes out: a busy pacing lock or bad caller metadata
// refuses the call and leaves the approval for the next try.
TEST_F(OperationCall, AnApprovalIsSpentOnlyOnSending) {
  const Plan plan = planAndApprove();
  const std::vector<std::string> execute = {"server",    "Reboot",          "--id",    "42",
                                            "--execute", "--approved-plan", planPath()};

  const std::string lock = joinPath(stateDir(), "request.lock");
  dvtest::writeFile(lock, "");  // another process is in its pacing step
  EXPECT_EQ(call(execute).message, "已有 CLI 请求执行中，请稍后重试");
  std::filesystem::remove(lock);
  state_.set("DV_CALLER_NAME", "bad name");
  EXPECT_EQ(call(execute).message, "AI caller metadata 无效");
  state_.set("DV_CALLER_NAME", "");
  EXPECT_EQ(requests(), 0u);
  EXPECT_FALSE(fileStatus(consumptionMarkerPath(plan.Digest)).has_value());

  const Call done = call(execute);
  ASSERT_EQ(done.status, 0) << done.message;
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(call(execute).message, "需要用户批准执行计划，或该计划已经执行");
  EXPECT_EQ(requests(), 1u);
}

// A write that could never be sent, a GET whose 20 KB of parameters exceed the query bound, is
// refused as it is planned: no plan, no approval key, nothing sent. A plan for it that was
// approved all the same (by a build that planned it) is refused before its approval is spent.
TEST_F(OperationCall, ARequestThatCannotBeSentIsNotPlannedAndSpendsNoApproval) {
  logIn();
  const std::string document = state_.root() + "/params.json";
  writePrivate(document, R"({"note":")" + std::string(20000, 'a') + R"("})");
  const Value params = decodeObject(readPrivate(document, 65536));
  const std::vector<std::string> plan = {"native-dcim", "RefreshPowerStatus", "--input",
                                         document,      "--plan-out",         planPath()};
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(state_.root())) {
      found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> before = names();
  const Call planned = call(plan);
  EXPECT_EQ(planned.message, "查询参数超过 16 KiB");
  EXPECT_TRUE(planned.out.empty());
  EXPECT_EQ(names(), before) << "something was written";

  // The same plan made as the plan maker would without that check, and approved.
  const CatalogIndex catalog = loadCatalog();
  const Operation& op = findOperation(catalog, "native-dcim", "RefreshPowerStatus");
  Plan old;
  old.Version = 1;
  old.Service = op.Service;
  old.Action = op.Action;
  old.Method = op.Method;
  old.Path = std::string(op.Path);
  old.Risk = op.Risk;
  old.Site = kSiteOrigin;
  old.Catalog = catalogHash();
  old.Preview = params.clone();
  old.Created = nowSeconds();
  old.Expires = old.Created + 600;
  old.Nonce = std::string(32, '0');
  old.Digest = planDigest(params, token_, old);
  writePrivate(planPath(), planFileText(old));
  writePrivate(approvalPath(old.Digest), approvalRecord(localKey(), old));
  EXPECT_EQ(call({"native-dcim", "RefreshPowerStatus", "--input", document, "--execute",
                  "--approved-plan", planPath()})
                .message,
            "查询参数超过 16 KiB");
  EXPECT_TRUE(fileStatus(approvalPath(old.Digest)).has_value());
  EXPECT_FALSE(fileStatus(consumptionMarkerPath(old.Digest)).has_value());
  EXPECT_EQ(requests(), 0u);
}

// A resource ID that looks like a mobile number stays visible wherever the plan is shown, so the
// person sees which server they approve.
TEST_F(OperationCall, ThePlanShowsItsTarget) {
  logIn();
  const Call planned = call({"server", "Reboot", "--id", "13800138000", "--plan-out", planPath()});
  ASSERT_EQ(planned.status, 0) << planned.message;
  EXPECT_NE(planned.out.find("\"path\": \"/cli-api/v1/server/13800138000/Reboot\""),
            std::string::npos)
      << planned.out;
  EXPECT_NE(planned.out.find("\"id\": \"13800138000\""), std::string::npos) << planned.out;

  const Plan plan = readPlan(planPath());
  const dvtest::Run approval = dvtest::runInTerminal(DV_BINARY, {"approve", "--plan", planPath()},
                                                     state_.childEnvironment(), "> ", "no\n");
  EXPECT_NE(approval.out.find("\"id\": \"13800138000\""), std::string::npos) << approval.out;
  EXPECT_NE(approval.out.find("\"path\": \"/cli-api/v1/server/13800138000/Reboot\""),
            std::string::npos)
      << approval.out;
  EXPECT_EQ(approval.out.find("手机号已隐藏"), std::string::npos) << approval.out;
}

// A reply that names a member after the login token does not print the token.
TEST_F(OperationCall, ATokenEchoedAsAMemberNameIsMasked) {
  logIn();
  site_.route("/cli-api/v1/account/GetUser",
              {200,
               {{"Content-Type", "application/json"}},
               R"({"status":200,"data":{")" + token_ + R"(":{"seen":true}}})"});
  for (const char* format : {"json", "table"}) {
    const Call c = call({"account", "GetUser", "--output", format});
    ASSERT_EQ(c.status, 0) << c.message;
    EXPECT_EQ(c.out.find(token_), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("[已隐藏]"), std::string::npos) << c.out;
  }
}

TEST_F(OperationCall, PlanOfAnotherCatalogIsRefused) {
  logIn();
  ASSERT_EQ(call({"server", "Reboot", "--id", "42", "--plan-out", planPath()}).status, 0);
  const std::string changed = std::string(embeddedCatalog()) + "\r\n";
  setEmbeddedCatalogForTesting(changed);
  const Call c =
      call({"server", "Reboot", "--id", "42", "--execute", "--approved-plan", planPath()});
  setEmbeddedCatalogForTesting({});
  EXPECT_EQ(c.message, "执行计划已过期、版本变化或内容异常，请重新生成");
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace dv
