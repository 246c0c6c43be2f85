// The `dv auth` commands through the entry point, against the loopback TLS test site: dispatch and
// usage, the refusals to AI callers, import, the API-key login, status, whoami and logout.
#include "cli/auth_command.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/credentials.h"
#include "auth/login.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "cli/cli.h"
#include "plans/plan.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "support/oauth_site.h"

namespace dv {
namespace {

using dvtest::jsonRoute;

// Expected when `import` does not have exactly `--input` and one value, and when `login --input`
// has no value or a word too many.
constexpr const char* kThreeWords = "使用 dv auth import|login --input 私有文件或 -";
constexpr const char* kNoAI = "凭据录入由用户在自己的终端完成，AI 不得读取密钥文件";
constexpr const char* kKeyFormat = "账号或 API 密钥格式无效";
const std::string kLoginPath = "/cli-api/v1/auth/LoginAPI";

using Call = dvtest::MainRun;

// `in` is the standard input of the run, which the commands read when the value of `--input` is
// "-".
Call call(std::vector<std::string> words, const std::string& in = "") {
  words.insert(words.begin(), "auth");
  return dvtest::runMainWith(words, in);
}

// The whole output of a successful import or API-key login, compared byte for byte. Import passes
// false for serverVerified, because the site is not asked; the API-key login passes true.
std::string storedDocument(std::int64_t expires, bool serverVerified) {
  return "{\n  \"expires\": " + std::to_string(expires) +
         ",\n  \"note\": \"JWT 已私有保存，未保存 API 密钥。\",\n  \"server_verified\": " +
         (serverVerified ? "true" : "false") + ",\n  \"stored\": true\n}\n";
}

// Gives each test its own state, clock and test site. Members are initialised in the order they
// are declared, so now_ is read after clock_ is in place; the tests count token lifetimes and
// expected expiry times from now_.
class Auth : public ::testing::Test {
 protected:
  Auth() : clock_(nowSeconds()) {}
  std::string token(std::int64_t lifetime = 3600) const { return dvtest::jwt(now_ + lifetime); }
  // Looks only for the file, so a login that has expired or can no longer be decrypted still
  // counts as stored.
  bool stored() const { return fileStatus(credentialPath()).has_value(); }

