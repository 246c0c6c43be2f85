/*
 * Checks how command-line words become a dv::Options record for one made-up operation. Accepted
 * words are parsed and reduced to a short text of the changed fields, and refused words are
 * reduced to their failure message, so both tables compare plain strings. The last test builds
 * values around the size limit for structured parameters and shows that size is judged before
 * content.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/json_writer.h"
#include "support/operations.h"

namespace {

using dvtest::param;

// The parameter types cover both ways of reading a value: text kept as typed, and JSON decoded at
// once for array[], array and json. The name twice is declared with two types, and Json has its
// type in capitals, to pin how a type is looked up. The static object is built once, so the
// returned reference stays valid between calls.
const dv::Operation& fixture() {
  static const dv::Operation op = dvtest::operation(
      "/v1/items/:id", {param("id", "int", true), param("name", "string"), param("list", "array[]"),
                        param("shape", "array"), param("doc", "json"), param("password", "string"),
                        param("twice", "json"), param("twice", "string"), param("Json", "JSON")});
  return op;
}

// The fields that differ from the defaults, so a case names only what it expects.
std::string summary(const dv::Options& o) {
  // A record of defaults gives an empty string. Fields come out in this fixed order whatever the
  // order of the words, so the whole text can be compared.
  std::string s;
  auto add = [&](std::string_view name, const std::string& value) {
    if (!s.empty()) s += ' ';
    s.append(name).append("=").append(value);
  };
  if (!o.Input.empty()) add("input", o.Input);
  if (o.Output != "json") add("output", o.Output);
  if (!o.Fields.empty()) add("fields", o.Fields);
  if (!o.PlanOut.empty()) add("plan_out", o.PlanOut);
  if (!o.ApprovedPlan.empty()) add("approved", o.ApprovedPlan);
  if (o.Execute) add("execute", "1");
  if (o.Help) add("help", "1");
  // 45 seconds is the default, so a typed 45 would not show here.
  if (o.Timeout != std::chrono::seconds(45)) add("timeout", std::to_string(o.Timeout.count()));
  // Compact JSON keeps types visible: an id typed as 5 appears as "5" in quotes, while a decoded
  // list shows bare numbers.
  if (!o.Params.members().empty()) add("params", toJson(o.Params, dv::JsonWriter::Style::Compact));
  return s;
}

// A Failure is not caught here, so a refused word list fails the test that expected a record.
std::string parse(const std::vector<std::string>& words) {
  return summary(dv::parseOptions(words, fixture()));
}

// The text "(parsed)" marks input that was accepted, which keeps it apart from any real failure
// message.
std::string failureOf(const std::vector<std::string>& words) {
  try {
    dv::parseOptions(words, fixture());
  } catch (const dv::Failure& f) {
    return f.message();
  }
  return "(parsed)";
}

// Two levels around 1 give [[1]].
std::string nested(int levels, std::string_view inner) {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// A JSON array of `n` zeros.
std::string zeros(int n) {
  // The comma goes before every element but the first, so three zeros give [0,0,0] and none give
  // [].
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += i == 0 ? "0" : ",0";
  return s + "]";
}

TEST(ParseOptions, FillsTheRecord) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  };
  // A repeated --input keeps the last file, and repeated --help is harmless. A plus sign and
  // leading zeros are accepted in a timeout, so 0030 is 30. Decoded numbers keep their spelling,
  // as 2.50 and 1e3 show, and object keys come out sorted. 24 levels of nesting and 1000 elements
  // are the largest accepted here; the refusal table uses 25 and 1001.
  const Case cases[] = {
      {{}, ""},
      {{"--timeout", "120"}, "timeout=120"},
      {{"--timeout", "1"}, "timeout=1"},
      {{"--timeout", "+30"}, "timeout=30"},
      {{"--timeout", "0030"}, "timeout=30"},
      {{"--output", "table", "--fields", "a,b.c"}, "output=table fields=a,b.c"},
      {{"--input", "a.json", "--input", "b.json"}, "input=b.json"},
      {{"--plan-out", "p.json", "--approved-plan", "q.json", "--execute"},
       "plan_out=p.json approved=q.json execute=1"},
      {{"-h"}, "help=1"},
      {{"--help", "--help", "--id", "5"}, "help=1 params={\"id\":\"5\"}"},
      // A value is the next word, whatever it looks like.
      {{"--id", "--execute"}, "params={\"id\":\"--execute\"}"},
      {{"--name", "--help"}, "params={\"name\":\"--help\"}"},
      // Plain values stay the text typed; the type is judged later.
      {{"--id", "abc", "--name", "007"}, "params={\"id\":\"abc\",\"name\":\"007\"}"},
      {{"--list", "[1, 2.50, 1e3]"}, "params={\"list\":[1,2.50,1e3]}"},
      {{"--list", " \n[]\t "}, "params={\"list\":[]}"},
      {{"--shape", "{\"b\":{\"c\":true},\"a\":null}"},
       "params={\"shape\":{\"a\":null,\"b\":{\"c\":true}}}"},
      {{"--doc", "123456789012345678901234567890"},
       "params={\"doc\":123456789012345678901234567890}"},
      {{"--doc", "\"text\""}, "params={\"doc\":\"text\"}"},
      {{"--list", nested(24, "1")}, "params={\"list\":" + nested(24, "1") + "}"},
      {{"--list", zeros(1000)}, "params={\"list\":" + zeros(1000) + "}"},
      // The later of two parameters with one name decides the type; the structured check is on
      // the type exactly as written.
      {{"--twice", "[1"}, "params={\"twice\":\"[1\"}"},
      {{"--Json", "[1"}, "params={\"Json\":\"[1\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.words), c.expected) << testing::PrintToString(c.words);
  }
}

TEST(ParseOptions, RefusesBadWords) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string kFormat = "参数格式应为 --字段 值";
  const std::string kTimeout = "timeout 范围 1-120 秒";
  const std::string kInvalid = "结构化参数必须为有效 JSON，禁止重复键";
  const std::string kTrailing = "结构化 JSON 后存在额外内容";
  const Case cases[] = {
      {{"--execute", "--execute"}, "重复 execute"},
      {{"--execute", "--id", "1", "--execute"}, "重复 execute"},
      {{"-x", "1"}, kFormat},
      {{"id", "1"}, kFormat},
      {{"-"}, kFormat},
      {{"--id", "1", "--id"}, kFormat},
      {{"--output"}, kFormat},
      {{"--output", "JSON"}, "output 只能 json/table"},
      {{"--output", ""}, "output 只能 json/table"},
      {{"--timeout", "121"}, kTimeout},
      {{"--timeout", "0"}, kTimeout},
      {{"--timeout", "-5"}, kTimeout},
      {{"--timeout", "5s"}, kTimeout},
      {{"--timeout", " 5"}, kTimeout},
      {{"--timeout", "+-5"}, kTimeout},
      {{"--timeout", "+"}, kTimeout},
      {{"--timeout", ""}, kTimeout},
      {{"--timeout", "1.0"}, kTimeout},
      {{"--timeout", "99999999999999999999999999"}, kTimeout},
      {{"--", "1"}, "未知参数 ，使用 --help"},
      {{"--ID", "1"}, "未知参数 ID，使用 --help"},
      {{"--help", "--bogus", "1"}, "未知参数 bogus，使用 --help"},
      // The name lookup comes before the sensitive check.
      {{"--Password", "x"}, "未知参数 Password，使用 --help"},
      // An unknown name is echoed masked, so a secret typed into it stays out of the message.
      {{"--password=hunter2", "x"}, "未知参数 [凭据已隐藏]，使用 --help"},
      {{"--password", "x"}, "敏感参数禁止通过命令行传入，使用 --input 私有 JSON 文件或标准输入"},
      {{"--id", "1", "--id", "1"}, "重复参数"},
      {{"--list", "[1]", "--list", "[1]"}, "重复参数"},
      {{"--list", "{\"a\":1,\"a\":2}"}, kInvalid},
      {{"--shape", "{\"a\":{\"b\":1,\"\\u0062\":2}}"}, kInvalid},
      {{"--list", ""}, kInvalid},
      {{"--list", "   "}, kInvalid},
      {{"--list", "abc"}, kInvalid},
      {{"--list", "[1,"}, kInvalid},
      {{"--list", std::string("[\"a\0b\"]", 7)}, kInvalid},
      {{"--list", nested(25, "1")}, kInvalid},
      {{"--list", zeros(1001)}, kInvalid},
      {{"--list", "[1,2][3]"}, kTrailing},
      {{"--list", "[1,2] x"}, kTrailing},
      {{"--doc", "1 2"}, kTrailing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(c.words), c.message) << testing::PrintToString(c.words);
  }
}

// Both oversized values get the size message. The one with an added space is still valid JSON,
// since surrounding whitespace is accepted, so length alone refuses it. The run of brackets would
// fail decoding, so its message shows that the size check comes first.
TEST(ParseOptions, BoundsStructuredValuesBeforeDecoding) {
  const std::size_t kLimit = 262144;
  // The brackets and quotes take four bytes, so 262140 letters make exactly 262144 bytes, which is
  // 256 KiB.
  const std::string atLimit = "[\"" + std::string(kLimit - 4, 'a') + "\"]";
  ASSERT_EQ(atLimit.size(), kLimit);
  const std::vector<std::string> words = {"--list", atLimit};
  const dv::Options o = dv::parseOptions(words, fixture());
  EXPECT_EQ(o.Params.find("list")->items().at(0).text().size(), kLimit - 4);

  // Past the bound even valid text is refused, and so is text that would not decode.
  for (const std::string& value : {atLimit + " ", std::string(kLimit + 1, '[')}) {
    EXPECT_EQ(failureOf({"--list", value}), "结构化参数超过 256 KiB");
  }
}

}  // namespace
