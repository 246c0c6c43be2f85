#include "output/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/byte_scan.h"
#include "base/patterns.h"
#include "base/utf8.h"

namespace dv {

namespace {

constexpr std::string_view kHidden = "[已隐藏]";
constexpr std::string_view kCredentialHidden = "[凭据已隐藏]";
constexpr std::string_view kMobileHidden = "[手机号已隐藏]";
constexpr std::size_t kShortestSecret = 4;

// Compiled on first use and kept for the life of the process: leftmost-first, UTF-8, with ASCII
// "\b" and "\s".
const RE2& compiled(const char* pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  return *new RE2(pattern, options);
}

const RE2& tokenText() {
  static const RE2& re = compiled("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\b");
  return re;
}
const RE2& credentialText() {
  static const RE2& re = compiled(
      "(?i)(password|passwd|pwd|token|secret|api[_-]?key|authorization|cookie|密码|口令)"
      "\\s*[:=：]\\s*[^\\s,;&<>]+");
  return re;
}
const RE2& mobileText() {
  static const RE2& re = compiled("\\b1[3-9][0-9]{9}\\b");
  return re;
}

bool maskedKey(std::string_view key) {
  // A key is judged as the writer shows it: each stray byte is one character, U+FFFD.
  if (!isValidUtf8(key)) return maskedKey(validUtf8(std::string(key)));
  return matchesSensitiveName(key) || matchesPersonalName(key);
}

// Replaces every match of `re` in `text`, left to right and without overlap, by what `rewrite`
// appends for it. Word boundaries at a match's edges see the original neighbouring characters.
// A text without a match is left as it is.
template <typename Rewrite>
void replaceAll(const RE2& re, std::string& text, Rewrite rewrite) {
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = static_cast<std::size_t>(match.data() - text.data());
    out.append(text, pos, start - pos);
    rewrite(out, std::string_view(match.data(), match.size()));
    pos = start + match.size();
    if (match.empty()) {
      // None of the patterns matches empty text; this only keeps the loop finite.
      if (pos < text.size()) out += text[pos];
      ++pos;
    }
  }
  if (pos == 0) return;
  if (pos < text.size()) out.append(text, pos, std::string::npos);
  text = std::move(out);
}

std::string replaceSecret(const std::string& text, const std::string& secret) {
  std::size_t at = text.find(secret);
  if (at == std::string::npos) return text;
  std::string out;
  std::size_t pos = 0;
  while (at != std::string::npos) {
    out.append(text, pos, at - pos);
    out += kHidden;
    pos = at + secret.size();
    at = text.find(secret, pos);
  }
  out.append(text, pos, std::string::npos);
  return out;
}

bool removedControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

// Removes the control characters that are not shown; true when it removed any.
bool removeControls(std::string& text) {
  const char* const end = text.data() + text.size();
  for (const char* p = text.data();; ++p) {
    p = skipNonControlBlocks(p, end);
    while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) ++p;
    if (p == end) return false;  // most texts hold none
    if (removedControl(static_cast<unsigned char>(*p))) break;
    // A tab or a line feed, which stay.
  }
  std::size_t out = 0;
  for (const char c : text) {
    if (!removedControl(static_cast<unsigned char>(c))) text[out++] = c;
  }
  if (out == text.size()) return false;
  text.resize(out);
  return true;
}

