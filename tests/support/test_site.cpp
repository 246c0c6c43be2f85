/*
 * Serves HTTPS on a loopback port from inside the test process, with fresh keys and certificates
 * for each site, and points this process's dv client at it. The constructor makes the
 * certificates, writes the CA file, sets up TLS, binds and listens, and only then redirects the
 * client; the destructor undoes this. Each request is recorded and then answered from the route
 * table, under a mutex shared with the test's thread. A flag with a condition variable wakes
 * replies that are still waiting when the site goes away. The client has one port and one CA
 * setting, so two sites alive together would overwrite each other's.
 */
#include "support/test_site.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/build_config.h"
#include "support/process.h"
#include "transport/client.h"
#include "transport/client_testing.h"

namespace dvtest {

namespace {

// These deleters let unique_ptr own OpenSSL objects, so they are freed even when check throws
// halfway through the setup.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test site: ") + what);
}

// Elliptic curve keys are quick to make. RSA is there for the cipher suite with RSA key exchange,
// which cannot work with such a key.
Key newKey(bool rsa = false) {
  Key key(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// `value` is in OpenSSL's configuration syntax, and `ctx` supplies the certificates from which
// values such as "hash" and "keyid" are computed. The certificate stores a copy of the extension,
// so ours is freed here.
void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "certificate extension");
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `host`; signed by `issuer`/`issuerKey`, or by itself when
// `issuer` is null. A CA certificate when `ca` is set, otherwise a server certificate.
Cert makeCertificate(EVP_PKEY* key, const std::string& host, X509* issuer, EVP_PKEY* issuerKey,
                     bool ca) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  std::uint32_t serial = 0;
  check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
  // The shift drops one bit so that the serial stays positive where long has 32 bits: 0xFFFFFFFF
  // becomes 2147483647.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial >> 1));
  // Valid from an hour ago until a day from now, so a small step back of the clock does not make
  // it not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = ca ? "dv test CA" : host;
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // A self-signed certificate acts as its own issuer here.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  // The hash is taken from the public key, so the key must be set by now. Certificates signed by
  // this one copy the identifier into their authority key identifier, which is why each
  // certificate gets it.
  addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  if (ca) {
    addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    // Clients match the host against this alternative name and not against the common name when it
    // is present.
    addExtension(cert.get(), &ctx, NID_subject_alt_name, ("DNS:" + host).c_str());
  }
  if (issuer != nullptr) addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid");
  // Signing comes last because the signature covers everything set above. The call returns the
  // signature's size, or zero on failure.
  check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

void writePem(const std::string& path, X509* cert) {
  BIO* bio = BIO_new_file(path.c_str(), "w");
  check(bio != nullptr, "CA file");
  // The result is kept so that the file is closed before check can throw.
  const bool ok = PEM_write_bio_X509(bio, cert) == 1;
  BIO_free(bio);
  check(ok, "CA file");
}

// The parameter is an unsigned char because tolower is undefined for negative values, which a
// plain char may hold.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// The handler stores header names in lower case, so the lookup ignores the case of `name`.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Lives on the heap at a fixed address, since the server's handlers and the TLS callback keep
// pointers to it. `mutex` guards `stopping`, `routes` and `requests`; `handshakes` is atomic
// because the TLS callback counts without taking the lock.
struct TestSite::State {
  TempDir dir;
  Key caKey, serverKey;
  Cert ca, server;
  std::unique_ptr<httplib::SSLServer> http;
  std::thread thread;
  int port = 0;
  std::atomic<int> handshakes{0};

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<RecordedRequest> requests;

  void handle(const httplib::Request& req, httplib::Response& res);
};

// Runs on the server's threads. A request is recorded before its route is looked up or its delay
// begins, so tests see unrouted requests too, and see slow ones while their reply is pending.
void TestSite::State::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r;
  r.arrival = std::chrono::steady_clock::now();
  r.method = req.method;
  // "/a?b=1" gives path "/a" and query "b=1". Without a question mark, npos makes substr take the
  // whole target.
  const std::size_t question = req.target.find('?');
  r.path = req.target.substr(0, question);
  r.query = question == std::string::npos ? "" : req.target.substr(question + 1);
  r.version = req.version;
  for (const auto& [name, value] : req.headers) {
    // The server library adds the addresses of the connection as headers of its own.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    r.headers.emplace(lower(name), value);
  }
  r.body = req.body;
  // The server library would compress JSON replies on its own when the client accepts gzip;
  // replies here are compressed only when a route asks for it. The request object is the
  // library's own non-const one, handed to handlers as const.
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

  std::unique_lock<std::mutex> lock(mutex);
  requests.push_back(std::move(r));
  // `r` has been moved from, so the path is read from the stored record.
  const auto it = routes.find(requests.back().path);
  if (it == routes.end()) {
    res.status = 404;
    res.set_content("no route", "text/plain");
    return;
  }
  // A copy, because the test may replace the route while this reply waits without the lock.
  const Route route = it->second;
  // The wait releases the mutex, so other requests and the test carry on meanwhile. Destroying the
  // site cuts the delay short.
  stopped.wait_for(lock, route.delay, [&] { return stopping; });
  lock.unlock();
  res.status = route.status;
  // This reply announces a body length but never sends a byte of the body: the provider holds the
  // connection open and then returns false, which ends it. The content type is handed over
  // separately because the library adds that header itself.
  if (route.announced > 0) {
    std::string type;
    for (const auto& [name, value] : route.headers) {
      if (lower(name) == "content-type") {
        type = value;
      } else {
        res.set_header(name.c_str(), value);
      }
    }
    res.set_content_provider(
        static_cast<std::size_t>(route.announced), type,
        [this](std::size_t, std::size_t, httplib::DataSink& sink) {
          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          std::unique_lock<std::mutex> held(mutex);
          // Nothing signals that the client has left, so the connection is checked every 50
          // milliseconds, for at most ten seconds.
          while (!stopping && sink.is_writable() && std::chrono::steady_clock::now() < giveUp) {
            stopped.wait_for(held, std::chrono::milliseconds(50));
          }
          return false;
        });
    return;
  }
  for (const auto& [name, value] : route.headers) res.set_header(name.c_str(), value);
  if (route.gzip) res.set_header("Content-Encoding", "gzip");
  // The body is set directly, since set_content would add a content type of its own beside the
  // route's headers.
  res.body = route.gzip ? gzipped(route.body) : route.body;
}

TestSite::TestSite(SiteOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  const std::string host(dv::kSiteHost);
  s.caKey = newKey();
  s.ca = makeCertificate(s.caKey.get(), "", nullptr, nullptr, true);
  // The old-protocol site uses RSA key exchange, which carries no SHA-1 handshake signature, so
  // that only the client's minimum version can refuse it (not a library's ban on SHA-1).
  s.serverKey = newKey(options.onlyTls11);
  // Each bad certificate is wrong in one way only: WrongHost is signed by the trusted CA, and
  // SelfSigned carries the right name. A refusal therefore points to one check in the client.
  switch (options.certificate) {
    case SiteCertificate::Valid:
      s.server = makeCertificate(s.serverKey.get(), host, s.ca.get(), s.caKey.get(), false);
      break;
    case SiteCertificate::WrongHost:
      s.server =
          makeCertificate(s.serverKey.get(), "other.example", s.ca.get(), s.caKey.get(), false);
      break;
    case SiteCertificate::SelfSigned:
      s.server = makeCertificate(s.serverKey.get(), host, nullptr, nullptr, false);
      break;
  }
  const std::string caFile = s.dir.file("ca.pem");
  writePem(caFile, s.ca.get());

  // The library calls this while constructing the server. Returning false makes is_valid() false,
  // which the check below turns into an exception.
  s.http = std::make_unique<httplib::SSLServer>([&s, options](SSL_CTX& ctx) {
    if (SSL_CTX_use_certificate(&ctx, s.server.get()) != 1) return false;
    if (SSL_CTX_use_PrivateKey(&ctx, s.serverKey.get()) != 1) return false;
    // The info callback is a plain function pointer and can capture nothing, so it finds the state
    // through the context.
    SSL_CTX_set_app_data(&ctx, &s);
    SSL_CTX_set_info_callback(&ctx, [](const SSL* ssl, int where, int) {
      // Counted at the start, so a handshake the client breaks off counts too.
      if ((where & SSL_CB_HANDSHAKE_START) != 0) {
        ++static_cast<State*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)))->handshakes;
      }
    });
    if (options.onlyTls11) {
      // OpenSSL's usual security level rules out TLS 1.1, so it is lowered before the version is
      // pinned from both sides.
      SSL_CTX_set_security_level(&ctx, 0);
      return SSL_CTX_set_min_proto_version(&ctx, TLS1_1_VERSION) == 1 &&
             SSL_CTX_set_max_proto_version(&ctx, TLS1_1_VERSION) == 1 &&
             SSL_CTX_set_cipher_list(&ctx, "AES128-SHA:@SECLEVEL=0") == 1;
    }
    return true;
  });
  check(s.http->is_valid(), "TLS setup");
  s.http->set_keep_alive_timeout(1);
  s.http->set_tcp_nodelay(true);
  // One handler takes all paths for these five methods. Routes are chosen by path alone, so a
  // route answers whichever of the methods is used.
  const auto handler = [&s](const httplib::Request& req, httplib::Response& res) {
    s.handle(req, res);
  };
  s.http->Get(".*", handler);
  s.http->Post(".*", handler);
  s.http->Put(".*", handler);
  s.http->Patch(".*", handler);
  s.http->Delete(".*", handler);
  // The system picks a free port. Binding before the thread starts means the port is already known
  // here.
  s.port = s.http->bind_to_any_port("127.0.0.1");
  check(s.port > 0, "bind");
  s.thread = std::thread([&s] { s.http->listen_after_bind(); });
  while (!s.http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The client is redirected last: a constructor that throws runs no destructor, so earlier
  // changes would have outlived the failed site.
  dv::setConnectPortForTesting(s.port);
  dv::setCAFileForTesting(caFile);
}

