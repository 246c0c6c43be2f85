// The API client against the loopback TLS test site: what is sent, what is refused before
// anything is sent, and every check of the reply.
#include "transport/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>

#include "base/build_config.h"
#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "support/fixtures.h"
#include "support/test_site.h"

namespace dv {
namespace {

using dvtest::Route;
using dvtest::TestSite;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Followed redirects, refused handshakes and passed deadlines all end in this one message, so
// tests that expect it also check the requests seen or the time taken to tell the causes apart.
const char kNetwork[] = "网络请求未完成；写操作结果可能未知，请先查询状态，勿重复提交";
const char kTooLarge[] = "响应读取失败或超过 8 MiB";
const char kNotJson[] = "服务端未返回 JSON；请检查登录状态或接口版本";
const char kBadJson[] = "服务端 JSON 无效";
const char kOrigin[] = "只允许固定 HTTPS 主站";
constexpr std::size_t kMiB8 = 8388608;

// A deadline is a fixed point in time, counted from this call and not from the start of the
// request, so each request gets a new one.
Deadline soon(milliseconds ms = milliseconds(10000)) {
  return steady_clock::now() + ms;
}

Operation operation(std::string_view method, std::string_view path) {
  Operation op;
  op.Method = method;
  op.Path = path;
  return op;
}

Value valueOf(const JsonDocument& reply) {
  return reply.toValue(reply.root());
}

Value params(std::string_view json) {
  return decodeObject(json);
}

using dvtest::failureOf;

std::string host() {
  return std::string(kSiteHost);
}

// The reply of the site's "/cli-api/v1/x": `body`, gzip-compressed or not.
Route served(std::string body, bool gzip, int status = 200) {
  Route r;
  r.status = status;
  r.body = std::move(body);
  r.gzip = gzip;
  return r;
}

// A GET of "/cli-api/v1/x": the message it fails with, or "" with its reply in `reply`.
std::string getX(Value& reply) {
  // Each call uses a new client, so no connection or setting carries over between cases. `reply`
  // is assigned only once request() has returned; after a failure it keeps what it held before.
  APIClient client = siteClient();
  return failureOf([&] {
    reply = valueOf(client.request(soon(), params("{}"), operation("GET", "/cli-api/v1/x")));
  });
}

TEST(Client, SendsTheFixedHeadersAndOnlyTheGivenOptionalOnes) {
  struct Case {
    std::string_view method;
    std::string token;
    bool callers;
    std::multimap<std::string, std::string> extra;
  };
  // The second case leaves out the token and the callers: their headers must then be absent, not
  // sent empty. Its content-length of 2 is the body "{}", which a POST sends even without
  // parameters; the GET has no content-length at all.
  const Case cases[] = {
      {"GET",
       "aaa.bbb.ccc",
       true,
       {{"authorization", "Bearer aaa.bbb.ccc"},
        {"x-dv-caller-type", "ai_agent"},
        {"x-dv-caller-name", "claude"},
        {"x-dv-skill-name", "ops-skill"}}},
      {"POST", "", false, {{"content-length", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method));
    TestSite site;
    site.route("/cli-api/v1/x", Route{});
    APIClient client = siteClient(c.token);
    if (c.callers) {
      client.CallerType = "ai_agent";
      client.CallerName = "claude";
      client.SkillName = "ops-skill";
    }
    client.request(soon(), params("{}"), operation(c.method, "/cli-api/v1/x"));
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compared as a whole multimap, so a missing header, an additional one or one sent twice fails
    // the test. A header added to the client has to be added here too.
    std::multimap<std::string, std::string> expected = {
        {"host", host()},
        {"accept", "application/json"},
        {"accept-encoding", "gzip"},
        {"content-type", "application/json"},
        {"user-agent", "Dravon-CLI/0.2.0"},
        {"origin", std::string(kSiteOrigin)},
        {"referer", std::string(kSiteOrigin) + "/login"},
        {"x-requested-with", "XMLHttpRequest"},
    };
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(requests[0].headers, expected);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
  }
}

TEST(Client, EncodesParametersInTheQueryOrTheBody) {
  struct Case {
    std::string_view method;
    std::string_view path;
    std::string_view params;
    // The path after its placeholders are filled: ":id" with id 7 becomes "/cli-api/v1/host/7".
    // The route is registered under this path, not under the template.
    std::string sentPath;
    std::string query;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/cli-api/v1/x", R"({"amount":0.10,"tags":["a b","+/"]})", "/cli-api/v1/x",
       "amount=0.10&tags%5B0%5D=a+b&tags%5B1%5D=%2B%2F", ""},
      {"GET", "/cli-api/v1/x", "{}", "/cli-api/v1/x", "", ""},
      {"POST", "/cli-api/v1/host/:id", R"({"id":7,"z":{"b":1,"a":[true,null]},"amount":0.10})",
       "/cli-api/v1/host/7", "", R"({"amount":0.10,"id":7,"z":{"a":[true,null],"b":1}})"},
      {"DELETE", "/cli-api/v1/x", R"({"name":"<a&b>\u2028"})", "/cli-api/v1/x", "",
       R"({"name":"\u003ca\u0026b\u003e\u2028"})"},
      {"PUT", "/cli-api/v1/x", "{}", "/cli-api/v1/x", "", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.params));
    TestSite site;
    site.route(c.sentPath, Route{});
    APIClient client = siteClient();
    client.request(soon(), params(c.params), operation(c.method, c.path));
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].path, c.sentPath);
    EXPECT_EQ(requests[0].query, c.query);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST(Client, ChecksTheReply) {
  struct Case {
    std::string name;
    Route route;
    std::string message;  // "" for success
    std::string value;    // the returned value, compact
  };
  // Leaves the headers of Route at their defaults, which the client has to accept as JSON for the
  // successful cases below.
  const auto json = [](std::string body) {
    Route r;
    r.body = std::move(body);
    return r;
  };
  // Sets the content type explicitly. A charset parameter after "application/json" is accepted,
  // but the comparison heeds case, so "Application/JSON" is refused even though the body is valid.
  const auto typed = [](std::string type, std::string body) {
    Route r;
    r.headers = {{"Content-Type", std::move(type)}};
    r.body = std::move(body);
    return r;
  };
  const auto status = [](int code, std::string body) {
    Route r;
    r.status = code;
    r.body = std::move(body);
    return r;
  };
  Route gzip = json(R"({"status":0,"data":{"id":1}})");
  gzip.gzip = true;
  // With no Location there is nothing to follow, so the reply is reported by its HTTP code. With a
  // Location the same code ends in kNetwork, as the redirect test below shows.
  Route movedWithoutLocation = status(302, "");
  // The HTTP status is judged first: a 401 whose body says 200 still fails as HTTP_401. Then the
  // "status" of a top-level object counts: absent, 0, 200 and "200" succeed, while 200.0 fails
  // because the number is compared as written. An array is not searched for a status. A code is
  // quoted in the message only if it is 1 to 16 bytes of plain characters; otherwise API_INVALID
  // stands in, which keeps escape sequences and markup from the reply out of the message.
  const Case cases[] = {
      {"status 200", json(R"({"status":200,"data":1})"), "", R"({"data":1,"status":200})"},
      {"status \"200\"", json(R"({"status":"200"})"), "", R"({"status":"200"})"},
      {"status 0", json(R"({"status":0})"), "", R"({"status":0})"},
      {"no status", json(R"({"data":[]})"), "", R"({"data":[]})"},
      {"an array", json(R"([{"status":400},2])"), "", R"([{"status":400},2])"},
      {"white space after", json("{\"a\":1} \r\n\t"), "", R"({"a":1})"},
      {"charset", typed("application/json; charset=utf-8", "{}"), "", "{}"},
      {"gzip", gzip, "", R"({"data":{"id":1},"status":0})"},
      {"status 400", json(R"({"status":400})"), "API_400：操作未成功；请通过网站查看详情", ""},
      {"status \"403\"", json(R"({"status":"403"})"),
       "API_403：认证、授权或验证未通过；通过网站处理，不绕过限制", ""},
      {"status 401", json(R"({"status":401})"),
       "API_401：认证、授权或验证未通过；通过网站处理，不绕过限制", ""},
      {"status 405", json(R"({"status":"405"})"),
       "API_405：认证、授权或验证未通过；通过网站处理，不绕过限制", ""},
      {"status 200.0", json(R"({"status":200.0})"), "API_200.0：操作未成功；请通过网站查看详情",
       ""},
      {"status true", json(R"({"status":true})"), "API_true：操作未成功；请通过网站查看详情", ""},
      {"status null", json(R"({"status":null})"), "API_<nil>：操作未成功；请通过网站查看详情", ""},
      {"status of 16 bytes", json(R"({"status":"E.rr-or_1+abcdef"})"),
       "API_E.rr-or_1+abcdef：操作未成功；请通过网站查看详情", ""},
      {"status of 17 bytes", json(R"({"status":"abcdefghijklmnopq"})"),
       "API_INVALID：操作未成功；请通过网站查看详情", ""},
      {"status with a space", json(R"({"status":"bad request"})"),
       "API_INVALID：操作未成功；请通过网站查看详情", ""},
      {"status with markup", json(R"({"status":"\u001b[31m<b>"})"),
       "API_INVALID：操作未成功；请通过网站查看详情", ""},
      {"empty status", json(R"({"status":""})"), "API_INVALID：操作未成功；请通过网站查看详情", ""},
      {"status array", json(R"({"status":[200]})"), "API_INVALID：操作未成功；请通过网站查看详情",
       ""},
      {"status object", json(R"({"status":{"code":"200"}})"),
       "API_INVALID：操作未成功；请通过网站查看详情", ""},
      {"HTTP 401", status(401, R"({"status":200})"), "HTTP_401：请求被拒绝；未重试、未跟随重定向",
       ""},
      {"HTTP 500", status(500, "{}"), "HTTP_500：请求被拒绝；未重试、未跟随重定向", ""},
      {"HTTP 304", status(304, ""), "HTTP_304：请求被拒绝；未重试、未跟随重定向", ""},
      {"302 without Location", movedWithoutLocation, "HTTP_302：请求被拒绝；未重试、未跟随重定向",
       ""},
      {"HTML", typed("text/html", "{}"), kNotJson, ""},
      {"JSON in capitals", typed("Application/JSON", "{}"), kNotJson, ""},
      {"not JSON", json("<html></html>"), kBadJson, ""},
      {"empty body", json(""), kBadJson, ""},
      {"two values", json(R"({"a":1}{"b":2})"), "服务端 JSON 有额外内容", ""},
  };
  // One site serves all the cases; setting the route again replaces the previous reply.
  TestSite site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.route("/cli-api/v1/x", c.route);
    Value reply;
    const std::string message = getX(reply);
    EXPECT_EQ(message, c.message);
    if (c.message.empty()) {
      // The writer sorts object keys, so the expected text has "data" before "status" whatever
      // order the reply used.
      EXPECT_EQ(toJson(reply, JsonWriter::Style::Compact), c.value);
    }
  }
}

TEST(Client, RefusesRedirectsWithoutASecondRequest) {
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    TestSite site;
    Route moved;
    moved.status = code;
    moved.headers = {{"Location", "/cli-api/v1/elsewhere"}, {"Content-Type", "application/json"}};
    site.route("/cli-api/v1/x", moved);
    // The target answers normally, so a client that followed the redirect would succeed and the
    // site would count two requests. POST is used because 307 and 308 ask for the same method and
    // body again, which could repeat a write.
    site.route("/cli-api/v1/elsewhere", Route{});
    APIClient client = siteClient();
    EXPECT_EQ(failureOf([&] {
                client.request(soon(), params("{}"), operation("POST", "/cli-api/v1/x"));
              }),
              kNetwork);
    EXPECT_EQ(site.requests().size(), 1u);
  }
}