bool isEmailLocal(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '%' || c == '+' || c == '-';
}
bool isEmailDomain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}
bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The e-mail step: every match of "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}", found left to
// right without overlap as the regular expression finds them, becomes its first character, "***@"
// and the domain. A match begins where the run of local-part characters before its "@" begins;
// the domain runs to the end of the letters after the last "." of the domain characters that two
// letters follow.
void maskEmails(std::string& text) {
  const std::size_t n = text.size();
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t from = 0;    // where the next match may begin
  for (std::size_t at = text.find('@', from); at != std::string::npos; at = text.find('@', from)) {
    std::size_t start = at;
    while (start > from && isEmailLocal(text[start - 1])) --start;
    std::size_t run = at + 1;
    while (run < n && isEmailDomain(text[run])) ++run;
    std::size_t dot = std::string::npos;
    for (std::size_t k = run >= 3 ? run - 3 : 0; start < at && k >= at + 2; --k) {
      if (text[k] == '.' && isAsciiLetter(text[k + 1]) && isAsciiLetter(text[k + 2])) {
        dot = k;
        break;
      }
    }
    if (dot == std::string::npos) {
      from = at + 1;
      continue;
    }
    std::size_t end = dot + 1;
    while (end < run && isAsciiLetter(text[end])) ++end;
    out.append(text, copied, start - copied);
    out += text[start];
    out += "***@";
    out.append(text, at + 1, end - at - 1);
    copied = from = end;
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

// Whether `text` has eleven ASCII digits in a row, without which no mobile number matches.
bool hasElevenDigits(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    p = skipNonDigitBlocks(p, end);
    while (p != end && !digit(*p)) ++p;
    std::size_t run = 0;
    for (; p != end && digit(*p); ++p) {
      if (++run == 11) return true;
    }
  }
  return false;
}

// The masking steps over one text, before control characters are removed.
void maskText(std::string& text, const std::vector<std::string>& secrets, bool maskMobile,
              bool validUtf8Text = false) {
  for (const std::string& secret : secrets) {
    if (secret.size() >= kShortestSecret && text.find(secret) != std::string::npos) {
      text = replaceSecret(text, secret);
    }
  }
  if (!validUtf8Text && !isValidUtf8(text)) text = validUtf8(std::move(text));
  if (text.find("eyJ") != std::string::npos) {
    replaceAll(tokenText(), text, [](std::string& out, std::string_view) { out += kHidden; });
  }
  if (text.find(':') != std::string::npos || text.find('=') != std::string::npos ||
      text.find("：") != std::string::npos) {
    replaceAll(credentialText(), text,
               [](std::string& out, std::string_view) { out += kCredentialHidden; });
  }
  if (text.find('@') != std::string::npos) maskEmails(text);
  if (maskMobile && hasElevenDigits(text)) {
    replaceAll(mobileText(), text,
               [](std::string& out, std::string_view) { out += kMobileHidden; });
  }
}

// Whether a key word of the credential pattern, in any ASCII letter case, ends where the white
// space before the separator at `separator` begins, as the pattern needs. (Case-insensitive
// matching also folds U+017F, long s, to "s" and U+212A, the Kelvin sign, to "k": a text with
// either is judged apart.)
bool credentialWordBefore(const char* begin, const char* separator) {
  static constexpr std::string_view kWords[] = {"password", "passwd", "pwd",     "token",
                                                "secret",   "apikey", "api_key", "api-key",
                                                "cookie",   "密码",   "口令",    "authorization"};
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const char* end = separator;
  while (end != begin && (end[-1] == ' ' || (end[-1] >= '\t' && end[-1] <= '\r'))) --end;
  for (const std::string_view w : kWords) {
    if (static_cast<std::size_t>(end - begin) < w.size()) continue;
    const char* p = end - w.size();
    std::size_t k = 0;
    while (k < w.size() && lower(p[k]) == w[k]) ++k;
    if (k == w.size()) return true;
  }
  return false;
}

// At a separator (":", "=" or U+FF1A, whose first byte `q` points at) or a "J" of the text that
// begins at `begin`: whether a masking step may match there, a credential (a key word before the
// separator) or a token ("ey" before the "J"). `separator` is set at a separator.
bool changesAtMark(const char* begin, const char* q, bool& separator) {
  if (*q == 'J') return q - begin >= 2 && q[-2] == 'e' && q[-1] == 'y';
  separator = true;
  return credentialWordBefore(begin, q);
}

// Whether `text` holds U+017F or U+212A, which the credential pattern's letter case folds to "s"
// and "k": with a separator, such a text is judged by the pattern itself.
bool holdsFoldedLetter(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// The bytes that skipQuietTextBlocks passes over, for the bytes after its last block.
constexpr auto kQuietText = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) {
    t[static_cast<std::size_t>(c)] = c != 0x7F && c != '@' && c != ':' && c != '=' && c != 'J' &&
                                     c != 0xEF && (c < '0' || c > '9');
  }
  return t;
}();

