// The canonical encodings of headers and bodies, against bytes written out by hand.
#include <gtest/gtest.h>

#include "pelmoric/package_records.hpp"
#include "pelmoric/testing/raw_cbor.hpp"
#include "platform/support/hex.hpp"

namespace {

using pelmoric::facets::FacetValue;
using pelmoric::facets::PackageFacet;
using pelmoric::package::Body;
using pelmoric::package::FileEntry;
using pelmoric::package::Header;
using pelmoric::package::PackageFileKind;
using pelmoric::testing::cbor_notation;

// The smallest header the tests use, with encoding and target left unset. Version 300 does not fit
// in one byte, which forces a longer integer form. The one-byte digest is far shorter than a real
// one; the round trip further down relies on the decoder accepting that length.
Header small_header() {
  Header header;
  header.profile = "p";
  header.profile_version = 300;
  header.name = "a";
  header.version = "1";
  header.dialect = "d/v";
  header.payload_format = "f";
  header.payload_digest_algorithm = "s";
  header.payload_digest = {0x00};
  return header;
}

// Expected bytes are written by hand, so an error shared by encoder and decoder cannot hide. A8
// opens a map of 8 pairs, 64 a text of 4 bytes and 41 a byte string of 1 byte. The last key is 24
// characters long, one more than a head byte can hold, so its length follows in a byte of its own:
// 78 18.
TEST(DocumentEncoders, HeaderGoldenBytes) {
  // Keys shortest first, equal lengths bytewise; 300 takes a two-byte argument.
  const auto without_options = platform::hex::decode(
      "A8"
      "646E616D65" "6161"
      "676469616C656374" "63642F76"
      "6770726F66696C65" "6170"
      "6776657273696F6E" "6131"
      "6E7061796C6F61645F646967657374" "4100"
      "6E7061796C6F61645F666F726D6174" "6166"
      "6F70726F66696C655F76657273696F6E" "19012C"
      "78187061796C6F61645F6469676573745F616C676F726974686D" "6173");
  EXPECT_EQ(pelmoric::package::encode_header(small_header()), without_options.value());

  // Two optional fields raise the pair count from 8 to 10, so the map head becomes AA. They are
  // sorted in among the others by key length, not appended: "target" with 6 letters stands before
  // "dialect" with 7.
  Header with_options = small_header();
  with_options.encoding = "e";
  with_options.target = "t";
  EXPECT_EQ(pelmoric::package::encode_header(with_options),
            cbor_notation(R"(AA "name" "a" "target" "t" "dialect" "d/v" "profile" "p" "version" "1" "encoding" "e" )"
                          R"("payload_digest" 4100 "payload_format" "f" "profile_version" 19 012C )"
                          R"("payload_digest_algorithm" "s")"));
}

// Fixed except for the kind. The digest is a single byte although the algorithm says sha256, so
// the tests that read these files back depend on decoding not checking the digest against the
// content.
FileEntry small_file(PackageFileKind kind) {
  FileEntry file;
  file.path = "p";
  file.kind = kind;
  file.size = 1;
  file.digest_algorithm = "sha256";
  file.digest = {0xAB};
  file.content = {'x'};
  return file;
}

// The schema number is a parameter because it decides whether a file's kind is written at all. The
// manifest has just the three plain fields, and its dependency list stays empty.
Body small_body(std::uint64_t schema, PackageFileKind kind) {
  Body body;
  body.schema = schema;
  body.manifest.name = "a";
  body.manifest.version = "1";
  body.manifest.dialect = "d/v";
  body.files.push_back(small_file(kind));
  return body;
}

// Fills every optional manifest field, so each key has to find its place in the canonical order.
Body full_body() {
  Body body = small_body(6, PackageFileKind::Symlink);
  auto& m = body.manifest;
  m.encoding = "e";
  m.target = "t";
  m.description = "d";
  // Deliberately unsorted. Keywords are a list and keep this order in the encoding, whereas the
  // entrypoints below are given as b, a and come out sorted, since they are written as map keys.
  m.keywords = {"k2", "k1"};
  m.readme = pelmoric::package::PackageReadme{"R", "m"};
  m.license = "MIT";
  m.license_files = {"L"};
  // CBOR stores a negative number n as -1 - n, so -2 is written with argument 1 as the single byte
  // 21.
  m.facets = {{"a.b", PackageFacet{"s", FacetValue::integer(-2)}}};
  m.entrypoints = {{"b", "p"}, {"a", "p"}};
  // The first dependency leaves its options unset and is written as a map of 2 pairs; the second
  // sets all three and takes 5.
  m.dependencies = {{"x", "1", std::nullopt, std::nullopt, std::nullopt}, {"y", "^2", "d/v", "e", "t"}};
  return body;
}

TEST(DocumentEncoders, BodyGoldenBytes) {
  // Starts after the path because the keys are sorted: "kind", "path" and "size" are equally long,
  // so an optional kind goes in front of the path and this tail fits both shapes.
  const std::string file_tail = R"("size" 01 "digest" 41 AB "content" 'x' "executable" F4 "digest_algorithm" "sha256")";
  // An empty dependency list is still written, as 80, unlike the optional fields, which vanish
  // when unset.
  const std::string bare_manifest = R"("manifest" A4 "name" "a" "dialect" "d/v" "version" "1" "dependencies" 80)";
  struct Case {
    const char* what;
    Body body;
    std::string golden;
  } cases[] = {
      // Schemas 1 and 3 write no kind, not even for a symlink.
      {"schema 3", small_body(3, PackageFileKind::Regular),
       R"(A3 "files" 81 A6 "path" "p" )" + file_tail + R"( "schema" 03 )" + bare_manifest},
      {"schema 1 symlink", small_body(1, PackageFileKind::Symlink),
       R"(A3 "files" 81 A6 "path" "p" )" + file_tail + R"( "schema" 01 )" + bare_manifest},
      {"schema 4", small_body(4, PackageFileKind::Regular),
       R"(A3 "files" 81 A7 "kind" "regular" "path" "p" )" + file_tail + R"( "schema" 04 )" + bare_manifest},
      {"every manifest key", full_body(),
       R"(A3 "files" 81 A7 "kind" "symlink" "path" "p" )" + file_tail + R"( "schema" 06 )"
       R"("manifest" AD "name" "a" "facets" A1 "a.b" A2 "value" 21 "schema" "s" "readme" A2 "path" "R" "markdown" "m" )"
       R"("target" "t" "dialect" "d/v" "license" "MIT" "version" "1" "encoding" "e" "keywords" 82 "k2" "k1" )"
       R"("description" "d" "entrypoints" A2 "a" "p" "b" "p" )"
       R"("dependencies" 82 A2 "name" "x" "version" "1" A5 "name" "y" "target" "t" "dialect" "d/v" "version" "^2" )"
       R"("encoding" "e" "license_files" 81 "L")"},
  };
  for (const auto& c : cases) {
    const auto golden = cbor_notation(c.golden);
    EXPECT_EQ(pelmoric::package::encode_body(c.body), golden) << c.what;
    // What the encoder wrote reads back and encodes to the same bytes.
    auto read = pelmoric::package::decode_body(golden);
    ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error().text;
    // Bytes are compared, not records: the schema 1 row writes no kind, so its symlink cannot be
    // recovered from what was encoded.
    EXPECT_EQ(pelmoric::package::encode_body(*read), golden) << c.what;
  }
  auto header = pelmoric::package::decode_header(pelmoric::package::encode_header(small_header()));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(*header, small_header());
}

// Decoding is deliberately more lenient than encoding. Success in decoding therefore says nothing
// about canonical form; whoever needs that must compare against the encoding, as these rows do.
// Each input holds something the encoder would not write: an explicit null, 300 in four bytes
// where two suffice, an empty optional list, or a kind under schema 3.
TEST(DocumentEncoders, NonCanonicalDocumentsReadButEncodeDifferently) {
  const std::string file = R"(A6 "path" "p" "size" 01 "digest" 41 AB "content" 'x' "executable" F4 "digest_algorithm" "sha256")";
  struct Case {
    const char* what;
    std::string input;
    // Chooses the decoder and encoder pair for the row: header when true, body when false.
    bool header;
  } cases[] = {
      {"null encoding",
       R"(A9 "name" "a" "dialect" "d/v" "profile" "p" "version" "1" "encoding" F6 "payload_digest" 4100 )"
       R"("payload_format" "f" "profile_version" 19 012C "payload_digest_algorithm" "s")",
       true},
      {"a wider head than needed",
       R"(A8 "name" "a" "dialect" "d/v" "profile" "p" "version" "1" "payload_digest" 4100 )"
       R"("payload_format" "f" "profile_version" 1A 0000012C "payload_digest_algorithm" "s")",
       true},
      {"empty keywords",
       R"(A3 "files" 81 )" + file +
           R"( "schema" 03 "manifest" A5 "name" "a" "dialect" "d/v" "version" "1" "keywords" 80 "dependencies" 80)",
       false},
      {"kind in a schema-3 file map",
       R"(A3 "files" 81 A7 "kind" "regular" "path" "p" "size" 01 "digest" 41 AB "content" 'x' "executable" F4 )"
       R"("digest_algorithm" "sha256" "schema" 03 "manifest" A4 "name" "a" "dialect" "d/v" "version" "1" )"
       R"("dependencies" 80)",
       false},
  };
  for (const auto& c : cases) {
    const auto input = cbor_notation(c.input);
    platform::Bytes encoded;
    if (c.header) {
      auto header = pelmoric::package::decode_header(input);
      ASSERT_TRUE(header.has_value()) << c.what << ": " << header.error().text;
      encoded = pelmoric::package::encode_header(*header);
    } else {
      auto body = pelmoric::package::decode_body(input);
      ASSERT_TRUE(body.has_value()) << c.what << ": " << body.error().text;
      encoded = pelmoric::package::encode_body(*body);
    }
    EXPECT_NE(encoded, input) << c.what;
  }
}

// The comparison made while encoding says what comparing the whole encoding would say, wherever
// the stored bytes first part from it: inside a key, in the content bytes, at either end.
TEST(DocumentEncoders, ComparingWhileEncodingAgreesWithTheEncoding) {
  // Builds eight stored forms from one encoding: the exact bytes, nothing at all, one byte short,
  // one byte extra, and four copies with a single bit flipped. It needs an encoding of at least
  // four bytes, because it drops the last byte and changes offset 3.
  const auto variants = [](const platform::Bytes& canonical) {
    std::vector<platform::Bytes> out = {canonical, {}};
    out.emplace_back(canonical.begin(), canonical.end() - 1);
    out.push_back(canonical);
    out.back().push_back(0x00);
    // Offset 0 is the map head and offset 3 lies inside the first key, for example the "a" of
    // "name" in a header. The other two hit the middle and the last byte.
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, canonical.size() / 2, canonical.size() - 1}) {
      out.push_back(canonical);
      out.back()[at] ^= 0x01;
    }
    return out;
  };
  const Body bodies[] = {small_body(3, PackageFileKind::Regular), small_body(4, PackageFileKind::Symlink), full_body()};
  for (const auto& body : bodies) {
    const auto canonical = pelmoric::package::encode_body(body);
    for (const auto& stored : variants(canonical)) {
      // The expected answer is a plain comparison of the bytes, so a wrong match fails as surely
      // as a missed one. Just the first of the eight variants should match.
      EXPECT_EQ(pelmoric::package::encodes_to(body, stored), stored == canonical) << platform::hex::encode(stored);
    }
  }
  Header with_options = small_header();
  with_options.encoding = "e";
  with_options.target = "t";
  for (const auto& header : {small_header(), with_options}) {
    const auto canonical = pelmoric::package::encode_header(header);
    for (const auto& stored : variants(canonical)) {
      EXPECT_EQ(pelmoric::package::encodes_to(header, stored), stored == canonical) << platform::hex::encode(stored);
    }
  }
}

}  // namespace
