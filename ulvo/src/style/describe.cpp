/*
 * Turns computed styles into readable name and value pairs. A family of show overloads formats
 * single values, fields applies them to a style in a fixed order, and the public describe
 * functions format a length, a colour, a track or a whole style. When the caller does not ask for
 * everything, the lines are compared as text, by position, with those of the shared default style,
 * so the order in which fields adds them matters. The formatting of tracks is mutually recursive,
 * because a repeat holds a list of tracks.
 */
#include "ulvo/style/describe.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "ulvo/style/declaration.hpp"
#include "ulvo/style/math.hpp"

namespace ulvo::style {

namespace {

// Uses the enumerator's numeric value as an index into the table, so the words must stand in the
// order of the enum's values. A value past the end prints as its number: 9 with an 8-word table
// gives `#9`. The result is an owned string, so callers may pass a temporary table.
template <std::size_t N, class E>
std::string word(const std::array<std::string_view, N>& words, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? std::string(words[i]) : fmt::format("#{}", i);
}

std::string show(Display v) {
  // With the size written out, a table that has too few words compiles and leaves empty entries at
  // its end, which would print as nothing instead of `#` and the number. Size and words therefore
  // have to change together.
  static constexpr std::array<std::string_view, 8> W = {"block", "list-item", "inline", "inline-block",
                                                        "inline-flex", "flex", "grid", "none"};
  return word(W, v);
}
std::string show(Position v) { return word(std::array<std::string_view, 3>{"static", "relative", "absolute"}, v); }
std::string show(Direction v) { return word(std::array<std::string_view, 2>{"ltr", "rtl"}, v); }
std::string show(BoxSizing v) { return word(std::array<std::string_view, 2>{"border-box", "content-box"}, v); }
std::string show(Overflow v) { return word(std::array<std::string_view, 4>{"visible", "hidden", "auto", "scroll"}, v); }
std::string show(Visibility v) { return word(std::array<std::string_view, 2>{"visible", "hidden"}, v); }
std::string show(BorderStyle v) { return word(std::array<std::string_view, 2>{"solid", "none"}, v); }
// The order is the reverse of BorderStyle's: here 0 is none, there 0 is solid. The two tables
// cannot be shared.
std::string show(OutlineStyle v) { return word(std::array<std::string_view, 2>{"none", "solid"}, v); }
std::string show(FlexDirection v) {
  return word(std::array<std::string_view, 4>{"row", "row-reverse", "column", "column-reverse"}, v);
}
std::string show(FlexWrap v) { return word(std::array<std::string_view, 3>{"nowrap", "wrap", "wrap-reverse"}, v); }
std::string show(JustifyContent v) {
  // The flex-start and flex-end words are kept apart from start and end, as in Align, but the two
  // tables differ in length and order, so an index from one means something else in the other.
  static constexpr std::array<std::string_view, 9> W = {"start",   "end",           "flex-start",
                                                        "flex-end", "center",       "stretch",
                                                        "space-between", "space-around", "space-evenly"};
  return word(W, v);
}
std::string show(Align v) {
  static constexpr std::array<std::string_view, 7> W = {"start", "end", "flex-start", "flex-end",
                                                        "center", "baseline", "stretch"};
  return word(W, v);
}
std::string show(FontStyle v) { return word(std::array<std::string_view, 2>{"normal", "italic"}, v); }
std::string show(TextAlign v) {
  return word(std::array<std::string_view, 6>{"start", "end", "left", "right", "center", "justify"}, v);
}
std::string show(WhiteSpace v) { return word(std::array<std::string_view, 4>{"normal", "pre", "pre-wrap", "nowrap"}, v); }
std::string show(ListStyleType v) {
  return word(std::array<std::string_view, 5>{"none", "disc", "circle", "square", "decimal"}, v);
}
std::string show(TextDecorationLine v) { return word(std::array<std::string_view, 2>{"none", "underline"}, v); }
std::string show(UserSelect v) { return word(std::array<std::string_view, 2>{"auto", "none"}, v); }
std::string show(PointerEvents v) { return word(std::array<std::string_view, 2>{"auto", "none"}, v); }
std::string show(SelectIndicator v) { return word(std::array<std::string_view, 3>{"triangle", "chevrons", "none"}, v); }
std::string show(Cursor v) {
  // Index 0 is auto and index 35 is zoom-out. A cursor inserted in the middle of the enum needs
  // its word at the same place, or the later ones would be printed under the wrong names.
  static constexpr std::array<std::string_view, 36> W = {
      "auto",       "default",    "none",       "context-menu", "help",        "pointer",     "progress",
      "wait",       "cell",       "crosshair",  "text",         "vertical-text", "alias",     "copy",
      "move",       "no-drop",    "not-allowed", "grab",        "grabbing",    "all-scroll",  "col-resize",
      "row-resize", "n-resize",   "e-resize",   "s-resize",     "w-resize",    "ne-resize",   "nw-resize",
      "se-resize",  "sw-resize",  "ew-resize",  "ns-resize",    "nesw-resize", "nwse-resize", "zoom-in",
      "zoom-out"};
  return word(W, v);
}
std::string show(visual::TextOverflow v) { return word(std::array<std::string_view, 2>{"clip", "ellipsis"}, v); }
std::string show(visual::TextTransform v) {
  return word(std::array<std::string_view, 4>{"none", "uppercase", "lowercase", "capitalize"}, v);
}
std::string show(visual::ImageRendering v) { return word(std::array<std::string_view, 2>{"smooth", "pixelated"}, v); }
std::string show(visual::ObjectFit v) { return word(std::array<std::string_view, 3>{"fill", "contain", "cover"}, v); }
std::string show(scrollbar::ScrollbarVisibility v) {
  return word(std::array<std::string_view, 4>{"always", "interaction", "scrolling", "never"}, v);
}

std::string show(float v) { return fmt::format("{}", v); }
std::string show(double v) { return fmt::format("{}", v); }
std::string show(bool v) { return v ? "true" : "false"; }
std::string show(std::uint16_t v) { return fmt::format("{}", v); }
std::string show(const Length& v) { return describe(v); }
std::string show(const Color& v) { return describe(v); }

std::string px(float v) { return fmt::format("{}px", v); }

// An empty optional prints as `unset`, which keeps it apart from a value that happens to be zero.
// Overloads for built-in types such as float must stand above this template, because the inner
// call finds them only if they are declared before it.
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : std::string("unset");
}

// Prints four values in the CSS order top, right, bottom, left, without shortening equal sides, so
// the text has one shape whatever the values are.
template <class T>
std::string show(const Edges<T>& e) {
  return fmt::format("{} {} {} {}", show(e.top), show(e.right), show(e.bottom), show(e.left));
}

// A named family is quoted, so a font called serif prints as `"serif"` and stays distinct from the
// generic serif. A generic family other than Serif and SansSerif prints as monospace.
std::string show(const FontFamily& f) {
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

// The unit tells the two numeric kinds apart: 1.5 as Px gives `1.5px`, as Number it gives `1.5`, a
// multiple of the font size.
std::string show(const LineHeight& l) {
  switch (l.kind) {
    case LineHeight::Kind::Normal:
      return "normal";
    case LineHeight::Kind::Px:
      return px(l.value);
    case LineHeight::Kind::Number:
      return show(l.value);
  }
  return {};
}

// Without an end line only the start is printed: start 2 gives `2`, start 1 with end 3 gives `1 /
// 3`.
std::string show(const GridLines& g) {
  return g.end ? fmt::format("{} / {}", g.start, *g.end) : fmt::format("{}", g.start);
}

// Joins the tracks with spaces and prints an empty list as `none`. It also serves the list inside
// a repeat, which reaches it through describe.
std::string show(const std::vector<Track>& tracks) {
  if (tracks.empty()) return "none";
  std::string out;
  for (const Track& t : tracks) {
    if (!out.empty()) out += ' ';
    out += describe(t);
  }
  return out;
}

std::string show(const visual::BoxShadow& s) {
  std::string out = fmt::format("{} {} {} {}", px(s.offset_x), px(s.offset_y), px(s.blur), px(s.spread));
  // A shadow without its own colour leaves the colour out instead of printing `unset`, so the text
  // reads like a CSS shadow.
  if (s.color) {
    out += ' ';
    out += describe(*s.color);
  }
  if (s.inset) out += " inset";
  return out;
}

// Shadows are separated by a comma because each one already contains spaces; an empty list prints
// as `none`.
std::string show(const std::vector<visual::BoxShadow>& shadows) {
  if (shadows.empty()) return "none";
  std::string out;
  for (const visual::BoxShadow& s : shadows) {
    if (!out.empty()) out += ", ";
    out += show(s);
  }
  return out;
}

// A missing record and one that holds initial values print the same. Any other record is just
// `set`, so two different records cannot be told apart by this line. The null test must come
// first, as the second test reads the record.
std::string show(const SvgSlot& slot) {
  return slot.get() == nullptr || slot.get()->is_initial() ? "initial" : "set";
}

using Lines = std::vector<std::pair<std::string, std::string>>;

void fields(const ComputedStyle& s, const std::string& prefix, Lines& out);

// Tells only whether the pseudo-element exists; its fields do not fit on one line.
std::string show(const PseudoStyle& p) { return p ? "present" : "none"; }

// Adds the element's own lines unconditionally and in a fixed order, with absent values written as
// words. describe relies on this, since it compares two results index by index: a line added only
// in some cases would shift those after it and make unchanged fields look changed.
void fields(const ComputedStyle& s, const std::string& prefix, Lines& out) {
  // Puts the prefix before the name, so one routine can serve nested styles under dotted names.
  auto add = [&](const char* name, std::string value) {
    std::string key = prefix;
    key += name;
    out.emplace_back(std::move(key), std::move(value));
  };
  add("svg", show(s.svg));
  {
    // Joins the kept svg declarations as in a style attribute, for example `fill: red; stroke:
    // blue`. The separator is chosen while kept still lacks the new entry, so the first one gets
    // none. This shows the detail that the `svg` line reduces to `set`.
    std::string kept;
    for (const parse::Declaration& d : s.svg.declarations) kept += (kept.empty() ? "" : "; ") + d.name + ": " + d.value;
    add("svg.declarations", kept.empty() ? "none" : kept);
  }
  add("display", show(s.display));
  add("direction", show(s.direction));
  add("before", show(s.before));
  add("after", show(s.after));
  add("position", show(s.position));
  add("inset", show(s.inset));
  add("width", show(s.width));
  add("height", show(s.height));
  add("min_width", show(s.min_width));
  add("min_height", show(s.min_height));
  add("max_width", show(s.max_width));
  add("max_height", show(s.max_height));
  add("aspect_ratio", show(s.aspect_ratio));
  add("aspect_ratio_auto", show(s.aspect_ratio_auto));
  add("content", show(s.content));
  add("margin", show(s.margin));
  add("padding", show(s.padding));
  add("border_width", show(s.border_width));
  add("border_style", show(s.border_style));
  add("border_color", show(s.border_color));
  add("border_colors", show(s.border_colors));
  add("border_radius", show(s.border_radius));
  add("background_color", show(s.background_color));
  add("opacity", show(s.opacity));
  add("flex_direction", show(s.flex_direction));
  add("flex_wrap", show(s.flex_wrap));
  add("justify_content", show(s.justify_content));
  add("align_items", show(s.align_items));
  add("align_self", show(s.align_self));
  add("flex_grow", show(s.flex_grow));
  add("flex_shrink", show(s.flex_shrink));
  add("flex_basis", show(s.flex_basis));
  add("row_gap", show(s.row_gap));
  add("column_gap", show(s.column_gap));
  add("grid_template_columns", show(s.grid_template_columns));
  add("grid_template_rows", show(s.grid_template_rows));
  // An absent grid line is written as `auto`, its CSS meaning, where the optional overload would
  // have printed `unset`. The same holds for grid_row.
  add("grid_column", s.grid_column ? show(*s.grid_column) : "auto");
  add("grid_row", s.grid_row ? show(*s.grid_row) : "auto");
  add("overflow_x", show(s.overflow_x));
  add("overflow_y", show(s.overflow_y));
  // The members of the scrollbar style get a line each, so a single changed member shows up by
  // itself rather than as a change of the whole scrollbar.
  add("scrollbar.hide_delay", show(s.scrollbar.hide_delay));
  add("scrollbar.width", show(s.scrollbar.width));
  add("scrollbar.hit_width", show(s.scrollbar.hit_width));
  add("scrollbar.radius", show(s.scrollbar.radius));
  add("scrollbar.inset", show(s.scrollbar.inset));
  add("scrollbar.visibility", show(s.scrollbar.visibility));
  add("scrollbar.thumb_color", show(s.scrollbar.thumb_color));
  add("scrollbar.track_color", show(s.scrollbar.track_color));
  add("scrollbar.overlay", show(s.scrollbar.overlay));
  add("box_sizing", show(s.box_sizing));
  add("text_decoration_line", show(s.text_decoration_line));
  add("box_shadow", show(s.box_shadow));
  add("object_fit", show(s.object_fit));
  add("text_overflow", show(s.text_overflow));
  add("outline_width", show(s.outline_width));
  add("outline_style", show(s.outline_style));
  add("outline_color", show(s.outline_color));
  add("outline_offset", show(s.outline_offset));
  add("placeholder_color", show(s.placeholder_color));
  add("selection_color", show(s.selection_color));
  add("backdrop_color", show(s.backdrop_color));
  // Handled like the scrollbar: one dotted name for each popup member printed.
  const select::SelectPopupStyle& p = s.select_popup;
  add("select_popup.shadow", show(p.shadow));
  add("select_popup.width", show(p.width));
  add("select_popup.row_height", show(p.row_height));
  add("select_popup.background", show(p.background));
  add("select_popup.border_color", show(p.border_color));
  add("select_popup.color", show(p.color));
  add("select_popup.disabled_color", show(p.disabled_color));
  add("select_popup.highlight", show(p.highlight));
  add("select_popup.highlight_color", show(p.highlight_color));
  add("select_popup.radius", show(p.radius));
  add("select_popup.max_height", show(p.max_height));
  add("select_popup.border_width", show(p.border_width));
  add("select_popup.offset_x", show(p.offset_x));
  add("select_popup.offset_y", show(p.offset_y));
  add("select_popup.padding_left", show(p.padding_left));
  add("select_popup.padding_right", show(p.padding_right));
  add("select_popup.separator_width", show(p.separator_width));
  add("select_popup.separator_color", show(p.separator_color));
  add("select_popup.checkmark", show(p.checkmark));
  add("select_indicator", show(s.select_indicator));
  add("range_track_color", show(s.range_track_color));
  add("range_fill_color", show(s.range_fill_color));
  add("range_thumb_color", show(s.range_thumb_color));
  add("range_track_inset", show(s.range_track_inset));
  add("range_thumb_shadow", show(s.range_thumb_shadow));
  add("range_thumb_width", show(s.range_thumb_width));
  add("range_thumb_height", show(s.range_thumb_height));
  add("range_thumb_radius", show(s.range_thumb_radius));
  add("range_track_height", show(s.range_track_height));
  add("range_track_offset_y", show(s.range_track_offset_y));
  add("visibility", show(s.visibility));
  add("cursor", show(s.cursor));
  add("user_select", show(s.user_select));
  add("pointer_events", show(s.pointer_events));
  add("highlight_color", show(s.highlight_color));
  add("highlight_current_color", show(s.highlight_current_color));
  add("color", show(s.color));
  add("font_family", show(s.font_family));
  add("font_size", show(s.font_size));
  add("font_weight", show(s.font_weight));
  add("font_style", show(s.font_style));
  add("line_height", show(s.line_height));
  add("letter_spacing", show(s.letter_spacing));
  add("text_align", show(s.text_align));
  add("text_indent", show(s.text_indent));
  add("list_style_type", show(s.list_style_type));
  add("white_space", show(s.white_space));
  add("text_transform", show(s.text_transform));
  add("image_rendering", show(s.image_rendering));
  if (s.before) fields(*s.before, fmt::format("{}before.", prefix), out);
  if (s.after) fields(*s.after, fmt::format("{}after.", prefix), out);
}

}  // namespace

// A Calc length must have its expression set, as it is read through the pointer. The empty string
// at the end is reached only if kind holds none of the listed values.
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

// Nested tracks are printed by calling this function again, so a minmax with bounds 0.5px and auto
// gives `minmax(0.5px, auto)`.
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
      // Passes the stored length on, so the `calc(...)` wrapper comes from the Length version and
      // is not added twice.
      return describe(t.calc);
    case Track::Kind::MinMax:
      return fmt::format("minmax({}, {})", describe(t.minimum()), describe(t.maximum()));
    case Track::Kind::Repeat: {
      // A counted repeat prints its number, the others a keyword: count 3 with a single 0.5fr
      // track gives `repeat(3, 0.5fr)`, and AutoFit gives `repeat(auto-fit, 0.5fr)`. An empty list
      // would appear as `none` inside the parentheses.
      const std::string count = t.repeat == RepeatKind::Count ? fmt::format("{}", t.count)
                                : t.repeat == RepeatKind::AutoFit ? "auto-fit"
                                                                  : "auto-fill";
      return fmt::format("repeat({}, {})", count, show(t.tracks));
    }
  }
  return {};
}

// With `all` set the lines of the style are kept whether or not they match the defaults; otherwise
// the default style is formatted in the same way to serve as the reference.
std::vector<std::pair<std::string, std::string>> describe(const ComputedStyle& style, bool all) {
  Lines lines;
  fields(style, "", lines);
  if (!all) {
    Lines initial;
    fields(ComputedStyle::shared_default(), "", initial);
    Lines changed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Name and value are compared as printed text, so two values that print alike count as
      // unchanged. Kept lines are moved out of `lines`, which is replaced as a whole right after
      // the loop.
      if (i >= initial.size() || lines[i] != initial[i]) changed.push_back(std::move(lines[i]));
    }
    lines = std::move(changed);
  }
  for (const auto& [prefix, pseudo] : {std::pair{"before.", &style.before}, std::pair{"after.", &style.after}}) {
    if (!*pseudo) continue;
    for (auto& [name, value] : describe(**pseudo, all)) lines.emplace_back(prefix + name, std::move(value));
  }
  return lines;
}

}  // namespace ulvo::style
