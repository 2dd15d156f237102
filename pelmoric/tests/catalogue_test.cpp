// The hub's catalogue reply read from JSON: its entries tagged by ecosystem, with the tag before
// or after the family.
#include "pelmoric/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json_verdict.hpp"

namespace {

using pelmoric::catalogue::CatalogueFamilies;
using pelmoric::catalogue::CatalogueFamily;
using pelmoric::catalogue::Ecosystem;
using pelmoric::testing::text_verdict;
using pelmoric::testing::tree_verdict;
using pelmoric::testing::verdict;

// This publication record sits inside kNative, and its description is the value the first test
// looks up to show that native content was really read.
const std::string kPublication =
    R"({"storage_id":"st","name":"demo","version":"1.0.0","dialect":"native/cli","payload_sha256":"a",)"
    R"("capsule_sha256":"b","capsule_size":1,"published_at":2,"owner_account_id":"o","dependencies":[],)"
    R"("description":"A demo"})";
// Built from kPublication at start-up, so it must stay below it: constants in one source file are
// initialised in the order they are defined.
const std::string kNative =
    R"({"schema_version":1,"name":"demo","publishers":[{"account_id":"o"}],"publications":[)" + kPublication + "]}";
// The closing brace must stay the last character: Replies cuts it off with substr to append an
// extra key. The field activation_transaction_id is absent here although the reader knows it, so
// the passing cases also show that it may be left out.
const std::string kCargoVersion =
    R"({"version":"1.0.0","version_key":"k","capsule_sha256":"c","crate_sha256":"d","projection_profile":"p",)"
    R"("published_at":5,"published_at_rfc3339":"t","yanked":false})";
const std::string kCargo = R"({"name":"demo","owner_account_id":"o","versions":[{"metadata":{"name":"demo",)"
                           R"("vers":"1.0.0"},"publication":)" + kCargoVersion + "}]}";

// The tag goes in as raw JSON, so callers supply the quotes themselves. That lets a case pass a
// number, an array or an object as the tag: tag "5" gives {"ecosystem":5,"family":...}.
std::string tag_first(const std::string& tag, const std::string& family) {
  return R"({"ecosystem":)" + tag + R"(,"family":)" + family + "}";
}
// With the family first, the reader meets the content before it knows which record type to expect.
// Comparing this form with tag_first shows where holding the content back changes the error.
std::string content_first(const std::string& tag, const std::string& family) {
  return R"({"family":)" + family + R"(,"ecosystem":)" + tag + "}";
}
// Callers join several entries with commas themselves.
std::string reply(const std::string& entries) {
  return R"({"schema":"pelmoric-catalogue-families/1","families":[)" + entries + "]}";
}

TEST(Catalogue, EntriesReadTheSameInEitherKeyOrder) {
  // Both tuples must have the same element types, or the braced list has no single type to loop
  // over. The tag is therefore a plain character pointer in each.
  for (const auto& [tag, family, ecosystem] :
       {std::tuple{R"("native")", kNative, Ecosystem::Native}, std::tuple{R"("cargo")", kCargo, Ecosystem::Cargo}}) {
    // Five spellings of one entry: tag first, family first, a two-element array of tag and family,
    // family first among unknown keys that are skipped, and the tag as an object such as
    // {"native":null}. The tag is wrapped in std::string for the array because two character
    // pointers can't be added.
    for (const std::string& json :
         {tag_first(tag, family), content_first(tag, family), "[" + std::string(tag) + "," + family + "]",
          R"({"note":{"deep":[{"x":[1,2,{}]}]},"family":)" + family + R"(,"ecosystem":)" + tag + R"(,"more":null})",
          tag_first(std::string(R"({)") + tag + ":null}", family)}) {
      // A fresh entry for each spelling, so no value left by an earlier one can satisfy the
      // checks.
      CatalogueFamily entry;
      ASSERT_EQ(verdict<CatalogueFamily>(json, &entry), "ok") << json;
      EXPECT_EQ(entry.ecosystem(), ecosystem) << json;
      if (ecosystem == Ecosystem::Native) {
        // The accessor is a pointer, so a null must end the test here, before the next line
        // dereferences it.
        ASSERT_NE(entry.native(), nullptr);
        EXPECT_EQ(entry.native()->publications.at(0).metadata.description, "A demo");
      } else {
        ASSERT_NE(entry.cargo(), nullptr);
        EXPECT_EQ(entry.cargo()->versions.at(0).publication.version_key, "k");
      }
    }
  }
}

// The tag alone picks the record type, so a cargo tag over kNative fails at schema_version, the
// first key cargo entries don't know. Unknown keys of the entry itself are skipped:
// {"ecosystem":"native","other":1} complains of the missing family, not of "other". In array form
// the tag must be a plain name, so {"native":null} is refused there though accepted under the key.
TEST(Catalogue, EntryRules) {
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {tag_first(R"("Native")", kNative), "unknown variant `Native`, expected `native` or `cargo`"},
      {content_first(R"("Native")", kNative), "unknown variant `Native`, expected `native` or `cargo`"},
      {tag_first(R"("native")", "null"), "invalid type: null, expected struct PackageFamily"},
      {content_first(R"("native")", "null"), "invalid type: null, expected struct PackageFamily"},
      {tag_first(R"("cargo")", "null"), "invalid type: null, expected struct CargoCatalogueFamily"},
      {content_first(R"("cargo")", kNative),
       "unknown field `schema_version`, expected one of `name`, `owner_account_id`, `versions`"},
      {R"({"ecosystem":"native","ecosystem":"native","family":)" + kNative + "}", "duplicate field `ecosystem`"},
      {R"({"family":)" + kNative + R"(,"ecosystem":"native","ecosystem":"native"})", "duplicate field `ecosystem`"},
      {R"({"ecosystem":"native","family":)" + kNative + R"(,"family":)" + kNative + "}", "duplicate field `family`"},
      {R"({"family":)" + kNative + R"(,"family":)" + kNative + R"(,"ecosystem":"native"})",
       "duplicate field `family`"},
      {R"({"family":)" + kNative + "}", "missing field `ecosystem`"},
      {R"({"ecosystem":"native","other":1})", "missing field `family`"},
      {tag_first("5", kNative), "expected value"},
      {tag_first("[\"native\"]", kNative), "expected value"},
      {tag_first(R"({"native":1})", kNative), "invalid type: integer `1`, expected unit"},
      {R"([5,{}])", "invalid type: integer `5`, expected variant identifier"},
      {R"([{"native":null},{}])", "invalid type: map, expected variant identifier"},
      {R"(["cargo "])", "unknown variant `cargo `, expected `native` or `cargo`"},
      {R"([])", "invalid length 0, expected adjacently tagged enum CatalogueFamily"},
      {R"(["native"])", "invalid length 1, expected adjacently tagged enum CatalogueFamily"},
      {R"("native")", "invalid type: string \"native\", expected adjacently tagged enum CatalogueFamily"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_verdict<CatalogueFamily>(c.json), c.verdict) << c.json;
  // The enumeration forms of the tag differ in a tree, as enumerations do.
  EXPECT_EQ(tree_verdict<CatalogueFamily>(tag_first("5", kNative)), "invalid type: integer `5`, expected string or map");
  // Text is read element by element, so the reader stops after two and finds the third left over.
  // A parsed tree already knows its length and reports 3 against 2.
  EXPECT_EQ(text_verdict<CatalogueFamily>(R"(["native",)" + kNative + ",1]"), "trailing characters");
  EXPECT_EQ(tree_verdict<CatalogueFamily>(R"(["native",)" + kNative + ",1]"),
            "invalid length 3, expected 2 elements in sequence");
}

TEST(Catalogue, ContentBeforeItsTagIsJudgedAfterTheTag) {
  // The key "nam" stands where "name" belongs, so the record is valid JSON but faulty as a native
  // family.
  const std::string unknown_key = R"({"schema_version":1,"nam":"demo"})";
  // Faulty content is reported where reading stopped after the tag.
  auto read = pelmoric::catalogue::read_families(reply("{\"family\":" + unknown_key + ",\n\"ecosystem\":\"native\"}"));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(),
            "unknown field `nam`, expected one of `schema_version`, `name`, `publishers`, `publications` at line 2 "
            "column 20");
  // Held content is parsed whole first: a syntax fault behind a record fault wins.
  const std::string syntax_behind = R"({"schema_version":1,"nam":"demo","x":[1,]})";
  EXPECT_EQ(text_verdict<CatalogueFamily>(content_first(R"("native")", syntax_behind)), "trailing comma");
  // With the tag known, the record is read straight from the text and fails at "nam" before the
  // reader reaches the bad array.
  EXPECT_EQ(text_verdict<CatalogueFamily>(tag_first(R"("native")", syntax_behind)),
            "unknown field `nam`, expected one of `schema_version`, `name`, `publishers`, `publications`");
  // A content record in array form with a surplus element.
  const std::string surplus = R"([1,"demo",[],[],null])";
  // A native family has four fields, so the fifth element is surplus. Read directly it is leftover
  // text; held first, as in the next check, it counts towards a known length of 5.
  EXPECT_EQ(text_verdict<CatalogueFamily>(tag_first(R"("native")", surplus)), "trailing characters");
  EXPECT_EQ(text_verdict<CatalogueFamily>(content_first(R"("native")", surplus)),
            "invalid length 5, expected 4 elements in sequence");
}