TEST(Client, BoundsTheReplyByItsDecodedSize) {
  // `size` includes the two quotes: for 8388608 bytes the string holds 8388606 letters, the length
  // checked after a success.
  const auto jsonString = [](std::size_t size) { return '"' + std::string(size - 2, 'a') + '"'; };
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool gzip;
    std::string message;
  };
  // The cap applies to the bytes after decompression: 64 MiB of spaces travels as a small gzip
  // body and is still refused. It also comes before the HTTP status, so an oversized error page
  // reports its size and not HTTP_500.
  const Case cases[] = {
      {"exactly 8 MiB", 200, jsonString(kMiB8), false, ""},
      {"one byte more", 200, jsonString(kMiB8 + 1), false, kTooLarge},
      {"an error page of one byte more", 500, jsonString(kMiB8 + 1), false, kTooLarge},
      {"exactly 8 MiB compressed", 200, jsonString(kMiB8), true, ""},
      {"a gzip bomb", 200, std::string(64 * 1048576, ' '), true, kTooLarge},
  };
  TestSite site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.route("/cli-api/v1/x", served(c.body, c.gzip, c.status));
    Value reply;
    EXPECT_EQ(getX(reply), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(reply.text().size(), kMiB8 - 2);
    }
  }
}

// A long reply is checked and indexed while it arrives: what the client returns, and what it
// refuses, is what reading the whole body at once gives, compressed or not.
TEST(Client, ReadsALongReplyAsItArrivesAsIfWhole) {
  std::string rows = R"({"status":200,"msg":"\u8bf7\u6c42","data":{"list":[)";
  // 600 KiB is well below the 8 MiB cap, yet a TLS record carries at most 16 KiB, so the
  // uncompressed body needs at least 38 of them and cannot arrive in one piece.
  for (int i = 0; rows.size() < 600 * 1024; ++i) {
    if (i > 0) rows += ',';
    // Each row holds what a reader working in pieces could get wrong at a boundary: escaped
    // quotes, a surrogate pair, an exponent, -0 and literals. The key "b" appears twice, so both
    // ways of reading must also settle duplicates alike.
    rows += R"({"z":)" + std::to_string(i) + R"(,"name":"host-)" + std::to_string(i) +
            R"(\"x\"","a":[1.5e3,-0,true,null,"\ud83d\ude00"],"k":{"b":1,"a":2,"b":3}})";
  }
  const std::string whole = rows + "]}}";
  struct Case {
    std::string name;
    std::string body;
    bool gzip;
  };
  // The third body has an "x" before its last brace, the fourth lacks its closing brackets, and
  // the fifth is complete but followed by a second value. The last one must give the message for
  // additional content, not the one for invalid JSON.
  const Case cases[] = {
      {"rows", whole, false},
      {"rows compressed", whole, true},
      {"an error near the end", rows + "]}x}", false},
      {"an early end", rows, false},
      {"something after it", whole + " 1", false},
  };
  TestSite site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.route("/cli-api/v1/x", served(c.body, c.gzip));
    // The expectation is computed by decoding the same body in one go, so the test holds no
    // results of its own. A change to the lenient rules moves both sides together; only a
    // difference between the two ways of reading fails here.
    const Decoded expected = decodeValue(c.body, kLenientRules);
    Value reply;
    const std::string message = getX(reply);
    switch (expected.Result) {
      case Decoded::Status::Ok:
        EXPECT_EQ(message, "");
        EXPECT_EQ(toJson(reply, JsonWriter::Style::Compact),
                  toJson(expected.Value, JsonWriter::Style::Compact));
        break;
      case Decoded::Status::Invalid:
        EXPECT_EQ(message, kBadJson);
        break;
      case Decoded::Status::Trailing:
        EXPECT_EQ(message, "服务端 JSON 有额外内容");
        break;
    }
  }
}

