/*
 * Pins the facet library's behaviour: which names, schemas and values validation accepts, the
 * message a refusal displays, how generic CBOR and typed human-readable input become a FacetValue,
 * and which bytes are encoded from it. Small builders make values of an exact size or depth, and
 * check() folds a validation result into "ok" or its message, so the tests are largely tables of
 * input and expected text. Messages are compared whole, so a changed check order fails as surely
 * as a changed rule. For human-readable input, JsonView and decode_human call each other once per
 * nesting level.
 */
#include "pelmoric/facets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "platform/cbor/reader.hpp"
#include "canonical_hex.hpp"
#include "platform/support/hex.hpp"

namespace {

using pelmoric::facets::Facets;
using pelmoric::facets::FacetValue;
using pelmoric::facets::PackageFacet;

// Spaces are dropped before decoding so that the tables can set a CBOR head apart from its
// payload, as in "38 63".
platform::Bytes hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  return platform::hex::decode(compact).value();
}

// The result counts as count + 1 values, because the array itself is one too; the sums in
// LimitTable depend on this.
FacetValue ints(std::size_t count) {
  return FacetValue::array(FacetValue::Array(count, FacetValue::integer(0)));
}

// `levels` arrays nested around `inner`.
FacetValue nested_arrays(std::size_t levels, FacetValue inner) {
  for (std::size_t i = 0; i < levels; ++i) inner = FacetValue::array({std::move(inner)});
  return inner;
}

// Keys are the decimal numbers from 0 to count - 1, hence distinct. A nonzero key_bytes pads or
// cuts a key to exactly that length; cutting can make keys equal, and emplace then keeps the
// first: map_of(11, 1) would cut "10" to "1" and end with 10 entries.
FacetValue map_of(std::size_t count, std::size_t key_bytes = 0) {
  FacetValue::Map map;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key = std::to_string(i);
    if (key_bytes) key.resize(key_bytes, 'k');
    map.emplace(std::move(key), FacetValue::null());
  }
  return FacetValue::map(std::move(map));
}

// The default name also stands in the limit prefix of LimitTable, so both have to change together.
Facets one(FacetValue value, std::string name = "a.b") {
  return Facets{{std::move(name), PackageFacet{"tool/config@1", std::move(value)}}};
}

std::string check(const Facets& facets) {
  auto result = pelmoric::facets::validate_facets(facets);
  return result ? "ok" : result.error().display();
}