  dvtest::ScopedState state_;
  dvtest::FakeClock clock_;  // starts at the real time; pacing sleeps pass at once
  dvtest::TestSite site_;
  const std::int64_t now_ = nowSeconds();
};

TEST_F(Auth, DispatchesOnWholeWords) {
  const std::string help = "dv auth login [--no-browser] [--scope 'server.read account.read']";
  // An empty message means the command succeeds. "Status" and "imports" show that names match in
  // full and in exact case, and the last row that `status` ignores further words.
  const struct {
    std::vector<std::string> words;
    std::string message;
    std::string shown;  // part of the output on success
  } cases[] = {
      {{}, "使用 dv auth import / login / status / whoami / logout", ""},
      {{"Status"}, "未知 auth 操作", ""},
      {{"imports"}, "未知 auth 操作", ""},
      {{"import"}, kThreeWords, ""},
      {{"import", "--input"}, kThreeWords, ""},
      {{"import", "--file", "x"}, kThreeWords, ""},
      {{"import", "--input", "-", "extra"}, kThreeWords, ""},
      {{"login", "--input"}, kThreeWords, ""},
      {{"login", "--input", "-", "extra"}, kThreeWords, ""},
      {{"login", "--bogus"}, "使用 dv auth login [--no-browser] [--scope 权限列表]", ""},
      {{"login", "--help"}, "", help},
      {{"login", "--no-browser", "--help"}, "", help},
      {{"status", "now"}, "", "\"configured\": false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + c.shown);
    const Call r = call(c.words);
    EXPECT_EQ(r.message, c.message);
    // The exit status follows from the message: 0 without one, 1 with one.
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 1);
    if (!c.shown.empty()) {
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(site_.requests().size(), 0u);
}

TEST_F(Auth, AnAICallerEntersNoCredential) {
  state_.set("DV_CALLER_TYPE", "ai_agent");
  state_.set("DV_CALLER_NAME", "claude");
  state_.set("DV_SKILL_NAME", "ops");
  const std::string document = R"({"token":")" + token() + R"("})";
  // The file does not exist, yet the answer is the refusal and not a file error: the caller is
  // checked before the file is opened.
  EXPECT_EQ(call({"import", "--input", state_.root() + "/missing.json"}).message, kNoAI);
  EXPECT_EQ(call({"import", "--input", "-"}, document).message, kNoAI);
  EXPECT_EQ(call({"login", "--input", "-"}, R"({"account":"a","password":"b"})").message, kNoAI);
  // The form of the command is checked before the caller, so an agent that leaves out `--input`
  // gets the usage text.
  EXPECT_EQ(call({"import"}).message, kThreeWords);
  // The browser login has its own refusal, which sends the user to their own terminal.
  EXPECT_EQ(call({"login"}).message, "请由用户在自己的终端运行 dv auth login，并在官网确认授权");
  EXPECT_FALSE(stored());
  EXPECT_EQ(site_.requests().size(), 0u);
  // Reading the state is allowed.
  EXPECT_EQ(call({"status"}).status, 0);
  EXPECT_EQ(call({"logout"}).status, 0);

  // Other spellings of the agent type, and metadata that fails its pattern, are agents too.
  for (const char* type : {"AI_AGENT", "ai-agent", " ai_agent"}) {
    state_.set("DV_CALLER_TYPE", type);
    EXPECT_EQ(call({"import", "--input", "-"}, document).message, kNoAI) << type;
  }
  state_.set("DV_CALLER_TYPE", "human");
  state_.set("DV_SKILL_NAME", "bad name");
  EXPECT_EQ(call({"import", "--input", "-"}, document).message, kNoAI);
  EXPECT_FALSE(stored());
}

TEST_F(Auth, ImportStoresOneCheckedToken) {
  const std::string good = token();
  // The number of members is checked first: none or two give the "token only" message, while a
  // single member with another name or type fails as a malformed JWT. A token with 15 seconds left
  // already counts as expired. The UTF-16 text contains zero bytes, so its length of 6 is given
  // explicitly.
  const struct {
    std::string document;
    std::string message;
  } cases[] = {
      {"{}", "导入仅接受 token 字段"},
      {R"({"token":")" + good + R"(","x":1})", "导入仅接受 token 字段"},
      {R"({"jwt":")" + good + R"("})", "JWT 格式无效"},
      {R"({"token":7})", "JWT 格式无效"},
      {R"({"token":")" + token(15) + R"("})", "JWT 已过期或有效期异常；请重新登录"},
      {"[]", "参数必须是 JSON 对象"},
      {std::string("\xFF\xFE{\0}\0", 6), "文件为 UTF-16 编码；请以 UTF-8 保存后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(call({"import", "--input", "-"}, c.document).message, c.message);
  }
  EXPECT_FALSE(stored());

  // Stored even while DV_TOKEN is set; the result names no token.
  state_.set("DV_TOKEN", token(100));
  const Call imported = call({"import", "--input", "-"}, R"({"token":")" + good + R"("})");
  // The expiry is that of the imported token, 3,600 seconds ahead, and not that of the one in
  // DV_TOKEN, which has 100.
  EXPECT_EQ(imported.out, storedDocument(now_ + 3600, false));
  // DV_TOKEN takes precedence over the stored login, as the status test shows, so it is cleared
  // before the stored one is read back.
  state_.set("DV_TOKEN", "");
  const LoadedCredential loaded = loadCredential();
  EXPECT_EQ(loaded.Login.Token, good);
  EXPECT_EQ(loaded.Login.Refresh, "");
  // Even a token that lasts longer does not replace a stored one; the user has to log out first.
  EXPECT_EQ(call({"import", "--input", "-"}, R"({"token":")" + token(7200) + R"("})").message,
            "已存在凭据；先运行 dv auth logout");
  EXPECT_EQ(loadCredential().Login.Token, good);

#if !defined(_WIN32)  // the access list of a Windows file is not set through its mode
  // From a file: only a private one, here as Windows PowerShell saves UTF-8 (with a mark).
  removeCredential();
  const std::string file = state_.root() + "/token.json";
  dvtest::writeFile(file,
                    "\xEF\xBB\xBF"
                    R"({"token":")" +
                        good + R"("})",
                    0644);
  // Mode 0644 lets the group and others read the file, which is enough to refuse it.
  EXPECT_EQ(call({"import", "--input", file}).message,
            "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators");
  // Replaces the mode with 0600 and leaves the content alone, so the import that follows shows
  // that the permissions were the only obstacle and that the byte-order mark is accepted.
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(call({"import", "--input", file}).status, 0);
#endif
}

TEST_F(Auth, ApiKeyLoginChecksTheKeyLocally) {
  // The row that uses this adds one more "a", which makes an account of 4,097 bytes, one over the
  // limit.
  const std::string longest(4096, 'a');
  // As with import, a wrong number of members has its own message. With two members, a wrong name,
  // an empty or oversized value, a number or a byte that is not UTF-8 gives the format message.
  const struct {
    std::string document;
    std::string message;
  } cases[] = {
      {R"({"account":"a"})", "API 登录仅接受 account、password（API 密钥），不使用账户密码"},
      {R"({"account":"a","password":"b","otp":"1"})",
       "API 登录仅接受 account、password（API 密钥），不使用账户密码"},
      {R"({"account":"a","pwd":"b"})", kKeyFormat},
      {R"({"account":")" + longest + R"(a","password":"b"})", kKeyFormat},
      {R"({"account":"a","password":""})", kKeyFormat},
      {R"({"account":"a","password":12345})", kKeyFormat},
      {"{\"account\":\"a\",\"password\":\"k\xff\"}", kKeyFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 60));
    EXPECT_EQ(call({"login", "--input", "-"}, c.document).message, c.message);
  }
  EXPECT_EQ(site_.requests().size(), 0u);
  // A paced request leaves this file behind, so its absence shows that the refusal came before the
  // pacing step.
  EXPECT_FALSE(std::filesystem::exists(joinPath(stateDir(), "last-request")));
}

TEST_F(Auth, ApiKeyLoginStoresTheSitesJwt) {
  const std::string jwt = token(1800);
  const std::string expired = token(10);
  // The JWT is taken from the top level or from "data", and an empty one at the top does not hide
  // the one in "data". A status of 403 inside the reply outweighs a usable JWT beside it, although
  // the HTTP status is 200. A JWT with 10 seconds left is refused as expired.
  const struct {
    std::string reply;
    std::string message;
  } cases[] = {
      {R"({"status":200,"jwt":")" + jwt + R"("})", ""},
      {R"({"status":200,"data":{"jwt":")" + jwt + R"("}})", ""},
      {R"({"jwt":"","data":{"jwt":")" + jwt + R"("}})", ""},
      {R"([{"jwt":")" + jwt + R"("}])", "登录响应异常"},
      {R"({"status":200,"data":{"token":"x"}})",
       "未获得 JWT；登录方式可能未开启或需要网站交互验证"},
      {R"({"jwt":7,"data":[]})", "未获得 JWT；登录方式可能未开启或需要网站交互验证"},
      {R"({"status":403,"jwt":")" + jwt + R"("})",
       "API_403：认证、授权或验证未通过；通过网站处理，不绕过限制"},
      {R"({"jwt":")" + expired + R"("})", "JWT 已过期或有效期异常；请重新登录"},
  };
  const std::string key = "key-" + std::string(4092, 'k');  // 4,096 bytes pass the local check
  const std::string document = R"({"account":"ann","password":")" + key + R"("})";
  state_.set("DV_CALLER_NAME", "helper");  // no caller headers on this request
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    site_.route(kLoginPath, jsonRoute(200, c.reply));
    const Call r = call({"login", "--input", "-"}, document);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(stored(), c.message.empty());
    if (c.message.empty()) {
      EXPECT_EQ(r.out, storedDocument(now_ + 1800, true));
      EXPECT_EQ(loadCredential().Login.Token, jwt);
    }
    // Neither stream may show the key or the JWT. Four k's are enough to catch a shortened key as
    // well.
    EXPECT_EQ((r.out + r.err).find("kkkk"), std::string::npos);
    EXPECT_EQ((r.out + r.err).find(jwt.substr(40)), std::string::npos);
    // A login left over from one row would make the next successful reply fail with the "already
    // stored" message.
    removeCredential();
  }
  const auto sent = site_.requestsTo(kLoginPath);
  // One request for each row: a refused reply is not retried.
  ASSERT_EQ(sent.size(), std::size(cases));
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, document);
  EXPECT_EQ(sent[0].header("Referer"), std::string(kSiteOrigin) + "/login");
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
  EXPECT_FALSE(sent[0].header("X-DV-Caller-Name").has_value());
  EXPECT_TRUE(std::filesystem::exists(joinPath(stateDir(), "last-request")));  // paced

  // The site is asked before the store: a stored login makes the new JWT go unused.
  site_.route(kLoginPath, jsonRoute(200, R"({"jwt":")" + token(900) + R"("})"));
  saveCredential(jwt, now_ + 1800, "", "");
  EXPECT_EQ(call({"login", "--input", "-"}, document).message, "已存在凭据；先运行 dv auth logout");
  EXPECT_EQ(site_.requestsTo(kLoginPath).size(), std::size(cases) + 1);
  // The new JWT runs for 900 seconds and the stored one for 1,800, so the comparison can tell them
  // apart.
  EXPECT_EQ(loadCredential().Login.Token, jwt);
}

