#pragma once
// Facets: named, typed pieces of structured data in a package's manifest. A facet is a schema
// identifier and a value; values are null, booleans, 64-bit integers, text, bytes, arrays and
// text-keyed maps (no floats, no tags), and the limits below keep them small and shallow.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelmoric/canonical_cbor.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace platform::cbor {
class Value;
}
namespace platform::json {
class Value;
}

namespace pelmoric::facets {

inline constexpr std::size_t kMaxFacets = 32;
inline constexpr std::size_t kMaxNameBytes = 128;
inline constexpr std::size_t kMaxLabelBytes = 63;
inline constexpr std::size_t kMaxSchemaBytes = 128;
inline constexpr std::size_t kMaxValues = 4096;  // per package: every value, map keys not counted
inline constexpr std::size_t kMaxDepth = 16;     // a facet's top value is at depth 1
inline constexpr std::size_t kMaxStringBytes = 16384;
inline constexpr std::size_t kMaxEntries = 1024;  // per array or map
inline constexpr std::size_t kMaxKeyBytes = 16384;
inline constexpr std::size_t kMaxEncodedBytes = 65536;  // canonical encoding of all facets

class FacetValue {
 public:
  enum class Kind { Null, Bool, Integer, Text, Bytes, Array, Map };
  using Array = std::vector<FacetValue>;
  using Map = std::map<std::string, FacetValue>;  // ordered by key bytes

  FacetValue() = default;  // Null
  static FacetValue null() { return {}; }
  static FacetValue boolean(bool flag) { return FacetValue(Variant(std::in_place_index<1>, flag)); }
  static FacetValue integer(std::int64_t n) { return FacetValue(Variant(std::in_place_index<2>, n)); }
  static FacetValue text(std::string text) { return FacetValue(Variant(std::in_place_index<3>, std::move(text))); }
  static FacetValue bytes(platform::Bytes bytes) { return FacetValue(Variant(std::in_place_index<4>, std::move(bytes))); }
  static FacetValue array(Array items) { return FacetValue(Variant(std::in_place_index<5>, std::move(items))); }
  static FacetValue map(Map entries) { return FacetValue(Variant(std::in_place_index<6>, std::move(entries))); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool as_bool() const;
  std::int64_t as_integer() const;
  const std::string& as_text() const;
  const platform::Bytes& as_bytes() const;
  const Array& as_array() const;
  const Map& as_map() const;

  friend bool operator==(const FacetValue& a, const FacetValue& b);

 private:
  using Variant = std::variant<std::monostate, bool, std::int64_t, std::string, platform::Bytes, Array, Map>;
  explicit FacetValue(Variant value) : value_(std::move(value)) {}
  Variant value_;
};

struct PackageFacet {
  std::string schema;
  FacetValue value;

  friend bool operator==(const PackageFacet&, const PackageFacet&) = default;
};

// A package's facets by facet name, ordered by name.
using Facets = std::map<std::string, PackageFacet>;

struct FacetError {
  enum class Kind { InvalidFacetName, InvalidFacetSchema, TooManyFacets, StructuralLimit, EncodedTooLarge, Unsupported };
  Kind kind = Kind::Unsupported;
  std::string subject;  // the name, the schema, the facet's name (StructuralLimit) or the reason (Unsupported)
  std::string limit;    // StructuralLimit: which limit, e.g. "text is too long"

  std::string display() const;
};

// A generic CBOR value read from a package body as a facet value. Tags around any item are
// dropped and null and undefined both become Null; floats, integers outside the signed 64-bit
// range and maps with a key that is not text are refused. When a text key repeats, the later
// entry wins and the earlier value is not looked at.
platform::Result<FacetValue, FacetError> from_cbor(const platform::cbor::Value& value);

// The checks of every package: the count, then per facet in name order its name, schema and
// value (the value counter shared across facets), then the size of the canonical encoding.
platform::Result<void, FacetError> validate_facets(const Facets& facets);
platform::Result<void, FacetError> validate_name(std::string_view name);
platform::Result<void, FacetError> validate_schema(std::string_view schema);
platform::Result<void, FacetError> validate_value(std::string_view facet_name, const FacetValue& value, std::size_t depth,
                                                  std::size_t& counter);

canonical_cbor::Value value_cbor(const FacetValue& value);
// {"schema": text, "value": value_cbor(value)}
canonical_cbor::Value facet_cbor(const PackageFacet& facet);
// The facets map's canonical form: facet name to facet_cbor.
canonical_cbor::Value facets_cbor(const Facets& facets);

// A JSON value as decode_human reads it, seen through the JSON reader that holds it. The reader
// also reads the nested typed values of an "array" or "map" (objects of "type" and "value") and
// supplies its own messages for them.
class HumanValue {
 public:
  virtual bool is_null() const = 0;
  virtual std::optional<bool> boolean() const = 0;
  // A JSON integer without fraction or exponent from -2^63 to 2^63-1; nullopt for anything else.
  virtual std::optional<std::int64_t> integer() const = 0;
  virtual std::optional<std::string_view> string() const = 0;
  // The elements of a JSON array read as typed facet values, or the reader's error text.
  virtual platform::Result<FacetValue::Array, std::string> typed_elements() const = 0;
  // The members of a JSON object read as typed facet values, or the reader's error text.
  virtual platform::Result<FacetValue::Map, std::string> typed_members() const = 0;

 protected:
  ~HumanValue() = default;
};

// The value of a typed facet value in JSON ({"type": ..., "value": ...}) by its type text.
platform::Result<FacetValue, std::string> decode_human(std::string_view type, const HumanValue& value);

// A typed facet value in JSON: an object of exactly the keys "type" (a string) and "value" (the
// later of repeated keys counting), whose value decode_human reads. The elements of an "array" and
// the member values of a "map" are typed values in turn.
platform::Result<FacetValue, std::string> from_json(const platform::json::Value& value);

}  // namespace pelmoric::facets