TEST(Facets, LimitTable) {
  Facets thirty_two, thirty_three;
  // Only index 32 goes to thirty_three here; the 32 shared facets are added after the loop, for 33
  // distinct names.
  for (int i = 0; i < 33; ++i) {
    (i < 32 ? thirty_two : thirty_three).emplace("f.n" + std::to_string(i), PackageFacet{"s", FacetValue::null()});
  }
  thirty_three.insert(thirty_two.begin(), thirty_two.end());
  // 2048 values: the array, two arrays and 1023 + 1022 integers; 2049 with 1023 + 1023.
  const FacetValue values_2048 = FacetValue::array({ints(1023), ints(1022)});
  // Both inner arrays fit the limit of 1024 elements, so only the total over two facets can fail:
  // 2048 + 2048 = 4096 passes, 2048 + 2049 = 4097 does not.
  const FacetValue values_2049 = FacetValue::array({ints(1023), ints(1023)});
  // Four facets of one text each encode to 93 bytes plus the texts.
  auto sized = [](std::size_t last_text) {
    // Three full texts take 49152 bytes, and 65536 - 93 - 49152 leaves 16291 for the last. Both
    // 16291 and 16292 stay under the text limit and have a 3 byte head, so the total limit alone
    // decides.
    Facets facets;
    const std::size_t texts[] = {16384, 16384, 16384, last_text};
    for (int i = 0; i < 4; ++i) {
      facets.emplace(std::string("a.") + char('a' + i), PackageFacet{"s", FacetValue::text(std::string(texts[i], 'x'))});
    }
    return facets;
  };
  const std::string limit = "facet \"a.b\" exceeds a structural limit: ";
  // Depth counts the innermost value: 15 arrays around an integer are depth 16, and so are 15
  // arrays around an empty one. The 20000 byte text at depth 17 reports nesting, so depth is
  // checked before length. The value count runs on across facets in name order, which is why "b.b"
  // is named even when "a.a" holds the larger value.
  struct Case {
    const char* what;
    Facets facets;
    std::string expected;
  } cases[] = {
      {"32 facets", thirty_two, "ok"},
      {"33 facets", thirty_three, "package contains more than 32 facets"},
      {"text of 16384", one(FacetValue::text(std::string(16384, 't'))), "ok"},
      {"text of 16385", one(FacetValue::text(std::string(16385, 't'))), limit + "text is too long"},
      {"bytes of 16384", one(FacetValue::bytes(platform::Bytes(16384, 1))), "ok"},
      {"bytes of 16385", one(FacetValue::bytes(platform::Bytes(16385, 1))), limit + "byte string is too long"},
      {"array of 1024", one(ints(1024)), "ok"},
      {"array of 1025", one(ints(1025)), limit + "array is too large"},
      {"map of 1024", one(map_of(1024)), "ok"},
      {"map of 1025", one(map_of(1025)), limit + "map is too large"},
      {"key of 16384", one(map_of(1, 16384)), "ok"},
      {"key of 16385", one(map_of(1, 16385)), limit + "map key is too long"},
      {"depth 16", one(nested_arrays(15, FacetValue::integer(1))), "ok"},
      {"depth 17", one(nested_arrays(16, FacetValue::integer(1))), limit + "nesting is too deep"},
      {"16 arrays, innermost empty", one(nested_arrays(15, FacetValue::array({}))), "ok"},
      {"deep text past the limit", one(nested_arrays(16, FacetValue::text(std::string(20000, 't')))),
       limit + "nesting is too deep"},
      {"4096 values", Facets{{"a.a", {"s", values_2048}}, {"b.b", {"s", values_2048}}}, "ok"},
      {"4097 values", Facets{{"a.a", {"s", values_2048}}, {"b.b", {"s", values_2049}}},
       "facet \"b.b\" exceeds a structural limit: too many values"},
      {"4097 values, by name order", Facets{{"b.b", {"s", values_2048}}, {"a.a", {"s", values_2049}}},
       "facet \"b.b\" exceeds a structural limit: too many values"},
      {"65536 encoded bytes", sized(16291), "ok"},
      {"65537 encoded bytes", sized(16292), "facets exceed the 65536 byte canonical encoding limit"},
      {"no facets", Facets{}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.facets), c.expected) << c.what;
}

TEST(Facets, NamesAndSchemas) {
  const std::string label63(63, 'a');
  // A segment may have 63 bytes and the whole name 128: 62 + 1 + 63 + 2 = 128 passes, 63 + 1 + 63
  // + 2 = 129 does not. The long row ending in a dot is also 128 bytes, so its empty last segment
  // is what gets it refused. Hyphens may stand only singly and inside a segment.
  struct Case {
    std::string name;
    bool valid;
  } names[] = {
      {"example.tool", true},      {"a-1.b", true},          {"a.b.c.d", true},
      {label63 + "." + label63, true},
      {std::string(64, 'a') + ".b", false},
      {label63 + "." + label63 + ".", false},
      {std::string(62, 'a') + "." + std::string(62, 'b') + ".c", true},  // 127 bytes
      {std::string(62, 'a') + "." + std::string(63, 'b') + ".c", true},  // 128 bytes
      {std::string(62, 'a') + "." + std::string(62, 'b') + ".cd", true},
      {std::string(63, 'a') + "." + std::string(63, 'b') + ".c", false},  // 129 bytes
      {"example", false},          {"Example.tool", false},  {"a--b.c", false},
      {"-a.b", false},             {"a.b-", false},          {"a..b", false},
      {".a.b", false},             {"a.b.", false},          {"a.b_c", false},
      {"", false},                 {".", false},             {"caf\xc3\xa9.b", false},
  };
  for (const auto& c : names) {
    EXPECT_EQ(bool(pelmoric::facets::validate_name(c.name)), c.valid) << c.name;
  }
  // Schemas are looser than names: upper case, "/", "@" and "_" are allowed and no dot is needed,
  // within 1 to 128 bytes.
  struct SchemaCase {
    std::string schema;
    bool valid;
  } schemas[] = {
      {"tool/config@1", true},
      {"AZaz09-./@_", true},
      {std::string(128, 's'), true},
      {std::string(129, 's'), false},
      {"", false},
      {"tool config", false},
      {"a:b", false},
      {"a+b", false},
  };
  for (const auto& c : schemas) {
    EXPECT_EQ(bool(pelmoric::facets::validate_schema(c.schema)), c.valid) << c.schema;
  }
}

