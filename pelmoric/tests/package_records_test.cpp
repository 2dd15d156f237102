// Reading package documents from CBOR. Inputs are written in the notation of cbor_notation: hex
// digits, "text" for a text string item and 'bytes' for a byte string item.
#include "pelmoric/package_records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "pelmoric/testing/raw_cbor.hpp"

namespace {

using pelmoric::facets::FacetValue;
using pelmoric::facets::PackageFacet;
using pelmoric::package::Body;
using pelmoric::package::DecodeError;
using pelmoric::package::FileEntry;
using pelmoric::package::Header;
using pelmoric::package::PackageDependency;
using pelmoric::package::PackageFileKind;
using pelmoric::package::PackageReadme;
using pelmoric::testing::cbor_notation;
using pelmoric::testing::RawCbor;

// Reduces a result to one string so a table can hold successes and refusals alike. The decoded
// value is not inspected here, so tests that care about it compare it separately.
template <class T>
std::string outcome(const platform::Result<T, DecodeError>& result) {
  return result ? "ok" : result.error().text;
}

// ---- Header -------------------------------------------------------------------------------

const std::string kDigestText = "0123456789abcdef0123456789abcdef";
// The digest is these 32 characters taken as 32 raw bytes, not hex digits to be decoded. The
// string constants are initialized in the order they are written, so kDigest has to stay after
// kDigestText and before kArrayValues.
const std::string kDigest = "'" + kDigestText + "'";

// The eight required header entries, with some values given in other forms.
struct HeaderValues {
  // The members hold notation, not plain values: 06 is the CBOR integer 6, and a text value
  // carries its own quotes. A test can thus swap one value for another encoding, such as 19 0006
  // for the same 6, and leave the rest.
  std::string profile_version = "06";
  std::string name = R"("demo")";
  std::string version = R"("1.0.0")";
  std::string digest = kDigest;
};

std::string header_entries(const HeaderValues& v = {}) {
  // No map head is written, so the caller chooses it: A8 for a definite map of eight entries, or
  // BF with a closing FF for an indefinite one.
  return fmt::format(
      R"("profile" "pelmoric/package" "profile_version" {} "name" {} "version" {} "dialect" "native/cli" )"
      R"("payload_format" "pelmoric/package-body+cbor+zstd" "payload_digest_algorithm" "sha256" "payload_digest" {})",
      v.profile_version, v.name, v.version, v.digest);
}

// Array form has no keys, so all ten fields stand in index order and the absent encoding and
// target need F6 in places 5 and 6. The digest must stay last and F6 must not occur earlier,
// because the refusal tests shorten this string by searching for them.
const std::string kArrayValues =
    R"("pelmoric/package" 06 "demo" "1.0.0" "native/cli" F6 F6 "pelmoric/package-body+cbor+zstd" "sha256" )" + kDigest;

// The header map of the eight required entries and `count` more.
std::string header_map(const std::string& more = "", int count = 0) {
  // The count must equal the number of key and value pairs in more; 2 gives the head AA. The sum
  // works up to 15, which gives B7; one more gives B8, a head that expects a separate length byte.
  return fmt::format("{:02X} {} {}", 0xA8 + count, header_entries(), more);
}

// The digest as an array of 32 small integers.
std::string digest_as_integers() {
  // 98 20 is an array head with its length, 32, in the byte that follows.
  std::string out = "98 20";
  // The prefix 18 announces a one-byte integer and is needed for values above 23; the character 0
  // becomes 18 30.
  for (char c : kDigestText) out += fmt::format(" 18 {:02X}", static_cast<unsigned char>(c));
  return out;
}

// Encoding and target are left unset, so forms that omit them and forms that write F6 must both
// decode to an absent value.
Header expected_header() {
  Header header;
  header.profile = "pelmoric/package";
  header.profile_version = 6;
  header.name = "demo";
  header.version = "1.0.0";
  header.dialect = "native/cli";
  header.payload_format = "pelmoric/package-body+cbor+zstd";
  header.payload_digest_algorithm = "sha256";
  header.payload_digest = platform::to_bytes(kDigestText);
  return header;
}

TEST(HeaderReading, EveryFormReadsToTheSameHeader) {
  // Integer keys are field indexes. 05 and 06 are skipped because they belong to encoding and
  // target, which are absent here.
  const std::string integer_keys =
      R"(A8 00 "pelmoric/package" 01 06 02 "demo" 03 "1.0.0" 04 "native/cli" 07 "pelmoric/package-body+cbor+zstd" )"
      R"(08 "sha256" 09 )" + kDigest;
  const std::string byte_keys =
      R"(A8 'profile' "pelmoric/package" 'profile_version' 06 'name' "demo" 'version' "1.0.0" 'dialect' "native/cli" )"
      R"('payload_format' "pelmoric/package-body+cbor+zstd" 'payload_digest_algorithm' "sha256" 'payload_digest' )" +
      kDigest;
  const std::string reordered =
      R"(A8 "payload_digest" )" + kDigest +
      R"( "name" "demo" "payload_digest_algorithm" "sha256" "dialect" "native/cli" "profile_version" 06 )"
      R"("version" "1.0.0" "payload_format" "pelmoric/package-body+cbor+zstd" "profile" "pelmoric/package")";
  // Tags stand before the map, one key and two values, stacked two deep in front of the map and
  // the digest. They must be skipped without changing what is read.
  const std::string tagged =
      R"(C0 D9 D9F7 A8 "profile" "pelmoric/package" C1 "profile_version" 06 "name" D8 18 "demo" "version" "1.0.0" )"
      R"("dialect" "native/cli" "payload_format" "pelmoric/package-body+cbor+zstd" "payload_digest_algorithm" "sha256" )"
      R"("payload_digest" C2 C2 )" + kDigest;
  // One value may arrive in several CBOR types and widths. The digest may be a byte string, a text
  // string, joined chunks or 32 small integers, and an integer need not use its shortest head: 1B
  // 0000000000000006 and 19 0006 are both 6.
  struct Case {
    const char* form;
    std::string input;
  } cases[] = {
      {"definite map", header_map()},
      {"indefinite map", "BF " + header_entries() + " FF"},
      {"definite array", "8A " + kArrayValues},
      {"indefinite array", "9F " + kArrayValues + " FF"},
      {"integer keys", integer_keys},
      {"byte-string keys", byte_keys},
      {"keys in another order", reordered},
      {"explicit null encoding and target", header_map(R"("encoding" F6 "target" F6)", 2)},
      {"profile_version with an 8-byte head", "A8 " + header_entries({.profile_version = "1B 0000000000000006"})},
      {"profile_version with a 2-byte head", "A8 " + header_entries({.profile_version = "19 0006"})},
      {"tags before the map, a key and values", tagged},
      {"digest as 32 integers", "A8 " + header_entries({.digest = digest_as_integers()})},
      {"digest as a text string", "A8 " + header_entries({.digest = "\"" + kDigestText + "\""})},
      {"digest as an indefinite byte string",
       "A8 " + header_entries({.digest = "5F '0123456789abcdef' '0123456789abcdef' FF"})},
      {"name as UTF-8 bytes, version as text chunks",
       "A8 " + header_entries({.name = "'demo'", .version = R"(7F "1." "0.0" FF)"})},
  };
  for (const auto& c : cases) {
    auto header = pelmoric::package::decode_header(cbor_notation(c.input));
    ASSERT_TRUE(header.has_value()) << c.form << ": " << header.error().text;
    EXPECT_EQ(*header, expected_header()) << c.form;
  }
}

TEST(HeaderReading, PresentOptionalsAreKept) {
  auto header = pelmoric::package::decode_header(cbor_notation(header_map(R"("target" "aarch64-apple-darwin")", 1)));
  ASSERT_TRUE(header.has_value()) << header.error().text;
  EXPECT_EQ(header->target, "aarch64-apple-darwin");
  EXPECT_EQ(header->encoding, std::nullopt);
}

TEST(HeaderReading, RecordRefusals) {
  // The names stand in index order, the same order that integer keys and the array form follow.
  const std::string fields =
      "one of `profile`, `profile_version`, `name`, `version`, `dialect`, `encoding`, `target`, `payload_format`, "
      "`payload_digest_algorithm`, `payload_digest`";
  // The short arrays are cut from kArrayValues: the text before the digest leaves nine values, the
  // text before the first F6 leaves five, and adding one F6 back gives six. In array form even
  // encoding and target must be written, so stopping before either is an error. In a map a null
  // still uses up its key, so encoding given as F6 and then as text is a duplicate.
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"A0", "missing field `profile`"},
      // Field order decides which missing field is named, not the stored order.
      {R"(A2 "version" "1.0.0" "dialect" "native/cli")", "missing field `profile`"},
      {header_map(R"("comment" "x")", 1), "unknown field `comment`, expected " + fields},
      {header_map(R"("Name" "demo")", 1), "unknown field `Name`, expected " + fields},
      {header_map("'\xff" "x' 01", 1), "unknown field `\uFFFDx`, expected " + fields},
      // The repeat is refused before its value is looked at, even when the values are equal.
      {header_map(R"("name" "demo")", 1), "duplicate field `name`"},
      {header_map(R"("name" 01)", 1), "duplicate field `name`"},
      {header_map(R"(02 "demo")", 1), "duplicate field `name`"},
      {header_map(R"("encoding" F6 "encoding" "utf-8")", 2), "duplicate field `encoding`"},
      {header_map(R"(0A "x")", 1), "invalid value: integer `10`, expected field index 0 <= i < 10"},
      {header_map(R"(20 "x")", 1), "invalid type: integer `-1`, expected field identifier"},
      {header_map(R"(F5 "x")", 1), "invalid type: boolean `true`, expected field identifier"},
      {header_map(R"(F6 "x")", 1), "invalid type: unit value, expected field identifier"},
      {header_map(R"(FB 3FF8000000000000 "x")", 1), "invalid type: floating point `1.5`, expected field identifier"},
      {header_map(R"(80 "x")", 1), "invalid type: sequence, expected field identifier"},
      {"89 " + kArrayValues.substr(0, kArrayValues.rfind(" '")), "invalid length 9, expected struct Header with 10 elements"},
      {"85 " + kArrayValues.substr(0, kArrayValues.find(" F6")) , "invalid length 5, expected struct Header with 10 elements"},
      {"86 " + kArrayValues.substr(0, kArrayValues.find(" F6 ")) + " F6",
       "invalid length 6, expected struct Header with 10 elements"},
      {R"("demo")", "invalid type: string \"demo\", expected struct Header"},
      {"F6", "invalid type: unit value, expected struct Header"},
      {"C0 F6", "invalid type: unit value, expected struct Header"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(pelmoric::package::decode_header(cbor_notation(c.input))), c.text) << c.input;
  }
}

