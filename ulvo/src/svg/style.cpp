/*
 * Parses SVG presentation properties into a Style record and handles its defaults, inheritance and
 * comparison. A property arrives by name and value through the installed Presentation object,
 * which creates the record in the element's slot on first write. Ordinary values go through
 * apply() to a per-property parser, while inherit, initial and unset go through global(), which
 * copies one field from the parent or from the defaults. A slot without a record stands for the
 * initial values, and readers use of() to get them. Font-relative stroke lengths keep their unit
 * until resolve_font_units() is called with the font size.
 */
#include "ulvo/svg/style.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ulvo/xml.hpp"

namespace ulvo::svg::style {

namespace syn = platform::svgsyntax;
using platform::unexpected;

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

using platform::svgsyntax::decimal;

// std::isfinite rejects NaN and infinities; the fixed cap also rejects finite numbers too large to
// be useful in later arithmetic.
bool bounded(double v) { return std::isfinite(v) && std::fabs(v) <= 1e12; }

using Msg = std::optional<std::string>;

// Accepts a number or a percentage and clamps it to 0 to 1: "150%" becomes 1 and "-0.2" becomes 0.
// The bound is tested before clamping, so an enormous number is refused, not clamped.
platform::Result<float, std::string> opacity(std::string_view value) {
  std::optional<double> v;
  if (!value.empty() && value.back() == '%') {
    v = decimal(value.substr(0, value.size() - 1));
    if (v) *v /= 100;
  } else {
    v = decimal(value);
  }
  if (!v || !bounded(*v)) return unexpected(std::string("invalid finite SVG number"));
  const double c = *v < 0 ? 0 : (*v > 1 ? 1 : *v);
  return static_cast<float>(c);
}

// The unit is kept as written, since em and ex need a font size that is not known here. The bound
// applies to the bare number, whatever its unit.
platform::Result<Length, std::string> len(std::string_view value, bool negative_allowed) {
  const auto l = syn::length(value);
  if (!l || !bounded(l->number) || (!negative_allowed && l->number < 0))
    return unexpected(std::string("invalid SVG length"));
  return *l;
}

// The outer result tells success from failure; an empty inner optional means none. Going through
// Paint::parse gives masks, markers and clip paths the same id rules as paints, but a url with a
// fallback is refused because these properties have nowhere to keep one.
platform::Result<std::optional<std::string>, std::string> reference(std::string_view value) {
  if (value == "none") return std::optional<std::string>{};
  auto p = Paint::parse(value);
  if (!p) return unexpected(std::move(p.error()));
  if (p->kind != Paint::Kind::Reference || p->fallback) return unexpected(std::string("expected local url(#id) or none"));
  return std::optional<std::string>{p->id};
}

template <std::size_t N>
bool keyword(std::string_view value, const std::string_view (&list)[N]) {
  for (std::string_view k : list)
    if (k == value) return true;
  return false;
}

const std::string UNSUPPORTED = "unsupported SVG keyword";

// The word that means true comes first, and matching is case-sensitive. An unknown word leaves the
// field as it was.
Msg set_flag(bool& field, std::string_view value, std::string_view yes, std::string_view no) {
  if (value == yes) {
    field = true;
  } else if (value == no) {
    field = false;
  } else {
    return UNSUPPORTED;
  }
  return std::nullopt;
}

Msg set_text(std::string& field, std::string_view value, std::initializer_list<std::string_view> list) {
  for (std::string_view k : list) {
    if (k == value) {
      field = std::string(value);
      return std::nullopt;
    }
  }
  return UNSUPPORTED;
}

Msg set_reference(std::optional<std::string>& field, std::string_view value) {
  auto r = reference(value);
  if (!r) return r.error();
  field = std::move(*r);
  return std::nullopt;
}

Msg dasharray(Style& s, std::string_view value) {
  // none is stored as an empty list, which is why an empty parsed list is refused further down
  // instead of being taken as none.
  if (value == "none") {
    s.stroke_dasharray.clear();
    return std::nullopt;
  }
  const auto list = syn::length_list(value);
  if (!list) return std::string("invalid dash list");
  // The whole list is checked before anything is stored, so one bad entry leaves the earlier
  // dashes in place.
  for (const Length& l : *list)
    if (!std::isfinite(l.number) || l.number < 0) return std::string("invalid dash length");
  if (list->empty()) return std::string("empty dash list");
  s.stroke_dasharray = *list;
  return std::nullopt;
}

Msg paint_order(Style& s, std::string_view value) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_space(value[i])) ++i;
    std::size_t j = i;
    while (j < value.size() && !is_space(value[j])) ++j;
    // Trailing whitespace leaves j equal to i, and the test keeps that from adding an empty word.
    if (j > i) words.emplace_back(value.substr(i, j - i));
    i = j;
  }
  // An empty or blank value is treated like normal. When normal appears beside other words it
  // fails the keyword check below.
  if (words.empty() || (words.size() == 1 && words[0] == "normal")) {
    s.paint_order = {"fill", "stroke", "markers"};
    return std::nullopt;
  }
  std::vector<std::string> order;
  for (const std::string& w : words) {
    if (w != "fill" && w != "stroke" && w != "markers") return UNSUPPORTED;
    for (const std::string& seen : order)
      if (seen == w) return std::string("duplicate paint order");
    order.push_back(w);
  }
  // Missing words are added in the default order, so the stored list has all three: "stroke"
  // becomes stroke, fill, markers, and "markers stroke" becomes markers, stroke, fill.
  for (const char* w : {"fill", "stroke", "markers"}) {
    bool present = false;
    for (const std::string& seen : order) present = present || seen == w;
    if (!present) order.emplace_back(w);
  }
  s.paint_order = std::move(order);
  return std::nullopt;
}

