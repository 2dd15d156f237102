/*
 * Builds the English texts that report a mismatch between the data expected and the data found,
 * such as an unknown field or a wrong type. Shape renders its name and fields as phrases for the
 * expected side, the helpers in `found` render a value for the other side, and functions such as
 * invalid_type join two such phrases. Lists of alternatives pass through name_list, which sets how
 * one, two or more names are joined. The functions keep no state and return new strings.
 */
#include "pelmoric/records.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "platform/support/quote.hpp"

namespace pelmoric::records {

// Scans in field order, so if two fields share a name the lower index wins.
std::optional<std::size_t> Shape::find(std::string_view key) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == key) return i;
  }
  return std::nullopt;
}

std::string Shape::type_text() const {
  return fmt::format("struct {}", name_);
}

std::string Shape::length_text() const {
  return fmt::format("struct {} with {} elements", name_, fields_.size());
}

std::string Shape::index_text() const {
  return fmt::format("field index 0 <= i < {}", fields_.size());
}

std::string Shape::field_list() const {
  // Views are enough here, because name_list copies the text into its result before this vector
  // goes away. A shape without fields trips the assertion there.
  std::vector<std::string_view> names;
  names.reserve(fields_.size());
  for (const auto& field : fields_) names.push_back(field.name);
  return name_list(names);
}

// Needs at least one name. One gives `a`, two give `a` or `b`, three give one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names) {
  PEL_ASSERT(!names.empty());
  switch (names.size()) {
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: break;
  }
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string missing_field(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
  return fmt::format("duplicate field `{}`", field);
}

std::string unknown_field(std::string_view key, const Shape& shape) {
  return fmt::format("unknown field `{}`, expected {}", key, shape.field_list());
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  return fmt::format("unknown variant `{}`, expected {}", name, name_list(variants));
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

namespace found {

std::string boolean(bool flag) {
  return fmt::format("boolean `{}`", flag);
}

std::string integer(std::uint64_t n) {
  return fmt::format("integer `{}`", n);
}

// Takes n as the encoding of -1 - n: 0 prints as -1, and INT64_MAX prints as -9223372036854775808,
// the lowest value shown without the i128 suffix.
std::string negative(std::uint64_t n) {
  if (n <= static_cast<std::uint64_t>(INT64_MAX)) return fmt::format("integer `-{}`", n + 1);
  // Below the signed 64-bit range: -1 - n with n + 1 possibly 2^64.
  if (n == UINT64_MAX) return "integer `-18446744073709551616` as i128";
  return fmt::format("integer `-{}` as i128", n + 1);
}

// The shortest text that reads back as the same number, in positional notation, with ".0" on
// whole numbers: 1.0, 0.5, 1e300 as its 301 digits.
std::string floating(double x) {
  std::string number;
  if (std::isnan(x)) {
    number = "NaN";
  } else if (std::isinf(x)) {
    number = x < 0 ? "-inf" : "inf";
  } else {
    // fmt gives the shortest digits that read back as the same number, with an exponent for
    // very large or small ones: spell them out around the decimal point.
    const std::string shortest = fmt::format("{}", std::fabs(x));
    const auto e = shortest.find('e');
    // Without an exponent e is npos, and substr then takes the whole text.
    std::string digits = shortest.substr(0, e);
    const auto dot = digits.find('.');
    int point = static_cast<int>(dot == std::string::npos ? digits.size() : dot);  // digits before the point
    if (dot != std::string::npos) digits.erase(dot, 1);
    // The exponent moves the point. 1.5e-07 has digits 15 and point 1 - 7 = -6, giving 0.00000015;
    // 1e+300 has digit 1 and point 301, so 300 zeros follow.
    if (e != std::string::npos) point += std::stoi(shortest.substr(e + 1));
    if (point <= 0) {
      number = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      number = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      number = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    // The digits came from the absolute value, so the sign returns here. Testing signbit rather
    // than x < 0 keeps negative zero as -0.0.
    if (std::signbit(x)) number.insert(0, "-");
    if (number.find('.') == std::string::npos) number += ".0";
  }
  return fmt::format("floating point `{}`", number);
}

std::string string(std::string_view text) {
  return fmt::format("string {}", platform::quoted(text));
}

}  // namespace found

}  // namespace pelmoric::records
