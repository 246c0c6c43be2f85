// The replies of the OAuth endpoints, and the login a token reply carries. Input: the first
// line is the exchange's outcome ("!" no reply, "?" a failed body) or its status, then a space
// and the content type; the rest is the body.
//
// What must hold: a reply is taken or refused with one of its documented messages; a taken
// reply has a 2xx status or asks only to wait; the login made from it is refused as invalid or
// keeps the reply's tokens and a refresh token of the allowed size and prefix.
#include <charconv>

#include "auth/oauth.h"
#include "base/build_config.h"
#include "fuzz_support.h"

namespace {

dv::HttpReply replyOf(std::string_view input) {
  const auto [head, body] = dvfuzz::firstLine(input);
  dv::HttpReply r;
  r.Outcome = dv::HttpReply::Outcome::Received;
  if (head.starts_with('!')) r.Outcome = dv::HttpReply::Outcome::NoReply;
  if (head.starts_with('?')) r.Outcome = dv::HttpReply::Outcome::BodyFailed;
  const std::size_t space = head.find(' ');
  const std::string_view status = head.substr(0, space);
  std::from_chars(status.data(), status.data() + status.size(), r.Status);
  if (space != std::string_view::npos) r.ContentType = head.substr(space + 1);
  r.Body = body;
  return r;
}

void checkLogin(const dv::oauthResponse& reply) {
  try {
    const dv::Credential c = dv::credentialFromOAuth(reply);
    DVFUZZ_REQUIRE(c.Token == reply.Access && c.Refresh == reply.Refresh);
    DVFUZZ_REQUIRE(c.Refresh.size() >= 100 && c.Refresh.size() <= 256);
    DVFUZZ_REQUIRE(c.Refresh.starts_with(dv::kRefreshTokenPrefix));
    DVFUZZ_REQUIRE(c.Expires > dvfuzz::FixedState::kNow + 15);
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(f, {"OAuth 登录信息无效"});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dvfuzz::FixedState state;
  const dv::HttpReply r = replyOf(dvfuzz::text(data, size));
  dv::oauthResponse reply;
  try {
    reply = dv::decodeOAuthReply(r);
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(
        f, {"OAuth 请求未完成；请重试登录，授权信息不会输出", "OAuth 响应无效",
            "OAuth 服务没有返回 JSON", "OAuth 响应格式无效", "OAuth 响应状态无效", "用户取消了授权",
            "授权请求已过期，请重新登录", "登录授权已失效，请运行 dv auth login",
            "已授权设备数量达到限制，请在用户中心撤销旧设备",
            "OAuth 授权未完成；请稍后重试或通过官网处理"});
    return 0;
  }
  DVFUZZ_REQUIRE(r.Outcome == dv::HttpReply::Outcome::Received);
  DVFUZZ_REQUIRE(
      (r.Status >= 200 && r.Status < 300) ||
      (r.Status >= 400 && (reply.Error == "authorization_pending" || reply.Error == "slow_down")));
  checkLogin(reply);
  return 0;
}
