// Computed values against headless Chromium. tools/style-oracle computed every block of
// data/style_oracle/cases.txt in Chromium once and wrote what getComputedStyle reported to
// expected.json; here the same blocks go through the declaration parser and the computed style
// is written in CSS's form for the same properties. Where the framework's dialect differs on
// purpose, the case pins the framework's own value (and the pin must still differ from CSS).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/style/parse.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace style_oracle_test {

using namespace ulvo::style;
namespace p = ulvo::style::parse;

// A file that cannot be opened gives empty text and no error here. The callers notice it later,
// when the JSON parse or the case counts are checked.
std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The zero test also catches -0, which fmt would print as "-0". Everything else is printed with
// the shortest digits that round-trip a double, so a float widened on the way in shows its tail:
// 0.1f becomes "0.10000000149011612". same() absorbs that, but a pin is compared as exact text.
std::string number(double v) {
  if (v == 0) return "0";
  return fmt::format("{}", v);
}

// An opaque colour drops its alpha, as Chromium does. Otherwise the 8-bit alpha becomes a
// fraction: 128 gives 128 / 255, about 0.50196, where CSS says 0.5. The tolerance in same() is
// wide enough for that step.
std::string colour(const Color& c) {
  if (c.a == 255) return fmt::format("rgb({}, {}, {})", c.r, c.g, c.b);
  return fmt::format("rgba({}, {}, {}, {})", c.r, c.g, c.b, number(c.a / 255.0));
}

// A calc tree of sums and scales as (percentage, px); none when it holds comparisons.
std::optional<std::pair<double, double>> linear(const math::Expression& e) {
  using K = math::Expression::Kind;
  // The tree is folded bottom-up. For 50% - 10px, stored as Sum(Percent(50), Scale(Px(10), -1)),
  // the scale turns (0, 10) into (0, -10) and the sum gives (50, -10).
  switch (e.kind) {
    case K::Px:
      return std::make_pair(0.0, static_cast<double>(e.value));
    case K::Percent:
      return std::make_pair(static_cast<double>(e.value), 0.0);
    case K::Scale: {
      auto inner = linear(e.operands[0]);
      // One operand that cannot be folded makes the whole subtree unfoldable, so the empty result
      // has to travel up before anything is dereferenced.
      if (!inner) return std::nullopt;
      return std::make_pair(inner->first * e.value, inner->second * e.value);
    }
    case K::Sum: {
      auto a = linear(e.operands[0]);
      auto b = linear(e.operands[1]);
      if (!a || !b) return std::nullopt;
      return std::make_pair(a->first + b->first, a->second + b->second);
    }
    // NonNegative lands here as well as the comparisons, which is why expression() peels that
    // wrapper off before it calls linear().
    default:
      return std::nullopt;
  }
}

// Chromium's form: percentages first, then px; "calc()" only around a sum at the top.
std::string expression(const math::Expression& e, bool top) {
  using K = math::Expression::Kind;
  // The wrapper has no counterpart in the CSS text. Passing `top` on unchanged keeps "calc()"
  // around a sum that sits directly inside it.
  if (e.kind == K::NonNegative) return expression(e.operands[0], top);
  if (const auto lin = linear(e)) {
    const auto [percent, px] = *lin;
    // A tree whose px part cancels out is a plain percentage, so calc(10% + 5%) prints as "15%".
    // Because px is tested first, a tree that is zero in both parts prints as "0%".
    if (px == 0) return number(percent) + "%";
    if (percent == 0) return number(px) + "px";
    // The sign is written as the operator and the magnitude follows without it: (50, -10) gives
    // "50% - 10px" and not "50% + -10px".
    const std::string sum = fmt::format("{}% {} {}px", number(percent), px < 0 ? '-' : '+', number(std::fabs(px)));
    return top ? "calc(" + sum + ")" : sum;
  }
  // Comparisons are written as a function call whose arguments are formatted with `top` false, so
  // a sum inside stays bare: min(50% + 10px, 200px).
  const char* name = e.kind == K::Min ? "min" : e.kind == K::Max ? "max" : "clamp";
  std::string out = std::string(name) + "(";
  for (std::size_t i = 0; i < e.operands.size(); ++i) {
    if (i) out += ", ";
    out += expression(e.operands[i], false);
  }
  return out + ")";
}

