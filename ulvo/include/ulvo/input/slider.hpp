#pragma once
// Range inputs: an exact fixed-point description of one slider (minimum, maximum and step as
// integers counted in units of 10^-decimals), with the snapping of a value text onto the step
// grid, the slider keys and the canonical value text. A pure function of the document, so that
// layout places the thumb with the same numbers input steps with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ulvo/document/document.hpp"

namespace ulvo::input::slider {

// A signed decimal: optional sign, then digits with an optional fraction (12, 12.5) or a fraction
// alone (.5); at most 9 fraction digits and at most 15 significant digits. The digits as one
// integer with the point removed, and the number of fraction digits: 1.50 gives (150, 2).
std::optional<std::pair<std::int64_t, std::uint8_t>> decimal(std::string_view text);

struct RangeSpec {
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t step = 1;
  std::uint8_t decimals = 0;

  // The spec of a range input from its min, max and step attributes (defaults 0, 100, 1); none
  // for other elements, for an attribute that is not a decimal (an empty one included), for a
  // value that reaches 10^15 on the common scale, for max below min and for a step below 1.
  static std::optional<RangeSpec> for_node(const document::Document& document, document::NodeId node);
  // The value a text stands for, on the step grid within [min, last step]: a decimal is clamped
  // and snapped to the nearest step (halves go up); no text, or one that is not a decimal, gives
  // the middle step.
  static std::int64_t value(const RangeSpec& spec, std::optional<std::string_view> text);
  // The value after a slider key (Home, End, the arrows, PageUp, PageDown); none for other keys.
  static std::optional<std::int64_t> key(const RangeSpec& spec, std::int64_t current, std::string_view key, bool rtl);
  // The canonical text: exactly `decimals` fraction digits.
  static std::string format(const RangeSpec& spec, std::int64_t value);

  // The largest value on the grid that does not exceed max.
  std::int64_t last() const noexcept;

  friend bool operator==(const RangeSpec&, const RangeSpec&) = default;
};

// Whether the slider runs right to left: the nearest dir attribute at or above the node is exactly
// "rtl". Styles do not count.
bool rtl(const document::Document& document, document::NodeId node);

}  // namespace ulvo::input::slider
