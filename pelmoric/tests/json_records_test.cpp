// The record rules on JSON: every member type, the map and array forms, the rules' exceptions,
// and the two settings (straight from a text, from a parsed tree) giving the same verdicts.
#include "pelmoric/json_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_verdict.hpp"
#include "pelmoric/package_records.hpp"

namespace sample {

// Checks how JSON becomes C++ records by feeding small documents to sample record types and
// comparing the outcome, either "ok" or the exact error message. Plain structs come first, then
// the Table, Variants and Rules specializations that tell the reader their fields, enumeration
// names and exceptions, and last the tests that use them. Most tests expect one verdict per
// document; where reading straight from text and reading from a parsed tree word a fault
// differently, both wordings are listed. Messages depend on field order and record names, so a
// change to a table changes the expected strings below it.
enum class Level { Low, High };

struct Inner {
  std::string id;
  std::optional<std::string> tag;

  // Sample's defaulted comparison covers its optional Inner, and the array test compares that
  // member directly, so both need this operator.
  friend bool operator==(const Inner&, const Inner&) = default;
};

// One member for each shape the reader handles: the integer widths, a boolean, an optional, a
// sequence, a map, an enumeration and a nested record. Several tests rely on there being exactly
// nine.
struct Sample {
  std::uint32_t small = 0;
  std::int64_t time = 0;
  std::uint64_t size = 0;
  bool flag = false;
  std::optional<std::string> note;
  std::vector<std::string> list;
  std::map<std::string, std::uint32_t> counts;
  Level level = Level::Low;
  std::optional<Inner> inner;

  friend bool operator==(const Sample&, const Sample&) = default;
};

// Keys it does not have are dropped.
struct Lenient {
  std::string id;
  std::uint8_t byte = 0;
};

// Keys it does not have are kept.
struct Keeping {
  std::string id;
  // Holds whole JSON values by key, so a kept member may be of any kind, such as a number beside
  // an array.
  std::map<std::string, platform::json::Document> extra;
};

// Any value, kept as it came.
struct Raw {
  platform::json::Document raw;
  Level level = Level::Low;
};

// The keys of an identity and of a Raw stand among its own.
struct Carrier {
  std::string id;
  std::int16_t count = 0;
  pelmoric::package::PackageIdentity identity;
  Raw rest;
};

}  // namespace sample

namespace pelmoric::records {
// An explicit specialization must be declared before any use that would instantiate the template,
// so these tables and the rules after them stand ahead of the tests.
template <>
struct Table<sample::Inner> {
  using R = sample::Inner;
  static constexpr std::string_view name = "Inner";
  // Only id must be given, so the one-element array ["i"] is a complete Inner with an empty tag.
  static constexpr auto fields = std::tuple(required("id", &R::id), defaulted("tag", &R::tag));
};
template <>
struct Table<sample::Sample> {
  using R = sample::Sample;
  // Faults quote this name, as in "expected struct Sample with 9 elements".
  static constexpr std::string_view name = "Sample";
  // The order here is also the order of elements in the array form, of names in "expected one of"
  // lists and of the search for missing fields. The kinds differ in what may be left out: a
  // required field must be there; a defaulted one may be absent from an object or from the end of
  // an array; an optional one may be absent from an object but needs its place in an array.
  static constexpr auto fields =
      std::tuple(required("small", &R::small), required("time", &R::time), required("size", &R::size),
                 defaulted("flag", &R::flag), optional("note", &R::note), defaulted("list", &R::list),
                 defaulted("counts", &R::counts), defaulted("level", &R::level), defaulted("inner", &R::inner));
};
template <>
struct Table<sample::Lenient> {
  using R = sample::Lenient;
  static constexpr std::string_view name = "Lenient";
  static constexpr auto fields = std::tuple(required("id", &R::id), defaulted("byte", &R::byte));
};
template <>
struct Table<sample::Keeping> {
  using R = sample::Keeping;
  static constexpr std::string_view name = "Keeping";
  // The member extra is left out on purpose: it is no field with a key of its own, and the Rules
  // specialization names it as the place for the other keys.
  static constexpr auto fields = std::tuple(required("id", &R::id));
};
template <>
struct Table<sample::Raw> {
  using R = sample::Raw;
  static constexpr std::string_view name = "Raw";
  // Both fields are defaulted, so a Carrier without "raw" or "level" is still accepted.
  static constexpr auto fields = std::tuple(defaulted("raw", &R::raw), defaulted("level", &R::level));
};
template <>
struct Table<sample::Carrier> {
  using R = sample::Carrier;
  static constexpr std::string_view name = "Carrier";
  // Only the record's own keys are listed. The members identity and rest are filled from the keys
  // these two leave over.
  static constexpr auto fields = std::tuple(required("id", &R::id), defaulted("count", &R::count));
};
}  // namespace pelmoric::records

