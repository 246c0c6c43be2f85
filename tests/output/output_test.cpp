#include "output/output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_document.h"
#include "base/json_writer.h"
#include "output/output_testing.h"
#include "output/redact.h"

namespace dv {
namespace {

Value parse(std::string_view text) {
  Decoded d = decodeValue(text, kLenientRules);
  EXPECT_EQ(d.Result, Decoded::Status::Ok) << text;
  return std::move(d.Value);
}

std::string emitted(std::string_view json, std::string_view format,
                    std::string* failure = nullptr) {
  StringOutput out;
  try {
    emit(out, parse(json), format);
  } catch (const Failure& f) {
    if (failure != nullptr) *failure = f.message();
  }
  return out.Text;
}

class FailingOutput : public Output {
 public:
  bool write(std::string_view) override { return false; }
};

TEST(Emit, TableRows) {
  EXPECT_EQ(emitted(R"([{"b":1,"a":"x"},{},{"k":{"z":[1,2],"y":"<"}}])", "table"),
            "a=\"x\"  b=1  \n\nk={\"y\":\"\\u003c\",\"z\":[1,2]}  \n");
  EXPECT_EQ(emitted("[]", "table"), "");
  // Not a list: written exactly as JSON.
  EXPECT_EQ(emitted(R"({"a":1})", "table"), emitted(R"({"a":1})", "json"));
  EXPECT_EQ(emitted(R"({"a":1})", ""), "{\n  \"a\": 1\n}\n");
  // Keys from the site are escaped, so they cannot put control characters on the terminal.
  EXPECT_EQ(emitted(R"([{"\u001b[31m":1}])", "table"), "\\u001b[31m=1  \n");
  EXPECT_EQ(emitted(R"([{"\u009b31m\u202e":"\u0085\u2066x"}])", "table"),
            "\\u009b31m\\u202e=\"\\u0085\\u2066x\"  \n");
}

TEST(Emit, Failures) {
  std::string failure;
  EXPECT_EQ(emitted(R"([{"a":1},2,{"b":3}])", "table", &failure), "a=1  \n");
  EXPECT_EQ(failure, "table 需要对象数组");
  EXPECT_EQ(emitted(R"({"a":1})", "yaml", &failure), "");
  EXPECT_EQ(failure, "output 只能为 json/table");
  FailingOutput broken;
  try {
    emit(broken, Value(), "json");
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), "输出写入失败");
  }
}

// Keeps every write apart, and refuses the writes after the first `accepted` ones.
class PartsOutput : public Output {
 public:
  explicit PartsOutput(std::size_t accepted = SIZE_MAX) : accepted_(accepted) {}
  bool write(std::string_view bytes) override {
    if (parts.size() == accepted_) return false;
    parts.emplace_back(bytes);
    return true;
  }
  std::string joined() const {
    std::string all;
    for (const std::string& p : parts) all += p;
    return all;
  }
  std::vector<std::string> parts;

