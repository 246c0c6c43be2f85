#include "auth/device_login.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "auth/credentials.h"
#include "auth/oauth.h"
#include "base/build_config.h"
#include "base/encoding.h"
#include "base/failure.h"
#include "intake/identity.h"
#include "sys/crypto.h"
#include "sys/platform.h"
#include "transport/caller.h"

namespace dv {

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kLoginBudget = 660 * kSecond;
constexpr std::int64_t kSlowDownStep = 5 * kSecond;
constexpr const char* kBadDevice = "OAuth 授权地址或参数无效";

// The network deadline for what is left of the login's budget, which ends at `end` on the clock
// of the platform seam.
Deadline networkDeadline(std::int64_t end) {
  const std::int64_t left = std::max<std::int64_t>(0, end - nowNanoseconds());
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(left);
}

void checkDeviceReply(const oauthResponse& device) {
  const std::string uri = std::string(kSiteOrigin) + "/clientarea?view=cli";
  if (device.DeviceCode.size() != 64 || device.URI != uri ||
      device.Complete != uri + "&user_code=" + device.UserCode || device.Expires < 1 ||
      device.Expires > 600 || device.Interval < 5 || device.Interval > 30 ||
      device.UserCode.size() != 11) {
    fail(kBadDevice);
  }
}

}  // namespace

void openAuthBrowser(const std::string& address) {
  const std::string prefix = std::string(kSiteOrigin) + "/clientarea?view=cli&user_code=";
  if (address.compare(0, prefix.size(), prefix) != 0) fail("授权地址无效");
  // The address goes onto the opener's command line: its user code may hold only the characters
  // the site makes codes of, so no quotation mark, space or escape reaches that line.
  const std::string_view code = std::string_view(address).substr(prefix.size());
  const auto plain = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  };
  if (code.empty() || !std::all_of(code.begin(), code.end(), plain)) fail("授权地址无效");
  if (!openBrowser(address)) fail("无法打开浏览器");
}

std::string deviceLogin(const std::string& scope,
                        const std::function<void(const DeviceAuthorization&)>& present) {
  // Preconditions: a person at their own terminal, no token from the environment, no login yet.
  if (callerIsAgent()) {
    fail("请由用户在自己的终端运行 dv auth login，并在官网确认授权");
  }
  if (!environment("DV_TOKEN").empty()) fail("请先移除 DV_TOKEN 环境变量，再使用浏览器授权");
  if (fileStatus(credentialPath()).has_value()) {
    fail("已有登录信息；更换账号前运行 dv auth logout");
  }
  std::string verifier;
  try {
    verifier = base64url(randomBytes(32));
  } catch (const Failure&) {
    fail("无法生成授权随机数");
  }
  const std::string challenge = base64url(sha256(verifier));

  APIClient client = siteClient();
  callerMetadata(client);
  const std::int64_t end = nowNanoseconds() + kLoginBudget;

  const oauthResponse device =
      oauthExchange(client, networkDeadline(end), "device",
                    {{"code_challenge_method", "S256"},
                     {"device_name", "鸥岭 CLI · " + std::string(platformName())},
                     {"scope", scope},
                     {"code_challenge", challenge}});
  checkDeviceReply(device);
  present({.Address = device.Complete, .UserCode = device.UserCode});

  // Poll at the site's pace until the person has decided, the device code has expired here, or
  // the budget is spent. The deadline test precedes each wait.
  const std::int64_t localEnd = nowNanoseconds() + device.Expires * kSecond;
  std::int64_t period = device.Interval * kSecond;
  for (;;) {
    const std::int64_t now = nowNanoseconds();
    if (now >= localEnd) fail("授权请求已过期，请重新运行 dv auth login");
    if (period >= end - now) {
      sleepNanoseconds(end - now);
      fail("授权等待已结束");
    }
    sleepNanoseconds(period);
    const oauthResponse reply =
        oauthExchange(client, networkDeadline(end), "token",
                      {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                       {"device_code", device.DeviceCode},
                       {"code_verifier", verifier}});
    if (reply.Error == "authorization_pending") continue;
    if (reply.Error == "slow_down") {
      period += kSlowDownStep;
      continue;
    }
    const Credential login = credentialFromOAuth(reply);
    saveCredential(login.Token, login.Expires, login.Refresh, login.Scope);
    return login.Scope;
  }
}

}  // namespace dv
