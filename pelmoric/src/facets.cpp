/*
 * Converts, checks and encodes the typed values a package carries as facets. Values enter from a
 * CBOR tree through from_cbor, or from a human form with a declared type through decode_human, and
 * both give a FacetValue. validate_facets then checks names, schemas and value limits, and last of
 * all encodes the whole set to measure it. value_cbor, facet_cbor and facets_cbor build the tree
 * for that encoding from the inside out. Failures are returned, as a FacetError or, from
 * decode_human, as a plain message.
 */
#include "pelmoric/facets.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "platform/base64/base64.hpp"
#include "platform/cbor/value.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric::facets {

namespace {

using platform::unexpected;

// What `subject` holds depends on the kind: the offending name or schema, or the reason for
// Unsupported. display() reads `limit` for StructuralLimit alone.
FacetError error(FacetError::Kind kind, std::string subject = {}, std::string limit = {}) {
  return FacetError{kind, std::move(subject), std::move(limit)};
}

FacetError unsupported(const char* reason) {
  return error(FacetError::Kind::Unsupported, reason);
}

FacetError structural(std::string_view facet_name, const char* limit) {
  return error(FacetError::Kind::StructuralLimit, std::string(facet_name), limit);
}

bool label_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool schema_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '@' || c == '_';
}

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes) return false;
  for (char c : label) {
    if (!label_byte(c)) return false;
  }
  // Hyphens may only join: "a-b" passes, while "-a", "a-" and "a--b" fail. front() and back() rely
  // on the empty label having been turned away above.
  return label.front() != '-' && label.back() != '-' && label.find("--") == std::string_view::npos;
}

}  // namespace

// Each accessor needs the matching kind, so callers look at kind() first. The numbers given to
// std::get follow the order of the alternatives in value_; reordering those means changing all six
// accessors.
bool FacetValue::as_bool() const {
  PEL_ASSERT(kind() == Kind::Bool);
  return std::get<1>(value_);
}

std::int64_t FacetValue::as_integer() const {
  PEL_ASSERT(kind() == Kind::Integer);
  return std::get<2>(value_);
}

const std::string& FacetValue::as_text() const {
  PEL_ASSERT(kind() == Kind::Text);
  return std::get<3>(value_);
}

const platform::Bytes& FacetValue::as_bytes() const {
  PEL_ASSERT(kind() == Kind::Bytes);
  return std::get<4>(value_);
}

const FacetValue::Array& FacetValue::as_array() const {
  PEL_ASSERT(kind() == Kind::Array);
  return std::get<5>(value_);
}

const FacetValue::Map& FacetValue::as_map() const {
  PEL_ASSERT(kind() == Kind::Map);
  return std::get<6>(value_);
}

bool operator==(const FacetValue& a, const FacetValue& b) {
  return a.value_ == b.value_;
}

std::string FacetError::display() const {
  switch (kind) {
    case Kind::InvalidFacetName:
      return fmt::format("facet name {} is not a lowercase dotted identifier with at least two segments",
                         platform::quoted(subject));
    case Kind::InvalidFacetSchema: return fmt::format("facet schema {} is invalid", platform::quoted(subject));
    case Kind::TooManyFacets: return fmt::format("package contains more than {} facets", kMaxFacets);
    case Kind::StructuralLimit:
      return fmt::format("facet {} exceeds a structural limit: {}", platform::quoted(subject), limit);
    case Kind::EncodedTooLarge: return fmt::format("facets exceed the {} byte canonical encoding limit", kMaxEncodedBytes);
    case Kind::Unsupported: return fmt::format("unsupported facet value: {}", subject);
  }
  return {};
}

