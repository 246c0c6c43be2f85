#include "base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/byte_scan.h"
#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_document.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/streams.h"
#include "support/process.h"
#include "support/random_texts.h"

namespace dv {
namespace {

using Status = Decoded::Status;

Status strict(std::string_view text) {
  return decodeValue(text, kStrictRules).Result;
}

std::string decodeObjectMessage(std::string_view text) {
  try {
    decodeObject(text);
    return "";
  } catch (const Failure& f) {
    return f.message();
  }
}

std::string nested(int arrays, std::string_view inner) {
  return std::string(static_cast<std::size_t>(arrays), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(arrays), ']');
}

// Every file of the JSON test suite through the strict decoder: refused files must be refused,
// accepted files accepted unless one of our own rules refuses them, and the files whose outcome
// the JSON standard leaves open are pinned.
TEST(StrictDecoder, JsonTestSuite) {
  // Accepted by JSON, refused by a rule of the strict decoder.
  const std::map<std::string, std::string> refusedByRule = {
      {"y_object_duplicated_key.json", "repeated key"},
      {"y_object_duplicated_key_and_value.json", "repeated key"},
  };
  // Files whose outcome is ours to choose. Numbers are kept as text however large; lone
  // surrogate escapes become U+FFFD; raw bytes that are not UTF-8 are passed on (validation
  // refuses them later); a byte order mark or UTF-16 is not JSON text.
  const std::set<std::string> acceptedOpen = {
      "i_number_double_huge_neg_exp.json",
      "i_number_huge_exp.json",
      "i_number_neg_int_huge_exp.json",
      "i_number_pos_double_huge_exp.json",
      "i_number_real_neg_overflow.json",
      "i_number_real_pos_overflow.json",
      "i_number_real_underflow.json",
      "i_number_too_big_neg_int.json",
      "i_number_too_big_pos_int.json",
      "i_number_very_big_negative_int.json",
      "i_object_key_lone_2nd_surrogate.json",
      "i_string_1st_surrogate_but_2nd_missing.json",
      "i_string_1st_valid_surrogate_2nd_invalid.json",
      "i_string_UTF-8_invalid_sequence.json",
      "i_string_UTF8_surrogate_U+D800.json",
      "i_string_incomplete_surrogate_and_escape_valid.json",
      "i_string_incomplete_surrogate_pair.json",
      "i_string_incomplete_surrogates_escape_valid.json",
      "i_string_invalid_lonely_surrogate.json",
      "i_string_invalid_surrogate.json",
      "i_string_invalid_utf-8.json",
      "i_string_inverted_surrogates_U+1D11E.json",
      "i_string_iso_latin_1.json",
      "i_string_lone_second_surrogate.json",
      "i_string_lone_utf8_continuation_byte.json",
      "i_string_not_in_unicode_range.json",
      "i_string_overlong_sequence_2_bytes.json",
      "i_string_overlong_sequence_6_bytes.json",
      "i_string_overlong_sequence_6_bytes_null.json",
      "i_string_truncated-utf-8.json",
  };
  const std::set<std::string> refusedOpen = {
      "i_string_UTF-16LE_with_BOM.json",    "i_string_utf16BE_no_BOM.json",
      "i_string_utf16LE_no_BOM.json",       "i_structure_UTF-8_BOM_empty_object.json",
      "i_structure_500_nested_arrays.json",  // deeper than 24 levels
  };

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DV_JSON_TEST_SUITE)) {
    const std::string name = entry.path().filename().string();
    const Status s = strict(dvtest::readFile(entry.path().string()));
    ++files;
    SCOPED_TRACE(name);
    if (name[0] == 'n') {
      EXPECT_NE(s, Status::Ok);
    } else if (name[0] == 'y') {
      EXPECT_EQ(s == Status::Ok, refusedByRule.count(name) == 0)
          << (refusedByRule.count(name) ? refusedByRule.at(name) : "");
    } else {
      ASSERT_TRUE(acceptedOpen.count(name) || refusedOpen.count(name)) << "unpinned file";
      EXPECT_EQ(s == Status::Ok, acceptedOpen.count(name) == 1);
    }
  }
  EXPECT_GT(files, 300);
}