namespace pelmoric::json_records {
template <>
struct Variants<sample::Level> {
  // Two names may give one value: "urgent" reads as High just as "high" does. Names match by exact
  // case, so "Low" is refused, and the error lists all three names in this order.
  static constexpr std::array<Variant<sample::Level>, 3> list{
      {{"low", sample::Level::Low}, {"high", sample::Level::High}, {"urgent", sample::Level::High}}};
};
template <>
struct Rules<sample::Sample> {
  // The first name is the accepted older key, the second the field it fills. Faults use the
  // field's name: "note" together with "remark" reports a duplicate of `note`.
  static constexpr std::array<Alias, 1> aliases{{{"remark", "note"}}};
};
template <>
struct Rules<sample::Lenient> {
  // This lifts the refusal of unknown keys only. A repeated known key is still a duplicate, and a
  // skipped value must still be well-formed JSON.
  static constexpr bool skip_unknown = true;
};
template <>
struct Rules<sample::Keeping> {
  static constexpr auto extra = &sample::Keeping::extra;
};
template <>
struct Rules<sample::Carrier> {
  // Identity comes before rest. Keys that no embedded record takes are refused, but only after
  // faults inside those records are reported.
  static constexpr auto embedded = std::tuple(&sample::Carrier::identity, &sample::Carrier::rest);
};
}  // namespace pelmoric::json_records