TEST_F(Auth, StatusDescribesTheLoginAndNeverFails) {
  // "server_verified" is false in every expected document, including those with a valid login.
  const auto document = [](bool configured, std::int64_t expires) {
    return "{\n  \"configured\": " + std::string(configured ? "true" : "false") +
           ",\n  \"expires\": " + std::to_string(expires) +
           ",\n  \"server_verified\": false,\n  \"store\": \"" +
           std::string(protectionDescription()) + "\"\n}\n";
  };
  EXPECT_EQ(call({"status"}).out, document(false, 0));
  // The empty refresh token and scope make this a static login, like an imported one.
  saveCredential(token(100), now_ + 100, "", "");
  EXPECT_EQ(call({"status"}).out, document(true, now_ + 100));
  // Ten of the 100 seconds remain, which already counts as expired, just as 15 do at import.
  clock_.advanceSeconds(90);  // the static login has expired: reported, not removed
  const Call expired = call({"status"});
  // The stored expiry is still printed, which tells an expired login from a missing one, where it
  // is 0.
  EXPECT_EQ(expired.out, document(false, now_ + 100));
  EXPECT_EQ(expired.status, 0);
  EXPECT_TRUE(stored());
  state_.set("DV_TOKEN", token(5000));
  EXPECT_EQ(call({"status"}).out, document(true, now_ + 5000));
  // An unreadable DV_TOKEN does not fall back to the stored login, whose expiry would otherwise be
  // shown here.
  state_.set("DV_TOKEN", "garbage");
  EXPECT_EQ(call({"status"}).out, document(false, 0));
}