// One property; returns the refusal message, or none when applied.
Msg apply_property(Style& s, std::string_view name, std::string_view value) {
  // This helper and the two after it parse completely before assigning, so a refused value leaves
  // the earlier one in force.
  auto set_paint = [&](Paint& field) -> Msg {
    auto p = Paint::parse(value);
    if (!p) return p.error();
    field = std::move(*p);
    return std::nullopt;
  };
  auto set_opacity = [&](float& field) -> Msg {
    auto o = opacity(value);
    if (!o) return o.error();
    field = *o;
    return std::nullopt;
  };
  auto set_length = [&](Length& field, bool negative) -> Msg {
    auto l = len(value, negative);
    if (!l) return l.error();
    field = *l;
    return std::nullopt;
  };
  // Names are grouped by length, so a property must sit under the case equal to its character
  // count or it will never match. A new one also has to be known to is_property, copy_property and
  // operator==, and if it is not inherited, to non_inherited and Style::inherited.
  switch (name.size()) {
    case 4:
      if (name == "fill") return set_paint(s.fill);
      if (name == "mask") return set_reference(s.mask, value);
      break;
    case 6:
      if (name == "stroke") return set_paint(s.stroke);
      break;
    case 9:
      if (name == "fill-rule") return set_flag(s.fill_evenodd, value, "evenodd", "nonzero");
      if (name == "clip-rule") return set_flag(s.clip_evenodd, value, "evenodd", "nonzero");
      if (name == "clip-path") return set_reference(s.clip_path, value);
      if (name == "mask-type") return set_flag(s.mask_luminance, value, "luminance", "alpha");
      if (name == "direction") return set_text(s.direction, value, {"ltr", "rtl"});
      break;
    case 10:
      if (name == "marker-mid") return set_reference(s.marker_mid, value);
      if (name == "marker-end") return set_reference(s.marker_end, value);
      // Paint::parse also accepts none, urls and context paints, but a stop needs a colour, so
      // only a colour or currentColor gets through.
      if (name == "stop-color") {
        auto p = Paint::parse(value);
        if (!p) return p.error();
        if (p->kind != Paint::Kind::Color && p->kind != Paint::Kind::CurrentColor) return std::string("invalid stop color");
        s.stop_color = std::move(*p);
        return std::nullopt;
      }
      break;
    case 11:
      if (name == "paint-order") return paint_order(s, value);
      if (name == "text-anchor") return set_text(s.text_anchor, value, {"start", "middle", "end"});
      break;
    case 12:
      if (name == "fill-opacity") return set_opacity(s.fill_opacity);
      if (name == "stroke-width") return set_length(s.stroke_width, false);
      if (name == "marker-start") return set_reference(s.marker_start, value);
      if (name == "stop-opacity") return set_opacity(s.stop_opacity);
      if (name == "unicode-bidi")
        return set_text(s.bidi_mode, value,
                        {"normal", "embed", "bidi-override", "isolate", "isolate-override", "plaintext"});
      break;
    case 13:
      if (name == "vector-effect") return set_flag(s.non_scaling_stroke, value, "non-scaling-stroke", "none");
      break;
    case 14:
      if (name == "stroke-opacity") return set_opacity(s.stroke_opacity);
      if (name == "stroke-linecap") {
        if (value == "butt") s.stroke_linecap = Cap::Butt;
        else if (value == "square") s.stroke_linecap = Cap::Square;
        else if (value == "round") s.stroke_linecap = Cap::Round;
        else return std::string("invalid cap");
        return std::nullopt;
      }
      if (name == "pointer-events") {
        // auto is stored as visiblePainted, so code reading the field never has to handle auto.
        if (value == "auto") {
          s.pointer_events = "visiblePainted";
          return std::nullopt;
        }
        return set_text(s.pointer_events, value,
                        {"none", "visiblePainted", "visibleFill", "visibleStroke", "visible", "painted", "fill",
                         "stroke", "all", "bounding-box"});
      }
      // Lengths are parsed only to validate them and then kept as text. resolve_font_units does
      // not convert them, so a reader has to parse the string and resolve its unit.
      if (name == "baseline-shift") {
        if (value != "sub" && value != "super" && value != "baseline" && !len(value, true))
          return std::string("invalid SVG length");
        s.baseline_shift = std::string(value);
        return std::nullopt;
      }
      break;
    case 15:
      if (name == "stroke-linejoin") {
        if (value == "miter") s.stroke_linejoin = Join::Miter;
        else if (value == "round") s.stroke_linejoin = Join::Round;
        else if (value == "bevel") s.stroke_linejoin = Join::Bevel;
        else return std::string("invalid join");
        return std::nullopt;
      }
      break;
    case 16:
      if (name == "stroke-dasharray") return dasharray(s, value);
      break;
    case 17:
      if (name == "stroke-miterlimit") {
        const auto v = decimal(value);
        if (!v || !bounded(*v)) return std::string("invalid finite SVG number");
        // A limit of exactly 1 is accepted.
        if (*v < 1) return std::string("miter limit is below 1");
        s.stroke_miterlimit = *v;
        return std::nullopt;
      }
      if (name == "stroke-dashoffset") return set_length(s.stroke_dashoffset, true);
      if (name == "dominant-baseline")
        return set_text(s.dominant_baseline, value,
                        {"auto", "alphabetic", "middle", "central", "hanging", "text-before-edge", "text-after-edge"});
      break;
    case 19:
      if (name == "color-interpolation") return set_flag(s.linear_rgb, value, "linearRGB", "sRGB");
      break;
    default:
      break;
  }
  return UNSUPPORTED;  // unreachable for names that pass is_property
}