// A text read while it arrives gives the document that reading it whole gives (the same result,
// the same values, the same key order), wherever its parts end: within a string, an escape, a
// surrogate pair, a number or a literal, between tokens, before or after trailing bytes; and a
// text that moved between its parts is read again.
TEST(DocumentReading, PartsGiveTheWholeDocument) {
  std::vector<std::pair<std::string, std::string>> texts = {
      {"escapes", R"({"a\u00e9\"b":"x\ud83d\ude00y\ud800z\n","k":["\u4e2d",true,false,null]})"},
      {"numbers", R"([0,-1,12.5e-3,100000000000000000000000,1E5,[7,8,9,10,11,12,13,14,15,16,17]])"},
      {"rows", R"({"status":200,"data":{"list":[{"z":1,"a":"x"},{"z":2,"a":"y"},{"a":3,"z":4}]}})"},
      {"repeated keys", R"({"b":1,"a":2,"b":3,"a":{"c":[]}})"},
      {"spaces", " \n [ 1 , \"a\" ,\t{ \"k\" : null } ] \r\n "},
      {"scalar", "12345"},
      {"trailing", "[1] x"},
      {"trailing number", "{} 1"},
      {"early end", R"({"a":[1,2)"},
      {"bad escape", R"(["\x"])"},
      {"lone high surrogate at the end", R"(["\ud800"])"},
      {"literal cut", "[tru]"},
      {"empty", ""},
  };
  for (const auto& entry : std::filesystem::directory_iterator(DV_JSON_TEST_SUITE)) {
    if (entry.file_size() <= 2048) {
      texts.emplace_back(entry.path().filename().string(), dvtest::readFile(entry.path().string()));
    }
  }
  const auto written = [](const JsonDocument& doc) {
    return toJson(doc.toValue(doc.root()), JsonWriter::Style::Compact);
  };
  for (auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    // Leading white space changes nothing, and keeps the text out of the string itself, where
    // a move would change where it begins.
    text.insert(0, 16, ' ');
    JsonDocument whole;
    const Status expected = whole.read(text, kLenientRules);
    const std::string expectedValue = expected == Status::Ok ? written(whole) : "";
    const auto check = [&](const std::vector<std::size_t>& ends) {
      std::string body = text;
      JsonDocument::Reading reading(kLenientRules, body.size());
      for (const std::size_t n : ends) reading.read(std::string_view(body).substr(0, n));
      JsonDocument doc;
      const Status s = reading.finish(std::move(body), doc);
      ASSERT_EQ(s, expected) << ends.size() << " parts";
      if (s == Status::Ok) {
        ASSERT_EQ(written(doc), expectedValue);
      }
    };
    // Every prefix as the one part before the whole; every prefix in turn.
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n < text.size(); ++n) {
      check({n});
      all.push_back(n);
    }
    check(all);
    // Parts read from a copy that then moves: the whole text is read again.
    if (!text.empty()) {
      const std::string moved = text;
      JsonDocument::Reading reading(kLenientRules, 0);
      reading.read(std::string_view(moved).substr(0, moved.size() / 2));
      JsonDocument doc;
      ASSERT_EQ(reading.finish(text, doc), expected);
      if (expected == Status::Ok) {
        EXPECT_EQ(written(doc), expectedValue);
      }
    }
  }
}

TEST(StrictDecoder, Limits) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      // The number sits at depth 24 inside 23 arrays in a member: accepted; one more is refused.
      {"{\"a\":" + nested(23, "1") + "}", true},
      {"{\"a\":" + nested(24, "1") + "}", false},
      // An empty array may itself sit at depth 24.
      {"{\"a\":" + nested(24, "") + "}", true},
      {"{\"a\":" + nested(25, "") + "}", false},
      {"{\"a\":1,\"a\":2}", false},
      {"{\"b\":{\"a\":1,\"a\":1}}", false},
      {"{\"a\":1,\"\\u0061\":2}", false},  // the same key spelled with an escape
      {"{\"\":null}", true},               // judged by validation, not here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strict(c.text) == Status::Ok, c.ok) << c.text;
  }

  auto array = [](int n) {
    std::string s = "{\"a\":[";
    for (int i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s + "]}";
  };
  EXPECT_EQ(strict(array(1000)), Status::Ok);
  EXPECT_EQ(strict(array(1001)), Status::Invalid);
}

TEST(StrictDecoder, ObjectDocumentMessages) {
  std::string exact = "{\"a\":\"" + std::string(262144 - 8, 'x') + "\"}";
  ASSERT_EQ(exact.size(), 262144u);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {exact, ""},
      {exact + " ", "参数超过 256 KiB"},
      {"{}", ""},
      {"{} \r\n\t ", ""},
      {"", "参数必须是有效 JSON，禁止重复键或超过 24 层嵌套"},
      {"   ", "参数必须是有效 JSON，禁止重复键或超过 24 层嵌套"},
      {"{\"a\":1,\"a\":2}", "参数必须是有效 JSON，禁止重复键或超过 24 层嵌套"},
      {"{} {}", "JSON 后存在额外内容"},
      {"[] 1", "JSON 后存在额外内容"},
      {std::string("{}  \0", 5), "JSON 后存在额外内容"},
      {"[]", "参数必须是 JSON 对象"},
      {"null", "参数必须是 JSON 对象"},
      {"\"x\"", "参数必须是 JSON 对象"},
      {"12", "参数必须是 JSON 对象"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeObjectMessage(c.text), c.message) << c.text.substr(0, 40);
  }
}

