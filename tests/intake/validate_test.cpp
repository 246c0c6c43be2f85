/*
 * Drives the parameter checks table by table: a JSON text is decoded into a value, handed to
 * validateTree, validateType or validateInput, and the message of the failure that comes back is
 * compared with the expected one. An empty expected message stands for no failure. The first two
 * tests hold the generic tree rules, the third judges one value against a declared type, and the
 * rest run the whole input check against small operations built here. Because whole messages are
 * compared, a case that breaks several rules also pins down which check speaks first.
 */
#include "intake/validate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "support/operations.h"

namespace {

using dvtest::param;

// A value decoded from JSON text; the text may hold bytes that are not valid UTF-8.
dv::Value json(std::string_view text) {
  // Bytes such as \xff or \xc0\x80 have to survive decoding, or the bad-string cases would fail
  // here and never reach the validator.
  dv::Decoded d = dv::decodeValue(text, dv::kStrictRules);
  // ASSERT_ macros need a function returning void, so a failed decode is only recorded and the
  // helper goes on to return whatever value there is.
  EXPECT_EQ(d.Result, dv::Decoded::Status::Ok) << text;
  // Returning a member of a local does not move implicitly, so std::move is needed to hand the
  // value over.
  return std::move(d.Value);
}

// The parameter map {"a": value}, where value is decoded on its own from `text` starting at
// depth 0, as a structured option is.
dv::Value mapOf(std::string_view text) {
  // The value ends up one level lower than the decoder saw it: the map is depth 0 and the option
  // itself is depth 1. The depth cases below count on this.
  dv::Value map = dv::Value::object();
  map.set("a", json(text));
  return map;
}

// Turns the outcome of a check into one comparable string: the message of a dv::Failure, or "" if
// the check returns normally. Any other exception type passes through and fails the running test.
template <typename Check>
std::string failureOf(Check check) {
  try {
    check();
  } catch (const dv::Failure& f) {
    return f.message();
  }
  return "";
}

// nested(2, "1") gives [[1]]. With an empty inner text the innermost array is empty, so nothing
// sits below the last level.
std::string nested(std::size_t levels, std::string_view inner) {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Adds quotes but escapes nothing, so raw bytes reach the decoder as they are. The text passed in
// must hold no quote, backslash or control character of its own.
std::string jsonString(std::string_view s) {
  std::string quoted = "\"";
  quoted.append(s).append("\"");
  return quoted;
}

// These are compared byte for byte, so rewording a message in the validator means changing it here
// too.
const std::string kIdentity = "禁止传入身份或路由控制字段";
const std::string kName = "参数字段名称无效";
const std::string kString = "字符串长度或字符无效";

TEST(ValidateTree, HoldsKeysStringsAndNullToTheRules) {
  struct Case {
    std::string doc;
    std::string message;  // empty: passes
  };
  const Case cases[] = {
      {R"({"UID":1})", kIdentity},
      {R"({"a":{"User_Id":1}})", kIdentity},
      {R"({"a":[{"b":[{"COOKIE":"x"}]}]})", kIdentity},
      {R"({"s":1})", kIdentity},
      {R"({"_Plugin":1})", kIdentity},
      {R"({"Client_ID":1,"zz":"x"})", kIdentity},
      // Keys are lower-cased by Unicode rules: the Kelvin sign becomes "k".
      {"{\"coo\xe2\x84\xaaie\":1}", kIdentity},
      {R"({"sort":1,"uidx":2,"s1":3})", ""},
      {R"({"1a":1})", kName},
      {R"({"a":{"0":1,"007":2,"123456789012345678":3}})", ""},
      {R"({"a":{"1234567890123456789":1}})", kName},
      {"{\"a" + std::string(63, 'b') + "\":1}", ""},
      {"{\"a" + std::string(64, 'b') + "\":1}", kName},
      {"{\"" + std::string(131072, 'a') + "\":1}", kName},
      {R"({"a.b":1})", kName},
      {R"({"a[0]":1})", kName},
      {R"({"":1})", kName},
      {R"({"a b":1})", kName},
      {R"({"a\n":1})", kName},
      {"{\"\xc3\xa9\":1}", kName},
      {"{\"a\":" + jsonString(std::string(131072, 'x')) + "}", ""},
      {"{\"a\":" + jsonString(std::string(131073, 'x')) + "}", kString},
      {"{\"a\":[" + jsonString(std::string(131073, 'x')) + "]}", kString},
      {R"({"a":"x\u0000y"})", kString},
      {"{\"a\":\"\xff\"}", kString},
      {"{\"a\":\"\xc0\x80\"}", kString},
      {"{\"a\":\"\xed\xa0\x80\"}", kString},
      {"{\"a\":{\"b\":\"ok \xe4\xb8\xad\",\"c\":\"\xe4\xb8\"}}", kString},
      {R"({"a":"\ud800 escaped lone surrogate"})", ""},
      {R"({"a":null})", "不接受 null 参数"},
      {R"({"a":[1,null]})", "不接受 null 参数"},
      {R"({"a":1e999999,"b":true,"c":-0.0,"d":[],"e":{}})", ""},
  };
  for (const Case& c : cases) {
    const dv::Value params = json(c.doc);
    // The second argument is the depth given to the root. Only the first 80 bytes of the document
    // are printed, since some cases are over 128 KiB long.
    EXPECT_EQ(failureOf([&] { dv::validateTree(params, 0); }), c.message) << c.doc.substr(0, 80);
  }
}

TEST(ValidateTree, BoundsDepthAndArrays) {
  const std::string kDeep = "参数嵌套过深";
  struct Case {
    std::string option;  // decoded on its own, then held one level down in the map
    std::string message;
  };
  // Depth 24 is the last one allowed, with the map at 0. nested(23, "1") puts the number at depth
  // 24 and passes; nested(24, "1") puts it at 25 and fails. nested(24, "") passes since its
  // innermost array is at 24 and holds nothing, while nested(25, "") has an array at 25.
  const Case cases[] = {
      {nested(23, "1"), ""},
      {nested(24, "1"), kDeep},
      {nested(24, ""), ""},
      {nested(25, ""), kDeep},
      // The depth comes first, whatever sits there.
      {nested(24, "null"), kDeep},
      {nested(24, jsonString("\xff")), kDeep},
  };
  for (const Case& c : cases) {
    const dv::Value params = mapOf(c.option);
    EXPECT_EQ(failureOf([&] { dv::validateTree(params, 0); }), c.message) << c.option;
  }

  // The array limit is inclusive: 1000 elements pass and 1001 do not. The elements are plain
  // integers, so that no other rule can fail first.
  for (const auto& [length, message] :
       std::vector<std::pair<int, std::string>>{{1000, ""}, {1001, "数组过长"}}) {
    dv::Value list = dv::Value::array();
    for (int i = 0; i < length; ++i) list.push(dv::Value::integer(i));
    dv::Value params = dv::Value::object();
    params.set("a", std::move(list));
    EXPECT_EQ(failureOf([&] { dv::validateTree(params, 0); }), message) << length;
  }
}

TEST(ValidateType, JudgesTheTextOrKindOfTheValue) {
  // validateType names no parameter in its messages; validateInput gives the same words with the
  // parameter's name in front, as AppliesTheGatesInOrder shows.
  const std::string kInt = "必须是整数";
  const std::string kNumber = "必须是数字";
  // This is 1e399 written out in full: too large for a 64-bit integer and for a double, so both
  // "int" and "price" refuse it. It is decoded as a bare number, so it also needs a decoder that
  // keeps numbers it cannot represent.
  const std::string digits400 = "1" + std::string(399, '0');
  struct Case {
    // Type names are matched without regard to case, as "Integer", "INT" and "NUMBER" show.
    // "array" takes an object or a list, "array[]" only a list. "bool" and an empty type let
    // through even values that do not fit the name.
    std::string type;
    // A quoted and a bare number are judged by the same spelling: "123" and 123 are both integers,
    // while 1e2 is none although its value is whole.
    std::string value;  // JSON text
    std::string message;
  };
  // Integers may have a sign and leading zeros but must fit 64 signed bits, so 9223372036854775807
  // passes and 9223372036854775808 does not. Prices are bounded by what a double can hold after
  // rounding: 1.7976931348623158e308 rounds down to the largest double and passes,
  // 1.7976931348623159e308 would round to infinity. Mantissa and exponent count together, so
  // 0.00001e310 (1e305) passes and 10000e305 (1e309) fails. -0 passes, but -1e-400 is refused even
  // though it would round to zero. JSON held in a string is parsed, with no nesting limit met at
  // 30000 levels.
  const Case cases[] = {
      {"int", R"("123")", ""},
      {"int", "123", ""},
      {"int", R"("+5")", ""},
      {"int", R"("-0")", ""},
      {"int", R"("007")", ""},
      {"int", R"("9223372036854775807")", ""},
      {"int", R"("-9223372036854775808")", ""},
      {"int", jsonString(std::string(400, '0') + "1"), ""},
      {"int", R"("9223372036854775808")", kInt},
      {"int", "-9223372036854775809", kInt},
      {"int", digits400, kInt},
      {"int", R"("1.0")", kInt},
      {"int", "1e2", kInt},
      {"int", R"("")", kInt},
      {"int", R"(" 1")", kInt},
      {"int", R"("1 ")", kInt},
      {"int", R"("+")", kInt},
      {"int", R"("--1")", kInt},
      {"int", R"("١٢")", kInt},
      {"int", "true", kInt},
      {"int", "[1]", kInt},
      {"Integer", R"("12")", ""},
      {"INT", R"("x")", kInt},

      {"price", "0", ""},
      {"price", R"("12.50")", ""},
      {"price", "1e3", ""},
      {"price", R"("+1.5E+2")", ""},
      {"price", R"("1.")", ""},
      {"price", R"(".5")", ""},
      {"price", R"("-0")", ""},
      {"price", "-0.0e5", ""},
      {"price", R"("1.7976931348623157e308")", ""},
      {"price", R"("1.7976931348623158e308")", ""},
      {"price", R"("0.00001e310")", ""},
      {"price", R"("1e-400")", ""},
      {"price", R"("1e-99999999999999999999")", ""},
      {"price", R"("0e99999999999999999999")", ""},
      {"price", jsonString("0." + std::string(400, '0') + "1"), ""},
      {"price", jsonString(std::string(400, '0') + "1.5"), ""},
      {"price", "-1", kNumber},
      {"price", R"("-1e-400")", kNumber},
      {"price", R"("1.7976931348623159e308")", kNumber},
      {"price", R"("1e309")", kNumber},
      {"price", R"("10000e305")", kNumber},
      {"price", R"("1e99999999999999999999")", kNumber},
      {"price", digits400, kNumber},
      {"price", R"(".")", kNumber},
      {"price", R"("")", kNumber},
      {"price", R"("1e")", kNumber},
      {"price", R"("1e+")", kNumber},
      {"price", R"("e5")", kNumber},
      {"price", R"("0x10")", kNumber},
      {"price", R"("0x1p3")", kNumber},
      {"price", R"("inf")", kNumber},
      {"price", R"("Infinity")", kNumber},
      {"price", R"("NaN")", kNumber},
      {"price", R"("1_000")", kNumber},
      {"price", R"("1,5")", kNumber},
      {"price", R"(" 1")", kNumber},
      {"price", R"("1 ")", kNumber},
      {"price", R"("+-1")", kNumber},
      {"price", "false", kNumber},
      {"float", R"("1.5")", ""},
      {"number", R"("-2")", kNumber},
      {"NUMBER", "2", ""},

      {"string", R"("x")", ""},
      {"string", R"("")", ""},
      {"string", "5", "必须是字符串"},
      {"string", "true", "必须是字符串"},
      {"string", "{}", "必须是字符串"},

      {"json", R"("{}")", ""},
      {"json", R"(" [1, {\"a\": \"b\"}] ")", ""},
      {"json", R"("{\"a\":1,\"a\":2}")", ""},
      {"json", jsonString(nested(30000, "")), ""},
      {"json", R"({"a":1})", ""},
      {"json", "5", ""},
      {"json", R"("")", "必须是有效 JSON"},
      {"json", R"("{")", "必须是有效 JSON"},
      {"json", R"("1 2")", "必须是有效 JSON"},
      {"json", R"("not json")", "必须是有效 JSON"},

      {"array", "{}", ""},
      {"array", "[]", ""},
      {"array", R"("x")", "必须是对象或数组"},
      {"array[]", "[]", ""},
      {"array[]", "{}", "必须是数组"},
      {"array[]", R"("[]")", "必须是数组"},

      {"bool", R"("anything")", ""},
      {"", "{}", ""},
  };
  for (const Case& c : cases) {
    const dv::Value value = json(c.value);
    const dv::Parameter p = param("p", c.type);
    // The label is cut to 60 bytes because one JSON case is a string of 60000 brackets.
    EXPECT_EQ(failureOf([&] { dv::validateType(value, p); }), c.message)
        << c.type << " " << c.value.substr(0, 60);
  }
}

// Declares parameters of differing types, and also page and sort, so a special key can be seen
// passing its type check before its own rule. Being static, the operation outlives the case tables
// that refer to it.
const dv::Operation& typed() {
  static const dv::Operation op = dvtest::operation(
      "/cli-api/v1/test/Typed",
      {param("n", "int"), param("price", "price"), param("name", "string"), param("page", "int"),
       param("sort", "string"), param("doc", "json"), param("list", "array[]")});
  return op;
}

// Declares no parameters at all, so keys sent to it get no type check. The paging test uses it for
// that reason: a bad page then reaches the range rule instead of being refused as a non-integer.
const dv::Operation& unstructured() {
  static const dv::Operation op = dvtest::operation("/dcim/reboot", {}, "unstructured");
  return op;
}

// The parameters differ in type, in the spelling of the type and in being required, to mark out
// which ones must be positive IDs. id does; ref_id (type "INT") passes with "0", image_id is a
// string and passes with "img_01", and opt_id is optional.
const dv::Operation& withIds() {
  static const dv::Operation op = dvtest::operation(
      "/console/v1/security_group/:id/host/:host_id",
      {param("id", "int", true), param("host_id", "int", true), param("flag", "bool", true),
       param("ref_id", "INT", true), param("image_id", "string", true), param("opt_id", "int")});
  return op;
}

// Decoding is kept outside failureOf, so a failure thrown by the decoder cannot pass for a message
// of the validator.
std::string validate(const dv::Operation& op, std::string_view doc) {
  const dv::Value params = dv::decodeObject(doc);
  return failureOf([&] { dv::validateInput(params, op); });
}

TEST(ValidateInput, AppliesTheGatesInOrder) {
  struct Case {
    // A reference, so the operation must outlive the table; typed() and unstructured() return
    // statics.
    const dv::Operation& op;
    std::string doc;
    std::string message;
  };
  // The order shows in cases that break two rules at once: UID with zzz reports the control key,
  // and zzz with a bad sort reports the unknown key. For page, "abc" stops at the type check,
  // while "0" is an integer and gets as far as the range.
  const Case cases[] = {
      {typed(), R"({"n":"5","price":"12.50","name":"x","doc":"{}","list":[1]})", ""},
      {typed(), R"({"zzz":1})", "未知参数 zzz；先查看 --help"},
      {typed(), R"({"n":"1.0"})", "参数 n 必须是整数"},
      {typed(), R"({"price":-1})", "参数 price 必须是数字"},
      {typed(), R"({"name":5})", "参数 name 必须是字符串"},
      {typed(), R"({"doc":""})", "参数 doc 必须是有效 JSON"},
      {typed(), R"({"list":{}})", "参数 list 必须是数组"},
      // The tree rules run first, then undeclared keys and types, then the special keys.
      {typed(), R"({"UID":1,"zzz":1})", kIdentity},
      {typed(), R"({"zzz":1,"sort":"up"})", "未知参数 zzz；先查看 --help"},
      {typed(), R"({"page":"abc"})", "参数 page 必须是整数"},
      {typed(), R"({"page":"0"})", "参数 page 不在允许范围内"},
      // Undeclared keys of an unstructured operation pass without a type check, but not the
      // generic rules or the special keys.
      {unstructured(), R"({"zzz":{"deep":[1,"x"]},"other":-1})", ""},
      {unstructured(), R"({"UID":1})", kIdentity},
      {unstructured(), R"({"zzz":null})", "不接受 null 参数"},
      {unstructured(), R"({"page":"0"})", "参数 page 不在允许范围内"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate(c.op, c.doc), c.message) << c.doc;
  }
}

TEST(ValidateInput, HoldsPagingAndSortingKeys) {
  const std::string kPage = "参数 page 不在允许范围内";
  const std::string kSort = "sort 只能为 ASC/DESC";
  const std::string kOrder = "orderby 字段无效";
  struct Case {
    std::string doc;
    std::string message;
  };
  // page runs from 1 to 1000, limit and qty from 1 to 100. A sign or leading zeros are accepted,
  // but 5.0 and 1e2 are refused although they are whole. The long-s literal is split in two
  // because the "c" after \xbf would otherwise be read as another hex digit. The sort and orderby
  // texts of 131072 bytes are the longest the tree rules allow, so they fail by their own rule and
  // not as strings. An orderby name may have 64 bytes, not 65.
  const Case cases[] = {
      {R"({"page":"1000"})", ""},
      {R"({"page":"1"})", ""},
      {R"({"page":"+5"})", ""},
      {R"({"page":"0005"})", ""},
      {R"({"page":7})", ""},
      {R"({"page":"1001"})", kPage},
      {R"({"page":"0"})", kPage},
      {R"({"page":"-1"})", kPage},
      {R"({"page":"5.0"})", kPage},
      {R"({"page":1e2})", kPage},
      {R"({"page":"99999999999999999999"})", kPage},
      {R"({"page":true})", kPage},
      {R"({"page":[1]})", kPage},
      {R"({"limit":"100","qty":"100"})", ""},
      {R"({"limit":"101"})", "参数 limit 不在允许范围内"},
      {R"({"qty":"101"})", "参数 qty 不在允许范围内"},
      {R"({"qty":"0"})", "参数 qty 不在允许范围内"},
      {R"({"sort":"asc"})", ""},
      {R"({"sort":"DeSc"})", ""},
      // Upper-casing follows Unicode: the long s becomes "S".
      {"{\"sort\":\"a\xc5\xbf"
       "c\"}",
       ""},
      {R"({"sort":"ascending"})", kSort},
      {R"({"sort":""})", kSort},
      {R"({"sort":1})", kSort},
      {"{\"sort\":" + jsonString(std::string(131072, 'a')) + "}", kSort},
      {R"({"orderby":"create_time"})", ""},
      {"{\"orderby\":\"a" + std::string(63, '_') + "\"}", ""},
      {"{\"orderby\":\"a" + std::string(64, '_') + "\"}", kOrder},
      {"{\"orderby\":" + jsonString(std::string(131072, 'a')) + "}", kOrder},
      {R"({"orderby":"create-time"})", kOrder},
      {R"({"orderby":"create time"})", kOrder},
      {R"({"orderby":"1abc"})", kOrder},
      // Only top-level keys are special, and only in lower case.
      {R"({"x":{"page":"0","sort":"up"},"Page":"0","SORT":"up"})", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate(unstructured(), c.doc), c.message) << c.doc.substr(0, 80);
  }
}

TEST(ValidateInput, RequiresParametersAndPositiveIds) {
  const std::string kId = "资源 ID 必须为正整数";
  // The other required parameters, given correctly.
  const std::string rest = R"("host_id":"42","flag":true,"ref_id":"0","image_id":"img_01")";
  // The ID is pasted in as raw JSON, so the caller chooses between a number (123) and a string
  // ("123").
  auto withId = [&](std::string_view id) {
    return "{\"id\":" + std::string(id) + "," + rest + "}";
  };
  struct Case {
    std::string doc;
    std::string message;
  };
  // A required ID must be a plain positive number with no sign or leading zero. 18 digits pass,
  // but 9223372036854775807 has 19 and is refused even though it is a valid integer. Texts that
  // are no integer at all, such as "1.0", get the type message instead, because types are checked
  // first. With only id "0" given, the bad ID is reported before the missing host_id, since id is
  // declared first.
  const Case cases[] = {
      {withId(R"("123")"), ""},
      {withId("123"), ""},
      {withId(R"("999999999999999999")"), ""},
      {"{}", "缺少必填参数 id"},
      // The type check comes first: an empty text is no integer.
      {withId(R"("")"), "参数 id 必须是整数"},
      {R"({"id":"5","host_id":"42","flag":true,"ref_id":"0","image_id":""})",
       "缺少必填参数 image_id"},
      {R"({"id":"5","host_id":"42","ref_id":"0","image_id":"x"})", "缺少必填参数 flag"},
      {R"({"id":"5","host_id":"42","flag":"","ref_id":"0","image_id":"x"})", "缺少必填参数 flag"},
      // Any value but the empty string counts as given.
      {R"({"id":"5","host_id":"42","flag":false,"ref_id":"0","image_id":"x"})", ""},
      {R"({"id":"5","host_id":"42","flag":0,"ref_id":"0","image_id":"x"})", ""},
      {R"({"id":"5","host_id":"42","flag":[],"ref_id":"0","image_id":"x"})", ""},
      {R"({"id":"5","host_id":"42","flag":{},"ref_id":"0","image_id":"x"})", ""},
      {withId(R"("0")"), kId},
      {withId("0"), kId},
      {withId(R"("-1")"), kId},
      {withId(R"("01")"), kId},
      {withId(R"("+1")"), kId},
      {withId(R"("9223372036854775807")"), kId},
      {withId(R"("1.0")"), "参数 id 必须是整数"},
      {withId("99999999999999999999"), "参数 id 必须是整数"},
      // Required parameters are taken in catalog order; a bad ID and a missing one are found in
      // the same pass.
      {R"({"id":"0"})", kId},
      {R"({"host_id":"0"})", "缺少必填参数 id"},
      // Optional IDs get only their type check.
      {"{\"opt_id\":\"0\",\"id\":\"1\"," + rest + "}", ""},
      {"{\"opt_id\":\"-1\",\"id\":\"1\"," + rest + "}", ""},
      {"{\"opt_id\":\"01\",\"id\":\"1\"," + rest + "}", ""},
      {"{\"opt_id\":\"1.0\",\"id\":\"1\"," + rest + "}", "参数 opt_id 必须是整数"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate(withIds(), c.doc), c.message) << c.doc;
  }
}

TEST(ValidateInput, BuildsThePathLast) {
  // No parameter is declared, so neither the type check nor the required-ID rule looks at id. What
  // refuses "0" or a missing id is the building of the path, which has a message of its own.
  const dv::Operation placeholderOnly = dvtest::operation("/v1/:id/x", {}, "unstructured");
  const dv::Operation optionalSegment = dvtest::operation("/v1/items<?id>", {});
  EXPECT_EQ(validate(placeholderOnly, R"({"id":"7"})"), "");
  EXPECT_EQ(validate(placeholderOnly, R"({"id":"0"})"), "路径参数 id 必须为正整数 ID");
  EXPECT_EQ(validate(placeholderOnly, "{}"), "路径参数 id 必须为正整数 ID");
  // No input can help here: the path template itself is refused, even with an empty map.
  EXPECT_EQ(validate(optionalSegment, "{}"), "路径无效");
}

TEST(ValidateInput, LeavesTheMapUnchanged) {
  // The values are ones a normalising validator would rewrite: a plus sign with leading zeros,
  // trailing zeros in 1.50, blanks around JSON text, a lower-case sort. The second document fails
  // at n, so the map is also checked after a failure.
  const std::string docs[] = {
      R"({"n":"+0012","price":1.50,"name":"a b","page":"+5","sort":"desc",)"
      R"("doc":" {\"x\": 1e3} ","list":[0.10,{"k":"v"},[]]})",
      R"({"n":"1.0","price":"-0.0","sort":"a\u017fc"})",
  };
  for (const std::string& doc : docs) {
    const dv::Value params = dv::decodeObject(doc);
    const std::string before = toJson(params, dv::JsonWriter::Style::Compact);
    // The message is dropped on purpose; failureOf only keeps the exception of the second document
    // from ending the test.
    failureOf([&] { dv::validateInput(params, typed()); });
    EXPECT_EQ(toJson(params, dv::JsonWriter::Style::Compact), before);
  }
}

}  // namespace