platform::Result<FacetValue, FacetError> from_cbor(const platform::cbor::Value& input) {
  using Kind = platform::cbor::Value::Kind;
  const auto& v = input.untagged();
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Undefined: return FacetValue::null();
    case Kind::Bool: return FacetValue::boolean(v.boolean());
    case Kind::Unsigned:
    case Kind::Negative: {
      // CBOR stores a negative integer as an argument n that stands for -1 - n, so -5 arrives as
      // 4. One bound therefore serves both signs: the largest accepted argument, INT64_MAX, gives
      // INT64_MAX or INT64_MIN, and -1 - n cannot overflow.
      if (v.argument() > static_cast<std::uint64_t>(INT64_MAX)) {
        return unexpected(unsupported("integer outside signed 64-bit range"));
      }
      const auto n = static_cast<std::int64_t>(v.argument());
      return FacetValue::integer(v.kind() == Kind::Unsigned ? n : -1 - n);
    }
    case Kind::Text: return FacetValue::text(std::string(v.text()));
    case Kind::Bytes: return FacetValue::bytes(platform::Bytes(v.bytes().begin(), v.bytes().end()));
    case Kind::Float:
    case Kind::Tag: return unexpected(unsupported("CBOR tags or floating point"));
    case Kind::Array: {
      FacetValue::Array items;
      items.reserve(v.items().size());
      for (const auto& item : v.items()) {
        auto converted = from_cbor(item);
        if (!converted) return unexpected(std::move(converted.error()));
        items.push_back(std::move(*converted));
      }
      return FacetValue::array(std::move(items));
    }
    case Kind::Map: {
      const auto& entries = v.entries();
      // The last entry of each text key is the one that counts.
      std::unordered_map<std::string_view, std::size_t> last;
      // First pass: note the last index of each text key. For the keys a, b, a this leaves a at 2
      // and b at 1, so the second pass drops entry 0.
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& key = entries[i].key.untagged();
        if (key.is(Kind::Text)) last[key.text()] = i;
      }
      FacetValue::Map map;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& key = entries[i].key.untagged();
        // Must come before the lookup below, because the first pass recorded no index for such a
        // key and find() would return end().
        if (!key.is(Kind::Text)) return unexpected(unsupported("non-text map key"));
        // A superseded entry is dropped before its value is converted, so an unsupported value
        // there, such as a float, does not fail the map.
        if (last.find(key.text())->second != i) continue;
        auto converted = from_cbor(entries[i].value);
        if (!converted) return unexpected(std::move(converted.error()));
        map.emplace(std::string(key.text()), std::move(*converted));
      }
      return FacetValue::map(std::move(map));
    }
  }
  return unexpected(unsupported("CBOR tags or floating point"));
}

