// The `dv auth` commands: import a JWT, log in with an API key or through the browser, report
// the stored login, ask the site who is logged in, and log out.
#pragma once

#include <string>
#include <vector>

#include "base/streams.h"
#include "catalog/catalog.h"

namespace dv {

void authCommand(const CatalogIndex& catalog, Input& in, const std::vector<std::string>& words,
                 Output& out);

}  // namespace dv
