#pragma once
// Media queries of `@media` blocks, in a small viewport subset: the media types all, screen and
// print, the modifiers not and only, the features width and height (min-, max- and range forms)
// and orientation, combined with and, or, not, parentheses and commas.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"

namespace ulvo::css::media {

enum class Dimension : std::uint8_t { Width, Height };

// How a Size test compares the viewport dimension (left) with its value (right).
enum class Comparison : std::uint8_t { Less = 0, LessEqual = 1, Equal = 2, GreaterEqual = 3, Greater = 4 };

// A condition on the viewport; a value type.
struct Expr {
  enum class Kind : std::uint8_t {
    Or,           // any child holds (none when empty)
    And,          // every child holds (also when empty)
    Not,          // its one child does not hold
    Const,        // a media type: true for all and screen, false for print
    Size,         // the viewport's dimension compared with a value
    Orientation,  // portrait when the height is at least the width, else landscape
  };

  Kind kind = Kind::Or;
  std::vector<Expr> children;  // Or, And: the operands; Not: exactly one
  bool truth = false;          // Const
  bool landscape = false;      // Orientation
  Comparison comparison = Comparison::Equal;  // Size
  Dimension dimension = Dimension::Width;     // Size
  float value = 0;                            // Size: CSS pixels, finite and not negative

  static Expr any(std::vector<Expr> children);
  static Expr all(std::vector<Expr> children);
  static Expr negate(Expr inner);
  static Expr constant(bool truth);
  static Expr size(Comparison comparison, Dimension dimension, float value);
  static Expr orientation(bool landscape);

  // Whether the condition holds for a viewport of that size (CSS pixels).
  bool matches(float width, float height) const;

  friend bool operator==(const Expr&, const Expr&) = default;
};

struct MediaQueryError {
  // "unsupported or invalid viewport media query; block skipped"
  std::string display() const;

  friend bool operator==(const MediaQueryError&, const MediaQueryError&) = default;
};

struct MediaQuery {
  std::string text;  // the prelude, ASCII-lowercased, each run of whitespace one space
  Expr expr;         // an Or of one expression per comma-separated query

  // Parses a prelude (already trimmed). Any unsupported or malformed part rejects all of it.
  static platform::Result<MediaQuery, MediaQueryError> parse(std::string_view prelude);

  friend bool operator==(const MediaQuery&, const MediaQuery&) = default;
};

// Nesting beyond this depth is refused; it allows 16 levels of nested parentheses.
inline constexpr int MAX_DEPTH = 32;

}  // namespace ulvo::css::media