// A reply that announces more than the cap fails as its headers end: the client neither waits
// for a body that may never come nor makes room for it.
TEST(Client, RefusesABodyAnnouncedBeyondTheCapAtOnce) {
  TestSite site;
  // The first length is one byte above the cap. The second is the largest signed 64-bit value,
  // which would overflow if anything were added to it and could not be reserved in memory.
  for (const std::uint64_t announced :
       {std::uint64_t{kMiB8} + 1, std::uint64_t{std::numeric_limits<std::int64_t>::max()}}) {
    SCOPED_TRACE(announced);
    Route r;
    r.announced = announced;
    site.route("/cli-api/v1/x", r);
    APIClient client = siteClient();
    const auto start = steady_clock::now();
    EXPECT_EQ(
        failureOf([&] { client.request(soon(), params("{}"), operation("GET", "/cli-api/v1/x")); }),
        kTooLarge);
    // The deadline is 10 s away, so finishing within one second shows that the client did not sit
    // waiting for the announced body.
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  }
}

TEST(Client, BoundsTheQueryAndSendsNothingBeyondIt) {
  // The limit counts the encoded query, name included: "q=" takes 2 bytes, so 16382 letters make
  // exactly 16384. The letter "a" needs no percent-encoding, which keeps one byte per letter.
  const std::string atLimit = R"({"q":")" + std::string(16384 - 2, 'a') + R"("})";
  const std::string overLimit = R"({"q":")" + std::string(16384 - 1, 'a') + R"("})";
  TestSite site;
  site.route("/cli-api/v1/x", Route{});
  {
    APIClient client = siteClient();
    EXPECT_EQ(failureOf([&] {
                client.request(soon(), params(overLimit), operation("GET", "/cli-api/v1/x"));
              }),
              "查询参数超过 16 KiB");
    // Not even a handshake may have happened: the length is checked before the client connects.
    EXPECT_EQ(site.handshakes(), 0);
  }
  // The site answers a request line above 8 KiB with 414: the query was sent.
  APIClient client = siteClient();
  EXPECT_EQ(failureOf([&] {
              client.request(soon(), params(atLimit), operation("GET", "/cli-api/v1/x"));
            }),
            "HTTP_414：请求被拒绝；未重试、未跟随重定向");
  EXPECT_GT(site.handshakes(), 0);
}

