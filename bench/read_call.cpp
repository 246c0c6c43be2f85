// dv pointed at a test site: `dv_read PORT CA_FILE WORDS...` runs the command WORDS exactly as dv
// does, except that its network client connects to 127.0.0.1:PORT and trusts only the
// certificates in CA_FILE (the client's test seams). Linked like dv, it times a read end to end.
#include <string>

#include "cli/cli.h"
#include "sys/platform.h"
#include "transport/client.h"
#include "transport/client_testing.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  dv::prepareProcess();
  dv::keepFreedMemory();
  dv::leaveConnectionsToProcessEnd();
  dv::setConnectPortForTesting(std::stoi(argv[1]));
  dv::setCAFileForTesting(argv[2]);
  // The CA file takes the place of the program name, which the words leave out.
  dv::endProcess(dv::runMain(dv::commandLineWords(argc - 2, argv + 2), dv::standardInput(),
                             dv::standardOutput(), dv::standardError()));
}
