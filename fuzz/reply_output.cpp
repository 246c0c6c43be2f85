// A reply of the site on its way to the screen: decoded leniently, redacted, projected and
// written in both formats. Input: the --fields text on the first line, an extra secret on the
// second, the reply after them.
//
// What must hold: the redacted value has the reply's shape; its texts are valid UTF-8 without
// removed control characters; no secret and no JSON Web Token is left in a text, even where
// control characters stood inside it; projection and output fail only with their messages; the
// JSON output reads back, and neither output puts a C0 control character (other than its line
// feeds), "<", ">" or "&" on the terminal. A reply written straight from its document (as the
// program writes replies) reads as the same value and is written byte for byte as the value is,
// failures and the output before them included.
#include <re2/re2.h>

#include <string>
#include <vector>

#include "base/json_decode.h"
#include "base/json_document.h"
#include "base/json_writer.h"
#include "fuzz_support.h"
#include "output/output.h"
#include "output/output_testing.h"
#include "output/redact.h"

namespace {

bool removedControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

bool hasRemovedControl(std::string_view s) {
  for (const char c : s) {
    if (removedControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// A secret such as a login token: four or more of these characters, none of which a mask
// text or the e-mail rewrite produces.
bool tokenLikeSecret(std::string_view s) {
  if (s.size() < 4) return false;
  for (const char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

const RE2& tokenPattern() {
  static const RE2 re("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\b");
  return re;
}

bool maskedText(const std::string& s) {
  return s == "[已隐藏]";
}

void checkText(const std::string& after, std::string_view secret) {
  DVFUZZ_REQUIRE(dv::isValidUtf8(after));
  DVFUZZ_REQUIRE(!hasRemovedControl(after));
  if (tokenLikeSecret(secret)) DVFUZZ_REQUIRE(after.find(secret) == std::string::npos);
  DVFUZZ_REQUIRE(!RE2::PartialMatch(after, tokenPattern()));
}

bool keyHoldsSecret(const dv::Value& object, std::string_view secret) {
  if (secret.size() < 4) return false;
  for (const dv::Value::Member& m : object.members()) {
    if (m.Key.find(secret) != std::string::npos) return true;
  }
  return false;
}

// Checks every key and text of a redacted value on its own.
void checkMaskedAlone(const dv::Value& masked, std::string_view secret) {
  std::vector<const dv::Value*> work{&masked};
  while (!work.empty()) {
    const dv::Value* v = work.back();
    work.pop_back();
    if (v->isString()) checkText(v->text(), secret);
    if (v->kind() == dv::Value::Kind::Array) {
      for (const dv::Value& item : v->items()) work.push_back(&item);
    }
    if (v->kind() == dv::Value::Kind::Object) {
      for (const dv::Value::Member& m : v->members()) {
        if (tokenLikeSecret(secret)) DVFUZZ_REQUIRE(m.Key.find(secret) == std::string::npos);
        work.push_back(&m.Value);
      }
    }
  }
}

// Walks the reply and its redacted copy side by side.
void checkRedacted(const dv::Value& reply, const dv::Value& masked, std::string_view secret) {
  std::vector<std::pair<const dv::Value*, const dv::Value*>> work{{&reply, &masked}};
  while (!work.empty()) {
    const auto [a, b] = work.back();
    work.pop_back();
    DVFUZZ_REQUIRE(a->kind() == b->kind());
    switch (a->kind()) {
      case dv::Value::Kind::String:
        checkText(b->text(), secret);
        break;
      case dv::Value::Kind::Number:
        DVFUZZ_REQUIRE(a->text() == b->text());
        break;
      case dv::Value::Kind::Bool:
        DVFUZZ_REQUIRE(a->asBool() == b->asBool());
        break;
      case dv::Value::Kind::Null:
        break;
      case dv::Value::Kind::Array:
        DVFUZZ_REQUIRE(a->items().size() == b->items().size());
        for (std::size_t i = 0; i < a->items().size(); ++i) {
          work.emplace_back(&a->items()[i], &b->items()[i]);
        }
        break;
      case dv::Value::Kind::Object:
        if (keyHoldsSecret(*a, secret)) {
          // The secret is masked inside keys too, which changes and reorders them (two that
          // differ only there become one): such an object is checked on the masked side alone.
          DVFUZZ_REQUIRE(b->members().size() <= a->members().size());
          checkMaskedAlone(*b, secret);
          break;
        }
        DVFUZZ_REQUIRE(a->members().size() == b->members().size());
        for (std::size_t i = 0; i < a->members().size(); ++i) {
          const dv::Value::Member& ma = a->members()[i];
          const dv::Value::Member& mb = b->members()[i];
          DVFUZZ_REQUIRE(ma.Key == mb.Key);
          if (mb.Value.isString() && maskedText(mb.Value.text()) && !ma.Value.isString()) continue;
          work.emplace_back(&ma.Value, &mb.Value);
        }
        break;
    }
  }
}

void checkJsonOutput(const std::string& out) {
  DVFUZZ_REQUIRE(!out.empty() && out.back() == '\n');
  DVFUZZ_REQUIRE(dv::isValidUtf8(out));
  for (const char c : out) {
    const auto u = static_cast<unsigned char>(c);
    DVFUZZ_REQUIRE(u >= 0x20 || c == '\n');
    DVFUZZ_REQUIRE(c != '<' && c != '>' && c != '&');
  }
  DVFUZZ_REQUIRE(out.find("\xE2\x80\xA8") == std::string::npos);
  DVFUZZ_REQUIRE(out.find("\xE2\x80\xA9") == std::string::npos);
  DVFUZZ_REQUIRE(dv::decodeValue(out, dv::kLenientRules).Result == dv::Decoded::Status::Ok);
}

void checkTableOutput(const std::string& out) {
  DVFUZZ_REQUIRE(dv::isValidUtf8(out));
  for (const char c : out) {
    const auto u = static_cast<unsigned char>(c);
    DVFUZZ_REQUIRE(u >= 0x20 || c == '\n');
    DVFUZZ_REQUIRE(c != '<' && c != '>' && c != '&');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [fields, rest] = dvfuzz::firstLine(dvfuzz::text(data, size));
  const auto [secret, body] = dvfuzz::firstLine(rest);
  dv::Decoded reply = dv::decodeValue(body, dv::kLenientRules);
  // Half of the replies are followed by white space, so that their strings lie sixteen bytes or
  // more from the end of the text, as those of a real reply mostly do: a string is looked at in
  // one pass from where it stands only when that much text follows.
  std::string text(body);
  if (size % 2 == 1) text.append(16, ' ');
  dv::JsonDocument document;
  DVFUZZ_REQUIRE(document.read(std::move(text), dv::kLenientRules) == reply.Result);
  if (reply.Result != dv::Decoded::Status::Ok) return 0;
  DVFUZZ_REQUIRE(dv::toJson(document.toValue(document.root()), dv::JsonWriter::Style::Compact) ==
                 dv::toJson(reply.Value, dv::JsonWriter::Style::Compact));

  const dv::Value masked = dv::redact(reply.Value, {std::string(secret)});
  checkRedacted(reply.Value, masked, secret);

  dv::Value shown;
  std::string_view projected = fields;
  try {
    shown = dv::project(masked.clone(), fields);
    if (!fields.empty()) DVFUZZ_REQUIRE(shown.isObject() && !shown.members().empty());
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(f, {"字段路径过长", "字段路径无效"});
    shown = masked.clone();
    projected = {};
  }
  const std::vector<std::string> secrets = {std::string(secret)};

  dv::StringOutput json;
  dv::emit(json, shown, "json");
  checkJsonOutput(json.Text);
  dv::StringOutput jsonReply;
  dv::emitReply(jsonReply, document, secrets, projected, "json");
  DVFUZZ_REQUIRE(jsonReply.Text == json.Text);

  dv::StringOutput table;
  std::string tableFailure;
  try {
    dv::emit(table, shown, "table");
    if (!shown.isArray()) DVFUZZ_REQUIRE(table.Text == json.Text);
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(f, {"table 需要对象数组"});
    tableFailure = f.message();
  }
  checkTableOutput(table.Text);
  dv::StringOutput tableReply;
  std::string tableReplyFailure;
  try {
    dv::emitReply(tableReply, document, secrets, projected, "table");
  } catch (const dv::Failure& f) {
    tableReplyFailure = f.message();
  }
  DVFUZZ_REQUIRE(tableReply.Text == table.Text && tableReplyFailure == tableFailure);
  return 0;
}
