#pragma once
// The two font checks of a render, run after the cascade: text that cannot be shown because no
// font is registered, and font families that match no registered face. Both append diagnostics
// (code 13, subject "font-family", on an element, no position) and then sort the whole list in
// document order again.
#include <vector>

#include "ulvo/style/diagnostic.hpp"

namespace ulvo::document {
class Document;
}
namespace ulvo::style {
struct StyleMap;
}

namespace ulvo::text {

class TextSystem;

// With no font registered, the first text node in document order that shows something (outside
// `display: none` subtrees, after its parent's white-space processing) gives one diagnostic on
// its parent element.
void check_no_font(const document::Document& document, const style::StyleMap& styles,
                   std::vector<style::StyleDiagnostic>& diagnostics, const TextSystem& text);

// Every element that sets a `font-family` its parent does not have, and that no registered face
// matches, gives one diagnostic naming the family and the face used instead.
void check_font_families(const document::Document& document, const style::StyleMap& styles,
                         std::vector<style::StyleDiagnostic>& diagnostics, const TextSystem& text);

}  // namespace ulvo::text
