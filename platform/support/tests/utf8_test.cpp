/*
 * Checks the UTF-8 helpers: validation, decoding of a single character, and the lossy conversion
 * that puts U+FFFD in place of broken input. The tables pair byte strings with expected results,
 * and concentrate on the edges of the encoding: overlong forms, surrogates, the upper limit and
 * sequences cut short.
 */
#include "platform/support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, ValidIsRfc3629) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x82\xac and \xf0\x9f\x98\x80", true},
      {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", true},  // U+D7FF, U+E000, U+10FFFF
      {std::string_view("\0", 1), true},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // stray continuation byte
      {"ab\xc3", false},            // cut short at the end
      {"\xc3\x28", false},          // second byte not a continuation
      {"\xff", false},
  };
  // PrintToString escapes the bytes, so a failing case with invalid text stays readable.
  for (const auto& c : cases) EXPECT_EQ(platform::utf8::valid(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, DecodeGivesLengthAndCodePoint) {
  char32_t cp = 0;
  // The second argument is a byte offset, here just past the "a". The return value is the length
  // of the sequence, and 0 means that no complete character starts there.
  EXPECT_EQ(platform::utf8::decode("a\xf0\x9f\x98\x80", 1, cp), 4u);
  EXPECT_EQ(cp, U'\U0001F600');
  EXPECT_EQ(platform::utf8::decode("\xe2\x82", 0, cp), 0u);
}

TEST(Utf8, ValidAndLossy) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  // EF BF BD is U+FFFD. A valid start that breaks off, such as E2 80, gives one replacement, while
  // bytes that cannot begin or continue a sequence give one each, so ED A0 80 gives three.
  // Literals are split where a following letter would be read as part of the hex escape.
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"gr\xC3\xBC\xC3\x9F", true, "gr\xC3\xBC\xC3\x9F"},
      {"\xF0\x9F\x99\x82", true, "\xF0\x9F\x99\x82"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xE2\x80", false, "cut \xEF\xBF\xBD"},  // a broken-off sequence is one character
      {"\xE2\x80" "a\xE2", false, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(platform::utf8::lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, LossyPrefixCountsCharactersNotBytes) {
  // Four characters are g, r, ü and ß, which take six bytes; the "e" is dropped.
  EXPECT_EQ(platform::utf8::lossy("gr\xC3\xBC\xC3\x9F" "e", 4), "gr\xC3\xBC\xC3\x9F");
  // The replacement counts as one character, so "a", U+FFFD and "b" use up the limit of 3.
  EXPECT_EQ(platform::utf8::lossy("a\xE2\x80" "bc", 3), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::utf8::lossy("abc", 0), "");
}

}  // namespace
