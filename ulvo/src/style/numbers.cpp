#include "style/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ulvo::style::numbers {

namespace {

std::string_view without_plus(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // A second sign is not a number.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
  }
  return text;
}

// For a decimal that is out of range even for f64: whether it is huge (rather than tiny), from
// the position of its first significant digit and its exponent.
bool overflows(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  long long position = 0;  // decimal exponent of the first significant digit, plus one
  bool seen_point = false;
  bool significant = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      if (!significant && c != '0') significant = true;
      if (!seen_point && significant) ++position;
      if (seen_point && !significant) --position;
    } else {
      break;
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}

// The whole text read by from_chars: the value, "out of range", or not a number at all.
template <class T>
struct Reading {
  std::optional<T> value;
  bool out_of_range = false;
};

template <class T>
Reading<T> read_whole(std::string_view text) noexcept {
  Reading<T> reading;
  if (text.empty()) return reading;
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return reading;
  if (ec == std::errc()) reading.value = value;
  reading.out_of_range = ec == std::errc::result_out_of_range;
  return reading;
}

}  // namespace

std::optional<double> parse_f64(std::string_view text) noexcept {
  text = without_plus(text);
  const Reading<double> reading = read_whole<double>(text);
  if (!reading.out_of_range) return reading.value;
  const bool negative = text.front() == '-';
  const double magnitude = overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

std::optional<float> parse_f32(std::string_view text) noexcept {
  text = without_plus(text);
  const Reading<float> reading = read_whole<float>(text);
  if (!reading.out_of_range) return reading.value;
  // Out of the f32 range: round the f64 reading, which holds every such value but the extreme.
  const std::optional<double> wide = parse_f64(text);
  if (!wide) return std::nullopt;
  // Half a unit in the last place above the largest finite f32 rounds to infinity.
  constexpr double limit = 0x1.ffffffp127;
  if (std::fabs(*wide) >= limit) {
    return *wide < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(*wide);
}

std::string shortest(float value) {
  // The shortest digits come in scientific form ("1.5e+00", "1e+20"); they are then written out
  // with the point in place.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = sci.find('e');
  if (e == std::string_view::npos) return std::string(sci);  // inf or nan
  std::string_view mantissa = sci.substr(0, e);
  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  // The value is 0.d1d2... times ten to the power of `point`.
  const int point = exponent + 1;
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

float clamp_to_f32(double value) noexcept {
  constexpr double largest = 3.4028234663852886e38;
  if (value > largest) value = largest;
  if (value < -largest) value = -largest;
  return static_cast<float>(value);
}

}  // namespace ulvo::style::numbers
