/*
 * Decodes JSON text by indexing it in a JsonDocument and building values only from an Ok result;
 * parameter bytes are first held to 262144 bytes and judged for encoding, then decoded under the
 * strict rules.
 */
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

std::string_view documentText(std::string_view bytes) {
  using namespace std::string_view_literals;
  const std::string_view head = bytes.substr(0, 4);
  // JSON begins with ASCII, so an opening brace in UTF-16 without a mark already shows a zero
  // byte, as 7B 00 or 00 7B.
  if (bytes.starts_with("\xFF\xFE"sv) || bytes.starts_with("\xFE\xFF"sv) ||
      head.find('\0') != std::string_view::npos) {
    fail("文件为 UTF-16 编码；请以 UTF-8 保存后重试");
  }
  if (bytes.starts_with("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
  return bytes;
}

Value decodeObject(std::string_view bytes) {
  if (bytes.size() > 262144) fail("参数超过 256 KiB");
  Decoded d = decodeValue(documentText(bytes), kStrictRules);
  if (d.Result == Decoded::Status::Invalid) {
    fail("参数必须是有效 JSON，禁止重复键或超过 24 层嵌套");
  }
  if (d.Result == Decoded::Status::Trailing) fail("JSON 后存在额外内容");
  if (!d.Value.isObject()) fail("参数必须是 JSON 对象");
  return std::move(d.Value);
}

}  // namespace dv
