// The top-level dispatcher: `run` decodes the catalog and runs the command of the table in
// commands.h that the first word selects; `runMain` turns a failure into the error envelope.
#pragma once

#include <string>
#include <vector>

#include "base/streams.h"

namespace dv {

// Runs one command. `words` are the command-line words after the program name; `in` is the
// process's standard input and `out` receives the command's document. Throws Failure.
void run(const std::vector<std::string>& words, Input& in, Output& out);

// The entry point's work: runs the command, writes the error envelope to `err` on failure, and
// returns the exit status (0 or 1).
int runMain(const std::vector<std::string>& words, Input& in, Output& out, Output& err);

}  // namespace dv