// The header map with `name` given as `value`.
std::string name_as(const std::string& value) {
  // Other required fields are missing too, yet the rows using this expect an error about the name:
  // a value is refused when it is read, before absent fields are looked for.
  return fmt::format(R"(A3 "profile" "p" "profile_version" 01 "name" {})", value);
}

TEST(HeaderReading, ValueRefusals) {
  const std::string digest_entries = R"(A1 "payload_digest" )";
  // A wrong kind of item gives "invalid type", an acceptable kind with bad contents "invalid
  // value". Head 3B stores n for the number -1 - n, so 7FFFFFFFFFFFFFFF is -9223372036854775808,
  // the lowest signed 64-bit integer, and 8000000000000000 is one lower and is shown as i128.
  // Floats are refused even when whole, such as 2.0. The digest row with 98 20 promises 32
  // elements but supplies one, 256, which is refused before the input runs out.
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {name_as("05"), "invalid type: integer `5`, expected a string"},
      {name_as("F4"), "invalid type: boolean `false`, expected a string"},
      {name_as("'\xc3('"), "invalid value: byte array, expected a string"},
      {name_as("A0"), "invalid type: map, expected a string"},
      {name_as("F9 3C00"), "invalid type: floating point `1.0`, expected a string"},
      {name_as("FA 47C35000"), "invalid type: floating point `100000.0`, expected a string"},
      // Undefined and a tagged null are not absence, even in an optional field.
      {header_map(R"("encoding" F7)", 1), "invalid type: unit value, expected a string"},
      {header_map(R"("target" C1 F6)", 1), "invalid type: unit value, expected a string"},
      {R"(A1 "profile_version" 20)", "invalid value: integer `-1`, expected u64"},
      {R"(A1 "profile_version" 3B 7FFFFFFFFFFFFFFF)", "invalid value: integer `-9223372036854775808`, expected u64"},
      {R"(A1 "profile_version" 3B 8000000000000000)",
       "invalid value: integer `-9223372036854775809` as i128, expected u64"},
      {R"(A1 "profile_version" 3B FFFFFFFFFFFFFFFF)",
       "invalid value: integer `-18446744073709551616` as i128, expected u64"},
      {R"(A1 "profile_version" "6")", "invalid type: string \"6\", expected u64"},
      {R"(A1 "profile_version" FB 4000000000000000)", "invalid type: floating point `2.0`, expected u64"},
      {R"(A1 "profile_version" FB 7E37E43C8800759C)",
       "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected u64"},
      {R"(A1 "profile_version" FB 3EE4F8B588E368F1)", "invalid type: floating point `0.00001`, expected u64"},
      {R"(A1 "profile_version" F9 7E00)", "invalid type: floating point `NaN`, expected u64"},
      {R"(A1 "profile_version" F9 FC00)", "invalid type: floating point `-inf`, expected u64"},
      {R"(A1 "profile_version" F5)", "invalid type: boolean `true`, expected u64"},
      {R"(A1 "profile_version" 9F FF)", "invalid type: sequence, expected u64"},
      {digest_entries + "98 20 19 0100", "invalid value: integer `256`, expected u8"},
      {digest_entries + "82 00 20", "invalid value: integer `-1`, expected u8"},
      {digest_entries + R"(82 00 "a")", "invalid type: string \"a\", expected u8"},
      {digest_entries + "F5", "invalid type: boolean `true`, expected byte array"},
      {digest_entries + "A0", "invalid type: map, expected byte array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(pelmoric::package::decode_header(cbor_notation(c.input))), c.text) << c.input;
  }
}

