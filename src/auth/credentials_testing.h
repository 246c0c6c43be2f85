// Test seam of the credential lock. Only tests and test programs include this header; the
// shipped program never calls it.
#pragma once

#include <cstdint>

namespace dv {

// `credentialLock` afterwards tries again every `nanoseconds` (0 or less restores 100 ms) while
// another process holds the lock; it still gives up after the same ten seconds in all.
void setCredentialLockRetryForTesting(std::int64_t nanoseconds);

}  // namespace dv
