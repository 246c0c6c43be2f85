// Decoding JSON text into values: `decodeValue` builds a `Value` under `DecodeRules` (strict for
// parameters, lenient for replies and files of our own) from the text as `JsonDocument` reads it;
// `decodeObject` is the strict parameter-document decoder with its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"

namespace dv {

struct DecodeRules {
  std::size_t MaxDepth;      // deepest value allowed (the top-level value is at depth 0)
  std::size_t MaxNesting;    // most containers open at once
  std::size_t MaxArray;      // most elements an array may hold
  bool RefuseDuplicateKeys;  // otherwise the last of repeated keys wins
  bool StopAfterValue;       // ignore whatever follows the first value
};

// Parameter documents and structured options: 24 levels, 1,000 elements, no repeated keys.
extern const DecodeRules kStrictRules;
// Replies of the site and files of our own: 10,000 levels, repeated keys keep the last value.
extern const DecodeRules kLenientRules;

struct Decoded {
  enum class Status : std::uint8_t { Ok, Invalid, Trailing };
  Status Result;
  dv::Value Value;
};

// Decodes one value from `text`. Invalid covers syntax errors, an early end and the limits of
// the rules; Trailing means a complete value was followed by something other than white space.
Decoded decodeValue(std::string_view text, const DecodeRules& rules);

// The strict parameter-document decoder: at most 256 KiB, exactly one object, nothing after it.
// Throws Failure with the decoder's messages.
Value decodeObject(std::string_view bytes);

}  // namespace dv
