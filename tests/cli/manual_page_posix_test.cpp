// The manual pages, docs/dv.1 and its Chinese docs/zh_CN/dv.1, keep up with the program: every
// top-level command, every option of the operation call and of the browser login, and every
// environment variable the program reads appear in each. The names come from the program itself
// (its help document) and from its sources, so a command, option or variable added later fails here
// until the page describes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/json.h"
#include "base/json_decode.h"
#include "support/process.h"

namespace dv {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path sourceDir() {
  return DV_SOURCE_DIR;
}

constexpr const char* kPages[] = {"docs/dv.1", "docs/zh_CN/dv.1"};

// A page as a reader sees its words: roff's escaped hyphens and font changes removed.
std::string manualText(const char* name = kPages[0]) {
  std::string page = readText(sourceDir() / name);
  EXPECT_FALSE(page.empty()) << name;
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  page = std::regex_replace(page, std::regex(R"(\\&|\\:)"), "");
  return page;
}

// True when `word` stands in `text` as a word of its own (not inside a longer name).
bool mentions(const std::string& text, const std::string& word) {
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool startOk = at == 0 || !isNameChar(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool endOk = end == text.size() || !isNameChar(text[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

std::string cliSources() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "src" / "cli")) {
    if (entry.path().extension() == ".cpp") all += readText(entry.path());
  }
  return all;
}

// The command words of the help document's usage lines: the first word after "dv" and the
// alternatives that follow a command ("api list | search …", "auth status | whoami | logout").
std::set<std::string> usageWords() {
  const dvtest::Run help = dvtest::runDv({"help"});
  EXPECT_EQ(help.status, 0) << help.err;
  const Value doc = decodeObject(help.out);
  std::set<std::string> words;
  const std::regex word(R"((?:^dv |\| ?)([a-z][a-z-]*))");
  for (const Value& line : doc.find("usage")->items()) {
    for (const std::string& w : matches(line.text(), word)) words.insert(w);
    std::smatch second;
    const std::string text = line.text();
    if (std::regex_search(text, second, std::regex(R"(^dv [a-z]+ ([a-z]+))"))) {
      words.insert(second[1].str());
    }
  }
  return words;
}

// The top-level words the program routes: from a table of commands ({"word", ...}) when the
// command line has one, else from the comparisons of its router.
std::set<std::string> routedWords() {
  const std::string sources = cliSources();
  std::set<std::string> words;
  const std::size_t table = sources.find("kCommands");
  if (table != std::string::npos) {
    const std::string rest = sources.substr(table, sources.find("};", table) - table);
    words = matches(rest, std::regex(R"re(\{\s*"([a-z-]+)")re"));
  }
  for (const std::string& w : matches(sources, std::regex(R"re(first == "([a-z-]+)")re"))) {
    words.insert(w);
  }
  return words;
}

TEST(ManualPage, NamesEveryTopLevelCommand) {
  const std::set<std::string> usage = usageWords();
  const std::set<std::string> routed = routedWords();
  // Both sources must have been read: the help document names these, the router routes them.
  for (const char* known : {"api", "auth", "approve", "completion", "doctor"}) {
    EXPECT_TRUE(usage.contains(known)) << known << " not read from the help document";
    EXPECT_TRUE(routed.contains(known)) << known << " not read from the command line's sources";
  }
  EXPECT_TRUE(routed.contains("version"));
  std::set<std::string> all = usage;
  all.insert(routed.begin(), routed.end());
  for (const char* name : kPages) {
    const std::string page = manualText(name);
    for (const std::string& command : all) {
      EXPECT_TRUE(mentions(page, command)) << name << " does not mention the command " << command;
    }
    EXPECT_TRUE(mentions(page, "--help") && mentions(page, "--version")) << name;
  }
}

TEST(ManualPage, NamesEveryOption) {
  const std::regex option(R"re("(--?[a-z][a-z-]*)")re");
  std::set<std::string> options = matches(readText(sourceDir() / "src/cli/options.cpp"), option);
  for (const char* known : {"--input", "--output", "--fields", "--timeout", "--plan-out",
                            "--approved-plan", "--execute", "--help", "-h"}) {
    EXPECT_TRUE(options.contains(known)) << known << " not read from src/cli/options.cpp";
  }
  const std::set<std::string> login =
      matches(readText(sourceDir() / "src/cli/auth_command.cpp"), option);
  EXPECT_TRUE(login.contains("--no-browser") && login.contains("--scope"));
  options.insert(login.begin(), login.end());
  for (const char* page : kPages) {
    const std::string text = manualText(page);
    for (const std::string& name : options) {
      EXPECT_TRUE(mentions(text, name)) << page << " does not mention the option " << name;
    }
  }
}

TEST(ManualPage, NamesEveryEnvironmentVariable) {
  std::set<std::string> variables;
  const std::regex read(R"re(environment\("([A-Z_][A-Z0-9_]*)"\))re");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceDir() / "src")) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    for (const std::string& v : matches(readText(entry.path()), read)) variables.insert(v);
  }
  for (const char* known : {"DV_TOKEN", "DV_CALLER_TYPE", "DV_CALLER_NAME", "DV_SKILL_NAME",
                            "XDG_CONFIG_HOME", "HOME", "APPDATA"}) {
    EXPECT_TRUE(variables.contains(known)) << known << " not read from the sources";
  }
  for (const char* page : kPages) {
    const std::string text = manualText(page);
    for (const std::string& name : variables) {
      EXPECT_TRUE(mentions(text, name)) << page << " does not mention the variable " << name;
    }
  }
}

// The matching itself: a name inside a longer one is no mention, and roff's escapes are read.
TEST(ManualPage, MentionsMeansAWordOfItsOwn) {
  EXPECT_TRUE(mentions("use --plan-out here", "--plan-out"));
  EXPECT_FALSE(mentions("use --plan-out here", "--plan"));
  EXPECT_FALSE(mentions("DV_TOKENS", "DV_TOKEN"));
  EXPECT_FALSE(mentions("XDG_CONFIG_HOME", "HOME"));
  EXPECT_TRUE(mentions(manualText(), "--approved-plan"));  // written \-\-approved\-plan
}

}  // namespace
}  // namespace dv
