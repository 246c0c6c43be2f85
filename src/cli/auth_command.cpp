#include "cli/auth_command.h"

#include <chrono>

#include "auth/credentials.h"
#include "auth/device_login.h"
#include "auth/login.h"
#include "auth/oauth.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/utf8.h"
#include "cli/invoke.h"
#include "output/output.h"
#include "state/private_files.h"
#include "sys/platform.h"
#include "transport/caller.h"
#include "transport/client.h"

namespace dv {

namespace {

constexpr auto kLoginLimit = std::chrono::seconds(45);

// The secret document of import and the API-key login: refused to an AI caller before anything
// is read, then read from standard input or a private file and decoded strictly.
Value readSecretDocument(const std::string& source, Input& in) {
  if (callerIsAgent()) {
    fail("凭据录入由用户在自己的终端完成，AI 不得读取密钥文件");
  }
  return decodeObject(readInput(source, in));
}

void printStored(Output& out, std::int64_t expires, bool serverVerified) {
  Value doc = Value::object();
  doc.set("stored", Value::boolean(true));
  doc.set("expires", Value::integer(expires));
  doc.set("server_verified", Value::boolean(serverVerified));
  doc.set("note", text("JWT 已私有保存，未保存 API 密钥。"));
  emit(out, doc, "json");
}

void importToken(const std::string& source, Input& in, Output& out) {
  const Value document = readSecretDocument(source, in);
  if (document.members().size() != 1) fail("导入仅接受 token 字段");
  const Value* token = document.find("token");
  const std::string jwt = token != nullptr && token->isString() ? token->text() : std::string();
  const std::int64_t expires = validateToken(jwt);
  saveCredential(jwt, expires, "", "");
  printStored(out, expires, false);
}

// A string of 1 to 4,096 bytes, sent exactly as given (so valid UTF-8).
bool isLoginField(const Value* v) {
  return v != nullptr && v->isString() && !v->text().empty() && v->text().size() <= 4096 &&
         isValidUtf8(v->text());
}

// The JWT of a login reply: "jwt", else "jwt" inside "data"; empty when neither is a non-empty
// string.
std::string replyJwt(const Value& reply) {
  const Value* top = reply.find("jwt");
  if (top != nullptr && top->isString() && !top->text().empty()) return top->text();
  const Value* data = reply.find("data");
  if (data == nullptr || !data->isObject()) return {};
  const Value* inner = data->find("jwt");
  if (inner != nullptr && inner->isString() && !inner->text().empty()) return inner->text();
  return {};
}

void apiKeyLogin(const std::string& source, Input& in, Output& out) {
  const Value document = readSecretDocument(source, in);
  if (document.members().size() != 2) {
    fail("API 登录仅接受 account、password（API 密钥），不使用账户密码");
  }
  if (!isLoginField(document.find("account")) || !isLoginField(document.find("password"))) {
    fail("账号或 API 密钥格式无效");
  }
  rateLimit();
  // No bearer token and no caller metadata: the login request carries no caller headers.
  APIClient client = siteClient();
  Operation login;
  login.Method = "POST";
  login.Path = "/cli-api/v1/auth/LoginAPI";
  const JsonDocument answer =
      client.request(std::chrono::steady_clock::now() + kLoginLimit, document, login);
  const Value reply = answer.toValue(answer.root());
  if (!reply.isObject()) fail("登录响应异常");
  const std::string jwt = replyJwt(reply);
  if (jwt.empty()) fail("未获得 JWT；登录方式可能未开启或需要网站交互验证");
  const std::int64_t expires = validateToken(jwt);
  saveCredential(jwt, expires, "", "");
  printStored(out, expires, true);
}

void status(Output& out) {
  const LoadedCredential loaded = loadCredential();
  Value doc = Value::object();
  doc.set("configured", Value::boolean(loaded.ok()));
  doc.set("expires", Value::integer(loaded.Login.Expires));
  doc.set("server_verified", Value::boolean(false));
  doc.set("store", text(protectionDescription()));
  emit(out, doc, "json");
}

void logout(Output& out) {
  oauthLogout();
  Value doc = Value::object();
  doc.set("removed", Value::boolean(true));
  doc.set("note", text("OAuth 授权已撤销并删除本地登录信息；旧导入凭据仅从本机删除"));
  emit(out, doc, "json");
}

}  // namespace

void authCommand(const CatalogIndex& catalog, Input& in, const std::vector<std::string>& words,
                 Output& out) {
  if (words.empty()) fail("使用 dv auth import / login / status / whoami / logout");
  const std::string& command = words[0];
  const bool secretInput =
      command == "import" || (command == "login" && words.size() >= 2 && words[1] == "--input");
  if (secretInput && (words.size() != 3 || words[1] != "--input")) {
    fail("使用 dv auth import|login --input 私有文件或 -");
  }

  if (command == "import") {
    importToken(words[2], in, out);
  } else if (command == "login") {
    if (secretInput) {
      apiKeyLogin(words[2], in, out);
    } else {
      oauthLogin(std::vector<std::string>(words.begin() + 1, words.end()), out);
    }
  } else if (command == "status") {
    status(out);
  } else if (command == "whoami") {
    invokeOperation(
        catalog, {"account", "GetUser", "--fields", "status,data.client.id,data.client.username"},
        in, out);
  } else if (command == "logout") {
    logout(out);
  } else {
    fail("未知 auth 操作");
  }
}

}  // namespace dv
