#pragma once
// Records read strictly from a document, whatever its format. Each record type has one
// declarative field table: its name and its fields in declaration order, each with its presence
// and the member it fills. Two drivers apply the record rules to a map or an array that a format
// supplies entry by entry:
//   - map form: a key the record does not have is refused ("unknown field"), a key given twice
//     is refused before its value is looked at ("duplicate field"), and after the last entry the
//     first required field that did not occur is named ("missing field");
//   - array form: element i fills the field at position i; defaulted fields may be left off the
//     end, and an array that ends before any other field is refused ("invalid length").
// How a value of each member type is read (and whether null stands for absence, which only an
// optional member allows) is the format's business; the texts below are shared.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/support/result.hpp"

namespace pelmoric::records {

enum class Presence : std::uint8_t {
  Required,   // in every form
  Optional,   // may be missing from a map (then absent); an array must hold it
  Defaulted,  // may be missing from a map and left off the end of an array; then its default
};

struct FieldInfo {
  std::string_view name;
  Presence presence;
};

// A record's name and fields, as its table gives them.
class Shape {
 public:
  constexpr Shape(std::string_view name, std::span<const FieldInfo> fields) : name_(name), fields_(fields) {}

  std::string_view name() const { return name_; }
  std::size_t size() const { return fields_.size(); }
  const FieldInfo& field(std::size_t i) const { return fields_[i]; }
  std::optional<std::size_t> find(std::string_view key) const;

  std::string type_text() const;    // "struct Header"
  std::string length_text() const;  // "struct Header with 10 elements"
  std::string index_text() const;   // "field index 0 <= i < 10"
  std::string field_list() const;   // the field names as name_list gives them

 private:
  std::string_view name_;
  std::span<const FieldInfo> fields_;
};

// "`a`" for one name, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
std::string name_list(std::span<const std::string_view> names);

// The record texts.
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_field(std::string_view key, const Shape& shape);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

// How a found item is described in "invalid type" and "invalid value".
namespace found {
std::string boolean(bool flag);
std::string integer(std::uint64_t n);
// The negative integer -1 - n, beyond the signed 64-bit range as "integer `{}` as i128".
std::string negative(std::uint64_t n);
std::string floating(double x);
std::string string(std::string_view text);  // "string" and the text in its quoted form
}  // namespace found

// One entry of a field table: the field's name and presence, and the member it fills.
template <class R, class T>
struct Field {
  FieldInfo info;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> required(std::string_view name, T R::*member) {
  return {{name, Presence::Required}, member};
}
template <class R, class T>
constexpr Field<R, T> optional(std::string_view name, T R::*member) {
  return {{name, Presence::Optional}, member};
}
// The default is the member's value in a value-initialised record.
template <class R, class T>
constexpr Field<R, T> defaulted(std::string_view name, T R::*member) {
  return {{name, Presence::Defaulted}, member};
}

// Specialised for each record type R:
//   static constexpr std::string_view name = "Header";
//   static constexpr auto fields = std::tuple(required("profile", &Header::profile), ...);
template <class R>
struct Table;

template <class R>
concept Record = requires {
  Table<R>::name;
  Table<R>::fields;
};

namespace detail {
template <class R>
inline constexpr auto infos = std::apply(
    [](const auto&... field) { return std::array<FieldInfo, sizeof...(field)>{field.info...}; }, Table<R>::fields);
}  // namespace detail

template <Record R>
constexpr Shape shape_of() {
  return Shape(Table<R>::name, detail::infos<R>);
}

// Calls f with the member of `record` that field `index` fills; f returns the same type for
// every member.
template <Record R, class F>
auto with_field(R& record, std::size_t index, F&& f) {
  PEL_ASSERT(index < std::tuple_size_v<std::remove_cvref_t<decltype(Table<R>::fields)>>);
  return std::apply(
      [&](const auto&... field) {
        using Out = std::invoke_result_t<F&, decltype(record.*(std::get<0>(Table<R>::fields).member))>;
        Out out{};
        std::size_t i = 0;
        ((i++ == index ? void(out = f(record.*(field.member))) : void()), ...);
        return out;
      },
      Table<R>::fields);
}

// A map key as the format gave it: a name, or a field position.
struct Key {
  std::string name;
  std::optional<std::uint64_t> position;
};

// Reads a record from a map. `Map` supplies the entries:
//   using Error = ...;
//   platform::Result<std::optional<Key>, Error> next_key();  // nullopt after the last entry
//   template <class T> platform::Result<void, Error> value(T& member);  // the entry's value
//   Error fail(std::string text);  // a record fault
template <Record R, class Map>
platform::Result<R, typename Map::Error> read_map(Map& map) {
  static constexpr Shape shape = shape_of<R>();
  R record{};
  std::array<bool, detail::infos<R>.size()> seen{};
  for (;;) {
    auto key = map.next_key();
    if (!key) return platform::unexpected(std::move(key.error()));
    if (!*key) break;
    std::size_t index;
    if ((*key)->position) {
      if (*(*key)->position >= shape.size()) {
        return platform::unexpected(map.fail(invalid_value(found::integer(*(*key)->position), shape.index_text())));
      }
      index = static_cast<std::size_t>(*(*key)->position);
    } else {
      const auto named = shape.find((*key)->name);
      if (!named) return platform::unexpected(map.fail(unknown_field((*key)->name, shape)));
      index = *named;
    }
    if (seen[index]) return platform::unexpected(map.fail(duplicate_field(shape.field(index).name)));
    seen[index] = true;
    auto read = with_field(record, index, [&](auto& member) { return map.value(member); });
    if (!read) return platform::unexpected(std::move(read.error()));
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (!seen[i] && shape.field(i).presence == Presence::Required) {
      return platform::unexpected(map.fail(missing_field(shape.field(i).name)));
    }
  }
  return record;
}

// Reads a record from an array of its values in field order. `Array` supplies the elements:
//   using Error = ...;
//   platform::Result<bool, Error> next_element();  // false once the array has ended
//   template <class T> platform::Result<void, Error> value(T& member);  // the element
//   platform::Result<void, Error> finish();  // after the last field: nothing may follow
//   Error fail(std::string text);  // a record fault
template <Record R, class Array>
platform::Result<R, typename Array::Error> read_array(Array& array) {
  static constexpr Shape shape = shape_of<R>();
  R record{};
  for (std::size_t i = 0; i < shape.size(); ++i) {
    auto more = array.next_element();
    if (!more) return platform::unexpected(std::move(more.error()));
    if (!*more) {
      for (std::size_t rest = i; rest < shape.size(); ++rest) {
        if (shape.field(rest).presence != Presence::Defaulted) {
          return platform::unexpected(array.fail(invalid_length(rest, shape.length_text())));
        }
      }
      return record;
    }
    auto read = with_field(record, i, [&](auto& member) { return array.value(member); });
    if (!read) return platform::unexpected(std::move(read.error()));
  }
  if (auto done = array.finish(); !done) return platform::unexpected(std::move(done.error()));
  return record;
}

}  // namespace pelmoric::records
