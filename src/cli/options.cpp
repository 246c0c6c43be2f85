/*
 * Turns an operation's words into Options in one pass from left to right. Flags stand alone, while
 * every other option consumes the word after it. A name that is not a fixed option must be a
 * parameter the operation declares, and it is screened for secrets and repeats before its value is
 * stored. The first bad word throws, so a partly filled Options never reaches the caller.
 */
#include "cli/options.h"

#include "base/failure.h"
#include "base/json_decode.h"
#include "base/patterns.h"
#include "intake/validate.h"
#include "output/redact.h"

namespace dv {

namespace {

constexpr std::size_t kMaxStructuredBytes = 262144;

bool isStructured(std::string_view type) {
  return type == "array[]" || type == "array" || type == "json";
}

// The size is checked before decoding, so oversized text is refused without being parsed.
Value structuredValue(std::string_view text) {
  if (text.size() > kMaxStructuredBytes) fail("结构化参数超过 256 KiB");
  Decoded d = decodeValue(text, kStrictRules);
  if (d.Result == Decoded::Status::Invalid) fail("结构化参数必须为有效 JSON，禁止重复键");
  if (d.Result == Decoded::Status::Trailing) fail("结构化 JSON 后存在额外内容");
  return std::move(d.Value);
}

}  // namespace

Options parseOptions(std::span<const std::string> words, const Operation& op) {
  Options o;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Help does not end the loop, so a bad word after it still fails.
    if (word == "--help" || word == "-h") {
      o.Help = true;
      continue;
    }
    if (word == "--execute") {
      if (o.Execute) fail("重复 execute");
      o.Execute = true;
      continue;
    }
    // Refusing an option that is the last word keeps the ++i below within range.
    if (word.size() < 2 || !word.starts_with("--") || i + 1 == words.size()) {
      fail("参数格式应为 --字段 值");
    }
    // The next word is the value whatever it looks like: "--fields --execute" stores "--execute"
    // as the projection and leaves Execute false.
    const std::string& value = words[++i];

    if (word == "--input") {
      o.Input = value;
    } else if (word == "--fields") {
      o.Fields = value;
    } else if (word == "--output") {
      if (value != "json" && value != "table") fail("output 只能 json/table");
      o.Output = value;
    } else if (word == "--timeout") {
      const std::optional<std::int64_t> seconds = decimalInteger(value);
      if (!seconds || *seconds < 1 || *seconds > 120) fail("timeout 范围 1-120 秒");
      o.Timeout = std::chrono::seconds(*seconds);
    } else if (word == "--plan-out") {
      o.PlanOut = value;
    } else if (word == "--approved-plan") {
      o.ApprovedPlan = value;
    } else {
      // Fixed options are matched first, so a declared parameter named "output" cannot be set from
      // here.
      const std::string name = word.substr(2);
      const Parameter* param = findParameter(op, name);
      // The name is shown masked: a word like --password=secret must not echo its secret.
      if (param == nullptr)
        fail("未知参数 " + redact(Value::string(name), {}).text() + "，使用 --help");
      if (matchesSensitiveName(name)) {
        fail("敏感参数禁止通过命令行传入，使用 --input 私有 JSON 文件或标准输入");
      }
      if (o.Params.contains(name)) fail("重复参数");
      o.Params.set(name, isStructured(param->Type) ? structuredValue(value) : Value::string(value));
    }
  }
  return o;
}

}  // namespace dv
