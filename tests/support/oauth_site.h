// Replies of the site's OAuth endpoints for tests: token replies with a chosen JWT and refresh
// token, and routes that answer JSON with a given status.
#pragma once

#include <cstddef>
#include <string>

#include "base/build_config.h"
#include "support/test_site.h"

namespace dvtest {

// A refresh token of `size` bytes carrying the site's prefix.
inline std::string refreshToken(std::size_t size, char fill = 'r') {
  return std::string(dv::kRefreshTokenPrefix) +
         std::string(size - dv::kRefreshTokenPrefix.size(), fill);
}

// A token reply body; `extra` is appended inside the object (starting with a comma).
inline std::string tokenReply(const std::string& access, const std::string& refresh,
                              const std::string& scope = "server.read",
                              const std::string& extra = "") {
  return R"({"access_token":")" + access + R"(","token_type":"Bearer","expires_in":600,)" +
         R"("refresh_token":")" + refresh + R"(","scope":")" + scope + "\"" + extra + "}";
}

inline Route jsonRoute(int status, std::string body) {
  Route r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline Route oauthError(const std::string& code) {
  return jsonRoute(400, R"({"error":")" + code + R"(","error_description":"server text"})");
}

}  // namespace dvtest