// The outer record is stricter than its entries: an unknown key such as "next" is refused. The
// schema must be present, but its text isn't compared, so "x" passes. Whitespace after the reply
// is accepted.
TEST(Catalogue, Replies) {
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {reply(""), "ok"},
      {R"({"families":[],"schema":"x"})", "ok"},
      {R"(["x",[]])", "ok"},
      {reply(tag_first(R"("native")", kNative) + "," + content_first(R"("cargo")", kCargo)) + " \t\r\n", "ok"},
      {R"({"families":[]})", "missing field `schema`"},
      {R"({})", "missing field `schema`"},
      {R"({"schema":"x"})", "missing field `families`"},
      {R"({"schema":"x","families":[],"next":null})", "unknown field `next`, expected `schema` or `families`"},
      {R"({"schema":"x","schema":"x","families":[]})", "duplicate field `schema`"},
      {R"({"schema":"x","families":null})", "invalid type: null, expected a sequence"},
      {R"(["x"])", "invalid length 1, expected struct CatalogueFamilies with 2 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct CatalogueFamilies"},
      // A bad Cargo entry fails the whole reply, whatever the native entries hold.
      {reply(tag_first(R"("native")", kNative) + "," +
             tag_first(R"("cargo")", R"({"name":"demo","owner_account_id":"o","versions":[{"metadata":{"name":"d",)"
                                     R"("vers":"1"},"publication":)" +
                                         kCargoVersion.substr(0, kCargoVersion.size() - 1) + R"(,"extra":1}}]})")),
       "unknown field `extra`, expected one of `version`, `version_key`, `capsule_sha256`, `crate_sha256`, "
       "`projection_profile`, `published_at`, `published_at_rfc3339`, `yanked`, `activation_transaction_id`"},
      {reply(content_first(R"("cargo")", R"({"name":"demo","owner_account_id":"o","versions":[{"metadata":[],)"
                                         R"("publication":)" + kCargoVersion + "}]}")),
       "invalid type: sequence, expected struct CargoPublishMetadata"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_verdict<CatalogueFamilies>(c.json), c.verdict) << c.json;

  CatalogueFamilies families;
  // Cargo comes first here, so the index checks below show that entries keep the order of the
  // reply and aren't grouped by ecosystem.
  ASSERT_EQ(text_verdict<CatalogueFamilies>(
                reply(content_first(R"("cargo")", kCargo) + "," + tag_first(R"("native")", kNative)), &families),
            "ok");
  EXPECT_EQ(families.schema, "pelmoric-catalogue-families/1");
  // Must hold before the entries are indexed, so a wrong size ends the test.
  ASSERT_EQ(families.families.size(), 2u);
  EXPECT_EQ(families.families[0].ecosystem(), Ecosystem::Cargo);
  EXPECT_EQ(families.families[1].ecosystem(), Ecosystem::Native);

  // Each of these begins with a complete reply and then goes on: a stray letter, a second reply,
  // or a third element in the two-element array form.
  for (const std::string& bad : {reply("") + " x", reply("") + reply(""), std::string(R"(["x",[],1])")}) {
    auto read = pelmoric::catalogue::read_families(bad);
    ASSERT_FALSE(read.has_value());
    // Compares the message alone, since display() would add the line and column, which differ
    // between the three inputs.
    EXPECT_EQ(read.error().message, "trailing characters") << bad;
  }
  // These are the same lower-case spellings that the tag must have when read; "Native" is refused
  // in EntryRules.
  EXPECT_EQ(pelmoric::catalogue::ecosystem_text(Ecosystem::Native), "native");
  EXPECT_EQ(pelmoric::catalogue::ecosystem_text(Ecosystem::Cargo), "cargo");
}

}  // namespace
