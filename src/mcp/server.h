// The protocol's server over standard input and output: reads one message a line, answers
// initialize, ping and tools/list at once, and carries out tool calls one at a time beside the
// reading, so that a ping or a cancellation is read while a call runs.
#pragma once

#include "base/streams.h"

namespace dv {

// The protocol revisions this server speaks; the last is the one it offers a client that asks
// for another.
inline constexpr const char* kRevisions[] = {"2025-06-18", "2025-11-25"};

// Serves until the input ends; then waits for a running dv_execute, ends any other running call
// and returns 0.
int serve(Input& in, Output& out);

}  // namespace dv
