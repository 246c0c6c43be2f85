#include "transport/client.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/build_config.h"
#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "intake/request_path.h"
#include "sys/curl_api.h"
#include "sys/platform.h"
#include "transport/client_testing.h"
#include "transport/reply_reader.h"

namespace dv {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kQueryLimit = 16384;
constexpr std::size_t kReplyLimit = 8388608;
constexpr auto kConnectLimit = std::chrono::seconds(10);
constexpr auto kHandshakeLimit = std::chrono::seconds(10);
constexpr auto kResponseHeaderLimit = std::chrono::seconds(30);

int gConnectPort = 0;
std::string gCAFile;
bool gLeftToProcessEnd = false;

struct SlistDeleter {
  void operator()(curl_slist* list) const {
    if (list != nullptr) curlApi().slist_free_all(list);
  }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends one line; false when the library could not take it.
bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curlApi().slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// What one exchange has seen so far; filled by the library's callbacks, which never throw.
struct Transfer {
  CURL* Easy = nullptr;
  std::size_t Limit = 0;
  SteadyClock::time_point Start;

  // The response being read (a 1xx response is followed by another).
  int Status = 0;
  std::optional<std::string> ContentType;
  std::optional<std::string> Location;
  std::size_t Announced = 0;     // the Content-Length, within the limit: room made for the body
  bool AnnouncedBeyond = false;  // the Content-Length exceeds the limit
  bool HeadersDone = false;
  bool Redirect = false;

  bool Encoded = false;  // a Content-Encoding: the body grows past its announced length
  std::string Body;
  BodyWatcher* Watcher = nullptr;  // told of the body as it grows, until it stops

  std::optional<SteadyClock::time_point> WrittenAt;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // Nothing looks at the body once the exchange is over.
  ~Transfer() { stopWatching(); }
  void stopWatching() {
    if (Watcher != nullptr) std::exchange(Watcher, nullptr)->stop();
  }
};

// Whether a Content-Length value announces more than `limit` bytes: digits only (any number of
// them, so a length beyond every integer type counts too).
bool announcesMoreThan(std::string_view value, std::size_t limit) {
  if (value.empty()) return false;
  std::size_t length = 0;
  bool beyond = false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    if (beyond) continue;
    length = length * 10 + static_cast<std::size_t>(c - '0');  // was at most `limit`
    beyond = length > limit;
  }
  return beyond;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.HeadersDone) return n;  // trailers
  const std::string_view line(data, n);
  try {
    if (line.substr(0, 5) == "HTTP/") {
      const std::size_t space = line.find(' ');
      const std::string_view code = space == std::string_view::npos
                                        ? std::string_view()
                                        : trim(line.substr(space + 1)).substr(0, 3);
      t.Status = 0;
      for (char c : code) t.Status = c >= '0' && c <= '9' ? t.Status * 10 + (c - '0') : -1000;
      t.ContentType.reset();
      t.Location.reset();
      t.Encoded = false;
      t.Announced = 0;
      t.AnnouncedBeyond = false;
      return n;
    }
    if (trim(line).empty()) {
      if (t.Status >= 100 && t.Status < 200) return n;  // an interim response; the real one follows
      t.HeadersDone = true;
      if (isRedirect(t.Status) && t.Location.has_value() && !t.Location->empty()) {
        t.Redirect = true;
        return 0;  // refused before any of its body is read
      }
      // A body announced beyond the limit would fail anyway: refused before any of it is read
      // or any room is made for it, instead of waiting for bytes that may never come.
      if (t.AnnouncedBeyond) return 0;
      // The body grows in place instead of being copied as it doubles; a compressed body may
      // still outgrow what its length announced.
      t.Body.reserve(t.Announced);
      if (t.Encoded) t.stopWatching();  // the decoded body outgrows the room
      if (t.Watcher == nullptr || !t.Watcher->makesRoom(t.Body.data(), t.Body.capacity())) {
        prepareForWriting(t.Body.data(), t.Body.capacity());
      }
      return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Content-Type") && !t.ContentType) t.ContentType.emplace(value);
    if (equalsIgnoringCase(name, "Location") && !t.Location) t.Location.emplace(value);
    if (equalsIgnoringCase(name, "Content-Encoding") && !value.empty()) t.Encoded = true;
    if (equalsIgnoringCase(name, "Content-Length")) {
      t.AnnouncedBeyond = t.AnnouncedBeyond || announcesMoreThan(value, t.Limit);
      const std::optional<std::int64_t> length = decimalInteger(value);
      if (length && *length > 0) {
        t.Announced = std::min(static_cast<std::size_t>(*length), t.Limit);
      }
    }
    return n;
  } catch (...) {
    return 0;
  }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > t.Limit - t.Body.size()) return 0;  // fails the exchange once past the headers
  try {
    if (n > t.Body.capacity() - t.Body.size()) t.stopWatching();  // the body is to move
    t.Body.append(data, n);
    if (t.Watcher != nullptr) t.Watcher->grew(t.Body, t.Body.capacity());
  } catch (...) {
    return 0;
  }
  return n;
}

