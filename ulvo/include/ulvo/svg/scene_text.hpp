#pragma once
// SVG text in a scene: the retained tree of a text element (its runs with their resolved
// positions, nested tspans, styles and attributes) and the working records of the layout that
// turns the element into glyph outlines: pieces (one per text node), scopes (one per text or
// tspan element) and shaped glyphs in pen space.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lumbra_text/layout.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/style.hpp"

namespace ulvo::svg::scene::text {

// The presentation of a text or tspan element as the tree keeps it.
struct TextStyle {
  style::Style svg;  // stroke, fill-rule, text alignment and baseline fields; the rest initial
  float font_size = 16;
  float letter_spacing = 0;
  float opacity = 1;
  std::uint16_t font_weight = 400;
  std::uint8_t font_style = 0;
  std::uint8_t visibility = 0;

  static TextStyle from(const ::ulvo::style::ComputedStyle& style);
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextTree;

struct TextRun {
  std::optional<double> start_x;
  std::string chunk_anchor;
  std::string chunk_direction;
  std::string text;  // after white-space processing
  double resolved_y = 0;
  double dx = 0;
  double dy = 0;
  double rotate = 0;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct TextChild {
  std::variant<TextRun, std::shared_ptr<const TextTree>> kind;
  friend bool operator==(const TextChild& a, const TextChild& b);
};

struct TextTree {
  std::optional<ClipPath> clip;
  std::shared_ptr<const MaskLayer> mask;
  TextStyle style;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<TextChild> children;
  std::shared_ptr<const std::string> font_family;
  NodeId node;
  Affine transform;
  double reference_width = 0;
  double reference_height = 0;
  friend bool operator==(const TextTree& a, const TextTree& b);
};

// One text node of a text element's subtree.
struct Piece {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> start_x;
  std::string text;
  ::ulvo::style::ComputedStyle style;
  std::vector<NodeId> path;  // text and tspan elements from the text element down
  std::string chunk_anchor;
  std::string chunk_direction;
  NodeId node;
  double dx = 0;
  double dy = 0;
  double rotate = 0;  // degrees
  double shift = 0;
  double resolved_y = 0;
};

struct TextScope {
  std::optional<double> text_length;
  std::string bidi_value = "normal";
  std::uint64_t depth = 0;
  bool rtl = false;
  bool spacing_and_glyphs = false;
};

using Scopes = std::map<NodeId, TextScope>;

struct TextGlyph {
  lumbra_text::layout::LayoutGlyph glyph;
  std::size_t piece = 0;
  double x = 0;
  double y = 0;
  double advance = 0;
  double x_scale = 1;
  bool inked = false;
};

namespace layout {

// One string per piece of a chunk [first, last): its text with the bidirectional marks,
// embeddings and isolates that the scopes on its path ask for.
std::vector<std::string> bidi_text(const std::vector<Piece>& pieces, std::size_t first, std::size_t last,
                                   const Scopes& scopes);

// Fits the glyphs of every scope with a textLength, deepest first: moves them, and for
// spacingAndGlyphs also scales their advances. Work is counted into `work`.
platform::Result<void, Error> adjust_lengths(std::vector<TextGlyph>& glyphs, const std::vector<Piece>& pieces,
                                             const Scopes& scopes, const SvgLimits& limits, std::uint64_t& work);

}  // namespace layout

}  // namespace ulvo::svg::scene::text
