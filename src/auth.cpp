/*
 * Refuses every auth command with a fixed failure, reading no input.
 */
#include "auth.h"

#include "failure.h"

namespace dv {

void authCommand(const Catalog&, Input&, const std::vector<std::string>&, Output&) {
  fail("auth 命令尚未开放");
}

}  // namespace dv
