// The OAuth client against the loopback TLS test site: what each endpoint is sent, every check of
// a reply, token replies turned into logins, refresh under the credential lock, and logout.
#include "auth/login.h"
#include "auth/oauth.h"
#include "state/seal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/cli.h"
#include "state/private_files.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "support/oauth_site.h"
#include "sys/crypto.h"
#include "transport/client_testing.h"

namespace dv {
namespace {

using dvtest::failureOf;
using dvtest::jsonRoute;
using dvtest::jwt;
using dvtest::oauthError;
using dvtest::refreshToken;
using dvtest::Route;
using dvtest::TestSite;
using dvtest::tokenReply;

// Expected when no usable reply came back, as for a redirect or an unreachable site. The texts
// below it are for replies that arrived but were not acceptable.
constexpr const char* kNoReply = "OAuth 请求未完成；请重试登录，授权信息不会输出";
constexpr const char* kBadShape = "OAuth 响应格式无效";
constexpr const char* kBadLogin = "OAuth 登录信息无效";
constexpr const char* kNotRevoked = "服务端撤销未完成，本地登录信息已保留；可通过用户中心撤销设备";
const std::string kTokenPath = "/cli-oauth/v1/token";
const std::string kRevokePath = "/cli-oauth/v1/revoke";

// Measured on the real steady clock, which the fake clock does not move, so a request that hangs
// ends after ten real seconds.
Deadline soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

// The file as it lies on disk, still sealed. Comparing two readings shows whether a failed
// operation touched the stored login at all.
std::string storedBytes() {
  return readPrivate(credentialPath(), 65536);
}

// Compares the body and the headers as a whole, so that anything added to these requests later
// fails here until it is listed.
TEST(OAuth, SendsStringMembersWithTheOAuthHeadersOnly) {
  TestSite site;
  site.route(kTokenPath, jsonRoute(200, "{}"));
  APIClient client = siteClient();
  client.BearerToken = "aaa.bbb.ccc";  // never sent to these endpoints
  client.CallerType = "ai_agent";
  client.CallerName = "claude";
  client.SkillName = "ops-skill";
  oauthExchange(client, soon(), "token", {{"grant_type", "refresh_token"}, {"note", "<&>"}});
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string body =
      R"({"client_id":"dravon-cli","grant_type":"refresh_token","note":"\u003c\u0026\u003e"})";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kTokenPath);
  EXPECT_EQ(requests[0].body, body);
  // The complete set of headers: an Authorization header made from the bearer token above would be
  // one entry too many and fail the comparison.
  const std::multimap<std::string, std::string> expected = {
      {"host", std::string(kSiteHost)},
      {"accept", "application/json"},
      {"accept-encoding", "gzip"},
      {"content-length", std::to_string(body.size())},
      {"content-type", "application/json"},
      {"user-agent", "Dravon-CLI/0.2.0"},
      {"origin", std::string(kSiteOrigin)},
      {"referer", std::string(kSiteOrigin) + "/cli.html"},
      {"x-requested-with", "XMLHttpRequest"},
      {"x-dv-caller-type", "ai_agent"},
      {"x-dv-caller-name", "claude"},
      {"x-dv-skill-name", "ops-skill"},
  };
  EXPECT_EQ(requests[0].headers, expected);
}

TEST(OAuth, RefusesOtherTargetsBeforeSending) {
  TestSite site;
  // The route would answer, so a request that slipped through would succeed and give an empty
  // message instead of the expected one.
  site.route(kTokenPath, jsonRoute(200, "{}"));
  // The origin is compared as exact text: a closing slash or the default port 443 spelled out is
  // refused although it means the same site. The endpoint must be one of the known names, so
  // "token/../device" is not resolved as a path. The last row has a valid target but a member with
  // the byte 0xff, which cannot occur in UTF-8.
  const struct {
    std::string origin;
    std::string endpoint;
    std::map<std::string, std::string> members;
    std::string message;
  } cases[] = {
      {std::string(kSiteOrigin) + "/", "token", {}, "OAuth 目标无效"},
      {"http://" + std::string(kSiteHost), "token", {}, "OAuth 目标无效"},
      {std::string(kSiteOrigin) + ":443", "token", {}, "OAuth 目标无效"},
      {std::string(kSiteOrigin), "authorize", {}, "OAuth 目标无效"},
      {std::string(kSiteOrigin), "token/../device", {}, "OAuth 目标无效"},
      {std::string(kSiteOrigin), "token", {{"scope", "a\xff"}}, "字符串长度或字符无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.endpoint);
    APIClient client = siteClient();
    client.SiteOrigin = c.origin;
    EXPECT_EQ(failureOf([&] { oauthExchange(client, soon(), c.endpoint, c.members); }), c.message);
  }
  // Not even a TLS handshake took place: the checks come before the connection.
  EXPECT_EQ(site.handshakes(), 0);
}

TEST(OAuth, ChecksEveryReply) {
  // Drops the headers that `jsonRoute` set and puts in the given type alone. An empty type leaves
  // the reply without a Content-Type.
  const auto typed = [](int status, std::string type, std::string body) {
    Route r = jsonRoute(status, std::move(body));
    r.headers.clear();
    if (!type.empty()) r.headers.emplace_back("Content-Type", std::move(type));
    return r;
  };
  // Builds a body of exactly `size` bytes: 10 for the start, 2 for the end and the rest filler.
  // For 32,768 that is 32,756 letters. `size` must be at least 12, or the unsigned subtraction
  // wraps.
  const auto sized = [](std::size_t size) {
    const std::string start = R"({"scope":")";
    return jsonRoute(200, start + std::string(size - start.size() - 2, 's') + "\"}");
  };
  Route gzip = jsonRoute(200, R"({"error":"slow_down"})");
  gzip.gzip = true;
  // The target is another valid endpoint of the same site, so a client that followed it would add
  // a second request, which the count at the end would show.
  Route redirect = jsonRoute(302, "{}");
  redirect.headers.emplace_back("Location", "/cli-oauth/v1/device");
  struct Case {
    std::string name;
    Route route;
    std::string message;  // "" for success
    std::string error;    // the decoded "error" on success
  };
  // authorization_pending and slow_down come back as data at status 400 as well as 200, because
  // the polling has to act on them; the other codes in the table become failures. The declared
  // type decides before the body does: "{}" sent as text/html is refused. Numbers must be written
  // as integers that fit 64 signed bits, so 5.0 fails, and so does 9223372036854775808, one above
  // the largest.
  const Case cases[] = {
      {"pending at 400", oauthError("authorization_pending"), "", "authorization_pending"},
      {"pending at 200", jsonRoute(200, R"({"error":"authorization_pending"})"), "",
       "authorization_pending"},
      {"slow down, compressed", gzip, "", "slow_down"},
      {"charset", typed(200, "application/json; charset=utf-8", "{}"), "", ""},
      {"unknown members and nulls", jsonRoute(200, R"({"x":[{}],"error":null,"interval":null})"),
       "", ""},
      {"exactly 32,768 bytes", sized(32768), "", ""},
      {"32,769 bytes", sized(32769), "OAuth 响应无效", ""},
      {"HTML error page", typed(400, "text/html", "{}"), "OAuth 服务没有返回 JSON", ""},
      {"no content type", typed(200, "", "{}"), "OAuth 服务没有返回 JSON", ""},
      {"two objects", jsonRoute(200, "{}{}"), kBadShape, ""},
      {"not JSON", jsonRoute(200, "error"), kBadShape, ""},
      {"an array", jsonRoute(200, "[]"), kBadShape, ""},
      {"null", jsonRoute(200, "null"), kBadShape, ""},
      {"expires_in as text", jsonRoute(200, R"({"expires_in":"600"})"), kBadShape, ""},
      {"interval with a fraction", jsonRoute(200, R"({"interval":5.0})"), kBadShape, ""},
      {"interval beyond 64 bits", jsonRoute(200, R"({"interval":9223372036854775808})"), kBadShape,
       ""},
      {"access token as a number", jsonRoute(200, R"({"access_token":1})"), kBadShape, ""},
      {"error as an object", jsonRoute(400, R"({"error":{}})"), kBadShape, ""},
      {"redirect", redirect, kNoReply, ""},
      {"3xx without Location", jsonRoute(300, "{}"), "OAuth 响应状态无效", ""},
      {"access_denied", oauthError("access_denied"), "用户取消了授权", ""},
      {"expired_token", oauthError("expired_token"), "授权请求已过期，请重新登录", ""},
      {"invalid_grant", oauthError("invalid_grant"), "登录授权已失效，请运行 dv auth login", ""},
      {"too_many_devices", oauthError("too_many_devices"),
       "已授权设备数量达到限制，请在用户中心撤销旧设备", ""},
      {"another code", oauthError("server_error"), "OAuth 授权未完成；请稍后重试或通过官网处理",
       ""},
      {"no code", jsonRoute(503, "{}"), "OAuth 授权未完成；请稍后重试或通过官网处理", ""},
  };
  TestSite site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.route(kTokenPath, c.route);
    APIClient client = siteClient();
    // Made anew for each case. When the exchange fails nothing is assigned, so `Error` stays
    // empty, as the table expects of failures.
    oauthResponse reply;
    EXPECT_EQ(failureOf([&] { reply = oauthExchange(client, soon(), "token", {}); }), c.message);
    EXPECT_EQ(reply.Error, c.error);
  }
  EXPECT_EQ(site.requests().size(), std::size(cases));  // the redirect was not followed
}

