/*
 * Exercises the login token check and the stored credential: which tokens are accepted, how a
 * login is saved, sealed, loaded, replaced and removed, and how its lock file behaves. Tests that
 * touch the store first make a `ScopedState`, then usually freeze time at `kNow` with a
 * `FakeClock`, so token lifetimes can be checked to the second. File listings are compared whole,
 * so a leftover lock or temporary file fails a test. The last test instead runs on real time and
 * kills child processes while they replace the login.
 */
#include "auth/credentials.h"
#include "auth/login.h"
#include "base/encoding.h"
#include "state/seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "state/private_files.h"
#include "state/state_dir.h"
#include "support/fixtures.h"
#include "support/jwt.h"
#include "sys/crypto.h"

namespace dv {
namespace {

using dvtest::failureOf;
using dvtest::jwt;

// The tests compare messages whole, so a change of wording in the code must be repeated here.
constexpr const char* kFormat = "JWT 格式无效";
constexpr const char* kExpired = "JWT 已过期或有效期异常；请重新登录";
// The literal `exp` values 1900000100 below lie 100 s after this, well inside the accepted
// lifetime, so those tokens are refused for their form and not for their time. Changing one number
// means changing the other.
constexpr std::int64_t kNow = 1900000000;

// `names` and the sealing service's own files, in the order stateFiles() lists them.
std::vector<std::string> withSealingFiles(std::vector<std::string> names) {
  for (const std::string& name : dvtest::sealingStateFiles()) names.push_back(name);
  // Directory order is unspecified, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> stateFiles() {
  std::vector<std::string> names;
  // Iterating over a missing directory would throw; a state that was never written counts as
  // having no files.
  if (!std::filesystem::exists(stateDir())) return names;
  for (const auto& e : std::filesystem::directory_iterator(stateDir())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ValidateToken, ShapeAndLifetime) {
  dvtest::FakeClock clock(kNow);
  // The filler makes up the difference between the bare token and 16384 bytes, the longest
  // accepted; one more character in the cases below turns it into a format error.
  const std::string longest = jwt(kNow + 100, std::string(16384 - jwt(kNow + 100, "").size(), 's'));
  ASSERT_EQ(longest.size(), 16384u);
  const struct {
    std::string token;
    // Empty when the token is accepted. A lifetime passes from 16 s to 86400 s ahead, and both
    // neighbours, 15 and 86401, are refused. A payload that decodes but yields no integer `exp`
    // gets the expiry message, not the format one.
    std::string message;
  } cases[] = {
      {jwt(kNow + 15), kExpired},
      {jwt(kNow + 16), ""},
      {jwt(kNow + 86400), ""},
      {jwt(kNow + 86401), kExpired},
      {longest, ""},
      {longest + "p", kFormat},
      {"a.b", kFormat},
      {"a..c", kFormat},
      {"a.b.c\n", kFormat},
      {"eyJ=.e30.c", kFormat},
      {"h." + base64url(R"({"exp":"1900000100"})") + ".s", kExpired},
      {"h." + base64url(R"({"exp":1900000100.0})") + ".s", kExpired},
      {"h." + base64url("not json") + ".s", kExpired},
      {"h." + base64url("[1900000100]") + ".s", kExpired},
      {"h." + base64url("{}") + ".s", kExpired},  // a missing exp counts as 0
      {"h.!!!.s", kFormat},
  };
  for (const auto& c : cases) {
    // The token is cut to 60 characters because some cases are 16 KiB long.
    EXPECT_EQ(failureOf([&] { validateToken(c.token); }), c.message) << c.token.substr(0, 60);
  }
  EXPECT_EQ(validateToken(jwt(kNow + 100)), kNow + 100);
}

TEST(CredentialStore, SaveLoadRemove) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  EXPECT_EQ(loadCredential().Error, "尚未登录；运行 dv auth login，在浏览器确认授权");
  const std::string token = jwt(kNow + 3600);
  saveCredential(token, kNow + 3600, "", "");
  // Saving never overwrites, even with the identical token; replacing is a separate call.
  EXPECT_EQ(failureOf([&] { saveCredential(token, kNow + 3600, "", ""); }),
            "已存在凭据；先运行 dv auth logout");

  const LoadedCredential loaded = loadCredential();
  ASSERT_TRUE(loaded.ok()) << loaded.Error;
  EXPECT_EQ(loaded.Login.Token, token);
  EXPECT_EQ(loaded.Login.Expires, kNow + 3600);
  // Sealed on disk: the token never appears in the clear; the lock is gone again.
  EXPECT_EQ(readPrivate(credentialPath(), 65536).find(token.substr(0, 20)), std::string::npos);
  EXPECT_EQ(stateFiles(), withSealingFiles({"credential.bin"}));

  removeCredential();
  removeCredential();  // nothing left to remove is fine
  EXPECT_FALSE(loadCredential().ok());
}

TEST(CredentialStore, RecordsAndTheirJson) {
  // An empty refresh token and scope are left out of the record instead of being written as empty
  // strings.
  EXPECT_EQ(credentialJson({"t", 5, "", ""}), R"({"token":"t","expires":5})");
  EXPECT_EQ(credentialJson({"t", 5, "r", "s"}),
            R"({"token":"t","expires":5,"refresh_token":"r","scope":"s"})");
  Credential c;
  // Unknown members are ignored, and the refresh token and scope may be absent.
  EXPECT_TRUE(credentialFromJson(R"({"token":"t","expires":5,"other":[1]})", c));
  EXPECT_EQ(c.Token, "t");
  // Wrong member type, fractional time, a value that is no object, a second value after the first,
  // and empty input.
  for (const char* bad : {R"({"token":1})", R"({"expires":1.5})", "[]", "{} {}", ""}) {
    Credential d;
    EXPECT_FALSE(credentialFromJson(bad, d)) << bad;
  }
}

TEST(CredentialStore, ExpiredStaticLoginStays) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  saveCredential(jwt(kNow + 100), kNow + 100, "", "");
  // The token now has 0 s left, below the 16 s minimum. Loading reports this but must not delete
  // the file.
  clock.advanceSeconds(100);
  EXPECT_EQ(loadCredential().Error, kExpired);
  EXPECT_TRUE(fileStatus(credentialPath()).has_value());
}

TEST(CredentialStore, EnvironmentTokenTouchesNothing) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  saveCredential(jwt(kNow + 3600), kNow + 3600, "", "");
  state.set("DV_TOKEN", jwt(kNow + 500));
  std::filesystem::remove(joinPath(stateDir(), "credential.lock"));
  const LoadedCredential fromEnv = loadCredential();
  EXPECT_TRUE(fromEnv.ok());
  EXPECT_EQ(fromEnv.Login.Expires, kNow + 500);
  state.set("DV_TOKEN", "not-a-token");
  EXPECT_EQ(loadCredential().Error, kFormat);  // even though a valid stored login exists

