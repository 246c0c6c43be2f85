// Discovery: `api list | search | describe` over the catalog, and the shell completion lines.
// Both only read the decoded catalog; they need no login and touch no file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.h"
#include "catalog/catalog.h"

namespace dv {

// `dv api ...` with the words after "api".
void apiCommand(const CatalogIndex& catalog, const std::vector<std::string>& words, Output& out);

// `dv completion <shell>`: one line for "bash" or "powershell", offering the top-level
// `commands` and every service and Action.
void completion(const CatalogIndex& catalog, std::span<const std::string_view> commands,
                std::string_view shell, Output& out);

// The rows, in document order, whose service, Action, title and path, joined by spaces, contain
// `keyword`, both compared in Unicode lower case.
std::vector<std::size_t> searchRows(const CatalogIndex& catalog, std::string_view keyword);

// The completion word list: `commands` and every service and Action, sorted, without repeats.
std::vector<std::string_view> completionWords(const CatalogIndex& catalog,
                                              std::span<const std::string_view> commands);

}  // namespace dv