// Copies one property from src.
void copy_property(Style& dst, const Style& src, std::string_view name) {
// Each use returns on a match. A name with no entry copies nothing and gives no sign of it, so
// global() would still report success for a property left out of this list.
#define PEL_COPY(prop, field) \
  if (name == prop) {         \
    dst.field = src.field;    \
    return;                   \
  }
  PEL_COPY("fill", fill)
  PEL_COPY("fill-opacity", fill_opacity)
  PEL_COPY("fill-rule", fill_evenodd)
  PEL_COPY("stroke", stroke)
  PEL_COPY("stroke-width", stroke_width)
  PEL_COPY("stroke-opacity", stroke_opacity)
  PEL_COPY("stroke-linecap", stroke_linecap)
  PEL_COPY("stroke-linejoin", stroke_linejoin)
  PEL_COPY("stroke-miterlimit", stroke_miterlimit)
  PEL_COPY("stroke-dasharray", stroke_dasharray)
  PEL_COPY("stroke-dashoffset", stroke_dashoffset)
  PEL_COPY("clip-path", clip_path)
  PEL_COPY("clip-rule", clip_evenodd)
  PEL_COPY("mask", mask)
  PEL_COPY("mask-type", mask_luminance)
  PEL_COPY("marker-start", marker_start)
  PEL_COPY("marker-mid", marker_mid)
  PEL_COPY("marker-end", marker_end)
  PEL_COPY("paint-order", paint_order)
  PEL_COPY("pointer-events", pointer_events)
  PEL_COPY("vector-effect", non_scaling_stroke)
  PEL_COPY("stop-color", stop_color)
  PEL_COPY("stop-opacity", stop_opacity)
  PEL_COPY("color-interpolation", linear_rgb)
  PEL_COPY("text-anchor", text_anchor)
  PEL_COPY("direction", direction)
  PEL_COPY("unicode-bidi", bidi_mode)
  PEL_COPY("dominant-baseline", dominant_baseline)
  PEL_COPY("baseline-shift", baseline_shift)
#undef PEL_COPY
}

// Decides whether unset means the initial value or the parent's. The names must match the fields
// reset in Style::inherited, or unset and plain inheritance would disagree.
bool non_inherited(std::string_view name) {
  return name == "clip-path" || name == "mask" || name == "mask-type" || name == "stop-color" ||
         name == "stop-opacity" || name == "unicode-bidi" || name == "vector-effect" || name == "baseline-shift";
}