// Enforces the phase limits that the library has no option for: connecting (name lookup and TCP),
// the TLS handshake, and the response headers after the request is written. Called by the
// library about once a second while it waits, more often while data moves.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (t.HeadersDone) return 0;
  const auto now = SteadyClock::now();
  const CurlApi& api = curlApi();
  curl_off_t pretransfer = 0;
  api.easy_getinfo(t.Easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer == 0) {
    curl_off_t connected = 0;
    api.easy_getinfo(t.Easy, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) return now - t.Start > kConnectLimit ? 1 : 0;
    return now - (t.Start + std::chrono::microseconds(connected)) > kHandshakeLimit ? 1 : 0;
  }
  if (!t.WrittenAt) {
    if (uploaded >= uploadTotal) t.WrittenAt = now;
    return 0;
  }
  return now - *t.WrittenAt > kResponseHeaderLimit ? 1 : 0;
}

// A method the HTTP grammar allows (a token).
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum &&
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A path made only of the characters a URL path may carry as they are.
bool isPlainPath(std::string_view s) {
  for (unsigned char c : s) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("-._~!$&'()*+,;=:@%/").find(static_cast<char>(c)) ==
                      std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The built-in origin: scheme https (in any letter case, as URL schemes are), exactly the
// built-in host, and nothing else: no user information, port, path, query or fragment.
bool isSiteOrigin(std::string_view origin) {
  constexpr std::string_view kScheme = "https://";
  return origin.size() > kScheme.size() &&
         equalsIgnoringCase(origin.substr(0, kScheme.size()), kScheme) &&
         origin.substr(kScheme.size()) == kSiteHost;
}

void requireSiteOrigin(std::string_view origin) {
  if (!isSiteOrigin(origin)) fail("只允许固定 HTTPS 主站");
}

// The text of a site status that may appear in a message.
std::string shownStatus(const std::string& s) {
  if (s == "<nil>") return s;
  if (s.empty() || s.size() > 16) return "INVALID";
  for (unsigned char c : s) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '.' && c != '-' && c != '_' && c != '+') return "INVALID";
  }
  return s;
}

void checkReplyStatus(const JsonDocument& reply) {
  if (reply.kind(reply.root()) != Value::Kind::Object) return;
  const JsonDocument::Member* status = reply.find(reply.root(), "status");
  if (status == nullptr) return;
  const Value shown = reply.toValue(status->Value);
  if (shown.isArray() || shown.isObject()) fail("API_INVALID：操作未成功；请通过网站查看详情");
  const std::string s = textForm(shown);
  if (s == "200" || s == "0") return;
  if (s == "401" || s == "403" || s == "405") {
    fail("API_" + s + "：认证、授权或验证未通过；通过网站处理，不绕过限制");
  }
  fail("API_" + shownStatus(s) + "：操作未成功；请通过网站查看详情");
}

}  // namespace

// ---- HttpClient ----

HttpClient::HttpClient(HttpClient&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)),
      connectTo_(std::exchange(other.connectTo_, nullptr)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    HttpClient old(std::move(*this));
    easy_ = std::exchange(other.easy_, nullptr);
    connectTo_ = std::exchange(other.connectTo_, nullptr);
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (gLeftToProcessEnd) return;
  if (easy_ != nullptr) curlApi().easy_cleanup(static_cast<CURL*>(easy_));
  if (connectTo_ != nullptr) curlApi().slist_free_all(static_cast<curl_slist*>(connectTo_));
}

