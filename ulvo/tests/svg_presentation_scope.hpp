#pragma once
// The SVG presentation style as one test needs it, set for the test's scope and put back as it
// was afterwards. It is set for the whole process (every Renderer installs the SVG module's), so a
// test that relies on it, or on its absence, sets it itself rather than take what tests before it
// left when the whole binary runs in one process.
#include "ulvo/style/svg_presentation.hpp"
#include "ulvo/svg/style.hpp"

namespace svg_presentation_scope {

class Scope {
 public:
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { ulvo::style::install_svg_presentation(previous_); }

 protected:
  Scope() : previous_(ulvo::style::svg_presentation()) {}

 private:
  const ulvo::style::SvgPresentation* previous_;
};

// The SVG module's presentation style.
struct Installed : Scope {
  Installed() { ulvo::svg::style::install(); }
};

// None: SVG presentation values are refused, as the style module alone parses them.
struct Absent : Scope {
  Absent() { ulvo::style::install_svg_presentation(nullptr); }
};

}  // namespace svg_presentation_scope
