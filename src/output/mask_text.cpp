#include "output/mask_text.h"

#include <re2/re2.h>

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/byte_scan.h"
#include "base/patterns.h"
#include "base/utf8.h"

namespace dv {

namespace {

constexpr std::string_view kCredentialHidden = "[凭据已隐藏]";
constexpr std::string_view kMobileHidden = "[手机号已隐藏]";

// The key words of a credential, in lower case (they match in any case): each a word, or a word,
// at most one of `Joiners` and a second word.
struct CredentialWord {
  std::string_view Word;
  std::string_view Joiners = {};
  std::string_view Joined = {};
};
constexpr CredentialWord kCredentialWords[] = {
    {"password"},         {"passwd"},        {"pwd"},    {"token"}, {"secret"},
    {"api", "_-", "key"}, {"authorization"}, {"cookie"}, {"密码"},  {"口令"}};
static_assert(
    [] {
      for (const CredentialWord& w : kCredentialWords) {
        for (const std::string_view s : {w.Word, w.Joined}) {
          for (const char c : s) {
            if (c >= 'A' && c <= 'Z') return false;
          }
        }
      }
      return true;
    }(),
    "the hand matcher compares the key words with the text in lower case");

// `mayChange` passes over the bytes that trigger nothing, sixteen at a time.
constexpr ByteTable kAnyTrigger = triggerTable([](Trigger t) { return t != Trigger::None; });

constexpr PatternText tokenPattern() {
  PatternText pattern;
  pattern += "\\b";
  pattern += kTokenStart;
  pattern += "[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\b";
  return pattern;
}
// A key word, white space, a separator, white space and the value.
constexpr PatternText credentialPattern() {
  PatternText pattern;
  pattern += "(?i)(";
  for (const CredentialWord& w : kCredentialWords) {
    if (pattern.view().back() != '(') pattern += '|';
    pattern += w.Word;
    if (!w.Joined.empty()) {
      pattern += '[';
      pattern += w.Joiners;  // a "-" the last of them
      pattern += "]?";
      pattern += w.Joined;
    }
  }
  pattern += ")\\s*[";
  for (const std::string_view s : kCredentialSeparators) pattern += s;
  pattern += "]\\s*[^\\s,;&<>]+";
  return pattern;
}
constexpr PatternText mobilePattern() {
  static_assert(kMobileDigits >= 3 && kMobileDigits - 2 < 10);
  PatternText pattern;
  pattern += "\\b1[3-9][0-9]{";
  pattern += static_cast<char>('0' + kMobileDigits - 2);
  pattern += "}\\b";
  return pattern;
}
constexpr PatternText kTokenPattern = tokenPattern();
constexpr PatternText kCredentialPattern = credentialPattern();
constexpr PatternText kMobilePattern = mobilePattern();

const RE2& tokenText() {
  static const RE2& re = compiledPattern(kTokenPattern.view());
  return re;
}
const RE2& credentialText() {
  static const RE2& re = compiledPattern(kCredentialPattern.view());
  return re;
}
const RE2& mobileText() {
  static const RE2& re = compiledPattern(kMobilePattern.view());
  return re;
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

// Whether `text` has as many ASCII digits in a row as a mobile number, without which none matches.
bool holdsMobileDigits(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    p = skipNonDigitBlocks(p, end);
    while (p != end && !digit(*p)) ++p;
    std::size_t run = 0;
    for (; p != end && digit(*p); ++p) {
      if (++run == kMobileDigits) return true;
    }
  }
  return false;
}

// Whether `text` holds a separator.
bool holdsSeparator(std::string_view text) {
  return anyOfEach<kCredentialSeparators>([text](std::string_view s) {
    return (s.size() == 1 ? text.find(s.front()) : text.find(s)) != std::string_view::npos;
  });
}

// The masking steps over one text, before control characters are removed.
void maskSteps(std::string& text, const std::vector<std::string>& secrets, bool maskMobile,
               bool validUtf8Text = false) {
  maskSecrets(text, secrets);
  if (!validUtf8Text && !isValidUtf8(text)) text = validUtf8(std::move(text));
  if (text.find(kTokenStart) != std::string::npos) {
    replaceAll(tokenText(), text, [](std::string& out, std::string_view) { out += kHidden; });
  }
  if (holdsSeparator(text)) {
    replaceAll(credentialText(), text,
               [](std::string& out, std::string_view) { out += kCredentialHidden; });
  }
  if (text.find('@') != std::string::npos) maskEmails(text);
  if (maskMobile && holdsMobileDigits(text)) {
    replaceAll(mobileText(), text,
               [](std::string& out, std::string_view) { out += kMobileHidden; });
  }
}

// The last bytes of the key words, in lower case: no other byte can end one.
constexpr ByteTable kCredentialWordEnds = [] {
  ByteTable t{};
  for (const CredentialWord& w : kCredentialWords) {
    t[static_cast<unsigned char>((w.Joined.empty() ? w.Word : w.Joined).back())] = true;
  }
  return t;
}();

// Whether a key word of a credential, in any ASCII letter case, ends where the white space before
// the separator at `separator` begins, as the pattern needs. (Case-insensitive matching also folds
// U+017F, long s, to "s" and U+212A, the Kelvin sign, to "k": a text with either is judged apart.)
bool credentialWordBefore(const char* begin, const char* separator) {
  const char* end = separator;
  while (end != begin && (end[-1] == ' ' || (end[-1] >= '\t' && end[-1] <= '\r'))) --end;
  if (end == begin) return false;
  const char last =
      end[-1] >= 'A' && end[-1] <= 'Z' ? static_cast<char>(end[-1] - 'A' + 'a') : end[-1];
  if (!kCredentialWordEnds[static_cast<unsigned char>(last)]) return false;
  // Whether `word` ends at `at`, any ASCII letter in either case.
  const auto endsAt = [begin](const char* at, std::string_view word) {
    if (static_cast<std::size_t>(at - begin) < word.size()) return false;
    const char* p = at - word.size();
    for (std::size_t k = 0; k < word.size(); ++k) {
      const char c = p[k] >= 'A' && p[k] <= 'Z' ? static_cast<char>(p[k] - 'A' + 'a') : p[k];
      if (c != word[k]) return false;
    }
    return true;
  };
  const auto wordBefore = [begin, end, &endsAt](const CredentialWord& w) {
    if (w.Joined.empty()) return endsAt(end, w.Word);
    if (!endsAt(end, w.Joined)) return false;
    const char* first = end - w.Joined.size();
    return endsAt(first, w.Word) ||
           (first != begin && w.Joiners.find(first[-1]) != std::string_view::npos &&
            endsAt(first - 1, w.Word));
  };
  return anyOfEach<kCredentialWords>(wordBefore);
}

}  // namespace

bool changesAtMark(const char* begin, const char* q, bool& separator) {
  if (triggerOf(*q) == Trigger::TokenEnd) {
    const std::size_t before = kTokenStart.size() - 1;
    return static_cast<std::size_t>(q - begin) >= before &&
           std::memcmp(q - before, kTokenStart.data(), before) == 0;
  }
  separator = true;
  return credentialWordBefore(begin, q);
}

bool holdsFoldedLetter(std::string_view text) {
  // U+017F is C5 BF, U+212A is E2 84 AA: the places of their lead bytes are found sixteen bytes at
  // a time (most texts hold neither lead byte), the last block reaching back over the one before
  // it, and each place is then compared.
  const auto at = [&text](std::size_t i) {
    const std::string_view rest = text.substr(i);
    return rest.starts_with("\xC5\xBF") || rest.starts_with("\xE2\x84\xAA");
  };
  if (text.size() < 16) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((text[i] == '\xC5' || text[i] == '\xE2') && at(i)) return true;
    }
    return false;
  }
  const auto leadsAt = [&text](std::size_t i) {
    return eitherByteBits(text.data() + i, '\xC5', '\xE2');
  };
  for (std::size_t i = 0;; i += 16) {
    const bool last = i + 16 >= text.size();
    const std::size_t from = last ? text.size() - 16 : i;
    // In the last block, the places before `i` were looked at already.
    for (unsigned leads = leadsAt(from) >> (i - from) << (i - from); leads != 0;
         leads &= leads - 1) {
      if (at(from + static_cast<std::size_t>(std::countr_zero(leads)))) return true;
    }
    if (last) return false;
  }
}

