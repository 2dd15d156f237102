#pragma once
#include <string>
#include <string_view>

namespace platform {

// The quoted form of a name, path or other user text inside a message: between double quotes,
// with `"` and `\` preceded by a backslash, tab, carriage return, line feed and NUL written
// \t \r \n \0, and other control or unprintable characters written \u{<hex>}. A byte that is not
// part of valid UTF-8 is written \x<hh>.
std::string quoted(std::string_view text);

// Text from a peer (the hub, a child process) made safe to print on a terminal: control
// characters other than line feed and tab are written as \u{<hex>}; the rest is unchanged.
std::string terminal_safe(std::string_view text);

}  // namespace platform
