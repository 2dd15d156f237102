// Cargo publish metadata and the Cargo records of a catalogue entry, read from JSON.
#include "pelmoric/cargo_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_verdict.hpp"
#include "pelmoric/enrollment_store.hpp"

namespace {

using pelmoric::cargo_registry::CargoDependency;
using pelmoric::cargo_registry::CargoPublishMetadata;
using pelmoric::cargo_registry_store::CargoPublicationRecord;
using pelmoric::enrollment_store::CargoCatalogueFamily;
using pelmoric::enrollment_store::CargoCatalogueVersion;
using pelmoric::testing::text_verdict;
using pelmoric::testing::tree_verdict;
using pelmoric::testing::verdict;

// Name and version are the only required fields. The version is kept as plain text, so "not
// semver" is accepted at this stage.
TEST(CargoPublishMetadata, OnlyNameAndVersionLeaveEverythingElseEmpty) {
  CargoPublishMetadata m;
  ASSERT_EQ(verdict<CargoPublishMetadata>(R"({"vers":"not semver","name":"x"})", &m), "ok");
  EXPECT_EQ(m.name, "x");
  EXPECT_EQ(m.vers, "not semver");
  EXPECT_TRUE(m.deps.empty() && m.features.empty() && m.authors.empty() && m.keywords.empty() &&
              m.categories.empty() && m.badges.empty() && m.extra.empty());
  // These fields are optional values, so an absent field stays distinct from an empty string.
  for (const auto* text : {&m.description, &m.documentation, &m.homepage, &m.readme, &m.readme_file, &m.license,
                           &m.license_file, &m.repository, &m.links, &m.rust_version}) {
    EXPECT_FALSE(text->has_value());
  }
}

// Optional text fields accept null, but lists, maps and booleans do not: they may be left out,
// never null. When several required fields are missing, name is reported first, as the empty
// object shows.
TEST(CargoPublishMetadata, Rules) {
  struct Case {
    std::string json;
    // "ok" when the JSON is accepted, otherwise the full error text, so a change of wording fails
    // the test too.
    std::string verdict;
  } cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"vers":"1"})", "missing field `name`"},
      {R"({"name":"x"})", "missing field `vers`"},
      {R"({"name":"x","name":"y","vers":"1"})", "duplicate field `name`"},
      {R"({"name":"x","vers":"1","description":null,"links":null,"rust_version":"1.70"})", "ok"},
      {R"({"name":"x","vers":"1","authors":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"x","vers":"1","features":null})", "invalid type: null, expected a map"},
      {R"({"name":"x","vers":"1","features":{"std":["a",1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"x","vers":"1","badges":{"ci":{"status":1}}})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"x","vers":1})", "invalid type: integer `1`, expected a string"},
      {R"(["x","1"])", "invalid type: sequence, expected struct CargoPublishMetadata"},
      {R"("x")", "invalid type: string \"x\", expected struct CargoPublishMetadata"},
      // Dependencies.
      {R"({"name":"x","vers":"1","deps":[["serde","^1"]]})",
       "invalid type: sequence, expected struct CargoDependency"},
      {R"({"name":"x","vers":"1","deps":[{"name":"serde"}]})", "missing field `version_req`"},
      {R"({"name":"x","vers":"1","deps":[{"version_req":"^1"}]})", "missing field `name`"},
      {R"({"name":"x","vers":"1","deps":[{"name":"s","version_req":"^1","optional":null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"name":"x","vers":"1","deps":[{"name":"s","version_req":"^1","kind":"dev","kind":"dev"}]})",
       "duplicate field `kind`"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<CargoPublishMetadata>(c.json), c.verdict) << c.json;
}

