// Test seams of the platform: the environment and the clock that `environment`, `nowNanoseconds`
// and `sleepNanoseconds` consult. Only tests and test programs include this header; the shipped
// program never calls these.
#pragma once

#include <map>
#include <string>

namespace dv {

class Clock;  // platform.h

// nullptr restores the real source.
void setEnvironmentForTesting(const std::map<std::string, std::string>* variables);
void setClockForTesting(Clock* clock);

}  // namespace dv
