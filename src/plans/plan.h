// Execution plans: the record that every non-read operation yields before it may run, its digest
// under the per-user approval key, the plan file, and the approval key itself.
//
// A plan names the operation, the request path, the redacted parameters and the catalog in
// force; it is valid for ten minutes and sealed by a digest that binds it to the exact parameters
// and to the login token of the call. A plan read back keeps the literal text of every number, so
// the digest computed at execution equals the one made at planning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

class JsonWriter;

struct Plan {
  std::int64_t Version = 0;
  std::string Service;
  std::string Action;
  std::string Method;
  std::string Path;
  std::string Risk;
  std::string Site;
  std::string Catalog;
  Value Preview;  // "parameters": the call's parameters after redaction
  std::int64_t Created = 0;
  std::int64_t Expires = 0;
  std::string Nonce;
  std::string Digest;
};

// Writes the plan as one JSON object, members in the record's order.
void writePlan(JsonWriter& w, const Plan& plan);

// The plan file's bytes: indented by two spaces, no newline at the end.
std::string planFileText(const Plan& plan);

// A new plan for calling `op` with `params` under `token` (empty without a login). A call that
// could never be sent (its path, its query bound, its request) fails with that check's message
// before anything is written, the approval key included.
Plan makePlan(const Value& params, std::string_view token, const Operation& op);

// HMAC-SHA-256 under the approval key of [plan without its digest, params, SHA-256 of token].
std::string planDigest(const Value& params, std::string_view token, const Plan& plan);

// The per-user approval key: created once (32 random bytes, sealed, written privately), then
// read back for good.
std::string localKey();

// Reads and checks a plan file; throws Failure with the plan messages.
Plan readPlan(const std::string& path);

// The checked plan that a plan file's bytes hold (what `readPlan` does after reading them);
// throws Failure with the plan messages.
Plan planFromBytes(std::string_view bytes);

// The plan as a value, as the approval shows it (members then in ascending order of name).
Value planValue(const Plan& plan);

// The 64 lowercase hexadecimal digits of an approval record for `plan` under `key`.
std::string approvalRecord(std::string_view key, const Plan& plan);

// The approval record and consumption marker paths of a plan digest.
std::string approvalPath(std::string_view digest);
std::string consumptionMarkerPath(std::string_view digest);

}  // namespace dv
