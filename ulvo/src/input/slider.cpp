/*
 * Turns the decimal text of a range control into integers and back, so that stepping is done on
 * whole numbers. RangeSpec::for_node reads min, max and step and brings them to one shared power
 * of ten. The other RangeSpec methods take and return integers at that scale: value snaps text to
 * a step, key moves a value, and format prints it. Text that does not parse yields nullopt or a
 * midpoint, while a range whose max lies below its min aborts the program.
 */
#include "ulvo/input/slider.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "ulvo/input/controls.hpp"

namespace ulvo::input::slider {

namespace {

// Scaling by at most 10^9 gives less than 10^24, which fits Wide with plenty of room.
constexpr std::int64_t LIMIT = 1'000'000'000'000'000;  // 10^15: no value reaches it

using Wide = __int128;

Wide pow10(unsigned n) {
  Wide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string wide_text(Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Adding one before negating keeps the most negative Wide from overflowing, since it has no
  // positive counterpart.
  unsigned __int128 a = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (a > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
    a /= 10;
  }
  return negative ? "-" + digits : digits;
}

[[noreturn]] void min_above_max(Wide min, Wide max) {
  std::fputs(fmt::format("min > max. min = {}, max = {}\n", wide_text(min), wide_text(max)).c_str(), stderr);
  std::abort();
}

// Steps from min, rounded to the nearest in double precision, halves away from zero.
std::int64_t nearest_steps(double steps) { return static_cast<std::int64_t>(std::round(steps)); }

}  // namespace

// Returns the digits as one integer plus the count of digits after the point: "-1.50" gives {-150,
// 2} and ".5" gives {5, 1}. A lone sign, "5." and a second point give nullopt.
std::optional<std::pair<std::int64_t, std::uint8_t>> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  std::int64_t value = 0;
  bool point = false;
  unsigned fraction = 0;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (point && ++fraction > 9) return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the multiplication above starts below 10^15 and cannot
    // overflow.
    if (value >= LIMIT) return std::nullopt;
  }
  if (point && fraction == 0) return std::nullopt;
  return std::pair{negative ? -value : value, static_cast<std::uint8_t>(fraction)};
}

// With max "10" and step "0.25" the scale is two decimals and the result is min 0, max 1000, step
// 25. A missing attribute takes its default, but a malformed one rejects the whole range.
std::optional<RangeSpec> RangeSpec::for_node(const document::Document& document, document::NodeId node) {
  const document::Node* n = document.node(node);
  const document::Element* e = n != nullptr ? n->element() : nullptr;
  if (e == nullptr || snapshot::Control::of(e->name, e->attribute("type")) != snapshot::Control::Range) {
    return std::nullopt;
  }
  std::pair<std::int64_t, std::uint8_t> parts[3] = {{0, 0}, {100, 0}, {1, 0}};
  const char* names[3] = {"min", "max", "step"};
  for (int i = 0; i < 3; ++i) {
    if (auto text = e->attribute(names[i])) {
      auto parsed = decimal(*text);
      if (!parsed) return std::nullopt;
      parts[i] = *parsed;
    }
  }
  const std::uint8_t decimals = std::max({parts[0].second, parts[1].second, parts[2].second});
  std::int64_t scaled[3];
  for (int i = 0; i < 3; ++i) {
    const Wide v = Wide{parts[i].first} * pow10(decimals - parts[i].second);
    // Must come before the narrowing cast, because scaling can push a valid number past 64 bits.
    if (v >= LIMIT || v <= -LIMIT) return std::nullopt;
    scaled[i] = static_cast<std::int64_t>(v);
  }
  // A step of at least 1 is what lets the other methods divide by it.
  if (scaled[1] < scaled[0] || scaled[2] < 1) return std::nullopt;
  return RangeSpec{scaled[0], scaled[1], scaled[2], decimals};
}

// The highest value reachable in whole steps: 0 to 10 by 3 ends at 9, not 10.
std::int64_t RangeSpec::last() const noexcept { return min + (max - min) / step * step; }