TestSite::~TestSite() {
  dv::setConnectPortForTesting(0);
  dv::setCAFileForTesting("");
  {
    // The flag is set under the lock so that a handler about to wait cannot miss the wakeup.
    // Waiting handlers must be woken before the join, which would otherwise last until their
    // delays ran out.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stopped.notify_all();
  state_->http->stop();
  state_->thread.join();
}

int TestSite::port() const {
  return state_->port;
}

std::string TestSite::caFile() const {
  return state_->dir.file("ca.pem");
}

void TestSite::route(const std::string& path, Route route) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->routes[path] = std::move(route);
}

std::vector<RecordedRequest> TestSite::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

// Works on the snapshot that requests() returns, so moving entries out leaves the site's own
// record whole.
std::vector<RecordedRequest> TestSite::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> found;
  for (RecordedRequest& r : requests()) {
    if (r.path == path) found.push_back(std::move(r));
  }
  return found;
}

int TestSite::handshakes() const {
  return state_->handshakes.load();
}

// Connects with a plain OpenSSL client instead of dv's and returns the agreed version, or an empty
// string when the handshake fails. It accepts old protocols, so that a site limited to TLS 1.1 can
// answer, and does not verify the certificate. The connection adds to handshakes().
std::string TestSite::negotiatedProtocol() const {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  check(ctx != nullptr, "client context");
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  BIO* bio = BIO_new_ssl_connect(ctx);
  std::string version;
  SSL* ssl = nullptr;
  BIO_get_ssl(bio, &ssl);
  const std::string address = "127.0.0.1:" + std::to_string(state_->port);
  const std::string host(dv::kSiteHost);
  // The connection goes to an IP address, so the site's name is sent separately.
  SSL_set_tlsext_host_name(ssl, host.c_str());
  BIO_set_conn_hostname(bio, address.c_str());
  if (BIO_do_handshake(bio) == 1) version = SSL_get_version(ssl);
  // This frees `ssl` as well, which belongs to the chain; the version has been copied by then.
  BIO_free_all(bio);
  SSL_CTX_free(ctx);
  return version;
}

std::string gzipped(const std::string& data) {
  z_stream zs{};
  // 15 selects the largest window, 32 KiB, and adding 16 asks for a gzip header and trailer in
  // place of zlib's.
  check(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "gzip");
  // The bound is large enough for a single deflate call to finish, so no loop is needed. The
  // string is cut to the real size afterwards.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // Checked after deflateEnd, so the compressor's memory is released even when this throws.
  check(rc == Z_STREAM_END, "gzip");
  return out;
}

}  // namespace dvtest
