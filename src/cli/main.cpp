// The entry point: runs the command and turns a failure into the error envelope and status 1.
#include "cli/cli.h"
#include "sys/platform.h"

int main(int argc, char** argv) {
  dv::prepareProcess();
  dv::keepFreedMemory();
  dv::endProcess(dv::runMain(dv::commandLineWords(argc, argv), dv::standardInput(),
                             dv::standardOutput(), dv::standardError()));
}