  // A fresh state with the variable set from the start: loading must succeed without even creating
  // the state directory.
  dvtest::ScopedState empty({{"DV_TOKEN", jwt(kNow + 500)}});
  EXPECT_TRUE(loadCredential().ok());
  EXPECT_FALSE(std::filesystem::exists(stateDir()));
}

TEST(CredentialStore, ALockWhoseHolderEndedIsNoLock) {
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  // A fresh state has no directory yet, and the lock file written below needs one.
  stateDirectory(true);
  const std::string lock = joinPath(stateDir(), "credential.lock");
  dvtest::writeFile(lock, "");  // left by a process that ended without releasing it
  EXPECT_EQ(loadCredential().Error, "尚未登录；运行 dv auth login，在浏览器确认授权");
  EXPECT_EQ(clock.sleptNanoseconds(), 0);
  // The load also cleared the abandoned file away, without having slept once.
  EXPECT_FALSE(fileStatus(lock).has_value());
}

TEST(CredentialStore, ALockHeldByALiveHolderMakesLoadsWait) {
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  // Kept in a named variable so that the lock lasts to the end of the test; a temporary would
  // release it at once.
  const CredentialLock held = credentialLock();
  EXPECT_EQ(loadCredential().Error, "其他 CLI 进程正在更新登录信息；请稍后重试");
  EXPECT_EQ(clock.sleptNanoseconds(), 100 * 100'000'000LL);  // 100 attempts, 100 ms apart
  // Giving up after 10 s on the fake clock must leave the holder's lock file in place.
  EXPECT_TRUE(fileStatus(joinPath(stateDir(), "credential.lock")).has_value());
}

TEST(CredentialStore, ReplacementLeavesNoTemporaryFile) {
  if (dvtest::underWine()) GTEST_SKIP() << dvtest::kWineHasNoAccessLists;
  dvtest::ScopedState state;
  dvtest::FakeClock clock(kNow);
  EXPECT_FALSE(failureOf([] { replaceCredential("t", 1, "", ""); }).empty());  // nothing to replace
  saveCredential(jwt(kNow + 3600), kNow + 3600, "", "");
  const std::string next = jwt(kNow + 7200);
  replaceCredential(next, kNow + 7200, "dvcli.refresh", "server.read");
  EXPECT_EQ(stateFiles(), withSealingFiles({"credential.bin"}));
  Credential c;
  // Unseals the file directly, so the check covers the record as it was written.
  ASSERT_TRUE(credentialFromJson(dpapi(readPrivate(credentialPath(), 65536), false), c));
  EXPECT_EQ(c.Token, next);
  EXPECT_EQ(c.Refresh, "dvcli.refresh");
  EXPECT_EQ(c.Scope, "server.read");
}

#if !defined(_WIN32)
// A process killed at any moment of a replacement leaves the old login or the new one, whole.
TEST(CredentialStore, AKilledReplacementLeavesALoadableLogin) {
  dvtest::ScopedState state;
  // Real time, since no fake clock is set here; an hour leaves ample room for the 100 rounds.
  const std::int64_t expires = nowSeconds() + 3600;
  const std::string tokens[] = {jwt(expires, "AAAA"), jwt(expires, "BBBB")};
  saveCredential(tokens[0], expires, "", "");
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    dvtest::Forked child([&] {
      // Starts at 1 because `tokens[0]` is already stored, then alternates until killed; the
      // `return` is never reached.
      for (std::size_t i = 1;; ++i) replaceCredential(tokens[i % 2], expires, "", "");
      return 0;
    });
    // Between 0 and 19999 µs, so the kill can land before the first replacement or at any step of
    // a later one.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    child.kill();
    ASSERT_EQ(child.wait(), -1);  // killed while replacing, not ended by a failure
    Credential c;
    ASSERT_TRUE(credentialFromJson(dpapi(readPrivate(credentialPath(), 65536), false), c));
    EXPECT_TRUE(c.Token == tokens[0] || c.Token == tokens[1]);
  }
  // The last child may have died holding the lock, and the login must still load.
  EXPECT_TRUE(loadCredential().ok());
}
#endif

}  // namespace
}  // namespace dv
