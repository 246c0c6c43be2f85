// Test seam of request pacing. Only tests and test programs include this header; the shipped
// program never calls it.
#pragma once

#include <cstdint>

namespace dv {

// `rateLimit` afterwards keeps request starts `nanoseconds` apart (0 or less restores one
// second), so that a race between paced processes need not wait out the real spacing.
void setRequestSpacingForTesting(std::int64_t nanoseconds);

}  // namespace dv
