#include "output/mask_text.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "output/redact.h"
#include "support/random_texts.h"

namespace dv {
namespace {

// Redaction leaves a text untouched after one cheap pass when no masking step could change it;
// that pass must never let through a text that a step would change. Random texts made of the
// pieces the steps look for, in every combination, are masked the same either way.
TEST(MaskText, CheapPassLetsThroughOnlyUnchangedTexts) {
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           " ",
                                           "1",
                                           "13800138000",
                                           "9",
                                           "@",
                                           "x@y.cn",
                                           ".",
                                           ":",
                                           "=",
                                           "\xEF\xBC\x9A",
                                           "eyJ",
                                           "eyJa.b.c",
                                           "e",
                                           "yJ",
                                           "pass",
                                           "word",
                                           "PassWord",
                                           "pwd",
                                           "TOKEN",
                                           "to",
                                           "\xE2\x84\xAA",
                                           "en",
                                           "\xC5\xBF",
                                           "ecret",
                                           "api",
                                           "_key",
                                           "Cookie",
                                           "Authorization",
                                           "密码",
                                           "口令",
                                           "密",
                                           "中文",
                                           "\t",
                                           "\n",
                                           "\r",
                                           std::string(1, '\0'),
                                           "\x1b",
                                           "\x7f",
                                           "\xC2\x85",
                                           "\xFF",
                                           "\xE4\xB8",
                                           "seekrit",
                                           "-",
                                           ","};
  const std::vector<std::string> secrets = {"seekrit", "abc"};
  dvtest::forRandomTexts(pieces, 5, 12345, [&](const std::string& text) {
    const Value masked = redact(Value::string(text), secrets);
    ASSERT_EQ(masked.text(), maskedText(text, secrets)) << "text: " << text;
    // The same pieces in the blocks that the cheap pass scans sixteen bytes at a time.
    const std::string padded = "quiet text, 中文 " + text + " 中文中文 and more quiet text";
    ASSERT_EQ(redact(Value::string(padded), secrets).text(), maskedText(padded, secrets))
        << "text: " << padded;
  });
  // Case-insensitive key words include the two characters that fold to ASCII letters.
  EXPECT_EQ(maskedText("to\xE2\x84\xAA"
                       "en=abc",
                       {}),
            "[凭据已隐藏]");
  EXPECT_EQ(redact(Value::string("to\xE2\x84\xAA"
                                 "en=abc"),
                   {})
                .text(),
            "[凭据已隐藏]");
  EXPECT_EQ(redact(Value::string("\xC5\xBF"
                                 "ecret: abc"),
                   {})
                .text(),
            "[凭据已隐藏]");
}

// The two characters that the credential pattern folds to ASCII letters are found in texts of
// every length, at every place, the blocks of sixteen bytes that are scanned and the last one,
// which reaches back over the one before it, included; their neighbours, and their lead bytes
// alone or cut short at the end of a text, are not them.
TEST(MaskText, FoldedLettersWhereverTheyStand) {
  const struct {
    std::string piece;
    bool folded;
  } cases[] = {{"\xC5\xBF", true},      {"\xE2\x84\xAA", true},  {"\xC5\xBE", false},
               {"\xE2\x84\xAB", false}, {"\xE2\x85\xAA", false}, {"\xC5", false},
               {"\xE2\x84", false}};
  for (const auto& c : cases) {
    for (std::size_t size = 0; size < 50; ++size) {
      for (std::size_t at = 0; at <= size; ++at) {
        const std::string text = std::string(at, 'a') + c.piece + std::string(size - at, 'b');
        ASSERT_EQ(holdsFoldedLetter(text), c.folded) << at << " of " << size << ": " << text;
        // Cut off right after it, and with a lead byte of the other kind before it.
        ASSERT_EQ(holdsFoldedLetter(text.substr(0, at + c.piece.size())), c.folded);
        ASSERT_EQ(holdsFoldedLetter(std::string(at, 'a') + "\xE2\xC5" + c.piece), c.folded);
      }
    }
  }
}

// The credential step, behind the cheap pass that looks for a key word before each separator,
// masks what the pattern "(?i)(password|passwd|pwd|token|secret|api[_-]?key|authorization|cookie|
// 密码|口令)\s*[:=：]\s*[^\s,;&<>]+" matches: random texts of the key words' spellings, their
// pieces and their neighbours, beside the regular expression itself.
TEST(MaskText, CredentialsAsThePatternFindsThem) {
  const RE2 pattern(
      "(?i)(password|passwd|pwd|token|secret|api[_-]?key|authorization|cookie|密码|口令)"
      "\\s*[:=：]\\s*[^\\s,;&<>]+");
  ASSERT_TRUE(pattern.ok());
  const std::vector<std::string> pieces = {
      "password", "passwd", "pwd",      "token",   "secret",   "authorization",
      "cookie",   "密码",   "口令",     "api",     "key",      "_",
      "-",        ".",      "PassWord", "API",     "Key",      "pass",
      "wd",       "口",     " ",        "\t",      ":",        "=",
      "：",       "v",      ",",        "apikey=", "api-key:", "api_key："};
  dvtest::forRandomTexts(pieces, 6, 4242, [&](const std::string& text) {
    std::string expected = text;
    RE2::GlobalReplace(&expected, pattern, "[凭据已隐藏]");
    ASSERT_EQ(maskedText(text, {}), expected) << "text: " << text;
    ASSERT_EQ(redact(Value::string(text), {}).text(), expected) << "text: " << text;
  });
}

// The e-mail step finds what the pattern "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}" finds,
// left to right and without overlap: random texts of the characters that decide it, beside the
// regular expression itself.
TEST(MaskText, EmailsAsThePatternFindsThem) {
  const RE2 pattern("([A-Za-z0-9._%+-])[A-Za-z0-9._%+-]*@([A-Za-z0-9.-]+\\.[A-Za-z]{2,})");
  ASSERT_TRUE(pattern.ok());
  const std::vector<std::string> pieces = {"a",  "Z", "0",  ".", "_",  "%",  "+",  "-",  "@",
                                           "cn", "x", "中", " ", "@@", ".c", "Ab", "..", "q.org"};
  dvtest::forRandomTexts(pieces, 11, 777, [&](const std::string& text) {
    std::string expected = text;
    RE2::GlobalReplace(&expected, pattern, "\\1***@\\2");
    ASSERT_EQ(maskedText(text, {}), expected) << "text: " << text;
  });
}

}  // namespace
}  // namespace dv
