#include "output/redact.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_writer.h"

namespace dv {
namespace {

Value parse(const std::string& text) {
  Decoded d = decodeValue(text, kLenientRules);
  EXPECT_EQ(d.Result, Decoded::Status::Ok) << text;
  return std::move(d.Value);
}

std::string compact(const Value& v) {
  return toJson(v, JsonWriter::Style::Compact);
}

struct Case {
  const char* name;
  std::string reply;
  std::vector<std::string> secrets;
  std::string expected;
};

TEST(Redact, MasksRepliesByKeyAndByText) {
  const Case cases[] = {
      {"a secret member is replaced whole",
       R"({"token":{"a":1},"ok":true,"n":null})",
       {},
       R"({"n":null,"ok":true,"token":"[已隐藏]"})"},
      {"keys match in any case; personal fields only as the whole key",
       R"({"Email":"x@y.cn","PHONE":13800138000,"Access_Token":"t","email_verified":"alice@example.com","phone_code":"86","Address":[1]})",
       {},
       R"({"Access_Token":"[已隐藏]","Address":"[已隐藏]","Email":"[已隐藏]","PHONE":"[已隐藏]","email_verified":"a***@example.com","phone_code":"86"})"},
      {"every row of a list is judged by its keys, the same keys in every row",
       R"([{"token":"a","id":1},{"id":2,"token":"b"},{"Token":"c","id":3}])",
       {},
       R"([{"id":1,"token":"[已隐藏]"},{"id":2,"token":"[已隐藏]"},{"Token":"[已隐藏]","id":3}])"},
      {"nested secrets at every depth, lists keep length and order",
       R"({"data":[{"password":null,"name":"n"},{"list":[{"api_key":[1,2]},"b","a",null,7]}]})",
       {},
       R"({"data":[{"name":"n","password":"[已隐藏]"},{"list":[{"api_key":"[已隐藏]"},"b","a",null,7]}]})"},
      {"credential with = ends before ;",
       R"({"m":"password=hunter2;rest of it"})",
       {},
       R"({"m":"[凭据已隐藏];rest of it"})"},
      {"credential value ends before , & < > and space",
       R"(["token : abc,def","PWD=abc&x=1","cookie:a<b","Secret=v w"])",
       {},
       R"(["[凭据已隐藏],def","[凭据已隐藏]\u0026x=1","[凭据已隐藏]\u003cb","[凭据已隐藏] w"])"},
      {"full-width colon after a Chinese key word",
       R"(["登录密码：abc123 其余","口令=x"])",
       {},
       R"(["登录[凭据已隐藏] 其余","[凭据已隐藏]"])"},
      {"bearer header: token first, then the credential",
       R"(["Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_-x"])",
       {},
       R"(["[凭据已隐藏] [已隐藏]"])"},
      {"a token inside a longer text, and one glued to a word",
       R"(["see eyJa.b.c here","xeyJa.b.c"])",
       {},
       R"(["see [已隐藏] here","xeyJa.b.c"])"},
      {"e-mail keeps the first character and the domain",
       R"(["mail alice@example.com now","a.b+c@mail.example.cn","user@host","13800138000@qq.com"])",
       {},
       R"(["mail a***@example.com now","a***@mail.example.cn","user@host","1***@qq.com"])"},
      {"mobile numbers need word boundaries and a 3-9 second digit",
       R"(["13800138000"," 13800138000 ","113800138000","+8613800138000","12800138000","tel:19912345678。"])",
       {},
       R"(["[手机号已隐藏]"," [手机号已隐藏] ","113800138000","+8613800138000","12800138000","tel:[手机号已隐藏]。"])"},
      {"a mobile number carried as a JSON number is not a text",
       R"({"n":13800138000})",
       {},
       R"({"n":13800138000})"},
      {"control characters go; tab, line feed and U+0080 on stay (the writer escapes U+0085)",
       "[\"a\\u001b[31mb\\u007fc\\u0000d\\te\\nf\\u0085g\\u000bh\"]",
       {},
       "[\"a[31mbcd\\te\\nf\\u0085gh\"]"},
      {"CR LF keeps only the line feed", R"(["line1\r\nline2"])", {}, R"(["line1\nline2"])"},
      {"a control character inside a secret or a token does not carry it through",
       R"(["ab\u0001cd","eyJa.b\u0007.c","pass\u001bword=x"])",
       {"abcd"},
       R"(["[已隐藏]","[已隐藏]","[凭据已隐藏]"])"},
      {"an extra secret of 4 bytes anywhere, keys too",
       R"({"a":"xs3crx","b":["s3cr"],"c":{"d":"s3crs3cr","zs3crz":1},"s3cr":"v"})",
       {"s3cr"},
       R"({"[已隐藏]":"v","a":"x[已隐藏]x","b":["[已隐藏]"],"c":{"d":"[已隐藏][已隐藏]","z[已隐藏]z":1}})"},
      {"a key that carries the token hides it, and the members keep their order",
       R"({"eyJhbGciOiJIUzI1NiJ9.eyJ4IjoxfQ.c2ln":{"id":1},"b":2})",
       {"eyJhbGciOiJIUzI1NiJ9.eyJ4IjoxfQ.c2ln"},
       R"({"[已隐藏]":{"id":1},"b":2})"},
      {"extra secrets of 3 bytes or none change nothing",
       R"({"a":"xabcx"})",
       {"abc", ""},
       R"({"a":"xabcx"})"},
      {"several secrets in the order given",
       R"(["one-two-three"])",
       {"one-two", "two-three"},
       R"(["[已隐藏]-three"])"},
  };
  for (const Case& c : cases) {
    const Value reply = parse(c.reply);
    EXPECT_EQ(compact(redact(reply, c.secrets)), c.expected) << c.name;
    EXPECT_EQ(compact(reply), compact(parse(c.reply))) << c.name << ": input changed";
    EXPECT_EQ(compact(redact(parse(c.reply), c.secrets)), c.expected) << c.name << ", in place";
  }
}

// The target of a plan (its path, its resource IDs) keeps its digits; every other mask stays.
TEST(Redact, TargetsKeepTheirDigitsOnly) {
  const Value plan = parse(
      R"({"path":"/x/13800138000/reboot","parameters":{"id":"13800138000","note":"13800138000",)"
      R"("token":"13800138000","server_id":"a@example.com 13900139000"},"other":"13800138000"})");
  const std::vector<MemberPath> targets{
      {"path"}, {"parameters", "id"}, {"parameters", "token"}, {"parameters", "server_id"}};
  EXPECT_EQ(compact(redact(plan, {}, targets)),
            R"({"other":"[手机号已隐藏]","parameters":{"id":"13800138000","note":"[手机号已隐藏]",)"
            R"("server_id":"a***@example.com 13900139000","token":"[已隐藏]"},)"
            R"("path":"/x/13800138000/reboot"})");
  // Without targets everything is masked as before.
  EXPECT_EQ(
      compact(redact(plan, {})),
      R"({"other":"[手机号已隐藏]","parameters":{"id":"[手机号已隐藏]","note":"[手机号已隐藏]",)"
      R"("server_id":"a***@example.com [手机号已隐藏]","token":"[已隐藏]"},)"
      R"("path":"/x/[手机号已隐藏]/reboot"})");
}

TEST(Redact, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(redact(Value::string("x\xffy\xe4\xb8"), {}).text(),
            "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD");
  // An invalid byte counts as a character of the credential's value.
  EXPECT_EQ(redact(Value::string("password=ab\xff"
                                 "cd rest"),
                   {})
                .text(),
            "[凭据已隐藏] rest");
  // So does a byte inside a key: "api\ufffdkey" is masked as "api?key" would be.
  for (const char* key : {"api\xffkey", "private\xc0key", "access\x80key"}) {
    const Value reply = parse(std::string("{\"") + key + "\":\"s3cr3t\"}");
    EXPECT_EQ(redact(reply, {}).members().at(0).Value.text(), "[已隐藏]") << key;
  }
}

TEST(Redact, TenThousandLevelsDeep) {
  constexpr int kDepth = 10000;
  Value v = parse(R"({"password":"p","note":"call 13800138000","s":"the s3cr3t"})");
  for (int i = 0; i < kDepth; ++i) {
    Value outer = Value::object();
    Value list = Value::array();
    list.push(std::move(v));
    outer.set(i % 2 ? "a" : "b", std::move(list));
    v = std::move(outer);
  }
  const Value masked = redact(v, {"s3cr3t"});
  const Value* at = &masked;
  for (int i = kDepth - 1; i >= 0; --i) {
    ASSERT_TRUE(at->isObject());
    const Value* list = at->find(i % 2 ? "a" : "b");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items().size(), 1u);
    at = &list->items()[0];
  }
  EXPECT_EQ(compact(*at),
            R"({"note":"call [手机号已隐藏]","password":"[已隐藏]","s":"the [已隐藏]"})");
}

}  // namespace
}  // namespace dv