TEST(HeaderReading, ReaderFaultsCarryTheirOffset) {
  // Sizes of accepted encodings serve as offsets below. A byte added after the map sits at index
  // map, and the reported offset includes that byte, so its fault is at map + 1.
  const std::size_t map = cbor_notation(header_map()).size();
  // The heads 8A and 9F are both one byte, so this size also fits the indefinite array without its
  // FF, and the 8B array up to its eleventh value.
  const std::size_t array = cbor_notation("8A " + kArrayValues).size();
  // Offsets add one byte for the map head and five for "name". In A1 "name" 62 C328 the bad text
  // is reported at its end, 1 + 5 + 1 + 2 = 9. In the chunked row the fault comes at 12, past the
  // closing FF, not at the chunk that holds C3. Empty input gets a message without an offset.
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"", "EOF while parsing a value"},
      // Trailing data names the offset just past the first byte too many.
      {header_map() + " 00", fmt::format("trailing data at offset {}", map + 1)},
      {header_map() + " FF", fmt::format("trailing data at offset {}", map + 1)},
      {"8B " + kArrayValues + " 00", fmt::format("trailing data at offset {}", array + 1)},
      {"9F " + kArrayValues + " 00 FF", fmt::format("trailing data at offset {}", array + 1)},
      {"9F " + kArrayValues, fmt::format("EOF while parsing an array at offset {}", array)},
      {R"(BF "name" "demo")", "EOF while parsing a map at offset 11"},
      {R"(A2 "name" "demo")", "EOF while parsing a value at offset 11"},
      {R"(A1 "name" 64 64656D)", "EOF while parsing a value at offset 10"},
      {R"(A1 "name" 7B FFFFFFFFFFFFFFFF)", "length out of range at offset 15"},
      {R"(A1 "name" 5B 00000000FFFFFFFF)", "EOF while parsing a value at offset 15"},
      // A declared count is never trusted: the input ends long before it.
      {"BB FFFFFFFFFFFFFFFF", "EOF while parsing a value at offset 9"},
      {R"(A1 "name" 62 C328)", "invalid UTF-8 at offset 9"},
      {R"(A1 "name" 7F 61 C3 61 28 FF)", "invalid UTF-8 at offset 12"},
      {R"(A1 "name" 7F "a" 01 FF)", "unexpected code at offset 10"},
      {R"(A1 "name" FF)", "unexpected code at offset 7"},
      {R"(A1 "name" 1C)", "unassigned type at offset 7"},
      {R"(A1 "name" F8 20)", "unassigned type at offset 7"},
      {R"(A1 "name" E0)", "unassigned type at offset 7"},
      {"1F", "unassigned type at offset 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(pelmoric::package::decode_header(cbor_notation(c.input))), c.text) << c.input;
  }
}

