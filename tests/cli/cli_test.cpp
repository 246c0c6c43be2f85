// The real binary: every top-level route, its documents and its messages.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/encoding.h"
#include "base/failure.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "catalog/catalog.h"
#include "catalog/catalog_testing.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/discovery.h"
#include "support/process.h"
#include "sys/crypto.h"

namespace dv {
namespace {

using dvtest::envelope;
using dvtest::runDv;

// A failure writes exactly the envelope on standard error, nothing on standard output.
void expectFailure(const std::vector<std::string>& args, const std::string& message,
                   const dvtest::RunOptions& options = {}) {
  const dvtest::Run r = runDv(args, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, envelope(message));
}

const char kHelp[] =
    "{\n"
    "  \"name\": \"鸥岭 Dravon CLI\",\n"
    "  \"security\": \"固定 HTTPS 主站、禁止重定向、自动脱敏、禁止未知 API "
    "和身份参数、写操作无自动重试。\",\n"
    "  \"site\": \"https://www.dravon.example\",\n"
    "  \"usage\": [\n"
    "    \"dv api list | search \\u003ckeyword\\u003e | describe \\u003cservice\\u003e "
    "\\u003cAction\\u003e\",\n"
    "    \"dv \\u003cservice\\u003e \\u003cAction\\u003e --help\",\n"
    "    \"dv \\u003cservice\\u003e \\u003cAction\\u003e --id 123 --output json\",\n"
    "    \"dv \\u003cservice\\u003e \\u003cAction\\u003e --input private.json --plan-out "
    "plan.json\",\n"
    "    \"dv approve --plan plan.json\",\n"
    "    \"dv \\u003cservice\\u003e \\u003cAction\\u003e --input private.json --execute "
    "--approved-plan plan.json\",\n"
    "    \"dv auth import --input -\",\n"
    "    \"dv auth login\",\n"
    "    \"dv auth status | whoami | logout\",\n"
    "    \"dv doctor\",\n"
    "    \"dv completion powershell|bash\"\n"
    "  ],\n"
    "  \"version\": \"0.2.0\",\n"
    "  \"write_policy\": "
    "\"写操作先生成计划；由用户在交互终端批准；批准与参数和当前 JWT 绑定，10 "
    "分钟有效，一次使用。\"\n"
    "}\n";

TEST(Cli, Help) {
  // Words after "--help" or "help" are ignored, even a service name, and no arguments at all gives
  // the same text. The first element is spelled out as a vector because the bare braces after it
  // have no type to deduce.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--help"},
                                               {"--help", "x", "y"},
                                               {"help"},
                                               {"help", "Knowledgebase"}}) {
    const dvtest::Run r = runDv(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
  }
  // "-h" is one word naming no service.
  expectFailure({"-h"}, "未知服务，使用 dv api list");
}

TEST(Cli, Version) {
  // The hash and the operation count are computed from the catalog, so editing the catalog needs
  // no change here; the version number is a literal and does.
  const std::string expected =
      "{\n  \"catalog_sha256\": \"" +
      hexLower(sha256(dvtest::readFile(DV_SOURCE_DIR "/catalog/catalog.json"))) +
      "\",\n  \"operations\": " + std::to_string(loadCatalog().size()) +
      ",\n  \"version\": \"0.2.0\"\n}\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"}, {"--version"}, {"version", "extra", "words"}}) {
    const dvtest::Run r = runDv(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
  }
  // The hash function must agree with the bytes built into the program, while the check above ties
  // the printed hash to the source file.
  EXPECT_EQ(catalogHash(), hexLower(sha256(embeddedCatalog())));
}

TEST(Cli, ServiceListing) {
  const Catalog catalog = decodeCatalog(embeddedCatalog());
  std::size_t rows = 0;
  for (const Operation& op : catalog.Operations) rows += op.Service == "server";
  // Without rows the comparison below could pass as 0 == 0 and prove nothing.
  ASSERT_GT(rows, 0u);
  const dvtest::Run r = runDv({"server"});
  EXPECT_EQ(r.status, 0);
  std::size_t objects = 0;
  // A newline, two spaces and a brace mark an element of the outermost array. An object nested
  // deeper is indented further and is not counted.
  for (std::size_t at = r.out.find("\n  {"); at != std::string::npos;
       at = r.out.find("\n  {", at + 1)) {
    ++objects;
  }
  EXPECT_EQ(objects, rows);
  EXPECT_NE(r.out.find("    \"action\": \"Reboot\",\n    \"enabled\": true,\n    \"risk\": "
                       "\"destructive\",\n    \"title\": "),
            std::string::npos);
  // Service names are matched with their case: "server" lists, "Server" is unknown.
  expectFailure({"Server"}, "未知服务，使用 dv api list");
}

