// The reference form of the `--fields` projection, over a value, that tests and the fuzzers
// compare `emitReply` with. Only tests and test programs include this header; the shipped
// program never calls it.
#pragma once

#include <string_view>

#include "base/json.h"

namespace dv {

// The `--fields` projection: an object holding, under each comma-separated path, the value found
// by walking the path's dot-separated segments through objects (null where it leads nowhere).
// Empty `fields` returns `value` itself. Throws Failure for a path that is too long or invalid.
Value project(Value value, std::string_view fields);

}  // namespace dv
