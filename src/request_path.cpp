#include "request_path.h"

#include <map>

#include "failure.h"
#include "patterns.h"

namespace dv {

namespace {

using Form = std::map<std::string, std::string>;

// Every occurrence of `from` in `text` replaced by `to`, scanning left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Adds `value` to the form under `key`: scalars as their text form, objects and arrays
// flattened into "key[member]" and "key[index]" entries (empty ones add nothing).
void formValue(Form& form, const std::string& key, const Value& value) {
  if (value.isObject()) {
    for (const Value::Member& m : value.members())
      formValue(form, key + "[" + m.key + "]", m.value);
  } else if (value.isArray()) {
    const std::vector<Value>& items = value.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      formValue(form, key + "[" + std::to_string(i) + "]", items[i]);
    }
  } else {
    form[key] = textForm(value);
  }
}

// The query-component escaping: unreserved ASCII stays, a space becomes "+", every other byte
// becomes "%" and two upper-case hexadecimal digits.
void appendQueryEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string operationPath(const Value& params, const Operation& op) {
  const std::string_view tmpl = op.Path;
  std::string path(tmpl);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = tmpl.find('/', start);
    const std::string_view segment = tmpl.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.starts_with(':')) {
      const std::string_view name = segment.substr(1);
      const Value* value = params.find(name);
      // Only strings and numbers have a text form that can be an ID.
      if (value == nullptr || !(value->isString() || value->isNumber()) ||
          !matchesIdPattern(value->text())) {
        fail("路径参数 " + std::string(name) + " 必须为正整数 ID");
      }
      replaceAll(path, segment, value->text());
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!path.starts_with('/') || path.find_first_of("?#\\") != std::string::npos ||
      path.find("..") != std::string::npos || path.find("//") != std::string::npos) {
    fail("路径无效");
  }
  return path;
}

std::string encodeForm(const Value& params) {
  Form form;
  for (const Value::Member& m : params.members()) formValue(form, m.key, m.value);
  std::string query;
  for (const auto& [key, value] : form) {
    if (!query.empty()) query += '&';
    appendQueryEscaped(query, key);
    query += '=';
    appendQueryEscaped(query, value);
  }
  return query;
}

}  // namespace dv
