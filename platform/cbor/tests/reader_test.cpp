/*
 * Checks the reader by feeding it hex and comparing text: decode() here runs the library's
 * decode() and renders either the tree or the fault, so a table row needs just two strings. The
 * tests with budgets, offsets and separate heads go to Reader or Value directly. Exact fault
 * offsets are part of what is checked, so a change in the order of the reader's checks can fail a
 * row even if the input is still refused.
 */
#include "platform/cbor/reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/support/hex.hpp"

namespace {

using platform::cbor::Reader;
using platform::cbor::Value;
using Kind = Value::Kind;

// Spaces let the rows show where heads and contents part; they are dropped before decoding. The
// value() call expects valid hex, so a row must have an even number of digits.
platform::Bytes hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  return platform::hex::decode(compact).value();
}

// Diagnostic notation, with "_" before items given with an indefinite length.
std::string render(const Value& v) {
  const std::string mark = v.indefinite() ? "_" : "";
  switch (v.kind()) {
    case Kind::Unsigned: return std::to_string(v.argument());
    case Kind::Negative:
      // Adding 1 to the largest argument would wrap to 0, so -2^64 is spelled out. Otherwise
      // argument 255 prints as -256.
      return v.argument() == UINT64_MAX ? "-18446744073709551616" : fmt::format("-{}", v.argument() + 1);
    case Kind::Bytes: return fmt::format("{}h'{}'", mark, platform::hex::encode(v.bytes()));
    case Kind::Text: return fmt::format("{}\"{}\"", mark, v.text());
    case Kind::Array: {
      std::string out = mark + "[";
      for (std::size_t i = 0; i < v.items().size(); ++i) out += (i ? ", " : "") + render(v.items()[i]);
      return out + "]";
    }
    case Kind::Map: {
      std::string out = mark + "{";
      // Entries print in stored order with repeated keys kept, so a row also pins that order.
      for (std::size_t i = 0; i < v.entries().size(); ++i) {
        out += (i ? ", " : "") + render(v.entries()[i].key) + ": " + render(v.entries()[i].value);
      }
      return out + "}";
    }
    case Kind::Tag: return fmt::format("{}({})", v.argument(), render(v.content()));
    case Kind::Bool: return v.boolean() ? "true" : "false";
    case Kind::Null: return "null";
    case Kind::Undefined: return "undefined";
    case Kind::Float:
      // One spelling for every NaN, whatever its sign bit.
      if (std::isnan(v.real())) return "nan";
      return fmt::format("{}", v.real());
  }
  return "?";
}

// Faults get the prefix "error: ", so a refusal cannot be mistaken for a rendered item.
std::string decode(std::string_view hex_text) {
  auto value = platform::cbor::decode(hex(hex_text));
  return value ? render(*value) : "error: " + value.error().display();
}