// ---- Nesting -------------------------------------------------------------------------------

TEST(DocumentReading, At127LevelsOfNestingAndNoMore) {
  // Tags count as levels: 126 tags and the header map are 127 levels.
  for (const int tags : {126, 127}) {
    // With 127 tags the header map is level 128. The 127 tag bytes and the map head make 128
    // bytes, so the fault lies at tags + 1.
    RawCbor input;
    for (int i = 0; i < tags; ++i) input.tag(1);
    input.notation(header_map());
    const auto result = outcome(pelmoric::package::decode_header(input.out()));
    EXPECT_EQ(result, tags == 126 ? "ok" : fmt::format("recursion limit exceeded at offset {}", tags + 1)) << tags;
  }
  // The body, the manifest, the facet map and the facet record are four levels; the facet value
  // nests 123 arrays deep within 127 levels.
  for (const int arrays : {123, 124}) {
    // The call array(1) writes the head of a one-element array, so repeating it nests one level
    // deeper. The integer fills the innermost array and adds no level of its own, or 123 arrays
    // would already be refused.
    RawCbor value;
    for (int i = 0; i < arrays; ++i) value.array(1);
    value.uint(0);
    RawCbor input;
    // The value has to end the input, so files comes before manifest and the notation stops right
    // after the key "value"; the prepared bytes are then appended as they are.
    input.notation(R"(A3 "schema" 06 "files" 80 "manifest" A5 "name" "demo" "version" "1.0.0" "dialect" "native/cli")")
        .notation(R"("dependencies" 80 "facets" A1 "a.b" A2 "schema" "s" "value")")
        .raw(value.out());
    // This is the length of everything in front of the value. The array heads take one byte
    // apiece, so the 124th, at level 128, ends at before_value + 124.
    const std::size_t before_value = input.out().size() - value.out().size();
    const auto result = outcome(pelmoric::package::decode_body(input.out()));
    EXPECT_EQ(result, arrays == 123 ? "ok" : fmt::format("recursion limit exceeded at offset {}", before_value + 124))
        << arrays;
  }
}

// ---- Body and Manifest ---------------------------------------------------------------------

const std::string kManifestEntries = R"("name" "demo" "version" "1.0.0" "dialect" "native/cli" "dependencies" 80)";

// A body whose manifest is the map of the four required entries and `count` more.
std::string body_with_manifest(const std::string& more = "", int count = 0) {
  // The manifest closes the body and more closes the manifest, so a test can put a fault at the
  // end of the input and derive its offset from the input's size. As in header_map, count must
  // match the pairs in more; 7 gives the head AB.
  return fmt::format(R"(A3 "schema" 06 "files" 80 "manifest" {:02X} {} {})", 0xA4 + count, kManifestEntries, more);
}

TEST(BodyReading, EveryFormReadsToTheSameBody) {
  // All 13 manifest fields in index order, ending with dependencies. Absent optional fields are
  // F6, empty lists 80 and empty maps A0. These are not interchangeable: F6 for keywords or facets
  // is refused further down.
  const std::string manifest_array = R"(8D "demo" "1.0.0" "native/cli" F6 F6 F6 80 F6 F6 80 A0 A0 80)";
  // The last row writes files before schema and uses integer keys at two levels: 02, 00 and 01 for
  // the body, then 00, 01, 02 and 0C for the manifest, where 0C is index 12, dependencies.
  struct Case {
    const char* form;
    std::string input;
  } cases[] = {
      {"maps", body_with_manifest()},
      {"defaulted fields given as their defaults",
       body_with_manifest(R"("description" F6 "keywords" 80 "readme" F6 "license" F6 "license_files" 80 )"
                          R"("facets" A0 "entrypoints" BF FF)",
                          7)},
      {"body array, manifest array", R"(83 06 )" + manifest_array + " 80"},
      {"indefinite body map, integer keys", R"(BF 02 9F FF 00 06 01 A4 00 "demo" 01 "1.0.0" 02 "native/cli" 0C 80 FF)"},
  };
  // Fields not set here must come out at their defaults, whether the input omits them or states
  // them as null or empty.
  Body expected;
  expected.schema = 6;
  expected.manifest.name = "demo";
  expected.manifest.version = "1.0.0";
  expected.manifest.dialect = "native/cli";
  for (const auto& c : cases) {
    auto body = pelmoric::package::decode_body(cbor_notation(c.input));
    ASSERT_TRUE(body.has_value()) << c.form << ": " << body.error().text;
    EXPECT_EQ(*body, expected) << c.form;
  }
}

