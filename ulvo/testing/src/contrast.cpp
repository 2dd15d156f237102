/*
 * Walks a styled document from its root and reports each text, control edge and focus ring whose
 * contrast is too low. Walker carries the painted background, the accumulated opacity and the
 * disabled and pending flags down the tree, so each node is measured against what its ancestors
 * have painted. Colours are blended in floating point by over, rounded by opaque and compared by
 * ratio, and check turns a shortfall into a line of text.
 */
#include "ulvo_testing/contrast.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "ulvo/document/document.hpp"
#include "ulvo/style/computed.hpp"

namespace ulvo_testing::contrast {

using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::style::Color;
using ulvo::style::ComputedStyle;

namespace {

// A colour as painted: straight RGB in 0..1 and its coverage.
struct Paint {
  // The default is white, the ground on which shortfalls starts the walk.
  double r = 1, g = 1, b = 1;
};

Paint over(Paint under, Color c, double alpha) {
  const double a = c.a / 255.0 * alpha;
  return {under.r + (c.r / 255.0 - under.r) * a, under.g + (c.g / 255.0 - under.g) * a, under.b + (c.b / 255.0 - under.b) * a};
}

Color opaque(Paint p) {
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return Color::rgba(byte(p.r), byte(p.g), byte(p.b));
}

// Compares whole space-separated tokens, so "btn" does not match "btn--pending". With as_suffix
// the end of a token is enough: "--disabled" matches "btn--disabled".
bool has_class(const ulvo::document::Node& node, std::string_view name, bool as_suffix = false) {
  const auto classes = node.attribute("class");
  if (!classes) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view token = rest.substr(0, space);
    if (as_suffix ? token.ends_with(name) : token == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

std::string describe(const Document& document, NodeId id) {
  const auto* node = document.node(id);
  std::string out = node && node->element() ? node->element()->name : "?";
  if (node) {
    if (const auto id_attr = node->attribute("id")) out += "#" + std::string(*id_attr);
    if (const auto classes = node->attribute("class")) out += "." + std::string(*classes);
  }
  return out;
}

struct Walker {
  const Document& document;
  const ulvo::style::StyleMap& styles;
  const std::vector<std::string>& controls;
  std::vector<std::string> out;

  void check(std::string what, Color a, Color b, double needed) {
    const double r = ratio(a, b);
    // The small tolerance keeps rounding error from failing a pair that sits exactly on the limit.
    // The printed ratio has two decimals, so 4.499 is reported as 4.50 although it fails.
    if (r + 1e-9 < needed) out.push_back(fmt::format("{}: {:.2f}:1, needs {}:1", what, r, needed));
  }

  // `behind`: what is painted under the node's box; `alpha`: the opacity of the boxes around it.
  void visit(NodeId id, Paint behind, double alpha, bool inactive, bool pending) {
    const auto* node = document.node(id);
    if (!node) return;
    if (const auto* text = node->text()) {
      if (inactive && !pending) return;
      if (std::all_of(text->text.begin(), text->text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t'; }))
        return;
      // A text node has no style of its own here; colour and size come from its parent, whose
      // background and opacity are already in behind and alpha.
      const auto parent = node->parent;
      const ComputedStyle* style = parent ? styles.get(*parent) : nullptr;
      if (!style) return;
      // 24px is 18pt and 18.66px about 14pt, the sizes from which WCAG counts regular and bold
      // text as large.
      const bool large = style->font_size >= 24 || (style->font_size >= 18.66f && style->font_weight >= 700);
      const Color ink = opaque(over(behind, style->color, alpha));
      const std::string sample = text->text.substr(0, 24);
      check(fmt::format("text \"{}\" in {}", sample, describe(document, *parent)), ink, opaque(behind), large ? 3 : 4.5);
      return;
    }
    const ComputedStyle* style = styles.get(id);
    // Returning here skips the whole subtree, so nothing inside an undisplayed or unstyled element
    // is measured.
    if (!style || style->display == ulvo::style::Display::None) return;
    if (node->element()->name == "style") return;
    // Both flags, once set, hold for all descendants: the label inside a disabled button is
    // exempt, and one inside a pending button is measured again.
    inactive = inactive || node->attribute("disabled").has_value() || has_class(*node, "--disabled", true);
    pending = pending || has_class(*node, "btn--pending");
    alpha *= style->opacity;
    // Edges and rings are compared with what lies outside the box, while children are painted on
    // own, so both grounds are needed.
    const Paint surround = behind;
    const Paint own = over(behind, style->background_color, alpha);
    if (style->visibility == ulvo::style::Visibility::Visible && !(inactive && !pending)) {
      for (const std::string& control : controls) {
        if (!has_class(*node, control)) continue;
        // The edge needs only one visible part, so the strongest of background, top border and
        // range track is the one checked.
        double best = ratio(opaque(own), opaque(surround));
        Color edge = opaque(own);
        if (style->border_width.top >= 1 && style->border_style.top != ulvo::style::BorderStyle::None) {
          const Color border = style->border_colors.top.value_or(style->border_color);
          const Color painted = opaque(over(surround, border, alpha));
          if (ratio(painted, opaque(surround)) > best) {
            best = ratio(painted, opaque(surround));
            edge = painted;
          }
        }
        if (style->range_track_color) {
          const Color track = opaque(over(own, *style->range_track_color, alpha));
          if (ratio(track, opaque(surround)) > best) edge = track;
        }
        check("edge of " + describe(document, id), edge, opaque(surround), 3);
        // An element with several of the listed classes is reported once.
        break;
      }
      if (style->outline_style != ulvo::style::OutlineStyle::None && style->outline_width > 0) {
        const Color ring = opaque(over(surround, style->outline_color.value_or(style->color), alpha));
        check("focus ring of " + describe(document, id), ring, opaque(surround), 3);
      }
    }
    // Outside the visibility test, since a child of a hidden element can itself be visible.
    for (const NodeId child : document.children(id)) visit(child, own, alpha, inactive, pending);
  }
};

}  // namespace

// Alpha is ignored, so translucent colours must be blended first.
double luminance(Color c) {
  auto lin = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double ratio(Color a, Color b) {
  const double la = luminance(a), lb = luminance(b);
  // The order of the arguments does not matter. Results run from 1 for equal colours to 1.05 /
  // 0.05 = 21 for black and white.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::string> shortfalls(const Document& document, const ulvo::style::StyleMap& styles,
                                    const std::vector<std::string>& controls) {
  Walker walker{document, styles, controls, {}};
  if (const auto root = document.root()) walker.visit(*root, Paint{}, 1.0, false, false);
  return walker.out;
}

}  // namespace ulvo_testing::contrast