TEST_F(Auth, WhoamiRunsTheUserQuery) {
  site_.route("/cli-api/v1/account/GetUser",
              jsonRoute(200, R"({"status":200,"data":{"client":{"id":7,"username":"ann",)"
                             R"("email":"ann@example.com","credit":"9.00"}}})"));
  // Without a login the command stops before it sends anything.
  EXPECT_EQ(call({"whoami"}).message, "尚未登录；运行 dv auth login，在浏览器确认授权");
  EXPECT_EQ(site_.requests().size(), 0u);
  const std::string jwt = token();
  state_.set("DV_TOKEN", jwt);
  const Call r = call({"whoami", "ignored"});
  ASSERT_EQ(r.status, 0) << r.message;
  // Only the ID, the name and the status are printed, under their dotted paths; the email and
  // credit in the reply are left out.
  EXPECT_EQ(r.out,
            "{\n  \"data.client.id\": 7,\n  \"data.client.username\": \"ann\",\n"
            "  \"status\": 200\n}\n");
  const auto sent = site_.requestsTo("/cli-api/v1/account/GetUser");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + jwt);
}

TEST_F(Auth, LogoutPrintsOneDocumentForEveryLogin) {
  // The same text is expected with nothing stored, after a static login and after an OAuth login.
  const std::string removed =
      "{\n  \"note\": \"OAuth 授权已撤销并删除本地登录信息；旧导入凭据仅从本机删除\",\n"
      "  \"removed\": true\n}\n";
  site_.route("/cli-oauth/v1/revoke", jsonRoute(200, "{}"));
  EXPECT_EQ(call({"logout"}).out, removed);
  saveCredential(token(), now_ + 3600, "", "");
  EXPECT_EQ(call({"logout", "now"}).out, removed);
  // The refresh token is what makes this an OAuth login, which logout revokes at the site before
  // it deletes the local copy.
  saveCredential(token(), now_ + 3600, dvtest::refreshToken(100), "server.read");
  EXPECT_EQ(call({"logout"}).out, removed);
  EXPECT_FALSE(stored());
  EXPECT_EQ(site_.requests().size(), 1u);  // only the OAuth login is revoked at the site

  saveCredential(token(), now_ + 3600, dvtest::refreshToken(100), "server.read");
  site_.route("/cli-oauth/v1/revoke", jsonRoute(500, "{}"));
  // When the site answers 500 the login stays on disk and no result is printed, so the output
  // cannot claim a removal that did not happen.
  const Call kept = call({"logout"});
  EXPECT_EQ(kept.message, "服务端撤销未完成，本地登录信息已保留；可通过用户中心撤销设备");
  EXPECT_EQ(kept.out, "");
  EXPECT_TRUE(stored());
}

