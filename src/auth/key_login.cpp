/*
 * Both logins take a document that is already decoded and end in `store`, where the JWT is
 * validated before anything is saved. An import goes there directly, while an API-key login first
 * posts its document to the site and picks the JWT out of the reply. Only `readSecretDocument`
 * checks for an AI caller, so a command has to obtain its document through it.
 */
#include "auth/key_login.h"

#include <chrono>

#include "auth/credentials.h"
#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_document.h"
#include "base/utf8.h"
#include "intake/identity.h"
#include "state/private_files.h"
#include "transport/caller.h"
#include "transport/client.h"

namespace dv {

namespace {

constexpr auto kLoginLimit = std::chrono::seconds(45);
constexpr std::string_view kLoginPath = "/cli-api/v1/auth/LoginAPI";

// A string of 1 to 4,096 bytes, sent exactly as given (so valid UTF-8).
bool isLoginField(const Value* v) {
  return v != nullptr && v->isString() && !v->text().empty() && v->text().size() <= 4096 &&
         isValidUtf8(v->text());
}

// The JWT of a login reply: "jwt", else "jwt" inside "data"; empty when neither is a non-empty
// string.
std::string replyJwt(const Value& reply) {
  // An empty or non-string "jwt" at the top does not end the search: {"jwt": "", "data": {"jwt":
  // "x"}} yields "x".
  const Value* top = reply.find("jwt");
  if (top != nullptr && top->isString() && !top->text().empty()) return top->text();
  const Value* data = reply.find("data");
  if (data == nullptr || !data->isObject()) return {};
  const Value* inner = data->find("jwt");
  if (inner != nullptr && inner->isString() && !inner->text().empty()) return inner->text();
  return {};
}

// The empty refresh token marks a login that `loadCredential` does not try to renew and that
// `oauthLogout` deletes without a revocation.
StoredLogin store(const std::string& jwt, bool serverVerified) {
  const std::int64_t expires = validateToken(jwt);
  saveCredential(jwt, expires, "", "");
  return {.Expires = expires, .ServerVerified = serverVerified};
}

}  // namespace

Value readSecretDocument(const std::string& source, Input& in) {
  if (callerIsAgent()) {
    fail("凭据录入由用户在自己的终端完成，AI 不得读取密钥文件");
  }
  return decodeObject(readInput(source, in));
}

StoredLogin importToken(const Value& document) {
  if (document.members().size() != 1) fail("导入仅接受 token 字段");
  const Value* token = document.find("token");
  // A single member under another name gives an empty string here, which `validateToken` refuses,
  // so the name needs no message of its own.
  return store(token != nullptr && token->isString() ? token->text() : std::string(), false);
}

StoredLogin apiKeyLogin(const Value& document) {
  // Exactly two members, with both names found below, leave no room for a third, so the document
  // can be posted as it stands.
  if (document.members().size() != 2) {
    fail("API 登录仅接受 account、password（API 密钥），不使用账户密码");
  }
  if (!isLoginField(document.find("account")) || !isLoginField(document.find("password"))) {
    fail("账号或 API 密钥格式无效");
  }
  rateLimit();
  // No bearer token and no caller metadata: the login request carries no caller headers.
  APIClient client = siteClient();
  // The 45 seconds are counted from after `rateLimit` returns, so time spent there does not
  // shorten the request.
  const JsonDocument answer =
      client.post(std::chrono::steady_clock::now() + kLoginLimit, kLoginPath, document);
  const Value reply = answer.toValue(answer.root());
  if (!reply.isObject()) fail("登录响应异常");
  const std::string jwt = replyJwt(reply);
  if (jwt.empty()) fail("未获得 JWT；登录方式可能未开启或需要网站交互验证");
  return store(jwt, true);
}

}  // namespace dv
