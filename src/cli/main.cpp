// The entry point: runs the command and turns a failure into the error envelope and status 1.
#include "cli/cli.h"
#include "sys/platform.h"
#include "transport/client.h"

int main(int argc, char** argv) {
  dv::prepareProcess();
  dv::keepFreedMemory();
  dv::leaveConnectionsToProcessEnd();
  dv::endProcess(dv::runMain(dv::commandLineWords(argc, argv), dv::standardInput(),
                             dv::standardOutput(), dv::standardError()));
}