// The word for Auto depends on the property: the callers for max-width and max-height pass "none",
// the others keep "auto". The Calc case dereferences `calc`, so a length of that kind must carry
// an expression.
std::string length(const Length& l, const char* auto_word = "auto") {
  switch (l.kind) {
    case Length::Kind::Auto:
      return auto_word;
    case Length::Kind::Px:
      return number(l.value) + "px";
    case Length::Kind::Percent:
      return number(l.value) + "%";
    case Length::Kind::Calc:
      return expression(*l.calc, true);
  }
  return {};
}

// Recursive, since minmax and repeat hold further tracks. The text comes out in CSS syntax, ready
// for same().
std::string track(const Track& t) {
  switch (t.kind) {
    case Track::Kind::Auto:
      return "auto";
    case Track::Kind::Px:
      return number(t.value) + "px";
    case Track::Kind::Percent:
      return number(t.value) + "%";
    case Track::Kind::Fr:
      return number(t.value) + "fr";
    case Track::Kind::Calc:
      return length(t.calc);
    case Track::Kind::MinMax:
      // minmax(auto, 1fr) is what 1fr means, and CSS writes it so.
      if (t.minimum().kind == Track::Kind::Auto && t.maximum().kind == Track::Kind::Fr) return track(t.maximum());
      return "minmax(" + track(t.minimum()) + ", " + track(t.maximum()) + ")";
    case Track::Kind::Repeat: {
      std::string list;
      // The inner list is written once, whatever the count: two tracks repeated three times read
      // "repeat(3, 10px 1fr)" and are not expanded to six.
      for (const Track& inner : t.tracks) list += (list.empty() ? "" : " ") + track(inner);
      const std::string count = t.repeat == RepeatKind::Count ? std::to_string(t.count)
                                : t.repeat == RepeatKind::AutoFit ? "auto-fit"
                                                                  : "auto-fill";
      return "repeat(" + count + ", " + list + ")";
    }
  }
  return {};
}

std::string tracks(const std::vector<Track>& list) {
  // An empty list is the keyword "none" in CSS, not empty text.
  if (list.empty()) return "none";
  std::string out;
  for (const Track& t : list) out += (out.empty() ? "" : " ") + track(t);
  return out;
}

// Turns an enum into its CSS word by using the enumerator's value as an index. Each array passed
// in must therefore list its words in the order of the enum's declaration, and must grow with the
// enum.
template <class E, std::size_t N>
std::string word(E value, const std::array<const char*, N>& words) {
  // The index is not range-checked, so an enumerator added without a word would read past the
  // array.
  return words[static_cast<std::size_t>(value)];
}