platform::Result<void, FacetError> validate_name(std::string_view name) {
  // At least one dot is required: "a" fails here, "a.b" goes on to the labels.
  bool ok = name.size() <= kMaxNameBytes && name.find('.') != std::string_view::npos;
  // Checks the labels between the dots. In "ab.cd", start 0 takes "ab" and start 3 takes "cd",
  // where no further dot ends the loop. Empty labels, as in ".a", "a..b" or "a.", fail in
  // valid_label; after a trailing dot, start equals the size, for which substr gives an empty view
  // and does not throw.
  for (std::size_t start = 0; ok;) {
    const std::size_t dot = name.find('.', start);
    ok = valid_label(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!ok) return unexpected(error(FacetError::Kind::InvalidFacetName, std::string(name)));
  return {};
}

// Only the length and the set of characters are checked; unlike a name, a schema may hold
// uppercase letters and needs no dot.
platform::Result<void, FacetError> validate_schema(std::string_view schema) {
  bool ok = !schema.empty() && schema.size() <= kMaxSchemaBytes;
  for (char c : schema) ok = ok && schema_byte(c);
  if (!ok) return unexpected(error(FacetError::Kind::InvalidFacetSchema, std::string(schema)));
  return {};
}

// Walks the value depth first and returns the first limit broken. Every value visited adds one to
// `counter`, containers included, so an array of two integers costs three. Map keys are held to a
// length but not counted.
platform::Result<void, FacetError> validate_value(std::string_view facet_name, const FacetValue& value, std::size_t depth,
                                                  std::size_t& counter) {
  using Kind = FacetValue::Kind;
  // Counted on entry, before any children, so the walk stops at the first value past the limit.
  if (++counter > kMaxValues) return unexpected(structural(facet_name, "too many values"));
  if (depth > kMaxDepth) return unexpected(structural(facet_name, "nesting is too deep"));
  switch (value.kind()) {
    case Kind::Text:
      if (value.as_text().size() > kMaxStringBytes) return unexpected(structural(facet_name, "text is too long"));
      break;
    case Kind::Bytes:
      if (value.as_bytes().size() > kMaxStringBytes) return unexpected(structural(facet_name, "byte string is too long"));
      break;
    case Kind::Array:
      // The size is tested before the elements are visited, so an oversized array is refused
      // without walking it.
      if (value.as_array().size() > kMaxEntries) return unexpected(structural(facet_name, "array is too large"));
      for (const auto& item : value.as_array()) {
        if (auto ok = validate_value(facet_name, item, depth + 1, counter); !ok) return ok;
      }
      break;
    case Kind::Map:
      if (value.as_map().size() > kMaxEntries) return unexpected(structural(facet_name, "map is too large"));
      for (const auto& [key, item] : value.as_map()) {
        if (key.size() > kMaxKeyBytes) return unexpected(structural(facet_name, "map key is too long"));
        if (auto ok = validate_value(facet_name, item, depth + 1, counter); !ok) return ok;
      }
      break;
    case Kind::Null:
    case Kind::Bool:
    case Kind::Integer: break;
  }
  return {};
}

platform::Result<void, FacetError> validate_facets(const Facets& facets) {
  if (facets.size() > kMaxFacets) return unexpected(error(FacetError::Kind::TooManyFacets));
  // One counter for all facets: kMaxValues bounds the package as a whole, while the depth starts
  // again at 1 for each facet.
  std::size_t counter = 0;
  for (const auto& [name, facet] : facets) {
    if (auto ok = validate_name(name); !ok) return ok;
    if (auto ok = validate_schema(facet.schema); !ok) return ok;
    if (auto ok = validate_value(name, facet.value, 1, counter); !ok) return ok;
  }
  // Comes last because value_cbor recurses without a limit of its own; by now every value is known
  // to be within kMaxDepth. The bytes serve only to be measured and are then dropped.
  platform::Bytes encoded;
  canonical_cbor::encode_into(facets_cbor(facets), encoded);
  if (encoded.size() > kMaxEncodedBytes) return unexpected(error(FacetError::Kind::EncodedTooLarge));
  return {};
}

canonical_cbor::Value value_cbor(const FacetValue& value) {
  using Kind = FacetValue::Kind;
  using canonical_cbor::Value;
  switch (value.kind()) {
    case Kind::Null: return Value::null();
    case Kind::Bool: return Value::boolean(value.as_bool());
    case Kind::Integer: {
      const std::int64_t n = value.as_integer();
      // CBOR keeps unsigned and negative integers apart, and zero belongs with the unsigned. A
      // negative n is passed on as it is, so INT64_MIN is not negated here.
      return n >= 0 ? Value::uint(static_cast<std::uint64_t>(n)) : Value::negative(n);
    }
    case Kind::Text: return Value::text(value.as_text());
    case Kind::Bytes: return Value::bytes(value.as_bytes());
    case Kind::Array: {
      std::vector<Value> items;
      items.reserve(value.as_array().size());
      for (const auto& item : value.as_array()) items.push_back(value_cbor(item));
      return Value::array(std::move(items));
    }
    case Kind::Map: {
      std::vector<std::pair<std::string, Value>> entries;
      entries.reserve(value.as_map().size());
      for (const auto& [key, item] : value.as_map()) entries.emplace_back(key, value_cbor(item));
      return Value::map(std::move(entries));
    }
  }
  return Value::null();
}

// A facet becomes a map of two entries, "schema" and "value". These keys are part of the encoding,
// so they count towards kMaxEncodedBytes too.
canonical_cbor::Value facet_cbor(const PackageFacet& facet) {
  std::vector<std::pair<std::string, canonical_cbor::Value>> entries;
  entries.emplace_back("schema", canonical_cbor::Value::text(facet.schema));
  entries.emplace_back("value", value_cbor(facet.value));
  return canonical_cbor::Value::map(std::move(entries));
}

// Keyed by facet name. validate_facets measures this very tree, so a change of shape here or in
// facet_cbor also shifts which packages fit the byte limit.
canonical_cbor::Value facets_cbor(const Facets& facets) {
  std::vector<std::pair<std::string, canonical_cbor::Value>> entries;
  entries.reserve(facets.size());
  for (const auto& [name, facet] : facets) entries.emplace_back(name, facet_cbor(facet));
  return canonical_cbor::Value::map(std::move(entries));
}

// The declared type picks the branch, by exact name, and the value has to suit it. The same string
// can thus mean two things: "AQI=" stays four characters under "text" and becomes the bytes 1 and
// 2 under "bytes".
platform::Result<FacetValue, std::string> decode_human(std::string_view type, const HumanValue& value) {
  // Serves two cases: a type name that no branch knows, and "null" declared for a value that is
  // not null.
  auto mismatched = [&] {
    return unexpected(fmt::format("unknown or mismatched facet value type {}", platform::quoted(type)));
  };
  if (type == "null") {
    if (!value.is_null()) return mismatched();
    return FacetValue::null();
  }
  if (type == "boolean") {
    const auto flag = value.boolean();
    // Tests whether there is a boolean at all, not which one; a value of false passes and is
    // returned.
    if (!flag) return unexpected(std::string("invalid boolean facet"));
    return FacetValue::boolean(*flag);
  }
  if (type == "integer") {
    const auto n = value.integer();
    if (!n) return unexpected(std::string("invalid integer facet"));
    return FacetValue::integer(*n);
  }
  if (type == "text") {
    const auto text = value.string();
    if (!text) return unexpected(std::string("invalid text facet"));
    return FacetValue::text(std::string(*text));
  }
  if (type == "bytes") {
    const auto text = value.string();
    if (!text) return unexpected(std::string("invalid byte-string facet"));
    auto decoded = platform::base64::decode(*text);
    if (!decoded) return unexpected(decoded.error().display_detailed());
    return FacetValue::bytes(std::move(*decoded));
  }
  if (type == "array") {
    // The elements arrive already converted to facet values, or as one error message that is
    // handed on unchanged.
    auto items = value.typed_elements();
    if (!items) return unexpected(std::move(items.error()));
    return FacetValue::array(std::move(*items));
  }
  if (type == "map") {
    auto members = value.typed_members();
    if (!members) return unexpected(std::move(members.error()));
    return FacetValue::map(std::move(*members));
  }
  return mismatched();
}

}  // namespace pelmoric::facets
