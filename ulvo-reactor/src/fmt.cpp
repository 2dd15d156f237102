/*
 * Appends the whitespace-separated tokens of a class string to an output string, with a space
 * before each token unless the output is still empty, so "" with "a  b" gives "a b"; repeated
 * tokens stay.
 */
#include "ulvo_reactor/fmt.hpp"

namespace ulvo_reactor::fmt {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

void toggle_class(std::string& out, std::string_view classes, bool on) {
  if (!on) return;
  std::size_t at = 0;
  while (at < classes.size()) {
    while (at < classes.size() && is_ascii_space(classes[at])) ++at;
    std::size_t end = at;
    while (end < classes.size() && !is_ascii_space(classes[end])) ++end;
    if (end > at) {
      if (!out.empty()) out.push_back(' ');
      out.append(classes.substr(at, end - at));
    }
    at = end;
  }
}

}  // namespace ulvo_reactor::fmt
