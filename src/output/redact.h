// Redaction: the masked copy of a value that is shown instead of the value itself.
//
// Members whose key names a secret (the sensitive-name pattern, anywhere in the key, any case) or
// a personal field (email, phone, phone_number, phonenumber, address, companyname as the whole
// key, any case) get the text "[已隐藏]" whatever they held. Every other text is scanned, in this
// order: the caller's extra secrets of 4 bytes or more (plain text) become "[已隐藏]"; JSON Web
// Tokens become "[已隐藏]"; a credential written as a key word, ":", "=" or "：" and a value
// becomes "[凭据已隐藏]"; an e-mail address keeps the first character of its local part and its
// domain around "***@"; a mainland mobile number becomes "[手机号已隐藏]"; then control characters
// other than tab and line feed, and DEL, are removed, and when that removed any, the text is
// scanned once more, so that a control character inside a secret does not carry it through.
// Bytes that are not valid UTF-8 become U+FFFD. The extra secrets are masked inside keys too;
// other keys, numbers, truth values, null and the shape of lists are kept.
//
// Redaction is always on and never recurses on the depth of the value.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/json_document.h"
#include "base/json_writer.h"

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

// The masked form of a document, read and written without building it: what `redact` makes of
// the document's values, member by member, for replies too large to hold as values.
class RedactedDocument {
 public:
  // Both must outlive this.
  RedactedDocument(const JsonDocument& doc, const std::vector<std::string>& secrets);

  // A member as shown: its key with the extra secrets masked, and its value, unless the key
  // hides it (then it shows "[已隐藏]").
  struct Shown {
    std::string_view Key;
    JsonDocument::Ref Value;
    bool Hidden;
    // The text with which `writer` begins the member (see `JsonWriter::appendMemberText`), when
    // asked for and known (valid until the next object of its depth).
    std::string_view Written = {};
  };
  // Appends the members of `object` as shown, in their order, to `into`. Objects at the same
  // `depth` (any number that tells levels apart, 0 for callers outside `write`) mostly share
  // their keys; what the members hold of the keys lasts until the next object of that depth.
  void shownMembers(JsonDocument::Ref object, std::vector<Shown>& into, std::size_t depth = 0,
                    const JsonWriter* writer = nullptr);

  // Writes the masked value `v` with `w`, as `w.value(redact(doc.toValue(v), secrets))` would.
  void write(JsonWriter& w, JsonDocument::Ref v);
  // Writes the value of a member as it is shown.
  void write(JsonWriter& w, const Shown& m);
  // Writes a text as it is shown.
  void writeText(JsonWriter& w, std::string_view text);

  const JsonDocument& document() const { return doc_; }

 private:
  bool hidesValue(std::string_view key);
  // Writes the string `v` of the document as it is shown: most strings as they stand in the
  // document, which one pass over them finds. `decoded`, when given, holds its characters.
  void writeString(JsonWriter& w, JsonDocument::Ref v, const std::string_view* decoded);

  const JsonDocument& doc_;
  const std::vector<std::string>& secrets_;
  bool anySecret_;  // whether any of them is long enough to be masked
  std::unordered_map<std::string_view, bool> hiding_;  // each key judged once
  // Per depth, the keys of the object shown last there, with their judgement and the text that
  // begins their member: the rows of a list share their keys.
  struct KnownKey {
    std::string_view Key;
    bool Hidden = false;
    std::string Written;
    // The style and the writer's depth that `Written` was made for (0: none yet).
    bool WrittenCompact = false;
    std::size_t WrittenDepth = 0;
  };
  std::vector<std::vector<KnownKey>> lastKeys_;
  std::deque<std::string> maskedKeys_;  // keys that held an extra secret, masked
  std::vector<std::pair<std::string, JsonDocument::Ref>> renamed_;
  std::string scratch_;
};

// Every masking step applied to one text, as `redact` applies them to each text that any step
// could change (it leaves the others untouched and uncopied).
std::string redactedText(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace dv
