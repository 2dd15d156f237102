// Typed facet values read from JSON trees.
#include <map>
#include <string_view>

#include "pelmoric/facets.hpp"
#include "pelmoric/json_records.hpp"
#include "pelmoric/records.hpp"
#include "platform/json/json.hpp"

namespace pelmoric::facets {
namespace {

using platform::json::Kind;
using platform::json::Value;

// "invalid type: {}, expected {}" for a value that is not of the kind a typed value needs.
std::string wrong_kind(const Value& value, std::string_view expected) {
  // The value is wrapped as a source only so that json_records can build the error; its message
  // text is all that is kept.
  json_records::TreeSource source(value);
  const Kind kind = *source.peek();
  return json_records::wrong_type(source, kind, expected).message;
}

// The members of an object by key, the later of repeated keys replacing the earlier unseen.
std::map<std::string_view, Value> latest_members(const Value& object) {
  // Keys are views, so the map must not outlive the text they point into.
  std::map<std::string_view, Value> members;
  for (const auto member : object.members()) members.insert_or_assign(member.key(), member.value());
  return members;
}

// Answers a decoder's questions about one JSON value. The scalar accessors give nullopt for
// another kind, while the two container accessors give an error text.
class JsonHuman final : public HumanValue {
 public:
  explicit JsonHuman(const Value& value) : value_(value) {}

  bool is_null() const override { return value_.kind() == Kind::Null; }
  std::optional<bool> boolean() const override {
    if (value_.kind() != Kind::Bool) return std::nullopt;
    return value_.as_bool();
  }
  std::optional<std::int64_t> integer() const override {
    if (value_.kind() == Kind::Signed) return value_.as_signed();
    // An unsigned number counts as an integer up to 9223372036854775807; one more gives nullopt
    // instead of wrapping to a negative.
    if (value_.kind() == Kind::Unsigned && value_.as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(value_.as_unsigned());
    }
    return std::nullopt;
  }
  std::optional<std::string_view> string() const override {
    if (value_.kind() != Kind::String) return std::nullopt;
    return value_.as_string();
  }
  platform::Result<FacetValue::Array, std::string> typed_elements() const override {
    if (value_.kind() != Kind::Array) return platform::unexpected(wrong_kind(value_, "a sequence"));
    FacetValue::Array items;
    items.reserve(value_.size());
    for (const auto element : value_.elements()) {
      // Each element must itself be a type and value object, so nesting recurses through
      // from_json. The first bad element ends the loop and its error is passed up unchanged.
      auto item = from_json(element);
      if (!item) return platform::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  }
  platform::Result<FacetValue::Map, std::string> typed_members() const override {
    if (value_.kind() != Kind::Object) return platform::unexpected(wrong_kind(value_, "a map"));
    FacetValue::Map entries;
    // Members are visited in key order, not document order, so with bad members "b" and "a" the
    // error reported is that of "a".
    for (const auto& [key, member] : latest_members(value_)) {
      auto item = from_json(member);
      if (!item) return platform::unexpected(std::move(item.error()));
      entries.emplace(std::string(key), std::move(*item));
    }
    return entries;
  }

 private:
  // Held by reference, so the value must outlive this object. from_json keeps it in its local map
  // for the whole decode_human call.
  const Value& value_;
};

}  // namespace

platform::Result<FacetValue, std::string> from_json(const Value& value) {
  constexpr std::string_view kTwoKeys = "facet JSON value requires exactly type and value";
  if (value.kind() != Kind::Object) return platform::unexpected(wrong_kind(value, "a map"));
  const auto members = latest_members(value);
  // Counted after repeated keys are merged: {"type":"x","type":"y","value":1} has two members and
  // passes with type "y".
  if (members.size() != 2) return platform::unexpected(std::string(kTwoKeys));
  const auto type = members.find("type");
  if (type == members.end() || type->second.kind() != Kind::String) {
    return platform::unexpected(std::string("facet JSON value requires a string type"));
  }
  const auto inner = members.find("value");
  // Reached when the second key is something else, as in {"type":"x","val":1}.
  if (inner == members.end()) return platform::unexpected(std::string(kTwoKeys));
  return decode_human(type->second.as_string(), JsonHuman(inner->second));
}

}  // namespace pelmoric::facets