bool keyHidesValue(std::string_view key) {
  if (!isValidUtf8(key)) return keyHidesValue(validUtf8(std::string(key)));
  return matchesSensitiveName(key) || matchesPersonalName(key);
}

bool anyMaskedSecret(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() >= kShortestSecret) return true;
  }
  return false;
}

bool maskSecrets(std::string& text, const std::vector<std::string>& secrets) {
  bool changed = false;
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortestSecret || text.find(secret) == std::string::npos) continue;
    text = replaceSecret(text, secret);
    changed = true;
  }
  return changed;
}

std::string maskedText(std::string text, const std::vector<std::string>& secrets, bool maskMobile,
                       bool clean) {
  maskSteps(text, secrets, maskMobile, clean);
  // A control character between the pieces of a secret, a token, a credential, an address or a
  // number must not make it whole on the screen: what is shown is masked once more (and checked
  // again: masking an extra secret can cut a character).
  if (!clean && removeControls(text)) maskSteps(text, secrets, maskMobile);
  return text;
}

bool mayChange(std::string_view text, const std::vector<std::string>& secrets) {
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
  bool separator = false;
  std::size_t digits = 0;
  unsigned beyondAscii = 0;
  while (p != end) {
    const char* quiet = skipBlocksWithout<kByteSetOf<kAnyTrigger>>(p, end, beyondAscii);
    for (; quiet != end && triggerOf(*quiet) == Trigger::None; ++quiet) {
      beyondAscii |= static_cast<unsigned char>(*quiet) >> 7;
    }
    if (quiet != p) {
      digits = 0;
      p = quiet;
      if (p == end) break;
    }
    const auto c = static_cast<unsigned char>(*p);
    switch (triggerOf(*p)) {
      case Trigger::None:
        break;
      case Trigger::Digit:
        if (++digits == kMobileDigits) return true;
        ++p;
        continue;
      case Trigger::Changes:
        return true;
      case Trigger::TokenEnd:
        if (changesAtMark(begin, p, separator)) return true;
        break;
      case Trigger::Separator:
        beyondAscii |= c >> 7;
        if ((c < 0x80 || separatorAt(p, end)) && changesAtMark(begin, p, separator)) return true;
        break;
      case Trigger::Control:
        if (removedControl(c)) return true;
        break;
    }
    digits = 0;
    ++p;
  }
  if (beyondAscii != 0 && !isValidUtf8(text)) return true;
  if (separator && holdsFoldedLetter(text)) return true;
  return holdsSecret(text, secrets);
}

}  // namespace dv
