// The pure parts of dv-mcp: the caller name made from a client's name, plan IDs, the approve
// line, and the reader of its input lines.
#include <gtest/gtest.h>

#include "base/patterns.h"
#include "mcp/lines.h"
#include "mcp/tools.h"

namespace dv {
namespace {

TEST(McpCallerName, ClientNamesAreMadeToFitTheNamePattern) {
  const std::string long70(70, 'a');
  for (const auto& [client, caller] :
       std::vector<std::pair<std::string, std::string>>{{"claude-code", "claude-code"},
                                                        {"Visual Studio Code", "VisualStudioCode"},
                                                        {"9 lives_agent", "lives_agent"},
                                                        {"_-42", "mcp-client"},
                                                        {"", "mcp-client"},
                                                        {"智能体 v2.1", "v21"},
                                                        {"a\x01;rm -rf /", "arm-rf"},
                                                        {long70, std::string(64, 'a')}}) {
    EXPECT_EQ(callerNameFrom(client), caller) << client;
    EXPECT_TRUE(matchesNamePattern(callerNameFrom(client)));
  }
}

TEST(McpPlanId, OnlyLettersDigitsAndHyphens) {
  for (const std::string& ok : std::vector<std::string>{"a", "0f3c-9A", std::string(64, 'b')}) {
    EXPECT_TRUE(validPlanId(ok)) << ok;
  }
  for (const std::string& bad : std::vector<std::string>{"", "../x", "..", "a/b", "a\\b", "x.json",
                                                         "a b", "C:x", std::string(65, 'b')}) {
    EXPECT_FALSE(validPlanId(bad)) << bad;
  }
  EXPECT_FALSE(validPlanId(std::string("a\0b", 3)));
}

TEST(McpApproveCommand, APathTheConsoleWouldSplitIsQuoted) {
  EXPECT_EQ(approveCommand("/home/u/.config/Dravon/cli/plans/ab-1.json"),
            "dv approve --plan /home/u/.config/Dravon/cli/plans/ab-1.json");
#if !defined(_WIN32)
  EXPECT_EQ(approveCommand("/home/Jo Bo's/p.json"),
            R"(dv approve --plan '/home/Jo Bo'\''s/p.json')");
#endif
}

// An input handing out its bytes a few at a time.
class Trickle : public Input {
 public:
  Trickle(std::string data, std::size_t step) : data_(std::move(data)), step_(step) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    const std::size_t k = std::min({n, step_, data_.size() - pos_});
    data_.copy(buf, k, pos_);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }

 private:
  std::string data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

TEST(McpLines, LinesOverTheLimitArePassedOverWhereverTheReadsEnd) {
  const std::string over(LineReader::kMaxLine + 1, 'x');
  const std::string full(LineReader::kMaxLine, 'y');
  const std::string input = "a\r\n\nb\n" + over + "\n" + full + "\r\nc\n" + over;
  for (const std::size_t step : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{65536 * 3}}) {
    Trickle in(input, step);
    LineReader reader(in);
    std::vector<std::string> seen;
    std::string line;
    for (LineReader::Event e; (e = reader.next(line)) != LineReader::Event::End;) {
      seen.push_back(e == LineReader::Event::TooLong ? "<too long>"
                     : line.size() > 8               ? "<full>"
                                                     : line);
      if (e == LineReader::Event::Line && line.size() > 8) {
        EXPECT_EQ(line, full);
      }
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"a", "", "b", "<too long>", "<full>", "c", "<too long>"}))
        << step;
  }
}

}  // namespace
}  // namespace dv
