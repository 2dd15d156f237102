#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ulvo/style/values.hpp"

namespace ulvo::text {

// What a text node shows under a `white-space` value: pre and pre-wrap keep the text as it is
// (none when empty); the others join its words (split at tab, line feed, form feed, carriage
// return and space) with single spaces, none when no word remains.
std::optional<std::string> process_whitespace(std::string_view text, style::WhiteSpace white_space);

}  // namespace ulvo::text
