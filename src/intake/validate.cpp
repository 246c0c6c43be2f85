#include "intake/validate.h"

#include <cerrno>
#include <cstdlib>

#include <re2/re2.h>

#include <array>
#include <string>
#include <system_error>

#include "base/failure.h"
#include "base/json_reader.h"
#include "base/patterns.h"
#include "base/utf8.h"
#include "intake/request_path.h"

namespace dv {

namespace {

constexpr std::size_t kMaxDepth = 24;
constexpr std::size_t kMaxArray = 1000;
constexpr std::size_t kMaxString = 131072;

constexpr std::array<std::string_view, 10> kIdentityKeys = {
    "uid",    "user_id", "client_id",   "admin_id", "authorization",
    "cookie", "s",       "_controller", "_action",  "_plugin",
};

// Object keys may also be 1 to 18 digits, leading zeros allowed.
bool isNumericKey(std::string_view key) {
  static const RE2& re = compiledPattern("[0-9]{1,18}");
  return fullMatch(re, key);
}

bool isOrderingField(std::string_view s) {
  static const RE2& re = compiledPattern("[A-Za-z][A-Za-z0-9_]{0,63}");
  return fullMatch(re, s);
}

bool isIdentityKey(std::string_view key) {
  const std::string lower = toLowerUnicode(key);
  for (std::string_view k : kIdentityKeys) {
    if (lower == k) return true;
  }
  return false;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text form of a string or a number. The text forms of the other kinds ("true", "false",
// "<nil>", "[...]" and "map[...]") are never numbers, IDs or sort words, so callers that only
// accept those need no more.
const std::string* scalarText(const Value& v) {
  return v.isString() || v.isNumber() ? &v.text() : nullptr;
}

// True when `text` is a decimal number (an optional sign; digits with an optional "." and
// optional digits, or "." and digits; an optional exponent) whose value is finite as a 64-bit
// floating-point number and not below zero. Zero passes with either sign; any other negative
// value fails however small it is. Decided on the digits, so no length or exponent misleads it.
bool isNonNegativeFiniteDecimal(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t intStart = i;
  while (i < n && isDigit(text[i])) ++i;
  const std::string_view intDigits = text.substr(intStart, i - intStart);
  std::string_view fracDigits;
  if (i < n && text[i] == '.') {
    const std::size_t fracStart = ++i;
    while (i < n && isDigit(text[i])) ++i;
    fracDigits = text.substr(fracStart, i - fracStart);
  }
  if (intDigits.empty() && fracDigits.empty()) return false;

  // The exponent saturates far beyond any finite double; the digits before it are bounded by
  // the length of the text, so the sums below cannot overflow.
  constexpr std::int64_t kExponentCap = 1'000'000'000'000;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    const std::size_t expStart = i;
    for (; i < n && isDigit(text[i]); ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == expStart) return false;
    if (exponentNegative) exponent = -exponent;
  }
  if (i != n) return false;

  std::string digits(intDigits);
  digits.append(fracDigits);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return true;
  if (negative) return false;
  const std::size_t last = digits.find_last_not_of('0');

  // The value lies in [10^(q-1), 10^q).
  const std::int64_t q =
      static_cast<std::int64_t>(intDigits.size()) - static_cast<std::int64_t>(first) + exponent;
  if (q > 310) return false;
  if (q < -330) return true;
  std::string normal(1, digits[first]);
  if (last > first) {
    normal += '.';
    normal.append(digits, first + 1, last - first);
  }
  normal += 'e';
  normal += std::to_string(q - 1);
  // strtod rather than from_chars: the latter would make the program load libm at every start.
  // The text is plain decimal by now, and the program never leaves the "C" locale.
  errno = 0;
  std::strtod(normal.c_str(), nullptr);
  if (errno != ERANGE) return true;
  // Out of range: a tiny value rounds to zero, a large one to infinity.
  return q <= 0;
}

bool isJsonText(std::string_view text) {
  JsonReader reader(text);
  for (;;) {
    const JsonReader::Token t = reader.next();
    if (t == JsonReader::Token::End) return true;
    if (t == JsonReader::Token::Error) return false;
  }
}

void checkSpecialKey(const std::string& key, const Value& value) {
  std::int64_t most = 0;
  if (key == "page") {
    most = 1000;
  } else if (key == "limit" || key == "qty") {
    most = 100;
  }
  if (most != 0) {
    const std::string* text = scalarText(value);
    const std::optional<std::int64_t> n = text ? decimalInteger(*text) : std::nullopt;
    if (!n || *n < 1 || *n > most) fail("参数 " + key + " 不在允许范围内");
  } else if (key == "sort") {
    const std::string* text = scalarText(value);
    const std::string upper = text ? toUpperUnicode(*text) : std::string();
    if (upper != "ASC" && upper != "DESC") fail("sort 只能为 ASC/DESC");
  } else if (key == "orderby") {
    if (!isOrderingField(textForm(value))) fail("orderby 字段无效");
  }
}

bool isResourceId(const Parameter& param) {
  return param.Required && param.Type == "int" &&
         (param.Name == "id" || param.Name.ends_with("_id"));
}

}  // namespace

std::vector<std::string> resourceIdParameters(const Operation& op) {
  std::vector<std::string> names;
  for (const Parameter& param : op.Params) {
    if (isResourceId(param)) names.emplace_back(param.Name);
  }
  std::string_view rest = op.Path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.starts_with(':')) names.emplace_back(segment.substr(1));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return names;
}

const Parameter* findParameter(const Operation& op, std::string_view name) {
  for (auto it = op.Params.rbegin(); it != op.Params.rend(); ++it) {
    if (it->Name == name) return &*it;
  }
  return nullptr;
}

void validateTree(const Value& value, std::size_t depth) {
  if (depth > kMaxDepth) fail("参数嵌套过深");
  switch (value.kind()) {
    case Value::Kind::Null:
      fail("不接受 null 参数");
    case Value::Kind::Object:
      for (const Value::Member& m : value.members()) {
        if (isIdentityKey(m.Key)) fail("禁止传入身份或路由控制字段");
        if (!matchesNamePattern(m.Key) && !isNumericKey(m.Key)) fail("参数字段名称无效");
        validateTree(m.Value, depth + 1);
      }
      return;
    case Value::Kind::Array:
      if (value.items().size() > kMaxArray) fail("数组过长");
      for (const Value& item : value.items()) validateTree(item, depth + 1);
      return;
    case Value::Kind::String: {
      const std::string& s = value.text();
      if (s.size() > kMaxString || s.find('\0') != std::string::npos || !isValidUtf8(s)) {
        fail("字符串长度或字符无效");
      }
      return;
    }
    case Value::Kind::Number:
    case Value::Kind::Bool:
      return;
  }
}

void validateType(const Value& value, const Parameter& param) {
  const std::string type = toLowerUnicode(param.Type);
  if (type == "int" || type == "integer") {
    const std::string* text = scalarText(value);
    if (!text || !decimalInteger(*text)) fail("必须是整数");
  } else if (type == "float" || type == "price" || type == "number") {
    const std::string* text = scalarText(value);
    if (!text || !isNonNegativeFiniteDecimal(*text)) fail("必须是数字");
  } else if (type == "string") {
    if (!value.isString()) fail("必须是字符串");
  } else if (type == "json") {
    if (value.isString() && !isJsonText(value.text())) fail("必须是有效 JSON");
  } else if (type == "array") {
    if (!value.isObject() && !value.isArray()) fail("必须是对象或数组");
  } else if (type == "array[]") {
    if (!value.isArray()) fail("必须是数组");
  }
}

void validateInput(const Value& params, const Operation& op) {
  validateTree(params, 0);

  const bool unstructured = op.SchemaMode == "unstructured";
  for (const Value::Member& m : params.members()) {
    const Parameter* param = findParameter(op, m.Key);
    if (param == nullptr) {
      if (unstructured) continue;
      fail("未知参数 " + m.Key + "；先查看 --help");
    }
    try {
      validateType(m.Value, *param);
    } catch (const Failure& f) {
      fail("参数 " + m.Key + " " + f.message());
    }
  }

  for (const Parameter& param : op.Params) {
    if (!param.Required) continue;
    const Value* value = params.find(param.Name);
    if (value == nullptr || (value->isString() && value->text().empty())) {
      fail("缺少必填参数 " + std::string(param.Name));
    }
    if (isResourceId(param)) {
      const std::string* text = scalarText(*value);
      if (!text || !matchesIdPattern(*text)) fail("资源 ID 必须为正整数");
    }
  }

  for (const Value::Member& m : params.members()) checkSpecialKey(m.Key, m.Value);

  operationPath(params, op);
}

}  // namespace dv
