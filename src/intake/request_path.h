// Request paths and query strings: filling a catalog path template from the parameters (only
// positive integer IDs may stand in a path) and encoding the parameters as a query string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

// The request path of `op` filled from `params`; throws Failure with the placeholder message or
// "路径无效". The parameters are not changed.
std::string operationPath(const Value& params, const Operation& op);

// The parameters as a query string (no leading "?"), keys flattened with brackets and sorted;
// empty for an empty map. None when the query would be longer than `limit` bytes; the work
// stops as soon as that is certain. (Keys that hold no brackets, as validated parameters' keys
// never do, flatten into distinct entries, so the early stop never refuses a query that fits.)
std::optional<std::string> encodeForm(const Value& params, std::size_t limit = std::string::npos);

}  // namespace dv
