// Approval consumption: the single-use gate in front of every operation whose risk is not
// "read". It succeeds at most once per approved plan, and only for the operation, parameters and
// login token the plan was made for, with an approval record made by the user's own key.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

// Marks the approval of the plan at `planPath` used, or throws Failure; nothing is written
// before the consumption marker, which is created exclusively, so of several processes at most
// one succeeds.
void consumeApproval(const Value& params, std::string_view token, const std::string& planPath,
                     const Operation& op);

}  // namespace dv
