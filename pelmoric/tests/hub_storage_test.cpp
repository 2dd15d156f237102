// Hub publications and package families read from JSON.
#include "pelmoric/hub_storage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json_verdict.hpp"

namespace {

using pelmoric::hub_storage::PackageDeprecation;
using pelmoric::hub_storage::PackageFamily;
using pelmoric::hub_storage::PackagePublication;
using pelmoric::hub_storage::PublicationLifecycle;
using pelmoric::testing::text_verdict;
using pelmoric::testing::tree_verdict;
using pelmoric::testing::verdict;

// A publication as key/value texts in document order, so that cases can drop, replace, repeat
// and reorder members.
struct Members {
  // The values are raw JSON text, so strings bring their own quotes and numbers stand bare. The
  // list is a complete valid publication, and expected_publication() must be changed together with
  // it.
  std::vector<std::pair<std::string, std::string>> list = {
      {"storage_id", R"("st-1")"},
      {"name", R"("demo")"},
      {"payload_sha256", R"("aa")"},
      {"version", R"("1.2.0")"},
      {"capsule_sha256", R"("bb")"},
      {"capsule_size", "1024"},
      {"dialect", R"("native/cli")"},
      {"published_at", "1700000000"},
      {"owner_account_id", R"("acct")"},
      {"dependencies", R"([{"name":"base","version":"^1"}])"},
      {"description", R"("A tool")"},
  };

