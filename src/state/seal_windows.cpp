// Sealing on Windows: the system's data protection for the current user.
#include "state/seal.h"

#include "sys/platform.h"

namespace dv {

std::string dpapi(std::string_view data, bool protect) {
  return protectForUser(data, protect);
}

}  // namespace dv
