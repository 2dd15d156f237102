#pragma once
// One kept declaration of a declaration block, as the cascade stores and applies it.
#include <string>

namespace ulvo::style::parse {

// A kept declaration: custom property names as written, other names ASCII-lowercased; the value
// trimmed (empty only for a custom property); `has_var` when the value holds a `var(` reference,
// whose validation waits for `apply_declaration`.
struct Declaration {
  std::string name;
  std::string value;
  bool has_var = false;

  friend bool operator==(const Declaration&, const Declaration&) = default;
};

}  // namespace ulvo::style::parse
