// A test build of dv whose client talks to a test site: the port and the CA file come from the
// variables DV_TEST_SITE_PORT and DV_TEST_SITE_CA. DV_TEST_REQUEST_SPACING_MS and
// DV_TEST_LOCK_RETRY_MS shorten the request pacing and the retry of the credential lock, so that
// races between these processes are run at full speed. Only tests build and run it; the shipped
// dv has no way to change where it connects, what it trusts or how it paces.
//
// Tests start it instead of forking their own process: a fork of a test process that runs the
// test site's threads may inherit a lock another thread held, while a new program starts clean.
#include <cstdint>
#include <cstdlib>

#include "auth/credentials_testing.h"
#include "cli/cli.h"
#include "sys/platform.h"
#include "transport/caller_testing.h"
#include "transport/client.h"
#include "transport/client_testing.h"

namespace {

constexpr std::int64_t kMillisecond = 1000000;

std::int64_t milliseconds(const char* text) {
  return std::atoll(text) * kMillisecond;
}

}  // namespace

int main(int argc, char** argv) {
  dv::prepareProcess();
  if (const char* port = std::getenv("DV_TEST_SITE_PORT")) {
    dv::setConnectPortForTesting(std::atoi(port));
  }
  if (const char* ca = std::getenv("DV_TEST_SITE_CA")) dv::setCAFileForTesting(ca);
  if (const char* ms = std::getenv("DV_TEST_REQUEST_SPACING_MS")) {
    dv::setRequestSpacingForTesting(milliseconds(ms));
  }
  if (const char* ms = std::getenv("DV_TEST_LOCK_RETRY_MS")) {
    dv::setCredentialLockRetryForTesting(milliseconds(ms));
  }
  return dv::runMain(dv::commandLineWords(argc, argv), dv::standardInput(), dv::standardOutput(),
                     dv::standardError());
}