TEST(OAuth, DecodesEveryMember) {
  TestSite site;
  // Each text member has its own letter, so two members decoded into each other's place would be
  // noticed.
  site.route("/cli-oauth/v1/device",
             jsonRoute(200, R"({"device_code":"d","user_code":"u","verification_uri":"v",)"
                            R"("verification_uri_complete":"c","expires_in":-7,"interval":9,)"
                            R"("access_token":"a","refresh_token":"r","token_type":"t",)"
                            R"("scope":"s","error":"e"})"));
  APIClient client = siteClient();
  const oauthResponse r = oauthExchange(client, soon(), "device", {});
  EXPECT_EQ(std::vector<std::string>({r.DeviceCode, r.UserCode, r.URI, r.Complete, r.Access,
                                      r.Refresh, r.TokenType, r.Scope, r.Error}),
            std::vector<std::string>({"d", "u", "v", "c", "a", "r", "t", "s", "e"}));
  // The decoder passes a negative number on as it is. Ranges are left to those who use the reply,
  // such as `credentialFromOAuth`, which refuses an expires_in of 0.
  EXPECT_EQ(r.Expires, -7);
  EXPECT_EQ(r.Interval, 9);
}

TEST(OAuth, NoReplyWhenTheSiteCannotBeReached) {
  TestSite site;
  // The port is put back before the request is made, so the test relies on the client keeping the
  // port that was set when it was created.
  setConnectPortForTesting(1);  // nothing listens there
  APIClient client = siteClient();
  setConnectPortForTesting(site.port());
  EXPECT_EQ(failureOf([&] { oauthExchange(client, soon(), "revoke", {}); }), kNoReply);
}