// The rows sit on the edges of the encoding: 23 is the last immediate argument and 24 the first in
// its own byte. "1b" with the value 1 shows that longer forms than needed are accepted. In "7f 61
// c3 61 a9 ff" one character is split over two chunks, neither valid UTF-8 by itself, yet the
// joined text is.
TEST(CborReader, DecodesEveryKindOfItem) {
  struct Case {
    const char* hex;
    const char* rendered;
  } cases[] = {
      {"00", "0"},
      {"17", "23"},
      {"18 18", "24"},
      {"1b 0000000000000001", "1"},
      {"1b ffffffffffffffff", "18446744073709551615"},
      {"20", "-1"},
      {"38 ff", "-256"},
      {"3b ffffffffffffffff", "-18446744073709551616"},
      {"40", "h''"},
      {"43 010203", "h'010203'"},
      {"5f 41 01 42 0203 ff", "_h'010203'"},
      {"5f ff", "_h''"},
      {"63 616263", "\"abc\""},
      {"78 03 616263", "\"abc\""},
      {"7f 61 c3 61 a9 ff", "_\"\xc3\xa9\""},
      {"80", "[]"},
      {"83 01 02 03", "[1, 2, 3]"},
      {"9f 01 9f ff ff", "_[1, _[]]"},
      {"a0", "{}"},
      {"a2 01 02 01 03", "{1: 2, 1: 3}"},
      {"a2 61 62 01 61 61 02", "{\"b\": 1, \"a\": 2}"},
      {"bf 61 61 01 80 f6 ff", "_{\"a\": 1, []: null}"},
      {"c1 00", "1(0)"},
      {"d8 18 c2 63 616263", "24(2(\"abc\"))"},
      {"f4", "false"},
      {"f5", "true"},
      {"f6", "null"},
      {"f7", "undefined"},
      {"f9 3e00", "1.5"},
      {"f9 0001", "5.960464477539063e-08"},
      {"f9 fc00", "-inf"},
      {"f9 7e00", "nan"},
      {"fa 47c35000", "100000"},
      {"fb 3ff199999999999a", "1.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.hex), c.rendered) << c.hex;
}

// Rows come in near pairs that separate similar faults. "9f 01" ends where an element or break
// could stand and blames the array, while "82 01" still owes an element and blames the value. "bf"
// ends before a key and blames the map, but "bf 01" ends before the key's value. The lengths
// ending in f0 and ff fall on either side of the overflow check in take().
TEST(CborReader, FaultsCarryTheBytesConsumed) {
  struct Case {
    const char* hex;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value"},
      {"18", "EOF while parsing a value at offset 1"},
      {"1b 00000000", "EOF while parsing a value at offset 5"},
      {"43 0102", "EOF while parsing a value at offset 3"},
      {"82 01", "EOF while parsing a value at offset 2"},
      {"c1", "EOF while parsing a value at offset 1"},
      {"9f 01", "EOF while parsing an array at offset 2"},
      {"bf", "EOF while parsing a map at offset 1"},
      {"bf 01", "EOF while parsing a value at offset 2"},
      {"7f 61 61", "EOF while parsing a value at offset 3"},
      {"5b fffffffffffffff0", "EOF while parsing a value at offset 9"},
      {"5b ffffffffffffffff", "length out of range at offset 9"},
      {"82 01 7b fffffffffffffffa", "length out of range at offset 11"},
      {"62 c3 28", "invalid UTF-8 at offset 3"},
      {"7f 61 c3 ff", "invalid UTF-8 at offset 4"},
      {"1c", "unassigned type at offset 1"},
      {"5e", "unassigned type at offset 1"},
      {"1f", "unassigned type at offset 1"},
      {"3f", "unassigned type at offset 1"},
      {"df 00", "unassigned type at offset 1"},
      {"e0", "unassigned type at offset 1"},
      {"f3", "unassigned type at offset 1"},
      {"f8 20", "unassigned type at offset 1"},
      {"fc", "unassigned type at offset 1"},
      {"81 f0", "unassigned type at offset 2"},
      {"ff", "unexpected code at offset 1"},
      {"81 ff", "unexpected code at offset 2"},
      {"bf 01 ff", "unexpected code at offset 3"},
      {"7f 41 00 ff", "unexpected code at offset 2"},
      {"7f 7f ff ff", "unexpected code at offset 2"},
      {"00 00", "trailing data at offset 2"},
      {"a1 01 02 00", "trailing data at offset 4"},
      {"a1 01 02 ff", "trailing data at offset 4"},
      // Declared counts that the input cannot hold fail at its end; nothing is reserved for them.
      {"9b ffffffffffffffff 00", "EOF while parsing a value at offset 10"},
      {"bb ffffffffffffffff 00", "EOF while parsing a value at offset 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.hex), std::string("error: ") + c.error) << c.hex;
}

// Builds chains of one repeated level: array, tag, map with key 0, and indefinite array. All must
// share the same limit, 127 levels accepted and 128 refused.
TEST(CborReader, NestingBudgetCountsArraysMapsAndTags) {
  struct Chain {
    platform::Bytes level;
  } chains[] = {{{0x81}}, {{0xC1}}, {{0xA1, 0x00}}, {{0x9F}}};
  for (const auto& chain : chains) {
    for (std::size_t depth : {127u, 128u}) {
      platform::Bytes input;
      for (std::size_t i = 0; i < depth; ++i) input.insert(input.end(), chain.level.begin(), chain.level.end());
      // The innermost item; for the map chain it is the last key's value.
      input.push_back(0x00);
      // Every open indefinite array needs its own break. The other chains close by count.
      if (chain.level[0] == 0x9F) input.insert(input.end(), depth, 0xFF);
      auto value = platform::cbor::decode(input);
      if (depth == 127) {
        // The streamed part is evaluated only on failure, so error() is not called on a good
        // value.
        EXPECT_TRUE(value) << int(chain.level[0]) << ": " << value.error().display();
      } else {
        ASSERT_FALSE(value) << int(chain.level[0]);
        // The head of the 128th level has been read when the budget runs out.
        const std::size_t head_end = 127 * chain.level.size() + 1;
        // For one-byte levels the offset is 127 + 1 = 128; for the two-byte map level it is 254 +
        // 1 = 255.
        EXPECT_EQ(value.error().display(), fmt::format("recursion limit exceeded at offset {}", head_end));
      }
    }
  }
}

// Each limit is tried exactly and one byte short, so both the amount charged and the moment of the
// charge are pinned. Sizes are written with sizeof(Value) because the layout differs between
// platforms. The nulls own no memory, so only the array's room counts.
TEST(CborReader, MemoryBudgetBoundsTheTreesBuilt) {
  // 1000 nulls in a definite and in an indefinite array, and one 100-byte text.
  platform::Bytes definite = hex("99 03e8"), indefinite = hex("9f");
  // 0x03E8 is 1000, so the nulls match the declared count, and the head ends at offset 3.
  definite.insert(definite.end(), 1000, 0xF6);
  indefinite.insert(indefinite.end(), 1000, 0xF6);
  indefinite.push_back(0xFF);
  // 0x64 is 100, the text's length. Its rows rely on the string's capacity being exactly 100,
  // which with the terminator makes 101.
  platform::Bytes text = hex("78 64");
  text.insert(text.end(), 100, 'a');
  struct Case {
    const platform::Bytes* input;
    std::uint64_t budget;
    std::string verdict;
  } cases[] = {
      {&definite, 1000 * sizeof(Value), "ok"},
      // Room for all the elements is charged at the head, before any element is read.
      {&definite, 1000 * sizeof(Value) - 1, "memory limit exceeded at offset 3"},
      {&indefinite, 1024 * sizeof(Value), "ok"},
      // Room grows by doubling: the 513th element asks for room for 1024.
      {&indefinite, 1024 * sizeof(Value) - 1, "memory limit exceeded at offset 514"},
      {&text, 101, "ok"},
      {&text, 100, "memory limit exceeded at offset 102"},
  };
  for (const auto& c : cases) {
    // Uses a Reader directly, since decode() sets no budget. A fresh one for each row keeps
    // charges from adding up.
    Reader reader(*c.input);
    reader.set_memory_budget(c.budget);
    auto value = reader.value();
    // The budget is printed on failure because several rows share an input.
    EXPECT_EQ(value ? std::string("ok") : value.error().display(), c.verdict) << c.budget;
  }
}

// Spans are half-open: an item's end is the offset where the next one starts. The key 1("b")
// covers 7 to 10 with its tag head, and its content 8 to 10.
TEST(CborReader, ItemsKnowTheirPlace) {
  // {"a": [1, 2, 3], 1("b"): true}
  auto value = platform::cbor::decode(hex("a2 61 61 83 01 02 03 c1 61 62 f5"));
  ASSERT_TRUE(value) << value.error().display();
  auto span = [](const Value& v) { return std::make_pair(v.offset(), v.end()); };
  using Span = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(span(*value), Span(0, 11));
  const auto& entries = value->entries();
  EXPECT_EQ(span(entries[0].key), Span(1, 3));
  EXPECT_EQ(span(entries[0].value), Span(3, 7));
  EXPECT_EQ(span(entries[0].value.items()[1]), Span(5, 6));
  EXPECT_EQ(span(entries[1].key), Span(7, 10));
  EXPECT_EQ(span(entries[1].key.content()), Span(8, 10));
  EXPECT_EQ(entries[1].key.untagged().text(), "b");
  // Compares addresses: without a tag, untagged() must return the very same object, not an equal
  // one.
  EXPECT_EQ(&entries[0].key.untagged(), &entries[0].key);
  EXPECT_EQ(span(entries[1].value), Span(10, 11));
}

// Shows the order of calls a caller needs when it walks a container itself: head(), enter(), the
// entries until at_break(), then skip_break() and leave().
TEST(CborReader, HeadsForRecordReaders) {
  // A caller walks {"name": "x", "value": [1, 2]} by heads and hands the value to value().
  const auto input = hex("bf 64 6e616d65 61 78 65 76616c7565 82 01 02 ff");
  Reader reader(input);
  auto map = reader.head();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->major, 5);
  EXPECT_TRUE(map->indefinite());
  // head() does not count nesting, so the caller takes the unit for the map it opened.
  ASSERT_TRUE(reader.enter());
  std::vector<std::string> keys;
  std::string name;
  // The break must be looked for before head(), which would refuse it as an unexpected code.
  while (!reader.at_break()) {
    auto key_head = reader.head();
    ASSERT_TRUE(key_head);
    auto key = reader.string_content(*key_head);
    ASSERT_TRUE(key);
    keys.push_back(*key);
    if (*key == "name") {
      auto h = reader.head();
      ASSERT_TRUE(h);
      name = reader.string_content(*h).value();
    } else {
      // Reads the array whole, leaving the reader at the next key or the break.
      auto value = reader.value();
      ASSERT_TRUE(value);
      EXPECT_EQ(render(*value), "[1, 2]");
      // The offset counts from the start of the input, not of the map's content: one byte for the
      // map head, 5 + 2 for the first entry and 6 for the second key.
      EXPECT_EQ(value->offset(), 14u);
    }
  }
  reader.skip_break();
  reader.leave();
  // Holds only once the break is consumed; before that it would be trailing data.
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "value"}));
  EXPECT_EQ(name, "x");
  // fault() lets a caller report its own findings in the reader's terms; all 18 bytes are consumed
  // by now.
  EXPECT_EQ(reader.fault(platform::cbor::ReadError::Kind::ArrayTooShort).display(), "array too short at offset 18");
}

}  // namespace
