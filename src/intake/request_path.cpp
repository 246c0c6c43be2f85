#include "intake/request_path.h"

#include <map>

#include "base/failure.h"
#include "base/patterns.h"

namespace dv {

namespace {

// The flattened entries, and the length of the query they make before escaping (which only
// ever lengthens it).
struct Form {
  std::map<std::string, std::string> Entries;
  std::size_t Size = 0;
};

// Every occurrence of `from` in `text` replaced by `to`, scanning left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Adds `value` to the form under `key`: scalars as their text form, objects and arrays
// flattened into "key[member]" and "key[index]" entries (empty ones add nothing). Stops, and
// returns false, as soon as the entries make a query longer than `limit`: nested keys repeat
// their whole path, so a small document can flatten into a vast form.
bool formValue(Form& form, const std::string& key, const Value& value, std::size_t limit) {
  if (value.isObject()) {
    for (const Value::Member& m : value.members()) {
      if (!formValue(form, key + "[" + m.Key + "]", m.Value, limit)) return false;
    }
  } else if (value.isArray()) {
    const std::vector<Value>& items = value.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!formValue(form, key + "[" + std::to_string(i) + "]", items[i], limit)) return false;
    }
  } else {
    auto [at, added] = form.Entries.try_emplace(key);
    // An entry is "key=value", with "&" before all but the first.
    if (added) form.Size += key.size() + 1 + (form.Entries.size() > 1 ? 1 : 0);
    form.Size -= at->second.size();
    at->second = textForm(value);
    form.Size += at->second.size();
  }
  return form.Size <= limit;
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

std::optional<std::string> encodeForm(const Value& params, std::size_t limit) {
  Form form;
  for (const Value::Member& m : params.members()) {
    if (!formValue(form, m.Key, m.Value, limit)) return std::nullopt;
  }
  std::string query;
  for (const auto& [key, value] : form.Entries) {
    if (!query.empty()) query += '&';
    appendQueryEscaped(query, key);
    query += '=';
    appendQueryEscaped(query, value);
  }
  if (query.size() > limit) return std::nullopt;
  return query;
}

}  // namespace dv