// At a font size of 16, 2em becomes 32px, and 2ex becomes 16px because an ex is taken as half an
// em. The result is in px, so a second call changes nothing.
void resolve_em(Length& l, float font_size) {
  if (l.unit == Unit::Em) l = {l.number * font_size, Unit::Px};
  else if (l.unit == Unit::Ex) l = {l.number * font_size * 0.5, Unit::Px};
}

// Creates the record on first write, starting from the default values. The cast holds only while
// the slot contains this module's Style and no other SvgSubStyle.
Style& writable(::ulvo::style::SvgSlot& slot) {
  if (!slot.get()) slot.reset(std::make_unique<Style>());
  return static_cast<Style&>(*slot.get());
}

// Connects the general style engine, which sees only slots and strings, to the functions of this
// module. It has no state, so one shared instance is enough.
class Presentation final : public ::ulvo::style::SvgPresentation {
 public:
  std::optional<std::string> apply(::ulvo::style::SvgSlot& slot, std::string_view name,
                                   std::string_view value) const override {
    Style& s = writable(slot);
    Applied a = style::apply(s, name, value);
    // Only a refusal yields a message. An unknown property name returns the same empty result as
    // an accepted value.
    if (a.kind == Applied::Kind::Refused) return std::move(a.message);
    return std::nullopt;
  }
  void global(::ulvo::style::SvgSlot& slot, const ::ulvo::style::SvgSlot* parent, std::string_view name,
              std::string_view keyword) const override {
    const Style* p = nullptr;
    // No parent slot leaves p null, which global() treats as a request for defaults. A parent slot
    // that has no record yet holds the initial values, so those are used in its place.
    if (parent) p = parent->get() ? static_cast<const Style*>(parent->get()) : &Style::initial();
    style::global(writable(slot), p, name, keyword);
  }
};

}  // namespace

platform::Result<Paint, std::string> Paint::parse(std::string_view text) {
  Paint out;
  // A default-constructed Paint stands for none, so no kind has to be set.
  if (text == "none") return out;
  if (text == "context-stroke") {
    out.kind = Kind::ContextStroke;
    return out;
  }
  if (text == "context-fill") {
    out.kind = Kind::ContextFill;
    return out;
  }
  // currentColor matches in any letter case, while the keywords tested above must match exactly.
  if (iequals(text, "currentcolor")) {
    out.kind = Kind::CurrentColor;
    return out;
  }
  const auto p = syn::paint(text);
  if (!p) return unexpected(std::string("invalid SVG paint"));
  switch (p->kind) {
    case syn::Paint::Kind::Color:
      out.kind = Kind::Color;
      out.color = p->color;
      return out;
    case syn::Paint::Kind::Url: {
      const std::string_view link = p->link;
      // The link must be "#" followed by a valid XML name with no percent escapes. "#a" passes;
      // "#", "#a%20b" and "other.svg#a" are refused.
      if (link.size() < 2 || link[0] != '#' || link.find('%') != std::string_view::npos ||
          !::ulvo::xml::is_xml_name(link.substr(1)))
        return unexpected(std::string("paint references must be local fragment ids"));
      out.kind = Kind::Reference;
      // The id is stored without its "#", the form in which it is looked up when the paint is
      // resolved.
      out.id = std::string(link.substr(1));
      if (p->fallback) {
        switch (*p->fallback) {
          case syn::Paint::Kind::None: out.fallback = Kind::None; break;
          case syn::Paint::Kind::CurrentColor: out.fallback = Kind::CurrentColor; break;
          default:
            out.fallback = Kind::Color;
            out.fallback_color = p->fallback_color;
            break;
        }
      }
      return out;
    }
    default:
      return unexpected(std::string("invalid SVG paint"));
  }
}

// For a reference this gives the fallback colour, not the colour of the target, so callers must
// try the target first. Nothing is returned for none, for context paints, or for a reference whose
// fallback is absent or none.
std::optional<Color> Paint::solid(const Paint& paint, Color current) {
  switch (paint.kind) {
    case Kind::Color: return paint.color;
    case Kind::CurrentColor: return current;
    case Kind::Reference:
      if (!paint.fallback) return std::nullopt;
      if (*paint.fallback == Kind::Color) return paint.fallback_color;
      if (*paint.fallback == Kind::CurrentColor) return current;
      return std::nullopt;
    default: return std::nullopt;
  }
}