TEST(Facets, ChecksRunInNameOrderAndShowQuotedText) {
  // "B.b" sorts before "a.a" (upper case first): its name is refused before the other's schema.
  Facets facets{{"a.a", {"bad schema", FacetValue::null()}}, {"B.b", {"s", FacetValue::null()}}};
  EXPECT_EQ(check(facets),
            "facet name \"B.b\" is not a lowercase dotted identifier with at least two segments");
  // Names compare as unsigned bytes: "z.z" comes before "\xc3\xa9.a".
  EXPECT_EQ(check(Facets{{"\xc3\xa9.a", {"s", FacetValue::null()}}, {"z.z", {"", FacetValue::null()}}}),
            "facet schema \"\" is invalid");
  // The refused schema is shown escaped, so its quotes and line break cannot be mistaken for part
  // of the message.
  EXPECT_EQ(check(Facets{{"a.a", {"bad \"schema\"\n", FacetValue::null()}}}), "facet schema \"bad \\\"schema\\\"\\n\" is invalid");
  // Within a facet: name, then schema, then value.
  EXPECT_EQ(check(Facets{{"a.a", {"", FacetValue::text(std::string(20000, 't'))}}}), "facet schema \"\" is invalid");
}

TEST(Facets, FromCbor) {
  // A null error marks rows that must convert; in the other rows value is a default that is not
  // compared. Negative CBOR integers hold -1 - n: 38 63 is -1 - 99 = -100, and 3b 7fffffffffffffff
  // is exactly INT64_MIN, so one more falls outside. Tags are stripped from values and keys, and
  // undefined (f7) reads as null.
  struct Case {
    const char* hex;
    FacetValue value;
    const char* error;
  } cases[] = {
      {"f6", FacetValue::null(), nullptr},
      {"f7", FacetValue::null(), nullptr},
      {"f5", FacetValue::boolean(true), nullptr},
      {"1b 7fffffffffffffff", FacetValue::integer(INT64_MAX), nullptr},
      {"3b 7fffffffffffffff", FacetValue::integer(INT64_MIN), nullptr},
      {"38 63", FacetValue::integer(-100), nullptr},
      {"63 616263", FacetValue::text("abc"), nullptr},
      {"42 0001", FacetValue::bytes({0, 1}), nullptr},
      {"c1 00", FacetValue::integer(0), nullptr},
      {"d8 18 c1 63 616263", FacetValue::text("abc"), nullptr},
      {"82 01 80", FacetValue::array({FacetValue::integer(1), FacetValue::array({})}), nullptr},
      {"a2 61 62 01 61 61 02", FacetValue::map({{"a", FacetValue::integer(2)}, {"b", FacetValue::integer(1)}}), nullptr},
      {"a2 61 61 01 61 61 02", FacetValue::map({{"a", FacetValue::integer(2)}}), nullptr},
      {"a2 61 61 f9 3c00 c1 61 61 02", FacetValue::map({{"a", FacetValue::integer(2)}}), nullptr},
      {"a1 c1 61 61 f6", FacetValue::map({{"a", FacetValue::null()}}), nullptr},
      {"1b 8000000000000000", {}, "unsupported facet value: integer outside signed 64-bit range"},
      {"3b 8000000000000000", {}, "unsupported facet value: integer outside signed 64-bit range"},
      {"f9 3c00", {}, "unsupported facet value: CBOR tags or floating point"},
      {"fb 3ff0000000000000", {}, "unsupported facet value: CBOR tags or floating point"},
      {"c1 fa 3f800000", {}, "unsupported facet value: CBOR tags or floating point"},
      {"a1 01 02", {}, "unsupported facet value: non-text map key"},
      {"a1 41 61 02", {}, "unsupported facet value: non-text map key"},
      {"82 00 a1 f6 00", {}, "unsupported facet value: non-text map key"},
      {"a2 61 61 f9 3c00 01 02", {}, "unsupported facet value: CBOR tags or floating point"},
  };
  // A repeated key keeps its last value, and the overwritten one is not judged: the float under
  // the first "a" does no harm once the tagged second "a" replaces it. Without a replacement the
  // float is reported, ahead of the integer key that follows it.
  for (const auto& c : cases) {
    auto generic = platform::cbor::decode(hex(c.hex));
    // Decoding has to succeed even for rows that expect an error, since the refusal under test
    // belongs to from_cbor and not to the reader.
    ASSERT_TRUE(generic) << c.hex << ": " << generic.error().display();
    auto value = pelmoric::facets::from_cbor(*generic);
    if (c.error) {
      ASSERT_FALSE(value) << c.hex;
      EXPECT_EQ(value.error().display(), c.error) << c.hex;
    } else {
      ASSERT_TRUE(value) << c.hex << ": " << value.error().display();
      EXPECT_EQ(*value, c.value) << c.hex;
    }
  }
}

