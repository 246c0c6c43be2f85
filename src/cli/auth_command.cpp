/*
 * Turns the words after `dv auth` into one action and prints its result as JSON. The first word
 * picks the branch; login then splits into a path that reads a secret document and one that goes
 * through the browser. Word counts for the secret forms are checked before anything is read, and
 * every refusal goes through `fail`, which does not return. The helpers print only after the call
 * they report on has come back, so a failure leaves no success document behind.
 */
#include "cli/auth_command.h"

#include "auth/credentials.h"
#include "auth/device_login.h"
#include "auth/key_login.h"
#include "auth/login.h"
#include "auth/oauth.h"
#include "base/failure.h"
#include "base/json.h"
#include "cli/invoke.h"
#include "output/output.h"
#include "sys/platform.h"

namespace dv {

namespace {

struct LoginOptions {
  bool help = false;
  bool noBrowser = false;
  std::string scope = std::string(kDefaultLoginScope);
};

// Reads the words after "login" left to right; "--help" answers at once, whatever follows it.
LoginOptions parseLoginOptions(const std::vector<std::string>& words) {
  LoginOptions options;
  // Starts at 1 because words[0] is "login" itself.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help") {
      options.help = true;
      return options;
    }
    if (word == "--scope") {
      // For `login --scope` there are 2 words, so at i = 1 the sum equals the size and this stops
      // before words[2] would be read.
      if (i + 1 == words.size()) fail("--scope 需要权限列表");
      // The increment consumes the value, so it is not examined as an option: `--scope --help`
      // takes "--help" as the scope. A repeated --scope replaces the earlier one.
      options.scope = words[++i];
    } else if (word == "--no-browser") {
      options.noBrowser = true;
    } else {
      fail("使用 dv auth login [--no-browser] [--scope 权限列表]");
    }
  }
  return options;
}

void printStored(Output& out, const StoredLogin& login) {
  Value doc = Value::object();
  doc.set("stored", Value::boolean(true));
  doc.set("expires", Value::integer(login.Expires));
  doc.set("server_verified", Value::boolean(login.ServerVerified));
  doc.set("note", text("JWT 已私有保存，未保存 API 密钥。"));
  emit(out, doc, "json");
}

// `dv auth login [--no-browser] [--scope LIST]`: the address document, perhaps the hint line
// when the browser does not open, and the final document.
void browserLogin(const std::vector<std::string>& words, Output& out) {
  const LoginOptions options = parseLoginOptions(words);
  if (options.help) {
    Value doc = Value::object();
    doc.set("usage", text("dv auth login [--no-browser] [--scope 'server.read account.read']"));
    doc.set("flow", text("在浏览器登录官网，核对终端授权码和权限后确认；CLI "
                         "自动续期，无需设置有效期。"));
    emit(out, doc, "json");
    return;
  }
  // The callback shows the address and code in the middle of the login, so they must be printed
  // before the browser is tried. It captures locals by reference and must not outlive this call.
  // The scope reported at the end is the one deviceLogin returns, which need not be the text
  // requested.
  const std::string scope = deviceLogin(options.scope, [&](const DeviceAuthorization& shown) {
    Value doc = Value::object();
    doc.set("authorization_url", text(shown.Address));
    doc.set("user_code", text(shown.UserCode));
    doc.set("message", text("核对官网显示的授权码与此处一致，再确认设备和权限。"));
    emit(out, doc, "json");
    if (options.noBrowser) return;
    // A browser that cannot be opened does not end the login: the Failure stops here and the user
    // can still open the address printed above.
    try {
      openAuthBrowser(shown.Address);
    } catch (const Failure&) {
      writeOut(out, "请手动打开上面的官网授权地址。\n");
    }
  });
  Value done = Value::object();
  done.set("logged_in", Value::boolean(true));
  done.set("method", text("oauth_device"));
  done.set("scope", text(scope));
  done.set("message", text("登录成功，后续自动续期；可在账号管理的 CLI 管理中撤销设备。"));
  emit(out, done, "json");
}

void status(Output& out) {
  const LoadedCredential loaded = loadCredential();
  Value doc = Value::object();
  doc.set("configured", Value::boolean(loaded.ok()));
  doc.set("expires", Value::integer(loaded.Login.Expires));
  // A constant, not the login's own ServerVerified: this command asks the server nothing and
  // reports only what loadCredential found.
  doc.set("server_verified", Value::boolean(false));
  doc.set("store", text(protectionDescription()));
  emit(out, doc, "json");
}

void logout(Output& out) {
  // Comes first, so "removed" is printed only once this has returned; a Failure skips the
  // document.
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
  // `import` counts whatever follows it, so that the next check can refuse a wrong form. `login`
  // counts only with --input directly after it; `login --no-browser --input f` goes to the browser
  // path, whose option parser rejects --input.
  const bool secretInput =
      command == "import" || (command == "login" && words.size() >= 2 && words[1] == "--input");
  // The count is tested first, so a bare `import` never reaches words[1]. Past this check words[2]
  // exists for both secret branches.
  if (secretInput && (words.size() != 3 || words[1] != "--input")) {
    fail("使用 dv auth import|login --input 私有文件或 -");
  }

  if (command == "import") {
    printStored(out, importToken(readSecretDocument(words[2], in)));
  } else if (command == "login") {
    if (secretInput) {
      printStored(out, apiKeyLogin(readSecretDocument(words[2], in)));
    } else {
      browserLogin(words, out);
    }
  } else if (command == "status") {
    status(out);
  } else if (command == "whoami") {
    // Runs as if the user had typed this operation with its --fields option. It is the only branch
    // that uses the catalog.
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