TEST(Client, DecodesNestingUpToTenThousandLevels) {
  TestSite site;
  // The deeper body is only 20002 bytes, far below the size cap, so it is the nesting that gets it
  // refused. Both sides of the limit are tested, and a body of bare brackets is otherwise valid
  // JSON.
  for (std::size_t depth : {std::size_t{10000}, std::size_t{10001}}) {
    SCOPED_TRACE(depth);
    Route r;
    r.body = std::string(depth, '[') + std::string(depth, ']');
    site.route("/cli-api/v1/x", r);
    APIClient client = siteClient();
    EXPECT_EQ(
        failureOf([&] { client.request(soon(), params("{}"), operation("GET", "/cli-api/v1/x")); }),
        depth <= 10000 ? "" : kBadJson);
  }
}

TEST(Client, RefusesAnyOtherOriginBeforeSending) {
  // The origin has to match the fixed one exactly. Spellings that lead to the same place, such as
  // a trailing slash or the default port 443, are refused like a foreign host, so no URL parsing
  // decides what is allowed.
  const std::string origins[] = {
      std::string(kSiteOrigin) + "/",
      std::string(kSiteOrigin) + ":443",
      "http://" + host(),
      "https://user@" + host(),
      std::string(kSiteOrigin) + "?a=1",
      std::string(kSiteOrigin) + "#top",
      std::string(kSiteOrigin) + "/login",
      "https://other.example",
      "",
  };
  TestSite site;
  site.route("/cli-api/v1/x", Route{});
  for (const std::string& origin : origins) {
    SCOPED_TRACE(origin);
    APIClient client = siteClient();
    client.SiteOrigin = origin;
    EXPECT_EQ(
        failureOf([&] { client.request(soon(), params("{}"), operation("GET", "/cli-api/v1/x")); }),
        kOrigin);
  }
  // One site serves the whole loop, so this single check covers all the origins.
  EXPECT_TRUE(site.requests().empty());
}