 private:
  std::size_t accepted_;
};

// A long document goes out in parts that together are exactly the document, none much longer
// than 64 KiB; a write refused part-way fails the call.
TEST(Emit, LongDocumentsInParts) {
  Value rows = Value::array();
  for (int i = 0; i < 4000; ++i) {
    Value row = Value::object();
    row.set("id", Value::integer(i));
    row.set("text", Value::string(std::string(100, 'x')));
    rows.push(std::move(row));
  }
  const std::string whole = toJson(rows, JsonWriter::Style::Indented) + "\n";
  const std::string tableWhole = emitted(toJson(rows, JsonWriter::Style::Compact), "table");
  ASSERT_GT(whole.size(), 4 * 65536u);
  for (const std::string format : {"json", "table"}) {
    SCOPED_TRACE(format);
    PartsOutput out;
    emit(out, rows, format);
    EXPECT_EQ(out.joined(), format == "json" ? whole : tableWhole);
    EXPECT_GT(out.parts.size(), 1u);
    for (const std::string& part : out.parts) EXPECT_LT(part.size(), 65536u + 1024u);

    PartsOutput refusing(1);
    try {
      emit(refusing, rows, format);
      ADD_FAILURE();
    } catch (const Failure& f) {
      EXPECT_EQ(f.message(), "输出写入失败");
    }
  }
  PartsOutput out;
  emitJson(out, [&](JsonWriter& w) { w.value(rows); });
  EXPECT_EQ(out.joined(), whole);
  EXPECT_GT(out.parts.size(), 1u);

  // A deep reply ends with thousands of closing brackets, each on a line indented as deep as it
  // is: megabytes from a few kilobytes of reply, which go out in parts too.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  JsonDocument reply;
  ASSERT_EQ(reply.read(deep, kLenientRules), Decoded::Status::Ok);
  PartsOutput deepOut;
  emitReply(deepOut, reply, {}, "", "json");
  EXPECT_EQ(deepOut.joined(), toJson(parse(deep), JsonWriter::Style::Indented) + "\n");
  EXPECT_GT(deepOut.joined().size(), 8000000u);
  for (const std::string& part : deepOut.parts) EXPECT_LT(part.size(), 65536u + 8192u);
}

TEST(Project, SelectsPaths) {
  const std::string reply =
      R"({"status":200,"data":{"client":{"id":7,"username":"u"},"items":[{"id":1}]},"msg":"ok"})";
  EXPECT_EQ(toJson(project(parse(reply), "status,data.client.id,data.items.id,data.none.x,status"),
                   JsonWriter::Style::Compact),
            R"({"data.client.id":7,"data.items.id":null,"data.none.x":null,"status":200})");
  EXPECT_EQ(toJson(project(parse("[1,2]"), "a,b"), JsonWriter::Style::Compact),
            R"({"a":null,"b":null})");
  EXPECT_EQ(toJson(project(parse(reply), ""), JsonWriter::Style::Compact),
            toJson(parse(reply), JsonWriter::Style::Compact));
}

// The check made before a request refuses exactly what the projection of the reply would.
TEST(Project, RefusesBadPaths) {
  const std::string longest = "a" + std::string(63, 'b') + "." + std::string(64, 'c') + "." +
                              std::string(64, 'd') + "." + std::string(5, 'e');
  ASSERT_EQ(longest.size(), 200u);
  const struct {
    std::string fields;
    std::string message;
  } cases[] = {
      {"", ""},
      {longest, ""},
      {longest + "e", "字段路径过长"},
      {"a, b", "字段路径无效"},
      {"a,,b", "字段路径无效"},
      {"a..b", "字段路径无效"},
      {"a.", "字段路径无效"},
      {"a.1", "字段路径无效"},
      {"a-b_c.D9", ""},
      {std::string(65, 'a'), "字段路径无效"},
      {"1bad,x" + std::string(300, 'y'), "字段路径无效"},  // the first bad path decides
      {"ok,x" + std::string(300, 'y'), "字段路径过长"},
  };
  const auto failureOf = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Failure& failure) {
      return failure.message();
    }
    return std::string();
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { checkFields(c.fields); }), c.message) << c.fields.substr(0, 20);
    EXPECT_EQ(failureOf([&] { project(parse(R"({"a":{"b":1}})"), c.fields); }), c.message)
        << c.fields.substr(0, 20);
  }
}