TEST(Facets, CanonicalForms) {
  using pelmoric::facets::facet_cbor;
  using pelmoric::facets::facets_cbor;
  using pelmoric::facets::value_cbor;
  // -1 encodes as the single byte 20, while 24 is the smallest non-negative integer that needs a
  // byte after the head, hence 1818. The keys are listed alphabetically here and must come out in
  // another order.
  const FacetValue value = FacetValue::map({
      {"list", FacetValue::array({FacetValue::integer(-1), FacetValue::integer(24), FacetValue::boolean(false),
                                  FacetValue::null(), FacetValue::bytes({0xAB})})},
      {"n", FacetValue::integer(INT64_MIN)},
      {"zz", FacetValue::text("x")},
  });
  // Keys by encoded length: "n" (2 bytes), "zz" (3), "list" (5).
  EXPECT_EQ(encoded(value_cbor(value)),
            "a3" "616e" "3b7fffffffffffffff" "627a7a" "6178" "646c697374" "85" "20" "1818" "f4" "f6" "41ab");
  // "value" (6 bytes encoded) comes before "schema" (7).
  const PackageFacet facet{"x/y@1", FacetValue::map({{"k", FacetValue::integer(1)}})};
  EXPECT_EQ(encoded(facet_cbor(facet)), "a2" "6576616c7565" "a1616b01" "66736368656d61" "65782f794031");
  // "a.b" is listed second but must be written first; it is smaller by bytes and also shorter when
  // encoded, 4 bytes against 13.
  const Facets facets{{"example.tool", facet}, {"a.b", {"s", FacetValue::boolean(true)}}};
  EXPECT_EQ(encoded(facets_cbor(facets)),
            "a2" "63612e62" "a2" "6576616c7565" "f5" "66736368656d61" "6173"
            "6c6578616d706c652e746f6f6c" "a2" "6576616c7565" "a1616b01" "66736368656d61" "65782f794031");
  EXPECT_EQ(encoded(facets_cbor({})), "a0");
}

// A small JSON tree standing in for the JSON reader; a typed value is an object of "type" and
// "value", read back through decode_human.
struct Json {
  using Object = std::map<std::string, Json>;
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, std::vector<Json>, Object> v;
};

// The accessors answer for exactly one alternative and convert nothing, so neither 1.5 nor the
// text "12" is an integer. The view keeps a reference, so the tree must outlive both the view and
// the string_view it hands out.
class JsonView final : public pelmoric::facets::HumanValue {
 public:
  explicit JsonView(const Json& json) : json_(json) {}
  bool is_null() const override { return std::holds_alternative<std::nullptr_t>(json_.v); }
  std::optional<bool> boolean() const override {
    if (auto* b = std::get_if<bool>(&json_.v)) return *b;
    return std::nullopt;
  }
  std::optional<std::int64_t> integer() const override {
    if (auto* n = std::get_if<std::int64_t>(&json_.v)) return *n;
    return std::nullopt;
  }
  std::optional<std::string_view> string() const override {
    if (auto* s = std::get_if<std::string>(&json_.v)) return std::string_view(*s);
    return std::nullopt;
  }
  // An element goes through typed() to decode_human, which calls back into a new JsonView for its
  // children; this recursion reads nested arrays and maps. The first failing element ends the read
  // and its error passes up unchanged, so a nested "float" is reported in the same words as one at
  // the top.
  platform::Result<FacetValue::Array, std::string> typed_elements() const override {
    auto* items = std::get_if<std::vector<Json>>(&json_.v);
    if (!items) return platform::unexpected(std::string("reader: not an array"));
    FacetValue::Array out;
    for (const auto& item : *items) {
      auto value = typed(item);
      if (!value) return platform::unexpected(value.error());
      out.push_back(std::move(*value));
    }
    return out;
  }
  platform::Result<FacetValue::Map, std::string> typed_members() const override {
    auto* members = std::get_if<Json::Object>(&json_.v);
    if (!members) return platform::unexpected(std::string("reader: not an object"));
    FacetValue::Map out;
    for (const auto& [key, item] : *members) {
      auto value = typed(item);
      if (!value) return platform::unexpected(value.error());
      out.insert_or_assign(key, std::move(*value));
    }
    return out;
  }

