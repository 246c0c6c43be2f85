#include "auth/device_login.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "auth/credentials.h"
#include "auth/oauth.h"
#include "base/build_config.h"
#include "base/encoding.h"
#include "base/failure.h"
#include "base/json.h"
#include "output/output.h"
#include "sys/crypto.h"
#include "sys/platform.h"
#include "transport/caller.h"

namespace dv {

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kLoginBudget = 660 * kSecond;
constexpr std::int64_t kSlowDownStep = 5 * kSecond;
constexpr const char* kClientId = "dravon-cli";
constexpr const char* kDefaultScope =
    "server.read cart.read billing.read ticket.read account.read security.read content.read";
constexpr const char* kBadDevice = "OAuth 授权地址或参数无效";

struct LoginOptions {
  bool help = false;
  bool noBrowser = false;
  std::string scope = kDefaultScope;
};

// Reads the words left to right; "--help" answers at once, whatever follows it.
LoginOptions parseLoginOptions(const std::vector<std::string>& words) {
  LoginOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help") {
      options.help = true;
      return options;
    }
    if (word == "--scope") {
      if (i + 1 == words.size()) fail("--scope 需要权限列表");
      options.scope = words[++i];
    } else if (word == "--no-browser") {
      options.noBrowser = true;
    } else {
      fail("使用 dv auth login [--no-browser] [--scope 权限列表]");
    }
  }
  return options;
}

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

void oauthLogin(const std::vector<std::string>& words, Output& out) {
  const LoginOptions options = parseLoginOptions(words);
  if (options.help) {
    Value doc = Value::object();
    doc.set("usage", text("dv auth login [--no-browser] [--scope 'server.read account.read']"));
    doc.set("flow", text("在浏览器登录官网，核对终端授权码和权限后确认；CLI "
                         "自动续期，无需设置有效期。"));
    emit(out, doc, "json");
    return;
  }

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

  oauthResponse device;
  client.oauth(networkDeadline(end), "device",
               {{"client_id", kClientId},
                {"code_challenge_method", "S256"},
                {"device_name", "鸥岭 CLI · " + std::string(platformName())},
                {"scope", options.scope},
                {"code_challenge", challenge}},
               device);
  checkDeviceReply(device);

  Value shown = Value::object();
  shown.set("authorization_url", text(device.Complete));
  shown.set("user_code", text(device.UserCode));
  shown.set("message", text("核对官网显示的授权码与此处一致，再确认设备和权限。"));
  emit(out, shown, "json");
  if (!options.noBrowser) {
    try {
      openAuthBrowser(device.Complete);
    } catch (const Failure&) {
      writeOut(out, "请手动打开上面的官网授权地址。\n");
    }
  }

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
    oauthResponse reply;
    client.oauth(networkDeadline(end), "token",
                 {{"client_id", kClientId},
                  {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                  {"device_code", device.DeviceCode},
                  {"code_verifier", verifier}},
                 reply);
    if (reply.Error == "authorization_pending") continue;
    if (reply.Error == "slow_down") {
      period += kSlowDownStep;
      continue;
    }
    const Credential login = credentialFromOAuth(reply);
    saveCredential(login.Token, login.Expires, login.Refresh, login.Scope);

    Value done = Value::object();
    done.set("logged_in", Value::boolean(true));
    done.set("method", text("oauth_device"));
    done.set("scope", text(login.Scope));
    done.set("message", text("登录成功，后续自动续期；可在账号管理的 CLI 管理中撤销设备。"));
    emit(out, done, "json");
    return;
  }
}

}  // namespace dv
