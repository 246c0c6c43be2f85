// The strict decoder as parameter documents and structured option values reach it: any bytes
// give an object or one of the documented messages, an accepted document is written back and
// read again unchanged, and an option value decodes exactly like the same text in a document
// (without the byte-order mark a document may begin with).
#include <span>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "base/json_writer.h"
#include "cli/options.h"
#include "fuzz_support.h"

namespace {

dv::Parameter parameter(std::string_view name, std::string_view type) {
  dv::Parameter p;
  p.Name = name;
  p.Type = type;
  return p;
}

const dv::Operation& structuredOperation() {
  static const dv::Operation op = [] {
    dv::Operation o;
    o.Service = "fuzz";
    o.Action = "Structured";
    o.Method = "POST";
    o.Path = "/v1/fuzz";
    o.Risk = "read";
    o.Enabled = true;
    o.Params = {parameter("items", "array[]"), parameter("shape", "array"),
                parameter("doc", "json"), parameter("name", "string")};
    return o;
  }();
  return op;
}

// The document decoded strictly and written compactly; empty when it is refused.
std::string checkDocument(std::string_view bytes) {
  try {
    const dv::Value v = dv::decodeObject(bytes);
    DVFUZZ_REQUIRE(bytes.size() <= 262144 && v.isObject());
    const std::string written = dv::toJson(v, dv::JsonWriter::Style::Compact);
    const dv::Decoded again = dv::decodeValue(written, dv::kLenientRules);
    DVFUZZ_REQUIRE(again.Result == dv::Decoded::Status::Ok);
    if (dvfuzz::allValidUtf8(v)) {
      // Without bytes to replace, what the writer wrote is the same value, and strict again.
      const dv::Decoded strict = dv::decodeValue(written, dv::kStrictRules);
      DVFUZZ_REQUIRE(strict.Result == dv::Decoded::Status::Ok);
      DVFUZZ_REQUIRE(dv::toJson(strict.Value, dv::JsonWriter::Style::Compact) == written);
    }
    return written;
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(f,
                           {"参数超过 256 KiB", "参数必须是有效 JSON，禁止重复键或超过 24 层嵌套",
                            "JSON 后存在额外内容", "参数必须是 JSON 对象",
                            "文件为 UTF-16 编码；请以 UTF-8 保存后重试"});
    return {};
  }
}

void checkStructuredOption(std::string_view bytes, const std::string& document) {
  for (const char* name : {"--items", "--shape", "--doc"}) {
    const std::vector<std::string> words = {name, std::string(bytes)};
    try {
      const dv::Options o = dv::parseOptions(words, structuredOperation());
      const dv::Value* v = o.Params.find(std::string_view(name).substr(2));
      DVFUZZ_REQUIRE(v != nullptr);
      if (!document.empty()) {
        DVFUZZ_REQUIRE(dv::toJson(*v, dv::JsonWriter::Style::Compact) == document);
      }
    } catch (const dv::Failure& f) {
      dvfuzz::requireMessage(f, {"结构化参数超过 256 KiB", "结构化参数必须为有效 JSON，禁止重复键",
                                 "结构化 JSON 后存在额外内容"});
      DVFUZZ_REQUIRE(document.empty());
    }
  }
}

// The input split at NUL bytes as the words after an Action: only ever a Failure.
void checkWords(std::string_view bytes) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = bytes.find('\0', start);
    words.emplace_back(bytes.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  try {
    const dv::Options o = dv::parseOptions(words, structuredOperation());
    DVFUZZ_REQUIRE(o.Timeout.count() >= 1 && o.Timeout.count() <= 120);
    DVFUZZ_REQUIRE(o.Output == "json" || o.Output == "table");
  } catch (const dv::Failure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = dvfuzz::text(data, size);
  const std::string document = checkDocument(bytes);
  // A document may begin with a UTF-8 byte-order mark, which is passed over once (a second
  // mark is text, and no JSON); an option value may not, and is compared with the document that
  // follows the mark.
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  const bool marked = bytes.starts_with(kMark);
  if (marked) {
    const std::string_view rest = bytes.substr(kMark.size());
    DVFUZZ_REQUIRE(rest.starts_with(kMark) ? document.empty() : document == checkDocument(rest));
  }
  checkStructuredOption(bytes, marked ? std::string() : document);
  checkWords(bytes);
  return 0;
}
