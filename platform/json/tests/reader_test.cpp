/*
 * Checks how numbers and strings are read, how the pull reader walks a text, and where faults are
 * placed. The pull tests follow the reader's order of calls: peek() at a value, then enter it,
 * take it as a scalar or skip it, with next_key() or next_element() coming before a value inside a
 * container. finish() comes last, once the outer value is closed. Number and string cases go
 * through parsed(), and numbers are then read again with a Reader to show that both agree.
 */
#include "platform/json/reader.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed.hpp"

#include "platform/json/json.hpp"

namespace {

using platform::json::Document;
using platform::json::Kind;
using platform::json::Reader;

// An integer is Unsigned up to 18446744073709551615 and Signed down to -9223372036854775808; one
// step past either end makes it a Float. A fraction or exponent also makes a Float, even for a
// whole value such as 1e2. "-0" is a Float because an integer would lose its sign, and 1e-400
// underflows to zero instead of being refused.
TEST(JsonNumbers, AreClassedAsWrittenAndKeepTheirLiteral) {
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  // Only the field that matches kind is compared; the others stay 0.
  struct Case {
    const char* text;
    Kind kind;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
  } cases[] = {
      {"0", Kind::Unsigned, 0},
      {"7", Kind::Unsigned, 7},
      {"18446744073709551615", Kind::Unsigned, u64_max},
      {"18446744073709551616", Kind::Float, 0, 0, 18446744073709551616.0},
      {"-1", Kind::Signed, 0, -1},
      {"-0", Kind::Float, 0, 0, -0.0},
      {"-9223372036854775808", Kind::Signed, 0, i64_min},
      {"-9223372036854775809", Kind::Float, 0, 0, -9223372036854775809.0},
      {"1.0", Kind::Float, 0, 0, 1.0},
      {"0.1", Kind::Float, 0, 0, 0.1},
      {"1e2", Kind::Float, 0, 0, 100.0},
      {"1E+2", Kind::Float, 0, 0, 100.0},
      {"25e-1", Kind::Float, 0, 0, 2.5},
      {"-0.0", Kind::Float, 0, 0, -0.0},
      {"1e-400", Kind::Float, 0, 0, 0.0},
      {"-1e-400", Kind::Float, 0, 0, -0.0},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000001",
       Kind::Float, 0, 0, 0.0},
      {"4.9e-324", Kind::Float, 0, 0, std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", Kind::Float, 0, 0, std::numeric_limits<double>::max()},
      {"123456789012345678901234567890", Kind::Float, 0, 0, 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) {
    Document doc = parsed(c.text);
    auto value = doc.root();
    ASSERT_EQ(value.kind(), c.kind) << c.text;
    EXPECT_EQ(value.literal(), c.text);
    switch (c.kind) {
      case Kind::Unsigned: EXPECT_EQ(value.as_unsigned(), c.unsigned_value) << c.text; break;
      case Kind::Signed: EXPECT_EQ(value.as_signed(), c.signed_value) << c.text; break;
      default:
        EXPECT_EQ(value.as_float(), c.float_value) << c.text;
        // -0.0 == 0.0 holds, so the comparison above cannot tell them apart; the sign bit needs
        // its own check.
        EXPECT_EQ(std::signbit(value.as_float()), std::signbit(c.float_value)) << c.text;
    }
    // The pull reader classes it the same way.
    Reader reader(c.text);
    ASSERT_EQ(reader.peek(), c.kind) << c.text;
    EXPECT_EQ(reader.take_scalar().text, c.text);
  }
}

TEST(JsonStrings, DecodeEveryEscapeAndKeepUtf8AsItIs) {
  using namespace std::string_literals;
  struct Case {
    const char* text;
    // A std::string, so that the decoded "a\0b" keeps its NUL and the byte after it; a plain C
    // string would end at the NUL.
    std::string decoded;
  } cases[] = {
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", "a\0b"s},
      {R"("\u0041\u00e9\u07FF\u0800\u20ac\uFFFF")", "A\u00e9\u07ff\u0800\u20ac\uffff"},
      {R"("\uD834\uDD1E")", "\U0001D11E"},
      {R"("\ud83d\ude00!")", "\U0001F600!"},
      {R"("\uDBFF\uDFFF")", "\U0010FFFF"},
      {"\"caf\u00e9 \u20ac \U0001F600 \x7f\"", "caf\u00e9 \u20ac \U0001F600 \x7f"},
      {R"("plain \u0020 then plain")", "plain   then plain"},
  };
  for (const auto& c : cases) {
    Document doc = parsed(c.text);
    ASSERT_EQ(doc.root().kind(), Kind::String) << c.text;
    EXPECT_EQ(doc.root().as_string(), c.decoded) << c.text;
  }
}

TEST(JsonReader, WalksMembersInOrderAndReportsWhereReadingStopped) {
  // A record reader's walk: keys in document order, a repeated key seen twice, faults placed where
  // reading stopped.
  std::string_view text = "{\"b\": 12, \"a\": [true, null],\n \"b\": \"x\"}";
  Reader reader(text);
  ASSERT_EQ(reader.peek(), Kind::Object);
  EXPECT_EQ(reader.position().column, 1u);  // the brace was looked at
  ASSERT_TRUE(reader.enter_object());
  std::vector<std::string> keys;
  for (;;) {
    // Two layers: a false result is a fault in the text, while a good result holding no key means
    // the object has ended.
    auto key = reader.next_key();
    ASSERT_TRUE(key) << key.error().display();
    if (!*key) break;
    keys.emplace_back(**key);
    // The number of keys seen so far tells which member this is: 1 is the first "b", 3 the
    // repeated one.
    if (keys.size() == 1) {
      ASSERT_EQ(reader.peek(), Kind::Unsigned);
      EXPECT_EQ(reader.take_scalar().unsigned_value, 12u);
      // Column 8 is the last digit of 12, which starts at column 7: an error made after a scalar
      // points at the last character read.
      EXPECT_EQ(reader.error("invalid type").display(), "invalid type at line 1 column 8");
    } else if (keys.size() == 3) {
      // Raised before the value is asked for, so it points at the closing quote of the key. Making
      // an error does not stop the reader: skip() still works after it.
      EXPECT_EQ(reader.error("duplicate field `b`").display(), "duplicate field `b` at line 2 column 4");
      ASSERT_TRUE(reader.skip());
    } else {
      ASSERT_TRUE(reader.skip());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(reader.depth(), 0u);
  EXPECT_TRUE(reader.finish());
}

// Key and value both hold an escape, so neither decoded text is a plain slice of the input. If
// they shared one buffer, decoding the value would overwrite the key.
TEST(JsonReader, KeepsTheKeyWhileItsValueIsRead) {
  Reader reader(R"({"k\n": "v\t"})");
  ASSERT_EQ(reader.peek(), Kind::Object);
  ASSERT_TRUE(reader.enter_object());
  auto key = reader.next_key();
  ASSERT_TRUE(key && *key);
  ASSERT_EQ(reader.peek(), Kind::String);
  EXPECT_EQ(reader.take_scalar().text, "v\t");
  EXPECT_EQ(**key, "k\n");
}

TEST(JsonReader, ReadsTheColonWhenTheValueIsAskedFor) {
  // A record may refuse a key before its `:` is read; a missing `:` shows once the value is wanted.
  Reader reader(R"({"a" 1})");
  ASSERT_EQ(reader.peek(), Kind::Object);
  ASSERT_TRUE(reader.enter_object());
  auto key = reader.next_key();
  ASSERT_TRUE(key && *key);
  // Still on the key's closing quote: next_key() has not looked past it.
  EXPECT_EQ(reader.position().column, 4u);
  auto value = reader.peek();
  ASSERT_FALSE(value);
  // The space at column 5 is passed over, and the fault is placed on the 1 found where the colon
  // should be.
  EXPECT_EQ(value.error().display(), "expected `:` at line 1 column 6");
}

TEST(JsonReader, ReadsATreeInTheMiddleOfAText) {
  std::string_view text = "{\n  \"skip\": [1, {\"deep\": 2}],\n  \"held\": {\"x\": [1,\n 2]}\n}";
  Reader reader(text);
  ASSERT_EQ(reader.peek(), Kind::Object);
  ASSERT_TRUE(reader.enter_object());
  ASSERT_EQ(**reader.next_key(), "skip");
  ASSERT_TRUE(reader.skip());
  ASSERT_EQ(**reader.next_key(), "held");
  auto held = reader.read_tree();
  ASSERT_TRUE(held) << held.error().display();
  auto root = held->root();
  ASSERT_EQ(root.kind(), Kind::Object);
  EXPECT_EQ(root.position().line, 3u);
  EXPECT_EQ(root.position().column, 11u);
  auto member = *root.members().begin();
  EXPECT_EQ(member.key(), "x");
  EXPECT_EQ(member.key_position().column, 12u);
  auto elements = member.value().elements();
  auto second = *std::next(elements.begin());
  EXPECT_EQ(second.as_unsigned(), 2u);
  EXPECT_EQ(second.position().line, 4u);
  EXPECT_EQ(second.position().column, 2u);
  // read_tree() leaves the reader just after the value, so the next call meets the outer closing
  // brace and gives no key.
  auto end = reader.next_key();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_TRUE(reader.finish());
}

TEST(JsonReader, NestsAtMost127Levels) {
  // The brackets balance, so depth is the only reason to refuse this text.
  std::string text = std::string(128, '[') + std::string(128, ']');
  Reader reader(text);
  for (int level = 1; level <= 127; ++level) {
    // The outermost array is not an element of anything; only the arrays inside it are reached
    // through next_element().
    if (level > 1) {
      ASSERT_TRUE(*reader.next_element());
    }
    ASSERT_EQ(reader.peek(), Kind::Array);
    ASSERT_TRUE(reader.enter_array());
  }
  EXPECT_EQ(reader.depth(), 127u);
  ASSERT_TRUE(*reader.next_element());
  ASSERT_EQ(reader.peek(), Kind::Array);
  // Peeking at the 128th bracket still works; entering it is what fails, with the error placed on
  // that bracket.
  auto refused = reader.enter_array();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, PlacesFaultsOnLaterLines) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"{\r\n  \"a\": 1\r\n  \"b\": 2}", "expected `,` or `}` at line 3 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto doc = platform::json::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().display(), c.message) << c.text;
  }
}

TEST(JsonError, ShowsItsPlaceOnlyWhenItHasOne) {
  // An error built from a message alone has no place, so display() adds nothing to it. With a
  // place, line and column are shown but the offset, 9 below, is not.
  EXPECT_EQ((platform::json::JsonError{"missing field `name`"}).display(), "missing field `name`");
  EXPECT_EQ(platform::json::JsonError::at("trailing characters", {2, 5, 9}).display(),
            "trailing characters at line 2 column 5");
}

}  // namespace
