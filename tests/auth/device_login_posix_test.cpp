// The browser login (`dv auth login` through the entry point) against the loopback TLS test
// site, with a clock that the tests move: the device request and its checks, the printed
// documents, the browser opener (a fake xdg-open on PATH), polling at the site's pace, both
// deadlines, and the stored login.
#include "auth/device_login.h"
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/credentials.h"
#include "auth/login.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "support/oauth_site.h"
#include "sys/crypto.h"

namespace dv {
namespace {

using dvtest::failureOf;
using dvtest::jsonRoute;
using dvtest::Route;

// Nanoseconds in a second. The clock counts nanoseconds, while the recorded sleeps and the
// expected times in the tables are in seconds.
constexpr std::int64_t kSecond = 1000000000;
const std::string kDevicePath = "/cli-oauth/v1/device";
const std::string kTokenPath = "/cli-oauth/v1/token";
// The address already has a query, so the user code is appended with "&" and not with "?".
const std::string kVerification = std::string(kSiteOrigin) + "/clientarea?view=cli";
constexpr const char* kHint = "请手动打开上面的官网授权地址。\n";

// The defaults form a reply that the login accepts, so a test changes one field to see one check
// refuse it. The two numbers are kept as text because they are pasted into the JSON without
// quotes.
struct DeviceReply {
  std::string deviceCode = std::string(64, 'd');
  std::string userCode = "WDJB-MJHT-Q";
  std::string uri = kVerification;
  std::string complete;  // empty: the verification address with the user code
  std::string expires = "600";
  std::string interval = "5";

  // The derived address follows `uri` and `userCode`. A case that shortens the user code to
  // "WDJB-MJHT-" therefore still has a matching complete address ending in "user_code=WDJB-MJHT-",
  // and is refused for the code's length alone.
  std::string address() const {
    return complete.empty() ? uri + "&user_code=" + userCode : complete;
  }
  // The fields are pasted in unescaped, so a quote or a backslash in one of them would break the
  // document.
  std::string json() const {
    return R"({"device_code":")" + deviceCode + R"(","user_code":")" + userCode +
           R"(","verification_uri":")" + uri + R"(","verification_uri_complete":")" + address() +
           R"(","expires_in":)" + expires + R"(,"interval":)" + interval + "}";
  }
};

// The fake clock of the login: records every sleep (in seconds) and lets a test act after each.
class PollClock : public dvtest::FakeClock {
 public:
  // The same start time is the base of the token expiries in the tests below, so a token made for
  // 1900000000 + 3600 has an hour to live when the login begins.
  PollClock() : FakeClock(1900000000) {}
  // The order matters: the time has moved on and the sleep is recorded before the callback runs,
  // so the callback sees the moment the wait ended and `sleeps.size() - 1` is the index of that
  // wait. Fractions of a second are dropped from the record.
  void sleepNanoseconds(std::int64_t ns) override {
    FakeClock::sleepNanoseconds(ns);
    sleeps.push_back(ns / kSecond);
    if (onSleep) onSleep(sleeps.size() - 1);
  }
  std::vector<std::int64_t> sleeps;
  std::function<void(std::size_t)> onSleep;  // called with the index of the sleep just ended
  // (sleeps are counted from the last clearing of `sleeps`)
};

// A body that is no object, a missing key and a value that is no string all give "<missing>", so a
// failed expectation prints readable text and no null pointer is followed.
std::string member(const dvtest::RecordedRequest& r, const std::string& key) {
  const Decoded d = decodeValue(r.body, kLenientRules);
  const Value* v = d.Value.isObject() ? d.Value.find(key) : nullptr;
  return v != nullptr && v->isString() ? v->text() : "<missing>";
}

// Runs the whole login in this process against the test site. Unless a test says otherwise, the
// device request is accepted and the first poll is granted. PATH holds just the temporary
// directory `bin_`, so the system's own xdg-open cannot be found and a test decides whether there
// is an opener.
class DeviceLogin : public ::testing::Test {
 protected:
  DeviceLogin() : state_({{"PATH", bin_.path()}}) {
    site_.route(kDevicePath, jsonRoute(200, DeviceReply().json()));
    grant(jsonRoute(200, tokenReply()));
  }