  // Removes every member with this key and does nothing if there is none. Like the other modifiers
  // it returns a reference, often to a temporary, so the result has to be copied or used within
  // the same expression, as the tables do.
  Members& without(const std::string& key) {
    std::erase_if(list, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  // Replaces the first member with this key where it stands, so the order is kept, and appends the
  // key when it is absent. That is how cases bring in optional members such as `lifecycle`.
  Members& set(const std::string& key, const std::string& value) {
    for (auto& m : list) {
      if (m.first == key) {
        m.second = value;
        return *this;
      }
    }
    list.emplace_back(key, value);
    return *this;
  }
  // Appends without looking for the key, which is what lets a case hold the same member twice.
  Members& add(const std::string& key, const std::string& value) {
    list.emplace_back(key, value);
    return *this;
  }
  Members& reversed() {
    std::reverse(list.begin(), list.end());
    return *this;
  }
  std::string json() const {
    std::string out = "{";
    // At the first member `out` holds just the opening brace, so its size is 1 and no comma is
    // written; later members find it longer and get one. Keys and values are not escaped.
    for (const auto& [key, value] : list) out += fmt::format("{}\"{}\":{}", out.size() > 1 ? "," : "", key, value);
    return out + "}";
  }
};

// The JSON is flat, but name, version and dialect end up in `identity` and the description in
// `metadata`. Fields not set here keep their defaults, so comparing with this value also checks
// that absent members read as defaults.
PackagePublication expected_publication() {
  PackagePublication p;
  p.storage_id = "st-1";
  p.payload_sha256 = "aa";
  p.capsule_sha256 = "bb";
  p.capsule_size = 1024;
  p.published_at = 1700000000;
  p.owner_account_id = "acct";
  p.dependencies = {{"base", "^1", std::nullopt, std::nullopt, std::nullopt}};
  p.identity = {"demo", "1.2.0", "native/cli", std::nullopt, std::nullopt};
  p.metadata.description = "A tool";
  return p;
}

TEST(Publication, KeyOrderDoesNotMatter) {
  const PackagePublication expected = expected_publication();
  // Identity and metadata keys before, between and after the own keys.
  Members identity_first;
  // Each key is moved to the front, so the last one handled comes first: the result begins with
  // name, version, dialect, description.
  for (const char* key : {"description", "dialect", "version", "name"}) {
    // `value` is a copy of the text, which it must be, because without() erases the element it
    // came from. The search result is used unchecked, as all four keys are in the default list.
    auto value = std::find_if(identity_first.list.begin(), identity_first.list.end(),
                              [&](const auto& m) { return m.first == key; })->second;
    identity_first.without(key).list.insert(identity_first.list.begin(), {key, value});
  }
  for (const Members& members : {Members{}, Members{}.reversed(), identity_first}) {
    PackagePublication read;
    ASSERT_EQ(verdict<PackagePublication>(members.json(), &read), "ok") << members.json();
    EXPECT_EQ(read, expected) << members.json();
  }
}

// When several things are wrong, the verdict follows a fixed order: a type fault in an own key,
// then a missing own key, then a fault in the identity or metadata members, and last an unknown
// key. Several cases combine two or three faults to pin this down.
TEST(Publication, RulesAndTheirOrder) {
  // The numbers sit on the edges of their types. 18446744073709551615 is the largest u64, and one
  // more is read as floating point, hence a type fault. 9223372036854775808 is one past the
  // largest i64 but still an integer, hence a value fault.
  struct Case {
    Members members;
    std::string verdict;
  } cases[] = {
      {Members{}.set("dependencies", "[]"), "ok"},
      {Members{}.without("dependencies"), "missing field `dependencies`"},
      // Own keys missing are named in their order, before any identity fault.
      {Members{}.without("owner_account_id").without("storage_id").without("name"), "missing field `storage_id`"},
      {Members{}.without("published_at").without("capsule_size"), "missing field `capsule_size`"},
      {Members{}.without("name").without("dialect"), "missing field `name`"},
      {Members{}.without("dialect"), "missing field `dialect`"},
      // An unknown key only when everything else is in order.
      {Members{}.add("extra", "1"), "unknown field `extra`"},
      {Members{}.add("extra", "1").without("storage_id"), "missing field `storage_id`"},
      {Members{}.add("extra", "1").set("name", "5"), "invalid type: integer `5`, expected a string"},
      {Members{}.add("Storage_id", R"("x")"), "unknown field `Storage_id`"},
      {Members{}.add("name", R"("demo")"), "duplicate field `name`"},
      {Members{}.add("storage_id", R"("st-1")"), "duplicate field `storage_id`"},
      {Members{}.add("keywords", "[]").add("keywords", "[]"), "duplicate field `keywords`"},
      // A type fault in an own key comes first of all.
      {Members{}.without("storage_id").add("extra", "1").set("capsule_size", R"("12")"),
       "invalid type: string \"12\", expected u64"},
      {Members{}.set("capsule_size", "-1"), "invalid value: integer `-1`, expected u64"},
      {Members{}.set("capsule_size", "1.0"), "invalid type: floating point `1.0`, expected u64"},
      {Members{}.set("capsule_size", "18446744073709551615"), "ok"},
      {Members{}.set("capsule_size", "18446744073709551616"),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {Members{}.set("published_at", "-9223372036854775808"), "ok"},
      {Members{}.set("published_at", "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      // Null stands for absence only where a field is optional.
      {Members{}.set("encoding", "null").set("target", "null").set("description", "null").set("readme", "null")
           .set("license", "null"),
       "ok"},
      {Members{}.set("lifecycle", "null"), "invalid type: null, expected struct PublicationLifecycle"},
      {Members{}.set("facets", "null"), "invalid type: null, expected a map"},
      {Members{}.set("keywords", "null"), "invalid type: null, expected a sequence"},
      {Members{}.set("license_files", "null"), "invalid type: null, expected a sequence"},
      {Members{}.set("dependencies", "null"), "invalid type: null, expected a sequence"},
      {Members{}.set("version", "null"), "invalid type: null, expected a string"},
      // Records inside keep their own rules.
      {Members{}.set("readme", R"(["README.md"])"), "invalid length 1, expected struct PackageReadme with 2 elements"},
      {Members{}.set("readme", R"({"path":"p","markdown":"m","x":1})"),
       "unknown field `x`, expected `path` or `markdown`"},
      {Members{}.set("dependencies", R"([{"name":"a"}])"), "missing field `version`"},
      {Members{}.set("dependencies", R"([["a","^1"],["b"]])"),
       "invalid length 1, expected struct PackageDependency with 5 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<PackagePublication>(c.members.json()), c.verdict) << c.members.json();
  // A publication must be an object; the array form that families and lifecycles accept is refused
  // here.
  EXPECT_EQ(verdict<PackagePublication>("[" + Members{}.json() + "]"),
            "invalid type: sequence, expected struct PackagePublication");
}

TEST(Publication, MetadataListsAndFacets) {
  PackagePublication read;
  ASSERT_EQ(verdict<PackagePublication>(Members{}.json(), &read), "ok");
  EXPECT_TRUE(read.metadata.keywords.empty());
  EXPECT_TRUE(read.metadata.license_files.empty());
  EXPECT_TRUE(read.facets.empty());
  EXPECT_EQ(read.lifecycle, PublicationLifecycle{});

  const std::string facet = R"({"schema":"%s","value":{"type":"integer","value":1}})";
  // Fills the template by hand: it works on a copy and replaces the two characters `%s` with the
  // schema name.
  auto facet_of = [&](const char* schema) {
    std::string f = facet;
    f.replace(f.find("%s"), 2, schema);
    return f;
  };
  // `z.y` appears twice on purpose. A repeated facet key is not a fault, unlike a repeated field,
  // and the later value wins. Facets come out sorted by key, so `a.b` is first although it was
  // written second, whereas keywords keep their document order.
  const std::string json = Members{}
                               .set("keywords", R"(["b","a"])")
                               .set("facets", "{\"z.y\":" + facet_of("first") + ",\"a.b\":" + facet_of("x") +
                                                  ",\"z.y\":" + facet_of("second") + "}")
                               .json();
  ASSERT_EQ(verdict<PackagePublication>(json, &read), "ok");
  EXPECT_EQ(read.metadata.keywords, (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(read.facets.size(), 2u);
  EXPECT_EQ(read.facets.begin()->first, "a.b");
  EXPECT_EQ(read.facets.at("z.y").schema, "second");
}

// A lifecycle may be an object or an array in field order. A short array leaves the remaining
// fields absent, so `[5]` sets only the first, while a deprecation needs both of its fields in
// either form.
TEST(Publication, LifecycleAndDeprecationForms) {
  struct Case {
    std::string lifecycle;
    std::string verdict;
    // Compared only for cases whose verdict is `ok`; left out, it stands for a lifecycle with
    // nothing set.
    PublicationLifecycle value = {};
  } cases[] = {
      {"{}", "ok"},
      {"[]", "ok"},
      {"[5]", "ok", {5, std::nullopt, std::nullopt, std::nullopt}},
      {R"([null,["old",3],7,"r"])", "ok", {std::nullopt, PackageDeprecation{"old", 3}, 7, "r"}},
      {"[1,null,null,null,null]", "trailing characters"},
      {R"({"quarantine_reason":"r"})", "ok", {std::nullopt, std::nullopt, std::nullopt, "r"}},
      {R"({"yanked_at":1,"deprecation":{"deprecated_at":2,"message":"m"}})", "ok",
       {1, PackageDeprecation{"m", 2}, std::nullopt, std::nullopt}},
      {R"({"deprecation":null,"yanked_at":null})", "ok"},
      {R"({"yanked_at":1,"yanked_at":2})", "duplicate field `yanked_at`"},
      {R"({"yanked":1})",
       "unknown field `yanked`, expected one of `yanked_at`, `deprecation`, `quarantined_at`, `quarantine_reason`"},
      {R"({"yanked_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"("yanked")", "invalid type: string \"yanked\", expected struct PublicationLifecycle"},
      {R"({"deprecation":{"message":"m"}})", "missing field `deprecated_at`"},
      {R"({"deprecation":{"deprecated_at":1}})", "missing field `message`"},
      {R"({"deprecation":{"message":"m","deprecated_at":1,"by":"x"}})",
       "unknown field `by`, expected `message` or `deprecated_at`"},
      {R"({"deprecation":["m"]})", "invalid length 1, expected struct PackageDeprecation with 2 elements"},
      {R"({"deprecation":["m",1,2]})", "trailing characters"},
      {R"({"deprecation":"m"})", "invalid type: string \"m\", expected struct PackageDeprecation"},
  };
  for (const auto& c : cases) {
    const std::string json = Members{}.set("lifecycle", c.lifecycle).json();
    PackagePublication read;
    // Only the text reader is asked here, because the two readers word the fault for surplus
    // elements differently; the tree's wording is checked after the loop.
    EXPECT_EQ(text_verdict<PackagePublication>(json, &read), c.verdict) << c.lifecycle;
    if (c.verdict == "ok") {
      EXPECT_EQ(read.lifecycle, c.value) << c.lifecycle;
    }
  }
  // From a tree, surplus elements are counted instead.
  EXPECT_EQ(tree_verdict<PackagePublication>(Members{}.set("lifecycle", "[1,null,null,null,null]").json()),
            "invalid length 5, expected 4 elements in sequence");
  EXPECT_EQ(tree_verdict<PackagePublication>(Members{}.set("lifecycle", R"({"deprecation":["m",1,2]})").json()),
            "invalid length 3, expected 2 elements in sequence");
}

// A typed facet value that occupies `levels` nesting levels: arrays of typed values around a
// last typed null (odd) or empty array (even).
std::string nested_value(int levels) {
  // Each step of the recursion uses two levels, the object and its array, so nested_value(5) goes
  // through 3 to 1 and ends in a null. `levels` must be at least 1, since a smaller number never
  // meets a base case.
  if (levels == 1) return R"({"type":"null","value":null})";
  if (levels == 2) return R"({"type":"array","value":[]})";
  return R"({"type":"array","value":[)" + nested_value(levels - 2) + "]}";
}

TEST(Publication, NestingOf127LevelsIsReadAnd128Fail) {
  // The publication, its facets map and the facet record hold the value at the fourth level.
  auto body = [](int depth) {
    // Three levels are taken by the surroundings, so a depth of 127 asks for a value of 124
    // levels, ending in an empty array, and 128 asks for 125, ending in a null. Both endings are
    // thus covered at the limit.
    return Members{}.set("facets", R"({"a.b":{"schema":"s","value":)" + nested_value(depth - 3) + "}}").json();
  };
  EXPECT_EQ(verdict<PackagePublication>(body(127)), "ok");
  EXPECT_EQ(verdict<PackagePublication>(body(128)), "recursion limit exceeded");
}

TEST(Publication, FaultsCarryTheirPlaceInTheReply) {
  // Lines and columns count from 1. In the last case a space follows the publication, so the
  // surplus brace stands at its length plus 2.
  struct Case {
    std::string json;
    std::string display;
  } cases[] = {
      {"{\"storage_id\":\n7}", "invalid type: integer `7`, expected a string at line 2 column 1"},
      // Set-aside members are judged where the publication ended.
      {Members{}.set("name", "5").json() + "\n", ""},
      {Members{}.json() + " {}", "trailing characters at line 1 column " + std::to_string(Members{}.json().size() + 2)},
  };
  // Filled in afterwards because the column depends on the length of the text. It equals that
  // length, the place of the closing brace, and the newline after it does not count.
  cases[1].display = "invalid type: integer `5`, expected a string at line 1 column " +
                     std::to_string(Members{}.set("name", "5").json().size());
  for (const auto& c : cases) {
    auto read = pelmoric::hub_storage::read_publication(c.json);
    EXPECT_EQ(read ? "ok" : read.error().display(), c.display) << c.json;
  }
}

// ---- Families -------------------------------------------------------------------------------------

const std::string kPublication = Members{}.json();

// Families and publishers may be written as objects or as arrays in field order. Faults are
// reported as they are met, so a bad schema_version is named even though the other fields are
// missing too; without such a fault the first missing field in declared order is named. 4294967296
// is one past the largest u32.
TEST(Family, RulesOfFamiliesAndPublishers) {
  struct Case {
    std::string json;
    std::string verdict;
  } cases[] = {
      {R"({"schema_version":0,"name":"","publishers":[],"publications":[]})", "ok"},
      {R"({"publications":[],"name":"n","publishers":[{"account_id":"a"}],"schema_version":1})", "ok"},
      {R"([1,"n",[["a"],["b","ns"]],[)" + kPublication + "]]", "ok"},
      {R"({"schema_version":1,"name":"n","publications":[)" + kPublication + "]}", "missing field `publishers`"},
      {R"({"name":"n"})", "missing field `schema_version`"},
      {R"({"schema_version":4294967296,"name":"n","publishers":[],"publications":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"schema_version":1,"schema_version":1})", "duplicate field `schema_version`"},
      {R"({"schema_version":1,"owner":"x"})",
       "unknown field `owner`, expected one of `schema_version`, `name`, `publishers`, `publications`"},
      {R"({"schema_version":1,"name":"n","publishers":[{"account_id":"a","role":"admin"}],"publications":[]})",
       "unknown field `role`, expected `account_id` or `namespace`"},
      {R"({"schema_version":1,"name":"n","publishers":[{"namespace":"x"}],"publications":[]})",
       "missing field `account_id`"},
      {R"({"schema_version":1,"name":"n","publishers":[[]],"publications":[]})",
       "invalid length 0, expected struct PackagePublisher with 2 elements"},
      {R"([1,"n",[]])", "invalid length 3, expected struct PackageFamily with 4 elements"},
      {R"(null)", "invalid type: null, expected struct PackageFamily"},
      {R"({"schema_version":1,"name":"n","publishers":[],"publications":[)" + kPublication + "," +
           Members{}.without("storage_id").json() + "]}",
       "missing field `storage_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict<PackageFamily>(c.json), c.verdict) << c.json;

  PackageFamily family;
  // One publisher has a null namespace and the other has none; both must read as an absent value.
  ASSERT_EQ(verdict<PackageFamily>(
                R"({"schema_version":1,"name":"n","publishers":[{"account_id":"a","namespace":null},{"account_id":"b"}],)"
                R"("publications":[)" + kPublication + "]}",
                &family),
            "ok");
  EXPECT_EQ(family.publishers, (std::vector<pelmoric::hub_storage::PackagePublisher>{{"a", std::nullopt},
                                                                                      {"b", std::nullopt}}));
  // A publication inside a family has to come out the same as one read alone.
  EXPECT_EQ(family.publications, std::vector<PackagePublication>{expected_publication()});
}

TEST(Family, AReplyHoldsOneValue) {
  const std::string family = R"({"schema_version":1,"name":"n","publishers":[],"publications":[]})";
  // White space after the value is accepted; anything else there is a fault.
  EXPECT_TRUE(pelmoric::hub_storage::read_family(family + " \n\t\r").has_value());
  auto two = pelmoric::hub_storage::read_family(family + family);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().message, "trailing characters");
  // A fifth element in the array form gets the same message as a second document. `message` holds
  // the bare text, without the line and column that display() adds.
  auto surplus = pelmoric::hub_storage::read_family(R"([1,"n",[],[],5])");
  ASSERT_FALSE(surplus.has_value());
  EXPECT_EQ(surplus.error().message, "trailing characters");
}

}  // namespace
