/*
 * Checks the builders against hand-written bytes and against the system's own readers. The first
 * tests fix the exact output of the raw CBOR writer and of the container prefix. The later ones
 * build a capsule, take it apart with `open`, which checks the layers on the way, and compare the
 * decoded parts with what went in.
 */
#include "pelmoric/testing/capsule_builder.hpp"

#include <gtest/gtest.h>

#include "capsule/capsule.hpp"
#include "pelmoric/testing/raw_cbor.hpp"
#include "platform/support/digest.hpp"

namespace {

using pelmoric::testing::cbor_notation;
using pelmoric::testing::PackageDescription;
using pelmoric::testing::RawCbor;

TEST(RawCbor, WritesWhatItIsTold) {
  RawCbor raw;
  // 6 in a forced eight-byte argument is 1B and eight bytes; the text head 78 04 stands without
  // its four characters; negative(0) is 20, the value -1; tag 24 no longer fits the first byte,
  // hence D8 18.
  raw.uint(6, 8).head(3, 4, 1).negative(0).text_chunks({"a", "b"}).begin_map().end().tag(24).float64(1.5).undefined();
  EXPECT_EQ(raw.out(), cbor_notation("1B 0000000000000006 78 04 20 7F 6161 6162 FF BF FF D8 18 FB 3FF8000000000000 F7"));
  // "ab" gets head 0x62 and 'c' gets 0x41, while the digits after them pass through as plain
  // bytes, in either letter case.
  EXPECT_EQ(cbor_notation(R"("ab" 'c' 01 ff)"), (platform::Bytes{0x62, 'a', 'b', 0x41, 'c', 0x01, 0xFF}));
}

TEST(CapsuleBuilder, ContainerPrefixAndCrc) {
  // The shortest container: 7 letters, 4 version digits, the encoding letter, 4 length digits and
  // 8 CRC digits, 24 characters in all. The CRC of no bytes is 0.
  EXPECT_EQ(pelmoric::testing::container({}, {}), platform::to_bytes("CAPSULE0001C000000000000"));
  // {"a": 1} and h'010203'.
  const auto header = cbor_notation(R"(A1 "a" 01)");
  const auto payload = cbor_notation("43 010203");
  // Version 2 prints as 0002 and the four header bytes A1 61 61 01 as length 0004; the last eight
  // digits are the CRC of header and payload together.
  auto expected = platform::to_bytes("CAPSULE0002B0004F39024B9");
  expected.insert(expected.end(), header.begin(), header.end());
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(pelmoric::testing::container(header, payload, 2, 'B'), expected);
}

// Takes a built capsule apart with the system's readers: the container, the header and its
// payload digest, the payload wrapper, the inflated body.
struct Opened {
  pelmoric::package::Header header;
  platform::Bytes payload_section;
  platform::Bytes body_bytes;
  pelmoric::package::Body body;
};

Opened open(const platform::Bytes& capsule) {
  auto parsed = capsule_lib::capsule::Capsule::parse(capsule);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(parsed->version, 1);
  EXPECT_EQ(parsed->encoding, capsule_lib::capsule::CapsuleEncoding::Cbor);
  Opened out;
  out.header = pelmoric::package::decode_header(parsed->header).value();
  out.payload_section = parsed->payload;
  const auto digest = platform::digest::sha256(parsed->payload);
  EXPECT_EQ(out.header.payload_digest, platform::Bytes(digest.begin(), digest.end()));
  // The wrapper is decoded first, since zstd must see only the contents of the byte string and not
  // its CBOR head.
  out.body_bytes = pelmoric::testing::zstd_decompress(pelmoric::package::decode_payload_wrapper(parsed->payload).value());
  out.body = pelmoric::package::decode_body(out.body_bytes).value();
  // Encoding the decoded header again must give the same bytes, which shows that the header was
  // written canonically.
  EXPECT_EQ(pelmoric::package::encode_header(out.header), parsed->header);
  return out;
}

TEST(CapsuleBuilder, BuildsTheDescribedPackage) {
  PackageDescription description;
  // Differs from the default 6, so the test shows that the value reaches the header.
  description.profile = 5;
  description.encoding = "utf-8";
  // Inserted at the front to keep the paths sorted: bin/demo, pelmoric.toml, share/demo.
  description.files.insert(description.files.begin(), {"bin/demo", "#!/bin/sh\necho demo\n", true, false});
  description.files.push_back({"share/demo", "../bin/demo", false, true});
  description.entrypoints = {{"demo", "bin/demo"}};
  description.dependencies = {{"left-pad", "^1.2", "native/cli", std::nullopt, std::nullopt}};
  description.facets = {{"example.tool", {"tool/config@1", pelmoric::facets::FacetValue::text("on")}}};
  const auto opened = open(pelmoric::testing::build_capsule(description));

  EXPECT_EQ(opened.header, pelmoric::testing::header_of(description, opened.payload_section));
  EXPECT_EQ(opened.header.profile, "pelmoric/package");
  EXPECT_EQ(opened.header.profile_version, 5u);
  EXPECT_EQ(opened.header.payload_format, "pelmoric/package-body+cbor+zstd");
  EXPECT_EQ(opened.body, pelmoric::testing::body_of(description));
  EXPECT_EQ(opened.body_bytes, pelmoric::package::encode_body(opened.body));
  // ASSERT stops the test here on a wrong count, before files[2] is read.
  ASSERT_EQ(opened.body.files.size(), 3u);
  const auto& link = opened.body.files[2];
  EXPECT_EQ(link.kind, pelmoric::package::PackageFileKind::Symlink);
  // The length of the target text "../bin/demo", not of the script it points to.
  EXPECT_EQ(link.size, 11u);
  EXPECT_EQ(link.digest_algorithm, "sha256");
  const auto digest = platform::digest::sha256(platform::as_bytes("../bin/demo"));
  EXPECT_EQ(link.digest, platform::Bytes(digest.begin(), digest.end()));
  EXPECT_EQ(opened.body.manifest.identity(), opened.header.identity());
}

TEST(CapsuleBuilder, AssemblesBodiesOfAnyForm) {
  // A body as an array, with an indefinite file list: readable, but not canonical.
  const auto body = cbor_notation(R"(83 06 8D "demo" "1.0.0" "native/cli" F6 F6 F6 80 F6 F6 80 A0 A0 80 9F FF)");
  PackageDescription description;
  // The digest of an empty section only fills the field; `assemble` replaces it with the real one,
  // which `open` then verifies.
  auto header = pelmoric::testing::header_of(description, {});
  const auto opened = open(pelmoric::testing::assemble(header, body));
  EXPECT_EQ(opened.body_bytes, body);
  EXPECT_EQ(opened.body.manifest.name, "demo");
  // The decoded body encodes to different bytes, so the input was not canonical and `assemble`
  // must have carried it through unchanged.
  EXPECT_NE(pelmoric::package::encode_body(opened.body), body);
}

}  // namespace