void leaveConnectionsToProcessEnd() {
  gLeftToProcessEnd = true;
}

HttpClient newClient() {
  const CurlApi& api = curlApi();
  HttpClient client;
  client.easy_ = api.easy_init();
  if (client.easy_ == nullptr) fail("网络库初始化失败");
  CURL* easy = static_cast<CURL*>(client.easy_);
  const auto set = [&](CURLoption option, auto value) {
    if (api.easy_setopt(easy, option, value) != CURLE_OK) fail("网络库不支持所需的安全设置");
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Where the TLS library checks revocation (Schannel), a revocation server that cannot be
  // reached does not fail the call; a certificate known to be revoked does.
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // The connect and handshake limits are enforced apart in onProgress; this bounds both together.
  set(CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((kConnectLimit + kHandshakeLimit) / std::chrono::milliseconds(1)));
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 30L);
  set(CURLOPT_TCP_KEEPINTVL, 30L);
  set(CURLOPT_MAXCONNECTS, 2L);
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  if (gConnectPort != 0) {
    Slist target;
    if (!append(target, std::string(kSiteHost) + ":443:127.0.0.1:" + std::to_string(gConnectPort)))
      fail("网络库初始化失败");
    client.connectTo_ = target.release();
    set(CURLOPT_CONNECT_TO, static_cast<curl_slist*>(client.connectTo_));
  }
  if (gCAFile.empty()) {
    if (!checkServerBeforeRequest(easy)) fail("网络库不支持所需的安全设置");
  } else {
    // A test's own CA file: the TLS library checks the certificate against it alone.
    set(CURLOPT_CAINFO, gCAFile.c_str());
    // Schannel keeps no certificate directory, so it has none to clear and refuses the option.
    const CURLcode noPath =
        api.easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (noPath != CURLE_OK && noPath != CURLE_NOT_BUILT_IN) fail("网络库不支持所需的安全设置");
  }
  return client;
}

HttpReply HttpClient::exchange(Deadline deadline, const HttpRequest& request,
                               BodyWatcher* watcher) {
  const CurlApi& api = curlApi();
  CURL* easy = static_cast<CURL*>(easy_);
  HttpReply reply;
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (remaining.count() <= 0) return reply;

  Slist headers;
  for (const auto& [name, value] : request.Headers) {
    if (!append(headers, name + ": " + value)) return reply;
  }
  if (!append(headers, "Expect:")) return reply;

  Transfer t;
  t.Easy = easy;
  t.Limit = request.ReplyLimit;
  t.Watcher = watcher;
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) {
    ok = ok && api.easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.URL.c_str());
  if (request.Body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body->size()));
    set(CURLOPT_POSTFIELDS, request.Body->data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  set(CURLOPT_NOBODY, request.Method == "HEAD" ? 1L : 0L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  set(CURLOPT_NOPROGRESS, 0L);
  t.Start = SteadyClock::now();
  const CURLcode result = ok ? api.easy_perform(easy) : CURLE_FAILED_INIT;
  api.easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));

  if (result != CURLE_OK) {
    const bool bodyFailed = t.HeadersDone && !t.Redirect;
    reply.Outcome = bodyFailed ? HttpReply::Outcome::BodyFailed : HttpReply::Outcome::NoReply;
    return reply;
  }
  if (!t.HeadersDone) return reply;
  reply.Outcome = HttpReply::Outcome::Received;
  reply.Status = t.Status;
  reply.ContentType = t.ContentType.value_or("");
  reply.Body = std::move(t.Body);
  return reply;
}

bool isHeaderValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HttpHeaders siteHeaders(std::string_view refererPath) {
  return {
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
      {"User-Agent", "Dravon-CLI/" + std::string(kVersion)},
      {"Origin", std::string(kSiteOrigin)},
      {"Referer", std::string(kSiteOrigin) + std::string(refererPath)},
      {"X-Requested-With", "XMLHttpRequest"},
  };
}

// ---- APIClient ----

APIClient siteClient(std::string bearerToken) {
  return APIClient{.HTTPClient = newClient(),
                   .SiteOrigin = std::string(kSiteOrigin),
                   .BearerToken = std::move(bearerToken),
                   .CallerType = {},
                   .CallerName = {},
                   .SkillName = {}};
}

