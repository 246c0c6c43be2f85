// The Windows client (the static libcurl on Schannel) against real TLS sites on loopback.
//
// scripts/test-windows starts the sites on the Linux side with `openssl s_server` and names them
// in the environment: DV_TEST_TLS_CA is the test CA's certificate file and DV_TEST_TLS_SITES
// lists "name=port" pairs, separated by ";":
//   valid        a certificate for the site host issued by the test CA
//   chain        for the site host from an intermediate CA under the test CA, which the site
//                sends beside its own certificate
//   other-host   issued by the test CA for another host
//   self-signed  for the site host, signed by itself
//   tls1.1       the valid certificate, but TLS 1.1 and nothing newer
//   expired      for the site host from the test CA, expired yesterday
//   unknown-ca   for the site host from a CA that no store holds and the site does not send
//   revoked      for the site host from the test CA, which has revoked it (its revocation list
//                is a file that the certificate names)
//   unreachable-list  from the test CA, naming a revocation list that cannot be fetched
// Each site answers every request for /cli-api/v1/ping with the same small JSON reply. With
// DV_TEST_TLS_ONLY_ROOT set, the script has made the test CA the only root the system trusts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "base/failure.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "support/process.h"
#include "sys/platform.h"
#include "transport/client.h"
#include "transport/client_testing.h"

namespace dv {
namespace {

const char kNetwork[] = "网络请求未完成；写操作结果可能未知，请先查询状态，勿重复提交";

// The sites named by DV_TEST_TLS_SITES.
std::map<std::string, int> sites() {
  std::map<std::string, int> ports;
  const std::string list = environment("DV_TEST_TLS_SITES");
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    const std::string pair = list.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos)
      ports[pair.substr(0, equals)] = std::stoi(pair.substr(equals + 1));
    at = end + 1;
  }
  return ports;
}

// The message of one GET of /cli-api/v1/ping sent to `port` trusting `caFile` ("" when it
// succeeded), and the reply it returned.
std::string ping(int port, const std::string& caFile, Value* reply = nullptr) {
  setConnectPortForTesting(port);
  setCAFileForTesting(caFile);
  std::string message;
  try {
    APIClient client = siteClient();
    Operation op;
    op.Method = "GET";
    op.Path = "/cli-api/v1/ping";
    const JsonDocument answer = client.request(
        std::chrono::steady_clock::now() + std::chrono::seconds(20), decodeObject("{}"), op);
    Value got = answer.toValue(answer.root());
    if (reply != nullptr) *reply = std::move(got);
  } catch (const Failure& f) {
    message = f.message();
  }
  setConnectPortForTesting(0);
  setCAFileForTesting("");
  return message;
}

class SchannelClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = sites();
    ca_ = environment("DV_TEST_TLS_CA");
    if (ports_.empty() || ca_.empty()) GTEST_SKIP() << "run by scripts/test-windows";
  }
  int port(const std::string& name) {
    EXPECT_TRUE(ports_.count(name)) << "no site " << name << " in DV_TEST_TLS_SITES";
    return ports_.count(name) ? ports_[name] : 0;
  }

  std::map<std::string, int> ports_;
  std::string ca_;
};

const char* const kTrusted[] = {"valid", "chain"};
const char* const kUntrusted[] = {"other-host", "self-signed", "tls1.1", "expired", "unknown-ca"};

// With a CA file the network library checks the certificate against that file alone.
TEST_F(SchannelClient, ReachesTheTrustedSiteOverTls) {
  for (const char* site : kTrusted) {
    Value reply;
    ASSERT_EQ(ping(port(site), ca_, &reply), "") << site;
    EXPECT_EQ(toJson(reply, JsonWriter::Style::Compact), R"({"data":"pong","status":200})");
  }
}

TEST_F(SchannelClient, RefusesSitesItCannotTrust) {
  for (const char* site : kUntrusted) {
    EXPECT_EQ(ping(port(site), ca_), kNetwork) << site;
  }
}

// Without a CA file, as shipped, the system's trusted roots decide, and the test CA is not among
// them (scripts/test-windows leaves the system's roots as they are for this run).
TEST_F(SchannelClient, TrustsOnlyTheSystemRootsWithoutACaFile) {
  if (!environment("DV_TEST_TLS_ONLY_ROOT").empty()) GTEST_SKIP() << "the test CA is a root here";
  for (const char* site : {"valid", "chain", "other-host", "self-signed", "expired"}) {
    EXPECT_EQ(ping(port(site), ""), kNetwork) << site;
  }
}

class SchannelClientOnlyRoot : public SchannelClient {
 protected:
  void SetUp() override {
    SchannelClient::SetUp();
    if (environment("DV_TEST_TLS_ONLY_ROOT").empty()) {
      GTEST_SKIP() << "run by scripts/test-windows with the test CA as the system's only root";
    }
  }
};

// As shipped, where the test CA is the system's root: what it vouches for is reached, through
// an intermediate that the site sends too; everything else, a certificate it revoked included,
// is refused before the request is sent (scripts/test-windows checks that those sites never saw
// a request).
TEST_F(SchannelClientOnlyRoot, SystemStoreTrustsItsRoot) {
  for (const char* site : kTrusted) {
    Value reply;
    ASSERT_EQ(ping(port(site), "", &reply), "") << site;
    EXPECT_EQ(toJson(reply, JsonWriter::Style::Compact), R"({"data":"pong","status":200})");
  }
  // Revocation is checked best-effort: a list that cannot be fetched fails nothing.
  EXPECT_EQ(ping(port("unreachable-list"), ""), "");
}

TEST_F(SchannelClientOnlyRoot, SystemStoreRefusesWhatItsRootDoesNotVouchFor) {
  for (const char* site : kUntrusted) {
    EXPECT_EQ(ping(port(site), ""), kNetwork) << site;
  }
  EXPECT_EQ(ping(port("revoked"), ""), kNetwork);
}

}  // namespace
}  // namespace dv
