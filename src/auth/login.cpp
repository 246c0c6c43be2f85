/*
 * Settles which login applies and reports failures in the returned record instead of throwing
 * them. A non-empty DV_TOKEN decides the outcome even when it is invalid, without falling back to
 * the stored login.
 */
#include "auth/login.h"

#include "auth/oauth.h"
#include "base/failure.h"
#include "sys/platform.h"

namespace dv {

LoadedCredential loadCredential() {
  const std::string fromEnvironment = environment("DV_TOKEN");
  if (!fromEnvironment.empty()) {
    try {
      return {.Login = {.Token = fromEnvironment, .Expires = validateToken(fromEnvironment)}};
    } catch (const Failure& f) {
      return {.Login = {.Token = fromEnvironment}, .Error = f.message()};
    }
  }
  try {
    // Held until this block returns, refresh included, so a waiting process reads the renewed
    // record and not a spent refresh token.
    const CredentialLock lock = credentialLock();
    std::string sealed;
    try {
      sealed = readSealedCredential(credentialPath());
    } catch (const Failure&) {
      return {.Error = "尚未登录；运行 dv auth login，在浏览器确认授权"};
    }
    Credential stored;
    if (!unsealCredential(sealed, stored)) return {.Login = stored, .Error = "凭据文件无效"};
    std::string invalid;
    std::int64_t expires = 0;
    // The failure is only noted, because an expired JWT may still be renewed.
    try {
      expires = validateToken(stored.Token);
    } catch (const Failure& f) {
      invalid = f.message();
    }
    // With a refresh token, a JWT with 60 seconds left is renewed and one with 61 is used as it
    // is.
    if (!stored.Refresh.empty() && (!invalid.empty() || expires <= nowSeconds() + 60)) {
      return refreshCredential(stored);
    }
    if (!invalid.empty()) return {.Login = stored, .Error = invalid};
    stored.Expires = expires;
    return {.Login = stored};
  } catch (const Failure& f) {
    return {.Error = f.message()};
  }
}

}  // namespace dv
