// Redaction: the masked copy of a value that is shown instead of the value itself.
//
// Members whose key names a secret (the sensitive-name pattern, anywhere in the key, any case) or
// a personal field (email, phone, phone_number, phonenumber, address, companyname as the whole
// key, any case) get the text "[已隐藏]" whatever they held. Every other text is masked as
// `output/mask_text.h` describes. The extra secrets are masked inside keys too; other keys,
// numbers, truth values, null and the shape of lists are kept. `RedactedDocument`
// (`output/redacted_document.h`) shows a document as `redact` shows its value.
//
// Redaction is always on and never recurses on the depth of the value.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace dv {

// A member named by its keys from the top of the value (for example {"parameters", "id"}).
using MemberPath = std::vector<std::string>;

// A masked copy of `v`; `v` itself is not changed. The text values of the `targets` members are
// what a person must see to know what they approve (a plan's path, a resource ID): they keep
// their mobile-number-like digits, while every other mask still applies to them.
Value redact(const Value& v, const std::vector<std::string>& secrets,
             const std::vector<MemberPath>& targets = {});
// The same masking done on `v` itself, which is then returned: a large reply is never held twice.
Value redact(Value&& v, const std::vector<std::string>& secrets,
             const std::vector<MemberPath>& targets = {});

}  // namespace dv
