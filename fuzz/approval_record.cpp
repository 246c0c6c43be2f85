// The approval record in front of an execution: whatever bytes stand in the record file of an
// approved plan, consumption succeeds exactly when they are the record that the user's key makes
// for that plan, and then only once. The key and the plan are fixed, so the right record can
// stand in the seeds.
#include "base/build_config.h"
#include "base/json_decode.h"
#include "catalog/catalog_testing.h"
#include "fuzz_support.h"
#include "output/redact.h"
#include "plans/consume.h"
#include "plans/consume_testing.h"
#include "plans/plan.h"
#include "state/private_files.h"
#include "state/seal.h"
#include "sys/crypto.h"

namespace {

constexpr std::string_view kToken = "eyJhbGciOiJub25lIn0.eyJleHAiOjF9.c2ln";

// Built once and kept for the whole run. `state` is declared first, so the temporary directory and
// the stopped clock are in place before the constructor body asks for `stateDir()`, and they go
// away last.
struct Fixture {
  dvfuzz::FixedState state;
  dv::Operation op;
  dv::Value params = dv::decodeObject("{\"id\":\"7\"}");
  dv::Plan plan;
  std::string planPath;
  std::string record;

  Fixture() {
    dv::setEmbeddedCatalogForTesting("fuzz catalog");
    const std::string dir = dv::stateDir();
    if (!dv::makeDirectories(dir) ||
        !dv::writePlainFile(dv::joinPath(dir, "protection-key.bin"), std::string(32, 'k'))) {
      std::abort();
    }
    dv::writePrivate(dv::joinPath(dir, "approval-key.bin"),
                     dv::dpapi("approval key of the fuzz target.", true));
    op.Service = "fuzz";
    op.Action = "Reboot";
    op.Method = "POST";
    op.Path = "/v1/hosts/:id/reboot";
    op.Risk = "destructive";
    op.Enabled = true;
    plan.Version = 1;
    plan.Service = "fuzz";
    plan.Action = "Reboot";
    plan.Method = "POST";
    // The path of `op` with `:id` filled in from `params`, whose id is "7"; a change to one needs
    // the same change in the other.
    plan.Path = "/v1/hosts/7/reboot";
    plan.Risk = "destructive";
    plan.Site = dv::kSiteOrigin;
    plan.Catalog = dv::catalogHash();
    plan.Preview = dv::redact(params, {});
    // Against the stopped clock the plan is 60 seconds old and has 600 - 60 = 540 seconds left, so
    // it can't expire during a run.
    plan.Created = dvfuzz::FixedState::kNow - 60;
    plan.Expires = plan.Created + 600;
    plan.Nonce = std::string(32, '0');
    // Taken once the fields above are final; the plan file and the record follow because both are
    // made from the plan with its digest.
    plan.Digest = dv::planDigest(params, kToken, plan);
    planPath = dv::joinPath(state.root(), "plan.json");
    dv::writePrivate(planPath, dv::planFileText(plan));
    record = dv::approvalRecord(dv::localKey(), plan);
  }

  // Returns the failure's message, or an empty string on success.
  std::string consume() {
    try {
      dv::consumeApproval(params, kToken, planPath, op);
      return "";
    } catch (const dv::Failure& f) {
      return f.message();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view bytes = dvfuzz::text(data, size);
  const std::string recordPath = dv::approvalPath(fixture.plan.Digest);
  const std::string markerPath = dv::consumptionMarkerPath(fixture.plan.Digest);
  // The fixture outlives each input, so a record or marker left by the one before must go first.
  dv::removeFile(recordPath);
  dv::removeFile(markerPath);
  DVFUZZ_REQUIRE(dv::makeDirectories(dv::parentDirectory(recordPath)) &&
                 dv::writePlainFile(recordPath, bytes));

  const std::string first = fixture.consume();
  if (bytes == fixture.record) {
    DVFUZZ_REQUIRE(first.empty());
    // Success uses up the record and leaves the marker in its place.
    DVFUZZ_REQUIRE(!dv::fileStatus(recordPath) && dv::fileStatus(markerPath));
  } else if (size > 128) {
    DVFUZZ_REQUIRE(first == "需要用户批准执行计划，或该计划已经执行");
  } else {
    DVFUZZ_REQUIRE(first == "批准记录无效");
  }
  // Holds on both paths: a right record is already spent, and a wrong one is still wrong.
  DVFUZZ_REQUIRE(!fixture.consume().empty());
  return 0;
}
