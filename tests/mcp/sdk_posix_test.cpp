// dv-mcp as agent hosts use it: the protocol's official TypeScript client (client.mjs, on
// Node) starts the server, which runs the test build of dv beside it against the test site.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/json_writer.h"
#include "mcp/mcp_child.h"
#include "support/jwt.h"
#include "support/process.h"
#include "support/test_site.h"

namespace dv {
namespace {

std::string compact(const Value& v) {
  return toJson(v, JsonWriter::Style::Compact);
}

// Each test gets its own site, folders and token. Nothing is started until connect(), so a test
// can still add routes or environment variables first.
class McpClient : public ::testing::Test {
 protected:
  McpClient() {
    // The body carries an e-mail address and angle brackets, so the read test can see both masking
    // and escaping.
    site_.route(
        "/cli-api/v1/news/News",
        {200,
         {{"Content-Type", "application/json"}},
         R"({"status":200,"data":{"news":[{"title":"<b>","contact":"ops@example.com"}]}})"});
    site_.route("/cli-api/v1/server/42/Reboot",
                {200, {{"Content-Type", "application/json"}}, R"({"status":200,"msg":"ok"})"});
    // The server and the dv it runs, side by side in a folder of their own.
    namespace fs = std::filesystem;
    // The server runs the dv it finds in its own folder, so both are copied into one, and the test
    // build must be named plain "dv" there.
    fs::copy_file(DV_MCP_BINARY, bin_.file("dv-mcp"));
    fs::copy_file(DV_SITE_BINARY, bin_.file("dv"));
    // Pointing the configuration folder at state_ keeps plans and settings of a test away from the
    // user's own. dvDirectly and the approval in the terminal use the same folder, so they see the
    // same state.
    environment_ = {{"XDG_CONFIG_HOME", state_.path()},
                    {"DV_TEST_SITE_PORT", std::to_string(site_.port())},
                    {"DV_TEST_SITE_CA", site_.caFile()},
                    {"DV_TOKEN", token_}};
  }

  // ASSERT_ leaves only this function, not the test that called it. The extra variables are added
  // after the common ones.
  void connect(std::vector<std::pair<std::string, std::string>> extra = {}) {
    auto env = environment_;
    env.insert(env.end(), extra.begin(), extra.end());
    client_ = std::make_unique<dvtest::LineChild>(
        DV_NODE, std::vector<std::string>{DV_MCP_CLIENT, bin_.file("dv-mcp")}, env);
    ASSERT_TRUE(client_->started());
    // The client first writes one line about the connection. It has to be read here, or each later
    // command would get the answer to the one before it.
    connected_ = client_->lineValue();
    ASSERT_NE(connected_.find("connected"), nullptr)
        << compact(connected_)
        << " (is the client installed? scripts/setup runs npm ci in tests/mcp)";
  }

  // One command of client.mjs: what it printed.
  Value command(const std::string& json) {
    // One line out, one line back: commands are strictly paired with answers, so nothing may be
    // sent without reading its reply.
    EXPECT_TRUE(client_->send(json));
    return client_->lineValue();
  }
  // A tools/call: its result.
  Value call(const std::string& tool, const std::string& arguments = "{}") {
    // The arguments are pasted in as raw JSON and must be a complete object.
    Value answer = command(R"({"call":")" + tool + R"(","arguments":)" + arguments + "}");
    const Value* result = answer.find("result");
    EXPECT_NE(result, nullptr) << compact(answer);
    // The result points into the local answer, hence the clone. A protocol error has no "result"
    // and counts as a failure here, so tests that expect one use command() instead.
    return result != nullptr ? result->clone() : Value::object();
  }
  // Needs a real tool result whose first content item is text; the empty object call() returns
  // after a failure will not do.
  static std::string textOf(const Value& result) {
    return result.find("content")->items()[0].find("text")->text();
  }
  // A result without the isError key counts as a success.
  static bool isError(const Value& result) {
    const Value* e = result.find("isError");
    return e != nullptr && e->asBool();
  }
  // The identifier and the message of a failure.
  static std::string errorId(const Value& result) {
    // Gives "" when the structured content holds no error. The structured content itself must be
    // there.
    const Value* error = result.find("structuredContent")->find("error");
    return error != nullptr ? error->find("id")->text() : "";
  }
  static std::string errorMessage(const Value& result) {
    const Value* error = result.find("structuredContent")->find("error");
    return error != nullptr ? error->find("message")->text() : "";
  }

