/*
 * Feeds decode() tables of accepted and refused texts. Accepted ones are compared byte for byte,
 * and refused ones through both message styles of the same error, which together pin its kind,
 * offset, byte and length.
 */
#include "platform/base64/base64.hpp"

#include <gtest/gtest.h>

namespace {

using platform::base64::decode;

TEST(Base64, DecodesPaddedText) {
  struct Case {
    std::string_view text;
    // A view with an explicit length can hold the three zero bytes, where a plain literal would
    // end at the first.
    std::string_view bytes;
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string_view("\0\0\0", 3)},
      {"//8=", "\xff\xff"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().display();
    EXPECT_EQ(platform::as_text(*decoded), c.bytes) << c.text;
  }
}

// The length is checked before any character: "QUJ D" has five characters and fails on length,
// while "QU D" has four and fails on its space. In "QUI=QQ==" the "=" is refused as a symbol
// because its group is not the last.
TEST(Base64, RefusesInBothMessageStyles) {
  struct Case {
    std::string_view text;
    const char* display;
    const char* detailed;
  } cases[] = {
      {"QQ", "invalid length at 0", "Invalid input length: 2"},
      {"Q", "invalid length at 0", "Invalid input length: 1"},
      {"QUJDRA=", "invalid length at 4", "Invalid input length: 7"},
      {"QUJD\n", "invalid length at 4", "Invalid input length: 5"},
      {"QQ=A", "invalid symbol at 2", "Invalid symbol 61, offset 2."},
      {"QQ==QUJD", "invalid symbol at 2", "Invalid symbol 61, offset 2."},
      {"Q!==", "invalid symbol at 1", "Invalid symbol 33, offset 1."},
      {"QUJ D", "invalid length at 4", "Invalid input length: 5"},
      {"QU D", "invalid symbol at 2", "Invalid symbol 32, offset 2."},
      {"QUJDRA-_", "invalid symbol at 6", "Invalid symbol 45, offset 6."},
      {"QR==", "non-zero trailing bits at 1", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "non-zero trailing bits at 2", "Invalid last symbol 74, offset 2."},
      {"QUI=QQ==", "invalid symbol at 3", "Invalid symbol 61, offset 3."},
      {"Q===", "invalid padding length at 1", "Invalid padding"},
      {"====", "invalid padding length at 0", "Invalid padding"},
      {"QUJDQ===", "invalid padding length at 5", "Invalid padding"},
      {"QUJD\xc3\xa9==", "invalid symbol at 4", "Invalid symbol 195, offset 4."},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().display(), c.display) << c.text;
    EXPECT_EQ(decoded.error().display_detailed(), c.detailed) << c.text;
  }
}

}  // namespace