// Whether any masking step could change `text`, found in one pass over it and a check of its
// UTF-8: each step needs something that this looks for first (a secret, "eyJ", a separator with
// a key word, "@", eleven digits in a row, a control character, a byte that is not valid UTF-8).
bool mayChange(std::string_view text, const std::vector<std::string>& secrets) {
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
  bool separator = false;
  std::size_t digits = 0;
  unsigned beyondAscii = 0;
  while (p != end) {
    const char* quiet = skipQuietTextBlocks(p, end, beyondAscii);
    for (; quiet != end && kQuietText[static_cast<unsigned char>(*quiet)]; ++quiet) {
      beyondAscii |= static_cast<unsigned char>(*quiet) >> 7;
    }
    if (quiet != p) {
      digits = 0;
      p = quiet;
      if (p == end) break;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') {
      if (++digits == 11) return true;
      ++p;
      continue;
    }
    digits = 0;
    switch (c) {
      case '@':
        return true;
      case ':':
      case '=':
      case 'J':
        if (changesAtMark(begin, p, separator)) return true;
        break;
      case 0xEF:  // U+FF1A is EF BC 9A
        beyondAscii = 1;
        if (end - p >= 3 && p[1] == '\xBC' && p[2] == '\x9A' &&
            changesAtMark(begin, p, separator)) {
          return true;
        }
        break;
      default:
        if (removedControl(c)) return true;
    }
    ++p;
  }
  if (beyondAscii != 0 && !isValidUtf8(text)) return true;
  if (separator && holdsFoldedLetter(text)) return true;
  for (const std::string& secret : secrets) {
    if (secret.size() >= kShortestSecret && text.find(secret) != std::string_view::npos)
      return true;
  }
  return false;
}

// What one pass over a string where it stands in a checked JSON document tells of how it is
// shown, given where its characters begin. Clean strings hold no escape, nothing that the writer
// escapes and no extra secret; `end` is then set to the quotation mark that ends them.
//   Quiet: clean, and nothing that `mayChange` would send to masking: shown as it stands.
//   MaskedClean: clean, and masking may change it: what masking makes of it is clean too (the
//     masks are, and what they keep is cut at characters), so the writer need not look again.
//   Masked: masking may change it (what `mayChange` finds in the characters before the first
//     escape is in the decoded text too).
//   Unsure: anything else (an escape, or something that the writer escapes).
// The pass goes sixteen bytes at a time, with the places that need a closer look (digits,
// separators, "J", and the lead bytes of U+FF1A) marked within each block; it reads from the
// document beyond the string, and a string that ends within sixteen bytes of the end of the
// document is Unsure.
enum class StringLook : std::uint8_t { Quiet, MaskedClean, Masked, Unsure };
StringLook lookAtString(const char* begin, const char* textEnd,
                        const std::vector<std::string>& secrets, const char*& end) {
  struct Marks {
    const char* begin;
    const char* digitsEnd = nullptr;  // just after the last digit seen
    std::size_t digits = 0;
    bool separator = false;
    bool changes = false;
    const unsigned char lead = 0xEF;  // of U+FF1A
    static __m128i ascii(__m128i v) {
      const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
      // The digits and ":" are 0x30 to 0x3A.
      const __m128i digitOrColon = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                                 _mm_cmplt_epi8(v, _mm_set1_epi8(':' + 1)));
      return _mm_or_si128(digitOrColon, _mm_or_si128(is(v, '='), is(v, 'J')));
    }
    void seen(const char* block, unsigned marked) {
      // Once a change is found, the rest of the string is only checked for the writer.
      for (; marked != 0 && !changes; marked &= marked - 1) {
        const char* q = block + std::countr_zero(marked);
        if (*q >= '0' && *q <= '9') {
          digits = q == digitsEnd ? digits + 1 : 1;
          digitsEnd = q + 1;
          changes = digits == 11;
        } else if (*q != '\xEF' || (q[1] == '\xBC' && q[2] == '\x9A')) {  // a whole character
          changes = changesAtMark(begin, q, separator);
        }
      }
    }
  };
  const auto stops = [](__m128i v) {
    return _mm_or_si128(writerEscapedAscii(v), _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('@'))));
  };
  Marks marks{.begin = begin};
  const char* p = begin;
  for (;;) {
    p = skipCharacterBlocks(p, textEnd, stops, marks);
    if (textEnd - p < 16) return marks.changes ? StringLook::Masked : StringLook::Unsure;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c == '@') {
      marks.changes = true;
      ++p;
      continue;
    }
    if (removedControl(c)) return StringLook::Masked;
    if (c < 0x80) {  // an escape, or ASCII that the writer escapes
      return marks.changes ? StringLook::Masked : StringLook::Unsure;
    }
    // A rarer character, which breaks a run of digits, or a common one after a block that held
    // a broken sequence; the marks are not looked for here, so a lead byte of U+FF1A goes the
    // long way.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t len =
        utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(textEnd - p)));
    if (u[0] == 0xEF || len == 0 || writesEscaped(u, len)) {
      return marks.changes ? StringLook::Masked : StringLook::Unsure;
    }
    p += len;
  }
  const std::string_view text(begin, static_cast<std::size_t>(p - begin));
  // A secret is masked byte for byte, and may be cut from within a character.
  for (const std::string& secret : secrets) {
    if (secret.size() >= kShortestSecret && text.find(secret) != std::string_view::npos)
      return StringLook::Masked;
  }
  end = p;
  if (marks.changes) return StringLook::MaskedClean;
  if (marks.separator && holdsFoldedLetter(text)) return StringLook::MaskedClean;
  return StringLook::Quiet;
}

