// The credential store: the single login of the current user.
//
// The login is a JWT with its expiry and, for logins made in the browser, an OAuth refresh token
// and the granted scope. It is kept in "credential.bin" in the state directory, sealed to the
// user and created as a private file; every JWT is checked for shape and lifetime before it is
// stored or used. Processes that read or rewrite the login take "credential.lock" first, so that
// a single-use refresh token is never spent twice. A replacement is written to a fresh temporary
// file and renamed over the old one in one step, so a crash leaves the old or the new login.
// A token in the environment variable DV_TOKEN stands in for the stored login without touching
// any file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/platform.h"

namespace dv {

struct Credential {
  std::string Token = {};
  std::int64_t Expires = 0;
  std::string Refresh = {};
  std::string Scope = {};
};

// A loaded login and what went wrong, if anything (the record may be partly filled even then).
struct LoadedCredential {
  Credential Login = {};
  std::string Error = {};  // empty on success
  bool ok() const { return Error.empty(); }
};

// The expiry ("exp", Unix seconds) of a JWT that has the right shape and lives more than 15
// seconds and at most 24 hours from now; throws Failure otherwise. The signature is the site's
// to verify.
std::int64_t validateToken(std::string_view token);

// Stores a new login; never overwrites one that exists. Throws Failure.
void saveCredential(std::string_view token, std::int64_t expires, std::string_view refresh,
                    std::string_view scope);

// Deletes the stored login; succeeds when there was none. Throws Failure.
void removeCredential();

// Holds "credential.lock" until destroyed (or released); the lock file is then deleted. The lock
// lives no longer than its holder: one whose holder has ended is taken over (`takeLiveLock`).
class CredentialLock {
 public:
  CredentialLock(File file, std::string path);
  CredentialLock(CredentialLock&& other) noexcept;
  CredentialLock& operator=(CredentialLock&&) = delete;
  ~CredentialLock() { release(); }
  void release();

 private:
  File file_;
  std::string path_;
};

// Takes the credential lock: up to 100 attempts 100 ms apart while a live process holds it
// ("其他 CLI 进程正在更新登录信息；请稍后重试"). Throws Failure.
CredentialLock credentialLock();

// Replaces the stored login (the caller holds the lock). Throws Failure; the old file stays.
void replaceCredential(std::string_view token, std::int64_t expires, std::string_view refresh,
                       std::string_view scope);

// The stored record as compact JSON, and back (false for a document that does not fit).
std::string credentialJson(const Credential& c);
bool credentialFromJson(std::string_view json, Credential& c);

// The path of "credential.bin", in the checked state directory.
std::string credentialPath();

// The sealed bytes of "credential.bin" at `path` (what credentialPath() gives), read as a private
// file of bounded size. Throws Failure (also when there is no such file).
std::string readSealedCredential(const std::string& path);

// The stored record from the sealed bytes of "credential.bin". A record that cannot be unsealed
// (a lost or replaced sealing key, altered bytes) fails with a message that says what the user
// can do; one that does not decode yields false.
bool unsealCredential(std::string_view sealed, Credential& c);

}  // namespace dv