TEST(CredentialFromOAuth, AcceptsOnlyAWellFormedTokenReply) {
  // The expiry of a JWT is judged by this clock, so the tokens below are made relative to the same
  // second.
  dvtest::FakeClock clock(1900000000);
  const std::string access = jwt(1900000000 + 600);
  // Starts from a reply that is accepted and makes one change, so the change alone explains a
  // refusal.
  const auto reply = [&](auto change) {
    oauthResponse r;
    r.Access = access;
    r.TokenType = "Bearer";
    r.Expires = 600;
    r.Refresh = refreshToken(100);
    r.Scope = "server.read";
    change(r);
    return r;
  };
  // The rows stand at the limits: expires_in from 1 to 600, a refresh token of 100 to 256 bytes, a
  // scope of up to 1,024 bytes that may also be empty. The "expired" JWT still has 15 seconds to
  // live, so a token that is about to run out is refused as well. The token type is compared with
  // its case.
  const struct {
    std::string name;
    oauthResponse reply;
    bool accepted;
  } cases[] = {
      {"as sent", reply([](oauthResponse&) {}), true},
      {"expires_in 1", reply([](oauthResponse& r) { r.Expires = 1; }), true},
      {"refresh of 256 bytes", reply([](oauthResponse& r) { r.Refresh = refreshToken(256); }),
       true},
      {"scope of 1,024 bytes", reply([](oauthResponse& r) { r.Scope = std::string(1024, 's'); }),
       true},
      {"empty scope", reply([](oauthResponse& r) { r.Scope.clear(); }), true},
      {"expired JWT", reply([](oauthResponse& r) { r.Access = jwt(1900000000 + 15); }), false},
      {"no JWT", reply([](oauthResponse& r) { r.Access.clear(); }), false},
      {"bearer in lower case", reply([](oauthResponse& r) { r.TokenType = "bearer"; }), false},
      {"expires_in 0", reply([](oauthResponse& r) { r.Expires = 0; }), false},
      {"expires_in 601", reply([](oauthResponse& r) { r.Expires = 601; }), false},
      {"refresh of 99 bytes", reply([](oauthResponse& r) { r.Refresh = refreshToken(99); }), false},
      {"refresh of 257 bytes", reply([](oauthResponse& r) { r.Refresh = refreshToken(257); }),
       false},
      {"refresh of another prefix",
       reply([](oauthResponse& r) { r.Refresh = "x" + refreshToken(100).substr(1); }), false},
      {"scope of 1,025 bytes", reply([](oauthResponse& r) { r.Scope = std::string(1025, 's'); }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Credential login;
    EXPECT_EQ(failureOf([&] { login = credentialFromOAuth(c.reply); }),
              c.accepted ? "" : kBadLogin);
    // The refresh token and the scope are taken over unchanged from the reply. With expires_in 1
    // the login still lasts the 600 seconds that the JWT states.
    if (c.accepted) {
      EXPECT_EQ(login.Token, access);
      EXPECT_EQ(login.Expires, 1900000000 + 600);  // the JWT's expiry, not expires_in
      EXPECT_EQ(login.Refresh, c.reply.Refresh);
      EXPECT_EQ(login.Scope, c.reply.Scope);
    }
  }
}

// A stored OAuth login and the site that can renew it.
class OAuthLogin : public ::testing::Test {
 protected:
  // Starts the fake clock at the current real time, which is read before the fake one takes over.
  // From then on the time stands still until a test moves it, so lifetimes can be counted to the
  // second.
  OAuthLogin() : clock_(nowSeconds()) {}
  // Saves a login with `lifetime` seconds to live; the JWT and the stored expiry name the same
  // second, as they do after a real login.
  void store(std::int64_t lifetime) {
    saveCredential(jwt(nowSeconds() + lifetime), nowSeconds() + lifetime, refresh_, "server.read");
  }

  dvtest::ScopedState state_;
  dvtest::FakeClock clock_;
  TestSite site_;
  // The old and the new token have the same length and differ in content, so a test can tell which
  // of them is stored or sent.
  const std::string refresh_ = refreshToken(120, 'o');
  const std::string renewed_ = refreshToken(120, 'n');
};

TEST_F(OAuthLogin, RefreshesWithinAMinuteOfExpiryAndStoresTheNewLogin) {
  const std::string next = jwt(nowSeconds() + 600);
  site_.route(kTokenPath, jsonRoute(200, tokenReply(next, renewed_, "account.read")));
  state_.set("DV_CALLER_NAME", "helper");
  // One second more than the limit: this login is loaded as it is, without a request.
  store(61);
  EXPECT_TRUE(loadCredential().ok());
  EXPECT_EQ(site_.requests().size(), 0u);

  // At 60 seconds the refresh is due, so the limit itself belongs to the range that is renewed.
  clock_.advanceSeconds(1);  // now 60 seconds to live
  const LoadedCredential loaded = loadCredential();
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  // The load returns the renewed login, not the one it found. Token, refresh token and scope are
  // all replaced by those in the reply.
  EXPECT_EQ(loaded.Login.Token, next);
  EXPECT_EQ(loaded.Login.Refresh, renewed_);
  EXPECT_EQ(loaded.Login.Scope, "account.read");
  const auto sent = site_.requestsTo(kTokenPath);
  ASSERT_EQ(sent.size(), 1u);
  // The old refresh token is spent here; the reply brings its successor, which has to be stored
  // for the next refresh.
  EXPECT_EQ(sent[0].body, R"({"client_id":"dravon-cli","grant_type":"refresh_token",)"
                          R"("refresh_token":")" +
                              refresh_ + R"("})");
  // A refresh names its caller to the site, unlike the revocation at logout.
  EXPECT_EQ(sent[0].header("X-DV-Caller-Name"), "helper");

  // The new login is what is stored now: no second refresh.
  EXPECT_EQ(loadCredential().Login.Token, next);
  EXPECT_EQ(site_.requests().size(), 1u);
}

