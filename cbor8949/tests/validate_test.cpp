/*
 * Checks the C++ wrapper from options to message: every row is decoded, passed to validate_with
 * and compared by its display() text, so the flag mapping, the code, its wording and the offset
 * are tested together. The depth limit has a test of its own because its input is easier to build
 * than to write out.
 */
#include "cbor8949/validate.hpp"

#include <gtest/gtest.h>

#include "platform/support/hex.hpp"

namespace {

TEST(ValidateWith, OptionsBecomeFlagsAndCodesBecomeMessages) {
  struct Case {
    const char* hex;
    // Fields not named keep their defaults, under which 0000 is refused as trailing and the
    // overlong 1805 is accepted. With only `deterministic` set, 1805 still fails as not preferred.
    cbor8949::Options options;
    const char* display;  // nullptr: valid
  } cases[] = {
      {"", {}, "unexpected end of input at offset 0"},
      {"", {.allow_sequence = true}, nullptr},
      {"0000", {}, "trailing bytes after data item at offset 1"},
      {"0000", {.allow_sequence = true}, nullptr},
      {"1c", {}, "reserved additional information value (28..30) at offset 0"},
      {"f810", {}, "two-byte simple value below 32 at offset 0"},
      {"5f410060ff", {}, "invalid chunk in indefinite-length string at offset 3"},
      {"bf01ff", {}, "unexpected break stop code at offset 2"},
      {"1f", {}, "indefinite length not allowed for this major type at offset 0"},
      {"62c328", {}, "text string is not valid UTF-8 at offset 0"},
      {"1805", {}, nullptr},
      {"1805", {.preferred = true}, "not preferred serialization at offset 0"},
      {"1805", {.deterministic = true}, "not preferred serialization at offset 0"},
      {"a2616201616102", {.preferred = true}, nullptr},
      {"a2616201616102", {.deterministic = true}, "not deterministically encoded at offset 6"},
      {"a2616101616102", {.deterministic = true}, "duplicate map key at offset 6"},
      // Keys ordered by length first are not in bytewise order: the wrapper never asks for length-first.
      {"a2190100016161 02", {.deterministic = true}, nullptr},
      {"a2616101190100 02", {.deterministic = true}, "not deterministically encoded at offset 7"},
  };
  for (const auto& c : cases) {
    std::string compact;
    for (char ch : std::string_view(c.hex)) {
      if (ch != ' ') compact.push_back(ch);
    }
    const auto bytes = platform::hex::decode(compact).value();
    const auto result = cbor8949::validate_with(bytes, c.options);
    if (c.display == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a valid result.
      EXPECT_TRUE(result) << c.hex << ": " << result.error().display();
    } else {
      // Fatal, since the next line reads the error, which a successful result does not have.
      ASSERT_FALSE(result) << c.hex;
      EXPECT_EQ(result.error().display(), c.display) << c.hex;
    }
  }
}

TEST(ValidateWith, DepthLimitMessage) {
  // 129 one-element array heads around a 0: the head at offset 128 is the first one past the
  // limit.
  platform::Bytes input(129, 0x81);
  input.push_back(0x00);
  const auto result = cbor8949::validate_with(input, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, 8);
  EXPECT_EQ(result.error().offset, 128u);
  EXPECT_EQ(result.error().display(), "nesting depth limit exceeded at offset 128");
}

}  // namespace