// The computed value of one CSS property, written as getComputedStyle writes it.
std::string css_value(const ComputedStyle& s, const std::string& property) {
  // The numbers follow CSS's order of sides and must agree with the chain of tests in `edge`
  // below.
  static const std::map<std::string, int> sides = {{"top", 0}, {"right", 1}, {"bottom", 2}, {"left", 3}};
  // Works for any struct with the four side members, so lengths, widths, styles and colours share
  // it. The explicit return type hands back a reference into the style instead of a copy.
  auto edge = [](const auto& edges, int i) -> const auto& {
    return i == 0 ? edges.top : i == 1 ? edges.right : i == 2 ? edges.bottom : edges.left;
  };
  // The words of a name like border-top-width.
  std::vector<std::string> w;
  for (std::size_t from = 0;;) {
    const std::size_t dash = property.find('-', from);
    // For the last word `dash` is npos, and substr cuts the oversized count down to the end of the
    // text. The word is pushed before the loop breaks, so a name without a dash still gives one
    // word.
    w.push_back(property.substr(from, dash - from));
    if (dash == std::string::npos) break;
    from = dash + 1;
  }
  // The bare names top, right, bottom and left are the inset properties. The tests below look for
  // a side as the second word instead.
  if (sides.count(property)) return length(edge(s.inset, sides.at(property)));
  if (w.size() == 2 && (w[0] == "margin" || w[0] == "padding") && sides.count(w[1])) {
    return length(edge(w[0] == "margin" ? s.margin : s.padding, sides.at(w[1])));
  }
  // Three words with a side in the middle, such as border-left-style. The corner radii have four
  // words and are handled after this.
  if (w.size() == 3 && w[0] == "border" && sides.count(w[1])) {
    const int i = sides.at(w[1]);
    if (w[2] == "width") return number(edge(s.border_width, i)) + "px";
    if (w[2] == "style") return edge(s.border_style, i) == BorderStyle::Solid ? "solid" : "none";
    // A side without a colour of its own takes the colour shared by the whole border.
    return colour(edge(s.border_colors, i).value_or(s.border_color));
  }
  // The style holds one radius, so all four corner properties report the same number.
  if (w.size() == 4 && w[0] == "border" && w[3] == "radius") return number(s.border_radius) + "px";
  if (property == "width") return length(s.width);
  if (property == "height") return length(s.height);
  if (property == "min-width") return length(s.min_width);
  if (property == "min-height") return length(s.min_height);
  // An unset maximum is held as Auto, which CSS spells "none" for the max properties.
  if (property == "max-width") return length(s.max_width, "none");
  if (property == "max-height") return length(s.max_height, "none");
  if (property == "flex-basis") return length(s.flex_basis);
  if (property == "row-gap") return length(s.row_gap);
  if (property == "column-gap") return length(s.column_gap);
  if (property == "text-indent") return length(s.text_indent);
  if (property == "position") return word(s.position, std::array{"static", "relative", "absolute"});
  if (property == "outline-width") return number(s.outline_width) + "px";
  if (property == "outline-style") return s.outline_style == OutlineStyle::Solid ? "solid" : "none";
  // Without an outline colour the text colour is used.
  if (property == "outline-color") return colour(s.outline_color.value_or(s.color));
  if (property == "outline-offset") return number(s.outline_offset) + "px";
  if (property == "color") return colour(s.color);
  if (property == "background-color") return colour(s.background_color);
  if (property == "opacity") return number(s.opacity);
  if (property == "box-shadow") {
    if (s.box_shadow.empty()) return "none";
    std::string out;
    for (const visual::BoxShadow& b : s.box_shadow) {
      if (!out.empty()) out += ", ";
      // Follows getComputedStyle's order, which puts the colour first and `inset` last, unlike the
      // order authors usually write. A shadow without a colour takes the text colour. Several
      // shadows are joined with ", " in their stored order.
      out += fmt::format("{} {}px {}px {}px {}px{}", colour(b.color.value_or(s.color)), number(b.offset_x),
                         number(b.offset_y), number(b.blur), number(b.spread), b.inset ? " inset" : "");
    }
    return out;
  }
  if (property == "font-size") return number(s.font_size) + "px";
  if (property == "font-weight") return std::to_string(s.font_weight);
  if (property == "font-style") return s.font_style == FontStyle::Italic ? "italic" : "normal";
  if (property == "line-height") {
    switch (s.line_height.kind) {
      case LineHeight::Kind::Normal:
        return "normal";
      case LineHeight::Kind::Px:
        return number(s.line_height.value) + "px";
      case LineHeight::Kind::Number:  // reported as the used height
        // A factor of 1.5 at a font size of 16px is reported as "24px".
        return number(static_cast<double>(s.line_height.value) * s.font_size) + "px";
    }
  }
  if (property == "letter-spacing") return number(s.letter_spacing) + "px";
  // "default" is the framework's own keyword, with no CSS spelling. Named families are quoted only
  // when they contain a space, so that the text agrees with the browser's serialization.
  if (property == "font-family") {
    switch (s.font_family.kind) {
      case FontFamily::Kind::Default:
        return "default";
      case FontFamily::Kind::Generic:
        return word(s.font_family.generic, std::array{"serif", "sans-serif", "monospace"});
      case FontFamily::Kind::Named:
        return s.font_family.name.find(' ') == std::string::npos ? s.font_family.name : "\"" + s.font_family.name + "\"";
    }
  }
  if (property == "text-align") return word(s.text_align, std::array{"start", "end", "left", "right", "center", "justify"});
  if (property == "text-transform") {
    return word(s.text_transform, std::array{"none", "uppercase", "lowercase", "capitalize"});
  }
  if (property == "white-space") return word(s.white_space, std::array{"normal", "pre", "pre-wrap", "nowrap"});
  if (property == "text-decoration-line") return word(s.text_decoration_line, std::array{"none", "underline"});
  if (property == "text-overflow") return word(s.text_overflow, std::array{"clip", "ellipsis"});
  if (property == "direction") return word(s.direction, std::array{"ltr", "rtl"});
  if (property == "list-style-type") {
    return word(s.list_style_type, std::array{"none", "disc", "circle", "square", "decimal"});
  }
  if (property == "display") {
    return word(s.display, std::array{"block", "list-item", "inline", "inline-block", "inline-flex", "flex", "grid", "none"});
  }
  if (property == "box-sizing") return word(s.box_sizing, std::array{"border-box", "content-box"});
  if (property == "overflow-x" || property == "overflow-y") {
    return word(property == "overflow-x" ? s.overflow_x : s.overflow_y, std::array{"visible", "hidden", "auto", "scroll"});
  }
  if (property == "visibility") return word(s.visibility, std::array{"visible", "hidden"});
  if (property == "cursor") {
    // The longest of the index tables: a word inserted or moved here without the same change in
    // the enum shifts the name of every cursor after it.
    return word(s.cursor, std::array{"auto", "default", "none", "context-menu", "help", "pointer", "progress", "wait",
                                     "cell", "crosshair", "text", "vertical-text", "alias", "copy", "move", "no-drop",
                                     "not-allowed", "grab", "grabbing", "all-scroll", "col-resize", "row-resize",
                                     "n-resize", "e-resize", "s-resize", "w-resize", "ne-resize", "nw-resize",
                                     "se-resize", "sw-resize", "ew-resize", "ns-resize", "nesw-resize", "nwse-resize",
                                     "zoom-in", "zoom-out"});
  }
  if (property == "user-select") return word(s.user_select, std::array{"auto", "none"});
  if (property == "pointer-events") return word(s.pointer_events, std::array{"auto", "none"});
  if (property == "object-fit") return word(s.object_fit, std::array{"fill", "contain", "cover"});
  if (property == "image-rendering") return word(s.image_rendering, std::array{"auto", "pixelated"});
  if (property == "aspect-ratio") {
    if (!s.aspect_ratio) return "auto";
    // The ratio is stored as one number, so 16 / 9 comes out as roughly "1.7778 / 1". shape()
    // reduces both spellings to their quotient, which makes them compare equal.
    return std::string(s.aspect_ratio_auto ? "auto " : "") + number(*s.aspect_ratio) + " / 1";
  }
  if (property == "flex-grow") return number(s.flex_grow);
  if (property == "flex-shrink") return number(s.flex_shrink);
  if (property == "flex-direction") {
    return word(s.flex_direction, std::array{"row", "row-reverse", "column", "column-reverse"});
  }
  if (property == "flex-wrap") return word(s.flex_wrap, std::array{"nowrap", "wrap", "wrap-reverse"});
  if (property == "justify-content") {
    // An empty optional stands for the initial value, whose keyword is "normal". It has no
    // enumerator, so it must be answered before word() is used.
    if (!s.justify_content) return "normal";
    return word(*s.justify_content, std::array{"start", "end", "flex-start", "flex-end", "center", "stretch",
                                               "space-between", "space-around", "space-evenly"});
  }
  // Both align properties index the same words but differ when unset: align-items reports "normal"
  // and align-self reports "auto".
  const std::array<const char*, 7> aligns = {"start", "end", "flex-start", "flex-end", "center", "baseline", "stretch"};
  if (property == "align-items") return s.align_items ? word(*s.align_items, aligns) : "normal";
  if (property == "align-self") return s.align_self ? word(*s.align_self, aligns) : "auto";
  if (property == "grid-template-columns") return tracks(s.grid_template_columns);
  if (property == "grid-template-rows") return tracks(s.grid_template_rows);
  // Handles grid-row-start, grid-row-end and the column pair. With no placement both ends are
  // "auto"; with a start line alone, only the end is.
  if (w.size() == 3 && w[0] == "grid" && (w[1] == "row" || w[1] == "column")) {
    const std::optional<GridLines>& lines = w[1] == "row" ? s.grid_row : s.grid_column;
    if (!lines) return "auto";
    if (w[2] == "start") return std::to_string(lines->start);
    return lines->end ? std::to_string(*lines->end) : "auto";
  }
  // A property missing from the chain fails the test by name, instead of comparing empty text in
  // silence.
  ADD_FAILURE() << "no CSS form for " << property;
  return {};
}

