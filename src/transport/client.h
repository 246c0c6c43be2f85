// The API client: sends one catalog operation to the site and returns the checked JSON reply.
//
// Promises: requests go only to the built-in HTTPS site origin, over TLS 1.2 or later verified
// against the system's trusted roots, over HTTP/1.1, never through a proxy, never following a
// redirect and never retried. A GET query is at most 16 KiB and a reply at most 8 MiB (counted
// after gzip decoding, so a compressed bomb is refused, not inflated; a reply that announces a
// longer body is refused as its headers end). A reply counts as a success only when it is one
// 2xx JSON value whose "status" member, if present, reads 200 or 0. No message carries the
// bearer token or the site's own text.
//
// The HTTP layer (`HttpClient`, `HttpRequest`, `siteHeaders`) is shared with the OAuth requests,
// which send their own JSON body to a fixed path with their own headers, deadline and reply limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_document.h"
#include "catalog/catalog.h"
#include "transport/body_watcher.h"

namespace dv {

// The moment by which an exchange must be over.
using Deadline = std::chrono::steady_clock::time_point;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One exchange as it is sent.
struct HttpRequest {
  std::string Method;
  std::string URL;
  HttpHeaders Headers;
  std::optional<std::string> Body;  // none: the request has no body
  std::size_t ReplyLimit = 0;       // most reply bytes (after decoding) that are accepted
};

struct HttpReply {
  enum class Outcome : std::uint8_t {
    Received,    // status, headers and the whole body are here
    NoReply,     // no response: lookup, connection, TLS, a time limit, the deadline, a redirect
    BodyFailed,  // the response came but its body failed or exceeded the reply limit
  };
  HttpReply::Outcome Outcome = HttpReply::Outcome::NoReply;
  int Status = 0;
  std::string ContentType;  // the first "Content-Type" header, empty when there is none
  std::string Body;
};

// An HTTPS client with the fixed settings of `newClient`. It keeps at most two connections and may
// reuse one for the next exchange of the same process.
class HttpClient {
 public:
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Performs one exchange, bounded by `deadline`. Faults of the exchange are reported in the
  // outcome, never thrown; a redirect with a Location header ends as NoReply. `watcher`, when
  // given, is told of a body that arrives as it is (a compressed one only once it is decoded).
  HttpReply exchange(Deadline deadline, const HttpRequest& request, BodyWatcher* watcher = nullptr);

 private:
  friend HttpClient newClient();
  HttpClient() = default;
  void* easy_ = nullptr;
  void* connectTo_ = nullptr;
};

// A client with every fixed setting: TLS 1.2 or later with certificate and host name
// verification, HTTP/1.1, no proxy whatever the environment says, connect 10 s, TLS handshake
// 10 s, response headers within 30 s of the written request, TCP keep-alive 30 s, at most two
// connections, no redirects, no cookies, gzip asked for and decoded. Loads the network library
// on first use; throws Failure when it cannot be loaded or refuses one of the settings.
HttpClient newClient();

// For a process that runs one command and ends: from now on a client that is destroyed leaves its
// connections and what the network library holds for them to the end of the process, which
// closes them anyway, instead of closing them itself (the TLS library frees its state piece by
// piece and says goodbye to the server, about 0.07 ms).
void leaveConnectionsToProcessEnd();

// The headers every request to the site carries: "Accept", "Content-Type", "User-Agent",
// "Origin" and "X-Requested-With", with "Referer" the site origin followed by `refererPath`.
HttpHeaders siteHeaders(std::string_view refererPath);

// Whether `s` can stand as a header value: it holds no CR, LF or NUL, which would end the header
// line or the request early.
bool isHeaderValue(std::string_view s);

// Build one with `siteClient`.
struct APIClient {
  HttpClient HTTPClient;
  std::string SiteOrigin;
  std::string BearerToken;  // empty: no "Authorization" header
  std::string CallerType;
  std::string CallerName;
  std::string SkillName;

  // Sends `op` (only its Method and Path are read) with `params` and returns the checked reply:
  // `send` of `prepare`. Throws Failure with the message of the step that refused; nothing is
  // retried.
  JsonDocument request(Deadline deadline, const Value& params, const Operation& op);

  // The request of `op` with `params` from this client (its origin checked, its token and
  // caller headers added), as `operationRequest` builds it; nothing is sent.
  HttpRequest prepare(const Value& params, const Operation& op) const;

  // Sends a prepared request and returns the checked reply.
  JsonDocument send(Deadline deadline, const HttpRequest& rq);

  // Sends `params` as a compact JSON body in a POST to the fixed site path `path` (one without
  // placeholders, such as the API-key login's) and returns the reply checked as `request`
  // checks it.
  JsonDocument post(Deadline deadline, std::string_view path, const Value& params);

  // Appends "X-DV-Caller-Type", "X-DV-Caller-Name" and "X-DV-Skill-Name", each only when its
  // field is not empty.
  void addCallerHeaders(HttpHeaders& headers) const;

 private:
  // The request of `method` to `path` with `params` from this client: its origin checked, its
  // token and caller headers added.
  HttpRequest prepareAt(std::string_view method, const std::string& path,
                        const Value& params) const;
};

// The request of one operation call: the path filled in from `params`, the parameters as the GET
// query (at most 16 KiB) or, for every other method, as a compact JSON body, and the site's
// headers with `bearerToken` (none when empty) and `callerHeaders`. Throws Failure with the
// message of the check that refused (the path, the query bound, a request that cannot be
// written). Nothing is sent, so a call can be checked before anything is committed to it: a plan
// that could never be sent is not made, and an approval is not spent on such a request.
HttpRequest operationRequest(const Value& params, const Operation& op, std::string_view bearerToken,
                             const HttpHeaders& callerHeaders = {});

// A client of the site origin with a new `HttpClient`, sending `bearerToken` (none when empty)
// and no caller metadata until `callerMetadata` fills it in.
APIClient siteClient(std::string bearerToken = {});

}  // namespace dv