// A reply is written straight from its document; what comes out is what writing the masked,
// projected value gives, byte for byte, failures and the rows before them included.
TEST(EmitReply, AsTheMaskedValueIsWritten) {
  const std::string deep = std::string(5000, '[') + "{\"password\":[1]}" + std::string(5000, ']');
  // An object of more members than a row has, in both orders, with hidden keys among them.
  std::string wide = "{", wideBackwards = "{";
  for (int i = 0; i < 300; ++i) {
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wideBackwards += "\"k" + std::to_string(299 - i) + "\":{\"phone\":" + std::to_string(i) + "},";
  }
  wide += "\"password\":1}";
  wideBackwards += "\"email\":\"a@b.cn\"}";
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
  const struct {
    std::string reply;
    std::string fields;
  } cases[] = {
      {R"({"status":200,"msg":"ok","data":{"z":1,"a":[1,"x",{"c":null,"b":true}],"m":{}}})", ""},
      // Repeated keys keep the last, also when an escape spells the same key.
      {R"({"b":1,"a":2,"b":3,"\u0061":4,"a\u0000b":5})", ""},
      {R"([{"k":1,"k":{"x":2}},{"y":[],"x":{}},{}])", ""},
      // Keys that hide their value, texts that are masked, keys that hold the login token.
      {R"({"Password":{"deep":1},"email":"a@b.cn","phone":13800138000,"note":"call 13800138000 or mail ops@example.com","auth":"token=)" +
           jwt + R"(","tok-LOGINTOKEN-x":1,"tok-[已隐藏]-x":2,"list":["LOGINTOKEN",")" + jwt +
           R"("]})",
       ""},
      {R"({"b\u0001c":"a\u0007b\u007f","\u009b":"\u202e","bad":"\u00ff"})", ""},
      {"  12.5e+3 ", ""},
      // Numbers of every shape, as members far from the end of the text (copied a block at a
      // time, also when longer than one) and near it.
      {R"({"n":[-0.5e+10,1E2,0],"r":[{"a":-1,"b":1234567890123456.5e-7,"c":12345678901234567890123},)"
       R"({"a":2,"b":1E+400,"c":-0,"d":-12.25,"e":3e5}],"t":{"z":12345678901234567890}})",
       ""},
      {R"("a\"b")", ""},
      {"null", ""},
      {deep, ""},
      // Projections: paths through objects, into hidden members, through lists, repeated.
      {R"({"status":200,"data":{"client":{"id":7,"password":{"x":1}},"items":[{"id":1}]}})",
       "status,data.client.id,data.client.password,data.client.password.x,data.items.id,data.none,"
       "status"},
      {R"({"LOGINTOKEN":{"a":1},"b":{"LOGINTOKEN":2}})", "LOGINTOKEN.a,b"},
      {"[1,2]", "a"},
      {"[" + wide + "," + wideBackwards + "," + wide + "]", ""},
  };
  const std::vector<std::string> secrets = {"LOGINTOKEN"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 200) + " | " + c.fields);
    JsonDocument doc;
    ASSERT_EQ(doc.read(c.reply, kLenientRules), Decoded::Status::Ok);
    const Value shown = project(redact(parse(c.reply), secrets), c.fields);
    for (const std::string_view format : {"json", "table"}) {
      StringOutput expected, got;
      std::string expectedFailure, gotFailure;
      try {
        emit(expected, shown, format);
      } catch (const Failure& f) {
        expectedFailure = f.message();
      }
      try {
        emitReply(got, doc, secrets, c.fields, format);
      } catch (const Failure& f) {
        gotFailure = f.message();
      }
      EXPECT_EQ(got.Text, expected.Text) << format;
      EXPECT_EQ(gotFailure, expectedFailure) << format;
    }
  }
  // Rows that are not objects fail after the rows before them.
  JsonDocument rows;
  ASSERT_EQ(rows.read(R"([{"a":1},2,{"b":3}])", kLenientRules), Decoded::Status::Ok);
  StringOutput out;
  EXPECT_THROW(emitReply(out, rows, {}, "", "table"), Failure);
  EXPECT_EQ(out.Text, "a=1  \n");
  EXPECT_THROW(emitReply(out, rows, {}, "", "yaml"), Failure);
}