  // The token endpoint answers the polls with `replies` in turn, the last one from then on.
  void grant(Route reply) { poll({std::move(reply)}); }
  // `replies` must not be empty, since the first one is routed at once. The login waits before it
  // polls, so the wait with index n picks the reply for poll n.
  void poll(std::vector<Route> replies) {
    replies_ = std::move(replies);
    site_.route(kTokenPath, replies_.front());
    clock_.onSleep = [this](std::size_t n) {
      // With four replies, waits 0 to 3 pick replies 0 to 3, and wait 4 and later ones stay at
      // reply 3.
      site_.route(kTokenPath, replies_[std::min(n, replies_.size() - 1)]);
      // Looked up when the wait ends, not when `poll` is called, so a test may set `afterSleep_`
      // after `grant`, and it stays in force until it is replaced.
      if (afterSleep_) afterSleep_(n);
    };
  }
  std::string tokenReply() const {
    return dvtest::tokenReply(access_, dvtest::refreshToken(128), "server.read");
  }

  // A fake xdg-open that records its arguments and ends with `status`.
  void installOpener(int status) {
    // The script writes the number of its arguments and the first of them, so "1|address" shows
    // that the address arrived whole as one argument. It writes before it exits, so a failing
    // opener leaves its record too. Mode 0700 makes it executable.
    dvtest::writeFile(bin_.file("xdg-open"),
                      "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + opened() + "'\nexit " +
                          std::to_string(status) + "\n",
                      0700);
  }
  // The file exists once the opener has run, so its presence tells whether an opener was started.
  // Tests that run several cases must remove it in between.
  std::string opened() const { return bin_.file("opened"); }

  // `dv auth login` with `words` after it, through the entry point.
  std::string login(std::vector<std::string> words, std::string* printed = nullptr) {
    words.insert(words.begin(), {"auth", "login"});
    // Restarts the wait index at 0, so a second login in the same test gets the replies from the
    // first one again.
    clock_.sleeps.clear();
    const dvtest::MainRun run = dvtest::runMainWith(words);
    if (printed != nullptr) *printed = run.out;
    // Empty when the login succeeded, otherwise the text of the failure.
    return run.message;
  }
  bool stored() const { return fileStatus(credentialPath()).has_value(); }

  // Must stay ahead of `state_`: members are built in the order of declaration, and the
  // initializer of `state_` reads the path of this directory.
  dvtest::TempDir bin_;
  dvtest::ScopedState state_;
  PollClock clock_;
  dvtest::TestSite site_;
  std::vector<Route> replies_;
  std::function<void(std::size_t)> afterSleep_;
  // Used by the constructor through `tokenReply`, which works although it is declared last,
  // because the constructor's body runs after the members are initialized.
  const std::string access_ = dvtest::jwt(1900000000 + 3600);
};

