/*
 * Compares encoded values with hex written out by hand, so any change of a single output byte
 * shows up. Values are built through the factory functions and pass through encoded(), which
 * encodes into an empty buffer; only the last test calls encode_argument itself, on a buffer that
 * already holds data. The tables run through the sizes where the head changes width, then scalars,
 * strings, arrays and the order of map entries.
 */
#include "pelmoric/canonical_cbor.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "canonical_hex.hpp"
#include "platform/support/hex.hpp"

namespace {

using pelmoric::canonical_cbor::Value;

// Up to 23 the argument sits in the first byte; from 24 it takes 1, 2, 4 or 8 further bytes,
// whichever is the fewest. A negative n is stored as -1 - n, so -256 becomes 255 (38ff) and -257
// becomes 256 (390100).
TEST(CanonicalCbor, IntegersTakeTheShortestHead) {
  struct Case {
    Value value;
    const char* hex;
  } cases[] = {
      {Value::uint(0), "00"},
      {Value::uint(23), "17"},
      {Value::uint(24), "1818"},
      {Value::uint(255), "18ff"},
      {Value::uint(256), "190100"},
      {Value::uint(65535), "19ffff"},
      {Value::uint(65536), "1a00010000"},
      {Value::uint(4294967295), "1affffffff"},
      {Value::uint(4294967296), "1b0000000100000000"},
      {Value::uint(UINT64_MAX), "1bffffffffffffffff"},
      {Value::negative(-1), "20"},
      {Value::negative(-24), "37"},
      {Value::negative(-25), "3818"},
      {Value::negative(-256), "38ff"},
      {Value::negative(-257), "390100"},
      {Value::negative(INT64_MIN), "3b7fffffffffffffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.value), c.hex);
}

TEST(CanonicalCbor, ScalarsStringsAndArrays) {
  // 24 is the first length that no longer fits in the head byte, hence the two-byte head 7818.
  const std::string long_text(24, 'x');
  struct Case {
    Value value;
    std::string hex;
  } cases[] = {
      {Value::null(), "f6"},
      {Value::boolean(true), "f5"},
      {Value::boolean(false), "f4"},
      {Value::bytes({}), "40"},
      {Value::bytes(platform::as_bytes("\x01\x02")), "420102"},
      {Value::text(""), "60"},
      {Value::text("caf\xc3\xa9"), "65636166c3a9"},
      {Value::text(long_text), "7818" "787878787878787878787878787878787878787878787878"},  // 24 x
      {Value::array({}), "80"},
      {Value::array({Value::uint(1), Value::array({Value::text("a"), Value::null()})}), "8201826161f6"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.value), c.hex);
}

TEST(CanonicalCbor, MapEntriesSortByEncodedKeyLengthThenBytes) {
  auto pair = [](const char* key, std::uint64_t n) { return std::make_pair(std::string(key), Value::uint(n)); };
  // b, a, aa -> a, b, aa
  EXPECT_EQ(encoded(Value::map({pair("b", 1), pair("a", 2), pair("aa", 3)})), "a3" "616102" "616201" "62616103");
  // zz before aaa: length first, not plain byte order
  EXPECT_EQ(encoded(Value::map({pair("aaa", 1), pair("zz", 2)})), "a2" "627a7a02" "6361616101");
  // equal keys are both written, the earlier first
  EXPECT_EQ(encoded(Value::map({pair("k", 1), pair("k", 2)})), "a2" "616b01" "616b02");
  EXPECT_EQ(encoded(Value::map({})), "a0");
  // keys of any kind: 10, -1 and [] are one byte each (0a < 20 < 80), then "a", then 256
  EXPECT_EQ(encoded(Value::map_of({{Value::text("a"), Value::uint(1)},
                                   {Value::uint(256), Value::uint(2)},
                                   {Value::array({}), Value::uint(3)},
                                   {Value::negative(-1), Value::uint(4)},
                                   {Value::uint(10), Value::uint(5)}})),
            "a5" "0a05" "2004" "8003" "616101" "19010002");
  // nested maps are sorted too; values do not take part in the order
  EXPECT_EQ(encoded(Value::map({{"value", Value::map({pair("y", 1), pair("x", 2)})}, {"id", Value::null()}})),
            "a2" "626964f6" "6576616c7565" "a2617802617901");
}

TEST(CanonicalCbor, EncodeArgumentAppends) {
  platform::Bytes out{0x80};
  // Type 6 with 24 gives c0 + 18 = d8 and then the argument byte 18; type 7 with 22 fits in one
  // byte, e0 + 16 = f6. The leading 80 must survive.
  pelmoric::canonical_cbor::encode_argument(6, 24, out);
  pelmoric::canonical_cbor::encode_argument(7, 22, out);
  EXPECT_EQ(platform::hex::encode(out), "80d818f6");
}

}  // namespace