// Equal text with numbers compared within rounding (Chromium writes six significant digits and
// keeps alpha unquantised; the style holds 8-bit alpha); "a / b" ratios compare by quotient.
// The text with every number replaced by "#", and the numbers; "a / b" counts as one number.
std::string shape(const std::string& text, std::vector<double>& numbers) {
  std::string out;
  std::size_t i = 0;
  // The bounds test lets callers look one or two characters ahead at the end of the text without a
  // check of their own.
  auto is_digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (i < text.size()) {
    // A sign or dot opens a number only when digits follow, so "-5", ".5" and "-.5" are taken
    // whole. The minus in "50% - 10px" is followed by a space and stays in the shape, so a sum and
    // a difference never match. Reading text[i + 1] at the very end is defined and gives a null
    // character.
    const bool starts = is_digit(i) || ((text[i] == '-' || text[i] == '.') && (is_digit(i + 1) || (text[i + 1] == '.' && is_digit(i + 2))));
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t used = 0;
    double v = std::stod(text.substr(i), &used);
    i += used;
    // "16 / 9" becomes the single number 1.777..., consuming the three characters of the separator
    // and then the divisor. Only a divisor that starts with a digit is folded in.
    if (text.compare(i, 3, " / ") == 0 && is_digit(i + 3)) {
      std::size_t more = 0;
      v /= std::stod(text.substr(i + 3), &more);
      i += 3 + more;
    }
    numbers.push_back(v);
    out += '#';
  }
  return out;
}

