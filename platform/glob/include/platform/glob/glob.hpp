#pragma once
// Shell-style wildcard patterns over "/"-separated paths. Matching is case-sensitive and against
// the whole path: "?" is one character, "*" a run of characters, "[...]" one character of a
// class (ranges "a-z", negation "[!...]", a "]" first in the class taken literally); none of
// them matches "/" or a "." that begins a path segment. "**" as a whole segment stands for any
// number of segments, none included (it crosses no segment that begins with "."). Matching takes
// time proportional to the product of the pattern's and the path's lengths at worst.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"

namespace platform::glob {

struct PatternError {
  std::string reason;
  std::size_t position = 0;  // byte offset in the pattern

  // "{reason} at byte {position}"
  std::string display() const;
};

class Pattern {
 public:
  static Result<Pattern, PatternError> compile(std::string_view pattern);

  bool matches(std::string_view path) const;

  struct Atom {
    enum class Kind { Literal, One, Run, Class } kind = Kind::Literal;
    char32_t c = 0;                            // Literal
    bool negated = false;                      // Class
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Class, inclusive
  };
  struct Segment {
    bool recursive = false;  // "**"
    std::vector<Atom> atoms;
  };

 private:
  std::vector<Segment> segments_;
};

}  // namespace platform::glob