namespace {

using pelmoric::json_records::from_text;
using pelmoric::json_records::from_tree;
using pelmoric::testing::text_verdict;
using pelmoric::testing::tree_verdict;
using pelmoric::testing::verdict;
using sample::Sample;

// The three required members of Sample without braces, so that a test can add members or wrap them
// as they are.
const std::string kBase = R"("small":1,"time":2,"size":3)";

// Puts a comma before the added text, so `more` must hold at least one member and not start with a
// comma.
std::string with(const std::string& more) { return "{" + kBase + "," + more + "}"; }

// The wording shows how a number was classed. 9223372036854775808 is too large for i64 but still
// fits 64 unsigned bits, so it is an integer with an invalid value; 18446744073709551616 fits no
// 64-bit integer, so it is a floating point of the wrong type. Null is accepted where the member
// is a std::optional (note, inner) and refused for flag and list, since a default covers absence,
// not null.
TEST(JsonRecords, MemberTypesTakeTheirJsonKindsAndRanges) {
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {"{" + kBase + "}", "ok"},
      {R"({"small":4294967295,"time":-9223372036854775808,"size":18446744073709551615})", "ok"},
      {R"({"small":4294967296,"time":2,"size":3})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"small":-1,"time":2,"size":3})", "invalid value: integer `-1`, expected u32"},
      {R"({"small":1.0,"time":2,"size":3})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"small":1e2,"time":2,"size":3})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"small":"12","time":2,"size":3})", "invalid type: string \"12\", expected u32"},
      {R"({"small":null,"time":2,"size":3})", "invalid type: null, expected u32"},
      {R"({"small":1,"time":9223372036854775808,"size":3})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"small":1,"time":-9223372036854775809,"size":3})",
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {R"({"small":1,"time":-0,"size":3})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"small":1,"time":2,"size":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {with(R"("flag":1)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("flag":null)"), "invalid type: null, expected a boolean"},
      {with(R"("note":null)"), "ok"},
      {with(R"("note":5)"), "invalid type: integer `5`, expected a string"},
      {with(R"("list":null)"), "invalid type: null, expected a sequence"},
      {with(R"("list":"a")"), "invalid type: string \"a\", expected a sequence"},
      {with(R"("list":["a",2])"), "invalid type: integer `2`, expected a string"},
      {with(R"("counts":[])"), "invalid type: sequence, expected a map"},
      {with(R"("counts":{"a":-2})"), "invalid value: integer `-2`, expected u32"},
      {with(R"("inner":null)"), "ok"},
      {with(R"("inner":true)"), "invalid type: boolean `true`, expected struct Inner"},
      {with(R"("inner":{"tag":"t"})"), "missing field `id`"},
      {with(R"("level":"urgent")"), "ok"},
      {with(R"("level":{"low":null})"), "ok"},
      {with(R"("level":"Low")"), "unknown variant `Low`, expected one of `low`, `high`, `urgent`"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<Sample>(c.json), c.verdict) << c.json;
}

TEST(JsonRecords, EnumerationFormsThatAreNotValuesDifferBetweenTextAndTree) {
  struct Case {
    std::string value;
    std::string text, tree;
  } cases[] = {
      {"1", "expected value", "invalid type: integer `1`, expected string or map"},
      {"[]", "expected value", "invalid type: sequence, expected string or map"},
      {"{}", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"low":null,"high":null})", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"low":0})", "invalid type: integer `0`, expected unit", "invalid type: integer `0`, expected unit"},
  };
  // A tree already knows what kind of value it holds and names it, while the text reader gives up
  // with "expected value". Once a single known name has been read, as in {"low":0}, both agree
  // that its content must be null.
  for (const auto& c : cases) {
    const std::string json = with(R"("level":)" + c.value);
    EXPECT_EQ(text_verdict<Sample>(json), c.text) << json;
    EXPECT_EQ(tree_verdict<Sample>(json), c.tree) << json;
  }
}

TEST(JsonRecords, MapFormRules) {
  // Shared end of the unknown-field message: all nine fields in table order. The older key
  // "remark" is accepted but not listed.
  const std::string fields =
      "one of `small`, `time`, `size`, `flag`, `note`, `list`, `counts`, `level`, `inner`";
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      // Missing fields are named in declaration order, whatever order the others came in.
      {R"({"size":3,"note":"x"})", "missing field `small`"},
      {R"({"size":3,"small":1})", "missing field `time`"},
      {R"({"time":2,"small":1})", "missing field `size`"},
      // Unknown and duplicate keys are refused where they stand, before later faults.
      {R"({"small":1,"Small":1})", "unknown field `Small`, expected " + fields},
      {R"({"small":1,"small":1,"time":"x"})", "duplicate field `small`"},
      {R"({"small":"x","small":1})", "invalid type: string \"x\", expected u32"},
      // An older key name is its field: given with the field it is a duplicate.
      {with(R"("remark":"r")"), "ok"},
      {with(R"("note":"n","remark":"r")"), "duplicate field `note`"},
      // A map keeps the later value of a repeated key.
      {with(R"("counts":{"a":1,"b":2,"a":3})"), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<Sample>(c.json), c.verdict) << c.json;

  Sample record;
  // ASSERT stops the test here, since the checks after it would mean nothing if the record had not
  // been read.
  ASSERT_EQ(verdict<Sample>(with(R"("remark":"r","counts":{"a":1,"b":2,"a":3},"list":["x","x"])"), &record), "ok");
  EXPECT_EQ(record.note, "r");
  // The first "a":1 gives way to the later "a":3, leaving two entries, while the list keeps both
  // of its equal strings.
  EXPECT_EQ(record.counts, (std::map<std::string, std::uint32_t>{{"a", 3}, {"b", 2}}));
  EXPECT_EQ(record.list, (std::vector<std::string>{"x", "x"}));
}

TEST(JsonRecords, ArrayFormRules) {
  // One value for each field in table order, with the last one, inner, itself in array form.
  const std::string all = R"(1,2,3,true,"n",["l"],{"c":1},"high",["i"])";
  struct Case {
    std::string json;
    std::string text, tree;
  } cases[] = {
      {"[1,2,3,false,null]", "ok", "ok"},
      {"[" + all + "]", "ok", "ok"},
      // An optional field must be there, null when absent; defaulted fields may be left off.
      {"[1,2,3,false]", "invalid length 4, expected struct Sample with 9 elements",
       "invalid length 4, expected struct Sample with 9 elements"},
      {"[1,2]", "invalid length 2, expected struct Sample with 9 elements",
       "invalid length 2, expected struct Sample with 9 elements"},
      {"[]", "invalid length 0, expected struct Sample with 9 elements",
       "invalid length 0, expected struct Sample with 9 elements"},
      {"[" + all + ",0]", "trailing characters", "invalid length 10, expected 9 elements in sequence"},
      {"[" + all + ",0,1]", "trailing characters", "invalid length 11, expected 9 elements in sequence"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample",
       "invalid type: string \"x\", expected struct Sample"},
  };
  // With a tenth element the text reader has all it needs after nine and finds a comma where the
  // array should close, hence "trailing characters". The tree has the whole array and can report
  // its length, 10 or 11.
  for (const auto& c : cases) {
    EXPECT_EQ(text_verdict<Sample>(c.json), c.text) << c.json;
    EXPECT_EQ(tree_verdict<Sample>(c.json), c.tree) << c.json;
  }
  Sample record;
  ASSERT_EQ(verdict<Sample>("[" + all + "]", &record), "ok");
  EXPECT_EQ(record.level, sample::Level::High);
  EXPECT_EQ(record.inner, (sample::Inner{"i", std::nullopt}));
}

// Columns count from 1 and point at the last character read. In {"small":"x"} the value's closing
// quote is column 12; an unknown or duplicate key is refused at its own closing quote, before its
// value; a missing field shows at the closing brace. In the ten-element array, column 35 is the
// comma after the ninth element. White space after the record is no fault.
TEST(JsonRecords, FaultsFromATextCarryThePlaceWhereReadingStopped) {
  struct Case {
    std::string json;
    std::string display;
  } cases[] = {
      {R"({"small":"x"})", R"(invalid type: string "x", expected u32 at line 1 column 12)"},
      {"{\"small\":1,\n \"what\":2}", "unknown field `what`, expected one of `small`, `time`, `size`, `flag`, "
                                      "`note`, `list`, `counts`, `level`, `inner` at line 2 column 7"},
      {"{\"small\":1,\n\"small\":2}", "duplicate field `small` at line 2 column 7"},
      {"{\"small\":1}", "missing field `time` at line 1 column 11"},
      {"[1,2,3,false,null,[],{},\"low\",null,7]", "trailing characters at line 1 column 35"},
      {"{" + kBase + "} x", "trailing characters at line 1 column 31"},
      {"{" + kBase + "} \t\r\n", "ok"},
  };
  for (const auto& c : cases) {
    auto read = from_text<Sample>(c.json);
    // Compares display(), which includes the line and column; the verdict strings in the other
    // tests carry no place.
    EXPECT_EQ(read ? "ok" : read.error().display(), c.display) << c.json;
  }
}

TEST(JsonRecords, NestingStopsAtTheReadersLimit) {
  // A skipped value is read whole: arrays inside the record's object, `levels` deep in all.
  auto nested = [](int levels) {
    // The object itself is one level, so `levels` - 1 arrays go inside it: 127 gives 126 arrays
    // and passes, 128 gives 127 arrays and is one too deep.
    return R"({"id":"a","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(verdict<sample::Lenient>(nested(127)), "ok");
  EXPECT_EQ(verdict<sample::Lenient>(nested(128)), "recursion limit exceeded");
}

TEST(JsonRecords, RecordsThatSkipOrKeepKeysTheyLack) {
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {R"({"x":{"deep":[1,{"a":null}]},"id":"a","y":2})", "ok"},
      {R"(["a",1])", "ok"},
      {R"({"id":"a","byte":256})", "invalid value: integer `256`, expected u8"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      // A skipped value is still read: its syntax faults count.
      {R"({"x":[1,],"id":"a"})", "trailing comma"},
  };
  // The array form still works for a record that skips unknown keys, unlike the ones that keep
  // them or embed others. 256 is one past the largest u8.
  for (const auto& c : cases) EXPECT_EQ(verdict<sample::Lenient>(c.json), c.verdict) << c.json;

  sample::Keeping kept;
  ASSERT_EQ(verdict<sample::Keeping>(R"({"v":1,"id":"a","w":[true],"v":"later"})", &kept), "ok");
  // Three unknown members came in but "v" was repeated, so two entries remain and the later value
  // wins. A repeated known key such as id is refused instead.
  ASSERT_EQ(kept.extra.size(), 2u);
  EXPECT_EQ(kept.extra.at("v").root().as_string(), "later");
  EXPECT_EQ((*kept.extra.at("w").root().elements().begin()).as_bool(), true);
  // Only an object holds a record that keeps its unknown keys.
  EXPECT_EQ(verdict<sample::Keeping>(R"(["a"])"), "invalid type: sequence, expected struct Keeping");
  EXPECT_EQ(verdict<sample::Keeping>(R"({"id":"a","id":"a"})"), "duplicate field `id`");
}

TEST(JsonRecords, EmbeddedRecordsTakeTheirKeysAfterTheOwnRules) {
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {R"({"name":"n","id":"a","version":"1","count":-3,"dialect":"d","target":null})", "ok"},
      // Own faults first: a type fault, then a missing own field, then the embedded record's.
      {R"({"name":5,"extra":1,"count":"x","id":"a"})", "invalid type: string \"x\", expected i16"},
      {R"({"name":5,"extra":1})", "missing field `id`"},
      {R"({"name":5,"extra":1,"id":"a"})", "invalid type: integer `5`, expected a string"},
      {R"({"version":"1","extra":1,"id":"a","dialect":"d"})", "missing field `name`"},
      {R"({"name":"n","name":"m","id":"a"})", "duplicate field `name`"},
      {R"({"name":"n","version":"1","dialect":"d","id":"a","Name":"x","more":1})", "unknown field `Name`"},
      {R"(["a",1])", "invalid type: sequence, expected struct Carrier"},
  };
  // In the row with "Name" and "more" both keys are left unclaimed; the first one is reported, and
  // without a list of expected names, unlike in a plain record.
  for (const auto& c : cases) EXPECT_EQ(verdict<sample::Carrier>(c.json), c.verdict) << c.json;

  sample::Carrier carrier;
  // Reads the first row again for its values, so that row must stay an accepted one. Its "target"
  // is null and its "encoding" absent, and both end up as nullopt.
  ASSERT_EQ(verdict<sample::Carrier>(cases[0].json, &carrier), "ok");
  EXPECT_EQ(carrier.identity, (pelmoric::package::PackageIdentity{"n", "1", "d", std::nullopt, std::nullopt}));
  EXPECT_EQ(carrier.count, -3);

  // Set-aside values of every kind reach the embedded record intact.
  const std::string identity = R"("name":"n","version":"1","dialect":"d","id":"a",)";
  // A local type, separate from sample::Raw. The member text is compared only for strings and
  // numbers, so the other rows leave it empty.
  struct Raw {
    std::string value;
    platform::json::Kind kind;
    std::string text;
  } raws[] = {
      {R"("q\"\u00e9\n")", platform::json::Kind::String, "q\"\xc3\xa9\n"},
      {"-1.50e3", platform::json::Kind::Float, "-1.50e3"},
      {"18446744073709551615", platform::json::Kind::Unsigned, "18446744073709551615"},
      {"true", platform::json::Kind::Bool, ""},
      {"null", platform::json::Kind::Null, ""},
      {R"([1,{"a":2}])", platform::json::Kind::Array, ""},
  };
  for (const auto& raw : raws) {
    // The member "level" uses the map form of an enumeration, so this also shows that a nested
    // object survives being set aside.
    const std::string json = "{" + identity + R"("level":{"urgent":null},"raw":)" + raw.value + "}";
    ASSERT_EQ(verdict<sample::Carrier>(json, &carrier), "ok") << json;
    const auto value = carrier.rest.raw.root();
    EXPECT_EQ(value.kind(), raw.kind) << json;
    if (raw.kind == platform::json::Kind::String) {
      EXPECT_EQ(value.as_string(), raw.text);
    }
    if (raw.kind == platform::json::Kind::Float || raw.kind == platform::json::Kind::Unsigned) {
      // Numbers keep their spelling, so -1.50e3 must not come back as -1500.
      EXPECT_EQ(value.literal(), raw.text);
    }
    if (raw.kind == platform::json::Kind::Array) {
      EXPECT_EQ(value.size(), 2u);
    }
    EXPECT_EQ(carrier.rest.level, sample::Level::High);
  }

