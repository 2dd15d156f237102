#include "platform/support/utf8.hpp"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(platform::utf8::valid(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, DecodeGivesLengthAndCodePoint) {
  char32_t cp = 0;
  EXPECT_EQ(platform::utf8::decode("a\xf0\x9f\x98\x80", 1, cp), 4u);
  EXPECT_EQ(cp, U'\U0001F600');
  EXPECT_EQ(platform::utf8::decode("\xe2\x82", 0, cp), 0u);
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequence) {
  struct Case {
    std::string_view text;
    std::string_view lossy;
  } cases[] = {
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff" "b", "a\uFFFDb"},
      {"\xe2\x82", "\uFFFD"},              // a cut-short sequence is one replacement
      {"\xe2\x82x", "\uFFFDx"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},         // C0 never starts a sequence
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate's second byte is out of range
      {"\xf0\x9f\x98", "\uFFFD"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf8::lossy(c.text), c.lossy) << testing::PrintToString(c.text);
}

}  // namespace