// Duplicates are treated in two ways: a repeated declared field such as name is an error, while a
// repeated undeclared key or a repeated key inside a map silently takes the later value.
TEST(CargoPublishMetadata, UndeclaredKeysAreKeptAndMapsKeepTheLaterValue) {
  CargoPublishMetadata m;
  ASSERT_EQ(verdict<CargoPublishMetadata>(
                R"({"v":1,"name":"x","yanked":false,"vers":"1","v":"later","features":{"a":["x"],"b":[],"a":["y"]},)"
                R"("badges":{"ci":{"s":"1","s":"2"}},"deps":[{"name":"s","version_req":"^1","default_features":false,)"
                R"("package":"real"},{"name":"t","version_req":"*"}]})",
                &m),
            "ok");
  // Only v and yanked are undeclared here. v appears twice but counts once, with the second value.
  ASSERT_EQ(m.extra.size(), 2u);
  EXPECT_EQ(m.extra.at("v").root().as_string(), "later");
  EXPECT_FALSE(m.extra.at("yanked").root().as_bool());
  // The later list replaces the earlier one and is not merged with it: a ends up as y alone,
  // without x.
  EXPECT_EQ(m.features, (std::map<std::string, std::vector<std::string>>{{"a", {"y"}}, {"b", {}}}));
  EXPECT_EQ(m.badges.at("ci").at("s"), "2");
  ASSERT_EQ(m.deps.size(), 2u);
  EXPECT_FALSE(m.deps[0].default_features);
  // Dependencies keep their undeclared keys as well, each in its own extra.
  EXPECT_EQ(m.deps[0].extra.at("package").root().as_string(), "real");
  // A dependency given only by name and requirement. default_features is the one flag that starts
  // out true; optional starts out false.
  const CargoDependency& plain = m.deps[1];
  EXPECT_TRUE(!plain.optional && plain.default_features && plain.features.empty() && !plain.target && !plain.kind &&
              !plain.registry && !plain.explicit_name_in_toml && plain.extra.empty());

  auto doc = platform::json::parse(R"({"name":"x","vers":"1","z":[1]})");
  ASSERT_TRUE(doc.has_value());
  // Calls read_json directly on a parsed document and expects the undeclared key z to be kept here
  // too.
  auto from_tree = CargoPublishMetadata::read_json(doc->root());
  ASSERT_TRUE(from_tree.has_value());
  EXPECT_EQ(from_tree->extra.count("z"), 1u);
}

// The smallest accepted record: every field but activation_transaction_id, which may be left out.
const std::string kRecord =
    R"({"version":"1.0.0","version_key":"k","capsule_sha256":"c","crate_sha256":"d","projection_profile":"p",)"
    R"("published_at":5,"published_at_rfc3339":"t","yanked":false})";
// The same record by position, in field order. It has eight elements although the struct has nine
// fields, because the last one is optional.
const std::string kRecordArray = R"(["1.0.0","k","c","d","p",5,"t",false])";
const std::string kMetadata = R"({"name":"x","vers":"1.0.0"})";

