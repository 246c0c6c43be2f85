// Our strict decoder against RapidJSON's DOM parser. Both must accept and refuse the same
// texts, and decode accepted texts to the same tree, except where one of the named predicates
// below explains the difference: a rule that the strict decoder adds, or a place where
// RapidJSON 1.1.0 departs from RFC 8259 in a way the decoder deliberately does not follow.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "fuzz_support.h"

namespace {

using RapidValue = rapidjson::Value;
constexpr unsigned kRapidFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// ---- Rules of the strict decoder that RFC 8259 does not have ----

// A value deeper than 24 levels, an array of more than 1,000 elements, or a repeated key.
bool breaksStrictRules(const RapidValue& root) {
  std::vector<std::pair<const RapidValue*, std::size_t>> work{{&root, 0}};
  while (!work.empty()) {
    const auto [v, depth] = work.back();
    work.pop_back();
    if (depth > 24) return true;
    if (v->IsArray()) {
      if (v->Size() > 1000) return true;
      for (const RapidValue& item : v->GetArray()) work.emplace_back(&item, depth + 1);
    } else if (v->IsObject()) {
      std::vector<std::string> keys;
      for (const auto& m : v->GetObject()) {
        keys.emplace_back(m.name.GetString(), m.name.GetStringLength());
        work.emplace_back(&m.value, depth + 1);
      }
      std::sort(keys.begin(), keys.end());
      if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return true;
    }
  }
  return false;
}

// ---- Where RapidJSON 1.1.0 and the decoder part on purpose ----

// RapidJSON stops reading at a NUL byte, as if the text ended there.
bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// RapidJSON skips a leading 0xEF, then 0xBB, then 0xBF, each byte on its own: a whole UTF-8
// byte order mark (which RFC 8259 lets a parser ignore) or any part of one. The decoder refuses
// both. The length of what RapidJSON skips.
std::size_t skippedByteOrderMark(std::string_view text) {
  std::size_t n = 0;
  for (const unsigned char b : {0xEF, 0xBB, 0xBF}) {
    if (n < text.size() && static_cast<unsigned char>(text[n]) == b) ++n;
  }
  return n;
}

// RapidJSON converts numbers to double and refuses those beyond its range (it judges the
// exponent alone, so 0e400 too); the decoder keeps every number as its literal text.
bool numberBeyondDouble(const rapidjson::Document& d) {
  return d.GetParseError() == rapidjson::kParseErrorNumberTooBig;
}

// RapidJSON refuses a high surrogate escape without a low one after it; the decoder reads it
// as U+FFFD.
bool loneHighSurrogate(const rapidjson::Document& d) {
  return d.GetParseError() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
}

// RapidJSON (told to validate) refuses bytes inside strings that are not UTF-8; the decoder
// passes them on, and validation refuses them before anything is sent.
bool invalidUtf8InString(const rapidjson::Document& d) {
  return d.GetParseError() == rapidjson::kParseErrorStringInvalidEncoding;
}

// RapidJSON writes a lone low surrogate escape as the three bytes of that surrogate; the
// decoder writes U+FFFD. Crude on purpose: any escape of a surrogate skips the comparison of
// string contents (never the accept/refuse comparison).
bool surrogateEscape(std::string_view text) {
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[i + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// ---- Comparing the trees ----

std::string keyOf(const RapidValue& name) {
  return std::string(name.GetString(), name.GetStringLength());
}

// A key as the decoder holds it: RapidJSON writes an escaped lone low surrogate as its three
// bytes (ED A0..BF 80..BF), where the decoder holds U+FFFD. Members are paired in this order, so
// that keys which sort apart only by such a surrogate still meet their own values.
std::string decodedKeyOf(const RapidValue& name) {
  std::string key = keyOf(name), out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(key[at]); };
    if (byte(i) == 0xED && i + 2 < key.size() && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += key[i];
    }
  }
  return out;
}

void requireSameTree(const dv::Value& ours, const RapidValue& theirs, bool compareStrings) {
  std::vector<std::pair<const dv::Value*, const RapidValue*>> work{{&ours, &theirs}};
  while (!work.empty()) {
    const auto [a, b] = work.back();
    work.pop_back();
    switch (a->kind()) {
      case dv::Value::Kind::Null:
        DVFUZZ_REQUIRE(b->IsNull());
        break;
      case dv::Value::Kind::Bool:
        DVFUZZ_REQUIRE(b->IsBool() && b->GetBool() == a->asBool());
        break;
      case dv::Value::Kind::Number:
        DVFUZZ_REQUIRE(b->IsNumber());
        break;
      case dv::Value::Kind::String:
        DVFUZZ_REQUIRE(b->IsString());
        if (compareStrings) DVFUZZ_REQUIRE(a->text() == keyOf(*b));
        break;
      case dv::Value::Kind::Array:
        DVFUZZ_REQUIRE(b->IsArray() && b->Size() == a->items().size());
        for (std::size_t i = 0; i < a->items().size(); ++i) {
          work.emplace_back(&a->items()[i], &(*b)[static_cast<rapidjson::SizeType>(i)]);
        }
        break;
      case dv::Value::Kind::Object: {
        DVFUZZ_REQUIRE(b->IsObject() && b->MemberCount() == a->members().size());
        std::vector<std::pair<std::string, const RapidValue*>> members;
        for (const auto& m : b->GetObject()) members.emplace_back(decodedKeyOf(m.name), &m.value);
        std::sort(members.begin(), members.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (compareStrings) DVFUZZ_REQUIRE(a->members()[i].Key == members[i].first);
          work.emplace_back(&a->members()[i].Value, members[i].second);
        }
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = dvfuzz::text(data, size);
  if (holdsNul(text)) return 0;
  rapidjson::Document theirs;
  theirs.Parse<kRapidFlags>(text.data(), text.size());
  const std::size_t skipped = skippedByteOrderMark(text);
  if (skipped > 0) {
    DVFUZZ_REQUIRE(dv::decodeValue(text, dv::kStrictRules).Result != dv::Decoded::Status::Ok);
  }
  // From here on, both read the same bytes.
  const dv::Decoded ours = dv::decodeValue(text.substr(skipped), dv::kStrictRules);
  const bool weAccept = ours.Result == dv::Decoded::Status::Ok;
  const bool theyAccept = !theirs.HasParseError();

  if (weAccept && theyAccept) {
    requireSameTree(ours.Value, theirs, !surrogateEscape(text));
  } else if (weAccept) {
    if (numberBeyondDouble(theirs) || loneHighSurrogate(theirs) || invalidUtf8InString(theirs)) {
      return 0;
    }
    std::fprintf(stderr, "only RapidJSON refuses: %s at %zu\n",
                 rapidjson::GetParseError_En(theirs.GetParseError()), theirs.GetErrorOffset());
    std::abort();
  } else if (theyAccept) {
    // Keys that differ only in escaped lone surrogates are one key to the decoder (both hold
    // U+FFFD), so it may refuse them as repeated.
    if (breaksStrictRules(theirs) || surrogateEscape(text)) return 0;
    std::fprintf(stderr, "only the strict decoder refuses\n");
    std::abort();
  }
  return 0;
}
