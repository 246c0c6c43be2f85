// A test build of dv whose client talks to a test site: the port and the CA file come from the
// variables DV_TEST_SITE_PORT and DV_TEST_SITE_CA. Only tests build and run it; the shipped dv has
// no way to change where it connects or what it trusts.
//
// Tests start it instead of forking their own process: a fork of a test process that runs the
// test site's threads may inherit a lock another thread held, while a new program starts clean.
#include <cstdlib>

#include "cli/cli.h"
#include "sys/platform.h"
#include "transport/client.h"
#include "transport/client_testing.h"

int main(int argc, char** argv) {
  dv::prepareProcess();
  if (const char* port = std::getenv("DV_TEST_SITE_PORT")) {
    dv::setConnectPortForTesting(std::atoi(port));
  }
  if (const char* ca = std::getenv("DV_TEST_SITE_CA")) dv::setCAFileForTesting(ca);
  return dv::runMain(dv::commandLineWords(argc, argv), dv::standardInput(), dv::standardOutput(),
                     dv::standardError());
}