TEST(Cli, RouteMessages) {
  // The "approve" and "completion" rows cover too few words, too many and a wrong one. "API" and
  // "getuser" differ from real names only in case, which is enough to be unknown.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"approve"}, "使用 dv approve --plan plan.json"},
      {{"approve", "--plan"}, "使用 dv approve --plan plan.json"},
      {{"approve", "--plan", "a", "b"}, "使用 dv approve --plan plan.json"},
      {{"approve", "--plans", "a"}, "使用 dv approve --plan plan.json"},
      {{"completion"}, "选择 powershell 或 bash"},
      {{"completion", "bash", "x"}, "选择 powershell 或 bash"},
      {{"completion", "zsh"}, "completion 支持 bash/powershell"},
      {{"API", "list"}, "未知命令；使用 dv api list / dv api search 发现接口"},
      {{"account", "getuser"}, "未知命令；使用 dv api list / dv api search 发现接口"},
      // Text from the command line reaches the envelope escaped.
      {{"news", "News", "--<b>&", "1"}, "未知参数 \\u003cb\\u003e\\u0026，使用 --help"},
  };
  for (const auto& c : cases) {
    // The guard keeps a row with an empty argument list from indexing a missing first word.
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    expectFailure(c.args, c.message);
  }
}

// This calls run() inside the test process, because string streams cannot be handed to the real
// binary. The test writes no plan.json: the refusal expected is about the terminal, not about the
// file.
TEST(Cli, ApproveNeedsAnOsStream) {
  StringInput in("");
  StringOutput out;
  try {
    run({"approve", "--plan", "plan.json"}, in, out);
    // Reached only if run() returns without throwing.
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), "批准需要交互终端");
  }
}