// Equal text with numbers compared within rounding (Chromium writes six significant digits and
// keeps alpha unquantised; the style holds 8-bit alpha); "a / b" ratios compare by quotient.
bool same(const std::string& ours, const std::string& css) {
  std::vector<double> a, b;
  // Units, keywords and punctuation must match exactly. Since one '#' is written for each number,
  // equal shapes also bring lists of equal length, which the loop below relies on when it indexes
  // both.
  if (shape(ours, a) != shape(css, b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Rounding alpha to 8 bits is off by at most 0.5 / 255, about 0.00196, which the fixed part
    // covers. The relative part allows for six significant digits: at 1000px the limit is 0.0125.
    if (std::fabs(a[i] - b[i]) > 0.0025 + 1e-5 * std::fabs(b[i])) return false;
  }
  return true;
}

// One line of cases.txt: the declarations to apply, the properties to read back, and the
// framework's own values for those properties where it departs from CSS.
struct Case {
  std::string block;
  std::vector<std::string> read;
  std::map<std::string, std::string> pins;
};

std::vector<Case> read_cases() {
  std::vector<Case> cases;
  std::istringstream lines(read(std::string(PEL_TEST_DATA_DIR) + "/style_oracle/cases.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    // Blank lines and lines whose first character after spaces is '#' are skipped, so they take no
    // place in the pairing with expected.json.
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // The separator is a bar with a space on both sides, three characters long. A bar without
    // those spaces stays part of its field.
    for (std::size_t at = line.find(" | "); at != std::string::npos; at = line.find(" | ", start)) {
      fields.push_back(line.substr(start, at - start));
      start = at + 3;
    }
    // The text after the last separator is a field too, or the whole line if there was none.
    fields.push_back(line.substr(start));
    Case c;
    c.block = fields[0];
    // The property names are separated by whitespace. A line with no separator has no second
    // field, and at() throws instead of reading past the vector.
    std::istringstream read_list(fields.at(1));
    for (std::string property; read_list >> property;) c.read.push_back(property);
    // Pins are taken from lines with four fields. The third reads like "ours width=10px;
    // color=rgb(0, 0, 0)"; the fourth is not read.
    if (fields.size() == 4) {
      std::string pins = fields[2].substr(std::string("ours ").size());
      std::size_t from = 0;
      while (from < pins.size()) {
        std::size_t end = pins.find("; ", from);
        if (end == std::string::npos) end = pins.size();
        const std::string pin = pins.substr(from, end - from);
        // Split at the first '=', so a value may itself contain one.
        const std::size_t eq = pin.find('=');
        c.pins[pin.substr(0, eq)] = pin.substr(eq + 1);
        // Steps over "; ". After the last pin this lands beyond the end of the text, which ends
        // the loop.
        from = end + 2;
      }
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(StyleOracle, ComputedValuesAgreeWithChromium) {
  const std::vector<Case> cases = read_cases();
  auto expected = platform::json::parse(read(std::string(PEL_TEST_DATA_DIR) + "/style_oracle/expected.json"));
  // The message is evaluated only when the assertion fails, so error() is not called on a
  // successful parse.
  ASSERT_TRUE(expected) << expected.error().display();
  const auto root = expected->root();
  std::vector<double> viewport;
  std::vector<platform::json::Value> computed;
  for (const auto& member : root.members()) {
    if (member.key() == "viewport") {
      for (const auto& v : member.value().elements()) viewport.push_back(static_cast<double>(v.as_unsigned()));
    } else if (member.key() == "cases") {
      for (const auto& v : member.value().elements()) computed.push_back(v);
    }
  }
  ASSERT_EQ(viewport.size(), 2u);
  // Cases and results are paired by index, so the counts must agree before the loop below may use
  // computed[i].
  ASSERT_EQ(computed.size(), cases.size()) << "expected.json is older than cases.txt: run tools/style-oracle";
  // A floor that keeps the test from passing on a case file that was emptied or mostly skipped.
  EXPECT_GE(cases.size(), 150u);

  // The bases for relative units must be the ones the browser used: 16px for the parent and root
  // font sizes, and the viewport recorded in expected.json.
  p::ApplyContext context;
  context.parent_font_size = 16;
  context.root_font_size = 16;
  context.viewport = {{static_cast<float>(viewport[0]), static_cast<float>(viewport[1])}};
  ComputedStyle parent;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::map<std::string, std::string> css;
    for (const auto& member : computed[i].members()) {
      if (member.key() == "block") {
        // Equal counts do not reveal an edited or reordered line, so each result also carries the
        // block it was computed from.
        ASSERT_EQ(member.value().as_string(), c.block) << "expected.json is older than cases.txt";
      } else {
        for (const auto& value : member.value().members()) css[std::string(value.key())] = value.value().as_string();
      }
    }
    const p::Block block = p::block(c.block);
    ASSERT_TRUE(block.errors.empty()) << c.block << ": " << block.errors.front().message;
    ComputedStyle style;
    // Inheritance comes first so that the block's declarations override it. finish() runs after
    // the last declaration and before any value is read.
    style.inherit_from(parent);
    for (const p::Declaration& d : block.declarations) {
      ASSERT_TRUE(p::apply_declaration(style, d, {}, context)) << c.block;
    }
    style.finish();
    for (const std::string& property : c.read) {
      const std::string ours = css_value(style, property);
      const auto pin = c.pins.find(property);
      if (pin != c.pins.end()) {
        EXPECT_EQ(ours, pin->second) << c.block << " (" << property << ", pinned)";
        // A pin also has to differ from CSS beyond rounding. Once the framework agrees with the
        // browser, this fails and asks for the pin to be removed.
        EXPECT_FALSE(same(pin->second, css[property])) << c.block << " (" << property << "): the pin is not needed";
      } else {
        EXPECT_TRUE(same(ours, css[property])) << c.block << " (" << property << "): ours " << ours << ", CSS "
                                               << css[property];
      }
    }
  }
}

// Whole pages through the cascade: selectors, cascade order, inheritance, custom properties and
// media conditions. tools/style-oracle --pages read the same pages in Chromium once; the elements
// with a `data-read` attribute are compared in document order.
TEST(StyleOracle, PagesAgreeWithChromium) {
  const std::string folder = std::string(PEL_TEST_DATA_DIR) + "/style_oracle/pages/";
  auto expected = platform::json::parse(read(folder + "expected.json"));
  ASSERT_TRUE(expected) << expected.error().display();
  std::vector<double> viewport;
  std::size_t compared = 0;
  for (const auto& member : expected->root().members()) {
    // Any member other than the viewport is treated as the list of pages. The viewport must come
    // first in the file, because the pages are laid against it as they are read.
    if (member.key() == "viewport") {
      for (const auto& v : member.value().elements()) viewport.push_back(static_cast<double>(v.as_unsigned()));
      continue;
    }
    ASSERT_EQ(viewport.size(), 2u);
    for (const auto& page : member.value().elements()) {
      std::string name;
      std::vector<platform::json::Value> elements;
      for (const auto& field : page.members()) {
        if (field.key() == "page") name = field.value().as_string();
        if (field.key() == "elements") elements = {field.value().elements().begin(), field.value().elements().end()};
      }
      auto doc = ulvo_testing::xml_document(read(folder + name));
      ASSERT_TRUE(doc) << name << ": " << doc.error();
      // Each page gets a new cascade, so no rules or styles carry over from the page before.
      ulvo::style::cascade::Cascade cascade;
      ulvo::style::cascade::CascadeInputs inputs;
      cascade.update_at(*doc, inputs, 1,
                        ulvo::style::cascade::Viewport{static_cast<float>(viewport[0]), static_cast<float>(viewport[1])});
      // diagnostics[0] is part of the failure message and is evaluated only when the list is not
      // empty.
      EXPECT_TRUE(cascade.map().diagnostics.empty()) << name << ": " << ulvo::style::display(cascade.map().diagnostics[0]);
      std::size_t at = 0;
      // The loop has no step expression: the condition fetches the next element on each pass and
      // ends the loop when the walk has none left.
      for (ulvo::document::Walk walk = doc->walk_from(*doc->root()); auto id = walk.next();) {
        if (!doc->attribute(*id, "data-read")) continue;
        // Stops before elements[at] can run past the recorded list, which happens when the page
        // has gained a marked element.
        ASSERT_LT(at, elements.size()) << name << ": expected.json is older than the page: run tools/style-oracle --pages";
        const ComputedStyle* style = cascade.map().get(*id);
        ASSERT_NE(style, nullptr);
        for (const auto& value : elements[at].members()) {
          const std::string property(value.key());
          const std::string ours = css_value(*style, property);
          EXPECT_TRUE(same(ours, std::string(value.value().as_string())))
              << name << " element " << at << " (" << property << "): ours " << ours << ", CSS " << value.value().as_string();
          ++compared;
        }
        ++at;
      }
      // The opposite mismatch: the page has fewer marked elements than were recorded.
      EXPECT_EQ(at, elements.size()) << name;
    }
  }
  // Counts single property comparisons, so pages that lost their marked elements or recorded
  // values cannot pass unnoticed.
  EXPECT_GE(compared, 58u);
}

}  // namespace style_oracle_test
