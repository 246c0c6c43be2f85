/*
 * Turns a token with its expiry, refresh token and scope into compact JSON, seals that through
 * dpapi and keeps it as credential.bin in the state directory. Reading goes back in two steps:
 * readSealedCredential fetches the sealed bytes, then unsealCredential opens and parses them.
 * saveCredential refuses to write over an existing file, while replaceCredential swaps in a new
 * one. Neither takes the lock or calls validateToken itself, so both are up to the caller.
 */
#include "auth/credentials.h"

#include "auth/credentials_testing.h"
#include "base/encoding.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "base/patterns.h"
#include "state/private_files.h"
#include "state/seal.h"
#include "state/state_dir.h"
#include "sys/crypto.h"

namespace dv {

namespace {

constexpr std::int64_t kCredentialLimit = 65536;
constexpr std::int64_t kLockRetry = 100'000'000;          // 100 ms between attempts
constexpr std::int64_t kLockPatience = 100 * kLockRetry;  // ten seconds in all

std::int64_t gLockRetry = kLockRetry;
constexpr std::string_view kExpired = "JWT 已过期或有效期异常；请重新登录";

// The lock has its own file because replaceCredential renames another file over credential.bin.
std::string lockPath() {
  return joinPath(stateDirectory(true), "credential.lock");
}

std::string sealedRecord(std::string_view token, std::int64_t expires, std::string_view refresh,
                         std::string_view scope) {
  const Credential c{std::string(token), expires, std::string(refresh), std::string(scope)};
  return dpapi(credentialJson(c), true);
}

}  // namespace

std::string credentialPath() {
  return joinPath(stateDirectory(false), "credential.bin");
}

std::string readSealedCredential(const std::string& path) {
  return readPrivate(path, kCredentialLimit);
}

// False means the record opened but its JSON has the wrong shape; failing to open it throws
// instead.
bool unsealCredential(std::string_view sealed, Credential& c) {
  std::string json;
  try {
    json = dpapi(sealed, false);
  } catch (const Failure& f) {
    // Only an unsealable record gets the advice to log in again; other failures keep their own
    // message.
    if (f.kind() != FailureKind::Unsealable) throw;
    fail(
        "本地登录信息无法解密（本机密钥丢失或已更换）；可通过用户中心撤销设备，删除状态目录"
        "（dv doctor 显示）中的 credential.bin 后重新登录");
  }
  return credentialFromJson(json, c);
}

std::string credentialJson(const Credential& c) {
  std::string text;
  JsonWriter w(text, JsonWriter::Style::Compact);
  w.beginObject();
  w.member("token", c.Token);
  w.key("expires");
  w.integer(c.Expires);
  if (!c.Refresh.empty()) w.member("refresh_token", c.Refresh);
  if (!c.Scope.empty()) w.member("scope", c.Scope);
  w.endObject();
  return text;
}

// Unknown keys are ignored, and absent or null ones leave the field of `c` as it was. On false,
// `c` may already be partly filled.
bool credentialFromJson(std::string_view json, Credential& c) {
  Decoded d = decodeValue(json, kLenientRules);
  if (d.Result != Decoded::Status::Ok || !d.Value.isObject()) return false;
  for (const Value::Member& m : d.Value.members()) {
    if (m.Value.isNull()) continue;
    std::string* text = m.Key == "token"           ? &c.Token
                        : m.Key == "refresh_token" ? &c.Refresh
                        : m.Key == "scope"         ? &c.Scope
                                                   : nullptr;
    if (text != nullptr) {
      if (!m.Value.isString()) return false;
      *text = m.Value.text();
    } else if (m.Key == "expires") {
      const std::optional<std::int64_t> expires = integerValue(m.Value);
      if (!expires) return false;
      c.Expires = *expires;
    }
  }
  return true;
}

std::int64_t validateToken(std::string_view token) {
  if (token.size() > 16384 || !matchesTokenPattern(token)) fail("JWT 格式无效");
  // The pattern check comes first because this slicing counts on two dots: "aa.bbb.cc" gives first
  // 2, second 6 and the payload "bbb".
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  std::string payload;
  if (!base64urlDecode(token.substr(first + 1, second - first - 1), payload)) fail("JWT 格式无效");
  Decoded d = decodeValue(payload, kLenientRules);
  if (d.Result != Decoded::Status::Ok || !d.Value.isObject()) fail(std::string(kExpired));
  std::int64_t exp = 0;  // a missing "exp" counts as 0
  if (const Value* e = d.Value.find("exp"); e != nullptr && !e->isNull()) {
    const std::optional<std::int64_t> claimed = integerValue(*e);
    if (!claimed) fail(std::string(kExpired));
    exp = *claimed;
  }
  const std::int64_t now = nowSeconds();
  // With now at 1000, exp passes from 1016 to 87400. The sums are built on now, since subtracting
  // from an extreme exp taken from the token could overflow.
  if (!(now + 15 < exp && exp <= now + 86400)) fail(std::string(kExpired));
  return exp;
}

void saveCredential(std::string_view token, std::int64_t expires, std::string_view refresh,
                    std::string_view scope) {
  const std::string sealed = sealedRecord(token, expires, refresh, scope);
  const std::string path = credentialPath();
  if (fileStatus(path).has_value()) fail("已存在凭据；先运行 dv auth logout");
  writePrivate(path, sealed);
}

CredentialLock::CredentialLock(File file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

CredentialLock::CredentialLock(CredentialLock&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)) {
  // A moved-from string has no guaranteed content; clearing it makes release() on the old object
  // do nothing, so the lock is released once.
  other.path_.clear();
}

void CredentialLock::release() {
  if (path_.empty()) return;
  releaseLiveLock(path_, file_);
  path_.clear();
}

CredentialLock credentialLock() {
  const std::string path = lockPath();
  // A shorter retry means more attempts, not less patience: 100 ms gives 100 attempts, 1 ms gives
  // 10000.
  const std::int64_t attempts = kLockPatience / gLockRetry;
  for (std::int64_t attempt = 0; attempt < attempts; ++attempt) {
    LiveLock l = takeLiveLock(path);
    if (l.Outcome == LockOutcome::Taken) return CredentialLock(std::move(l.File), path);
    if (l.Outcome == LockOutcome::Failed) fail("无法锁定登录信息");
    if (l.Outcome == LockOutcome::Unsupported) {
      fail(
          "状态目录所在的文件系统不支持文件锁，无法锁定登录信息；请将 XDG_CONFIG_HOME "
          "指向本地磁盘上的目录");
    }
    // Reached only when the outcome is none of the three above; those end the loop at once.
    sleepNanoseconds(gLockRetry);
  }
  fail("其他 CLI 进程正在更新登录信息；请稍后重试");
}

void removeCredential() {
  // Any outcome but Failed counts as success.
  if (removeFile(credentialPath()) == RemoveOutcome::Failed) fail("无法删除本地凭据");
}

void replaceCredential(std::string_view token, std::int64_t expires, std::string_view refresh,
                       std::string_view scope) {
  const std::string path = credentialPath();
  // The bytes are dropped; the call matters for its failure, which stops the update before
  // anything is written.
  readSealedCredential(path);
  const std::string sealed = sealedRecord(token, expires, refresh, scope);
  const std::string temporary = path + "." + base64url(randomBytes(12));
  // Registered before the write, so an interrupt midway already knows the path. The name stays in
  // the same directory, which keeps the rename on one file system.
  registerInterruptCleanup(temporary);
  // Runs on success and on failure alike, and removes the file before giving up its registration.
  struct Cleanup {
    const std::string& path;
    ~Cleanup() {
      removeFile(path);
      unregisterInterruptCleanup(path);
    }
  } cleanup{temporary};
  writePrivate(temporary, sealed);
  if (!renameReplacing(temporary, path)) fail("登录信息更新失败，请重新登录");
}

// ---- Test seam ----

void setCredentialLockRetryForTesting(std::int64_t nanoseconds) {
  // Zero would divide by zero in credentialLock, and a value above the patience would give no
  // attempts; both fall back to the default.
  gLockRetry = nanoseconds > 0 && nanoseconds <= kLockPatience ? nanoseconds : kLockRetry;
}

}  // namespace dv