const Style& Style::initial() {
  // Built on first use and never changed, so the returned reference stays valid and can be shared.
  static const Style s;
  return s;
}

// Compares field by field, so a new field must be added here too. Otherwise equals() and
// is_initial() would treat records that differ only in it as the same.
bool operator==(const Style& a, const Style& b) {
  return a.stroke_dasharray == b.stroke_dasharray && a.pointer_events == b.pointer_events &&
         a.paint_order == b.paint_order && a.text_anchor == b.text_anchor && a.direction == b.direction &&
         a.bidi_mode == b.bidi_mode && a.dominant_baseline == b.dominant_baseline &&
         a.baseline_shift == b.baseline_shift && a.clip_path == b.clip_path && a.mask == b.mask &&
         a.marker_start == b.marker_start && a.marker_mid == b.marker_mid && a.marker_end == b.marker_end &&
         a.fill == b.fill && a.stroke == b.stroke && a.stop_color == b.stop_color &&
         a.stroke_width == b.stroke_width && a.stroke_dashoffset == b.stroke_dashoffset &&
         a.stroke_miterlimit == b.stroke_miterlimit && a.fill_opacity == b.fill_opacity &&
         a.stroke_opacity == b.stroke_opacity && a.stop_opacity == b.stop_opacity &&
         a.fill_evenodd == b.fill_evenodd && a.clip_evenodd == b.clip_evenodd &&
         a.non_scaling_stroke == b.non_scaling_stroke && a.mask_luminance == b.mask_luminance &&
         a.linear_rgb == b.linear_rgb && a.stroke_linecap == b.stroke_linecap &&
         a.stroke_linejoin == b.stroke_linejoin;
}

std::unique_ptr<::ulvo::style::SvgSubStyle> Style::clone() const { return std::make_unique<Style>(*this); }

bool Style::equals(const ::ulvo::style::SvgSubStyle& other) const {
  // The cast assumes that other is also this module's Style; the type is not checked.
  return *this == static_cast<const Style&>(other);
}

bool Style::is_initial() const { return *this == initial(); }

// Starts from a full copy and resets the fields that do not inherit, so a newly added field
// inherits unless it is reset here.
std::unique_ptr<::ulvo::style::SvgSubStyle> Style::inherited() const {
  auto child = std::make_unique<Style>(*this);
  const Style& init = initial();
  child->clip_path = init.clip_path;
  child->mask = init.mask;
  child->mask_luminance = init.mask_luminance;
  child->stop_color = init.stop_color;
  child->stop_opacity = init.stop_opacity;
  child->bidi_mode = init.bidi_mode;
  child->non_scaling_stroke = init.non_scaling_stroke;
  child->baseline_shift = init.baseline_shift;
  return child;
}

// A length already in px is left alone, so a width resolved on the parent and then inherited is
// not rescaled by the child's font size.
void Style::resolve_font_units(float font_size) {
  resolve_em(stroke_width, font_size);
  resolve_em(stroke_dashoffset, font_size);
  for (Length& l : stroke_dasharray) resolve_em(l, font_size);
}

// Returns a reference into the given style when it has a record, so the result must not outlive
// that style.
const Style& of(const ::ulvo::style::ComputedStyle& style) {
  if (const auto* record = style.svg.get()) return static_cast<const Style&>(*record);
  return Style::initial();
}

Applied apply(Style& style, std::string_view name, std::string_view value) {
  if (!is_property(name)) return {};
  // The global keywords are accepted without changing the style, because applying them needs the
  // parent, which only global() receives.
  if (value == "inherit" || value == "initial" || value == "unset") return {Applied::Kind::Accepted, {}};
  Msg m = apply_property(style, name, value);
  if (m) return {Applied::Kind::Refused, std::move(*m)};
  return {Applied::Kind::Accepted, {}};
}

bool global(Style& style, const Style* parent, std::string_view name, std::string_view value) {
  if (!is_property(name)) return false;
  if (value != "inherit" && value != "initial" && value != "unset") return false;
  // With a parent present, unset on fill copies the parent's fill, while unset on mask copies the
  // default. A null parent makes even inherit use the default, which also keeps the dereference
  // below valid.
  const bool from_default = value == "initial" || (value == "unset" && non_inherited(name)) || !parent;
  copy_property(style, from_default ? Style::initial() : *parent, name);
  return true;
}

void install() {
  // Static because its address is handed to the style engine, which may use it long after this
  // function returns.
  static const Presentation presentation;
  ::ulvo::style::install_svg_presentation(&presentation);
}

}  // namespace ulvo::svg::style
