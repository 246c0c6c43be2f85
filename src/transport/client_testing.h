// Test seams of the HTTPS client. Only tests and test programs include this header; the shipped
// program never calls these.
#pragma once

#include <string>

namespace dv {

// Clients made afterwards connect to 127.0.0.1:`port` while the URL (and so TLS verification)
// keeps the site host (0 restores the real address), and trust only the certificates in `path`
// (empty restores the system store).
void setConnectPortForTesting(int port);
void setCAFileForTesting(std::string path);

}  // namespace dv
