/*
 * Refuses every approval with a fixed failure, touching none of its arguments.
 */
#include "approve.h"

#include "failure.h"

namespace dv {

void approvePlan(const std::string&, Input&, Output&) {
  fail("批准命令尚未开放");
}

}  // namespace dv
