#pragma once
// The SVG presentation style of one element: paints, opacities, stroke settings, clip, mask
// and marker references, paint order, pointer events and text alignment, already parsed.
//
// Every computed style holds one record in its `svg` slot (ulvo/style/svg_presentation.hpp);
// an empty slot is the initial record. `apply` parses one declaration into it, `global` applies
// a CSS-wide keyword. `install()` hands both to the cascade; call it once before styles are
// computed (the renderer, the tools and the tests do).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/support/result.hpp"
#include "platform/svgsyntax/syntax.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/style/svg_presentation.hpp"

namespace ulvo::svg::style {

using Color = platform::svgsyntax::Color;
using Unit = platform::svgsyntax::Unit;
using Length = platform::svgsyntax::Length;

struct Paint {
  enum class Kind : std::uint8_t { None, Color, CurrentColor, Reference, ContextFill, ContextStroke };
  Kind kind = Kind::None;
  Color color;     // Color
  std::string id;  // Reference: the fragment id without '#'
  // Reference: the fallback (None, CurrentColor or Color, with fallback_color).
  std::optional<Kind> fallback;
  Color fallback_color;

  static Paint none() { return {}; }
  static Paint of(Color c) { return {Kind::Color, c, {}, {}, {}}; }
  // none, context-stroke, context-fill, currentcolor (any ASCII case), a colour, or a local
  // url(#id) with an optional fallback; otherwise "invalid SVG paint", or "paint references must
  // be local fragment ids" for a reference that is no XML name after '#' or holds '%'.
  static platform::Result<Paint, std::string> parse(std::string_view text);
  // The flat colour: a colour, the current colour, a reference's fallback colour; else none.
  static std::optional<Color> solid(const Paint& paint, Color current);

  friend bool operator==(const Paint&, const Paint&) = default;
};

enum class Cap : std::uint8_t { Butt, Square, Round };
enum class Join : std::uint8_t { Bevel, Miter, Round };

struct Style final : ::ulvo::style::SvgSubStyle {
  std::vector<Length> stroke_dasharray;
  std::string pointer_events = "visiblePainted";
  std::vector<std::string> paint_order = {"fill", "stroke", "markers"};
  std::string text_anchor = "start";
  std::string direction = "ltr";
  std::string bidi_mode = "normal";
  std::string dominant_baseline = "auto";
  std::string baseline_shift = "baseline";
  std::optional<std::string> clip_path;
  std::optional<std::string> mask;
  std::optional<std::string> marker_start;
  std::optional<std::string> marker_mid;
  std::optional<std::string> marker_end;
  Paint fill = Paint::of(Color{0, 0, 0, 255});
  Paint stroke;
  Paint stop_color = Paint::of(Color{0, 0, 0, 255});
  Length stroke_width{1, Unit::None};
  Length stroke_dashoffset{0, Unit::None};
  double stroke_miterlimit = 4;
  float fill_opacity = 1;
  float stroke_opacity = 1;
  float stop_opacity = 1;
  bool fill_evenodd = false;
  bool clip_evenodd = false;
  bool non_scaling_stroke = false;
  bool mask_luminance = true;
  bool linear_rgb = false;
  Cap stroke_linecap = Cap::Butt;
  Join stroke_linejoin = Join::Miter;

  // The initial record.
  static const Style& initial();

  std::unique_ptr<::ulvo::style::SvgSubStyle> clone() const override;
  bool equals(const ::ulvo::style::SvgSubStyle& other) const override;
  bool is_initial() const override;
  std::unique_ptr<::ulvo::style::SvgSubStyle> inherited() const override;
  void resolve_font_units(float font_size) override;

  friend bool operator==(const Style& a, const Style& b);
};

// The SVG record of a computed style (the initial record for an empty slot).
const Style& of(const ::ulvo::style::ComputedStyle& style);

// The outcome of `apply`: not an SVG property, accepted, or refused with a message (the record
// is then unchanged).
struct Applied {
  enum class Kind : std::uint8_t { NotSvg, Accepted, Refused };
  Kind kind = Kind::NotSvg;
  std::string message;
};
// Parses one declaration into the record. inherit, initial and unset are accepted unwritten.
Applied apply(Style& style, std::string_view name, std::string_view value);
// The CSS-wide keyword rule on records (see ulvo/style/svg_presentation.hpp for the slot form):
// false unless name is an SVG property and value is exactly inherit, initial or unset.
bool global(Style& style, const Style* parent, std::string_view name, std::string_view value);

// Hands `apply` and `global` to the cascade for the process. Idempotent.
void install();

}  // namespace ulvo::svg::style
