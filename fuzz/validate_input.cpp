// Parameter validation over strictly decoded documents, against two catalog rows (one with a
// declared schema, one unstructured). Input: the parameter document.
//
// What must hold: validation only ever fails with a message; parameters that pass are valid
// UTF-8 without null, build the row's path, and are carried by the request body exactly; the
// check of decimal types agrees with the C library's reading of the same digits.
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/json_decode.h"
#include "base/json_writer.h"
#include "fuzz_support.h"
#include "intake/request_path.h"
#include "intake/validate.h"

namespace {

dv::Parameter parameter(std::string_view name, std::string_view type, bool required = false) {
  dv::Parameter p;
  p.Name = name;
  p.Type = type;
  p.Required = required;
  return p;
}

dv::Operation operation(std::string_view schemaMode) {
  dv::Operation o;
  o.Service = "fuzz";
  o.Action = "Validate";
  o.Method = "POST";
  o.Path = "/v1/hosts/:id/disks/:disk_id";
  o.Risk = "write";
  o.Enabled = true;
  o.SchemaMode = schemaMode;
  o.Params = {parameter("id", "int", true),  parameter("disk_id", "int", true),
              parameter("name", "string"),   parameter("price", "price"),
              parameter("ratio", "float"),   parameter("size", "number"),
              parameter("count", "integer"), parameter("tags", "array[]"),
              parameter("shape", "array"),   parameter("doc", "json")};
  return o;
}

bool noNull(const dv::Value& v) {
  std::vector<const dv::Value*> work{&v};
  while (!work.empty()) {
    const dv::Value* at = work.back();
    work.pop_back();
    if (at->isNull()) return false;
    if (at->isArray()) {
      for (const dv::Value& item : at->items()) work.push_back(&item);
    } else if (at->isObject()) {
      for (const dv::Value::Member& m : at->members()) work.push_back(&m.Value);
    }
  }
  return true;
}

void checkValidation(const dv::Value& params, const dv::Operation& op) {
  try {
    dv::validateInput(params, op);
  } catch (const dv::Failure& f) {
    DVFUZZ_REQUIRE(!f.message().empty());
    return;
  }
  DVFUZZ_REQUIRE(dvfuzz::allValidUtf8(params) && noNull(params));
  dv::operationPath(params, op);
  const std::string body = dv::toJson(params, dv::JsonWriter::Style::Compact);
  const dv::Decoded sent = dv::decodeValue(body, dv::kStrictRules);
  DVFUZZ_REQUIRE(sent.Result == dv::Decoded::Status::Ok);
  DVFUZZ_REQUIRE(dv::toJson(sent.Value, dv::JsonWriter::Style::Compact) == body);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign; digits with an optional "." and optional digits, or "." and digits; an
// optional exponent. Sets `zero` when every digit before the exponent is 0.
bool decimalForm(std::string_view s, bool& zero) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  zero = true;
  for (; i < s.size() && isDigit(s[i]); ++i, ++digits) zero = zero && s[i] == '0';
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits) zero = zero && s[i] == '0';
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// "float", "price" and "number" accept a decimal text whose value is zero, or not negative and
// finite as a double.
void checkDecimal(const dv::Value& v) {
  static const dv::Parameter price = parameter("price", "price");
  bool accepted = true;
  try {
    dv::validateType(v, price);
  } catch (const dv::Failure& f) {
    DVFUZZ_REQUIRE(f.message() == "必须是数字");
    accepted = false;
  }
  bool zero = false;
  bool expected = false;
  if ((v.isString() || v.isNumber()) && decimalForm(v.text(), zero)) {
    const std::string text = v.text();
    expected = zero || (text[0] != '-' && std::isfinite(std::strtod(text.c_str(), nullptr)));
  }
  DVFUZZ_REQUIRE(accepted == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dv::Operation declared = operation("");
  static const dv::Operation unstructured = operation("unstructured");
  const std::string_view bytes = dvfuzz::text(data, size);
  if (bytes.find('\0') == std::string_view::npos)
    checkDecimal(dv::Value::string(std::string(bytes)));
  dv::Decoded params = dv::decodeValue(bytes, dv::kStrictRules);
  if (params.Result != dv::Decoded::Status::Ok || !params.Value.isObject()) return 0;
  checkValidation(params.Value, declared);
  checkValidation(params.Value, unstructured);
  for (const dv::Value::Member& m : params.Value.members()) checkDecimal(m.Value);
  return 0;
}