// Masks `text`, which may be known to be clean: valid UTF-8 without control characters (no step
// adds one).
std::string redactText(std::string text, const std::vector<std::string>& secrets,
                       bool maskMobile = true, bool clean = false) {
  maskText(text, secrets, maskMobile, clean);
  // A control character between the pieces of a secret, a token, a credential, an address or a
  // number must not make it whole on the screen: what is shown is masked once more (and checked
  // again: masking an extra secret can cut a character).
  if (!clean && removeControls(text)) maskText(text, secrets, maskMobile);
  return text;
}

// Masks the extra secrets inside the keys of `object`; true when a key changed.
bool maskSecretsInKeys(Value& object, const std::vector<std::string>& secrets) {
  bool changed = false;
  for (Value::Member& m : object.unorderedMembers()) {
    for (const std::string& secret : secrets) {
      if (secret.size() < kShortestSecret || m.Key.find(secret) == std::string::npos) continue;
      m.Key = replaceSecret(m.Key, secret);
      changed = true;
    }
  }
  return changed;
}

// The target members as a tree of keys: node 0 is the top of the value.
struct TargetNode {
  std::vector<std::pair<std::string_view, int>> Children;
  bool Target = false;
};

std::vector<TargetNode> targetTree(const std::vector<MemberPath>& targets) {
  std::vector<TargetNode> tree(1);
  for (const MemberPath& path : targets) {
    int at = 0;
    for (const std::string& key : path) {
      int next = -1;
      for (const auto& [name, child] : tree[at].Children) {
        if (name == key) next = child;
      }
      if (next < 0) {
        next = static_cast<int>(tree.size());
        tree[at].Children.emplace_back(key, next);
        tree.emplace_back();
      }
      at = next;
    }
    tree[at].Target = true;
  }
  return tree;
}

int childNode(const std::vector<TargetNode>& tree, int node, std::string_view key) {
  if (node < 0) return -1;
  for (const auto& [name, child] : tree[node].Children) {
    if (name == key) return child;
  }
  return -1;
}

}  // namespace

std::string redactedText(std::string_view text, const std::vector<std::string>& secrets) {
  return redactText(std::string(text), secrets);
}

