// The operation call `dv <service> <Action> [options]`: one fixed pipeline of gates that decides
// whether the operation may run, which parameters it gets, and whether this invocation sends a
// request or only produces an execution plan.
#pragma once

#include <string>
#include <vector>

#include "base/streams.h"
#include "catalog/catalog.h"

namespace dv {

// `words` holds the service, the Action and the option words.
void invokeOperation(const CatalogIndex& catalog, const std::vector<std::string>& words, Input& in,
                     Output& out);

}  // namespace dv
