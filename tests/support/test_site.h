// A stand-in for the site: an HTTPS server on 127.0.0.1 with a port of its own, speaking real TLS
// with a certificate for the site host issued by a test CA made when the site starts.
//
// Routes are programmed per path (any method); a path without a route answers 404. Every request
// is recorded as it arrives. While a TestSite lives, clients made by `newClient` connect to it
// and trust only its CA; its destructor restores the real address and trust store.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dvtest {

struct Route {
  int status = 200;
  // Sent as given; no Content-Type is added when it is missing here.
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
  std::string body = "{}";
  std::chrono::milliseconds delay{0};  // before anything of the response is sent
  bool gzip = false;                   // send the body gzip-compressed, with Content-Encoding
  // Non-zero: the response announces a Content-Length of this many bytes in place of `body`,
  // then sends nothing and holds the connection until the client leaves or the site stops (at
  // most 10 s).
  std::uint64_t announced = 0;
};

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, before "?"
  std::string query;  // as sent, after "?"; empty when there is none
  std::string version;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::chrono::steady_clock::time_point arrival;

  // The first value of a header (name in any case), or nullopt.
  std::optional<std::string> header(const std::string& name) const;
};

enum class SiteCertificate {
  Valid,       // for the site host, issued by the test CA
  WrongHost,   // issued by the test CA, for another host
  SelfSigned,  // for the site host, signed by itself
};

struct SiteOptions {
  SiteCertificate certificate = SiteCertificate::Valid;
  bool onlyTls11 = false;  // offer TLS 1.1 and nothing newer
};

class TestSite {
 public:
  explicit TestSite(SiteOptions options = {});
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  int port() const;
  // The PEM file of the test CA, for clients in other processes.
  std::string caFile() const;
  void route(const std::string& path, Route route);
  std::vector<RecordedRequest> requests() const;
  // The recorded requests for one path, in order.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  // TLS handshakes begun with this site, whether or not a request followed. (The site refuses a
  // request line longer than 8 KiB with 414 and does not record that request.)
  int handshakes() const;

  // The protocol an OpenSSL client willing to use TLS 1.0 to 1.3 negotiates with this site
  // ("TLSv1.1", "TLSv1.3", ...), or empty when no handshake completes.
  std::string negotiatedProtocol() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// `data` compressed in the gzip format.
std::string gzipped(const std::string& data);

}  // namespace dvtest
