/*
 * Checks the validator and the item-by-item decoder against inputs written as hex. The table tests
 * send each row through hex() and run() and compare a short text holding the status and offset, so
 * one string covers both results. Other tests build their inputs in code, where lengths, text
 * placement or nesting have to vary. The decoder tests initialise a cbor_decoder over a local
 * buffer and pull items from it one at a time, comparing fields or widened float values.
 */
#include "cbor8949/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

#include "platform/support/hex.hpp"

namespace {

// Spaces are dropped so that rows can group bytes by item. Undecodable text records a failure but
// does not stop the test, which goes on with empty bytes.
platform::Bytes hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  auto bytes = platform::hex::decode(compact);
  EXPECT_TRUE(bytes) << text;
  return bytes.value_or(platform::Bytes{});
}

// "ok", or "<status>@<offset>".
std::string run(const platform::Bytes& input, std::uint32_t flags) {
  // Larger than the offsets the tests expect, so an error that left the offset unwritten would
  // show as "1@999999" instead of passing by chance.
  std::size_t offset = 999999;
  const int status = cbor_validate(input.data(), input.size(), flags, &offset);
  if (status == CBOR_OK) return "ok";
  return std::to_string(status) + "@" + std::to_string(offset);
}

// The order is shared with kModeNames and with Case::expected, and check() walks all three with
// one index up to 6; a new mode has to be added in all of these places. Length-first is combined
// with the deterministic flag because it selects that mode's key order.
constexpr std::uint32_t kModes[] = {
    0, CBOR_SEQUENCE, CBOR_UTF8, CBOR_PREFERRED, CBOR_DETERMINISTIC, CBOR_DETERMINISTIC | CBOR_LENGTH_FIRST,
};
constexpr const char* kModeNames[] = {"plain", "sequence", "utf8", "preferred", "deterministic", "length-first"};

struct Case {
  const char* hex;
  // Expected result in each of the six modes of kModes.
  const char* expected[6];
};

// Each input is decoded once and run in all six modes. The expectations are non-fatal, so one
// mismatch does not hide the others, and the message names the row and the mode.
void check(const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto input = hex(cases[i].hex);
    for (std::size_t m = 0; m < 6; ++m) {
      EXPECT_EQ(run(input, kModes[m]), cases[i].expected[m]) << cases[i].hex << " in mode " << kModeNames[m];
    }
  }
}