Value redact(Value&& v, const std::vector<std::string>& secrets,
             const std::vector<MemberPath>& targets) {
  // Replies repeat their keys (every row of a list has the same ones): each is judged once.
  std::unordered_map<std::string_view, bool> masked;
  const auto maskedOnce = [&masked](const std::string& key) {
    const auto [it, added] = masked.try_emplace(key, false);
    if (added) it->second = maskedKey(key);
    return it->second;
  };
  const std::vector<TargetNode> tree = targetTree(targets);
  // Each value with its node in the target tree (-1 outside it).
  std::vector<std::pair<Value*, int>> work{{&v, targets.empty() ? -1 : 0}};
  while (!work.empty()) {
    auto [value, node] = work.back();
    Value& at = *value;
    work.pop_back();
    switch (at.kind()) {
      case Value::Kind::Null:
      case Value::Kind::Bool:
      case Value::Kind::Number:
        break;
      case Value::Kind::String:
        // Most texts hold nothing to mask: those stay as they are, uncopied.
        if (mayChange(at.text(), secrets)) {
          at = Value::string(redactText(at.text(), secrets, !(node >= 0 && tree[node].Target)));
        }
        break;
      case Value::Kind::Array:
        for (Value& item : at.items()) work.emplace_back(&item, -1);
        break;
      case Value::Kind::Object:
        // A key that carries a secret shows the mask in its place; the members then take their
        // order again (before any of them is visited).
        if (maskSecretsInKeys(at, secrets)) at.orderMembers();
        for (Value::Member& m : at.unorderedMembers()) {
          if (maskedOnce(m.Key)) {
            m.Value = Value::string(std::string(kHidden));
          } else {
            work.emplace_back(&m.Value, childNode(tree, node, m.Key));
          }
        }
        break;
    }
  }
  return std::move(v);
}

Value redact(const Value& v, const std::vector<std::string>& secrets,
             const std::vector<MemberPath>& targets) {
  return redact(v.clone(), secrets, targets);
}

RedactedDocument::RedactedDocument(const JsonDocument& doc, const std::vector<std::string>& secrets)
    : doc_(doc),
      secrets_(secrets),
      anySecret_(std::any_of(secrets.begin(), secrets.end(), [](const std::string& secret) {
        return secret.size() >= kShortestSecret;
      })) {}

bool RedactedDocument::hidesValue(std::string_view key) {
  // Replies repeat a few keys many times; a reply of ever new keys is judged key by key once
  // the judgements kept reach a bound, so that they take no more room than the reply.
  constexpr std::size_t kKeysKept = 4096;
  if (const auto it = hiding_.find(key); it != hiding_.end()) return it->second;
  const bool hidden = maskedKey(key);
  if (hiding_.size() < kKeysKept) hiding_.emplace(key, hidden);
  return hidden;
}

void RedactedDocument::shownMembers(JsonDocument::Ref object, std::vector<Shown>& into,
                                    std::size_t depth, const JsonWriter* writer) {
  const std::span<const JsonDocument::Member> members = doc_.members(object);
  bool secretInKey = false;
  for (const JsonDocument::Member& m : members) {
    if (!anySecret_) break;
    const std::string_view key = doc_.key(m);
    for (const std::string& secret : secrets_) {
      secretInKey = secretInKey || (secret.size() >= kShortestSecret &&
                                    key.find(secret) != std::string_view::npos);
    }
  }
  into.reserve(into.size() + members.size());
  // Rows share their keys; an object of very many members is shown without keeping them.
  constexpr std::size_t kRowKeys = 256;
  if (!secretInKey && members.size() > kRowKeys) {
    for (const JsonDocument::Member& m : members) {
      const std::string_view key = doc_.key(m);
      into.push_back(Shown{key, m.Value, hidesValue(key)});
    }
    return;
  }
  if (!secretInKey) {
    if (depth >= lastKeys_.size()) lastKeys_.resize(depth + 1);
    std::vector<KnownKey>& last = lastKeys_[depth];
    if (last.size() < members.size()) last.resize(members.size());  // no move while in use
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::string_view key = doc_.key(members[i]);
      KnownKey& known = last[i];
      if (known.Key.data() == nullptr || known.Key != key) {
        known.Key = key;
        known.Hidden = hidesValue(key);
        known.WrittenDepth = 0;
      }
      if (writer != nullptr) {
        const bool compact = writer->style() == JsonWriter::Style::Compact;
        if (known.WrittenDepth != writer->depth() || known.WrittenCompact != compact) {
          known.Written.clear();
          writer->appendMemberText(known.Written, key);
          known.WrittenCompact = compact;
          known.WrittenDepth = writer->depth();
        }
      }
      into.push_back(
          Shown{key, members[i].Value, known.Hidden,
                writer != nullptr ? std::string_view(known.Written) : std::string_view()});
    }
    return;
  }
  // The secrets are masked in the keys one after the other; the members then take the order of
  // their shown keys, and of keys that became equal the last is kept.
  renamed_.clear();
  for (const JsonDocument::Member& m : members) {
    std::string key(doc_.key(m));
    for (const std::string& secret : secrets_) {
      if (secret.size() >= kShortestSecret && key.find(secret) != std::string::npos) {
        key = replaceSecret(key, secret);
      }
    }
    renamed_.emplace_back(std::move(key), m.Value);
  }
  std::stable_sort(renamed_.begin(), renamed_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < renamed_.size(); ++i) {
    if (i + 1 < renamed_.size() && renamed_[i].first == renamed_[i + 1].first) continue;
    const std::string& key = maskedKeys_.emplace_back(std::move(renamed_[i].first));
    into.push_back(Shown{key, renamed_[i].second, hidesValue(key)});
  }
}

