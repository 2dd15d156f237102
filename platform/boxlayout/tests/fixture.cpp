/*
 * Turns a small HTML page of nested divs into a layout tree, and recorded JSON into boxes to
 * compare with it. The page reader keeps a stack of open divs, hands the style text of each to the
 * declaration parser, and adds a node once its div closes. Declarations are split at semicolons
 * and dispatched by property name to small value parsers. Those for calc() reach the tree through
 * a file-wide pointer, which the declaration parser sets before it reads a value. Syntax the value
 * parsers do not know ends in a std::runtime_error that quotes the text.
 */
#include "fixture.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <stdexcept>

namespace platform::boxlayout::testing {

namespace {

// Being noreturn, it can stand as the last statement of the parsers below, which then need no
// dummy return value.
[[noreturn]] void fail(std::string_view what, std::string_view text) {
  throw std::runtime_error(std::string(what) + ": `" + std::string(text) + "`");
}

// Returns a view into the same buffer, so the caller's text must outlive it. The casts matter
// because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits at whitespace into views of `s`. With `keep_calls`, whitespace inside parentheses does
// not split, so "1fr minmax(10px, 2fr)" gives two words instead of three. Empty or blank input
// gives an empty vector.
std::vector<std::string_view> words(std::string_view s, bool keep_calls = false) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    int depth = 0;
    // While depth is above zero whitespace is taken as part of the word, so nested calls such as
    // repeat(2, minmax(0, 1fr)) stay whole.
    while (j < s.size() && (depth > 0 || !std::isspace(static_cast<unsigned char>(s[j])))) {
      if (keep_calls && s[j] == '(') ++depth;
      if (keep_calls && s[j] == ')') --depth;
      ++j;
    }
    // Trailing whitespace leaves j equal to i, and no empty word is stored.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

float number(std::string_view s) {
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer has to be checked
  // too: "10px" would otherwise read as 10. Empty text and a leading plus sign are rejected as
  // well.
  if (ec != std::errc() || p != s.data() + s.size()) fail("not a number", s);
  return v;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The tree whose calc hook the values being parsed register with.
NodeTree* calc_tree = nullptr;

// calc(P% + Lpx) or calc(P% - Lpx): the percentage of the basis plus the length.
CalcId calc_value(std::string_view v) {
  // Drops the five characters of "calc(" and the closing parenthesis, which the caller has already
  // checked. The operator must have whitespace on both sides to become a word of its own.
  const auto w = words(v.substr(5, v.size() - 6));
  if (w.size() != 3 || !ends_with(w[0], "%") || !ends_with(w[2], "px") || (w[1] != "+" && w[1] != "-")) {
    fail("unsupported calc()", v);
  }
  const float fraction = number(w[0].substr(0, w[0].size() - 1)) / 100.0f;
  // The sign of the operator goes into the length, so the hook only has to add: calc(50% - 10px)
  // becomes fraction 0.5 and px -10, which gives 190 for a basis of 400.
  const float px = number(w[2].substr(0, w[2].size() - 2)) * (w[1] == "-" ? -1.0f : 1.0f);
  // push_back on a deque leaves existing elements where they are, and nothing is removed, so a key
  // handed out earlier stays unique. Only the address matters; the stored 0 is not read.
  static std::deque<int> keys;  // one stable address per value
  keys.push_back(0);
  const void* key = &keys.back();
  // The lambda holds copies of both numbers, because the text they were parsed from may be gone
  // when layout calls it.
  calc_tree->calc[key] = [fraction, px](float basis) { return basis * fraction + px; };
  return CalcId{key};
}

// px, %, calc() or auto (`auto_word` is the keyword that means auto: "auto" or "none").
template <class T>
T length(std::string_view v, std::string_view auto_word = "auto") {
  if (v.substr(0, 5) == "calc(" && ends_with(v, ")")) return T::calc(calc_value(v));
  if (v == auto_word) {
    // if constexpr keeps T::automatic() from being instantiated for LengthPercentage, and the auto
    // keyword gets its own error there. With `auto_word` set to "none", the word "auto" falls
    // through to the last error instead.
    if constexpr (std::is_same_v<T, LengthPercentage>) fail("auto is not allowed here", v);
    else return T::automatic();
  }
  if (ends_with(v, "px")) return T::length(number(v.substr(0, v.size() - 2)));
  // Percentages are held as fractions, so 5% is stored as 0.05.
  if (ends_with(v, "%")) return T::percent(number(v.substr(0, v.size() - 1)) / 100.0f);
  // Zero is the one number accepted without a unit.
  if (v == "0") return T::length(0);
  fail("unsupported length", v);
}

// The four sides of a 1 to 4 value shorthand, in the engine's order left, right, top, bottom.
template <class T>
Rect<T> sides(std::string_view v) {
  auto w = words(v, true);
  std::vector<T> l;
  for (auto x : w) l.push_back(length<T>(x));
  // The words come in CSS order top, right, bottom, left, and a missing side copies its opposite
  // or the first value. "1px 2px 3px 4px" gives left 4, right 2, top 1, bottom 3; "1px 2px" gives
  // 2 for left and right, 1 for top and bottom.
  switch (l.size()) {
    case 1: return {l[0], l[0], l[0], l[0]};
    case 2: return {l[1], l[1], l[0], l[0]};
    case 3: return {l[1], l[1], l[0], l[2]};
    case 4: return {l[3], l[1], l[0], l[2]};
    default: fail("expected 1 to 4 values", v);
  }
}

// "Npx solid [colour]": only the width matters.
LengthPercentage border_width(std::string_view v) {
  auto w = words(v);
  if (w.empty()) fail("empty border", v);
  return length<LengthPercentage>(w[0]);
}

// Returns a reference into `r`, so that apply can assign one side and leave the other three as
// earlier declarations set them.
template <class T>
T& side(Rect<T>& r, std::string_view name) {
  if (name == "left") return r.left;
  if (name == "right") return r.right;
  if (name == "top") return r.top;
  if (name == "bottom") return r.bottom;
  fail("unknown side", name);
}

Overflow overflow(std::string_view v) {
  if (v == "visible") return Overflow::Visible;
  if (v == "hidden") return Overflow::Hidden;
  if (v == "clip") return Overflow::Clip;
  if (v == "scroll") return Overflow::Scroll;
  fail("unsupported overflow", v);
}

// Used for flex factors and fr values, where a negative number is an error rather than something
// to clamp.
float non_negative(std::string_view v) {
  const float f = number(v);
  if (f < 0) fail("must not be negative", v);
  return f;
}

// Matches the whole keyword exactly. The space-* values are missing here because they distribute
// several items and belong to justify-content.
AlignItems align(std::string_view v) {
  static constexpr std::pair<std::string_view, AlignItems> names[] = {
      {"start", AlignItems::Start},       {"end", AlignItems::End},         {"flex-start", AlignItems::FlexStart},
      {"flex-end", AlignItems::FlexEnd},  {"center", AlignItems::Center},   {"baseline", AlignItems::Baseline},
      {"stretch", AlignItems::Stretch}};
  for (const auto& [name, value] : names) {
    if (v == name) return value;
  }
  fail("unsupported alignment", v);
}

JustifyContent justify(std::string_view v) {
  static constexpr std::pair<std::string_view, JustifyContent> names[] = {
      {"start", JustifyContent::Start},          {"end", JustifyContent::End},
      {"flex-start", JustifyContent::FlexStart}, {"flex-end", JustifyContent::FlexEnd},
      {"center", JustifyContent::Center},        {"stretch", JustifyContent::Stretch},
      {"space-between", JustifyContent::SpaceBetween}, {"space-around", JustifyContent::SpaceAround},
      {"space-evenly", JustifyContent::SpaceEvenly}};
  for (const auto& [name, value] : names) {
    if (v == name) return value;
  }
  fail("unsupported justify-content", v);
}

// "grow [shrink] [basis]", "basis" alone, "auto" or "none".
void flex_shorthand(Style& s, std::string_view v) {
  if (v == "none") {
    s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = Dimension::automatic();
    return;
  }
  if (v == "auto") {
    s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = Dimension::automatic();
    return;
  }
  // keep_calls lets a calc() basis with inner spaces count as one word.
  const auto w = words(v, true);
  // Unlike number(), this reports failure instead of throwing, because a word that is no number
  // may still be a valid basis.
  auto is_number = [](std::string_view x) {
    float f = 0;
    auto [p, ec] = std::from_chars(x.data(), x.data() + x.size(), f);
    return ec == std::errc() && p == x.data() + x.size();
  };
  // Defaults for whatever the shorthand leaves out: "2" gives grow 2, shrink 1 and basis 0%, while
  // "100px" gives 1, 1 and 100px.
  s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = Dimension::percent(0);
  std::vector<std::string_view> numbers;
  int lengths = 0;
  for (const auto x : w) {
    // A bare 0 counts as a number here, so it sets a flex factor; a zero basis has to carry a
    // unit, as in "1 1 0px".
    if (is_number(x)) {
      numbers.push_back(x);
    } else {
      s.flex_basis = length<Dimension>(x);
      ++lengths;
    }
  }
  // The limits are checked after the loop, so `s` may already hold a new basis when this throws.
  if (numbers.size() > 2 || lengths > 1 || (numbers.empty() && lengths == 0)) fail("unsupported flex", v);
  if (!numbers.empty()) s.flex_grow = non_negative(numbers[0]);
  // Numbers are taken by order, not by position, so the basis may stand before or after them.
  if (numbers.size() == 2) s.flex_shrink = non_negative(numbers[1]);
}

// A track size: auto, px, %, calc(), fr or minmax(min, max).
TrackSize track_size(std::string_view v) {
  if (v.substr(0, 7) == "minmax(" && ends_with(v, ")")) {
    const std::string_view inner = v.substr(7, v.size() - 8);
    const std::size_t comma = inner.find(',');
    if (comma == std::string_view::npos) fail("minmax needs two arguments", v);
    // Each argument is parsed as a full track size and only one half is kept: minmax(100px, 1fr)
    // takes the minimum of 100px and the maximum of 1fr. An fr as first argument therefore yields
    // an automatic minimum.
    return {track_size(trim(inner.substr(0, comma))).min, track_size(trim(inner.substr(comma + 1))).max};
  }
  // A flexible track has an automatic minimum, so 1fr acts like minmax(auto, 1fr).
  if (ends_with(v, "fr")) return {LengthPercentageAuto::automatic(), MaxTrackSizing::fraction(non_negative(v.substr(0, v.size() - 2)))};
  if (v == "auto") return {LengthPercentageAuto::automatic(), MaxTrackSizing::automatic()};
  const auto min = length<LengthPercentageAuto>(v);
  MaxTrackSizing max;
  // A fixed size is both minimum and maximum, so it is carried over kind by kind. Percentages are
  // already fractions and are not divided again; a calc keeps the same id, so both halves use one
  // hook entry.
  switch (min.kind()) {
    case LengthPercentageAuto::Kind::Length: max = MaxTrackSizing::length(min.value()); break;
    case LengthPercentageAuto::Kind::Percent: max = MaxTrackSizing::percent(min.value()); break;
    case LengthPercentageAuto::Kind::Calc: max = MaxTrackSizing::calc(min.calc_id()); break;
    case LengthPercentageAuto::Kind::Auto: break;
  }
  return {min, max};
}

// Returns one component per word; a repeat() stays a single component with its count and track
// list and is not expanded here. "none" gives an empty list.
std::vector<TemplateComponent> tracks(std::string_view v) {
  std::vector<TemplateComponent> out;
  if (v == "none") return out;
  for (const auto w : words(v, true)) {
    if (w.substr(0, 7) == "repeat(" && ends_with(w, ")")) {
      const std::string_view inner = w.substr(7, w.size() - 8);
      // The first comma ends the count. Later ones, as in repeat(2, minmax(10px, 1fr)), belong to
      // the track list.
      const std::size_t comma = inner.find(',');
      if (comma == std::string_view::npos) fail("repeat needs two arguments", w);
      const std::string_view count = trim(inner.substr(0, comma));
      RepeatCount rc;
      if (count == "auto-fill") rc.kind = RepeatCount::Kind::AutoFill;
      else if (count == "auto-fit") rc.kind = RepeatCount::Kind::AutoFit;
      else {
        const float n = number(count);
        // Written as a negated range so that a NaN, which from_chars can produce, fails too. The
        // check must come before the cast, since converting an out-of-range float to an integer is
        // undefined.
        if (!(n >= 1 && n <= 256) || n != std::floor(n)) fail("repeat count must be 1..256", count);
        rc.count = static_cast<std::uint16_t>(n);
      }
      std::vector<TrackSize> list;
      for (const auto t : words(trim(inner.substr(comma + 1)), true)) list.push_back(track_size(t));
      out.push_back(TemplateComponent::repeat(rc, std::move(list)));
    } else {
      out.push_back(TemplateComponent::track(track_size(w)));
    }
  }
  return out;
}

GridPlacement grid_line(std::string_view v) {
  v = trim(v);
  if (v == "auto") return GridPlacement::automatic();
  const float n = number(v);
  if (n == 0 || n != std::floor(n) || !(std::fabs(n) <= 32767)) fail("unsupported grid line", v);
  return GridPlacement::at(static_cast<std::int16_t>(n));
}

Line<GridPlacement> grid_lines(std::string_view v) {
  const std::size_t slash = v.find('/');
  // Without a slash only the start line is given and the end is automatic. grid_line trims, so
  // spaces around the slash do not matter.
  if (slash == std::string_view::npos) return {grid_line(v), GridPlacement::automatic()};
  return {grid_line(v.substr(0, slash)), grid_line(v.substr(slash + 1))};
}

// Writes one declaration over `s`, so a later declaration of the same property wins and a side
// such as margin-left can refine an earlier margin. The order of the border branches matters, as
// they share a prefix.
void apply(Style& s, std::string_view prop, std::string_view v) {
  if (prop == "display") {
    if (v == "block") s.display = Display::Block;
    else if (v == "none") s.display = Display::None;
    else if (v == "flex") s.display = Display::Flex;
    else if (v == "grid") s.display = Display::Grid;
    else fail("unsupported display", v);
  } else if (prop == "box-sizing") {
    if (v == "border-box") s.box_sizing = BoxSizing::BorderBox;
    else if (v == "content-box") s.box_sizing = BoxSizing::ContentBox;
    else fail("unsupported box-sizing", v);
  } else if (prop == "direction") {
    if (v == "ltr") s.direction = Direction::Ltr;
    else if (v == "rtl") s.direction = Direction::Rtl;
    else fail("unsupported direction", v);
  } else if (prop == "overflow") {
    s.overflow = {overflow(v), overflow(v)};
  } else if (prop == "overflow-x") {
    s.overflow.x = overflow(v);
  } else if (prop == "overflow-y") {
    s.overflow.y = overflow(v);
  } else if (prop == "position") {
    if (v == "static") s.position = Position::Static;
    else if (v == "relative") s.position = Position::Relative;
    else if (v == "absolute") s.position = Position::Absolute;
    else fail("unsupported position", v);
  } else if (prop == "left" || prop == "right" || prop == "top" || prop == "bottom") {
    // The inset, margin, padding and border branches pass the bare side name; a wrong one throws
    // in side().
    side(s.inset, prop) = length<LengthPercentageAuto>(v);
  } else if (prop == "inset") {
    s.inset = sides<LengthPercentageAuto>(v);
  } else if (prop == "width") {
    s.size.width = length<Dimension>(v);
  } else if (prop == "height") {
    s.size.height = length<Dimension>(v);
  } else if (prop == "min-width") {
    s.min_size.width = length<Dimension>(v);
  } else if (prop == "min-height") {
    s.min_size.height = length<Dimension>(v);
  } else if (prop == "max-width") {
    // The maximum sizes spell their unset value "none", the other sizes "auto".
    s.max_size.width = length<Dimension>(v, "none");
  } else if (prop == "max-height") {
    s.max_size.height = length<Dimension>(v, "none");
  } else if (prop == "margin") {
    s.margin = sides<LengthPercentageAuto>(v);
  } else if (prop.substr(0, 7) == "margin-") {
    side(s.margin, prop.substr(7)) = length<LengthPercentageAuto>(v);
  } else if (prop == "padding") {
    s.padding = sides<LengthPercentage>(v);
  } else if (prop.substr(0, 8) == "padding-") {
    side(s.padding, prop.substr(8)) = length<LengthPercentage>(v);
  } else if (prop == "border") {
    const auto w = border_width(v);
    s.border = {w, w, w, w};
  } else if (prop == "border-width") {
    s.border = sides<LengthPercentage>(v);
  } else if (prop.substr(0, 7) == "border-" && ends_with(prop, "-width")) {
    // 13 is the length of "border-" plus "-width", so "border-left-width" (17 characters) leaves
    // the 4 of "left". This branch precedes the plain prefix, which would look for a side called
    // "left-width".
    side(s.border, prop.substr(7, prop.size() - 13)) = length<LengthPercentage>(v);
  } else if (prop.substr(0, 7) == "border-") {
    side(s.border, prop.substr(7)) = border_width(v);
  } else if (prop == "flex") {
    flex_shorthand(s, v);
  } else if (prop == "flex-grow") {
    s.flex_grow = non_negative(v);
  } else if (prop == "flex-shrink") {
    s.flex_shrink = non_negative(v);
  } else if (prop == "flex-basis") {
    s.flex_basis = length<Dimension>(v);
  } else if (prop == "flex-direction") {
    if (v == "row") s.flex_direction = FlexDirection::Row;
    else if (v == "row-reverse") s.flex_direction = FlexDirection::RowReverse;
    else if (v == "column") s.flex_direction = FlexDirection::Column;
    else if (v == "column-reverse") s.flex_direction = FlexDirection::ColumnReverse;
    else fail("unsupported flex-direction", v);
  } else if (prop == "flex-wrap") {
    if (v == "nowrap") s.flex_wrap = FlexWrap::NoWrap;
    else if (v == "wrap") s.flex_wrap = FlexWrap::Wrap;
    else if (v == "wrap-reverse") s.flex_wrap = FlexWrap::WrapReverse;
    else fail("unsupported flex-wrap", v);
  } else if (prop == "align-items") {
    // Clearing the optional leaves the property unset, which is different from storing one of the
    // align values.
    if (v == "normal") s.align_items.reset();
    else s.align_items = align(v);
  } else if (prop == "align-self") {
    if (v == "auto") s.align_self.reset();
    else s.align_self = align(v);
  } else if (prop == "justify-content") {
    if (v == "normal") s.justify_content.reset();
    else s.justify_content = justify(v);
  } else if (prop == "gap") {
    const auto w = words(v, true);
    if (w.size() != 1 && w.size() != 2) fail("gap needs one or two values", v);
    // The first value is the gap between rows, hence the height: "10px 20px" gives height 10 and
    // width 20. One value serves both.
    s.gap.height = length<LengthPercentage>(w[0]);
    s.gap.width = length<LengthPercentage>(w.size() == 2 ? w[1] : w[0]);
  } else if (prop == "row-gap") {
    s.gap.height = length<LengthPercentage>(v);
  } else if (prop == "column-gap") {
    s.gap.width = length<LengthPercentage>(v);
  } else if (prop == "grid-template-columns") {
    s.grid_template_columns = tracks(v);
  } else if (prop == "grid-template-rows") {
    s.grid_template_rows = tracks(v);
  } else if (prop == "grid-row") {
    s.grid_row = grid_lines(v);
  } else if (prop == "grid-column") {
    s.grid_column = grid_lines(v);
  } else if (prop == "background") {
    // paint only
  } else {
    fail("unsupported property", prop);
  }
}

}  // namespace

void apply_declarations(NodeTree& tree, Style& style, std::string_view declarations) {
  // Must happen before the first value is parsed, because calc_value registers its hook through
  // this pointer.
  calc_tree = &tree;
  while (!declarations.empty()) {
    const std::size_t semi = declarations.find(';');
    // Without a semicolon, find returns npos and substr takes the rest, so the last declaration
    // needs no terminator.
    const std::string_view decl = trim(declarations.substr(0, semi));
    declarations = semi == std::string_view::npos ? std::string_view() : declarations.substr(semi + 1);
    // Lets a trailing or doubled semicolon pass.
    if (decl.empty()) continue;
    const std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) fail("declaration without a colon", decl);
    apply(style, trim(decl.substr(0, colon)), trim(decl.substr(colon + 1)));
  }
}

namespace {

// Numbers are plain pixels here, without a unit.
AvailableSpace room(std::string_view v) {
  if (v == "min-content") return AvailableSpace::min_content();
  if (v == "max-content") return AvailableSpace::max_content();
  return AvailableSpace::definite(number(v));
}

std::string_view attribute(std::string_view tag, std::string_view name) {
  // The leading space keeps `style` from matching the end of a longer name such as data-style. A
  // missing attribute gives an empty view, which the callers treat as nothing declared.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = tag.find('"', start);
  if (end == std::string_view::npos) fail("unterminated attribute", tag);
  return tag.substr(start, end - start);
}

}  // namespace

Fixture parse_fixture(std::string_view html) {
  Fixture fx;
  // A div that has been opened but not closed. `order_slot` is its index in the document order,
  // reserved at the opening tag because its node id is not known until the end tag.
  struct Open {
    Style style;
    std::vector<NodeId> children;
    std::size_t order_slot;
  };
  std::vector<Open> stack;
  std::size_t i = 0;
  bool have_root = false;
  while (i < html.size()) {
    if (std::isspace(static_cast<unsigned char>(html[i]))) { ++i; continue; }
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i);
      if (end == std::string_view::npos) fail("unterminated comment", html.substr(i, 20));
      i = end + 3;
    } else if (html.substr(i, 6) == "</div>") {
      if (stack.empty()) fail("unbalanced </div>", html.substr(i, 20));
      Open done = std::move(stack.back());
      stack.pop_back();
      // A node needs the ids of its children, so nodes are added innermost first. In a root with
      // one child, the child is added first yet lands in slot 1 of `order`, and the root in slot
      // 0.
      const NodeId id = fx.tree.add(std::move(done.style), std::move(done.children));
      fx.order[done.order_slot] = id;
      // An empty stack after the pop means this was the outermost div; otherwise the id goes to
      // the parent, in source order.
      if (stack.empty()) fx.root = id;
      else stack.back().children.push_back(id);
      i += 6;
    } else if (html.substr(i, 4) == "<div" && (html[i + 4] == ' ' || html[i + 4] == '>')) {
      const std::size_t end = html.find('>', i);
      if (end == std::string_view::npos) fail("unterminated tag", html.substr(i, 20));
      const std::string_view tag = html.substr(i, end - i);
      // `have_root` stays set after the root closes, which is how a second top-level div is told
      // from the first.
      if (stack.empty() && have_root) fail("more than one root", tag);
      Style style;
      style.scrollbar_width = fixture_scrollbar_width;
      // Has to come before the declarations, so that a direction of the div's own replaces the
      // inherited one. The parent's style is complete by now, as its tag was parsed earlier.
      if (!stack.empty()) style.direction = stack.back().style.direction;  // inherited
      apply_declarations(fx.tree, style, attribute(tag, "style"));
      if (stack.empty()) {
        have_root = true;
        const auto a = words(attribute(tag, "data-available"));
        // Only the root's attribute is read. Without it the fixture keeps its default space.
        if (a.size() == 2) fx.available = {room(a[0]), room(a[1])};
        else if (!a.empty()) fail("data-available needs two values", tag);
      }
      // Placeholder that the end tag overwrites with the real id.
      fx.order.push_back(0);
      stack.push_back({std::move(style), {}, fx.order.size() - 1});
      i = end + 1;
    } else {
      // Text between tags ends here too, since only whitespace, comments and divs are accepted.
      fail("unsupported markup", html.substr(i, 20));
    }
  }
  // Catches a div left open at the end as well as a page without one.
  if (!stack.empty() || !have_root) fail("unbalanced or empty fixture", html.substr(0, 20));
  return fx;
}

