// Approval consumption: the single-use gate in front of every operation whose risk is not
// "read". It succeeds at most once per approved plan, and only for the operation, parameters and
// login token the plan was made for, with an approval record made by the user's own key.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

// An approval that passed every check and is not spent yet.
struct CheckedApproval {
  std::string RecordPath;
  std::string MarkerPath;
};

// The checks of a consumption, in their order: the plan, the operation, the digest, the record.
// Throws Failure with the first fault's message; writes nothing.
CheckedApproval checkApproval(const Value& params, std::string_view token,
                              const std::string& planPath, const Operation& op);

// Spends a checked approval, the last step before its request: creates the consumption marker
// exclusively (so of several processes at most one succeeds) and deletes the record. Throws
// Failure; an approval is spent only once this succeeded.
void spendApproval(const CheckedApproval& approval);

}  // namespace dv
