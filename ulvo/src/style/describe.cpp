#include "ulvo/style/describe.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "ulvo/style/math.hpp"

namespace ulvo::style {

namespace {

template <std::size_t N, class E>
std::string word(const std::array<std::string_view, N>& words, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? std::string(words[i]) : fmt::format("#{}", i);
}

std::string text(Display v) {
  static constexpr std::array<std::string_view, 8> W = {"block", "list-item", "inline", "inline-block",
                                                        "inline-flex", "flex", "grid", "none"};
  return word(W, v);
}
std::string text(Position v) { return word(std::array<std::string_view, 3>{"static", "relative", "absolute"}, v); }
std::string text(Direction v) { return word(std::array<std::string_view, 2>{"ltr", "rtl"}, v); }
std::string text(BoxSizing v) { return word(std::array<std::string_view, 2>{"border-box", "content-box"}, v); }
std::string text(Overflow v) { return word(std::array<std::string_view, 4>{"visible", "hidden", "auto", "scroll"}, v); }
std::string text(Visibility v) { return word(std::array<std::string_view, 2>{"visible", "hidden"}, v); }
std::string text(BorderStyle v) { return word(std::array<std::string_view, 2>{"solid", "none"}, v); }
std::string text(OutlineStyle v) { return word(std::array<std::string_view, 2>{"none", "solid"}, v); }
std::string text(FlexDirection v) {
  return word(std::array<std::string_view, 4>{"row", "row-reverse", "column", "column-reverse"}, v);
}
std::string text(FlexWrap v) { return word(std::array<std::string_view, 3>{"nowrap", "wrap", "wrap-reverse"}, v); }
std::string text(JustifyContent v) {
  static constexpr std::array<std::string_view, 9> W = {"start",   "end",           "flex-start",
                                                        "flex-end", "center",       "stretch",
                                                        "space-between", "space-around", "space-evenly"};
  return word(W, v);
}
std::string text(Align v) {
  static constexpr std::array<std::string_view, 7> W = {"start", "end", "flex-start", "flex-end",
                                                        "center", "baseline", "stretch"};
  return word(W, v);
}
std::string text(FontStyle v) { return word(std::array<std::string_view, 2>{"normal", "italic"}, v); }
std::string text(TextAlign v) {
  return word(std::array<std::string_view, 6>{"start", "end", "left", "right", "center", "justify"}, v);
}
std::string text(WhiteSpace v) { return word(std::array<std::string_view, 4>{"normal", "pre", "pre-wrap", "nowrap"}, v); }
std::string text(ListStyleType v) {
  return word(std::array<std::string_view, 5>{"none", "disc", "circle", "square", "decimal"}, v);
}
std::string text(TextDecorationLine v) { return word(std::array<std::string_view, 2>{"none", "underline"}, v); }
std::string text(UserSelect v) { return word(std::array<std::string_view, 2>{"auto", "none"}, v); }
std::string text(SelectIndicator v) { return word(std::array<std::string_view, 3>{"triangle", "chevrons", "none"}, v); }
std::string text(Cursor v) {
  static constexpr std::array<std::string_view, 36> W = {
      "auto",       "default",    "none",       "context-menu", "help",        "pointer",     "progress",
      "wait",       "cell",       "crosshair",  "text",         "vertical-text", "alias",     "copy",
      "move",       "no-drop",    "not-allowed", "grab",        "grabbing",    "all-scroll",  "col-resize",
      "row-resize", "n-resize",   "e-resize",   "s-resize",     "w-resize",    "ne-resize",   "nw-resize",
      "se-resize",  "sw-resize",  "ew-resize",  "ns-resize",    "nesw-resize", "nwse-resize", "zoom-in",
      "zoom-out"};
  return word(W, v);
}
std::string text(visual::TextOverflow v) { return word(std::array<std::string_view, 2>{"clip", "ellipsis"}, v); }
std::string text(visual::TextTransform v) {
  return word(std::array<std::string_view, 4>{"none", "uppercase", "lowercase", "capitalize"}, v);
}
std::string text(visual::ImageRendering v) { return word(std::array<std::string_view, 2>{"smooth", "pixelated"}, v); }
std::string text(visual::ObjectFit v) { return word(std::array<std::string_view, 3>{"fill", "contain", "cover"}, v); }
std::string text(scrollbar::ScrollbarVisibility v) {
  return word(std::array<std::string_view, 4>{"always", "interaction", "scrolling", "never"}, v);
}

std::string text(float v) { return fmt::format("{}", v); }
std::string text(double v) { return fmt::format("{}", v); }
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(std::uint16_t v) { return fmt::format("{}", v); }
std::string text(const Length& v) { return describe(v); }
std::string text(const Color& v) { return describe(v); }

std::string px(float v) { return fmt::format("{}px", v); }

template <class T>
std::string text(const std::optional<T>& v) {
  return v ? text(*v) : std::string("unset");
}

template <class T>
std::string text(const Edges<T>& e) {
  return fmt::format("{} {} {} {}", text(e.top), text(e.right), text(e.bottom), text(e.left));
}

std::string text(const FontFamily& f) {
  switch (f.kind) {
    case FontFamily::Kind::Default:
      return "default";
    case FontFamily::Kind::Generic:
      return f.generic == GenericFamily::Serif ? "serif" : f.generic == GenericFamily::SansSerif ? "sans-serif" : "monospace";
    case FontFamily::Kind::Named:
      return fmt::format("\"{}\"", f.name);
  }
  return {};
}

std::string text(const LineHeight& l) {
  switch (l.kind) {
    case LineHeight::Kind::Normal:
      return "normal";
    case LineHeight::Kind::Px:
      return px(l.value);
    case LineHeight::Kind::Number:
      return text(l.value);
  }
  return {};
}

std::string text(const GridLines& g) {
  return g.end ? fmt::format("{} / {}", g.start, *g.end) : fmt::format("{}", g.start);
}

std::string text(const std::vector<Track>& tracks) {
  if (tracks.empty()) return "none";
  std::string out;
  for (const Track& t : tracks) {
    if (!out.empty()) out += ' ';
    out += describe(t);
  }
  return out;
}

std::string text(const visual::BoxShadow& s) {
  std::string out = fmt::format("{} {} {} {}", px(s.offset_x), px(s.offset_y), px(s.blur), px(s.spread));
  if (s.color) {
    out += ' ';
    out += describe(*s.color);
  }
  if (s.inset) out += " inset";
  return out;
}

std::string text(const std::vector<visual::BoxShadow>& shadows) {
  if (shadows.empty()) return "none";
  std::string out;
  for (const visual::BoxShadow& s : shadows) {
    if (!out.empty()) out += ", ";
    out += text(s);
  }
  return out;
}

std::string text(const SvgSlot& slot) {
  return slot.get() == nullptr || slot.get()->is_initial() ? "initial" : "set";
}

using Lines = std::vector<std::pair<std::string, std::string>>;

void fields(const ComputedStyle& s, const std::string& prefix, Lines& out);

std::string text(const PseudoStyle& p) { return p ? "present" : "none"; }

void fields(const ComputedStyle& s, const std::string& prefix, Lines& out) {
  auto add = [&](const char* name, std::string value) {
    std::string key = prefix;
    key += name;
    out.emplace_back(std::move(key), std::move(value));
  };
  add("svg", text(s.svg));
  add("display", text(s.display));
  add("direction", text(s.direction));
  add("before", text(s.before));
  add("after", text(s.after));
  add("position", text(s.position));
  add("inset", text(s.inset));
  add("width", text(s.width));
  add("height", text(s.height));
  add("min_width", text(s.min_width));
  add("min_height", text(s.min_height));
  add("max_width", text(s.max_width));
  add("max_height", text(s.max_height));
  add("aspect_ratio", text(s.aspect_ratio));
  add("aspect_ratio_auto", text(s.aspect_ratio_auto));
  add("content", text(s.content));
  add("margin", text(s.margin));
  add("padding", text(s.padding));
  add("border_width", text(s.border_width));
  add("border_style", text(s.border_style));
  add("border_color", text(s.border_color));
  add("border_colors", text(s.border_colors));
  add("border_radius", text(s.border_radius));
  add("background_color", text(s.background_color));
  add("opacity", text(s.opacity));
  add("flex_direction", text(s.flex_direction));
  add("flex_wrap", text(s.flex_wrap));
  add("justify_content", text(s.justify_content));
  add("align_items", text(s.align_items));
  add("align_self", text(s.align_self));
  add("flex_grow", text(s.flex_grow));
  add("flex_shrink", text(s.flex_shrink));
  add("flex_basis", text(s.flex_basis));
  add("row_gap", text(s.row_gap));
  add("column_gap", text(s.column_gap));
  add("grid_template_columns", text(s.grid_template_columns));
  add("grid_template_rows", text(s.grid_template_rows));
  add("grid_column", s.grid_column ? text(*s.grid_column) : "auto");
  add("grid_row", s.grid_row ? text(*s.grid_row) : "auto");
  add("overflow_x", text(s.overflow_x));
  add("overflow_y", text(s.overflow_y));
  add("scrollbar.hide_delay", text(s.scrollbar.hide_delay));
  add("scrollbar.width", text(s.scrollbar.width));
  add("scrollbar.hit_width", text(s.scrollbar.hit_width));
  add("scrollbar.radius", text(s.scrollbar.radius));
  add("scrollbar.inset", text(s.scrollbar.inset));
  add("scrollbar.visibility", text(s.scrollbar.visibility));
  add("scrollbar.thumb_color", text(s.scrollbar.thumb_color));
  add("scrollbar.track_color", text(s.scrollbar.track_color));
  add("scrollbar.overlay", text(s.scrollbar.overlay));
  add("box_sizing", text(s.box_sizing));
  add("text_decoration_line", text(s.text_decoration_line));
  add("box_shadow", text(s.box_shadow));
  add("object_fit", text(s.object_fit));
  add("text_overflow", text(s.text_overflow));
  add("outline_width", text(s.outline_width));
  add("outline_style", text(s.outline_style));
  add("outline_color", text(s.outline_color));
  add("outline_offset", text(s.outline_offset));
  add("placeholder_color", text(s.placeholder_color));
  add("selection_color", text(s.selection_color));
  add("backdrop_color", text(s.backdrop_color));
  const select::SelectPopupStyle& p = s.select_popup;
  add("select_popup.shadow", text(p.shadow));
  add("select_popup.width", text(p.width));
  add("select_popup.row_height", text(p.row_height));
  add("select_popup.background", text(p.background));
  add("select_popup.border_color", text(p.border_color));
  add("select_popup.color", text(p.color));
  add("select_popup.disabled_color", text(p.disabled_color));
  add("select_popup.highlight", text(p.highlight));
  add("select_popup.highlight_color", text(p.highlight_color));
  add("select_popup.radius", text(p.radius));
  add("select_popup.max_height", text(p.max_height));
  add("select_popup.border_width", text(p.border_width));
  add("select_popup.offset_x", text(p.offset_x));
  add("select_popup.offset_y", text(p.offset_y));
  add("select_popup.padding_left", text(p.padding_left));
  add("select_popup.padding_right", text(p.padding_right));
  add("select_popup.separator_width", text(p.separator_width));
  add("select_popup.separator_color", text(p.separator_color));
  add("select_popup.checkmark", text(p.checkmark));
  add("select_indicator", text(s.select_indicator));
  add("range_track_color", text(s.range_track_color));
  add("range_fill_color", text(s.range_fill_color));
  add("range_thumb_color", text(s.range_thumb_color));
  add("range_track_inset", text(s.range_track_inset));
  add("range_thumb_shadow", text(s.range_thumb_shadow));
  add("range_thumb_width", text(s.range_thumb_width));
  add("range_thumb_height", text(s.range_thumb_height));
  add("range_thumb_radius", text(s.range_thumb_radius));
  add("range_track_height", text(s.range_track_height));
  add("range_track_offset_y", text(s.range_track_offset_y));
  add("visibility", text(s.visibility));
  add("cursor", text(s.cursor));
  add("user_select", text(s.user_select));
  add("highlight_color", text(s.highlight_color));
  add("highlight_current_color", text(s.highlight_current_color));
  add("color", text(s.color));
  add("font_family", text(s.font_family));
  add("font_size", text(s.font_size));
  add("font_weight", text(s.font_weight));
  add("font_style", text(s.font_style));
  add("line_height", text(s.line_height));
  add("letter_spacing", text(s.letter_spacing));
  add("text_align", text(s.text_align));
  add("text_indent", text(s.text_indent));
  add("list_style_type", text(s.list_style_type));
  add("white_space", text(s.white_space));
  add("text_transform", text(s.text_transform));
  add("image_rendering", text(s.image_rendering));
  if (s.before) fields(*s.before, fmt::format("{}before.", prefix), out);
  if (s.after) fields(*s.after, fmt::format("{}after.", prefix), out);
}

}  // namespace

std::string describe(const Length& length) {
  switch (length.kind) {
    case Length::Kind::Auto:
      return "auto";
    case Length::Kind::Px:
      return px(length.value);
    case Length::Kind::Percent:
      return fmt::format("{}%", length.value);
    case Length::Kind::Calc:
      return fmt::format("calc({})", length.calc->debug());
  }
  return {};
}

std::string describe(const Color& c) { return fmt::format("rgba({}, {}, {}, {})", c.r, c.g, c.b, c.a); }

std::string describe(const Track& t) {
  switch (t.kind) {
    case Track::Kind::Auto:
      return "auto";
    case Track::Kind::Px:
      return px(t.value);
    case Track::Kind::Percent:
      return fmt::format("{}%", t.value);
    case Track::Kind::Fr:
      return fmt::format("{}fr", t.value);
    case Track::Kind::Calc:
      return describe(t.calc);
    case Track::Kind::MinMax:
      return fmt::format("minmax({}, {})", describe(t.minimum()), describe(t.maximum()));
    case Track::Kind::Repeat: {
      const std::string count = t.repeat == RepeatKind::Count ? fmt::format("{}", t.count)
                                : t.repeat == RepeatKind::AutoFit ? "auto-fit"
                                                                  : "auto-fill";
      return fmt::format("repeat({}, {})", count, text(t.tracks));
    }
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> describe(const ComputedStyle& style, bool all) {
  Lines lines;
  fields(style, "", lines);
  if (all) return lines;
  Lines initial;
  fields(ComputedStyle::shared_default(), "", initial);
  Lines changed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= initial.size() || lines[i] != initial[i]) changed.push_back(std::move(lines[i]));
  }
  return changed;
}

}  // namespace ulvo::style