// What Windows tools write: a UTF-8 byte-order mark is passed over, once, and nothing else of
// the strict rules changes; UTF-16 (with or without its mark) is named as such.
TEST(StrictDecoder, DocumentsOfWindowsTools) {
  const std::string bom = "\xEF\xBB\xBF";
  auto utf16le = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const std::string kUtf16 = "文件为 UTF-16 编码；请以 UTF-8 保存后重试";
  const std::string kInvalid = "参数必须是有效 JSON，禁止重复键或超过 24 层嵌套";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {bom + "{\"a\":1}", ""},
      {bom + " \r\n{}", ""},
      {bom, kInvalid},
      {bom + bom + "{}", kInvalid},
      {" " + bom + "{}", kInvalid},
      {bom + "{} {}", "JSON 后存在额外内容"},
      {bom + "[]", "参数必须是 JSON 对象"},
      {bom + "{\"a\":1,\"a\":2}", kInvalid},
      {"\xFF\xFE" + utf16le("{}"), kUtf16},
      {"\xFE\xFF", kUtf16},
      {"\xFF\xFE", kUtf16},
      {utf16le("{\"a\":1}"), kUtf16},
      {utf16le("{\"a\":1}").substr(1) + '\0', kUtf16},  // big-endian, no mark
      {std::string("{}\0", 3), kUtf16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeObjectMessage(c.text), c.message) << c.text.substr(0, 40);
  }
  EXPECT_EQ(decodeObject(bom + "{\"n\":0.10}").find("n")->text(), "0.10");
}

TEST(Decoder, NumbersKeepTheirLiteralText) {
  const std::string huge(400, '9');
  for (const std::string& literal :
       {std::string("0.10"), std::string("1e3"), std::string("1E+2"), std::string("-0"),
        std::string("12345678901234567890"), std::string("1.0"), huge, std::string("1e400")}) {
    Value v = decodeObject("{\"n\":" + literal + "}");
    EXPECT_EQ(v.find("n")->text(), literal);
    EXPECT_EQ(toJson(v, JsonWriter::Style::Compact), "{\"n\":" + literal + "}");
  }
}

TEST(Decoder, StringsAndEscapes) {
  Value v = decodeObject(R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\ud800x"})");
  EXPECT_EQ(v.find("s")->text(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  // An escaped NUL is decoded (validation refuses it); a raw control character is not JSON.
  EXPECT_EQ(decodeObject(R"({"s":"\u0000"})").find("s")->text(), std::string(1, '\0'));
  EXPECT_EQ(strict("{\"s\":\"\t\"}"), Status::Invalid);
}

// The scanner tests sixteen bytes at a time: a special byte must be found at every position of a
// block, and a run of white space of any length must be skipped.
TEST(Decoder, BlockBoundaries) {
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string before(at, 'a');
    const std::string after(37 - at % 37, 'b');
    SCOPED_TRACE(at);
    EXPECT_EQ(decodeObject("{\"s\":\"" + before + "\\n" + after + "\"}").find("s")->text(),
              before + "\n" + after);
    EXPECT_EQ(decodeObject("{\"s\":\"" + before + "\"}").find("s")->text(), before);
    EXPECT_EQ(strict("{\"s\":\"" + before + "\x1f" + after + "\"}"), Status::Invalid);
    EXPECT_EQ(strict("{\"s\":\"" + before), Status::Invalid);
    const std::string space = std::string(at, ' ') + "\r\n\t" + std::string(at, ' ');
    EXPECT_EQ(strict(space + "{" + space + "\"k\"" + space + ":" + space + "[" + space + "1" +
                     space + "," + space + "2" + space + "]" + space + "}" + space),
              Status::Ok);
    EXPECT_EQ(strict("{}" + std::string(at, ' ') + "x"), Status::Trailing);
    EXPECT_EQ(strict("{}" + std::string(at, ' ') + '\f'), Status::Trailing);
  }
}

// Lists of integers are read sixteen bytes at a time: an element that a block cannot take (or
// that breaks the grammar) must be judged as one at a time, wherever in the list and in its
// block it falls.
TEST(Decoder, IntegerListsInBlocks) {
  const struct {
    std::string element;
    bool ok;
  } cases[] = {
      {"0", true},     {"-5", true},  {"1.5", true},
      {"2e3", true},   {" 7", true},  {"7 ", true},
      {"\"s\"", true}, {"[]", true},  {"1234567890123456789", true},
      {"01", false},   {"", false},   {"-", false},
      {"1.", false},   {"00", false}, {"1a", false},
      {"+1", false},
  };
  std::vector<std::string> plain;
  for (int i = 0; i < 40; ++i) plain.push_back(std::to_string(i * 37 % 1000));
  for (const auto& c : cases) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::vector<std::string> elements = plain;
      elements[at] = c.element;
      std::string text = "[", compact = "[";
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) text += ',', compact += ',';
        text += elements[i];
        const std::size_t first = elements[i].find_first_not_of(' ');
        if (first != std::string::npos) {
          compact.append(elements[i], first, elements[i].find_last_not_of(' ') + 1 - first);
        }
      }
      text += "]";
      compact += "]";
      SCOPED_TRACE(text);
      const Decoded d = decodeValue(text, kLenientRules);
      ASSERT_EQ(d.Result == Status::Ok, c.ok);
      if (!c.ok) continue;
      ASSERT_EQ(d.Value.items().size(), elements.size());
      EXPECT_EQ(toJson(d.Value, JsonWriter::Style::Compact), compact);
    }
  }
  // The most elements an array may hold counts the ones taken in blocks.
  for (std::size_t n : {999u, 1000u, 1001u, 1017u}) {
    std::string text = "{\"a\":[";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
    EXPECT_EQ(strict(text + "]}") == Status::Ok, n <= 1000) << n;
  }
}

