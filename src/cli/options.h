// Operation options: the words after an operation's Action, parsed into the fixed options that
// steer the call and the operation's own parameters.
//
// `parseOptions` reads nothing but its arguments. It refuses parameters the operation does not
// declare, secrets on the command line and repeated parameters; it keeps plain values as the
// text typed and decodes structured values strictly, so later checks see exactly what was given.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "base/json.h"
#include "catalog/catalog.h"

namespace dv {

struct Options {
  std::string Input;            // `--input`: a private parameter file, or "-" for standard input
  std::string Output = "json";  // `--output`: "json" or "table"
  std::string Fields;           // `--fields`: the projection list
  std::string PlanOut;          // `--plan-out`: where a write operation's plan is also saved
  std::string ApprovedPlan;     // `--approved-plan`: the approved plan to execute
  bool Execute = false;         // `--execute`
  bool Help = false;            // `--help` or "-h"
  std::chrono::seconds Timeout{45};  // `--timeout`, 1 to 120 seconds
  Value Params = Value::object();    // parameters from the command line, by name
};

// Parses `words` (everything after the Action) for `op`. Plain parameter values are stored as
// strings exactly as typed; values of "array[]", "array" and "json" parameters as the JSON value
// they decode to. Throws Failure at the first bad word; later words are not looked at.
Options parseOptions(std::span<const std::string> words, const Operation& op);

}  // namespace dv