TEST(BodyReading, ManifestFieldsAndMaps) {
  // Entrypoints and facets follow another rule than record fields: a repeated key is no error and
  // the last entry wins. So demo ends as bin/demo, and the second b.c record replaces the first as
  // a whole. Facet a.b uses the two-element array form.
  auto body = pelmoric::package::decode_body(cbor_notation(body_with_manifest(
      R"("description" "A demo" "keywords" 82 "cli" "demo" "readme" A2 "path" "README.md" "markdown" "# Demo" )"
      R"("license" "MIT" "license_files" 81 "LICENSE" )"
      // Later entries replace earlier ones; the maps come out ordered by key.
      R"("entrypoints" A3 "zz" "bin/zz" "demo" "bin/old" "demo" "bin/demo" )"
      R"("facets" BF "b.c" A2 "schema" "s" "value" 01 "a.b" 82 "t" 80 "b.c" A2 "value" 'xyz' "schema" "s2" FF)",
      7)));
  ASSERT_TRUE(body.has_value()) << body.error().text;
  const auto& m = body->manifest;
  EXPECT_EQ(m.description, "A demo");
  EXPECT_EQ(m.keywords, (std::vector<std::string>{"cli", "demo"}));
  EXPECT_EQ(m.readme, (PackageReadme{"README.md", "# Demo"}));
  EXPECT_EQ(m.license, "MIT");
  EXPECT_EQ(m.license_files, std::vector<std::string>{"LICENSE"});
  EXPECT_EQ(m.entrypoints, (std::map<std::string, std::string>{{"demo", "bin/demo"}, {"zz", "bin/zz"}}));
  // The item 'xyz' must stay a byte value here, whereas a string field such as the header name
  // turns UTF-8 bytes into text.
  const pelmoric::facets::Facets facets{
      {"a.b", PackageFacet{"t", FacetValue::array({})}},
      {"b.c", PackageFacet{"s2", FacetValue::bytes(platform::to_bytes("xyz"))}},
  };
  EXPECT_EQ(m.facets, facets);
}

