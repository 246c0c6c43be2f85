// Both steps of a consumption at once, for the tests and the fuzzer of the gate. Only tests and
// test programs include this header; the shipped program never calls it.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

// `checkApproval`, then `spendApproval` of what it returned.
void consumeApproval(const Value& params, std::string_view token, const std::string& planPath,
                     const Operation& op);

}  // namespace dv