TEST_F(OAuthLogin, AFailedRefreshKeepsTheStoredLogin) {
  // A pending reply is no failure to `oauthExchange`, so it gets as far as the check of the token
  // reply and is refused there for having no tokens. A reply without a refresh token is refused
  // too, since storing it would end the renewals.
  const struct {
    std::string name;
    Route route;
    std::string message;
  } cases[] = {
      {"invalid_grant", oauthError("invalid_grant"), "登录授权已失效，请运行 dv auth login"},
      {"still pending", oauthError("authorization_pending"), kBadLogin},
      {"no refresh token", jsonRoute(200, tokenReply(jwt(nowSeconds() + 600), "", "server.read")),
       kBadLogin},
      {"HTML",
       [] {
         Route r = jsonRoute(502, "<html>");
         r.headers = {{"Content-Type", "text/html"}};
         return r;
       }(),
       "OAuth 服务没有返回 JSON"},
  };
  // Thirty seconds to live is within the last minute, so every load below tries to refresh, and
  // keeps trying as long as nothing new is stored.
  store(30);
  const std::string before = storedBytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.route(kTokenPath, c.route);
    const LoadedCredential loaded = loadCredential();
    EXPECT_EQ(loaded.Error, c.message);
    // The load reports the failure and still hands out the login it found, so a caller has to look
    // at `Error` and not at whether the fields are filled.
    EXPECT_EQ(loaded.Login.Refresh, refresh_);
    EXPECT_EQ(storedBytes(), before);
  }
  // Caller metadata is checked before anything is sent.
  state_.set("DV_CALLER_TYPE", "ai_agent");
  // An AI caller without a caller name and a skill name is turned away before the refresh. The
  // request count stays at one for each case above.
  EXPECT_EQ(loadCredential().Error, "AI 调用必须提供调用者与技能名称");
  EXPECT_EQ(site_.requests().size(), std::size(cases));
  EXPECT_EQ(storedBytes(), before);
}