// The tokens of a text up to the end or the first error (which then repeats), written as
// "{ } [ ] K:key S:text N:literal T F null End Error".
std::string tokens(std::string_view text, bool* complete = nullptr) {
  using Token = JsonReader::Token;
  JsonReader reader(text);
  std::string out;
  for (;;) {
    const Token t = reader.next();
    if (!out.empty()) out += ' ';
    switch (t) {
      case Token::BeginObject:
        out += '{';
        break;
      case Token::EndObject:
        out += '}';
        break;
      case Token::BeginArray:
        out += '[';
        break;
      case Token::EndArray:
        out += ']';
        break;
      case Token::Key:
        out += "K:" + std::string(reader.text());
        break;
      case Token::String:
        out += "S:" + std::string(reader.text());
        break;
      case Token::Number:
        out += "N:" + std::string(reader.text());
        break;
      case Token::True:
        out += 'T';
        break;
      case Token::False:
        out += 'F';
        break;
      case Token::Null:
        out += "null";
        break;
      case Token::End:
        out += "End";
        break;
      case Token::Error:
        out += "Error";
        break;
      case Token::More:  // a whole text never ends early
        out += "More";
        break;
    }
    if (t == Token::End || t == Token::Error) {
      if (complete != nullptr) *complete = reader.valueComplete();
      if (t == Token::Error && reader.next() != Token::Error) out += " (error not kept)";
      return out;
    }
  }
}

// Each token comes out where it stands, and an error is reported by the call that reaches it,
// also where the tokenizer looks past a value or a key for the separator that follows.
// A text is found where std::string_view::find finds it, wherever it falls in the blocks of
// sixteen places and whatever near misses (the right first and last bytes) come before it.
TEST(ByteScan, FindsATextAsFindDoes) {
  const std::vector<std::string> pieces = {"r",   "t", "re", "reboot", "rebooT",
                                           "ret", "x", "  ", "中",     "\0"};
  const std::vector<std::string> needles = {"reboot", "r", "rt", "re t", "中r", "ot", "x"};
  dvtest::forRandomTexts(pieces, 30, 5, [&](const std::string& text) {
    for (const std::string& needle : needles) {
      for (std::size_t from = 0; from <= std::min<std::size_t>(text.size(), 3); ++from) {
        const char* at = findInBlocks(text.data() + from, text.data() + text.size(), needle);
        const std::size_t expected = std::string_view(text).find(needle, from);
        ASSERT_EQ(at == text.data() + text.size() ? std::string_view::npos
                                                  : static_cast<std::size_t>(at - text.data()),
                  expected)
            << text << " / " << needle;
      }
    }
  });
}

// Byte sets of every form a range can take (one byte, from 0, up to 0xFF, within ASCII, beyond
// it), each tested in every place of a block for every byte value, beside its table.
constexpr ByteTable tableOf(std::initializer_list<ByteRange> ranges) {
  ByteTable t{};
  for (const ByteRange& r : ranges) {
    for (int c = r.First; c <= r.Last; ++c) t[static_cast<std::size_t>(c)] = true;
  }
  return t;
}
constexpr ByteTable kControls = tableOf({{0x00, 0x1F}, {0x7F, 0x7F}});
constexpr ByteTable kContinuations = tableOf({{0x80, 0xBF}});
constexpr ByteTable kTop = tableOf({{0xF0, 0xFF}});
constexpr ByteTable kDigitsAndCapitals = tableOf({{'0', '9'}, {'A', 'Z'}, {'@', '@'}});
constexpr ByteTable kEnds = tableOf({{0x00, 0x00}, {0xFF, 0xFF}});

template <const ByteTable& Table>
void expectBlocksStopAsTheTableSays() {
  std::size_t filler = 0;
  while (Table[filler]) ++filler;
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string text(32, static_cast<char>(filler));
      text[at] = static_cast<char>(b);
      unsigned high = 0;
      const char* stop = skipBlocksWithout<kByteSetOf<Table>>(text.data(), text.data() + 32, high);
      ASSERT_EQ(static_cast<std::size_t>(stop - text.data()), Table[b] ? at : 32)
          << "byte " << b << " at " << at;
      ASSERT_EQ(high != 0, b >= 0x80 || filler >= 0x80) << "byte " << b << " at " << at;
    }
  }
}