TEST(Discovery, ApiCommand) {
  const Catalog catalog = decodeCatalog(embeddedCatalog());
  const dvtest::Run all = runDv({"api"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(runDv({"api", "list", "extra"}).out, all.out);
  std::size_t rows = 0;
  // Four spaces of indentation place the field directly inside a record of the outer array, so one
  // match stands for one operation.
  for (std::size_t at = all.out.find("\n    \"service\": "); at != std::string::npos;
       at = all.out.find("\n    \"service\": ", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, catalog.Operations.size());

  const dvtest::Run reboot = runDv({"api", "search", "reboot"});
  EXPECT_EQ(reboot.status, 0);
  EXPECT_NE(reboot.out.find("\"action\": \"Reboot\""), std::string::npos);
  EXPECT_EQ(runDv({"api", "search", "REBOOT"}).out, reboot.out);
  EXPECT_NE(runDv({"api", "search", "会员基础"}).out.find("\"action\": \"GetUser\""),
            std::string::npos);
  // Finding nothing is an empty array, not a failure envelope.
  EXPECT_EQ(runDv({"api", "search", "no-such-word-anywhere"}).out, "[]\n");

  const dvtest::Run one = runDv({"api", "describe", "server", "Reboot"});
  EXPECT_EQ(one.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test. The record is a
  // bare object, not an array of one.
  EXPECT_EQ(one.out.rfind("{\n  \"service\": \"server\",\n  \"action\": \"Reboot\",", 0), 0u);

  const std::string usage = "使用 dv api list / search 关键词 / describe 服务 操作";
  // A wrong number of words or a wrongly cased subcommand gives the usage message. A well-formed
  // "describe" with an unknown Action gives the unknown-command message instead.
  expectFailure({"api", "describe", "server"}, usage);
  expectFailure({"api", "search"}, usage);
  expectFailure({"api", "search", "a", "b"}, usage);
  expectFailure({"api", "List"}, usage);
  expectFailure({"api", "describe", "server", "reboot"},
                "未知命令；使用 dv api list / dv api search 发现接口");
}

TEST(Discovery, SearchMatchesJoinedFields) {
  const CatalogIndex catalog = loadCatalog();
  // A keyword with a space can match across service and Action; the description is not searched.
  const std::vector<std::size_t> joined = searchRows(catalog, "news news");
  // Must stop the test here, since joined[0] is read next.
  ASSERT_FALSE(joined.empty());
  EXPECT_EQ(catalog.row(joined[0]).Action, "News");
  EXPECT_EQ(searchRows(catalog, "").size(), catalog.size());
  EXPECT_TRUE(searchRows(catalog, "复用当前兼容控制器").empty());
  // Stray bytes of UTF-8 are no characters: they match no part of "重" (E9 87 8D) or any other.
  EXPECT_FALSE(searchRows(catalog, "重").empty());
  // These are the first byte, the last two and the first two of that character. A plain byte
  // search would find all three inside it.
  for (const char* stray : {"\xE9", "\x87\x8D", "\xE9\x87"}) {
    EXPECT_TRUE(searchRows(catalog, stray).empty()) << stray;
  }
  // One pass over all the search texts finds what each row's own text holds, and the records
  // come out as the writer writes the operations found.
  for (const char* keyword : {"reboot", "server", "e", "REBOOT", "get", "重", " ", "", "zzz"}) {
    SCOPED_TRACE(keyword);
    // The expected rows, found the slow way in ascending order. Comparing whole vectors also
    // rejects duplicates, another order, or a match that runs from one row's text into the next.
    std::vector<std::size_t> each;
    // The needle is lowered before the comparison, so "REBOOT" and "reboot" must select the same
    // rows. An empty needle is found at position 0 of any text and selects the whole catalog.
    const std::string needle = toLowerUnicode(keyword);
    for (std::size_t i = 0; i < catalog.size(); ++i) {
      if (catalog.row(i).SearchText.find(needle) != std::string_view::npos) each.push_back(i);
    }
    EXPECT_EQ(searchRows(catalog, keyword), each);
    std::string written;
    {
      JsonWriter w(written, JsonWriter::Style::Indented);
      w.beginArray();
      for (const std::size_t i : each) writeOperation(w, catalog.operation(i));
      w.endArray();
      // The binary ends its document with a newline; with no rows the expected output is "[]" and
      // that newline.
      written += '\n';
    }
    // An empty keyword still counts as a word, so it lists everything, whereas leaving it out
    // gives the usage failure.
    const dvtest::Run search = runDv({"api", "search", keyword});
    EXPECT_EQ(search.out, written);
  }
}

TEST(Discovery, Completion) {
  const dvtest::Run bash = runDv({"completion", "bash"});
  EXPECT_EQ(bash.status, 0);
  EXPECT_EQ(bash.out.rfind("complete -W '", 0), 0u);
  EXPECT_EQ(bash.out.substr(bash.out.size() - 5), "' dv\n");
  // The prefix checked above is 13 characters and the suffix 5, hence 18 in all: an output of 40
  // characters leaves 22 of words.
  const std::string words = bash.out.substr(13, bash.out.size() - 18);
  const CatalogIndex catalog = loadCatalog();
  const std::vector<std::string_view> list = completionWords(catalog, commandWords());
  EXPECT_EQ(words.substr(0, words.find(' ')), list.front());
  // Words are separated by single spaces, so three words hold two spaces. A completion word
  // containing a space would break this count.
  EXPECT_EQ(static_cast<std::size_t>(std::count(words.begin(), words.end(), ' ')) + 1, list.size());

  const dvtest::Run ps = runDv({"completion", "powershell"});
  // The whole script is compared with the bash words placed inside it, so both shells must offer
  // the same words in the same order.
  EXPECT_EQ(ps.out,
            "Register-ArgumentCompleter -Native -CommandName dv -ScriptBlock { "
            "param($wordToComplete) '" +
                words +
                "'.Split(' ') | Where-Object { $_ -like ($wordToComplete + '*') } | "
                "ForEach-Object { "
                "[System.Management.Automation.CompletionResult]::new($_,$_, "
                "'ParameterValue',$_) } }\n");
}

}  // namespace
}  // namespace dv