// Unlike the publish metadata, a record refuses unknown fields and may also be written as an
// array.
TEST(CargoCatalogue, PublicationRecords) {
  struct Case {
    std::string json;
    // Several rows lack required fields too, but a bad value or unknown key is reported as soon as
    // it is met, before missing fields are looked for. 9223372036854775808 is one more than the
    // largest i64.
    std::string verdict;
  } cases[] = {
      {kRecord, "ok"},
      {R"({"activation_transaction_id":null,"yanked":false,"published_at_rfc3339":"t","published_at":5,)"
       R"("projection_profile":"p","crate_sha256":"d","capsule_sha256":"c","version_key":"k","version":"1.0.0"})",
       "ok"},
      {R"({"version":"1.0.0","version_key":"k","capsule_sha256":"c","crate_sha256":"d","projection_profile":"p",)"
       R"("published_at":5,"published_at_rfc3339":"t"})",
       "missing field `yanked`"},
      {R"({"version":"1","published_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"version":"1","published_at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"version":"1","yanked":"no"})", "invalid type: string \"no\", expected a boolean"},
      {R"({"version":"1","extra":1})",
       "unknown field `extra`, expected one of `version`, `version_key`, `capsule_sha256`, `crate_sha256`, "
       "`projection_profile`, `published_at`, `published_at_rfc3339`, `yanked`, `activation_transaction_id`"},
      {kRecordArray, "ok"},
      {R"(["1.0.0","k","c","d","p",5,"t"])", "invalid length 7, expected struct CargoPublicationRecord with 9 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct CargoPublicationRecord"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<CargoPublicationRecord>(c.json), c.verdict) << c.json;
  CargoPublicationRecord forward, reverse;
  ASSERT_EQ(verdict<CargoPublicationRecord>(kRecord, &forward), "ok");
  // Takes the second row of the table, the one with its keys in reverse order, so moving the rows
  // would change what is compared. That row has an explicit null where kRecord leaves the field
  // out, and both must read as no value.
  ASSERT_EQ(verdict<CargoPublicationRecord>(std::string(cases[1].json), &reverse), "ok");
  EXPECT_EQ(forward, reverse);
  EXPECT_EQ(forward, (CargoPublicationRecord{"1.0.0", "k", "c", "d", "p", 5, "t", false, std::nullopt}));

  // Ten elements: all nine fields, with null for the optional one, and a surplus 1.
  const std::string surplus = R"(["1.0.0","k","c","d","p",5,"t",false,null,1])";
  // The two helpers word the same refusal differently, so this input cannot go into the table
  // above, where one text is expected per row.
  EXPECT_EQ(text_verdict<CargoPublicationRecord>(surplus), "trailing characters");
  EXPECT_EQ(tree_verdict<CargoPublicationRecord>(surplus), "invalid length 10, expected 9 elements in sequence");
}

// A family holds versions, and a version holds publish metadata and a record, so an error deep
// inside must come out unchanged at the top.
TEST(CargoCatalogue, VersionsAndFamilies) {
  struct Case {
    std::string json;
    // Families, versions and records may each be arrays, as the second row shows, but the metadata
    // inside them stays an object. A version may stop after two elements because projection is
    // optional; with one element it is refused. An explicit null for projection is an error,
    // unlike leaving it out.
    std::string verdict;
  } cases[] = {
      {R"({"name":"x","owner_account_id":"o","versions":[]})", "ok"},
      {R"(["x","o",[[)" + kMetadata + "," + kRecordArray + "]]]", "ok"},
      {R"({"name":"x","owner_account_id":"o"})", "missing field `versions`"},
      {R"({"name":"x","owner_account_id":"o","versions":[{"metadata":)" + kMetadata + R"(,"projection":null,)"
       R"("publication":)" + kRecord + "}]}",
       "invalid type: null, expected u32"},
      {R"({"name":"x","owner_account_id":"o","versions":[{"publication":)" + kRecord + "}]}",
       "missing field `metadata`"},
      {R"({"name":"x","owner_account_id":"o","versions":[{"metadata":)" + kMetadata + R"(,"publication":)" + kRecord +
           R"(,"channel":"beta"}]})",
       "unknown field `channel`, expected one of `metadata`, `publication`, `projection`"},
      {R"({"name":"x","owner_account_id":"o","versions":[{"metadata":{"name":"x"},"publication":)" + kRecord + "}]}",
       "missing field `vers`"},
      {R"({"name":"x","owner_account_id":"o","versions":[[)" + kMetadata + "]]}",
       "invalid length 1, expected struct CargoCatalogueVersion with 3 elements"},
      {R"(["x"])", "invalid length 1, expected struct CargoCatalogueFamily with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<CargoCatalogueFamily>(c.json), c.verdict) << c.json;

  CargoCatalogueVersion version;
  // The publication comes before the metadata here, so the order of keys does not matter in a
  // version either.
  ASSERT_EQ(verdict<CargoCatalogueVersion>(R"({"publication":)" + kRecord + R"(,"metadata":)" + kMetadata + "}",
                                           &version),
            "ok");
  // An absent projection reads as 0.
  EXPECT_EQ(version.projection, 0u);
  // Reads into the same variable again, this time from an array with all three elements, the last
  // being the largest u32. The projection must therefore change from 0 to 4294967295.
  ASSERT_EQ(verdict<CargoCatalogueVersion>("[" + kMetadata + "," + kRecord + ",4294967295]", &version), "ok");
  EXPECT_EQ(version.projection, 4294967295u);
  EXPECT_EQ(version.metadata.name, "x");
}

}  // namespace
