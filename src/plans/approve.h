// Interactive approval: `dv approve --plan <file>` shows a plan in the person's own console,
// asks for the confirmation phrase and writes the approval record.
#pragma once

#include <string>

#include "base/streams.h"

namespace dv {

void approvePlan(const std::string& planPath, Input& in, Output& out);

}  // namespace dv
