#include "base/json_decode.h"

#include <string>

#include "base/failure.h"
#include "base/json_document.h"

namespace dv {

Decoded decodeValue(std::string_view text, const DecodeRules& rules) {
  JsonDocument document;
  const Decoded::Status result = document.read(std::string(text), rules);
  if (result != Decoded::Status::Ok) return Decoded{result, Value()};
  return Decoded{result, document.toValue(document.root())};
}

Value decodeObject(std::string_view bytes) {
  if (bytes.size() > 262144) fail("参数超过 256 KiB");
  Decoded d = decodeValue(bytes, kStrictRules);
  if (d.Result == Decoded::Status::Invalid) {
    fail("参数必须是有效 JSON，禁止重复键或超过 24 层嵌套");
  }
  if (d.Result == Decoded::Status::Trailing) fail("JSON 后存在额外内容");
  if (!d.Value.isObject()) fail("参数必须是 JSON 对象");
  return std::move(d.Value);
}

}  // namespace dv
