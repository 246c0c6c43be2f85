// Plain byte encodings: lower-case hexadecimal and base64url.
#pragma once

#include <string>
#include <string_view>

namespace dv {

std::string hexLower(std::string_view bytes);
std::string base64url(std::string_view bytes);  // without padding
// Decodes base64url without padding; false for any other character, padding or a bad length.
// Like the common decoders, unused low bits of the last character are not examined.
bool base64urlDecode(std::string_view text, std::string& out);

}  // namespace dv