TEST(Client, RefusesARequestThatCannotBeWrittenSafely) {
  struct Case {
    std::string_view method;
    std::string token;
    std::string caller;
  };
  // A space in the method would split the request line, and a line break in a header value would
  // end that header and begin another, here X-Evil. A lone line feed must be refused as well as a
  // carriage return with line feed.
  const Case cases[] = {
      {"GE T", "", ""},
      {"", "", ""},
      {"GET", "a.b.c\r\nX-Evil: 1", ""},
      {"GET", "", "name\nX-Evil: 1"},
  };
  TestSite site;
  site.route("/cli-api/v1/x", Route{});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + c.token + c.caller);
    APIClient client = siteClient(c.token);
    client.CallerName = c.caller;
    EXPECT_EQ(failureOf([&] {
                client.request(soon(), params("{}"), operation(c.method, "/cli-api/v1/x"));
              }),
              "无法创建请求");
  }
  // The values are checked before connecting, so none of the cases reaches the site.
  EXPECT_EQ(site.handshakes(), 0);
}

TEST(Client, RefusesUntrustedOrOldTls) {
  struct Case {
    std::string name;
    dvtest::SiteOptions options;
    std::string protocol;  // what a client accepting any version negotiates with that site
  };
  // Each case has a single fault: the first two sites speak TLS 1.3 with a bad certificate, while
  // the third has a valid certificate and only the old version.
  const Case cases[] = {
      {"a certificate for another host", {dvtest::SiteCertificate::WrongHost, false}, "TLSv1.3"},
      {"a self-signed certificate", {dvtest::SiteCertificate::SelfSigned, false}, "TLSv1.3"},
      {"TLS 1.1 only", {dvtest::SiteCertificate::Valid, true}, "TLSv1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSite site(c.options);
    site.route("/cli-api/v1/x", Route{});
    // Checks the site itself first. Without this, a TLS library that could not offer 1.1 at all
    // would make the last case pass for the wrong reason.
    EXPECT_EQ(site.negotiatedProtocol(), c.protocol);
    APIClient client = siteClient();
    EXPECT_EQ(
        failureOf([&] { client.request(soon(), params("{}"), operation("GET", "/cli-api/v1/x")); }),
        kNetwork);
    // The connection may be opened, but no HTTP request, with its headers and parameters, may
    // follow a handshake that was refused.
    EXPECT_TRUE(site.requests().empty());
  }
}

TEST(Client, EndsASlowReplyAtTheDeadline) {
  TestSite site;
  Route slow;
  // Ten times the deadline used below, so the reply cannot arrive in time.
  slow.delay = milliseconds(3000);
  site.route("/cli-api/v1/x", slow);
  APIClient client = siteClient();
  const auto start = steady_clock::now();
  EXPECT_EQ(failureOf([&] {
              client.request(soon(milliseconds(300)), params("{}"),
                             operation("GET", "/cli-api/v1/x"));
            }),
            kNetwork);
  const auto took = steady_clock::now() - start;
  // The lower bound shows that the client really waited and did not fail at once for another
  // reason; it leaves 50 ms of slack below the deadline of 300 ms. The upper bound is half the
  // delay of the site, so a client that waited for the reply would miss it.
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, milliseconds(1500));
}

TEST(Client, IgnoresProxySettingsOfTheEnvironment) {
  const char* names[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  // Both spellings are set because programs differ in which they read. A client that heeded one of
  // them would turn to port 9 on this machine, and the request would not reach the site directly.
  for (const char* name : names) setenv(name, "http://127.0.0.1:9", 1);
  TestSite site;
  site.route("/cli-api/v1/x", Route{});
  APIClient client = siteClient();
  const std::string message =
      failureOf([&] { client.request(soon(), params("{}"), operation("GET", "/cli-api/v1/x")); });
  // Cleared before the checks, so that later tests in this process do not inherit the settings.
  // failureOf() hands back the failure as text, so this line is reached when the request fails
  // too.
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(message, "");
  EXPECT_EQ(site.requests().size(), 1u);
}

}  // namespace
}  // namespace dv
