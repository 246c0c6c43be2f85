// Throughput of the work every command or read call does in memory: decoding the whole embedded
// catalog (what the build does), looking rows up through the catalog's index (what commands do),
// strictly decoding a parameter document of 256 KiB, checking a reply of 1 MiB, and turning a
// checked reply of 1 MiB into output (redaction, projection, writing), with secrets in it and
// without.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_document.h"
#include "base/streams.h"
#include "catalog/catalog.h"
#include "catalog/catalog_testing.h"
#include "output/output.h"

namespace {

// An output that keeps only the count of bytes, like a pipe that is read at once.
class CountingOutput : public dv::Output {
 public:
  bool write(std::string_view bytes) override {
    written += bytes.size();
    return true;
  }
  std::size_t written = 0;
};

// The catalog this build embeds (bench/run also builds one with a catalog ten times the size).
void BM_CatalogDecoding(benchmark::State& state) {
  const std::string_view doc = dv::embeddedCatalog();
  for (auto _ : state) {
    dv::Catalog c = dv::decodeCatalog(doc);
    benchmark::DoNotOptimize(c.Operations.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CatalogDecoding);

// Every row looked up by its name and decoded, each once, through a freshly loaded catalog: the
// bytes of the document served per second.
void BM_CatalogLookup(benchmark::State& state) {
  const dv::CatalogIndex names = dv::loadCatalog();
  std::vector<std::pair<std::string_view, std::string_view>> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    rows.emplace_back(names.row(i).Service, names.row(i).Action);
  }
  for (auto _ : state) {
    const dv::CatalogIndex catalog = dv::loadCatalog();
    for (const auto& [service, action] : rows) {
      benchmark::DoNotOptimize(&dv::findOperation(catalog, service, action));
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * dv::embeddedCatalog().size()));
}
BENCHMARK(BM_CatalogLookup);

// A parameter document just under the 256 KiB limit, of the shapes parameters take: names,
// numbers kept as literals, texts with escapes and CJK characters, nested objects and lists.
std::string parameterDocument() {
  std::string doc = "{";
  for (int i = 0;; ++i) {
    std::string member = "\"param_" + std::to_string(i) +
                         "\": {\"id\": " + std::to_string(100000 + i) +
                         ", \"price\": 12.50, \"name\": \"主机-" + std::to_string(i) +
                         "\", \"note\": \"line\\none \\\"quoted\\\" \\u00e9\", \"enabled\": true, "
                         "\"tags\": [\"web\", \"db\", null, 3], \"nested\": {\"a\": {\"b\": [1, "
                         "2, {\"c\": false}]}}}";
    if (doc.size() + member.size() + 4 > 262144) break;
    if (i > 0) doc += ",\n  ";
    doc += member;
  }
  doc += "}";
  return doc;
}

void BM_StrictDecoding256KiB(benchmark::State& state) {
  static const std::string doc = parameterDocument();
  for (auto _ : state) {
    dv::Value v = dv::decodeObject(doc);
    benchmark::DoNotOptimize(&v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_StrictDecoding256KiB);

// A reply of about `bytes` bytes in the site's envelope: a list of the rows that `row` writes.
std::string listReply(std::size_t bytes, std::string (*row)(int)) {
  std::string doc = "{\"status\": 200, \"msg\": \"请求成功\", \"data\": {\"list\": [";
  for (int i = 0; doc.size() < bytes; ++i) {
    if (i > 0) doc += ", ";
    doc += row(i);
  }
  doc += "], \"total\": 1}}";
  return doc;
}

// A host whose members include secret keys, personal fields and texts with an e-mail address,
// a mobile number or a token.
std::string hostWithSecrets(int i) {
  const std::string n = std::to_string(i);
  return "{\"id\": " + n + ", \"domain\": \"host-" + n +
         ".example.com\", \"dedicatedip\": \"192.0.2." + std::to_string(i % 250) +
         "\", \"status\": \"Active\", \"amount\": \"99.00\", \"email\": \"user" + n +
         "@example.com\", \"password\": \"s3cret-" + n + "\", \"remark\": \"联系人 13800138" +
         std::to_string(100 + i % 900) + "，邮箱 ops" + n +
         "@example.org，备注：机房 A 区\", \"notes\": \"token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx"
         "In0.c2lnbmF0dXJl please rotate\", \"nextduedate\": 1767225600, \"billingcycle\": "
         "\"monthly\", \"tags\": [\"web\", \"prod\"], \"config\": {\"cpu\": 4, \"memory\": "
         "8192, \"os\": \"Debian 12\"}}";
}

// A host with nothing to mask: a name, an address, a price, dates, a Chinese remark and nested
// configuration.
std::string plainHost(int i) {
  const std::string n = std::to_string(i);
  return "{\"id\": " + n + ", \"domain\": \"host-" + n +
         ".example.com\", \"dedicatedip\": \"192.0.2." + std::to_string(i % 250) +
         "\", \"status\": \"Active\", \"amount\": \"99.00\", \"remark\": \"华东一区 第 " + n +
         " 台，机房 A 区，按月续费\", \"nextduedate\": 1767225600, \"billingcycle\": "
         "\"monthly\", \"tags\": [\"web\", \"prod\"], \"config\": {\"cpu\": 4, \"memory\": "
         "8192, \"os\": \"Debian 12\"}}";
}

// What a read call does with the checked reply: redaction (with the login token as a secret),
// projection of --fields, and writing.
void BM_ReplyOutput1MiB(benchmark::State& state) {
  dv::JsonDocument reply;
  reply.read(listReply(1 << 20, hostWithSecrets), dv::kLenientRules);
  const std::vector<std::string> secrets = {"eyJhbGciOiJIUzI1NiJ9.login.token"};
  CountingOutput out;
  for (auto _ : state) dv::emitReply(out, reply, secrets, "status,msg,data", "json");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.text().size()));
}
BENCHMARK(BM_ReplyOutput1MiB);

// What a read call does with a checked reply that holds nothing to mask: redaction and writing.
void BM_ReplyOutputPlain1MiB(benchmark::State& state) {
  dv::JsonDocument reply;
  reply.read(listReply(1 << 20, plainHost), dv::kLenientRules);
  const std::vector<std::string> secrets = {"eyJhbGciOiJIUzI1NiJ9.login.token"};
  CountingOutput out;
  for (auto _ : state) dv::emitReply(out, reply, secrets, "", "json");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.text().size()));
}
BENCHMARK(BM_ReplyOutputPlain1MiB);

// Checking and indexing a reply of 1 MiB, as the client does before anything is written.
void BM_ReplyReading1MiB(benchmark::State& state) {
  const std::string doc = listReply(1 << 20, plainHost);
  dv::JsonDocument reply;
  for (auto _ : state) benchmark::DoNotOptimize(reply.read(doc, dv::kLenientRules));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReplyReading1MiB);

}  // namespace

BENCHMARK_MAIN();
