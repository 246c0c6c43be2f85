// Writes private files in a loop until it is killed, for the fault tests.
//
//   dv_fault_writer plans DIR       DIR/plan-N.json for N = 0, 1, ... (the fault plan)
//   dv_fault_writer approvals DIR   for N = 0, 1, ...: a fresh state directory DIR/N (its
//                                   protection key and approval key are made on first use),
//                                   then the approval record of the N-th fault plan in it
//
// It writes one byte to standard output as each write begins, so that the killer can aim at
// the writing rather than at the start of the process.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/failure.h"
#include "state/private_files.h"
#include "support/fault_writer.h"
#include "sys/platform.h"
#include "sys/platform_testing.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dv_fault_writer plans|approvals DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  const std::string plan = dv::planFileText(dvtest::faultPlan(std::string(64, 'd')));
  std::map<std::string, std::string> env;
  dv::setEnvironmentForTesting(&env);
  try {
    for (int n = 0;; ++n) {
      if (write(1, "+", 1) != 1) return 2;
      if (mode == "plans") {
        dv::writePrivate(dv::joinPath(dir, "plan-" + std::to_string(n) + ".json"), plan);
      } else {
        env["XDG_CONFIG_HOME"] = dv::joinPath(dir, std::to_string(n));
        const std::string key = dv::localKey();
        const dv::Plan p = dvtest::faultPlan(dvtest::faultDigest(n));
        dv::writePrivate(dv::approvalPath(p.Digest), dv::approvalRecord(key, p));
      }
    }
  } catch (const dv::Failure& f) {
    std::fprintf(stderr, "%s\n", f.message().c_str());
    return 1;
  }
}