// Runs the built program as a child process, so the exit status and the split between the two
// output streams are the real ones.
TEST(AuthBinary, StatusAndUsageFromTheRealProgram) {
  dvtest::TempDir home;
  // Points the program's state at an empty directory, so a login of the person running the tests
  // does not change the result.
  const auto env = dvtest::withEnv({{"XDG_CONFIG_HOME", home.path()}});
  const dvtest::Run status = dvtest::runDv({"auth", "status"}, env);
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("\"configured\": false"), std::string::npos) << status.out;
  const dvtest::Run usage = dvtest::runDv({"auth"}, env);
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("使用 dv auth import / login / status / whoami / logout"),
            std::string::npos);
}

// A lost sealing key is no dead end: each command that it blocks says what the user can do,
// and nothing is deleted for them; doing what the messages say gets everything working again.
TEST_F(Auth, ALostSealingKeyNamesTheWayOut) {
  const std::string document = R"({"token":")" + token() + R"("})";
  ASSERT_EQ(call({"import", "--input", "-"}, document).status, 0);
  const std::string approvalKey = joinPath(stateDir(), "approval-key.bin");
  // Creates the approval key while the sealing key still exists; after the removal below, both it
  // and the credential can no longer be decrypted.
  localKey();
  std::filesystem::remove(joinPath(stateDir(), "protection-key.bin"));

  const std::string lostLogin =
      "本地登录信息无法解密（本机密钥丢失或已更换）；可通过用户中心撤销设备，删除状态目录"
      "（dv doctor 显示）中的 credential.bin 后重新登录";
  const std::string lostApprovalKey =
      "审批密钥无法解密（本机密钥丢失或已更换）；删除状态目录（dv doctor 显示）中的 "
      "approval-key.bin 后重新生成并批准计划";
  EXPECT_EQ(loadCredential().Error, lostLogin);
  EXPECT_EQ(call({"logout"}).message, lostLogin);
  EXPECT_EQ(call({"import", "--input", "-"}, document).message,
            "已存在凭据；先运行 dv auth logout");
  EXPECT_EQ(dvtest::failureOf([] { localKey(); }), lostApprovalKey);
  // Status still succeeds and reports the unreadable login as not configured.
  const Call status = call({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("\"configured\": false"), std::string::npos) << status.out;
  EXPECT_TRUE(stored());
  EXPECT_TRUE(std::filesystem::exists(approvalKey));

  // The way out the messages name.
  std::filesystem::remove(credentialPath());
  // The sealing key is not put back by hand: once the old credential is gone, import works and the
  // new login can be read.
  EXPECT_EQ(call({"import", "--input", "-"}, document).status, 0);
  EXPECT_TRUE(loadCredential().ok());
  std::filesystem::remove(approvalKey);
  // With the old file deleted, asking for the key no longer fails.
  EXPECT_EQ(dvtest::failureOf([] { localKey(); }), "");
  EXPECT_EQ(call({"logout"}).status, 0);
}

}  // namespace
}  // namespace dv
