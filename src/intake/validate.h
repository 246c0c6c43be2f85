// Parameter validation: the parameter map of one operation call is checked against the
// operation's catalog row before any credential is loaded, any plan is made or anything is sent.
//
// Identity and routing fields never pass at any depth; names, strings, arrays and nesting are
// held to fixed bounds; null and text that is not valid UTF-8 are refused; declared parameters
// meet their type, required ones must be present, resource IDs, paging and sorting keep fixed
// forms; the request path must build. Numbers are judged on their literal text with exact
// arithmetic, so no digit is lost or rounded. Validation only reads the map: a value passes
// exactly as given or the call stops with the message of the first fault found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

// Checks `params` (an object from parameter name to value) against `op`. Throws Failure with the
// message of the first fault; when several keys are wrong, which of them is reported is open.
void validateInput(const Value& params, const Operation& op);

// The generic rules for `value` at `depth` (0 for the parameter map itself) and everything
// inside it. Throws Failure with the message of the first fault found depth-first.
void validateTree(const Value& value, std::size_t depth);

// The type check of the catalog parameter `param` for `value`. Throws Failure with a message
// that does not name the parameter (for example "必须是整数"); unknown type names always pass.
void validateType(const Value& value, const Parameter& param);

// The names of the parameters of `op` that validation holds to the resource-ID form: the
// required integer "id" and "*_id" parameters and the parameters that fill the path.
std::vector<std::string> resourceIdParameters(const Operation& op);

// The top-level parameter of `op` with that exact name; of two with the same name, the later.
const Parameter* findParameter(const Operation& op, std::string_view name);

}  // namespace dv
