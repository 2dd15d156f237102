// The JSON forms of package records: typed facet values, facets, dependencies and READMEs.
#include "pelmoric/package_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json_verdict.hpp"

namespace {

using pelmoric::facets::FacetValue;
using pelmoric::facets::PackageFacet;
using pelmoric::testing::verdict;

// A typed value is an object with a type and a value, and the declared type decides how the value
// is read. Integers must be written as integers within 64 signed bits: 1e2 is refused although it
// equals 100. Bytes travel as base64, so "QQ==" is the single byte 41.
TEST(PackageJson, TypedFacetValues) {
  // The key count is checked before the type. An object with "kind" instead of "type" still has
  // two keys, passes the count and then fails with the string type message below. Repeated keys
  // collapse first: type, type, value counts as two and the later type wins.
  const std::string two_keys = "facet JSON value requires exactly type and value";
  const std::string string_type = "facet JSON value requires a string type";
  struct Case {
    std::string json;
    std::string verdict;
    // Left at its default, which equals the null value; the first row passes because of that.
    FacetValue value = {};
  } cases[] = {
      {R"({"type":"null","value":null})", "ok"},
      {R"({"value":true,"type":"boolean"})", "ok", FacetValue::boolean(true)},
      {R"({"type":"integer","value":-9223372036854775808})", "ok", FacetValue::integer(INT64_MIN)},
      {R"({"type":"integer","value":9223372036854775807})", "ok", FacetValue::integer(INT64_MAX)},
      {R"({"type":"integer","value":9223372036854775808})", "invalid integer facet"},
      {R"({"type":"integer","value":1.5})", "invalid integer facet"},
      {R"({"type":"integer","value":1e2})", "invalid integer facet"},
      {R"({"type":"text","value":"a\u00e9"})", "ok", FacetValue::text("a\xc3\xa9")},
      {R"({"type":"text","value":1})", "invalid text facet"},
      {R"({"type":"bytes","value":"QQ=="})", "ok", FacetValue::bytes({0x41})},
      {R"({"type":"bytes","value":"QQ="})", "Invalid input length: 3"},
      {R"({"type":"bytes","value":7})", "invalid byte-string facet"},
      {R"({"type":"boolean","value":"true"})", "invalid boolean facet"},
      {R"({"type":"null","value":0})", "unknown or mismatched facet value type \"null\""},
      {R"({"type":"float","value":1.5})", "unknown or mismatched facet value type \"float\""},
      // Exactly the two keys, counted after a repeated key replaced the earlier.
      {R"({"type":"null","value":null,"note":1})", two_keys},
      {R"({"type":"null","other":null})", two_keys},
      {R"({"type":"null"})", two_keys},
      {R"({"type":7,"value":null})", string_type},
      {R"({"kind":"null","value":null})", string_type},
      {R"({"type":"text","type":"integer","value":5})", "ok", FacetValue::integer(5)},
      {R"({"type":"integer","value":"bad","value":5})", "ok", FacetValue::integer(5)},
      {R"(["null",null])", "invalid type: sequence, expected a map"},
      // Nested values are typed at every level.
      {R"({"type":"array","value":[{"type":"integer","value":1},{"type":"text","value":"x"}]})", "ok",
       FacetValue::array({FacetValue::integer(1), FacetValue::text("x")})},
      {R"({"type":"array","value":[1]})", "invalid type: integer `1`, expected a map"},
      {R"({"type":"array","value":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"map","value":{"b":{"type":"null","value":null},"a":{"type":"integer","value":2},)"
       R"("b":{"type":"boolean","value":false}}})",
       "ok", FacetValue::map({{"a", FacetValue::integer(2)}, {"b", FacetValue::boolean(false)}})},
      // The earlier of repeated keys is dropped unread.
      {R"({"type":"map","value":{"a":5,"a":{"type":"null","value":null}}})", "ok",
       FacetValue::map({{"a", FacetValue::null()}})},
      {R"({"type":"map","value":[]})", "invalid type: sequence, expected a map"},
      {R"({"type":"map","value":{"a":{"type":"integer","value":0.5}}})", "invalid integer facet"},
  };
  for (const auto& c : cases) {
    // New for each row, and compared only after a successful read, so no row can pass on the value
    // of an earlier one.
    FacetValue value;
    EXPECT_EQ(verdict<FacetValue>(c.json, &value), c.verdict) << c.json;
    if (c.verdict == "ok") {
      EXPECT_EQ(value, c.value) << c.json;
    }
  }
}

// The value 0.5 ends in column 11 of the second line, and column 12 is the brace that closes the
// typed value. The position therefore marks where the whole object had been read, not where the
// bad number stands, because the type can be applied only once both keys are known.
TEST(PackageJson, ATypedValueFaultIsPlacedAfterTheValue) {
  auto read = pelmoric::json_records::from_text<PackageFacet>(
      "{\"schema\":\"s\",\"value\":{\"type\":\"integer\",\n\"value\":0.5}}");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(), "invalid integer facet at line 2 column 12");
}

// A facet record may be an object with keys in either order or an array with the schema first. Its
// own keys are strict: a repeated or unknown one is an error, while inside the typed value a
// repeated key just replaces the earlier one.
TEST(PackageJson, FacetRecords) {
  const std::string value = R"({"type":"text","value":"v"})";
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {R"({"value":)" + value + R"(,"schema":"tool/config@1"})", "ok"},
      {R"(["tool/config@1",)" + value + "]", "ok"},
      {R"(["tool/config@1"])", "invalid length 1, expected struct PackageFacet with 2 elements"},
      {R"({"schema":"s"})", "missing field `value`"},
      {R"({"value":)" + value + "}", "missing field `schema`"},
      {R"({"schemas":"s","value":)" + value + "}", "unknown field `schemas`, expected `schema` or `value`"},
      {R"({"schema":"s","schema":"s"})", "duplicate field `schema`"},
      // Values are not validated when read: any schema, any facet name.
      {R"({"schema":"not a schema","value":)" + value + "}", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<PackageFacet>(c.json), c.verdict) << c.json;

  pelmoric::facets::Facets facets;
  ASSERT_EQ(verdict<pelmoric::facets::Facets>(R"({"Bad Name":["s",)" + value + R"(],"a.b":["first",)" + value +
                                                  R"(],"a.b":["second",)" + value + "]}",
                                              &facets),
            "ok");
  // Three entries were written and two remain: the second "a.b" replaced the first, and "Bad Name"
  // was kept as it stood.
  ASSERT_EQ(facets.size(), 2u);
  EXPECT_EQ(facets.at("a.b").schema, "second");
}

}  // namespace
