#include "platform/support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8, ValidAndLossy) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"gr\xC3\xBC\xC3\x9F", true, "gr\xC3\xBC\xC3\x9F"},
      {"\xF0\x9F\x99\x82", true, "\xF0\x9F\x99\x82"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xE2\x80", false, "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(platform::utf8::lossy(c.in), c.lossy) << c.in;
  }
}
