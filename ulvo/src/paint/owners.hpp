#pragma once
// The boxes that own a line's glyphs, from the owners counted when the line was made (a line of
// more owners than it holds, or whose glyphs were not counted, reads its glyphs).
#include "ulvo/text/box.hpp"

namespace ulvo::paint::owners {

// Calls f once for each box that owns glyphs of the line (and maybe more than once for one).
template <typename F>
void each_owner(const text::LineBox& line, const F& f) {
  if (line.owner_count <= text::LineBox::OWNERS_HELD) {
    for (std::size_t k = 0; k < line.owner_count; ++k) f(line.owners[k]);
    return;
  }
  if (!line.glyphs || line.glyphs->empty()) return;
  // Glyphs come in runs of one box: one call a run.
  unsigned last = line.glyphs->front().entry;
  f(last);
  for (const auto& g : *line.glyphs)
    if (g.entry != last) f(last = g.entry);
}

// Whether some box that owns glyphs of the line passes the test.
template <typename P>
bool any_owner(const text::LineBox& line, const P& test) {
  if (line.owner_count <= text::LineBox::OWNERS_HELD) {
    for (std::size_t k = 0; k < line.owner_count; ++k)
      if (test(line.owners[k])) return true;
    return false;
  }
  if (!line.glyphs) return false;
  for (const auto& g : *line.glyphs)
    if (test(g.entry)) return true;
  return false;
}

}  // namespace ulvo::paint::owners
