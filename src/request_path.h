// Request paths and query strings: filling a catalog path template from the parameters (only
// positive integer IDs may stand in a path) and encoding the parameters as a query string.
#pragma once

#include <string>

#include "catalog.h"
#include "json.h"

namespace dv {

// The request path of `op` filled from `params`; throws Failure with the placeholder message or
// "路径无效". The parameters are not changed.
std::string operationPath(const Value& params, const Operation& op);

// The parameters as a query string (no leading "?"), keys flattened with brackets and sorted;
// empty for an empty map.
std::string encodeForm(const Value& params);

}  // namespace dv
