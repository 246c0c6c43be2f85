#include "oauth.h"

#include "failure.h"

namespace dv {

// The OAuth endpoints are not reachable in this build yet: a login that needs renewing fails as
// if the site could not be reached, and keeps the stored file.
LoadedCredential refreshCredential(const Credential& stored) {
  return {stored, "OAuth 请求未完成；请重试登录，授权信息不会输出"};
}

void oauthLogout() {
  fail("登出尚未开放");
}

}  // namespace dv
