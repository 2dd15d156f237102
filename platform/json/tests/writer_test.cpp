/*
 * Checks the exact text the writer produces and that it reads back to the same strings. A test
 * makes its calls in document order, key() before a member's value and an end for every begin, and
 * then takes the text from finish(). Faults are looked for there too, not at the call that caused
 * them.
 */
#include "platform/json/writer.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace {

using platform::json::Writer;

std::string finished(Writer& writer) {
  auto text = writer.finish();
  EXPECT_TRUE(text) << text.error().display();
  return text ? *text : std::string();
}

// Fixes the layout byte for byte: two spaces for each level, one member or element to a line,
// empty containers closed on the same line, and no newline at the end. The extreme 64-bit integers
// must come out with all their digits.
TEST(JsonWriter, WritesTheInstallFileLayout) {
  Writer w;
  w.begin_object();
  w.key("schema_version");
  w.unsigned_number(2);
  w.key("target");
  w.null();
  w.key("entrypoints");
  w.begin_object();
  w.key("hello");
  w.string("bin/hello");
  w.key("hi");
  w.string("bin/hi");
  w.end_object();
  w.key("closure");
  w.begin_array();
  w.begin_object();
  w.key("package");
  w.string("hello");
  w.end_object();
  w.begin_array();
  w.end_array();
  w.boolean(true);
  w.end_array();
  w.key("installations");
  w.begin_object();
  w.end_object();
  w.key("installed_at");
  w.signed_number(std::numeric_limits<std::int64_t>::min());
  w.key("size");
  w.unsigned_number(std::numeric_limits<std::uint64_t>::max());
  w.end_object();
  EXPECT_EQ(finished(w),
            "{\n"
            "  \"schema_version\": 2,\n"
            "  \"target\": null,\n"
            "  \"entrypoints\": {\n"
            "    \"hello\": \"bin/hello\",\n"
            "    \"hi\": \"bin/hi\"\n"
            "  },\n"
            "  \"closure\": [\n"
            "    {\n"
            "      \"package\": \"hello\"\n"
            "    },\n"
            "    [],\n"
            "    true\n"
            "  ],\n"
            "  \"installations\": {},\n"
            "  \"installed_at\": -9223372036854775808,\n"
            "  \"size\": 18446744073709551615\n"
            "}");
}

// Controls with a short escape use it, the others get four lowercase hex digits. The slash, 0x7f
// and non-ASCII characters pass through unchanged.
TEST(JsonWriter, EscapesQuotesBackslashesAndControlsOnly) {
  Writer w;
  w.begin_object();
  w.key("k\"\x01");
  w.string("\"\\\b\f\n\r\t\x01\x1f\x7f/\u00e9\U0010FFFF");
  w.end_object();
  EXPECT_EQ(finished(w), "{\n  \"k\\\"\\u0001\": \"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\u00e9\U0010FFFF\"\n}");
}

TEST(JsonWriter, WritesWhatTheReaderReadsBack) {
  using namespace std::string_literals;
  std::string every_control;
  // All 32 controls from 0x00 to 0x1f, NUL included.
  for (char c = 0; c < 0x20; ++c) every_control.push_back(c);
  // The last text is a backslash followed by u0041. It must come back as those six characters;
  // were the backslash not escaped, it would read back as "A".
  std::string texts[] = {"", "a\0b"s, every_control, "\u00e9\u20ac\U0001F600", "\uffff\U00010000", "\\u0041"};
  for (const auto& text : texts) {
    Writer w;
    w.begin_array();
    w.string(text);
    w.end_array();
    auto doc = platform::json::parse(finished(w));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc->root().elements().begin()).as_string(), text);
  }
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  // In order: a byte that never occurs in UTF-8, a lead byte with nothing after it, an encoded
  // surrogate (U+D800), and a two-byte sequence cut short.
  for (std::string bad : {"\xff", "caf\xe9", "\xed\xa0\x80", "\xc3"}) {
    Writer as_value;
    as_value.string(bad);
    auto text = as_value.finish();
    ASSERT_FALSE(text) << bad;
    EXPECT_EQ(text.error().display(), "string is not valid UTF-8");

    Writer as_key;
    as_key.begin_object();
    // The calls after the bad key are made as usual; the failure is kept until finish().
    as_key.key(bad);
    as_key.null();
    as_key.end_object();
    EXPECT_FALSE(as_key.finish()) << bad;
  }
}

TEST(JsonWriter, WritesAScalarAlone) {
  Writer w;
  w.string("x");
  EXPECT_EQ(finished(w), "\"x\"");
}

}  // namespace
