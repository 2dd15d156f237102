#pragma once
// Number text of the style parsers: correctly rounded conversions and the shortest decimal form.
#include <optional>
#include <string>
#include <string_view>

namespace ulvo::style::numbers {

// The whole text as a decimal (optional sign, digits, optional fraction and exponent, or the
// words for infinity and not-a-number), correctly rounded to f32. A leading `+` is accepted once.
// Values beyond the f32 range come back infinite, values below it as a signed zero.
std::optional<float> parse_f32(std::string_view text) noexcept;
// The same for f64.
std::optional<double> parse_f64(std::string_view text) noexcept;

// The shortest decimal that reads back to the same f32, never in exponent notation
// (16 gives "16", 1.5 gives "1.5").
std::string shortest(float value);

// The nearest f32 of a f64, with values beyond the largest finite f32 clamped to it.
float clamp_to_f32(double value) noexcept;

}  // namespace ulvo::style::numbers