TEST(ByteScan, ByteSetsAsTheirTables) {
  expectBlocksStopAsTheTableSays<kControls>();
  expectBlocksStopAsTheTableSays<kContinuations>();
  expectBlocksStopAsTheTableSays<kTop>();
  expectBlocksStopAsTheTableSays<kDigitsAndCapitals>();
  expectBlocksStopAsTheTableSays<kEnds>();
  expectBlocksStopAsTheTableSays<kWriterEscapedAscii>();
}

TEST(Reader, TokenSequences) {
  const struct {
    std::string text;
    std::string tokens;
  } cases[] = {
      {R"( { "a" : [ 1 , -2.5e3 ] , "b" : { } , "c" : [ ] } )",
       "{ K:a [ N:1 N:-2.5e3 ] K:b { } K:c [ ] } End"},
      {"[\"x\",true,false,null]", "[ S:x T F null ] End"},
      {R"(["\u0041\n", "\ud83d\ude00"])", "[ S:A\n S:\xF0\x9F\x98\x80 ] End"},
      {R"({"a" 1})", "{ K:a Error"},
      {R"({"a")", "{ K:a Error"},
      {R"({"a":1 "b":2})", "{ K:a N:1 Error"},
      {R"({"a":1,})", "{ K:a N:1 Error"},
      {R"({"a":1,,"b":2})", "{ K:a N:1 Error"},
      {R"({"a":1])", "{ K:a N:1 Error"},
      {"[1 2]", "[ N:1 Error"},
      {"[1,]", "[ N:1 Error"},
      {"[1}", "[ N:1 Error"},
      {"[1", "[ N:1 Error"},
      {"[,1]", "[ Error"},
      {"{,}", "{ Error"},
      {"{1:2}", "{ Error"},
      {"", "Error"},
      {":", "Error"},
      {"01", "N:0 Error"},
      {"[tru]", "[ Error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
  }
  bool complete = false;
  EXPECT_EQ(tokens("{\"a\":1} x", &complete), "{ K:a N:1 } Error");
  EXPECT_TRUE(complete);
  EXPECT_EQ(tokens("[1,", &complete), "[ N:1 Error");
  EXPECT_FALSE(complete);
}

TEST(Decoder, LenientRulesForReplies) {
  Decoded d = decodeValue(R"({"a":1,"b":2,"a":3})", kLenientRules);
  ASSERT_EQ(d.Result, Status::Ok);
  EXPECT_EQ(toJson(d.Value, JsonWriter::Style::Compact), R"({"a":3,"b":2})");

  // Ten thousand levels are decoded, copied, written and destroyed without recursion.
  Decoded deep = decodeValue(nested(10000, "1"), kLenientRules);
  ASSERT_EQ(deep.Result, Status::Ok);
  Value copy = deep.Value.clone();
  EXPECT_EQ(toJson(copy, JsonWriter::Style::Compact), nested(10000, "1"));
  EXPECT_EQ(decodeValue(nested(10001, "1"), kLenientRules).Result, Status::Invalid);
  EXPECT_EQ(decodeValue(nested(10001, ""), kLenientRules).Result, Status::Invalid);

  EXPECT_EQ(decodeValue("{} x", kLenientRules).Result, Status::Trailing);
  DecodeRules firstValueOnly = kLenientRules;
  firstValueOnly.StopAfterValue = true;
  EXPECT_EQ(decodeValue("{} trailing words", firstValueOnly).Result, Status::Ok);
}

TEST(Writer, IndentedDocument) {
  Value v = Value::object();
  v.set("b", Value::integer(1));
  v.set("a", Value::string("x"));
  v.set("empty", Value::object());
  v.set("list", Value::array());
  Value inner = Value::array();
  inner.push(Value::boolean(true));
  inner.push(Value());
  v.set("c", std::move(inner));
  EXPECT_EQ(toJson(v, JsonWriter::Style::Indented),
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"b\": 1,\n"
            "  \"c\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"list\": []\n"
            "}");
}

// A list written with `numbers` wherever an element is a number reads as the list written value
// by value: at every depth (the separator of deep lists is longer than a block), in both styles,
// past the end of a stretch, and with the text spilled in parts. At depth 6 the indented
// separator just fills a block; at depth 7 it is too long for one.
TEST(Writer, NumberRunsAsValueByValue) {
  std::string longList = "[";
  for (int i = 0; i < 3000; ++i) {
    longList += i ? "," : "";
    longList += i % 7 == 6 ? "\"s\"" : std::string(1 + i % 23, static_cast<char>('1' + i % 9));
  }
  longList += "]";
  // One-digit numbers go eight at a time: runs of them broken by a longer number, a string or
  // white space at places that do not fall on a multiple of eight.
  std::string digits = "[";
  for (int i = 0; i < 2000; ++i) {
    digits += i ? "," : "";
    digits += i % 37 == 36     ? "12"
              : i % 101 == 100 ? "\"t\""
              : i % 53 == 52   ? " 5"
                               : std::string(1, static_cast<char>('0' + i % 10));
  }
  digits += "]";
  const std::string lists[] = {"[1]",
                               "[1,2,3,4,5,6,7,8,9]",
                               "[1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8]",
                               digits,
                               "[1,2,3]",
                               "[0, -1, 2.5e10 ,\"x\",7,[8,9],{\"k\":1},null,10]",
                               "[true,1,[],2,[[3]],12345678901234567890123456789,4]",
                               longList};
  // Written as the reply walk writes a list: numbers in runs, anything else as a value.
  std::function<void(JsonWriter&, const JsonDocument&, JsonDocument::Ref)> write =
      [&](JsonWriter& w, const JsonDocument& doc, JsonDocument::Ref list) {
        w.beginArray();
        JsonDocument::Items items = doc.items(list);
        bool more = items.next();
        while (more) {
          const JsonDocument::Ref v = items.at();
          if (doc.kind(v) == Value::Kind::Number) {
            more = w.numbers(doc, items);
            continue;
          }
          if (doc.kind(v) == Value::Kind::Array) {
            write(w, doc, v);
          } else {
            w.value(doc.toValue(v));
          }
          more = items.next();
        }
        w.endArray();
      };
  for (const std::string& list : lists) {
    for (const int depth : {0, 1, 6, 7}) {
      for (const auto style : {JsonWriter::Style::Indented, JsonWriter::Style::Compact}) {
        const std::string text = nested(depth, list);
        SCOPED_TRACE(text.substr(0, 60) + " depth " + std::to_string(depth));
        JsonDocument doc;
        ASSERT_EQ(doc.read(text, kLenientRules), Status::Ok);
        JsonDocument::Ref at = doc.root();
        for (int i = 0; i < depth; ++i) {
          JsonDocument::Items outer = doc.items(at);
          ASSERT_TRUE(outer.next());
          at = outer.at();
        }
        StringOutput parts;
        std::string out;
        JsonWriter w(out, style);
        w.spillTo(parts, 1000);
        for (int i = 0; i < depth; ++i) w.beginArray();
        write(w, doc, at);
        for (int i = 0; i < depth; ++i) w.endArray();
        EXPECT_EQ(parts.Text + out, toJson(doc.toValue(doc.root()), style));
      }
    }
  }
}

// The writer's calls write the same text each alone and all in one Fill (in which the writer keeps
// room at the end of its text), spilled in parts or not: records, escaped keys and strings, member
// texts at every depth (those of deep members are too long for the room kept in them), lists
// deeper than the separators kept at once, values, and the text around a table's cells. Outside
// a Fill the text holds what was written after each call; a Fill that a failed spill ends leaves
// the text that did not go out.
TEST(Writer, FilledAsCallByCall) {
  const std::string longKey(40, 'k');
  const std::function<void(JsonWriter&)> steps[] = {
      [](JsonWriter& w) { w.beginObject(); },
      [](JsonWriter& w) { w.member("name", "<中文>\n\"x\""); },
      [](JsonWriter& w) { w.key("\xE2\x80\xAEk"); },
      [](JsonWriter& w) { w.integer(-12); },
      [](JsonWriter& w) { w.key(""); },
      [](JsonWriter& w) { w.verbatimString(""); },
      [&](JsonWriter& w) {
        JsonWriter::MemberText text;
        w.makeMemberText(text, "\"");
        w.memberText(text);
        w.boolean(false);
        w.makeMemberText(text, longKey);
        w.memberText(text);
        w.null();
        // Members and their values at once: integers (a block of text after them or not), the
        // other numbers, strings.
        const std::string_view numbers = "-12,12.5,3e5,1234567890123456789,7}                ";
        std::size_t from = 0;
        for (const char key : std::string_view("nopqr")) {
          w.makeMemberText(text, std::string(1, key));
          const std::size_t to = numbers.find_first_of(",}", from);
          // The last one ends its text.
          w.numberMemberAt(text, numbers.data() + from,
                           numbers.data() + (key == 'r' ? to : numbers.size()));
          from = to + 1;
        }
        w.makeMemberText(text, "s");
        w.verbatimMember(text, "中文");
      },
      [](JsonWriter& w) { w.key("deep"); },
      [&](JsonWriter& w) {
        for (int i = 0; i < 45; ++i) w.beginArray();
        w.number("1.5e3");
        // Objects that begin with a member and its value at once.
        const std::string_view number = "12345,                ";
        JsonWriter::MemberText first;
        w.beginObject();
        w.makeMemberText(first, "n");
        w.numberMemberAt(first, number.data(), number.data() + number.size());
        w.endObject();
        w.beginObject();
        w.makeMemberText(first, "s");
        w.verbatimMember(first, "x");
        w.endObject();
        w.beginObject();
        JsonWriter::MemberText text;
        w.makeMemberText(text, "k");
        w.memberText(text);
        w.boolean(true);
        w.makeMemberText(text, longKey);
        w.memberText(text);
        w.beginObject();
        w.endObject();
        w.endObject();
      },
      [](JsonWriter& w) {
        for (int i = 0; i < 45; ++i) w.endArray();
      },
      [](JsonWriter& w) { w.key("value"); },
      [](JsonWriter& w) {
        w.value(decodeValue(R"({"a":[1,{"b":"\u0001"}],"c":{}})", kLenientRules).Value);
      },
      [](JsonWriter& w) { w.endObject(); },
      [](JsonWriter& w) {
        w.escapedText("k<\xFF");
        w.rawText("=");
        w.string("v");
        w.rawText("  \n");
      },
  };
  for (const auto style : {JsonWriter::Style::Indented, JsonWriter::Style::Compact}) {
    // Call by call, the text seen after each.
    std::string alone;
    std::vector<std::string> after;
    JsonWriter byCall(alone, style);
    for (const auto& step : steps) {
      step(byCall);
      after.push_back(alone);
    }
    ASSERT_EQ(after.front(), "{");
    for (const std::size_t part : {SIZE_MAX, std::size_t{0}, std::size_t{7}, std::size_t{100}}) {
      SCOPED_TRACE(part);
      std::string filled;
      StringOutput parts;
      JsonWriter w(filled, style);
      if (part != SIZE_MAX) w.spillTo(parts, part);
      {
        JsonWriter::Fill fill(w);
        JsonWriter::Fill within(w);
        for (const auto& step : steps) step(w);
      }
      EXPECT_EQ(parts.Text + filled, alone);
    }
    // A failed spill: what did not go out stays in the text, and the writer writes on after it.
    class Refusing : public Output {
     public:
      bool write(std::string_view bytes) override {
        if (taken.size() > 30) return false;
        taken.append(bytes);
        return true;
      }
      std::string taken;
    } refusing;
    std::string text;
    JsonWriter w(text, style);
    w.spillTo(refusing, 20);
    try {
      JsonWriter::Fill fill(w);
      for (const auto& step : steps) step(w);
      ADD_FAILURE();
    } catch (const Failure& f) {
      EXPECT_EQ(f.message(), "输出写入失败");
    }
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(alone.substr(0, refusing.taken.size() + text.size()), refusing.taken + text);
  }
}

TEST(Writer, Escaping) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {std::string("\x01\x1f\n\r\t\\", 6), R"("\u0001\u001f\n\r\t\\")"},
      {"\xFF"
       "ok\xC3",
       R"("\ufffdok\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {"中文 é \x7f", "\"中文 é \x7f\""},
      // What a terminal would act on: C1 controls (U+009B starts a control sequence) and the
      // bidirectional controls that reorder the text shown.
      {"\xC2\x80\xC2\x85\xC2\x9B"
       "31m\xC2\x9F",
       R"("\u0080\u0085\u009b31m\u009f")"},
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", R"("\u061c\u200e\u200f")"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       R"("\u202a\u202b\u202c\u202d\u202e")"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R"("\u2066\u2067\u2068\u2069")"},
      // Their neighbours are written as they are.
      {"\xC2\xA0\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF",
       "\"\xC2\xA0\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\""},
      {"\xE2\x81\xA5\xE2\x81\xAA\xE2\x82\xAC", "\"\xE2\x81\xA5\xE2\x81\xAA\xE2\x82\xAC\""},
      // A C1 control written as a single byte is no character: U+FFFD.
      {"\x9B", R"("\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toJson(Value::string(c.in), JsonWriter::Style::Compact), c.out);
  }
  // The writer copies unescaped runs sixteen bytes at a time: whatever needs escaping is found at
  // every position of a block, and a multi-byte character may straddle two blocks.
  const struct {
    std::string in;
    std::string out;
  } inRuns[] = {{"<", "\\u003c"},
                {"\x01", "\\u0001"},
                {"\"", "\\\""},
                {"\x7f", "\x7f"},
                {"中", "中"},
                {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                {"\xFF", "\\ufffd"},
                {"\xE2\x80\xA9", "\\u2029"},
                {"\xC2\x9B", "\\u009b"},
                {"\xE2\x80\xAE", "\\u202e"},
                {"\xE4\xB8", "\\ufffd\\ufffd"}};
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string before(at, 'a');
    const std::string after(37 - at % 37, 'b');
    for (const auto& c : inRuns) {
      EXPECT_EQ(toJson(Value::string(before + c.in + after), JsonWriter::Style::Compact),
                "\"" + before + c.out + after + "\"")
          << at << " " << c.out;
    }
  }
  // Text beyond ASCII is copied sixteen bytes at a time too. Characters and stray bytes are
  // escaped one by one, so a text of such pieces is written as its pieces are, each alone (and
  // short enough for the byte loop), whatever falls where in the blocks.
  const std::vector<std::string> common = {"a",
                                           " ",
                                           "<",
                                           "\"",
                                           "\x01",
                                           "\x7f",
                                           "é",
                                           "\xD0\x96",
                                           "中",
                                           "文字",
                                           "\xEF\xBC\x8C",
                                           "\xE2\x80\x94",
                                           "\xE2\x80\xAE",
                                           "\xC2\x85",
                                           "\xC2\xA0",
                                           "\xD8\x9C",
                                           "\xD8\x9B",
                                           "\xE0\xA0\x80",
                                           "\xE0\x80\x80",
                                           "\xED\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xF0\x9F\x98\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xFF",
                                           "\xC0\xAF"};
  for (const std::vector<std::string>& pieces : dvtest::withBrokenUtf8(common)) {
    dvtest::forRandomTexts(pieces, 24, 99,
                           [&](const std::string& text, const std::vector<std::size_t>& chosen) {
                             std::string whole, each;
                             appendEscaped(whole, text);
                             for (const std::size_t i : chosen) appendEscaped(each, pieces[i]);
                             ASSERT_EQ(whole, each) << text;
                           });
  }
  Value key = Value::object();
  key.set("<k>", Value());
  key.set("\xE2\x80\xAEk\xC2\x85", Value());
  EXPECT_EQ(toJson(key, JsonWriter::Style::Compact),
            R"({"\u003ck\u003e":null,"\u202ek\u0085":null})");
}

