// The stable identifier of each failure message.
//
// A program that reads dv's failures (the agent server, a script) keys on these identifiers, so
// that it keeps working when a message is reworded. docs/errors.md lists each identifier beside
// its message; the error envelope of dv itself carries the message only.
#pragma once

#include <string_view>

namespace dv {

// The identifier of `message`, a message as the entry point writes it: the identifier of the
// message with exactly this text; else of the template that matches the whole message ("%s" any
// text, possibly empty, "%d" a decimal integer) with the longest fixed text; else "unknown".
std::string_view messageId(std::string_view message);

}  // namespace dv
