// dv-mcp over raw pipes: what a careless or hostile client may write, and the server still
// answering a ping after each fault.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_writer.h"
#include "mcp/mcp_child.h"
#include "support/process.h"

namespace dv {
namespace {

// Has no line feed: send() adds one, and the tests that need another ending use sendRaw(). The
// string id "p" keeps its reply apart from those to the numbered requests.
const std::string kPing = R"({"jsonrpc":"2.0","id":"p","method":"ping"})";

// One server serves all steps of a test, so a fault that upset its state would show up in a later
// step.
class RawServer : public ::testing::Test {
 protected:
  RawServer() : server_(DV_MCP_BINARY, {}) {}

  // The error code of the reply to `line` (0 for a result), then a ping must still be answered.
  std::int64_t codeFor(const std::string& line) {
    // Sent raw, so the line must bring its own line feed.
    EXPECT_TRUE(server_.sendRaw(line));
    const Value reply = server_.lineValue();
    // Also proves that the fault got exactly one reply: a second one would be read here in place
    // of the ping's answer.
    pingAnswered();
    const Value* error = reply.find("error");
    if (error == nullptr) return 0;
    // Kept as JSON text, so the number 7 and the string "s" stay distinct, the latter with its
    // quotes. After a reply without an error the old value remains.
    lastErrorId_ = toJson(*reply.find("id"), JsonWriter::Style::Compact);
    return std::stoll(error->find("code")->text());
  }
  void pingAnswered() {
    EXPECT_TRUE(server_.send(kPing));
    EXPECT_EQ(server_.line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  }

  dvtest::LineChild server_;
  std::string lastErrorId_;
};

TEST_F(RawServer, FaultsAreAnsweredAndTheServerGoesOn) {
  ASSERT_TRUE(server_.started());
  // At 2 MiB this is well over the longest line the server accepts.
  const std::string big(2 * 1024 * 1024, 'x');
  struct Case {
    std::string line;
    std::int64_t code;
    std::string id;  // of the error reply
  };
  // -32700 stands for text that is not valid JSON, bad UTF-8 and trailing words included; -32600
  // for JSON that is no valid request, batches among them; -32601 for an unknown method; -32602
  // for wrong parameters. The request's id comes back where one could be read and is a string or a
  // number, otherwise null.
  const std::vector<Case> cases = {
      {"not json\n", -32700, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} trailing\n", -32700, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}\n", -32700, "null"},
      {"[" + kPing + "," + kPing + "]\n", -32600, "null"},
      {"[]\n", -32600, "null"},
      {"42\n", -32600, "null"},
      {"{\"jsonrpc\":\"1.0\",\"id\":7,\"method\":\"ping\"}\n", -32600, "7"},
      {"{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n", -32600, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":5}\n", -32600, "8"},
      {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"resources/list\"}\n", -32601, "9"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"tools/call\",\"params\":{\"name\":"
       "\"dv_approve\"}}\n",
       -32602, "\"s\""},
      {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"tools/call\",\"params\":{\"name\":"
       "\"dv_search\",\"arguments\":[\"reboot\"]}}\n",
       -32602, "10"},
      {"{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"tools/call\",\"params\":{\"name\":"
       "\"dv_describe\",\"arguments\":{\"service\":\"server\"}}}\n",
       -32602, "11"},
      {"{\"jsonrpc\":\"2.0\",\"id\":12,\"method\":\"tools/call\",\"params\":{\"name\":"
       "\"dv_search\",\"arguments\":{\"keyword\":1}}}\n",
       -32602, "12"},
      {"{\"jsonrpc\":\"2.0\",\"id\":13,\"method\":\"tools/call\",\"params\":{\"name\":"
       "\"dv_search\",\"arguments\":{\"keyword\":\"a\",\"shell\":\"rm\"}}}\n",
       -32602, "13"},
      {"{\"jsonrpc\":\"2.0\",\"id\":14,\"method\":\"tools/list\",\"params\":[]}\n", -32602, "14"},
      // Longer than 1 MiB: refused without being read whole, and the next line is read as usual.
      {"{\"jsonrpc\":\"2.0\",\"id\":15,\"method\":\"ping\",\"params\":{\"x\":\"" + big + "\"}}\n",
       -32600, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 120));
    // codeFor must run before the next check, since it is what sets lastErrorId_.
    EXPECT_EQ(codeFor(c.line), c.code);
    EXPECT_EQ(lastErrorId_, c.id);
  }
  // Blank lines, notifications and responses to nothing are read and not answered.
  EXPECT_TRUE(
      server_.sendRaw("\n \r\n{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                      "{\"jsonrpc\":\"2.0\",\"method\":\"no/such\"}\n"
                      "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"));
  // Had any of the lines above been answered, that reply would be read here and the comparison
  // would fail.
  pingAnswered();
  // A line of exactly 1 MiB is still a message; a request that ends with CR LF too.
  const std::string prefix =
      "{\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\",\"params\":{\"x\":\"";
  // The 3 stands for the closing quote and two braces, so the message comes to exactly kMaxLine
  // bytes. The line feed is not counted.
  const std::string fill(LineReader::kMaxLine - prefix.size() - 3, 'y');
  EXPECT_TRUE(server_.sendRaw(prefix + fill + "\"}}\n"));
  EXPECT_EQ(server_.line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  EXPECT_TRUE(server_.sendRaw(kPing + "\r\n"));
  EXPECT_EQ(server_.line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  EXPECT_EQ(server_.finish(), 0);
}

TEST_F(RawServer, InitializeAnswersWithTheClientsRevisionOrTheNewest) {
  // The first element is raw JSON, so that a number can be asked for as well. A known revision is
  // given back; an older one and the number 7 both get 2025-11-25. All four requests go to the
  // same server, which accepts being initialized again.
  for (const auto& [asked, answered] :
       std::vector<std::pair<std::string, std::string>>{{"\"2025-06-18\"", "2025-06-18"},
                                                        {"\"2025-11-25\"", "2025-11-25"},
                                                        {"\"2024-11-05\"", "2025-11-25"},
                                                        {"7", "2025-11-25"}}) {
    ASSERT_TRUE(server_.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)"
                             R"({"protocolVersion":)" +
                             asked + R"(,"capabilities":{},"clientInfo":{"name":"c"}}})"));
    const Value reply = server_.lineValue();
    const Value* result = reply.find("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->find("protocolVersion")->text(), answered);
    EXPECT_EQ(toJson(*result->find("serverInfo"), JsonWriter::Style::Compact),
              R"({"name":"dv-mcp","version":"0.2.0"})");
    EXPECT_EQ(toJson(*result->find("capabilities"), JsonWriter::Style::Compact), R"({"tools":{}})");
    EXPECT_TRUE(result->find("instructions")->isString());
    pingAnswered();
  }
  EXPECT_EQ(server_.finish(), 0);
}

TEST_F(RawServer, TheToolListIsSmall) {
  ASSERT_TRUE(server_.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  const std::string line = server_.line();
  const Decoded d = decodeValue(line, kLenientRules);
  const Value* tools = d.Value.find("result")->find("tools");
  std::vector<std::string> names;
  for (const Value& t : tools->items()) names.push_back(t.find("name")->text());
  // The order counts too, as the vectors are compared element by element.
  EXPECT_EQ(names, (std::vector<std::string>{"dv_search", "dv_describe", "dv_read", "dv_plan",
                                             "dv_execute", "dv_auth_status"}));
  const std::string result = toJson(*d.Value.find("result"), JsonWriter::Style::Compact);
  // The limit is 6144 bytes for the whole compact result, descriptions and schemas included. A
  // longer tool description can break it; the size is printed on success too, to show how much
  // room is left.
  EXPECT_LT(result.size(), 6u * 1024) << result.size();
  std::printf("tools/list result: %zu bytes\n", result.size());
  EXPECT_EQ(server_.finish(), 0);
}

TEST(RawServerInput, ClosedAtOnceEndsWithStatusZero) {
  dvtest::LineChild server(DV_MCP_BINARY, {});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.finish(), 0);
  dvtest::LineChild partial(DV_MCP_BINARY, {});
  // A last line without its line feed is still read.
  EXPECT_TRUE(partial.sendRaw(kPing));
  // Closing the input is what ends the unfinished line. The reply waits in the pipe, so it can
  // still be read after the server has exited.
  EXPECT_EQ(partial.finish(), 0);
  EXPECT_EQ(partial.line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
}

// dv-mcp in a folder of its own beside a stand-in for dv: a shell script.
class BesideAStandIn : public ::testing::Test {
 protected:
  // Only the server is copied. Until standIn() is called there is no dv beside it, which the first
  // failure case relies on.
  BesideAStandIn() { std::filesystem::copy_file(DV_MCP_BINARY, dir_.file("dv-mcp")); }
  void standIn(const std::string& script) {
    // The script needs the execute bit to be started as a program. A later call replaces the one
    // before it.
    dvtest::writeFile(dir_.file("dv"), "#!/bin/sh\n" + script, 0700);
  }
  // The result of one tools/call, the server's environment changed by `environment`.
  Value call(const std::string& params,
             const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    dvtest::LineChild server(dir_.file("dv-mcp"), {}, environment);
    EXPECT_TRUE(
        server.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}"));
    Value reply = server.lineValue();
    EXPECT_EQ(server.finish(), 0);
    const Value* result = reply.find("result");
    return result != nullptr ? result->clone() : Value::object();
  }
  // Gives "" when there is no structured content or no error in it.
  static std::string errorId(const Value& result) {
    const Value* s = result.find("structuredContent");
    const Value* error = s != nullptr ? s->find("error") : nullptr;
    return error != nullptr ? error->find("id")->text() : "";
  }
  static std::string textOf(const Value& result) {
    return result.find("content")->items()[0].find("text")->text();
  }

  dvtest::TempDir dir_;
};

TEST_F(BesideAStandIn, WordsGoAsAVectorParametersOnInputAndTheCallerIsAnAgent) {
  // Prints each word in angle brackets, then whatever arrives on standard input, then the three
  // caller variables. Word boundaries thus stay visible, and a word split by a shell would show as
  // several.
  standIn(
      "for w in \"$@\"; do printf '<%s>' \"$w\"; done; echo; cat; echo; "
      "echo \"$DV_CALLER_TYPE $DV_CALLER_NAME $DV_SKILL_NAME\"\n");
  const std::string hostile = R"(a b;'\"$(touch x)`id` *)";
  const Value searched =
      call(R"({"name":"dv_search","arguments":{"keyword":")" + hostile + R"("}})",
           {{"DV_CALLER_TYPE", "human"}, {"DV_CALLER_NAME", ""}});
  // The keyword arrives as a single word with nothing expanded, and the blank line shows that the
  // input was empty. DV_CALLER_TYPE is overwritten even though it was set to "human", while an
  // empty DV_CALLER_NAME counts as unset and becomes "mcp-client".
  EXPECT_EQ(textOf(searched),
            "<api><search><a b;'\"$(touch x)`id` *>\n\nai_agent mcp-client dv-mcp\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));

  const Value read = call(R"({"name":"dv_read","arguments":{"service":"news","action":"News",)"
                          R"("parameters":{"limit":5,"secret":"s3cret"},"fields":"status"}})",
                          {{"DV_SKILL_NAME", "ops"}});
  // The parameters travel on standard input, announced by --input and -, so their values do not
  // appear among the command's words. The fields do go as words, and a DV_SKILL_NAME that is set
  // is kept.
  EXPECT_EQ(textOf(read),
            "<news><News><--input><-><--fields><status>\n{\"limit\":5,\"secret\":\"s3cret\"}\n"
            "ai_agent mcp-client ops\n");
}

TEST_F(BesideAStandIn, FailuresOfTheDvAreResultsWithTheirIds) {
  const std::string search = R"({"name":"dv_search","arguments":{"keyword":"x"}})";
  // Has to come before the first standIn(), while no dv exists.
  EXPECT_EQ(errorId(call(search)), "mcp.dv_missing");
  // Output without end: the server has to stop reading at its limit, or the call would never
  // return.
  standIn("exec yes\n");
  EXPECT_EQ(errorId(call(search)), "mcp.output_too_large");
  // The script is killed by a signal after some output. The partial text must not be passed on as
  // a result.
  standIn("echo partial; kill -9 $$\n");
  EXPECT_EQ(errorId(call(search)), "mcp.dv_ended");
  standIn(
      "echo '{\"error\":{\"code\":\"CLI_ERROR\",\"message\":\"尚未登录；运行 dv auth "
      "login，在浏览器确认授权\"}}' >&2; exit 1\n");
  // The script's error object has a code and a message but no identifier, so "auth.not_logged_in"
  // is worked out by the server. The message itself becomes the text of the result.
  const Value result = call(search);
  EXPECT_TRUE(result.find("isError")->asBool());
  EXPECT_EQ(textOf(result), "尚未登录；运行 dv auth login，在浏览器确认授权");
  EXPECT_EQ(errorId(result), "auth.not_logged_in");
}

}  // namespace
}  // namespace dv
