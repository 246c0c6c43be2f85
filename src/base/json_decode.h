// Decoding JSON text into values: `decodeValue` builds a `Value` under `DecodeRules` (strict for
// parameters, lenient for replies and files of our own; declared with `JsonDocument`, which reads
// the text for it); `decodeObject` is the strict parameter-document decoder with its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/json_document.h"

namespace dv {

// Decodes one value from `text`. Invalid covers syntax errors, an early end and the limits of
// the rules; Trailing means a complete value was followed by something other than white space.
Decoded decodeValue(std::string_view text, const DecodeRules& rules);

// The strict parameter-document decoder: at most 256 KiB, exactly one object, nothing after it.
// Throws Failure with the decoder's messages.
Value decodeObject(std::string_view bytes);

}  // namespace dv