void APIClient::addCallerHeaders(HttpHeaders& headers) const {
  if (!CallerType.empty()) headers.emplace_back("X-DV-Caller-Type", CallerType);
  if (!CallerName.empty()) headers.emplace_back("X-DV-Caller-Name", CallerName);
  if (!SkillName.empty()) headers.emplace_back("X-DV-Skill-Name", SkillName);
}

namespace {

// A request to the site: the parameters as the GET query (at most 16 KiB) or, for every other
// method, as a compact JSON body, and the site's headers with the login and the caller's.
HttpRequest siteRequest(std::string_view method, const std::string& path, const Value& params,
                        std::string_view bearerToken, const HttpHeaders& callerHeaders) {
  HttpRequest rq;
  rq.Method = std::string(method);
  rq.URL = std::string(kSiteOrigin) + path;
  rq.ReplyLimit = kReplyLimit;
  if (method == "GET") {
    const std::optional<std::string> query = encodeForm(params, kQueryLimit);
    if (!query) fail("查询参数超过 16 KiB");
    if (!query->empty()) rq.URL += "?" + *query;
  } else {
    rq.Body = toJson(params, JsonWriter::Style::Compact);
  }

  rq.Headers = siteHeaders("/login");
  if (!bearerToken.empty()) {
    rq.Headers.emplace_back("Authorization", "Bearer " + std::string(bearerToken));
  }
  rq.Headers.insert(rq.Headers.end(), callerHeaders.begin(), callerHeaders.end());
  bool headersValid = true;
  for (const auto& header : rq.Headers) headersValid = headersValid && isHeaderValue(header.second);
  if (!isToken(rq.Method) || !isPlainPath(path) || !headersValid) fail("无法创建请求");
  return rq;
}

}  // namespace

HttpRequest operationRequest(const Value& params, const Operation& op, std::string_view bearerToken,
                             const HttpHeaders& callerHeaders) {
  return siteRequest(op.Method, operationPath(params, op), params, bearerToken, callerHeaders);
}

HttpRequest APIClient::prepareAt(std::string_view method, const std::string& path,
                                 const Value& params) const {
  requireSiteOrigin(SiteOrigin);
  HttpHeaders caller;
  addCallerHeaders(caller);
  return siteRequest(method, path, params, BearerToken, caller);
}

HttpRequest APIClient::prepare(const Value& params, const Operation& op) const {
  return prepareAt(op.Method, operationPath(params, op), params);
}

JsonDocument APIClient::request(Deadline deadline, const Value& params, const Operation& op) {
  return send(deadline, prepare(params, op));
}

JsonDocument APIClient::post(Deadline deadline, std::string_view path, const Value& params) {
  return send(deadline, prepareAt("POST", std::string(path), params));
}

JsonDocument APIClient::send(Deadline deadline, const HttpRequest& rq) {
  ReplyReader reader(kLenientRules);
  HttpReply reply = HTTPClient.exchange(deadline, rq, &reader);
  if (reply.Outcome == HttpReply::Outcome::NoReply) {
    fail("网络请求未完成；写操作结果可能未知，请先查询状态，勿重复提交");
  }
  if (reply.Outcome == HttpReply::Outcome::BodyFailed) fail("响应读取失败或超过 8 MiB");
  if (reply.Status < 200 || reply.Status > 299) {
    fail("HTTP_" + std::to_string(reply.Status) + "：请求被拒绝；未重试、未跟随重定向");
  }
  if (reply.ContentType.find("application/json") == std::string::npos) {
    fail("服务端未返回 JSON；请检查登录状态或接口版本");
  }
  JsonDocument document;
  const Decoded::Status read = reader.finish(std::move(reply.Body), document);
  if (read == Decoded::Status::Invalid) fail("服务端 JSON 无效");
  if (read == Decoded::Status::Trailing) fail("服务端 JSON 有额外内容");
  checkReplyStatus(document);
  return document;
}

// ---- Test seams ----

void setConnectPortForTesting(int port) {
  gConnectPort = port;
}

void setCAFileForTesting(std::string path) {
  gCAFile = std::move(path);
}

}  // namespace dv