// Strings are mostly written as they stand in the reply, found so in one pass over sixteen bytes
// at a time: every kind of text comes out as the masked value's, wherever in a block its
// characters fall, also with text enough after it for whole blocks. The blocks begin with the
// text: a run of digits is looked at wherever it begins in one, and across the next.
TEST(EmitReply, StringsAsTheyStandOrMasked) {
  std::vector<std::string> texts = {
      "维护通知，计划于周六凌晨进行网络设备升级；期间部分线路可能出现短暂抖动",
      "https://www.dravon.example/upload/news/1234567890.png",
      "call 1380013800 or 1380013800x",  // ten digits, twice
      "call 13800138000 now",
      "id 123456789012345678",
      "password: hunter2",
      "my token：abc",
      "Authorization=Bearer x",
      "paſſword=1",
      "TOKEN\xE2\x84\xAA=1",
      "ok: fine, a=b",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl",
      "heyJude",
      "write to ops@example.com today",
      "ops@example.com <tag> \\n 13800138000",  // masked, then escaped by the writer
      "LOGINTOKEN inside",
      "tab\\there",
      "line\\nbreak",
      "bell\\u0007 and del\x7F",
      "a<b>c&d",
      "quote \\\" and \\\\ and \\u00e9",
      "C1 \xC2\x85 bidi \xE2\x80\xAE line \xE2\x80\xA8 arabic \xD8\x9C",
      "emoji \xF0\x9F\x98\x80 and é and ß",
      "bad \xFF byte \xE4\xB8 cut \xC0\xAF overlong \xED\xA0\x80 surrogate",
      "",
  };
  for (std::size_t at = 0; at < 20; ++at) {
    texts.push_back(std::string(at, 'a') + "13800138000");
    texts.push_back(std::string(at, 'a') + "1380013800 9");  // ten digits, then one more apart
    texts.push_back("中文" + std::string(at, ' ') + "13800138000中文");
  }
  const std::vector<std::string> secrets = {"LOGINTOKEN"};
  for (const std::string& text : texts) {
    for (std::size_t shift = 0; shift < 16; ++shift) {
      // The text at every offset within a block, alone, again in a list among texts that
      // begin with it (a repeat is written as the text was before), and with and without a
      // long tail after it.
      for (const std::string& tail : {std::string(), std::string(40, ' ')}) {
        const std::string reply = "{\"" + std::string(shift, 'k') + "\":\"" + text +
                                  "\",\"l\":[\"" + text + "\",\"" + text + "x\",\"" + text +
                                  "\\\"\",\"" + text + "\"]}" + tail;
        SCOPED_TRACE(reply);
        JsonDocument doc;
        ASSERT_EQ(doc.read(reply, kLenientRules), Decoded::Status::Ok);
        StringOutput expected, got;
        emit(expected, redact(parse(reply), secrets), "json");
        emitReply(got, doc, secrets, "", "json");
        EXPECT_EQ(got.Text, expected.Text);
      }
    }
  }
}

// A string of a row that differs from the one above it in its column only in digits that stand
// for digits is written as that one was looked at: a quiet string stays as it stands, and so is
// it written also when the one before was masked, when its digits make an extra secret, a
// mobile number or a longer string, when another byte than a digit differs, and when it ends
// too near the end of the text for the one pass.
TEST(EmitReply, ColumnStringsThatDifferInDigits) {
  const std::vector<std::string> columns[] = {
      {"第 1000 期 中文 https://x.example/1000.png", "第 1001 期 中文 https://x.example/1001.png",
       "第 2999 期 中文 https://x.example/7654.png", "第 2999 期 中文 https://x.example/765a.png",
       "第 29990 期 中文 https://x.example/7654.png"},
      {"call 1380013800", "call 2380013800", "call 13800138000", "call 1380013800"},
      {"order 1111", "order 4567", "order 4568", "order 1111"},
      {"a@b.example 12", "a@b.example 13", "ab.example 13", "ab.example 14"},
      {"token: 12", "token: 34", "tok: 34", "tok: 35"},
      {"1", "2", "", "3", "4"},
      {"x\\u0031 1", "x\\u0031 2", "x\\u0032 2"},
      // A byte that the writer escapes in place of another, in a short string and within the
      // first block of a longer one.
      {"abc 12", "a<c 34", "abc 56"},
      {"abcde and some more text 12", "a<cde and some more text 12", "abcde and some more text 99"},
  };
  const std::vector<std::string> secrets = {"LOGINTOKEN", "4567"};
  for (const std::vector<std::string>& column : columns) {
    for (const std::string& tail : {std::string(), std::string(40, ' ')}) {
      std::string reply = "[";
      for (const std::string& text : column) {
        reply += (reply.size() > 1 ? ",{\"k\":\"" : "{\"k\":\"") + text + "\",\"n\":1}";
      }
      reply += "]" + tail;
      SCOPED_TRACE(reply);
      JsonDocument doc;
      ASSERT_EQ(doc.read(reply, kLenientRules), Decoded::Status::Ok);
      for (const std::string_view format : {"json", "table"}) {
        StringOutput expected, got;
        emit(expected, redact(parse(reply), secrets), format);
        emitReply(got, doc, secrets, "", format);
        EXPECT_EQ(got.Text, expected.Text) << format;
      }
    }
  }
}

}  // namespace
}  // namespace dv
