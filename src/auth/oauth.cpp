/*
 * Each OAuth call takes one path: `oauthExchange` builds the JSON body and the request, and
 * `decodeOAuthReply` turns the outcome into a typed reply or a Failure. A returned reply can still
 * name an error, so callers look at `Error` or pass the reply through `credentialFromOAuth` before
 * relying on it. Refresh and logout build on this path and change the stored file only after the
 * site has answered. Both need the credential lock: `oauthLogout` takes it itself, while
 * `refreshCredential` expects its caller to hold it.
 */
#include "auth/oauth.h"

#include "base/build_config.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "state/private_files.h"
#include "transport/caller.h"

namespace dv {

namespace {

constexpr std::size_t kOAuthReplyLimit = 32768;
constexpr auto kExchangeLimit = std::chrono::seconds(30);
constexpr const char* kClientId = "dravon-cli";
constexpr const char* kNoReply = "OAuth 请求未完成；请重试登录，授权信息不会输出";
constexpr const char* kInvalidLogin = "OAuth 登录信息无效";

// Fills `reply` from a decoded body: it must be an object, and each known member a string or an
// integer as its field is (null counts as missing). Unknown members are ignored.
bool decodeReply(const Value& body, oauthResponse& reply) {
  if (!body.isObject()) return false;
  for (const Value::Member& m : body.members()) {
    // Skipped before the type checks, so a null "expires_in" leaves 0 and is not a format error.
    if (m.Value.isNull()) continue;
    // Selects the field to fill by the member's name; a null pointer means the name is not one of
    // the integers and is tried as a text next.
    std::int64_t* number = m.Key == "expires_in" ? &reply.Expires
                           : m.Key == "interval" ? &reply.Interval
                                                 : nullptr;
    if (number != nullptr) {
      const std::optional<std::int64_t> n = integerValue(m.Value);
      if (!n) return false;
      *number = *n;
      continue;
    }
    std::string* text = m.Key == "device_code"                 ? &reply.DeviceCode
                        : m.Key == "user_code"                 ? &reply.UserCode
                        : m.Key == "verification_uri"          ? &reply.URI
                        : m.Key == "verification_uri_complete" ? &reply.Complete
                        : m.Key == "access_token"              ? &reply.Access
                        : m.Key == "refresh_token"             ? &reply.Refresh
                        : m.Key == "token_type"                ? &reply.TokenType
                        : m.Key == "scope"                     ? &reply.Scope
                        : m.Key == "error"                     ? &reply.Error
                                                               : nullptr;
    // Comes before the type check, so an unknown member may have any JSON type without spoiling
    // the reply.
    if (text == nullptr) continue;
    if (!m.Value.isString()) return false;
    *text = m.Value.text();
  }
  return true;
}

// The failure for a reply with status 400 or above; the two codes that only ask the caller to
// wait are not failures.
void checkErrorCode(const std::string& error) {
  // Returning hands the reply to the caller with `Error` still set: `deviceLogin` then polls
  // again, while `refreshCredential` treats it as a failure.
  if (error == "authorization_pending" || error == "slow_down") return;
  if (error == "access_denied") fail("用户取消了授权");
  if (error == "expired_token") fail("授权请求已过期，请重新登录");
  if (error == "invalid_grant") fail("登录授权已失效，请运行 dv auth login");
  if (error == "too_many_devices") fail("已授权设备数量达到限制，请在用户中心撤销旧设备");
  fail("OAuth 授权未完成；请稍后重试或通过官网处理");
}

// Whether the site confirmed the revocation of `refresh`: a reply that names an error does not.
bool revoked(const std::string& refresh) {
  // Any failure, a timeout included, counts as not revoked, which makes `oauthLogout` keep the
  // local login.
  try {
    APIClient client = siteClient();  // no caller metadata: the revocation carries none
    const oauthResponse reply =
        oauthExchange(client, std::chrono::steady_clock::now() + kExchangeLimit, "revoke",
                      {{"token_type_hint", "refresh_token"}, {"token", refresh}});
    // This test is still needed after a successful exchange: error codes are judged only from
    // status 400 up, so a 200 reply with an "error" member gets this far, and so do the two
    // waiting codes.
    return reply.Error.empty();
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

HttpRequest httpRequest(std::string address, std::string body) {
  HttpRequest rq;
  rq.Method = "POST";
  rq.URL = std::move(address);
  rq.Headers = siteHeaders("/cli.html");
  rq.Body = std::move(body);
  rq.ReplyLimit = kOAuthReplyLimit;
  return rq;
}

oauthResponse oauthExchange(APIClient& client, Deadline deadline, std::string_view endpoint,
                            const std::map<std::string, std::string>& members) {
  // The endpoint becomes part of the URL, so only these three exact names are accepted. The URL is
  // built from `kSiteOrigin`, and a client set up for another origin is refused rather than
  // redirected.
  if (client.SiteOrigin != kSiteOrigin ||
      (endpoint != "device" && endpoint != "token" && endpoint != "revoke")) {
    fail("OAuth 目标无效");
  }
  std::map<std::string, std::string> sent = members;
  // Overwrites a "client_id" given in `members`, so a caller cannot send a different one.
  sent.insert_or_assign("client_id", kClientId);
  std::string body;
  JsonWriter w(body, JsonWriter::Style::Compact);
  w.beginObject();
  for (const auto& [name, value] : sent) {
    // Sent exactly as given or not at all: the writer would alter invalid UTF-8.
    if (!isValidUtf8(name) || !isValidUtf8(value)) fail("字符串长度或字符无效");
    w.member(name, value);
  }
  w.endObject();

  HttpRequest rq =
      httpRequest(std::string(kSiteOrigin) + "/cli-oauth/v1/" + std::string(endpoint), body);
  // Added before the check below, so that it covers the caller's headers as well as the fixed
  // ones.
  client.addCallerHeaders(rq.Headers);
  // A header that would break the request line is never sent: the exchange does not happen.
  for (const auto& header : rq.Headers) {
    if (!isHeaderValue(header.second)) fail(kNoReply);
  }

  return decodeOAuthReply(client.HTTPClient.exchange(deadline, rq));
}

oauthResponse decodeOAuthReply(const HttpReply& r) {
  if (r.Outcome == HttpReply::Outcome::NoReply) fail(kNoReply);
  if (r.Outcome == HttpReply::Outcome::BodyFailed) fail("OAuth 响应无效");
  // The content type is judged before the status, so an HTML error page with status 502 is
  // reported as a reply without JSON, not by its status.
  if (r.ContentType.find("application/json") == std::string::npos) {
    fail("OAuth 服务没有返回 JSON");
  }
  const Decoded decoded = decodeValue(r.Body, kLenientRules);
  oauthResponse parsed;
  if (decoded.Result != Decoded::Status::Ok || !decodeReply(decoded.Value, parsed)) {
    fail("OAuth 响应格式无效");
  }
  // Redirects are refused even with a well-formed body: 200 passes, 302 fails here, and 400 goes
  // on to the error codes. An "error" member in a 2xx reply is left to the caller.
  if (r.Status < 200 || (r.Status >= 300 && r.Status < 400)) fail("OAuth 响应状态无效");
  if (r.Status >= 400) checkErrorCode(parsed.Error);
  return parsed;
}

Credential credentialFromOAuth(const oauthResponse& reply) {
  std::int64_t expires = 0;
  // Replaces the specific message of `validateToken` with the one fixed message that every
  // rejected token reply gets.
  try {
    expires = validateToken(reply.Access);
  } catch (const Failure&) {
    fail(kInvalidLogin);
  }
  if (reply.TokenType != "Bearer") fail(kInvalidLogin);
  if (reply.Expires < 1 || reply.Expires > 600) fail(kInvalidLogin);
  if (reply.Refresh.size() < 100 || reply.Refresh.size() > 256 ||
      reply.Refresh.compare(0, kRefreshTokenPrefix.size(), kRefreshTokenPrefix) != 0) {
    fail(kInvalidLogin);
  }
  // Only the upper bound is checked, so a reply without a scope is accepted and stored with an
  // empty one.
  if (reply.Scope.size() > 1024) fail(kInvalidLogin);
  return {
      .Token = reply.Access, .Expires = expires, .Refresh = reply.Refresh, .Scope = reply.Scope};
}

LoadedCredential refreshCredential(const Credential& stored) {
  try {
    APIClient client = siteClient();
    callerMetadata(client);
    const oauthResponse reply =
        oauthExchange(client, std::chrono::steady_clock::now() + kExchangeLimit, "token",
                      {{"grant_type", "refresh_token"}, {"refresh_token", stored.Refresh}});
    // Nothing polls here, so the two codes that `checkErrorCode` lets through end the refresh.
    if (reply.Error == "authorization_pending" || reply.Error == "slow_down") fail(kInvalidLogin);
    const Credential next = credentialFromOAuth(reply);
    // The new refresh token has to be on disk before the login is handed out, since the next
    // renewal reads it from there.
    replaceCredential(next.Token, next.Expires, next.Refresh, next.Scope);
    return {.Login = next};
  } catch (const Failure& f) {
    // Returned rather than thrown, so `loadCredential` can pass the old record and the error on
    // together.
    return {.Login = stored, .Error = f.message()};
  }
}

void oauthLogout() {
  if (!environment("DV_TOKEN").empty()) fail("DV_TOKEN 来自环境变量，请从环境中移除它");
  // Spans both the revocation and the deletion, so no process that takes the lock can renew the
  // login in between.
  const CredentialLock lock = credentialLock();
  const std::string path = credentialPath();
  std::string sealed;
  try {
    sealed = readSealedCredential(path);
  } catch (const Failure& f) {
    bool missing = false;
    // Three cases: a status means that the file exists but could not be read; no status with
    // `missing` false means that its absence is not established; only no status with `missing`
    // true is a completed logout.
    if (fileStatus(path, &missing).has_value() || !missing) {
      fail("本地登录信息无法安全读取：" + f.message() +
           "；修正或删除状态目录（dv doctor 显示）中的 credential.bin 后重新登录");
    }
    return;  // no login stored: nothing to revoke, nothing to delete
  }
  Credential stored;
  // An undecodable record may still hold a live refresh token, so it is kept rather than deleted
  // unrevoked.
  if (!unsealCredential(sealed, stored)) fail("本地登录信息无效");
  // Revocation precedes deletion because the file holds the token needed to try again. A login
  // without a refresh token skips straight to the deletion.
  if (!stored.Refresh.empty() && !revoked(stored.Refresh)) {
    fail("服务端撤销未完成，本地登录信息已保留；可通过用户中心撤销设备");
  }
  removeCredential();
}

}  // namespace dv
