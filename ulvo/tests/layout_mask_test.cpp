/*
 * Checks that masking a secret puts one mask character in place of each character a reader sees,
 * and that the map ties byte offsets in the text to byte offsets in the masked text.
 */
#include "ulvo/layout/mask.hpp"

#include <gtest/gtest.h>

namespace layout_mask_test {

using Map = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(MaskSecret, OneMaskPerUserPerceivedCharacter) {
  const struct {
    const char* name;
    std::string text;
    char32_t mask;
    std::size_t masks;
    // Both masks take 3 bytes in UTF-8, so the second number grows by 3. The joined family is 4 +
    // 3 + 4 = 11 bytes and the flag 8, giving 11 and 19.
    Map map;
  } cases[] = {
      {"empty", "", U'\u2022', 0, {{0, 0}}},
      {"ascii", "abc", U'\u2022', 3, {{0, 0}, {1, 3}, {2, 6}, {3, 9}}},
      {"combining accent", "e\xCC\x81", U'\u2022', 1, {{0, 0}, {3, 3}}},
      {"two-byte then one-byte", "\xC3\xA9x", U'\u25CF', 2, {{0, 0}, {2, 3}, {3, 6}}},
      // A family joined by zero-width joiners and a flag of two regional indicators.
      {"emoji sequences", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", U'\u2022',
       2, {{0, 0}, {11, 3}, {19, 6}}},
  };
  for (const auto& c : cases) {
    const auto masked = ulvo::layout::mask_secret(c.text, c.mask);
    EXPECT_EQ(masked.map, c.map) << c.name;
    std::string expected;
    for (std::size_t i = 0; i < c.masks; ++i) expected += c.mask == U'\u2022' ? "\xE2\x80\xA2" : "\xE2\x97\x8F";
    EXPECT_EQ(masked.text, expected) << c.name;
  }
}

}  // namespace layout_mask_test