std::vector<Box> parse_expected(std::string_view json) {
  // The oracle writes one {"x": .., "y": .., "width": .., "height": ..} object per box.
  std::vector<Box> boxes;
  const std::size_t list = json.find("\"boxes\"");
  if (list == std::string_view::npos) fail("no boxes", json.substr(0, 40));
  std::size_t at = list;
  // Reads one number of the object between `from` and `to`. Each name is searched from the start
  // of the object, so the fields may come in another order.
  auto field = [&](std::string_view name, std::size_t from, std::size_t to) {
    const std::string key = "\"" + std::string(name) + "\":";
    const std::size_t k = json.find(key, from);
    // The search can run on into the next object; a hit beyond `to` means this object lacks the
    // field.
    if (k == std::string_view::npos || k > to) fail("missing field", name);
    std::size_t s = k + key.size();
    while (json[s] == ' ') ++s;
    std::size_t e = s;
    while (e < to && json[e] != ',' && json[e] != '}') ++e;
    return number(trim(json.substr(s, e - s)));
  };
  // Boxes are flat, so the next closing brace ends each one. Every opening brace after the "boxes"
  // key is taken for a box, so no other objects may follow the list.
  while ((at = json.find('{', at + 1)) != std::string_view::npos) {
    const std::size_t end = json.find('}', at);
    boxes.push_back({field("x", at, end), field("y", at, end), field("width", at, end), field("height", at, end)});
    at = end;
  }
  return boxes;
}

}  // namespace platform::boxlayout::testing