void RedactedDocument::write(JsonWriter& w, const Shown& m) {
  if (m.Hidden) {
    w.string(kHidden);
  } else {
    write(w, m.Value);
  }
}

void RedactedDocument::writeText(JsonWriter& w, std::string_view text) {
  // Most texts hold nothing to mask: those are written as they are, uncopied.
  if (mayChange(text, secrets_)) {
    w.string(redactText(std::string(text), secrets_));
  } else {
    w.string(text);
  }
}

void RedactedDocument::writeString(JsonWriter& w, JsonDocument::Ref v,
                                   const std::string_view* decoded) {
  const char* const begin = doc_.text().data() + v + 1;
  const char* end = nullptr;
  const StringLook look =
      lookAtString(begin, doc_.text().data() + doc_.text().size(), secrets_, end);
  if (look == StringLook::Quiet) {
    w.verbatimString(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return;
  }
  if (look == StringLook::MaskedClean) {
    w.verbatimString(redactText(std::string(begin, end), secrets_, true, true));
    return;
  }
  const std::string_view text = decoded != nullptr ? *decoded : doc_.scalar(v, scratch_);
  if (look == StringLook::Masked) {
    w.string(redactText(std::string(text), secrets_));
  } else {
    writeText(w, text);
  }
}

void RedactedDocument::write(JsonWriter& w, JsonDocument::Ref root) {
  // The open containers, innermost last: an array reads its elements with a cursor of its own;
  // an object writes the members it has on `shown`, from `next` up to `end`.
  struct Open {
    bool array;
    std::size_t first;
    std::size_t next;
    std::size_t end;
  };
  std::vector<Open> open;
  std::vector<JsonDocument::Items> arrays;
  std::vector<Shown> shown;
  const auto start = [&](JsonDocument::Ref v) {
    switch (doc_.kind(v)) {
      case Value::Kind::Null:
        w.null();
        break;
      case Value::Kind::Bool:
        w.boolean(doc_.boolean(v));
        break;
      case Value::Kind::Number:
        w.number(doc_.scalar(v, scratch_));
        break;
      case Value::Kind::String:
        writeString(w, v, nullptr);
        break;
      case Value::Kind::Array:
        w.beginArray();
        arrays.push_back(doc_.items(v));
        open.push_back(Open{true, 0, 0, 0});
        break;
      case Value::Kind::Object: {
        w.beginObject();
        const std::size_t first = shown.size();
        shownMembers(v, shown, open.size() + 1, &w);
        open.push_back(Open{false, first, first, shown.size()});
        break;
      }
    }
  };
  start(root);
  while (!open.empty()) {
    Open& at = open.back();
    if (at.array) {
      JsonDocument::Items& items = arrays.back();
      if (!items.next()) {
        w.endArray();
        arrays.pop_back();
        open.pop_back();
        continue;
      }
      start(items.at());
    } else if (at.next < at.end) {
      const Shown m = shown[at.next++];
      if (m.Written.data() != nullptr) {
        w.memberText(m.Written);
      } else {
        w.key(m.Key);
      }
      if (m.Hidden) {
        w.string(kHidden);
      } else {
        start(m.Value);  // within this loop, not through write(): no recursion on the depth
      }
    } else {
      w.endObject();
      shown.resize(at.first);
      open.pop_back();
    }
  }
}

}  // namespace dv