// An item cut short is reported at its own head (82 01 43 01 02 gives 1@2), while an item that is
// absent altogether is reported at the end of the input (82 01 gives 1@2 as well, there being two
// bytes). Outside a sequence, bytes after the first item are not decoded: 00 18 is 2@1, but as a
// sequence the second head is read and found truncated, 1@1. Deterministic modes refuse an
// indefinite head on sight, so 9f is 13@0 rather than 1@1.
TEST(Validate, StatusAndOffsetInEveryMode) {
  // Key errors point just past the second key: in a2 61 62 01 61 61 02 that key fills offsets 4
  // and 5, hence 13@6. A nested map must not disturb the outer map's previous key, which the rows
  // with an inner a2 check. The count 2^63 in the bb row would wrap to 0 if doubled in 64 bits,
  // and the map would end at once; 1@11 shows that it keeps asking for items. A bignum is judged
  // at its byte string, not its tag, and only when directly tagged: in 82 c2 00 41 00 the string
  // is a separate element.
  static const Case cases[] = {
      // hex                     plain     sequence  utf8      preferred deterministic length-first
      {"", {"1@0", "ok", "1@0", "1@0", "1@0", "1@0"}},
      {"00", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"00 00", {"2@1", "ok", "2@1", "2@1", "2@1", "2@1"}},
      {"00 18", {"2@1", "1@1", "2@1", "2@1", "2@1", "2@1"}},
      {"00 ff", {"2@1", "6@1", "2@1", "2@1", "2@1", "2@1"}},
      {"18 05", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"f8 10", {"4@0", "4@0", "4@0", "4@0", "4@0", "4@0"}},
      {"f8 1f", {"4@0", "4@0", "4@0", "4@0", "4@0", "4@0"}},
      {"f8 20", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"81 f8 00", {"4@1", "4@1", "4@1", "4@1", "4@1", "4@1"}},
      {"f4", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"f7", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"1c", {"3@0", "3@0", "3@0", "3@0", "3@0", "3@0"}},
      {"5d", {"3@0", "3@0", "3@0", "3@0", "3@0", "3@0"}},
      {"fe", {"3@0", "3@0", "3@0", "3@0", "3@0", "3@0"}},
      {"1f", {"7@0", "7@0", "7@0", "7@0", "7@0", "7@0"}},
      {"3f", {"7@0", "7@0", "7@0", "7@0", "7@0", "7@0"}},
      {"df 00", {"7@0", "7@0", "7@0", "7@0", "7@0", "7@0"}},
      {"ff", {"6@0", "6@0", "6@0", "6@0", "6@0", "6@0"}},
      {"81 ff", {"6@1", "6@1", "6@1", "6@1", "6@1", "6@1"}},
      {"a1 ff", {"6@1", "6@1", "6@1", "6@1", "6@1", "6@1"}},
      {"c1 ff", {"6@1", "6@1", "6@1", "6@1", "6@1", "6@1"}},
      {"bf 01 ff", {"6@2", "6@2", "6@2", "6@2", "13@0", "13@0"}},
      {"bf 01 02 ff", {"ok", "ok", "ok", "ok", "13@0", "13@0"}},
      {"9f 9f ff 9f 01 ff ff", {"ok", "ok", "ok", "ok", "13@0", "13@0"}},
      {"81 9f ff 00", {"2@3", "ok", "2@3", "2@3", "13@1", "13@1"}},
      {"9f", {"1@1", "1@1", "1@1", "1@1", "13@0", "13@0"}},
      {"9f 01", {"1@2", "1@2", "1@2", "1@2", "13@0", "13@0"}},
      {"a1 01", {"1@2", "1@2", "1@2", "1@2", "1@2", "1@2"}},
      {"82 01", {"1@2", "1@2", "1@2", "1@2", "1@2", "1@2"}},
      {"c1", {"1@1", "1@1", "1@1", "1@1", "1@1", "1@1"}},
      {"c1 c1 00", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      // Indefinite-length strings and their chunks.
      {"5f 41 00 ff", {"ok", "ok", "ok", "ok", "13@0", "13@0"}},
      {"5f ff", {"ok", "ok", "ok", "ok", "13@0", "13@0"}},
      {"5f 41 00 60 ff", {"5@3", "5@3", "5@3", "5@3", "13@0", "13@0"}},
      {"7f 41 00 ff", {"5@1", "5@1", "5@1", "5@1", "13@0", "13@0"}},
      {"5f 5f ff ff", {"5@1", "5@1", "5@1", "5@1", "13@0", "13@0"}},
      {"5f c2 41 00 ff", {"5@1", "5@1", "5@1", "5@1", "13@0", "13@0"}},
      {"5f 1c ff", {"3@1", "3@1", "3@1", "3@1", "13@0", "13@0"}},
      {"5f 58 01 00 ff", {"ok", "ok", "ok", "12@1", "13@0", "13@0"}},
      {"5f 42 00", {"1@1", "1@1", "1@1", "1@1", "13@0", "13@0"}},
      {"5f 41 00", {"1@3", "1@3", "1@3", "1@3", "13@0", "13@0"}},
      {"7f 61 c3 61 a9 ff", {"ok", "ok", "9@1", "ok", "13@0", "13@0"}},
      {"7f 62 c3 a9 ff", {"ok", "ok", "ok", "ok", "13@0", "13@0"}},
      // Definite strings.
      {"43 01 02", {"1@0", "1@0", "1@0", "1@0", "1@0", "1@0"}},
      {"82 01 43 01 02", {"1@2", "1@2", "1@2", "1@2", "1@2", "1@2"}},
      {"62 c3 28", {"ok", "ok", "9@0", "ok", "ok", "ok"}},
      {"62 c3 a9", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"5b ffffffffffffffff", {"1@0", "1@0", "1@0", "1@0", "1@0", "1@0"}},
      // Huge declared counts wait for input that never comes; nothing is allocated for them.
      {"9b ffffffffffffffff 00", {"1@10", "1@10", "1@10", "1@10", "1@10", "1@10"}},
      {"bb 8000000000000000 00 00", {"1@11", "1@11", "1@11", "1@11", "1@11", "1@11"}},
      // Bignums under preferred serialization.
      {"c2 41 01", {"ok", "ok", "ok", "12@1", "12@1", "12@1"}},
      {"c2 48 0102030405060708", {"ok", "ok", "ok", "12@1", "12@1", "12@1"}},
      {"c2 49 000102030405060708", {"ok", "ok", "ok", "12@1", "12@1", "12@1"}},
      {"c3 49 010203040506070809", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"c2 c2 49 010203040506070809", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"82 c2 00 41 00", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"c2 5f ff", {"ok", "ok", "ok", "ok", "13@1", "13@1"}},
      {"c2 49 00", {"1@1", "1@1", "1@1", "12@1", "12@1", "12@1"}},
      {"c2 49", {"1@1", "1@1", "1@1", "1@1", "1@1", "1@1"}},
      // Deterministic key order: bytewise, or by length first.
      {"a2 61 62 01 61 61 02", {"ok", "ok", "ok", "ok", "13@6", "13@6"}},
      {"a2 61 61 01 61 61 02", {"ok", "ok", "ok", "ok", "10@6", "10@6"}},
      {"a2 61 61 01 61 62 02", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"a2 19 0100 01 61 61 02", {"ok", "ok", "ok", "ok", "ok", "13@7"}},
      {"a2 61 61 01 19 0100 02", {"ok", "ok", "ok", "ok", "13@7", "ok"}},
      {"a2 81 01 00 81 01 00", {"ok", "ok", "ok", "ok", "10@6", "10@6"}},
      {"a2 01 a2 02 00 01 00 00 00", {"ok", "ok", "ok", "ok", "13@6", "13@6"}},
      {"a2 01 a2 01 00 02 00 00 00", {"ok", "ok", "ok", "ok", "13@8", "13@8"}},
      {"9f ff", {"ok", "ok", "ok", "ok", "13@0", "13@0"}},
  };
  check(cases, std::size(cases));
}

// Each width begins where the shorter one ends: 23 is the last value held in the head byte, 24
// needs one more byte, 256 two, 65536 four and 2^32 eight. Hence 19 00ff is 12@0 under preferred
// serialization, while 19 0100 passes. The same rule is checked for negative integers, tags, and
// array and map counts.
TEST(Validate, HeadWidthsAtTheirEdges) {
  static const Case cases[] = {
      {"17", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"18 17", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"18 18", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"18 ff", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"19 00ff", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"19 0100", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"19 ffff", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"1a 0000ffff", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"1a 00010000", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"1a ffffffff", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"1b 00000000ffffffff", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"1b 0000000100000000", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"3b 00000000ffffffff", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"d8 17 00", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"d9 0100 00", {"ok", "ok", "ok", "ok", "ok", "ok"}},
      {"98 00", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      {"b9 0000", {"ok", "ok", "ok", "12@0", "12@0", "12@0"}},
      // Truncated arguments, read byte-wise near the end of the input.
      {"18", {"1@0", "1@0", "1@0", "1@0", "1@0", "1@0"}},
      {"19 01", {"1@0", "1@0", "1@0", "1@0", "1@0", "1@0"}},
      {"1a 010203", {"1@0", "1@0", "1@0", "1@0", "1@0", "1@0"}},
      {"1b 01020304050607", {"1@0", "1@0", "1@0", "1@0", "1@0", "1@0"}},
      {"81 1b 01020304050607", {"1@1", "1@1", "1@1", "1@1", "1@1", "1@1"}},
  };
  check(cases, std::size(cases));
}

TEST(Validate, StringLengthsAtTheirEdges) {
  // Only the head is spelled out; the loop appends the content. `shortest` tells whether the
  // length could not have been written in fewer bytes.
  struct Edge {
    std::uint64_t length;
    const char* head;
    bool shortest;
  } edges[] = {
      {23, "57", true},          {23, "5817", false},           {24, "5818", true},
      {255, "58ff", true},       {255, "1900ff", false},        {256, "590100", true},
      {65535, "59ffff", true},   {65535, "5a0000ffff", false},  {65536, "5a00010000", true},
  };
  for (const auto& e : edges) {
    auto input = hex(e.head);
    // The row 1900ff spells the head of an unsigned integer. Left so, the content would count as
    // trailing bytes, and the plain run would give 2@3.
    if (input[0] == 0x19) input[0] = 0x59;  // byte string with a two-byte length
    input.resize(input.size() + e.length, 0x41);
    EXPECT_EQ(run(input, 0), "ok") << e.head;
    EXPECT_EQ(run(input, CBOR_PREFERRED), e.shortest ? "ok" : "12@0") << e.head;
    // Removing one content byte leaves the head intact but the string incomplete, so the error is
    // at the head, offset 0, whatever the length.
    input.pop_back();
    EXPECT_EQ(run(input, 0), "1@0") << e.head << " one byte short";
  }
}

// A float is preferred only if no narrower width holds the same value. fa 33800000 is 2^-24, the
// smallest half, so it must shrink; fa 33c00000 is 1.5 times that and falls between two halves, so
// it stays. Likewise 65504 (fa 477fe000) fits a half but 65520 (fa 477ff000) does not. A NaN
// shrinks only if its payload survives: fa 7fc00001 has a low bit that a half would lose.
TEST(Validate, FloatsUnderPreferredSerialization) {
  struct FloatCase {
    const char* hex;
    bool preferred;
  } cases[] = {
      {"f9 3c00", true},                {"fa 3f800000", false},          {"fb 3ff0000000000000", false},
      {"fb 3ff199999999999a", true},    {"fa 3dcccccd", true},           {"fb 3fb99999a0000000", false},
      {"f9 0001", true},                {"fa 33800000", false},          {"fa 33c00000", true},
      {"fa 33000000", true},            {"fa 38800000", false},          {"fa 38000000", false},
      {"fa 477fe000", false},           {"fa 477ff000", true},           {"fa 80000000", false},
      {"fa 7f800000", false},           {"fb fff0000000000000", false},  {"f9 7e00", true},
      {"fa 7fc00000", false},           {"fa 7fc00001", true},           {"fb 7ff8000000000000", false},
      {"fb 7ff8000020000000", false},   {"fb 7ff8000000000001", true},   {"fb 47efffffe0000000", false},
      {"fb 7fefffffffffffff", true},    {"fb 47f0000000000000", true},   {"fb 0000000000000001", true},
      {"fb 3e70000000000000", false},   {"fb 3e60000000000000", false},  {"fb 3e50000000000001", true},
  };
  for (const auto& c : cases) {
    const auto input = hex(c.hex);
    EXPECT_EQ(run(input, 0), "ok") << c.hex;
    EXPECT_EQ(run(input, CBOR_PREFERRED), c.preferred ? "ok" : "12@0") << c.hex;
  }
}

// The rows sit on both sides of each limit: U+D7FF and U+E000 around the surrogates, U+10FFFF and
// the first value beyond it, overlong forms of "/", stray continuation bytes and sequences cut
// short.
TEST(Validate, Utf8OfRfc3629) {
  struct Utf8Case {
    const char* hex;
    bool valid;
  } cases[] = {
      {"", true},           {"41", true},           {"c3a9", true},         {"e282ac", true},
      {"f09f9880", true},   {"f48fbfbf", true},     {"ed9fbf", true},       {"ee8080", true},
      {"c0af", false},      {"c1bf", false},        {"e080af", false},      {"f08080af", false},
      {"eda080", false},    {"edbfbf", false},      {"f4908080", false},    {"f5808080", false},
      {"80", false},        {"bf", false},          {"c3", false},          {"e282", false},
      {"f09f98", false},    {"c328", false},        {"ff", false},          {"fe", false},
  };
  for (const auto& c : cases) {
    const auto content = hex(c.hex);
    // The same sequence alone, after 20 ASCII bytes (the eight-byte skip), and followed by 20.
    const std::string ascii(20, 'a');
    // Placement 2 matters for the truncated rows: the sequence then runs into an ASCII byte
    // instead of the end of the text.
    for (int placement = 0; placement < 3; ++placement) {
      platform::Bytes text;
      if (placement == 1) text.insert(text.end(), ascii.begin(), ascii.end());
      text.insert(text.end(), content.begin(), content.end());
      if (placement == 2) text.insert(text.end(), ascii.begin(), ascii.end());
      // 0x78 is a text head with a one-byte length. At most 20 + 4 = 24 bytes follow, so the
      // length fits; for shorter texts the head is longer than needed, which is accepted without
      // CBOR_PREFERRED.
      platform::Bytes input{0x78, static_cast<std::uint8_t>(text.size())};
      input.insert(input.end(), text.begin(), text.end());
      EXPECT_EQ(run(input, CBOR_UTF8), c.valid ? "ok" : "9@0") << c.hex << " placement " << placement;
      EXPECT_EQ(run(input, 0), "ok") << c.hex;
    }
  }
  // Long runs of multibyte characters go through the automaton sixteen bytes at a time.
  platform::Bytes text;
  // 40 characters of three bytes make 120, still within the one-byte length.
  for (int i = 0; i < 40; ++i) text.insert(text.end(), {0xE2, 0x82, 0xAC});
  platform::Bytes input{0x78, static_cast<std::uint8_t>(text.size())};
  input.insert(input.end(), text.begin(), text.end());
  EXPECT_EQ(run(input, CBOR_UTF8), "ok");
  // Now the last character has two of its three bytes and then an "A". As 120 is seven times
  // sixteen plus eight, the damage lies in the remainder after the last full sixteen.
  input.back() = 0x41;
  EXPECT_EQ(run(input, CBOR_UTF8), "9@0");
}

// 128 open levels are accepted and the head that would open the 129th is refused at its own
// offset. The innermost 0 opens nothing and does not count.
TEST(Validate, NestingDepthLimit) {
  // Chains of arrays [[...[0]]], tags 1(1(...0)) and maps {0: {0: ... 0}}, each level one head.
  struct Chain {
    // One repetition of the nesting; for maps it holds the head and the key 0, so that the next
    // repetition becomes the value.
    platform::Bytes level;
  } chains[] = {{{0x81}}, {{0xC1}}, {{0xA1, 0x00}}};
  for (const auto& chain : chains) {
    for (std::size_t depth : {127u, 128u, 129u}) {
      platform::Bytes input;
      for (std::size_t i = 0; i < depth; ++i) input.insert(input.end(), chain.level.begin(), chain.level.end());
      input.push_back(0x00);
      // 128 accepted levels precede the refused head: offset 128 for arrays and tags, 256 for maps
      // with their two bytes per level.
      const std::string expected = depth <= 128 ? "ok" : "8@" + std::to_string(128 * chain.level.size());
      EXPECT_EQ(run(input, 0), expected) << int(chain.level[0]) << " depth " << depth;
      EXPECT_EQ(run(input, CBOR_DETERMINISTIC), expected) << int(chain.level[0]) << " depth " << depth;
    }
  }
  // Indefinite arrays need a break each, so opens and breaks are kept equal. Only flags 0 are
  // used, since deterministic mode would refuse the first head.
  platform::Bytes indefinite(129, 0x9F);
  indefinite.insert(indefinite.end(), 129, 0xFF);
  EXPECT_EQ(run(indefinite, 0), "8@128");
  // Dropping one open and one break leaves 128 balanced levels, just within the limit.
  indefinite.erase(indefinite.begin());
  indefinite.pop_back();
  EXPECT_EQ(run(indefinite, 0), "ok");
}

// Zero items are a valid sequence, but a single item is required otherwise. Starting the offset at
// 7 makes the check for 0 prove that it was written, and the last call shows that the offset
// pointer may be null too.
TEST(Validate, EmptyInputMayComeWithoutAPointer) {
  std::size_t offset = 7;
  EXPECT_EQ(cbor_validate(nullptr, 0, CBOR_SEQUENCE, &offset), CBOR_OK);
  EXPECT_EQ(cbor_validate(nullptr, 0, 0, &offset), CBOR_ERR_EOF);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(cbor_validate(nullptr, 0, 0, nullptr), CBOR_ERR_EOF);
}

TEST(DecoderNext, ReportsEachItem) {
  // [24, 256, "ab", {1: -1}, 1(h'00'), 1.5, (_ h'01' h'02')] then 65536 in a sequence; the
  // arguments near the end are read byte-wise, the others with the eight-byte load.
  const auto input = hex("87 1818 190100 626162 a1 01 20 c1 4100 f93e00 5f 4101 4102 ff 1a00010000");
  cbor_decoder d;
  // CBOR_SEQUENCE is needed for the 65536 that follows the complete array.
  cbor_decoder_init(&d, input.data(), input.size(), CBOR_SEQUENCE | CBOR_UTF8);
  struct Expected {
    std::uint8_t type;
    std::uint32_t depth;
    // Its meaning depends on the type: the value of an unsigned integer, n for the negative -1 - n
    // (so 0 for -1), a string's length, an array's item count, a map's pair count, a tag's number,
    // or a float's raw bits. It is 0 for the indefinite string and the break.
    std::uint64_t argument;
    std::size_t offset;
    bool indefinite, chunk;
  } expected[] = {
      {CBOR_ITEM_ARRAY, 0, 7, 0, false, false},      {CBOR_ITEM_UNSIGNED, 1, 24, 1, false, false},
      {CBOR_ITEM_UNSIGNED, 1, 256, 3, false, false}, {CBOR_ITEM_TEXT, 1, 2, 6, false, false},
      {CBOR_ITEM_MAP, 1, 1, 9, false, false},        {CBOR_ITEM_UNSIGNED, 2, 1, 10, false, false},
      {CBOR_ITEM_NEGATIVE, 2, 0, 11, false, false},  {CBOR_ITEM_TAG, 1, 1, 12, false, false},
      {CBOR_ITEM_BYTES, 2, 1, 13, false, false},     {CBOR_ITEM_FLOAT, 1, 0x3E00, 15, false, false},
      {CBOR_ITEM_BYTES, 1, 0, 18, true, false},      {CBOR_ITEM_BYTES, 2, 1, 19, false, true},
      {CBOR_ITEM_BYTES, 2, 1, 21, false, true},      {CBOR_ITEM_BREAK, 2, 0, 23, false, false},
      {CBOR_ITEM_UNSIGNED, 0, 65536, 24, false, false},
  };
  // Contents are one level deeper than their container, and a break has the depth of the chunks
  // before it. Definite containers close without an item of their own: after the break at 23 the
  // next item is already back at depth 0.
  for (const auto& e : expected) {
    cbor_item item;
    // Fatal, because the fields of the item mean nothing after an error.
    ASSERT_EQ(cbor_decoder_next(&d, &item), CBOR_OK) << "item at " << e.offset;
    EXPECT_EQ(item.type, e.type) << e.offset;
    EXPECT_EQ(item.depth, e.depth) << e.offset;
    EXPECT_EQ(item.argument, e.argument) << e.offset;
    EXPECT_EQ(item.offset, e.offset);
    EXPECT_EQ(bool(item.indefinite), e.indefinite) << e.offset;
    EXPECT_EQ(bool(item.chunk), e.chunk) << e.offset;
    if (e.type == CBOR_ITEM_FLOAT) {
      EXPECT_EQ(item.real, 1.5);
    }
    if (e.type == CBOR_ITEM_TEXT) {
      // The length is given explicitly because the text has no terminator; the next input byte is
      // the map head a1.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.content), 2), "ab");
    }
  }
  cbor_item item;
  EXPECT_EQ(cbor_decoder_next(&d, &item), CBOR_END);
}

// The half rows cover the smallest and largest subnormal, the smallest normal and the largest
// finite value. Widening is exact, so the values are compared with no tolerance.
TEST(DecoderNext, WidensHalfAndSingleFloats) {
  struct FloatCase {
    const char* hex;
    double value;
  } cases[] = {
      {"f9 0001", 5.960464477539063e-8}, {"f9 03ff", 6.097555160522461e-5}, {"f9 0400", 6.103515625e-5},
      {"f9 7bff", 65504.0},              {"f9 c400", -4.0},                 {"f9 8000", -0.0},
      {"fa 47c35000", 100000.0},         {"fb 3ff199999999999a", 1.1},
  };
  for (const auto& c : cases) {
    const auto input = hex(c.hex);
    cbor_decoder d;
    cbor_decoder_init(&d, input.data(), input.size(), 0);
    cbor_item item;
    ASSERT_EQ(cbor_decoder_next(&d, &item), CBOR_OK);
    EXPECT_EQ(item.real, c.value) << c.hex;
    // -0.0 equals 0.0, so the comparison above cannot notice a lost sign.
    EXPECT_EQ(std::signbit(item.real), std::signbit(c.value)) << c.hex;
  }
  // NaN payloads move to the top of the double's mantissa, signalling ones included.
  struct NanCase {
    const char* hex;
    // A half has 10 mantissa bits and a double 52, so its payload moves up by 42: 7c01 sets bit
    // 42, giving 0x7FF0040000000000. A single has 23 and moves by 29. The sign bit is kept.
    std::uint64_t bits;
  } nans[] = {
      {"f9 7e00", 0x7FF8000000000000ull},
      {"f9 7c01", 0x7FF0040000000000ull},
      {"fa 7f800001", 0x7FF0000020000000ull},
      {"fa ffc00000", 0xFFF8000000000000ull},
  };
  for (const auto& n : nans) {
    const auto input = hex(n.hex);
    cbor_decoder d;
    cbor_decoder_init(&d, input.data(), input.size(), 0);
    cbor_item item;
    ASSERT_EQ(cbor_decoder_next(&d, &item), CBOR_OK);
    std::uint64_t bits;
    // A NaN is unequal even to itself, so the raw bits are compared instead of the values.
    std::memcpy(&bits, &item.real, 8);
    EXPECT_EQ(bits, n.bits) << n.hex;
  }
}

}  // namespace
