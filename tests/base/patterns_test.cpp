#include "base/patterns.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "support/random_texts.h"

namespace dv {
namespace {

// The key words are matched by hand as RE2 matches the patterns that state them, letter case,
// the two characters that fold to ASCII letters, "." (one character, not a line feed) and the
// anchors included: random names of the words' pieces and their neighbours, beside RE2 itself.
TEST(Patterns, KeyWordsAsRe2MatchesThem) {
  const RE2 sensitive(
      "(?i)(password|passwd|passphrase|secret|token|jwt|api.?key|api.?(?:password|pwd)|"
      "authorization|cookie|private.?key|signature|verify.?data|aes.?key|session|idcard|"
      "identity.?card|certifi|bank|real.?name|company.?organ|access.?key|enc.?key)");
  const RE2 personal("(?i)^(email|phone|phone_number|phonenumber|address|companyname)$");
  ASSERT_TRUE(sensitive.ok() && personal.ok());
  const std::vector<std::string> pieces = {
      "pass",  "word",     "wd",           "phrase",  "secret",  "tok",      "en",      "jwt",
      "api",   "key",      "pwd",          "author",  "ization", "cookie",   "private", "sign",
      "ature", "verify",   "data",         "aes",     "sess",    "ion",      "idcard",  "identity",
      "card",  "certifi",  "bank",         "real",    "name",    "company",  "organ",   "access",
      "enc",   "email",    "phone",        "_number", "number",  "address",  "addre",   "s",
      "PASS",  "Key",      "KEY",          "_",       "-",       ".",        " ",       "\n",
      "x",     "\xC5\xBF", "\xE2\x84\xAA", "中",      "é",       "\xC3\x9F", "\xFF",    "pa",
      "ecret", "to",       "ey",           "e",       "ion",     "addre"};
  dvtest::forRandomTexts(pieces, 5, 2024, [&](const std::string& name) {
    ASSERT_EQ(matchesSensitiveName(name), RE2::PartialMatch(name, sensitive)) << name;
    ASSERT_EQ(matchesPersonalName(name), RE2::PartialMatch(name, personal)) << name;
  });
}

}  // namespace
}  // namespace dv
