// dv-mcp: the protocol's server for agent hosts, on standard input and output.
#include "mcp/server.h"
#include "sys/platform.h"

int main() {
  dv::prepareProcess();
  return dv::serve(dv::standardInput(), dv::standardOutput());
}