  // What the dv beside the server prints for these words, run directly.
  dvtest::Run dvDirectly(const std::vector<std::string>& words) {
    // Uses the server's own environment, so that the output can be compared byte for byte with
    // what a tool returned.
    std::map<std::string, std::string> env(environment_.begin(), environment_.end());
    env["HOME"] = state_.path();
    return dvtest::runProgram(bin_.file("dv"), words, dvtest::withEnv(env));
  }

  // Members are destroyed in reverse order: the client goes first, and the folders and the site
  // its programs use go after it.
  dvtest::TestSite site_;
  dvtest::TempDir bin_;
  dvtest::TempDir state_;
  const std::string token_ = dvtest::jwt(nowSeconds() + 3600);
  std::vector<std::pair<std::string, std::string>> environment_;
  std::unique_ptr<dvtest::LineChild> client_;
  Value connected_;
};

TEST_F(McpClient, EachToolGivesWhatDvPrints) {
  connect();
  const Value* info = connected_.find("connected");
  EXPECT_EQ(compact(*info->find("serverInfo")), R"({"name":"dv-mcp","version":"0.2.0"})");
  EXPECT_NE(info->find("instructions")->text().find("批准"), std::string::npos);

  const Value listed = command(R"({"list":true})");
  std::vector<std::string> names;
  for (const Value& t : listed.find("result")->find("tools")->items()) {
    names.push_back(t.find("name")->text());
  }
  EXPECT_EQ(names.size(), 6u);

  struct Case {
    std::string tool, arguments;
    std::vector<std::string> words;
  };
  // Each tool is paired with the command line it should amount to. All three commands are answered
  // without the network, which the last check of the test confirms for both the tools and the
  // direct runs.
  for (const Case& c : std::vector<Case>{
           {"dv_search", R"({"keyword":"reboot"})", {"api", "search", "reboot"}},
           {"dv_describe",
            R"({"service":"server","action":"Reboot"})",
            {"api", "describe", "server", "Reboot"}},
           {"dv_auth_status", "{}", {"auth", "status"}},
       }) {
    SCOPED_TRACE(c.tool);
    const Value result = call(c.tool, c.arguments);
    EXPECT_FALSE(isError(result)) << compact(result);
    const dvtest::Run direct = dvDirectly(c.words);
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(textOf(result), direct.out);
    // The document itself, an object as it is and anything else under "result".
    const Decoded printed = decodeValue(direct.out, kLenientRules);
    // A printed list, for example [1], would appear as {"result":[1]}, because structured content
    // has to be an object.
    EXPECT_EQ(compact(*result.find("structuredContent")),
              printed.Value.isObject() ? compact(printed.Value)
                                       : R"({"result":)" + compact(printed.Value) + "}");
  }
  EXPECT_TRUE(site_.requests().empty());
}

TEST_F(McpClient, AReadIsMaskedAsDvMasksItAndSentAsAnAgent) {
  connect();
  const Value result = call("dv_read", R"({"service":"news","action":"News",)"
                                       R"("parameters":{"limit":5}})");
  ASSERT_FALSE(isError(result)) << compact(result);
  EXPECT_NE(textOf(result).find("o***@example.com"), std::string::npos) << textOf(result);
  EXPECT_EQ(textOf(result).find("ops@"), std::string::npos);
  // The site sent title before contact and plain angle brackets; the output has its keys sorted
  // and the brackets escaped.
  EXPECT_EQ(compact(*result.find("structuredContent")->find("data")),
            R"({"news":[{"contact":"o***@example.com","title":"\u003cb\u003e"}]})");
  const dvtest::Run direct = dvDirectly({"news", "News", "--limit", "5"});
  EXPECT_EQ(textOf(result), direct.out);

  const std::vector<dvtest::RecordedRequest> sent = site_.requestsTo("/cli-api/v1/news/News");
  // One request comes from the tool and one from the direct run. The tool ran first, so sent[0] is
  // the one whose caller headers are checked.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "limit=5");
  EXPECT_EQ(sent[0].header("X-DV-Caller-Type"), "ai_agent");
  // The client calls itself "dv tests": the space does not fit the name pattern.
  EXPECT_EQ(sent[0].header("X-DV-Caller-Name"), "dvtests");
  EXPECT_EQ(sent[0].header("X-DV-Skill-Name"), "dv-mcp");

  // Only the chosen field is left, in the indented form that dv prints.
  const Value projected =
      call("dv_read", R"({"service":"news","action":"News","fields":"status"})");
  EXPECT_EQ(textOf(projected), "{\n  \"status\": 200\n}\n");
}

TEST_F(McpClient, TheHostsCallerNamesWin) {
  // Without these variables the headers would be "dvtests" and "dv-mcp", as the test above shows.
  connect({{"DV_CALLER_NAME", "host-agent"}, {"DV_SKILL_NAME", "ops_skill"}});
  ASSERT_FALSE(isError(call("dv_read", R"({"service":"news","action":"News"})")));
  // at() throws if nothing was sent, so a missing request fails the test instead of reading past
  // the end.
  const dvtest::RecordedRequest sent = site_.requests().at(0);
  EXPECT_EQ(sent.header("X-DV-Caller-Name"), "host-agent");
  EXPECT_EQ(sent.header("X-DV-Skill-Name"), "ops_skill");
}

TEST_F(McpClient, ReadRefusesAWriteAndSendsNothing) {
  connect();
  // Three kinds of refusal: an operation that writes, words that are commands of dv and not
  // services, and an unknown action. Action names are case-sensitive, so "reboot" is unknown where
  // "Reboot" is a write.
  for (const auto& [arguments, id] : std::vector<std::pair<std::string, std::string>>{
           {R"({"service":"server","action":"Reboot","parameters":{"id":"42"}})", "mcp.read_only"},
           {R"({"service":"auth","action":"logout"})", "mcp.command_word"},
           {R"({"service":"approve","action":"--plan"})", "mcp.command_word"},
           {R"({"service":"server","action":"reboot"})", "cli.unknown_command"}}) {
    const Value result = call("dv_read", arguments);
    EXPECT_TRUE(isError(result)) << arguments;
    // On a failure the text shown to the agent is the bare message; the identifier is only in the
    // structured content.
    EXPECT_EQ(textOf(result), errorMessage(result));
    EXPECT_EQ(errorId(result), id) << arguments;
  }
  EXPECT_EQ(errorMessage(call("dv_read", R"({"service":"server","action":"Reboot"})")),
            "dv_read 只调用只读接口；写操作先用 dv_plan 生成计划");
  EXPECT_TRUE(site_.requests().empty());
  // A logged-in agent is still logged in: nothing logged out.
  EXPECT_NE(textOf(call("dv_auth_status")).find("\"configured\": true"), std::string::npos);
}

TEST_F(McpClient, APlanApprovedByThePersonIsExecutedOnce) {
  connect();
  const std::string parameters = R"({"id":"42"})";
  const Value planned =
      call("dv_plan", R"({"service":"server","action":"Reboot","parameters":)" + parameters + "}");
  ASSERT_FALSE(isError(planned)) << compact(planned);
  const Value& s = *planned.find("structuredContent");
  const std::string planId = s.find("plan_id")->text();
  // The plan is a file named after its identifier, kept under the configuration folder. The
  // approve command quotes its full path.
  const std::string path = state_.path() + "/Dravon/cli/plans/" + planId + ".json";
  EXPECT_EQ(s.find("approve_command")->text(), "dv approve --plan " + path);
  EXPECT_EQ(s.find("plan")->find("service")->text(), "server");
  EXPECT_TRUE(site_.requests().empty());

  const std::string execute = R"({"plan_id":")" + planId + R"(","parameters":)" + parameters + "}";
  // An execution before approval must be refused without reaching the site, and the plan must stay
  // usable for the approval that follows.
  const Value early = call("dv_execute", execute);
  EXPECT_EQ(errorMessage(early), "需要用户批准执行计划，或该计划已经执行");
  EXPECT_EQ(errorId(early), "plan.need_approval");
  EXPECT_TRUE(site_.requests().empty());

  // The person approves in their own console.
  const std::string digest = s.find("plan")->find("digest")->text();
  // Approval is given at a terminal: at the "> " prompt the person types EXECUTE, the service, the
  // action and the first 12 characters of the plan's digest. It shares the plan through the same
  // XDG_CONFIG_HOME.
  const dvtest::Run approved = dvtest::runInTerminal(
      DV_BINARY, {"approve", "--plan", path}, {{"XDG_CONFIG_HOME", state_.path()}}, "> ",
      "EXECUTE server Reboot " + digest.substr(0, 12) + "\n");
  ASSERT_EQ(approved.status, 0) << approved.out;

  // Other parameters than the plan's are refused by its digest, and use nothing up.
  EXPECT_EQ(
      errorId(call("dv_execute", R"({"plan_id":")" + planId + R"(","parameters":{"id":"43"}})")),
      "plan.changed");
  // Succeeds although two attempts were refused before it, which shows that a refusal does not use
  // the approval up.
  const Value done = call("dv_execute", execute);
  ASSERT_FALSE(isError(done)) << compact(done);
  EXPECT_EQ(textOf(done), "{\n  \"msg\": \"ok\",\n  \"status\": 200\n}\n");
  EXPECT_EQ(site_.requestsTo("/cli-api/v1/server/42/Reboot").size(), 1u);

  // The second run fails with some plan error, of which only the prefix is checked. What matters
  // is that the request count stays at one.
  const Value again = call("dv_execute", execute);
  EXPECT_TRUE(isError(again));
  EXPECT_EQ(errorId(again).substr(0, 5), "plan.") << errorMessage(again);
  EXPECT_EQ(site_.requests().size(), 1u);
}

TEST_F(McpClient, PlanIdsThatAreNotNamesAreRefused) {
  connect();
  // Slashes, dots and the empty string are refused by the form of the identifier, so none of these
  // can name a file outside the plans folder.
  for (const std::string& id :
       std::vector<std::string>{"../x", "..", "/etc/passwd", "a.json", ""}) {
    const Value result = call("dv_execute", R"({"plan_id":")" + id + R"("})");
    EXPECT_EQ(errorMessage(result), "plan_id 无效：只能由字母、数字和 - 组成") << id;
    EXPECT_EQ(errorId(result), "mcp.bad_plan_id");
  }
  // A name that is well formed but no plan of ours.
  EXPECT_TRUE(isError(call("dv_execute", R"({"plan_id":"no-such-plan"})")));
  // Wrong arguments are the protocol's invalid parameters.
  for (const std::string& bad : {std::string(R"({"call":"dv_execute","arguments":{}})"),
                                 std::string(R"({"call":"dv_login","arguments":{}})")}) {
    // These answers carry "error" instead of "result", so call() would record a failure; command()
    // gives the raw answer.
    const Value answer = command(bad);
    ASSERT_NE(answer.find("error"), nullptr) << compact(answer);
    EXPECT_EQ(answer.find("error")->find("code")->text(), "-32602");
  }
  EXPECT_TRUE(site_.requests().empty());
}

TEST_F(McpClient, ACancelledReadEndsItsDvAndTheNextCallRuns) {
  // The answer is held back for 5 seconds, far longer than the 500 ms after which the client gives
  // up.
  site_.route("/cli-api/v1/account/GetUser", {200,
                                              {{"Content-Type", "application/json"}},
                                              R"({"status":200})",
                                              std::chrono::milliseconds(5000)});
  connect();
  const auto start = std::chrono::steady_clock::now();
  const Value cancelled =
      command(R"({"call":"dv_read","arguments":{"service":"account","action":"GetUser"},)"
              R"("abortAfterMs":500})");
  EXPECT_NE(cancelled.find("error"), nullptr) << compact(cancelled);
  // The dv it ran removed its request lock as it ended, so the next read is not refused.
  const Value next = call("dv_read", R"({"service":"news","action":"News"})");
  EXPECT_FALSE(isError(next)) << compact(next);
  // The limit is shorter than the site's delay. If the cancelled dv were left to finish before the
  // next call ran, the whole would take at least 5 seconds and fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  EXPECT_EQ(client_->finish(), 0);
}

}  // namespace
}  // namespace dv