  // A fault of a set-aside member is placed where the enclosing object ended.
  auto read = from_text<sample::Carrier>("{\"name\":5,\n\"id\":\"a\"}");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(), "invalid type: integer `5`, expected a string at line 2 column 9");
}

TEST(JsonRecords, PackageRecordsKeepTheirTableRules) {
  using pelmoric::package::PackageDependency;
  using pelmoric::package::PackageReadme;
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {R"({"version":"^1","name":"a","dialect":null})", "ok"},
      {R"(["a","^1"])", "ok"},
      {R"(["a"])", "invalid length 1, expected struct PackageDependency with 5 elements"},
      {R"({"name":"a","version":"^1","kind":"x"})",
       "unknown field `kind`, expected one of `name`, `version`, `dialect`, `encoding`, `target`"},
      {R"({"dialect":"d"})", "missing field `name`"},
  };
  // Name and version are needed and come first, so ["a","^1"] may leave off the other three of
  // five elements, while ["a"] is too short. With both missing, name is the one reported.
  for (const auto& c : cases) EXPECT_EQ(verdict<PackageDependency>(c.json), c.verdict) << c.json;
  // With just two fields the message says "`path` or `markdown`" instead of "one of" and a list.
  EXPECT_EQ(verdict<PackageReadme>(R"({"path":"p","markdown":"m","mark":1})"),
            "unknown field `mark`, expected `path` or `markdown`");
  EXPECT_EQ(verdict<PackageReadme>(R"(["p"])"), "invalid length 1, expected struct PackageReadme with 2 elements");
}

}  // namespace
