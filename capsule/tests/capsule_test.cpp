/*
 * Tests Capsule parsing through its owning and its view entry points, mostly by comparing the
 * displayed error text. make() builds a file from its parts with a matching header length and CRC
 * unless a test overrides them, and parse_error() reduces a parse to one string, so a table row
 * can state its whole outcome. Because the first failure found is the one reported, many rows hold
 * two faults at once to pin down the order of the checks.
 */
#include "capsule/capsule.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/support/digest.hpp"

namespace {

using namespace std::string_literals;
using capsule_lib::ascii_header::HeaderField;
using capsule_lib::capsule::Capsule;
using capsule_lib::capsule::CapsuleEncoding;

// A Capsule with the given prefix fields; the header length and the CRC are computed unless given.
std::string make(std::string_view version, char encoding, std::string_view header, std::string_view payload,
                 std::string header_len = {}, std::string crc = {}) {
  // The body starts at offset 24, after magic (7), version (4), encoding (1), header length (4)
  // and CRC (8). The CRC covers header and payload together.
  const std::string body = std::string(header) + std::string(payload);
  // An empty string means "compute it", so a test that overrides only the CRC passes an empty
  // header_len before it.
  if (header_len.empty()) header_len = fmt::format("{:04X}", header.size());
  if (crc.empty()) crc = fmt::format("{:08X}", platform::digest::crc32(platform::as_bytes(body)));
  return fmt::format("CAPSULE{}{}{}{}{}", version, encoding, header_len, crc, body);
}

// Gives "parsed" on success, so success and failure compare the same way. The defaults are the
// strictest settings.
std::string parse_error(std::string_view file, bool check_crc = true, bool strict = true) {
  auto parsed = Capsule::parse_with_options(platform::as_bytes(file), check_crc, strict);
  if (parsed) return "parsed";
  return parsed.error().display();
}

// Rows with several bad fields show which is reported first: CAPSULE0000DXXXX0000000z also has a
// bad encoding, length and CRC field, yet the reserved version wins. Lower-case hex digits, signs
// and spaces are refused in the numeric fields. The row declaring length 5 over the body ABCD also
// has a wrong CRC, which shows that the length is checked before the CRC is compared.
TEST(Capsule, PrefixFieldsAreCheckedInOrder) {
  struct Case {
    std::string file;
    const char* error;
  } cases[] = {
      {"", "file too short: expected at least 24 bytes, got 0"},
      {std::string(23, 'C'), "file too short: expected at least 24 bytes, got 23"},
      {"capsule0001C000000000000", "invalid magic"},
      {"CAPSULF0001C000000000000", "invalid magic"},
      {"capsule000aC0000000000zz", "invalid magic"},
      {"CAPSULE000aC000000000000", "invalid version field"},
      {"CAPSULE 001C000000000000", "invalid version field"},
      {"CAPSULE0G01C000000000000", "invalid version field"},
      {"CAPSULE0000C000000000000", "reserved version 0000 is not allowed"},
      {"CAPSULE0000DXXXX0000000z", "reserved version 0000 is not allowed"},
      {"CAPSULE0001D000000000000", "invalid encoding field"},
      {"CAPSULE0001c000000000000", "invalid encoding field"},
      {"CAPSULE0001C000a00000000", "invalid header length field"},
      {"CAPSULE0001C-00100000000", "invalid header length field"},
      {"CAPSULE0001C00000000000a", "invalid body CRC field"},
      {"CAPSULE0001C0000+0000000", "invalid body CRC field"},
      {"CAPSULE0001C000500000000ABCD", "declared header length 5 exceeds available bytes 4"},
      {"CAPSULE0001CFFFF00000000", "declared header length 65535 exceeds available bytes 0"},
      {make("0001", 'C', "", "", "", "00000001"), "CRC mismatch: declared 00000001 computed 00000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.file), c.error) << c.file;
}

// Exactly 24 bytes, one more than the longest refused file. The CRC-32 of no bytes is 0, so the
// zero field matches, and an empty section passes as CBOR because a section may hold zero items.
TEST(Capsule, SmallestCapsuleParses) {
  auto parsed = Capsule::parse(platform::as_bytes("CAPSULE0001C000000000000"));
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(parsed->version, 1);
  EXPECT_EQ(parsed->encoding, CapsuleEncoding::Cbor);
  EXPECT_EQ(parsed->header_len, 0);
  EXPECT_EQ(parsed->crc, 0u);
  EXPECT_TRUE(parsed->header_raw.empty());
  EXPECT_TRUE(parsed->payload.empty());
  // The field list belongs to encoding 'A'; for 'C' it stays unset, which differs from an empty
  // list.
  EXPECT_FALSE(parsed->ascii_fields);
}

TEST(Capsule, SplitsSectionsAndChecksTheCrc) {
  // CBF43926 is the CRC-32 check value of "123456789"; the prefix is not covered.
  auto parsed = Capsule::parse_with_options(platform::as_bytes("CAPSULEFFFEC0002CBF43926123456789"), true, false);
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(parsed->version, 0xFFFE);
  EXPECT_EQ(parsed->encoding, CapsuleEncoding::Cbor);
  EXPECT_EQ(parsed->header_len, 2);
  EXPECT_EQ(parsed->crc, 0xCBF43926u);
  EXPECT_EQ(platform::as_text(parsed->header_raw), "12");
  EXPECT_EQ(platform::as_text(parsed->payload_raw), "3456789");
  // Encoding 'C' needs no decoding, so the payload equals its raw bytes; the 'B' test shows the
  // two differing.
  EXPECT_EQ(parsed->payload, parsed->payload_raw);
  // Only the last digit changes, from 9 to 8, while the declared CRC stays that of the original
  // body.
  EXPECT_EQ(parse_error("CAPSULEFFFEC0002CBF43926123456788", true, false),
            "CRC mismatch: declared CBF43926 computed BCF309B0");

  // The header may take every byte after the prefix, leaving an empty payload.
  auto whole = Capsule::parse(platform::as_bytes(make("0001", 'C', "\x83\x01\x02\x03", "")));
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(whole->header_raw.size(), 4u);
  EXPECT_TRUE(whole->payload_raw.empty());

  // A flipped payload bit is found by the CRC, and only by it when the CRC is not checked.
  std::string file = make("0001", 'C', "\xa1\x61\x61\x01", "\x43\x01\x02\x03");
  // Turns the last byte from 03 into 02. It lies inside a three-byte string, so the CBOR stays
  // well-formed and the CRC is the only check that can notice.
  file.back() ^= 0x01;
  // Offset 16 is where the eight CRC digits start and 24 where the body does, so the expected text
  // takes the declared value from the file and computes the other afresh.
  EXPECT_EQ(parse_error(file), fmt::format("CRC mismatch: declared {} computed {:08X}", file.substr(16, 8),
                                           platform::digest::crc32(platform::as_bytes(file.substr(24)))));
  EXPECT_EQ(parse_error(file, false), "parsed");
}

TEST(Capsule, AsciiHeaderLines) {
  struct Case {
    std::string header;
    std::vector<HeaderField> fields;
    const char* error;
  } cases[] = {
      {"", {}, nullptr},
      {"a=1\nb=x=y\n\nc=\n", {{"a", "1"}, {"b", "x=y"}, {"c", ""}}, nullptr},
      {"a=1\r\n", {{"a", "1\r"}}, nullptr},
      {"a=1", {{"a", "1"}}, nullptr},
      {"\n\n\nk.v-1_X= spaced value \n", {{"k.v-1_X", " spaced value "}}, nullptr},
      {"K=1\nk=2\n", {{"K", "1"}, {"k", "2"}}, nullptr},
      {"x\n", {}, "invalid ASCII header: line 0 is non-empty but contains no '='"},
      {"\n=1\n", {}, "invalid ASCII header: line 1 has empty key"},
      {"a b=1\n", {}, "invalid ASCII header: line 0 key contains invalid characters"},
      {"a=1\n\r\n", {}, "invalid ASCII header: line 1 is non-empty but contains no '='"},
      {"a\r=1\n", {}, "invalid ASCII header: line 0 key contains invalid characters"},
      {"k=1\nk=2\n", {}, "invalid ASCII header: duplicate key 'k'"},
      {"k=1\nk\n", {}, "invalid ASCII header: line 1 is non-empty but contains no '='"},
      {"a=1\nb:2=3\nb:2=3\n", {}, "invalid ASCII header: line 1 key contains invalid characters"},
  };
  for (const auto& c : cases) {
    auto parsed = Capsule::parse(platform::as_bytes(make("0001", 'A', c.header, "payload")));
    // A null error marks a row that must parse; the other rows stop here, since a failed parse has
    // no fields to compare.
    if (c.error) {
      ASSERT_FALSE(parsed) << c.header;
      EXPECT_EQ(parsed.error().display(), c.error) << c.header;
      continue;
    }
    ASSERT_TRUE(parsed) << c.header << ": " << parsed.error().display();
    // An empty header must give a list that is present and empty, not an unset one.
    EXPECT_EQ(parsed->ascii_fields, c.fields) << c.header;
    EXPECT_EQ(platform::as_text(parsed->header), c.header);
    EXPECT_EQ(platform::as_text(parsed->payload), "payload");
  }
}

// Offsets count from the start of the section. A header is tested for ASCII even when strict is
// off, since its lines have to be read; a payload is tested only when strict is on.
TEST(Capsule, NonAsciiBytes) {
  const std::string bad_header = make("0001", 'A', "a=1\xc3\xa9\n", "ok");
  EXPECT_EQ(parse_error(bad_header), "non-ASCII byte found in header at offset 3");
  EXPECT_EQ(parse_error(bad_header, true, false), "non-ASCII byte found in header at offset 3");
  EXPECT_EQ(parse_error(make("0001", 'A', "ab=\xc3", "")), "non-ASCII byte found in header at offset 3");
  EXPECT_EQ(parse_error(make("0001", 'A', "abc=\xc3", "")), "non-ASCII byte found in header at offset 4");

  const std::string bad_payload = make("0001", 'A', "a=1\n", "caf\xc3\xa9");
  EXPECT_EQ(parse_error(bad_payload), "non-ASCII byte found in payload at offset 3");
  EXPECT_EQ(parse_error(bad_payload, true, false), "parsed");
  // The sections' ASCII test comes before the header's line rules.
  EXPECT_EQ(parse_error(make("0001", 'A', "x\n", "\x80")), "non-ASCII byte found in payload at offset 0");
  // With strict off the payload's 0x80 is not looked at, so the parse gets as far as the header's
  // line rules.
  EXPECT_EQ(parse_error(make("0001", 'A', "x\n", "\x80"), true, false),
            "invalid ASCII header: line 0 is non-empty but contains no '='");
}

TEST(Capsule, Base64Sections) {
  // QQ== decodes to the single byte 'A' and QUJD to "ABC". The raw sections keep the encoded text.
  auto parsed = Capsule::parse(platform::as_bytes(make("0001", 'B', "QQ==", "QUJD")));
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(platform::as_text(parsed->header), "A");
  EXPECT_EQ(platform::as_text(parsed->payload), "ABC");
  EXPECT_EQ(platform::as_text(parsed->header_raw), "QQ==");
  EXPECT_FALSE(parsed->ascii_fields);

  struct Case {
    std::string file;
    const char* error;
  } cases[] = {
      {make("0001", 'B', "QQ", ""), "invalid base64 in header: invalid length at 0"},
      {make("0001", 'B', "QQ==", "QUJD\n"), "invalid base64 in payload: invalid length at 4"},
      {make("0001", 'B', "QQ==", "QU!D"), "invalid base64 in payload: invalid symbol at 2"},
      {make("0001", 'B', "QR==", "QU!D"), "invalid base64 in header: non-zero trailing bits at 1"},
      {make("0001", 'B', "Q===", ""), "invalid base64 in header: invalid padding length at 1"},
  };
  // Padding must be exact and unused bits zero: in QR== the R stands for 010001, whose last four
  // bits belong to no byte, so index 1 is reported. That row's payload is bad too, which shows the
  // header being decoded first.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.file), c.error) << c.file;
    EXPECT_EQ(parse_error(c.file, true, false), c.error) << c.file;  // strict changes nothing for 'B'
  }
}

// Each section is a CBOR sequence, so a payload of two integers passes and so does an empty one.
// Error offsets count from the start of the section. The row with ff and 45 has both sections bad
// and reports the header.
TEST(Capsule, CborSections) {
  struct Case {
    std::string header;
    std::string payload;
    const char* error;
  } cases[] = {
      {"", "", nullptr},
      {"\xa1\x61\x61\x01", "\x01\x02", nullptr},
      {"\xa1\x61\x61\x01", "\x18\x05\x1b\x00\x00\x00\x00\x00\x00\x00\x01"s, nullptr},  // no preferred form required
      {"\xa1\x61\x61\x01", "\x01\x45\x01\x02", "invalid CBOR in payload: unexpected end of input at offset 1"},
      {"\xa1\x61\x61", "", "invalid CBOR in header: unexpected end of input at offset 3"},
      {"\x62\xc3\x28", "", "invalid CBOR in header: text string is not valid UTF-8 at offset 0"},
      {"\xff", "\x45", "invalid CBOR in header: unexpected break stop code at offset 0"},
      {"\x01", "\xf8\x01", "invalid CBOR in payload: two-byte simple value below 32 at offset 0"},
  };
  for (const auto& c : cases) {
    const std::string file = make("0001", 'C', c.header, c.payload);
    // The file is printed in hex on failure, because its bytes are not readable text.
    EXPECT_EQ(parse_error(file), c.error ? c.error : "parsed") << fmt::format("{:02x}", fmt::join(file, " "));
    // With strict off, CBOR sections are not validated, so each row parses.
    EXPECT_EQ(parse_error(file, true, false), "parsed");
  }
  // The CRC is compared before the sections are looked at.
  const std::string both_bad = make("0001", 'C', "\xff", "", "", "12345678");
  EXPECT_EQ(parse_error(both_bad), "CRC mismatch: declared 12345678 computed FF000000");
  EXPECT_EQ(parse_error(both_bad, false), "invalid CBOR in header: unexpected break stop code at offset 0");
}

TEST(Capsule, LargeBodiesGetTheCrcOfTheWholeBody) {
  // Bodies of several mebibytes, of lengths that do not split evenly, some bits flipped near
  // either end and in the middle: the CRC found is that of the whole body in one run.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (std::size_t size : {std::size_t{8} << 20, (std::size_t{17} << 20) + 3}) {
    std::string payload(size, '\0');
    for (auto& c : payload) {
      // A xorshift step from a fixed seed: the bytes look random but are the same in each run, so
      // a failure can be repeated.
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      c = static_cast<char>(seed >> 24);
    }
    const std::string file = make("0001", 'C', "\x01", payload);
    // Strict is off because the payload is arbitrary bytes, not CBOR.
    EXPECT_EQ(parse_error(file, true, false), "parsed");
    // Offset 24 holds the one header byte, so 25 is the first byte of the payload.
    for (std::size_t at : {std::size_t{25}, file.size() / 2, file.size() - 1}) {
      std::string damaged = file;
      damaged[at] ^= 0x10;
      // The declared value comes from the undamaged file, whose prefix the damaged copy shares;
      // the computed one is a single crc32 call over the damaged body.
      EXPECT_EQ(parse_error(damaged, true, false),
                fmt::format("CRC mismatch: declared {} computed {:08X}", file.substr(16, 8),
                            platform::digest::crc32(platform::as_bytes(damaged).subspan(24))))
          << size << " " << at;
    }
  }
}

TEST(Capsule, ViewsShowTheParsedBytes) {
  const std::string cbor = make("0001", 'C', "\xa1\x61\x61\x01", "\x43\x01\x02\x03");
  auto parsed = Capsule::parse_view(platform::as_bytes(cbor));
  ASSERT_TRUE(parsed) << parsed.error().display();
  // Comparing addresses, not contents, proves that nothing was copied: the header starts right
  // after the 24-byte prefix and the payload four bytes later. The input must therefore outlive
  // the view.
  EXPECT_EQ(parsed->header_raw.data(), platform::as_bytes(cbor).data() + 24);
  EXPECT_EQ(parsed->payload().data(), platform::as_bytes(cbor).data() + 28);
  EXPECT_EQ(platform::as_text(parsed->payload()), "\x43\x01\x02\x03");

  // A 'B' Capsule's decoded sections are its own, and go with it when it is moved.
  const std::string base64 = make("0001", 'B', "QQ==", "QUJD");
  auto decoded = Capsule::parse_view(platform::as_bytes(base64));
  ASSERT_TRUE(decoded) << decoded.error().display();
  // The accessors are read from the moved-to object, so they must find the decoded bytes there and
  // not refer back to the source.
  const auto moved = std::move(*decoded);
  EXPECT_EQ(platform::as_text(moved.header()), "A");
  EXPECT_EQ(platform::as_text(moved.payload()), "ABC");
  EXPECT_EQ(platform::as_text(moved.payload_raw), "QUJD");

  // The same checks as parse, in the same order.
  for (const std::string& file : {make("0001", 'C', "\xff", "", "", "12345678"), make("0001", 'C', "\xff", ""),
                                  make("0001", 'A', "x\n", "\x80"), make("0001", 'B', "QQ", "")}) {
    auto view = Capsule::parse_view(platform::as_bytes(file));
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().display(), parse_error(file));
  }
}

}  // namespace
