// Decoding JSON text into values: `decodeValue` builds a `Value` under `DecodeRules` (strict for
// parameters, lenient for replies and files of our own; declared with `JsonDocument`, which reads
// the text for it); `decodeObject` is the strict parameter-document decoder with its messages;
// `documentText` is what a document file or stream holds once the marks of Windows tools are
// judged.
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

// The JSON text of a document that a person's tools wrote (a parameter or credential document,
// a plan file): a leading UTF-8 byte-order mark, which Windows PowerShell 5.1 writes, is passed
// over; a document in UTF-16 (a UTF-16 byte-order mark, or a NUL byte among the first four,
// as PowerShell's `>` and `Out-File` write) fails with "文件为 UTF-16 编码；请以 UTF-8 保存后重试".
// Everything else is returned as it is.
std::string_view documentText(std::string_view bytes);

// The strict parameter-document decoder: at most 256 KiB, exactly one object, nothing after it,
// read through `documentText`.
// Throws Failure with the decoder's messages.
Value decodeObject(std::string_view bytes);

}  // namespace dv