#if !defined(_WIN32)  // the fake opener is a shell script
TEST_F(DeviceLogin, PollsAtTheSitesPaceAndStoresTheGrantedLogin) {
  installOpener(0);
  // The polls fall 5, 10, 20 and 35 seconds after the device reply: the pending reply keeps the
  // wait at 5, and each slow-down lengthens it by 5 for the waits that follow.
  poll({dvtest::oauthError("authorization_pending"), dvtest::oauthError("slow_down"),
        dvtest::oauthError("slow_down"), jsonRoute(200, tokenReply())});
  std::string printed;
  ASSERT_EQ(login({}, &printed), "");

  const std::string address = DeviceReply().address();
  EXPECT_EQ(printed, "{\n  \"authorization_url\": \"" + kVerification +
                         "\\u0026user_code=WDJB-MJHT-Q\",\n"
                         "  \"message\": \"核对官网显示的授权码与此处一致，再确认设备和权限。\",\n"
                         "  \"user_code\": \"WDJB-MJHT-Q\"\n}\n"
                         "{\n  \"logged_in\": true,\n"
                         "  \"message\": \"登录成功，后续自动续期；可在账号管理的 CLI "
                         "管理中撤销设备。\",\n"
                         "  \"method\": \"oauth_device\",\n  \"scope\": \"server.read\"\n}\n");
  // The leading 1 is the argument count: the address was neither split nor cut at its "&".
  EXPECT_EQ(dvtest::readFile(opened()), "1|" + address);
  // The first poll one period after the device reply; two slow-downs add ten seconds in all.
  EXPECT_EQ(clock_.sleeps, (std::vector<std::int64_t>{5, 5, 10, 15}));

  const auto device = site_.requestsTo(kDevicePath);
  const auto tokens = site_.requestsTo(kTokenPath);
  ASSERT_EQ(device.size(), 1u);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(member(device[0], "client_id"), "dravon-cli");
  EXPECT_EQ(member(device[0], "code_challenge_method"), "S256");
  EXPECT_EQ(member(device[0], "device_name"), "鸥岭 CLI · " + std::string(platformName()));
  // The scope that is asked for when no --scope is given. The site may grant less, as here, and
  // the granted scope is what gets stored.
  EXPECT_EQ(member(device[0], "scope"),
            "server.read cart.read billing.read ticket.read account.read security.read "
            "content.read");
  const std::string verifier = member(tokens[0], "code_verifier");
  // 43 characters is the shortest verifier that PKCE allows, and what 32 bytes take in unpadded
  // base64url: 256 bits at 6 bits a character, rounded up.
  EXPECT_EQ(verifier.size(), 43u);
  // The device request carries just the hash; the verifier itself is first sent with the polls.
  // The site can thus tell that the poller is the one who asked.
  EXPECT_EQ(member(device[0], "code_challenge"), base64url(sha256(verifier)));
  for (const auto& t : tokens) {
    EXPECT_EQ(member(t, "grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(member(t, "device_code"), std::string(64, 'd'));
    EXPECT_EQ(member(t, "code_verifier"), verifier);
    EXPECT_EQ(member(t, "client_id"), "dravon-cli");
  }
  // Neither the verifier nor the device code may show up in the output, as the two together are
  // what a poll needs to fetch the tokens.
  EXPECT_EQ(printed.find(verifier), std::string::npos);
  EXPECT_EQ(printed.find(std::string(64, 'd')), std::string::npos);

  // The stored login is the granted one, refreshable from now on.
  const LoadedCredential loaded = loadCredential();
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(loaded.Login.Token, access_);
  EXPECT_EQ(loaded.Login.Refresh, dvtest::refreshToken(128));
  EXPECT_EQ(loaded.Login.Scope, "server.read");

  // Every login draws a fresh verifier.
  removeCredential();
  // Back to a single granting reply; otherwise the second login would go through the pending and
  // slow-down replies again. The stored login had to go first, because a login is refused while
  // one exists.
  grant(jsonRoute(200, tokenReply()));
  ASSERT_EQ(login({}), "");
  EXPECT_NE(member(site_.requestsTo(kTokenPath).back(), "code_verifier"), verifier);
}

TEST_F(DeviceLogin, ABrowserThatDoesNotOpenOnlyAddsTheHint) {
  // `started` tells whether the script ran, `hint` whether the user is told to open the address by
  // hand. The two are independent: an opener that ends with 3 did start but still needs the hint,
  // and --no-browser asks for neither. The login succeeds in all four cases.
  const struct {
    std::string name;
    int opener;  // -1: no xdg-open on PATH
    std::vector<std::string> words;
    bool started;
    bool hint;
  } cases[] = {
      {"opened", 0, {}, true, false},
      {"the opener fails", 3, {}, true, true},
      {"no opener", -1, {}, false, true},
      {"--no-browser", 0, {"--no-browser"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are left over from the case before: an old record would count as a start, and an
    // old script would be found in the case that wants none.
    std::filesystem::remove(opened());
    std::filesystem::remove(bin_.file("xdg-open"));
    if (c.opener >= 0) installOpener(c.opener);
    std::string printed;
    ASSERT_EQ(login(c.words, &printed), "");
    removeCredential();
    EXPECT_EQ(std::filesystem::exists(opened()), c.started);
    // The position just after the first document: its closing brace and line break are two bytes,
    // so a brace at offset 200 gives 202.
    const std::size_t firstEnd = printed.find("}\n") + 2;
    // The hint has to follow the first document directly, before the waiting begins. The second
    // check makes sure that it appears nowhere in the output when it is not expected.
    EXPECT_EQ(printed.compare(firstEnd, std::string(kHint).size(), kHint) == 0, c.hint) << printed;
    EXPECT_EQ(printed.find(kHint) != std::string::npos, c.hint);
  }
}

TEST_F(DeviceLogin, OpensOnlyTheSitesVerificationAddress) {
  installOpener(0);
  const std::string good = kVerification + "&user_code=WDJB-MJHT-Q";
  // An empty message means that the address is opened. The second host begins with the full text
  // of the site's origin, so comparing that prefix alone would let it pass. The user code must be
  // present and not empty, but its length and case are not checked here: "wdjb-1234-q" is opened.
  const struct {
    std::string address;
    std::string message;
  } cases[] = {
      {good, ""},
      {"http://" + std::string(kSiteHost) + "/clientarea?view=cli&user_code=X", "授权地址无效"},
      {std::string(kSiteOrigin) + ".evil.example/clientarea?view=cli&user_code=X", "授权地址无效"},
      {std::string(kSiteOrigin) + "/clientarea?view=cli", "授权地址无效"},
      {"-" + good, "授权地址无效"},
      {kVerification + "&user_code=wdjb-1234-q", ""},
      {kVerification + "&user_code=", "授权地址无效"},
      // Nothing but letters, digits and "-" reaches the opener's command line.
      {kVerification + "&user_code=WDJB\"MJHT-Q", "授权地址无效"},
      {kVerification + "&user_code=WDJB MJHT-Q", "授权地址无效"},
      {kVerification + "&user_code=WDJB&x=MJHT", "授权地址无效"},
      {kVerification + "&user_code=WDJB%22MJHT", "授权地址无效"},
      {kVerification + "&user_code=WDJB^MJHT-Q", "授权地址无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::filesystem::remove(opened());
    EXPECT_EQ(failureOf([&] { openAuthBrowser(c.address); }), c.message);
    // A refused address must not start the opener at all, so the record may exist just for the
    // accepted ones.
    EXPECT_EQ(std::filesystem::exists(opened()), c.message.empty());
  }
  // An opener that runs but ends with a failure is reported as well, which is what lets the login
  // add its hint.
  installOpener(1);
  EXPECT_FALSE(failureOf([&] { openAuthBrowser(good); }).empty());
}

#endif

TEST_F(DeviceLogin, ChecksTheDeviceReply) {
  // Starts from the accepted reply each time and makes one change, so a refusal can be put down to
  // that change.
  const auto with = [](auto change) {
    DeviceReply r;
    change(r);
    return r;
  };
  // The rows stand on both sides of each limit: an interval of 5 to 30 and an expires_in of 1 to
  // 600 are accepted, and a user code must have 11 bytes. With expires_in 1 the first poll comes
  // after 5 seconds, past the local deadline, and its grant still counts: the deadline does not
  // stop a login that the site has granted.
  const struct {
    std::string name;
    DeviceReply reply;
    bool accepted;
  } cases[] = {
      {"interval 5 and expires_in 600", DeviceReply(), true},
      {"interval 30", with([](DeviceReply& r) { r.interval = "30"; }), true},
      {"expires_in 1", with([](DeviceReply& r) { r.expires = "1"; }), true},
      {"interval 4", with([](DeviceReply& r) { r.interval = "4"; }), false},
      {"interval 31", with([](DeviceReply& r) { r.interval = "31"; }), false},
      {"expires_in 0", with([](DeviceReply& r) { r.expires = "0"; }), false},
      {"expires_in 601", with([](DeviceReply& r) { r.expires = "601"; }), false},
      {"user code of 10 bytes", with([](DeviceReply& r) { r.userCode = "WDJB-MJHT-"; }), false},
      {"user code of 12 bytes", with([](DeviceReply& r) { r.userCode = "WDJB-MJHT-QQ"; }), false},
      {"device code of 63 bytes", with([](DeviceReply& r) { r.deviceCode.pop_back(); }), false},
      {"another page", with([](DeviceReply& r) { r.uri = std::string(kSiteOrigin) + "/cli"; }),
       false},
      {"complete address differs in one byte",
       with([](DeviceReply& r) { r.complete = kVerification + "&user_code=WDJB-MJHT-R"; }), false},
      {"complete address on another host", with([](DeviceReply& r) {
         // Path and query are the expected ones, so the host alone is wrong.
         r.complete = "https://evil.example/clientarea?view=cli&user_code=WDJB-MJHT-Q";
       }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.route(kDevicePath, jsonRoute(200, c.reply.json()));
    // The site keeps its requests across the cases, so each case counts from here.
    const std::size_t polls = site_.requestsTo(kTokenPath).size();
    std::string printed;
    EXPECT_EQ(login({"--no-browser"}, &printed), c.accepted ? "" : "OAuth 授权地址或参数无效");
    EXPECT_EQ(stored(), c.accepted);
    // An accepted reply leads to one poll, which is granted at once. A refused one ends the login
    // before any poll.
    EXPECT_EQ(site_.requestsTo(kTokenPath).size(), polls + (c.accepted ? 1 : 0));
    // The reply is checked before anything is printed, so a refused address is not shown to the
    // user either.
    if (!c.accepted) {
      EXPECT_EQ(printed, "");
    }
    // A login left in place would make the next case fail for being logged in already.
    if (stored()) removeCredential();
  }
}

TEST_F(DeviceLogin, EndsAtTheLocalDeadlineOrWhenTheBudgetIsSpent) {
  // The first case is ended by the device code's own deadline, which is looked at after a pending
  // reply. The second ends in a wait: the poll at 595 s is still sent, but a wait up to 660 s is
  // too long. In the third the wait of 5 s fits and the clock jumps afterwards, so the request
  // finds its time gone, which gives a different message.
  const struct {
    std::string name;
    std::string expires;
    std::string interval;
    std::int64_t jump;  // seconds the clock moves on after the first wait
    std::string reply;
    std::string message;
    std::size_t polls;
    std::int64_t elapsed;
  } cases[] = {
      // Polls at 25, 50 and 75 s: the last one after the local deadline of 60 s.
      {"device code expired here", "60", "25", 0, "authorization_pending",
       "授权请求已过期，请重新运行 dv auth login", 3, 75},
      // Polls at 310, 345, 385, 430, 480, 535 and 595 s; the next wait of 65 s reaches 660 s.
      {"budget ends while waiting", "600", "30", 280, "slow_down", "授权等待已结束", 7, 660},
      // The first poll starts after the budget: it is not sent.
      {"budget ends before a poll", "600", "5", 700, "authorization_pending",
       "OAuth 请求未完成；请重试登录，授权信息不会输出", 0, 705},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceReply device;
    device.expires = c.expires;
    device.interval = c.interval;
    site_.route(kDevicePath, jsonRoute(200, device.json()));
    grant(dvtest::oauthError(c.reply));
    // Holds references to this round's variables, so it is set anew in every round and must not
    // run after the loop.
    afterSleep_ = [&](std::size_t n) {
      // Jumps after the first wait only. In the second case 30 s of waiting and a jump of 280 s
      // put the first poll at 310 s.
      if (n == 0) clock_.advanceSeconds(c.jump);
    };
    const std::size_t polls = site_.requestsTo(kTokenPath).size();
    // The clock is not reset between the cases, so elapsed time is measured from here.
    const std::int64_t start = clock_.nowNanoseconds();
    EXPECT_EQ(login({"--no-browser"}), c.message);
    EXPECT_EQ(site_.requestsTo(kTokenPath).size() - polls, c.polls);
    EXPECT_EQ((clock_.nowNanoseconds() - start) / kSecond, c.elapsed);
    EXPECT_FALSE(stored());
  }
}

TEST_F(DeviceLogin, AFailedLoginStoresNothing) {
  // Plays another process that logs in while this one waits: it runs after the check for an
  // existing login has passed and before the token reply arrives.
  const auto storeElsewhere = [](std::size_t) {
    if (!fileStatus(credentialPath()).has_value()) {
      // Half the lifetime of `access_`, so the two tokens differ and the check below can tell
      // whose login was kept.
      saveCredential(dvtest::jwt(1900000000 + 1800), 1900000000 + 1800, "", "");
    }
  };
  const struct {
    std::string name;
    Route reply;
    std::function<void(std::size_t)> afterSleep;
    std::string message;
    bool storedAfter;
  } cases[] = {
      {"declined", dvtest::oauthError("access_denied"), nullptr, "用户取消了授权", false},
      {"expired at the site", dvtest::oauthError("expired_token"), nullptr,
       "授权请求已过期，请重新登录", false},
      {"a bad token reply", jsonRoute(200, R"({"access_token":"x","token_type":"Bearer"})"),
       nullptr, "OAuth 登录信息无效", false},
      {"another process logged in meanwhile", jsonRoute(200, tokenReply()), storeElsewhere,
       "已存在凭据；先运行 dv auth logout", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grant(c.reply);
    afterSleep_ = c.afterSleep;
    EXPECT_EQ(login({"--no-browser"}), c.message);
    EXPECT_EQ(stored(), c.storedAfter);
    if (c.storedAfter) {
      // The login that was there first must survive; the granted one is dropped.
      EXPECT_NE(loadCredential().Login.Token, access_);
    }
    // Called in every round, also when the case stored nothing.
    removeCredential();
  }
}

TEST_F(DeviceLogin, OptionsAndPreconditions) {
  const std::string help =
      "{\n  \"flow\": \"在浏览器登录官网，核对终端授权码和权限后确认；CLI "
      "自动续期，无需设置有效期。\",\n"
      "  \"usage\": \"dv auth login [--no-browser] [--scope 'server.read account.read']\"\n}\n";
  const std::string usage = "使用 dv auth login [--no-browser] [--scope 权限列表]";
  const std::string ai = "请由用户在自己的终端运行 dv auth login，并在官网确认授权";
  // The order of the rows shows what wins. Words are read from the left, so --help before --bogus
  // prints the help and --bogus before --help is an error. Help is given to AI callers too. After
  // that the caller is checked first, then DV_TOKEN, then the stored login: the row with both an
  // AI caller and DV_TOKEN reports the caller.
  const struct {
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    bool loggedIn;
    std::string message;
    std::string printed;
  } cases[] = {
      {{"--no-browser", "--help"}, {}, false, "", help},
      {{"--help", "--bogus"}, {}, false, "", help},
      {{"--help"}, {{"DV_CALLER_TYPE", "ai_agent"}}, false, "", help},
      {{"--bogus", "--help"}, {}, false, usage, ""},
      {{"--no-browser", "--scope"}, {}, false, "--scope 需要权限列表", ""},
      {{}, {{"DV_CALLER_TYPE", "ai_agent"}, {"DV_TOKEN", "x"}}, false, ai, ""},
      {{}, {{"DV_TOKEN", "x"}}, true, "请先移除 DV_TOKEN 环境变量，再使用浏览器授权", ""},
      {{}, {}, true, "已有登录信息；更换账号前运行 dv auth logout", ""},
      {{}, {{"DV_CALLER_NAME", "bad name"}}, false, ai, ""},  // fails closed
      {{}, {{"DV_CALLER_TYPE", "AI-Agent"}}, false, ai, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + c.printed);
    for (const auto& [name, value] : c.env) state_.set(name, value);
    if (c.loggedIn) saveCredential(access_, 1900000000 + 3600, "", "");
    std::string printed;
    EXPECT_EQ(login(c.words, &printed), c.message);
    EXPECT_EQ(printed, c.printed);
    // Set back to empty, which counts as not set, so that the next row starts without it.
    for (const auto& [name, value] : c.env) state_.set(name, "");
    removeCredential();
  }
  // Help, wrong options and failed preconditions are all settled without contacting the site.
  EXPECT_EQ(site_.requests().size(), 0u);
}

TEST_F(DeviceLogin, SendsTheScopeAsGiven) {
  // The device request itself is declined, so each login ends right after the scope was sent: no
  // address is printed, no browser is started and nothing is stored that would need removing
  // between the cases.
  site_.route(kDevicePath, dvtest::oauthError("access_denied"));
  // An empty scope is sent as it is and not replaced by the default list. The word after --scope
  // is taken as its value even if it looks like an option, and the last --scope wins.
  const struct {
    std::vector<std::string> words;
    std::string scope;
  } cases[] = {
      {{"--scope", "server.read"}, "server.read"},
      {{"--scope", ""}, ""},
      {{"--scope", "--help"}, "--help"},
      {{"--scope", "a", "--no-browser", "--scope", "b c"}, "b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    std::string printed;
    EXPECT_EQ(login(c.words, &printed), "用户取消了授权");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(member(site_.requestsTo(kDevicePath).back(), "scope"), c.scope);
  }
}

}  // namespace
}  // namespace dv
