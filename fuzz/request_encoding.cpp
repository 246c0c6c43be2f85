// The request path and the query string over decoded parameter maps. Input: a path template on
// the first line, a parameter document after it.
//
// What must hold: a filled path starts with "/", carries only the template's text and IDs, and
// nothing that leaves the template's path; the query string reads back, entry by entry, as the
// flattened parameters in byte order of their keys.
#include <map>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "fuzz_support.h"
#include "intake/request_path.h"

namespace {

void checkPath(std::string_view tmpl, const dv::Value& params) {
  dv::Operation op;
  op.Path = tmpl;
  try {
    const std::string path = dv::operationPath(params, op);
    DVFUZZ_REQUIRE(path.starts_with('/'));
    DVFUZZ_REQUIRE(path.find_first_of("?#\\") == std::string::npos);
    DVFUZZ_REQUIRE(path.find("..") == std::string::npos && path.find("//") == std::string::npos);
  } catch (const dv::Failure& f) {
    const std::string& m = f.message();
    if (m == "路径无效") return;
    DVFUZZ_REQUIRE(m.starts_with("路径参数 ") && m.ends_with(" 必须为正整数 ID"));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// The bytes of one escaped query component; each byte has exactly one escaped form.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (unreserved(c)) {
      out += c;
    } else if (c == '+') {
      out += ' ';
    } else {
      DVFUZZ_REQUIRE(c == '%' && i + 2 < s.size());
      const int hi = hexValue(s[i + 1]);
      const int lo = hexValue(s[i + 2]);
      DVFUZZ_REQUIRE(hi >= 0 && lo >= 0);
      const char decoded = static_cast<char>(hi * 16 + lo);
      DVFUZZ_REQUIRE(decoded != ' ' && !unreserved(decoded));
      out += decoded;
      i += 2;
    }
  }
  return out;
}

// The parameters flattened: nested members and elements as key[name] and key[index], visited
// depth first in order, so that of two equal keys the later one sets the value.
std::map<std::string, std::string> flattened(const dv::Value& params) {
  std::map<std::string, std::string> form;
  std::vector<std::pair<std::string, const dv::Value*>> work;  // popped from the back
  const auto& top = params.members();
  for (auto m = top.rbegin(); m != top.rend(); ++m) work.emplace_back(m->Key, &m->Value);
  while (!work.empty()) {
    auto [key, v] = work.back();
    work.pop_back();
    if (v->isObject()) {
      const auto& members = v->members();
      for (auto m = members.rbegin(); m != members.rend(); ++m) {
        work.emplace_back(key + "[" + m->Key + "]", &m->Value);
      }
    } else if (v->isArray()) {
      for (std::size_t i = v->items().size(); i-- > 0;) {
        work.emplace_back(key + "[" + std::to_string(i) + "]", &v->items()[i]);
      }
    } else {
      form[key] = dv::textForm(*v);
    }
  }
  return form;
}

// True when a key anywhere in `v` holds a bracket: only then can two entries flatten to one key.
bool bracketedKey(const dv::Value& v) {
  std::vector<const dv::Value*> work{&v};
  while (!work.empty()) {
    const dv::Value* at = work.back();
    work.pop_back();
    if (at->isArray()) {
      for (const dv::Value& item : at->items()) work.push_back(&item);
    } else if (at->isObject()) {
      for (const dv::Value::Member& m : at->members()) {
        if (m.Key.find_first_of("[]") != std::string::npos) return true;
        work.push_back(&m.Value);
      }
    }
  }
  return false;
}

void checkQuery(const dv::Value& params) {
  const std::string query = dv::encodeForm(params).value();
  const std::map<std::string, std::string> expected = flattened(params);
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t start = 0;
  while (!query.empty()) {
    const std::size_t amp = query.find('&', start);
    const std::string_view entry = std::string_view(query).substr(
        start, amp == std::string::npos ? std::string::npos : amp - start);
    const std::size_t eq = entry.find('=');
    DVFUZZ_REQUIRE(eq != std::string_view::npos && entry.find('=', eq + 1) == std::string::npos);
    entries.emplace_back(unescape(entry.substr(0, eq)), unescape(entry.substr(eq + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  DVFUZZ_REQUIRE(entries.size() == expected.size());
  std::size_t i = 0;
  for (const auto& [key, value] : expected) {
    DVFUZZ_REQUIRE(entries[i].first == key && entries[i].second == value);
    ++i;
  }
  // The bound: never a longer query, and (keys being distinct) never a refusal of one that fits.
  if (!query.empty()) DVFUZZ_REQUIRE(!dv::encodeForm(params, query.size() - 1));
  if (!bracketedKey(params)) DVFUZZ_REQUIRE(dv::encodeForm(params, query.size()) == query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [tmpl, document] = dvfuzz::firstLine(dvfuzz::text(data, size));
  dv::Decoded params = dv::decodeValue(document, dv::kStrictRules);
  if (params.Result != dv::Decoded::Status::Ok || !params.Value.isObject()) return 0;
  checkPath(tmpl, params.Value);
  checkQuery(params.Value);
  return 0;
}