std::int64_t RangeSpec::value(const RangeSpec& spec, std::optional<std::string_view> text) {
  std::optional<std::pair<std::int64_t, std::uint8_t>> parsed;
  if (text) parsed = decimal(*text);
  if (!parsed) {
    if (spec.max < spec.min) min_above_max(spec.min, spec.max);
    const std::int64_t span = spec.max - spec.min;
    const std::int64_t q = span / spec.step;
    const std::int64_t r = nearest_steps(static_cast<double>(span) / 2.0 / static_cast<double>(spec.step));
    // Missing or malformed text lands near the middle; the cap q keeps it from passing last().
    return spec.min + std::min(q, r) * spec.step;
  }
  const auto [digits, k] = *parsed;
  Wide min = spec.min, max = spec.max, step = spec.step, v = digits;
  // The coarser side is scaled up so no digit is lost. For "2.5" on 0 to 10 by 1, the range
  // becomes 0 to 100 by 10 and v is 25, which rounds to step 3.
  if (k > spec.decimals) {
    const Wide f = pow10(k - spec.decimals);
    min *= f;
    max *= f;
    step *= f;
  } else {
    v *= pow10(spec.decimals - k);
  }
  if (max < min) min_above_max(min, max);
  const Wide offset = std::clamp(v, min, max) - min;
  Wide q = offset / step;
  if (2 * (offset % step) >= step) ++q;
  // Rounding up can pass the last whole step: "10" on 0 to 10 by 4 gives q 3, which is cut to 2,
  // so the result is 8.
  q = std::min<Wide>(q, (spec.max - spec.min) / spec.step);
  return static_cast<std::int64_t>(spec.min + q * spec.step);
}

// Returns nullopt for a key it does not handle. A handled key at the end of the range returns the
// unchanged value instead, so callers can tell the two apart.
std::optional<std::int64_t> RangeSpec::key(const RangeSpec& spec, std::int64_t current, std::string_view key,
                                           bool rtl) {
  const std::int64_t last = spec.last();
  if (last < spec.min) min_above_max(spec.min, spec.max);
  if (key == "Home") return spec.min;
  if (key == "End") return last;
  std::int64_t steps = 0;
  if (key == "ArrowUp") steps = 1;
  else if (key == "ArrowDown") steps = -1;
  else if (key == "ArrowRight") steps = rtl ? -1 : 1;
  else if (key == "ArrowLeft") steps = rtl ? 1 : -1;
  else if (key == "PageUp") steps = 10;
  else if (key == "PageDown") steps = -10;
  else return std::nullopt;
  const Wide moved = Wide{current} + Wide{steps} * spec.step;
  return static_cast<std::int64_t>(std::clamp<Wide>(moved, spec.min, last));
}

std::string RangeSpec::format(const RangeSpec& spec, std::int64_t value) {
  // Kept apart because integer division drops the sign of small values: -5 at one decimal must
  // print "-0.5".
  const char* sign = value < 0 ? "-" : "";
  const std::uint64_t a = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (spec.decimals == 0) return fmt::format("{}{}", sign, a);
  const auto unit = static_cast<std::uint64_t>(pow10(spec.decimals));
  // The remainder is padded with zeros to the full width, so 1005 at two decimals prints "10.05"
  // and not "10.5".
  return fmt::format("{}{}.{:0{}}", sign, a / unit, a % unit, spec.decimals);
}

bool rtl(const document::Document& document, document::NodeId node) {
  for (std::optional<document::NodeId> at = node; at; at = document.parent(*at)) {
    const document::Node* n = document.node(*at);
    if (n == nullptr) return false;
    // The nearest dir attribute decides, whatever it holds, so "ltr" inside an "rtl" parent ends
    // the search with false.
    if (auto dir = n->attribute("dir")) return *dir == "rtl";
  }
  return false;
}

}  // namespace ulvo::input::slider
