#pragma once
// Contrast of a styled document as WCAG 2.1 AA measures it, from the computed colours: text
// against the background it is painted on (4.5:1, 3:1 for large text), and the edges of controls
// and their focus rings against what surrounds them (3:1). Backgrounds and colours are composited
// with their alpha and the opacity of every box around them; text of a disabled control is exempt,
// as WCAG exempts inactive components, except a pending (busy) button.
#include <string>
#include <vector>

#include "ulvo/style/cascade.hpp"

namespace ulvo::document {
class Document;
}

namespace ulvo_testing::contrast {

double luminance(ulvo::style::Color colour);
double ratio(ulvo::style::Color a, ulvo::style::Color b);

// One line per shortfall: what was measured, its ratio and the one needed; empty when none.
// `controls` are the class names of elements whose edge must show against their surroundings.
std::vector<std::string> shortfalls(const ulvo::document::Document& document, const ulvo::style::StyleMap& styles,
                                    const std::vector<std::string>& controls);

}  // namespace ulvo_testing::contrast