TEST_F(OAuthLogin, LogoutRevokesTheRefreshTokenThenDeletesTheLogin) {
  site_.route(kRevokePath, jsonRoute(200, "{}"));
  state_.set("DV_CALLER_TYPE", "ai_agent");  // allowed, and not sent with the revocation
  state_.set("DV_CALLER_NAME", "claude");
  state_.set("DV_SKILL_NAME", "ops");
  // An hour to live, far from a refresh, so the revocation is the one request that the logout
  // makes.
  store(3600);
  oauthLogout();
  EXPECT_FALSE(fileStatus(credentialPath()).has_value());
  const auto sent = site_.requestsTo(kRevokePath);
  ASSERT_EQ(sent.size(), 1u);
  // The refresh token is what gets revoked, as it is the part that could obtain further access
  // tokens.
  EXPECT_EQ(sent[0].body, R"({"client_id":"dravon-cli","token":")" + refresh_ +
                              R"(","token_type_hint":"refresh_token"})");
  // The revocation carries neither the caller headers nor the access token; the refresh token in
  // its body is enough.
  EXPECT_FALSE(sent[0].header("X-DV-Caller-Type").has_value());
  EXPECT_FALSE(sent[0].header("Authorization").has_value());

  // Without a login, or with one that has no refresh token, nothing is sent.
  oauthLogout();
  // An empty refresh token leaves nothing to revoke, so this login is deleted locally and the
  // request count stays at one.
  saveCredential(jwt(nowSeconds() + 3600), nowSeconds() + 3600, "", "");
  oauthLogout();
  EXPECT_FALSE(fileStatus(credentialPath()).has_value());
  EXPECT_EQ(site_.requests().size(), 1u);
  // The lock file that guards the stored login is gone again after the logout.
  EXPECT_FALSE(fileStatus(joinPath(stateDir(), "credential.lock")).has_value());
}