  // Takes apart what the free function typed() further down builds; inside the class this member
  // hides that one. The "type" and "value" members must exist: std::get and at() throw on another
  // shape instead of returning an error.
  static platform::Result<FacetValue, std::string> typed(const Json& json) {
    const auto& members = std::get<Json::Object>(json.v);
    return pelmoric::facets::decode_human(std::get<std::string>(members.at("type").v), JsonView(members.at("value")));
  }

 private:
  const Json& json_;
};

Json typed(std::string type, Json value) {
  return Json{Json::Object{{"type", Json{std::move(type)}}, {"value", std::move(value)}}};
}

TEST(Facets, DecodeHuman) {
  // Byte strings are padded base64: "QQ==" gives 0x41, and "QQ" is refused for its length. In
  // "QR==" the R stands for 17, binary 010001, whose low four bits belong to no byte and must be
  // zero; the 82 in the message is the character code of R. Type names match exactly, so "Integer"
  // is unknown.
  struct Case {
    const char* type;
    Json value;
    FacetValue expected;
    const char* error;
  } cases[] = {
      {"null", Json{nullptr}, FacetValue::null(), nullptr},
      {"null", Json{std::int64_t{0}}, {}, "unknown or mismatched facet value type \"null\""},
      {"boolean", Json{true}, FacetValue::boolean(true), nullptr},
      {"boolean", Json{std::int64_t{1}}, {}, "invalid boolean facet"},
      {"integer", Json{INT64_MIN}, FacetValue::integer(INT64_MIN), nullptr},
      {"integer", Json{1.5}, {}, "invalid integer facet"},
      {"integer", Json{std::string("12")}, {}, "invalid integer facet"},
      {"text", Json{std::string("caf\xc3\xa9")}, FacetValue::text("caf\xc3\xa9"), nullptr},
      {"text", Json{nullptr}, {}, "invalid text facet"},
      {"bytes", Json{std::string("QQ==")}, FacetValue::bytes({0x41}), nullptr},
      {"bytes", Json{std::string("")}, FacetValue::bytes({}), nullptr},
      {"bytes", Json{std::int64_t{65}}, {}, "invalid byte-string facet"},
      {"bytes", Json{std::string("QQ")}, {}, "Invalid input length: 2"},
      {"bytes", Json{std::string("Q!==")}, {}, "Invalid symbol 33, offset 1."},
      {"bytes", Json{std::string("QR==")}, {}, "Invalid last symbol 82, offset 1."},
      {"bytes", Json{std::string("Q===")}, {}, "Invalid padding"},
      {"array", Json{std::vector<Json>{typed("integer", Json{std::int64_t{1}}), typed("array", Json{std::vector<Json>{}})}},
       FacetValue::array({FacetValue::integer(1), FacetValue::array({})}), nullptr},
      {"array", Json{std::vector<Json>{typed("float", Json{1.5})}}, {}, "unknown or mismatched facet value type \"float\""},
      {"array", Json{nullptr}, {}, "reader: not an array"},
      {"map", Json{Json::Object{{"b", typed("text", Json{std::string("x")})}, {"a", typed("null", Json{nullptr})}}},
       FacetValue::map({{"a", FacetValue::null()}, {"b", FacetValue::text("x")}}), nullptr},
      {"map", Json{std::vector<Json>{}}, {}, "reader: not an object"},
      {"float", Json{1.5}, {}, "unknown or mismatched facet value type \"float\""},
      {"Integer", Json{std::int64_t{1}}, {}, "unknown or mismatched facet value type \"Integer\""},
  };
  for (const auto& c : cases) {
    // The view is a temporary, but the row it refers to lives in cases, so its reference holds for
    // the whole call.
    auto value = pelmoric::facets::decode_human(c.type, JsonView(c.value));
    if (c.error) {
      ASSERT_FALSE(value) << c.type;
      EXPECT_EQ(value.error(), c.error) << c.type;
    } else {
      ASSERT_TRUE(value) << c.type << ": " << value.error();
      EXPECT_EQ(*value, c.expected) << c.type;
    }
  }
}

}  // namespace