TEST(BodyReading, Refusals) {
  const std::string manifest_fields =
      "one of `name`, `version`, `dialect`, `encoding`, `target`, `description`, `keywords`, `readme`, `license`, "
      "`license_files`, `facets`, `entrypoints`, `dependencies`";
  // The length in an array refusal is the index of the first field that could not be filled. Five
  // or seven manifest values include target, and places 5 to 11 have defaults, so the gap is
  // dependencies at index 12. Four values stop before target, which has no default in array form,
  // hence length 4. Schema 02 is read without complaint, since decoding does not judge its number;
  // that row fails for its missing manifest.
  struct Case {
    std::string input;
    // Inner records report first: in 82 06 A0 the empty manifest is refused before the body is
    // found to lack its third element.
    std::string text;
  } cases[] = {
      {R"(A2 "schema" 06 "files" 80)", "missing field `manifest`"},
      {R"(A1 "manifest" A0)", "missing field `name`"},
      {R"(A3 "schema" 06 "files" 80 "manifest" A3 "name" "d" "version" "1" "dialect" "n/c")",
       "missing field `dependencies`"},
      {R"(A1 "schema" 02)", "missing field `manifest`"},
      {R"(A1 03 01)", "invalid value: integer `3`, expected field index 0 <= i < 3"},
      {R"(A1 "manifest" A1 0D 01)", "invalid value: integer `13`, expected field index 0 <= i < 13"},
      {R"(A1 "manifest" A1 "comment" 01)", "unknown field `comment`, expected " + manifest_fields},
      {R"(A1 "schemas" 01)", "unknown field `schemas`, expected one of `schema`, `manifest`, `files`"},
      {R"(82 06 A0)", "missing field `name`"},
      {R"(82 06 8D "a" "1" "n/c" F6 F6 F6 80 F6 F6 80 A0 A0 80)", "invalid length 2, expected struct Body with 3 elements"},
      {R"(A1 "manifest" 85 "a" "1" "n/c" F6 F6)", "invalid length 12, expected struct Manifest with 13 elements"},
      {R"(A1 "manifest" 87 "a" "1" "n/c" F6 F6 F6 80)", "invalid length 12, expected struct Manifest with 13 elements"},
      {R"(A1 "manifest" 84 "a" "1" "n/c" F6)", "invalid length 4, expected struct Manifest with 13 elements"},
      {R"(A1 "files" A0)", "invalid type: map, expected a sequence"},
      {R"(A1 "files" 81 05)", "invalid type: integer `5`, expected struct FileEntry"},
      {body_with_manifest(R"("keywords" F6)", 1), "invalid type: unit value, expected a sequence"},
      {body_with_manifest(R"("keywords" 81 01)", 1), "invalid type: integer `1`, expected a string"},
      {body_with_manifest(R"("license_files" "LICENSE")", 1), "invalid type: string \"LICENSE\", expected a sequence"},
      {body_with_manifest(R"("entrypoints" 80)", 1), "invalid type: sequence, expected a map"},
      {body_with_manifest(R"("entrypoints" A1 01 "bin/x")", 1), "invalid type: integer `1`, expected a string"},
      {body_with_manifest(R"("facets" F6)", 1), "invalid type: unit value, expected a map"},
      {body_with_manifest(R"("readme" A1 "path" "R")", 1), "missing field `markdown`"},
      {body_with_manifest(R"("readme" A1 "title" "R")", 1), "unknown field `title`, expected `path` or `markdown`"},
      {body_with_manifest(R"("readme" 81 "R")", 1), "invalid length 1, expected struct PackageReadme with 2 elements"},
      {body_with_manifest(R"("readme" "R")", 1), "invalid type: string \"R\", expected struct PackageReadme"},
      {body_with_manifest(R"("readme" F7)", 1), "invalid type: unit value, expected struct PackageReadme"},
      {body_with_manifest(R"("description" 80)", 1), "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(pelmoric::package::decode_body(cbor_notation(c.input))), c.text) << c.input;
  }
  // A third README element is trailing data; here it is the last item of the input.
  const auto input = cbor_notation(body_with_manifest(R"("readme" 83 "R" "m" "x")", 1));
  // The text "x" takes two bytes, a head and one character. The fault is placed just past the
  // head, one byte before the end.
  EXPECT_EQ(outcome(pelmoric::package::decode_body(input)), fmt::format("trailing data at offset {}", input.size() - 1));
}

TEST(BodyReading, FacetRecords) {
  // The accepted rows spell the same record, schema s with the integer 1. Facet values are
  // narrower than CBOR: floats, non-text map keys and integers beyond signed 64 bits are refused.
  // 1B 8000000000000000 is 2^63, the first integer too large.
  struct Case {
    std::string facet;
    std::string text;
  } cases[] = {
      {R"(A2 "schema" "s" "value" 01)", "ok"},
      {R"(82 "s" 01)", "ok"},
      {R"(A2 00 "s" 01 01)", "ok"},
      {R"(A2 "value" C1 01 "schema" "s")", "ok"},  // tags inside a facet value are dropped
      {R"(A1 "schema" "s")", "missing field `value`"},
      {R"(A1 "value" 01)", "missing field `schema`"},
      {R"(A2 "schema" "s" "schemas" "t")", "unknown field `schemas`, expected `schema` or `value`"},
      {R"(A2 "value" 01 "value" 02)", "duplicate field `value`"},
      {R"(81 "s")", "invalid length 1, expected struct PackageFacet with 2 elements"},
      {R"(A2 "schema" "s" "value" FB 3FF8000000000000)", "unsupported facet value: CBOR tags or floating point"},
      {R"(A2 "schema" "s" "value" 1B 8000000000000000)", "unsupported facet value: integer outside signed 64-bit range"},
      {R"(A2 "schema" "s" "value" A1 01 02)", "unsupported facet value: non-text map key"},
      {R"(A2 "schema" "s" "value" 9F 01)", "EOF while parsing an array at offset {}"},
  };
  for (const auto& c : cases) {
    const auto input = cbor_notation(body_with_manifest(R"("facets" A1 "a.b" )" + c.facet, 1));
    const auto body = pelmoric::package::decode_body(input);
    // The text serves as a format string so that the row ending in {} receives the input size,
    // where its unfinished array runs out; the other rows ignore the argument. fmt::runtime is
    // needed because the string is not a compile-time constant. A literal brace in a new row would
    // have to be doubled.
    EXPECT_EQ(outcome(body), fmt::format(fmt::runtime(c.text), input.size())) << c.facet;
    // This holds for the tagged row too: C1 is gone and the plain integer remains.
    if (body) EXPECT_EQ(body->manifest.facets.at("a.b"), (PackageFacet{"s", FacetValue::integer(1)})) << c.facet;
  }
}

// ---- FileEntry and PackageFileKind -----------------------------------------------------------

const std::string kFileDigest = "'" + std::string(32, 'd') + "'";

// A body with one file entry, given in notation.
std::string body_with_file(const std::string& entry) {
  // The entry closes the input, and the head 81 makes it the one element of the files list.
  return fmt::format(R"(A3 "schema" 06 "manifest" A4 {} "files" 81 {})", kManifestEntries, entry);
}

const std::string kFileRest =
    R"("executable" F5 "size" 02 "digest_algorithm" "sha256" "digest" )" + kFileDigest + R"( "content" 'hi')";

// A file entry map with its kind given as `kind` (nothing: no kind).
std::string file_map(const std::string& kind) {
  // An absent kind drops the key as well as the value, so the head falls from A7, seven entries,
  // to A6.
  return fmt::format(R"({:02X} "path" "bin/tool" {} {})", kind.empty() ? 0xA6 : 0xA7,
                     kind.empty() ? "" : R"("kind" )" + kind, kFileRest);
}

FileEntry expected_file(PackageFileKind kind) {
  FileEntry file;
  file.path = "bin/tool";
  file.kind = kind;
  file.executable = true;
  file.size = 2;
  file.digest_algorithm = "sha256";
  file.digest = platform::Bytes(32, 'd');
  file.content = platform::to_bytes("hi");
  return file;
}

TEST(FileEntryReading, EveryFormReadsToTheSameEntry) {
  const std::string array_tail = R"(F5 02 "sha256" )" + kFileDigest + " 'hi'";
  // A kind may be a bare identifier, given as text, bytes or index, or an identifier with an empty
  // payload, written as a one-entry map or a two-element array. The payload may be F6 or F7.
  // Without a kind the entry is Regular. The last row gives all seven fields by index, from 06
  // down to 00.
  struct Case {
    std::string entry;
    PackageFileKind kind;
  } cases[] = {
      {file_map(""), PackageFileKind::Regular},
      {file_map(R"("regular")"), PackageFileKind::Regular},
      {file_map("00"), PackageFileKind::Regular},
      {file_map(R"("symlink")"), PackageFileKind::Symlink},
      {file_map("'symlink'"), PackageFileKind::Symlink},
      {file_map("01"), PackageFileKind::Symlink},
      {file_map("C1 01"), PackageFileKind::Symlink},
      {file_map(R"(A1 "symlink" F6)"), PackageFileKind::Symlink},
      {file_map(R"(A1 01 F7)"), PackageFileKind::Symlink},
      {file_map(R"(82 "symlink" F6)"), PackageFileKind::Symlink},
      {file_map(R"(9F 01 F7 FF)"), PackageFileKind::Symlink},
      {file_map(R"(82 C1 "symlink" C1 F6)"), PackageFileKind::Symlink},
      {R"(87 "bin/tool" "symlink" )" + array_tail, PackageFileKind::Symlink},
      {R"(9F "bin/tool" 00 )" + array_tail + " FF", PackageFileKind::Regular},
      {R"(A7 06 'hi' 05 )" + kFileDigest + R"( 04 "sha256" 03 02 02 F5 01 01 00 "bin/tool")", PackageFileKind::Symlink},
  };
  for (const auto& c : cases) {
    auto body = pelmoric::package::decode_body(cbor_notation(body_with_file(c.entry)));
    ASSERT_TRUE(body.has_value()) << c.entry << ": " << body.error().text;
    ASSERT_EQ(body->files.size(), 1u);
    EXPECT_EQ(body->files[0], expected_file(c.kind)) << c.entry;
  }
}

TEST(FileEntryReading, Refusals) {
  // One value and two values both give length 2: kind at index 1 has a default, so the first gap
  // is executable. A map around a kind must be definite with exactly one entry, so the A2 and BF
  // rows are refused as wrong types. Integers split by sign: 02 is an index out of range, while
  // 20, which is -1, is a wrong type.
  struct Case {
    std::string entry;
    std::string text;
  } cases[] = {
      {R"(81 "bin/tool")", "invalid length 2, expected struct FileEntry with 7 elements"},
      {R"(82 "bin/tool" 00)", "invalid length 2, expected struct FileEntry with 7 elements"},
      {R"(A1 "path" "p")", "missing field `executable`"},
      {R"(A1 07 00)", "invalid value: integer `7`, expected field index 0 <= i < 7"},
      {R"(A1 "mode" 00)",
       "unknown field `mode`, expected one of `path`, `kind`, `executable`, `size`, `digest_algorithm`, `digest`, "
       "`content`"},
      {R"(A1 "executable" 01)", "invalid type: integer `1`, expected a boolean"},
      {R"(A1 "executable" F6)", "invalid type: unit value, expected a boolean"},
      {R"(A1 "size" 20)", "invalid value: integer `-1`, expected u64"},
      {R"(A1 "content" 82 01 19 0100)", "invalid value: integer `256`, expected u8"},
      {file_map(R"("Symlink")"), "unknown variant `Symlink`, expected `regular` or `symlink`"},
      {file_map(R"('dir')"), "unknown variant `dir`, expected `regular` or `symlink`"},
      {file_map("'\xff'"), "unknown variant `\uFFFD`, expected `regular` or `symlink`"},
      {file_map("02"), "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {file_map("20"), "invalid type: integer `-1`, expected variant identifier"},
      {file_map("F5"), "invalid type: boolean `true`, expected variant identifier"},
      {file_map("F6"), "invalid type: unit value, expected variant identifier"},
      {file_map(R"(A2 "symlink" F6 "regular" F6)"), "invalid type: map, expected variant identifier"},
      {file_map(R"(BF "symlink" F6 FF)"), "invalid type: map, expected variant identifier"},
      // A tag is skipped only before the identifier alone.
      {file_map(R"(C1 A1 "symlink" F6)"), "invalid type: map, expected variant identifier"},
      {file_map(R"(C1 82 "symlink" F6)"), "invalid type: sequence, expected variant identifier"},
      {file_map(R"(A1 "symlink" 00)"), "invalid type: integer `0`, expected unit"},
      {file_map(R"(82 "symlink" "x")"), "invalid type: string \"x\", expected unit"},
      {file_map(R"(82 "dir" F6)"), "unknown variant `dir`, expected `regular` or `symlink`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(pelmoric::package::decode_body(cbor_notation(body_with_file(c.entry)))), c.text) << c.entry;
  }
}

TEST(FileEntryReading, KindArrayFaultsCarryTheirOffset) {
  // Where the kind begins in the body.
  const std::size_t at =
      cbor_notation(body_with_file(file_map("80"))).size() - cbor_notation(kFileRest).size() - 1;
  // Subtracting the entries after the kind and its one byte, 80, from the body's size makes at the
  // index of the kind's first byte. The text "symlink" takes eight bytes: 81 "symlink" is short at
  // 1 + 8 = 9, while 9F "symlink" FF is short at 10, once the FF is read. In the 83 row the second
  // F6 is one element too many, and its byte is counted: 1 + 8 + 1 + 1 = 11.
  struct Case {
    std::string kind;
    std::string text;
  } cases[] = {
      {"80", fmt::format("array too short at offset {}", at + 1)},
      {"9F FF", fmt::format("array too short at offset {}", at + 2)},
      {R"(81 "symlink")", fmt::format("array too short at offset {}", at + 9)},
      {R"(9F "symlink" FF)", fmt::format("array too short at offset {}", at + 10)},
      {R"(83 "symlink" F6 F6)", fmt::format("trailing data at offset {}", at + 11)},
      {R"(9F "symlink" F6 F6 FF)", fmt::format("trailing data at offset {}", at + 11)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(pelmoric::package::decode_body(cbor_notation(body_with_file(file_map(c.kind))))), c.text) << c.kind;
  }
  // The input ends inside an indefinite kind array.
  const auto cut = cbor_notation(body_with_file(file_map(R"(9F "symlink")")));
  // Nine bytes of the kind are kept, the 9F head and "symlink". Without the cut, the file entries
  // that follow would be read as further elements of the open array.
  EXPECT_EQ(outcome(pelmoric::package::decode_body(platform::ByteView(cut).first(at + 9))),
            fmt::format("EOF while parsing an array at offset {}", at + 9));
}

// ---- PackageDependency ---------------------------------------------------------------------

// A body whose manifest's dependencies are `dependencies`.
std::string body_with_dependencies(const std::string& dependencies) {
  // Dependencies end the manifest and the manifest ends the body, so the argument, which brings
  // its own array head, closes the input.
  return fmt::format(R"(A3 "schema" 06 "files" 80 "manifest" A4 "name" "demo" "version" "1.0.0" "dialect" )"
                     R"("native/cli" "dependencies" {})",
                     dependencies);
}

TEST(DependencyReading, FormsAndRefusals) {
  PackageDependency bare{"left-pad", "^1.2", std::nullopt, std::nullopt, std::nullopt};
  PackageDependency full{"left-pad", "^1.2", "native/cli", "utf-8", "aarch64-apple-darwin"};
  PackageDependency dialect_only{"left-pad", "^1.2", "native/cli", std::nullopt, std::nullopt};
  // Array form may stop early here: name and version suffice, and optional fields left off the end
  // read as absent, unlike in Header, where they must be written as F6. A null reads as absent too
  // but still uses up its key, so dialect given twice as F6 is a duplicate.
  struct Case {
    std::string dependency;
    std::string text;
    std::optional<PackageDependency> expected;
  } cases[] = {
      {R"(A2 "name" "left-pad" "version" "^1.2")", "ok", bare},
      {R"(A3 "name" "left-pad" "version" "^1.2" "dialect" F6)", "ok", bare},
      {R"(82 "left-pad" "^1.2")", "ok", bare},
      {R"(9F "left-pad" "^1.2" FF)", "ok", bare},
      {R"(83 "left-pad" "^1.2" "native/cli")", "ok", dialect_only},
      {R"(85 "left-pad" "^1.2" "native/cli" "utf-8" "aarch64-apple-darwin")", "ok", full},
      {R"(85 "left-pad" "^1.2" "native/cli" F6 F6)", "ok", dialect_only},
      {R"(A5 04 "aarch64-apple-darwin" 03 "utf-8" 02 "native/cli" 01 "^1.2" 00 "left-pad")", "ok", full},
      {R"(81 "left-pad")", "invalid length 1, expected struct PackageDependency with 5 elements", {}},
      {R"(80)", "invalid length 0, expected struct PackageDependency with 5 elements", {}},
      {R"(A1 "name" "left-pad")", "missing field `version`", {}},
      {R"(A1 "version" "1")", "missing field `name`", {}},
      {R"(A1 "features" 80)",
       "unknown field `features`, expected one of `name`, `version`, `dialect`, `encoding`, `target`", {}},
      {R"(A1 05 80)", "invalid value: integer `5`, expected field index 0 <= i < 5", {}},
      {R"(A2 "dialect" F6 "dialect" F6)", "duplicate field `dialect`", {}},
  };
  for (const auto& c : cases) {
    const auto body = pelmoric::package::decode_body(cbor_notation(body_with_dependencies("81 " + c.dependency)));
    EXPECT_EQ(outcome(body), c.text) << c.dependency;
    // Refusal rows leave expected unset. If one of them decodes by mistake, the text comparison
    // above reports it and this check is skipped.
    if (body && c.expected) EXPECT_EQ(body->manifest.dependencies, std::vector{*c.expected}) << c.dependency;
  }
  // A sixth element is trailing data; here it is the input's last byte.
  const auto input = cbor_notation(body_with_dependencies(R"(81 86 "left-pad" "^1.2" F6 F6 F6 F6)"));
  // F6 is a single byte, so the offset just past it is the input size. The surplus README text
  // took two bytes, which is why that test subtracts one.
  EXPECT_EQ(outcome(pelmoric::package::decode_body(input)), fmt::format("trailing data at offset {}", input.size()));
}

// ---- Payload wrapper -----------------------------------------------------------------------

TEST(PayloadWrapperReading, BytesInEveryForm) {
  // The accepted rows all carry the bytes 1, 2, 3: as a byte string, in chunks, behind tags, as an
  // integer array and even as text. 44 010203 promises four bytes and has three, so its fault lies
  // at 4, the end of the input.
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"43 010203", "ok"},
      {"5F 41 01 42 0203 FF", "ok"},
      {"C2 D8 18 43 010203", "ok"},
      {"83 01 02 03", "ok"},
      {"9F 01 02 18 03 FF", "ok"},
      {"63 010203", "ok"},
      {"43 010203 00", "trailing data at offset 5"},
      {"44 010203", "EOF while parsing a value at offset 4"},
      {"A0", "invalid type: map, expected byte array"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    const auto bytes = pelmoric::package::decode_payload_wrapper(cbor_notation(c.input));
    EXPECT_EQ(outcome(bytes), c.text) << c.input;
    if (bytes) EXPECT_EQ(*bytes, (platform::Bytes{1, 2, 3})) << c.input;
  }
}

}  // namespace