TEST_F(OAuthLogin, ALoginThatWasNotRevokedStays) {
  // The login may be deleted only after the site has confirmed the revocation. Status 200 alone
  // does not confirm it if the body has an error code. A pending reply does not make
  // `oauthExchange` fail, so the logout has to look at the code itself.
  const struct {
    std::string name;
    Route route;
  } cases[] = {
      {"server error", jsonRoute(500, "{}")},
      {"an error code in a success", jsonRoute(200, R"({"error":"invalid_token"})")},
      {"pending", oauthError("authorization_pending")},
      {"no route", jsonRoute(404, "")},
  };
  store(3600);
  const std::string before = storedBytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.route(kRevokePath, c.route);
    // All these failures give the same message, which tells the user that the login was kept and
    // where the device can be revoked instead.
    EXPECT_EQ(failureOf(oauthLogout), kNotRevoked);
    EXPECT_EQ(storedBytes(), before);
  }
  // The logout makes its own client, so the port has to stay changed during the call.
  setConnectPortForTesting(1);  // the site cannot be reached
  EXPECT_EQ(failureOf(oauthLogout), kNotRevoked);
  setConnectPortForTesting(site_.port());
  EXPECT_EQ(storedBytes(), before);
}

TEST_F(OAuthLogin, ALoginThatCannotBeReadStays) {
  store(3600);
  // A token in the environment stops the logout at once: the program cannot remove it from its
  // caller's environment, and the stored login is left alone.
  state_.set("DV_TOKEN", jwt(nowSeconds() + 3600));
  EXPECT_EQ(failureOf(oauthLogout), "DV_TOKEN 来自环境变量，请从环境中移除它");
  state_.set("DV_TOKEN", "");

#if !defined(_WIN32)  // the access list of a Windows file is not set through its mode
  // Adds read permission for the group, which is already too much for a private file.
  std::filesystem::permissions(credentialPath(), std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(failureOf(oauthLogout),
            "本地登录信息无法安全读取：私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators；"
            "修正或删除状态目录（dv doctor 显示）中的 credential.bin 后重新登录");
#endif
  EXPECT_TRUE(fileStatus(credentialPath()).has_value());
  // Removed so that the next step writes a new file and does not inherit the wide permissions.
  std::filesystem::remove(credentialPath());

  // Content that was never sealed cannot be opened. The test asks just for some failure and for
  // the file to stay.
  writePrivate(credentialPath(), "not sealed");
  EXPECT_FALSE(failureOf(oauthLogout).empty());
  EXPECT_TRUE(fileStatus(credentialPath()).has_value());
  std::filesystem::remove(credentialPath());

  // Sealed correctly, so opening it works and the content is what fails: the token is a number
  // where text is needed.
  writePrivate(credentialPath(), dpapi(R"({"token":7})", true));
  EXPECT_EQ(failureOf(oauthLogout), "本地登录信息无效");
  EXPECT_TRUE(fileStatus(credentialPath()).has_value());
  // Without a readable login there is no refresh token to revoke, so none of these attempts
  // reached the site.
  EXPECT_EQ(site_.requests().size(), 0u);
}

#if !defined(_WIN32)
// The environment of a dv child that talks to `site`; with `linksRefused`, on a file system that
// keeps no hard links.
std::map<std::string, std::string> siteEnvironment(const dvtest::ScopedState& state,
                                                   const TestSite& site, bool linksRefused) {
  std::map<std::string, std::string> env = state.childEnvironment();
  // The child is a process of its own, which the connect port set inside this test does not reach,
  // so the port and the site's certificate file go through the environment.
  env["DV_TEST_SITE_PORT"] = std::to_string(site.port());
  env["DV_TEST_SITE_CA"] = site.caFile();
  if (linksRefused) {
    // The dynamic loader searches a preloaded library before the C library, so its functions take
    // the place of the usual ones in the child.
    env["LD_PRELOAD"] = DV_LINKS_REFUSED;
    // A sanitizer build wants its runtime loaded first; it comes second here, which is harmless.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  }
  return env;
}

// Where the file system keeps no hard links, the stored login works as anywhere else: calls,
// status and logout; only where it keeps no locks at all does a load fail, saying so.
TEST(CredentialLock, WorksWhereTheFileSystemRefusesLinks) {
  dvtest::ScopedState state;
  TestSite site;
  site.route("/cli-api/v1/account/GetUser", jsonRoute(200, R"({"status":200,"data":{}})"));
  site.route(kRevokePath, jsonRoute(200, "{}"));
  const std::string token = jwt(nowSeconds() + 3600);
  saveCredential(token, nowSeconds() + 3600, refreshToken(120, 'o'), "server.read");
  const std::string lock = joinPath(stateDir(), "credential.lock");
  std::map<std::string, std::string> env = siteEnvironment(state, site, true);
  // Captures `env` by reference, so a variable that is added or erased below counts for the runs
  // that follow.
  const auto run = [&](std::vector<std::string> words) {
    return dvtest::runProgram(DV_SITE_BINARY, words, dvtest::withEnv(env));
  };

  // Not even a lock of its own: a load fails and says why, and the login stays.
  env["DV_TEST_NO_FLOCK"] = "1";
  const dvtest::Run refused = run({"account", "GetUser"});
  EXPECT_EQ(refused.err, dvtest::envelope("状态目录所在的文件系统不支持文件锁，无法锁定登录信息；"
                                          "请将 XDG_CONFIG_HOME 指向本地磁盘上的目录"));
  // The login could not be loaded, so the call was not sent at all, not even without a token.
  EXPECT_TRUE(site.requests().empty());
  env.erase("DV_TEST_NO_FLOCK");

  dvtest::writeFile(lock, "");  // left by a holder that was killed
  const dvtest::Run status = run({"auth", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("\"configured\": true"), std::string::npos) << status.out;
  const dvtest::Run read = run({"account", "GetUser"});
  EXPECT_EQ(read.status, 0) << read.err;
  const auto sent = site.requestsTo("/cli-api/v1/account/GetUser");
  ASSERT_EQ(sent.size(), 1u);
  // The token has an hour to live, so it is sent as stored and no refresh comes in between.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
  const dvtest::Run logout = run({"auth", "logout"});
  EXPECT_EQ(logout.status, 0) << logout.err;
  EXPECT_EQ(site.requestsTo(kRevokePath).size(), 1u);
  EXPECT_FALSE(fileStatus(credentialPath()).has_value());
  // The file written above for the killed holder is gone as well: the commands took it over and
  // did not leave it behind.
  EXPECT_FALSE(fileStatus(lock).has_value());
}

// Eight processes load a login that needs renewing at the same moment: the lock lets exactly one
// spend the refresh token, and the others load what it stored. So too where links are refused.
TEST(OAuthRefresh, EightProcessesRefreshOnce) {
  for (const bool linksRefused : {false, true}) {
    SCOPED_TRACE(linksRefused ? "links refused" : "links kept");
    // State and site are made anew in each round, so the request count and the stored login start
    // fresh.
    dvtest::ScopedState state;
    TestSite site;
    Route slow = jsonRoute(200, tokenReply(jwt(nowSeconds() + 600), refreshToken(120, 'n')));
    // Keeps the first process at the site, and so in possession of the lock, long enough for the
    // others to meet it.
    slow.delay = std::chrono::milliseconds(150);
    site.route(kTokenPath, slow);
    // Thirty seconds to live, so each of the eight finds on loading that a refresh is due.
    saveCredential(jwt(nowSeconds() + 30), nowSeconds() + 30, refreshToken(120, 'o'),
                   "server.read");
    // A lock left by a process that was killed: all eight find it, and only one may take it over.
    dvtest::writeFile(joinPath(stateDir(), "credential.lock"), "");

    // Eight real processes, started together, all pointed at the test site; while one holds the
    // lock the others try again every 5 ms instead of every 100.
    std::map<std::string, std::string> env = siteEnvironment(state, site, linksRefused);
    env["DV_TEST_LOCK_RETRY_MS"] = "5";
    for (const dvtest::Run& r :
         dvtest::runTogether(8, DV_SITE_BINARY, {"auth", "status"}, dvtest::withEnv(env))) {
      // The seven that had to wait must succeed too, with the login that the first one stored.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\"configured\": true"), std::string::npos) << r.out;
    }
    // The route would answer a second refresh just as well, so the count is what shows that there
    // was none.
    EXPECT_EQ(site.requests().size(), 1u);
    EXPECT_FALSE(fileStatus(joinPath(stateDir(), "credential.lock")).has_value());
  }
}

// A refresh that ends while its request is at the site never locks the user out: a signal ends
// the process through its cleanup (status 1, no lock left), and a process killed outright
// leaves the file, which is no lock without its holder, so the next load goes straight on. So
// too where links are refused.
TEST(OAuthRefresh, AnEndedRefreshNeverLocksTheUserOut) {
  for (const bool linksRefused : {false, true}) {
    SCOPED_TRACE(linksRefused ? "links refused" : "links kept");
    dvtest::ScopedState state;
    TestSite site;
    const std::string lock = joinPath(stateDir(), "credential.lock");
    const std::map<std::string, std::string> env = siteEnvironment(state, site, linksRefused);
    // Made before the fork: the child only replaces itself with the real binary.
    std::vector<std::string> words = {DV_SITE_BINARY, "auth", "status"};
    std::vector<std::string> variables;
    for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
    // The pointers lead into the strings of `words` and `variables`, so both lists must be
    // complete before this and stay unchanged until the last child has started.
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    for (std::string& v : variables) envp.push_back(v.data());
    // execve finds the end of both lists by a null pointer.
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    // By default the first three signals end a process without an exit status, so status 1 shows
    // that the program handled them and cleaned up. SIGKILL cannot be handled: there is no exit
    // status and the lock file stays.
    const struct {
      int signal;
      int status;  // -1: the process did not exit
      bool lockLeft;
    } cases[] = {
        {SIGQUIT, 1, false}, {SIGUSR1, 1, false}, {SIGALRM, 1, false}, {SIGKILL, -1, true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.signal);
      // The round before removed its login, so each signal meets a new one that is due for a
      // refresh.
      saveCredential(jwt(nowSeconds() + 30), nowSeconds() + 30, refreshToken(120, 'o'),
                     "server.read");
      Route slow = jsonRoute(200, tokenReply(jwt(nowSeconds() + 600), refreshToken(120, 'n')));
      // Three seconds leave room to notice the request and send the signal while the reply is
      // still held back.
      slow.delay = std::chrono::milliseconds(3000);
      site.route(kTokenPath, slow);
      const std::size_t before = site.requestsTo(kTokenPath).size();

      dvtest::Forked child([&] {
        // Returns only if the program could not be started; the child then ends with 127, which
        // matches none of the expected results.
        execve(argv[0], argv.data(), envp.data());
        return 127;
      });
      // Waits up to 10 seconds (1,000 times 10 ms) for the refresh to arrive, so that the signal
      // hits the process during the request and not before it.
      for (int i = 0; i < 1000 && site.requestsTo(kTokenPath).size() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_GT(site.requestsTo(kTokenPath).size(), before) << "the refresh never reached the site";
      EXPECT_TRUE(fileStatus(lock).has_value()) << "held during the refresh";
      child.signal(c.signal);
      EXPECT_EQ(child.wait(), c.status);
      EXPECT_EQ(fileStatus(lock).has_value(), c.lockLeft);

      // Answers without delay from here on. The ended process stored nothing, so the next one has
      // to do the refresh itself, and the time limit below should measure the lock and not the
      // site.
      site.route(kTokenPath,
                 jsonRoute(200, tokenReply(jwt(nowSeconds() + 600), refreshToken(120, 'n'))));
      const auto start = std::chrono::steady_clock::now();
      const dvtest::Run next =
          dvtest::runProgram(DV_SITE_BINARY, {"auth", "status"}, dvtest::withEnv(env));
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_NE(next.out.find("\"configured\": true"), std::string::npos) << next.out;
      // A process that waited for the holder of the leftover file would wait for one that no
      // longer exists; the limit makes that visible.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      // Holds after SIGKILL too: the run that succeeded has removed the file the killed process
      // left.
      EXPECT_FALSE(fileStatus(lock).has_value());
      removeCredential();
    }
  }
}
#endif

}  // namespace
}  // namespace dv
