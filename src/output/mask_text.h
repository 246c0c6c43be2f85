// The masking of one text: what redaction shows in place of a text, a key or a member's value,
// and the cheap looks that tell which texts masking could change at all.
//
// A text is masked in this order: the caller's extra secrets of 4 bytes or more (plain text)
// become "[已隐藏]"; JSON Web Tokens become "[已隐藏]"; a credential written as a key word, ":",
// "=" or "：" and a value becomes "[凭据已隐藏]"; an e-mail address keeps the first character of
// its local part and its domain around "***@"; a mainland mobile number becomes "[手机号已隐藏]";
// then control characters other than tab and line feed, and DEL, are removed, and when that
// removed any, the text is masked once more, so that a control character inside a secret does not
// carry it through. Bytes that are not valid UTF-8 become U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv {

// What stands for a hidden value, an extra secret or a token.
inline constexpr std::string_view kHidden = "[已隐藏]";

// Whether the member named `key` shows "[已隐藏]" in place of its value: a key that holds a
// sensitive name anywhere, or is a personal field's name as a whole, in any letter case. A key is
// judged as the writer shows it: each byte that is not valid UTF-8 is one character, U+FFFD.
bool keyHidesValue(std::string_view key);

// The extra secrets shorter than this are not masked (an empty login token among them).
inline constexpr std::size_t kShortestSecret = 4;

// Whether any of `secrets` is long enough to be masked.
bool anyMaskedSecret(const std::vector<std::string>& secrets);
// Whether `text` holds one of the `secrets` that are masked.
inline bool holdsSecret(std::string_view text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() >= kShortestSecret && text.find(secret) != std::string_view::npos)
      return true;
  }
  return false;
}
// Masks the `secrets` in `text`, one after the other (the only mask that keys get); true when
// that changed it.
bool maskSecrets(std::string& text, const std::vector<std::string>& secrets);

// `text` masked. The digits of mobile numbers are kept when `maskMobile` is false. `clean` tells
// that `text` is valid UTF-8 without control characters, which no step adds.
std::string maskedText(std::string text, const std::vector<std::string>& secrets,
                       bool maskMobile = true, bool clean = false);

// Whether masking could change `text`, found in one pass over it and a check of its UTF-8: false
// only when `maskedText(text, secrets)` is `text`.
bool mayChange(std::string_view text, const std::vector<std::string>& secrets);

// What each mask needs to find in a text before it can change it, by byte: the prefilters
// (`mayChange`, the writer's one pass over a reply's strings, and the block scans under them) look
// for these bytes and judge each by its kind; besides them, only an extra secret or a byte that is
// not valid UTF-8 (both looked for apart) changes a text. A new mask adds its bytes here, and its
// kind when none of these judges them.
inline constexpr std::string_view kTokenStart = "eyJ";  // with which a token begins
// What stands between a credential's key word and its value, after white space.
inline constexpr std::string_view kCredentialSeparators[] = {":", "=", "："};
inline constexpr std::size_t kMobileDigits = 11;  // in a row, in a mobile number
// A reply's strings are judged by these kinds alone before any mask looks at them, and every
// digit is of one kind: what masking does with a text depends on where its digits stand, not on
// which digits they are, until a mask matches. The walk over a reply relies on that to write a
// string that differs from a quiet one of its column only in digits as quiet too; a kind that
// told one digit from another would have to end that.
enum class Trigger : std::uint8_t {
  None,
  Control,    // control characters: removed, unless a tab or a line feed
  Changes,    // a mask may match wherever this stands
  Digit,      // mobile numbers: one of the digits in a row
  TokenEnd,   // tokens: the last byte of their start, judged with the bytes before it
  Separator,  // credentials: the first byte of a separator, judged with the key word before it
};
inline constexpr std::array<Trigger, 256> kTriggers = [] {
  std::array<Trigger, 256> t{};
  const auto set = [&t](char c, Trigger what) {
    Trigger& at = t[static_cast<unsigned char>(c)];
    if (at != Trigger::None) throw "a byte of two kinds";  // stops the build
    at = what;
  };
  for (int c = 0; c < 0x20; ++c) set(static_cast<char>(c), Trigger::Control);
  set(0x7F, Trigger::Control);
  set(kTokenStart.back(), Trigger::TokenEnd);
  for (const std::string_view s : kCredentialSeparators) set(s.front(), Trigger::Separator);
  set('@', Trigger::Changes);  // e-mail addresses
  for (char c = '0'; c <= '9'; ++c) set(c, Trigger::Digit);
  return t;
}();

inline Trigger triggerOf(char c) {
  return kTriggers[static_cast<unsigned char>(c)];
}
// The bytes from `from` to `to` whose kind `in` takes, as a table (`ByteTable`).
template <typename In>
constexpr std::array<bool, 256> triggerTable(In in, int from = 0, int to = 255) {
  std::array<bool, 256> t{};
  for (int c = from; c <= to; ++c) {
    t[static_cast<std::size_t>(c)] = in(kTriggers[static_cast<std::size_t>(c)]);
  }
  return t;
}

// Whether `test` holds for any element of `List` (an array with static storage): each element is
// passed as a constant, so that the compiler unrolls the tests.
template <const auto& List, typename Test>
bool anyOfEach(Test test) {
  const auto any = [&test]<std::size_t... I>(std::index_sequence<I...>) {
    return (test(List[I]) || ...);
  };
  return any(std::make_index_sequence<std::size(List)>());
}

// The control characters that are removed: all but tab and line feed, and DEL.
inline bool removedControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}
// Whether a whole separator begins at `q`, before `end`.
inline bool separatorAt(const char* q, const char* end) {
  return anyOfEach<kCredentialSeparators>([q, end](std::string_view s) {
    if (static_cast<std::size_t>(end - q) < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (q[k] != s[k]) return false;
    }
    return true;
  });
}
// At a byte of the text that begins at `begin` that is judged with its neighbours (`q`, the end of
// a token's start or the first byte of a whole separator): whether a mask may match there, a
// token or a credential (a key word before the separator). `separator` is set at a separator.
bool changesAtMark(const char* begin, const char* q, bool& separator);
// Whether `text` holds U+017F or U+212A, which the credential pattern's letter case folds to "s"
// and "k": with a separator, such a text is judged by the pattern itself.
bool holdsFoldedLetter(std::string_view text);

}  // namespace dv
