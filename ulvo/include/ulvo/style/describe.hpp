#pragma once
// A readable form of computed values, for tools and tests that show what a style holds.
#include <string>
#include <utility>
#include <vector>

#include "ulvo/style/computed.hpp"

namespace ulvo::style {

// One line per field, named as in the record (sub-records as `scrollbar.width`, pseudo-element
// styles as `before.color`): CSS-like text, "unset" for an absent optional value, calc trees as
// `calc(Sum(Percent(100), Scale(Px(20), -1)))`. Only the fields that differ from the initial
// style, or every field with `all`.
std::vector<std::pair<std::string, std::string>> describe(const ComputedStyle& style, bool all = false);

std::string describe(const Length& length);
std::string describe(const Color& color);
std::string describe(const Track& track);

}  // namespace ulvo::style
