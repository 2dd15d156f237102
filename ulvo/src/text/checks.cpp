/*
 * Reports font problems as style diagnostics. One check warns a single time when there is text to
 * show but no font is registered; the other warns about elements whose font family matches no
 * registered font. Both walk the document from its root, read the computed styles and append to
 * the caller's list, which they sort again only if they added something.
 */
#include "ulvo/text/checks.hpp"

#include <fmt/format.h>

#include <string>

#include "ulvo/document/document.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo/text/whitespace.hpp"

namespace ulvo::text {

namespace {

style::StyleDiagnostic font_diagnostic(document::NodeId node, std::string message) {
  style::StyleDiagnostic d = style::StyleDiagnostic::make(node, "font-family", std::move(message));
  d.code = style::code::FONT;
  return d;
}

}  // namespace

void check_no_font(const document::Document& document, const style::StyleMap& styles,
                   std::vector<style::StyleDiagnostic>& diagnostics, const TextSystem& text) {
  if (!text.fonts().empty() || !document.root()) return;
  std::vector<document::NodeId> stack = {*document.root()};
  while (!stack.empty()) {
    // An explicit stack gives a depth-first walk. Children are pushed in reverse so that the first
    // child is popped first, and the text reported is the first in document order.
    const document::NodeId id = stack.back();
    stack.pop_back();
    const document::Node* node = document.node(id);
    if (!node) continue;
    if (node->is_element()) {
      const style::ComputedStyle* style = styles.get(id);
      // Skipping before the children are pushed leaves out the whole subtree.
      if (style && style->display == style::Display::None) continue;
      const auto children = document.children(id);
      stack.insert(stack.end(), children.rbegin(), children.rend());
      continue;
    }
    if (!node->parent) continue;
    const style::ComputedStyle* parent = styles.get(*node->parent);
    const style::WhiteSpace white_space = parent ? parent->white_space : style::WhiteSpace::Normal;
    // Text of which whitespace processing leaves nothing would not show anyway, so it does not
    // count.
    if (!process_whitespace(node->text()->text, white_space)) continue;
    diagnostics.push_back(font_diagnostic(*node->parent, "text is not rendered: no font registered"));
    style::sort_in_document_order(document, diagnostics);
    // One report stands for the whole document, so the walk stops here.
    return;
  }
}

void check_font_families(const document::Document& document, const style::StyleMap& styles,
                         std::vector<style::StyleDiagnostic>& diagnostics, const TextSystem& text) {
  if (!document.root()) return;
  const bindings::FontBindings& bindings = text.font_bindings();
  const auto& fonts = text.fonts();
  bool reported = false;
  for (document::Walk walk = document.walk_from(*document.root()); auto id = walk.next();) {
    const style::ComputedStyle* style = styles.get(*id);
    if (!style || style->font_family.kind == style::FontFamily::Kind::Default) continue;
    if (const auto parent = document.parent(*id)) {
      const style::ComputedStyle* parent_style = styles.get(*parent);
      // A family equal to the parent's was already judged there: a `div` with an unknown family
      // and three children that inherit it give one diagnostic, not four.
      if (parent_style && parent_style->font_family == style->font_family) continue;
    }
    if (bindings.matched(style->font_family, fonts)) continue;
    const std::string family = style->font_family.kind == style::FontFamily::Kind::Named
                                   ? style->font_family.name
                                   : std::string(bindings::generic_name(style->font_family.generic));
    // Looks up what the default family resolves to, so the message can name the font used instead;
    // null means there is none to name.
    const FontInfo* used = bindings.matched(style::FontFamily::Default(), fonts);
    diagnostics.push_back(font_diagnostic(
        *id, used ? fmt::format("unknown font family `{}`; using the default `{}`", family, used->family)
                  : fmt::format("unknown font family `{}`; no fonts are registered", family)));
    reported = true;
  }
  if (reported) style::sort_in_document_order(document, diagnostics);
}

}  // namespace ulvo::text
