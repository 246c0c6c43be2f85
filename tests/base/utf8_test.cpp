#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/random_texts.h"

namespace dv {
namespace {

// Simple case mapping, character by character: ASCII runs, characters whose UTF-8 length changes,
// the edges of the stretch of code points that no mapping touches (CJK lies inside it), and bytes
// that are not UTF-8, which stay as they are.
TEST(Utf8, CaseMapping) {
  const struct {
    std::string in;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"Server Reboot_GET_1a2B", "server reboot_get_1a2b", "SERVER REBOOT_GET_1A2B"},
      {"ÉCOLE école", "école école", "ÉCOLE ÉCOLE"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ", "ΣΊΣΥΦΟΣ"},
      {"\xC4\xB0", "i", "\xC4\xB0"},                     // U+0130 lowers to U+0069
      {"\xC8\xBA", "\xE2\xB1\xA5", "\xC8\xBA"},          // U+023A (2 bytes) to U+2C65 (3)
      {"\xE2\xB3\xB2", "\xE2\xB3\xB3", "\xE2\xB3\xB2"},  // U+2CF2 to U+2CF3
      {"\xEA\x99\x80", "\xEA\x99\x81", "\xEA\x99\x80"},  // U+A640 to U+A641
      {"\xEA\x99\x81", "\xEA\x99\x81", "\xEA\x99\x80"},  // U+A641 to U+A640
      {"\xE2\xB4\xAD", "\xE2\xB4\xAD", "\xE1\x83\x8D"},  // U+2D2D to U+10CD
      {"新服务器 reboot 重启", "新服务器 reboot 重启", "新服务器 REBOOT 重启"},
      {"a\xFF"
       "B\xE4\xB8",
       "a\xFF"
       "b\xE4\xB8",
       "A\xFF"
       "B\xE4\xB8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLowerUnicode(c.in), c.lower) << c.in;
    EXPECT_EQ(toUpperUnicode(c.in), c.upper) << c.in;
  }
}

}  // namespace
}  // namespace dv

namespace dv {
namespace {

// Whole texts judged as the sequence check judges each character: three-byte characters at every
// position, and the forms around them that are not UTF-8.
TEST(Utf8, ValidTexts) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"中文ab中", true},
      {"\xE1\x80\x80\xEF\xBF\xBF\xEE\x80\x80", true},  // the ends of the three-byte range
      {"\xE0\xA0\x80\xED\x9F\xBF", true},              // E0 and ED with their narrower ranges
      {"\xE0\x80\x80", false},                         // overlong
      {"\xED\xA0\x80", false},                         // a surrogate
      {"\xE4\xB8", false},                             // cut short
      {"\xE4\xB8"
       "a",
       false},
      {"\xE4\x28\xAD", false},
      {"\xEF\xBF\xBF\xFF", false},
      {"\xF0\x9F\x98\x80\xC3\xA9", true},
      {"\xC0\xAF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(isValidUtf8("x" + c.text + "y"), c.valid) << c.text;
    std::size_t i = 0;
    bool each = true;
    for (; i < c.text.size();) {
      const std::size_t len = utf8SequenceLength(std::string_view(c.text).substr(i));
      if (len == 0) {
        each = false;
        break;
      }
      i += len;
    }
    EXPECT_EQ(each, c.valid) << c.text;
  }
}

// Valid UTF-8 is checked sixteen bytes at a time where it can be: a text of whole characters and
// stray bytes is valid exactly when each of its pieces is.
TEST(Utf8, ValidInBlocksAsPieceByPiece) {
  const std::vector<std::string> common = {"a",
                                           "é",
                                           "\xD0\x96",
                                           "中",
                                           "文字",
                                           "\xEF\xBF\xBF",
                                           "\xE1\x80\x80",
                                           "\xE2\x80\x94",
                                           "\xE0\xA0\x80",
                                           "\xED\x9F\xBF",
                                           "\xF0\x9F\x98\x80",
                                           "\xC2\x85",
                                           "\xD8\x9C",
                                           "\xE0\x80\x80",
                                           "\xED\xA0\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xFF",
                                           "\xC0\xAF"};
  for (const std::vector<std::string>& pieces : dvtest::withBrokenUtf8(common)) {
    dvtest::forRandomTexts(pieces, 24, 7,
                           [&](const std::string& text, const std::vector<std::size_t>& chosen) {
                             bool each = true;
                             for (const std::size_t i : chosen)
                               each = each && isValidUtf8(pieces[i]);
                             ASSERT_EQ(isValidUtf8(text), each) << text;
                           });
  }
}

}  // namespace
}  // namespace dv