// Members come out in key order whatever order they came in, for small objects (sorted in place)
// and large ones alike; of a repeated key the last one stays, or the strict rules refuse it.
TEST(Decoder, MemberOrder) {
  for (const int n : {3, 16, 17, 300}) {
    SCOPED_TRACE(n);
    std::string text = "{", sorted = "{";
    for (int i = n - 1; i >= 0; --i)
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(std::string("k").append(std::to_string(i)));
    std::sort(keys.begin(), keys.end());
    for (const std::string& k : keys) sorted += "\"" + k + "\":" + k.substr(1) + ",";
    sorted.back() = '}';
    const std::string repeated = text + "\"k1\":\"last\"}";
    text.back() = '}';

    EXPECT_EQ(toJson(decodeValue(text, kStrictRules).Value, JsonWriter::Style::Compact), sorted);
    EXPECT_EQ(strict(repeated), Status::Invalid);
    Decoded lenient = decodeValue(repeated, kLenientRules);
    ASSERT_EQ(lenient.Result, Status::Ok);
    EXPECT_EQ(lenient.Value.members().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(lenient.Value.find("k1")->text(), "last");
  }
  // Rows that share their keys (the order of one serves the next), nested rows of other shapes
  // between them, a row with the same number of keys but one repeated, and rows whose keys differ
  // only in their order or their spelling.
  const char* const rows = R"([{"b":1,"a":{"y":1,"x":2},"c":3},{"b":4,"a":{"y":5,"x":6},"c":7},)"
                           R"({"b":8,"b":9,"c":10},{"b":11,"a":12,"c":13},{"c":14,"a":15,"b":16},)"
                           R"({"b":24,"b":25,"c":26},)"
                           R"({"b":17,"a":18,"d":19},{"b":20,"a":{"x":21,"y":22},"c":23}])";
  const char* const ordered =
      R"([{"a":{"x":2,"y":1},"b":1,"c":3},{"a":{"x":6,"y":5},"b":4,"c":7},)"
      R"({"b":9,"c":10},{"a":12,"b":11,"c":13},{"a":15,"b":16,"c":14},{"b":25,"c":26},)"
      R"({"a":18,"b":17,"d":19},{"a":{"x":21,"y":22},"b":20,"c":23}])";
  EXPECT_EQ(toJson(decodeValue(rows, kLenientRules).Value, JsonWriter::Style::Compact), ordered);
  EXPECT_EQ(strict(rows), Status::Invalid);  // the repeated "b"
  const std::string unique =
      std::regex_replace(std::string(rows), std::regex(R"(\{"b":(8|24),"b")"), "{\"b\":$1,\"e\"");
  EXPECT_EQ(strict(unique), Status::Ok);
}

// Moving a value into the value that holds it (a child into its parent) keeps the child whole.
TEST(Value, MovesAChildIntoItsParent) {
  Value v = decodeValue(R"([{"a":[1,{"b":"x"}]},2])", kLenientRules).Value;
  v = std::move(v.items()[0]);
  EXPECT_EQ(toJson(v, JsonWriter::Style::Compact), R"({"a":[1,{"b":"x"}]})");
  Value inner = std::move(v);
  v = std::move(inner.unorderedMembers()[0].Value);
  EXPECT_EQ(toJson(v, JsonWriter::Style::Compact), R"([1,{"b":"x"}])");
  EXPECT_THROW(v.text(), std::bad_variant_access);
}

TEST(Value, TextForm) {
  Value v = decodeObject(R"({"b":[1,"x",true,null],"a":{"z":0.10,"y":{}}})");
  EXPECT_EQ(textForm(v), "map[a:map[y:map[] z:0.10] b:[1 x true <nil>]]");
}

}  // namespace
}  // namespace dv
