// The property dispatcher: for every property name the framework accepts, its value parser and
// the computed values it writes. A handler writes only once its whole value has parsed.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "style/numbers.hpp"
#include "style/parse/keywords.hpp"
#include "style/parse/svg_step.hpp"
#include "style/text.hpp"
#include "ulvo/style/parse/values.hpp"

namespace ulvo::style::parse {

namespace {

using Outcome = platform::Result<void, std::string>;
using Handler = Outcome (*)(ComputedStyle&, std::string_view, const ApplyContext&);

// The five length rules of the dispatcher.
constexpr LengthSpec AUTO_SIGNED{"auto", true};
// The first field is the keyword taken besides a length, the second tells whether negative lengths
// pass. The rules are template arguments by reference, so they have to stay objects at namespace
// scope.
constexpr LengthSpec AUTO_NON_NEGATIVE{"auto", false};
constexpr LengthSpec NONE_NON_NEGATIVE{"none", false};
constexpr LengthSpec PLAIN_NON_NEGATIVE{nullptr, false};
constexpr LengthSpec PLAIN_SIGNED{nullptr, true};

// Unscoped, so the values convert to the `int Which` template arguments and to the argument of
// `side`.
enum Side { Top, Right, Bottom, Left };

// Gives a reference into `edges`, so assigning to the result changes the style itself. Any number
// other than Top, Right or Bottom lands on the left edge; pass a Side value.
template <class T>
T& side(Edges<T>& edges, int which) {
  switch (which) {
    case Top:
      return edges.top;
    case Right:
      return edges.right;
    case Bottom:
      return edges.bottom;
    default:
      return edges.left;
  }
}

// The physical side of a logical inline side, from the direction at the time of applying.
int inline_side(const ComputedStyle& style, bool start) {
  // Read when the declaration is applied, so `direction` has to come before the inline margins and
  // paddings; a later change does not move edges already written.
  const bool ltr = style.direction == Direction::Ltr;
  // Equal flags mean left. In left-to-right text the start is left (true == true) and the end
  // right; in right-to-left text the start is right (true == false) and the end left (false ==
  // false).
  return start == ltr ? Left : Right;
}

// Runs the parser first and assigns only on success, so a refused value leaves the field as it was
// and hands on the parser's message. The field may be wider than the parsed type: a Color goes
// into an optional Color by the assignment.
template <class T, class Parse>
Outcome store(T& field, Parse&& parse) {
  auto parsed = parse();
  if (!parsed) return fail(std::move(parsed.error()));
  field = std::move(*parsed);
  return {};
}

// Field and rule are fixed at compile time, so each instance is a plain function of the Handler
// type and can stand in the table without captured data.
template <Length ComputedStyle::*Field, const LengthSpec& Spec>
Outcome set_length(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return length(v, Spec); });
}

// Serves the physical sides and also the block sides of the logical names: the table maps
// `margin-block-start` to Top whatever the direction.
template <Edges<Length> ComputedStyle::*Field, int Which, const LengthSpec& Spec>
Outcome set_edge_length(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(side(s.*Field, Which), [&] { return length(v, Spec); });
}

// The side is worked out on each call from the style, since start and end swap with the direction;
// the template argument only says which end is meant.
template <Edges<Length> ComputedStyle::*Field, bool Start, const LengthSpec& Spec>
Outcome set_inline_length(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(side(s.*Field, inline_side(s, Start)), [&] { return length(v, Spec); });
}

// The edges are parsed into a new value before the assignment, so one bad value in `margin: 1px x`
// leaves all four as they were.
template <Edges<Length> ComputedStyle::*Field, const LengthSpec& Spec>
Outcome set_edges(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return edges<Length>(v, [](std::string_view t) { return length(t, Spec); }); });
}

// margin-block, padding-block (Inline false), margin-inline, padding-inline (Inline true).
template <Edges<Length> ComputedStyle::*Field, bool Inline, const LengthSpec& Spec>
Outcome set_logical_pair(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  const std::vector<std::string_view> tokens = split_ws_top_level(v);
  if (tokens.empty() || tokens.size() > 2) return fail("logical shorthand needs one or two values");
  auto first = length(tokens[0], Spec);
  if (!first) return fail(std::move(first.error()));
  // Copied before `first` is moved from below; with one value both sides get it.
  Length second = *first;
  if (tokens.size() == 2) {
    auto parsed = length(tokens[1], Spec);
    if (!parsed) return fail(std::move(parsed.error()));
    second = std::move(*parsed);
  }
  // Both values have parsed by now, so the pair is written whole or not at all. `margin-inline:
  // 4px 8px` in right-to-left text puts 4px on the right and 8px on the left.
  if (Inline) {
    side(s.*Field, inline_side(s, true)) = std::move(*first);
    side(s.*Field, inline_side(s, false)) = std::move(second);
  } else {
    (s.*Field).top = std::move(*first);
    (s.*Field).bottom = std::move(second);
  }
  return {};
}

// T selects the words that are accepted and has to be the exact type of the field,
// `std::optional<JustifyContent>` included.
template <class T, T ComputedStyle::*Field>
Outcome set_keyword(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return keyword<T>(v); });
}

template <float ComputedStyle::*Field>
Outcome set_px(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return px_non_negative(v); });
}

template <float ComputedStyle::*Field>
Outcome set_px_signed(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return px_signed(v); });
}

template <Color ComputedStyle::*Field>
Outcome set_color(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return color(v); });
}

// A successful parse leaves a colour in the field, so a declaration here can set or replace the
// colour but not empty it again.
template <std::optional<Color> ComputedStyle::*Field>
Outcome set_optional_color(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.*Field, [&] { return color(v); });
}

// Writes one side and leaves the other three, so a longhand after `border-width` overrides just
// its own edge, and one before it is overwritten.
template <int Which>
Outcome set_border_width(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(side(s.border_width, Which), [&] { return px_non_negative(v); });
}

template <int Which>
Outcome set_border_style(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(side(s.border_style, Which), [&] { return border_style(v); });
}

// Goes to the per-side colours, not to the common `border_color`; a later `border`, or a
// `border-color` with four equal colours, empties these again.
template <int Which>
Outcome set_border_color(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(side(s.border_colors, Which), [&] { return color(v); });
}

// border-top and its siblings: the border shorthand applied to a copy, of which this side takes
// the top width and style and the common colour.
template <int Which>
Outcome set_border_side(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  // The shorthand sets all four sides and empties the per-side colours, which must not happen to
  // the real style here. The copy also carries the current `color`, the fallback when the value
  // names no colour.
  ComputedStyle copy = s;
  if (auto done = border_shorthand(copy, v); !done) return done;
  side(s.border_width, Which) = copy.border_width.top;
  side(s.border_style, Which) = copy.border_style.top;
  // The colour is stored for this side even when it came from the fallback, so a later change of
  // `border_color` leaves this side's entry alone.
  side(s.border_colors, Which) = copy.border_color;
  return {};
}

template <float scrollbar::ScrollbarStyle::*Field>
Outcome set_scrollbar_px(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.scrollbar.*Field, [&] { return px_non_negative(v); });
}

template <std::optional<Color> scrollbar::ScrollbarStyle::*Field>
Outcome set_scrollbar_color(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.scrollbar.*Field, [&] { return color(v); });
}

template <Color select::SelectPopupStyle::*Field>
Outcome set_popup_color(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.select_popup.*Field, [&] { return color(v); });
}

template <float select::SelectPopupStyle::*Field>
Outcome set_popup_px(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.select_popup.*Field, [&] { return px_non_negative(v); });
}

// Only the two popup offsets use this; they may be negative, while the other popup sizes may not.
template <float select::SelectPopupStyle::*Field>
Outcome set_popup_px_signed(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  return store(s.select_popup.*Field, [&] { return px_signed(v); });
}

// Checks the word and drops the result: `list-style-position` and `resize` are validated against
// their word lists, so a misspelt word is an error, but nothing in the style changes.
template <class T, std::size_t N>
Outcome accept_word(const std::array<keywords::Word<T>, N>& set, std::string_view v) {
  auto parsed = keywords::lookup(v, set);
  if (!parsed) return fail(std::move(parsed.error()));
  return {};
}

Outcome set_gap(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  const std::vector<std::string_view> tokens = split_ws_top_level(v);
  if (tokens.empty() || tokens.size() > 2) return fail(fmt::format("expected 1 or 2 values, got {}", tokens.size()));
  auto row = length(tokens[0], PLAIN_NON_NEGATIVE);
  if (!row) return fail(std::move(row.error()));
  // One value serves both gaps; with two, the first is the row gap: `4px 8px` gives rows 4px and
  // columns 8px.
  Length column = *row;
  if (tokens.size() == 2) {
    auto parsed = length(tokens[1], PLAIN_NON_NEGATIVE);
    if (!parsed) return fail(std::move(parsed.error()));
    column = std::move(*parsed);
  }
  s.row_gap = std::move(*row);
  s.column_gap = std::move(column);
  return {};
}

Outcome set_overflow(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  const std::vector<std::string_view> tokens = split_ws_top_level(v);
  if (tokens.empty() || tokens.size() > 2) return fail(fmt::format("expected 1 or 2 values, got {}", tokens.size()));
  auto x = overflow(tokens[0]);
  if (!x) return fail(std::move(x.error()));
  // The first value is the horizontal axis and the second the vertical; a single value serves
  // both.
  Overflow y = *x;
  if (tokens.size() == 2) {
    auto parsed = overflow(tokens[1]);
    if (!parsed) return fail(std::move(parsed.error()));
    y = *parsed;
  }
  s.overflow_x = *x;
  s.overflow_y = y;
  return {};
}

Outcome set_border_color_edges(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  auto colours = edges<Color>(v, [](std::string_view t) { return color(t); });
  if (!colours) return fail(std::move(colours.error()));
  const Edges<Color>& c = *colours;
  s.border_color = c.top;
  // With one colour all round the per-side entries are emptied, or colours from an earlier
  // longhand would outlive this declaration.
  if (c.top == c.right && c.top == c.bottom && c.top == c.left) {
    s.border_colors = Edges<std::optional<Color>>{};
  } else {
    // Red on top with blue on the other sides gives `border_color` red and the entries none, blue,
    // blue, blue; the empty top entry means the common colour.
    s.border_colors = Edges<std::optional<Color>>{std::nullopt, c.right, c.bottom, c.left};
  }
  return {};
}

Outcome set_opacity(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  const std::optional<float> n = number(v);
  if (!n) return fail(fmt::format("expected a number, got `{}`", v));
  // Values out of range are clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0. fmax returns
  // its other argument when one is not a number, so such a value would end as 0.
  s.opacity = std::fmin(std::fmax(*n, 0.0f), 1.0f);
  return {};
}

Outcome set_content(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  // The value is matched exactly, case and quotes included, and all that is kept is a flag.
  if (v == "\"\"" || v == "''") {
    s.content = true;
  } else if (v == "none" || v == "normal") {
    s.content = false;
  } else {
    return fail("only empty generated content is supported yet");
  }
  return {};
}

Outcome set_aspect_ratio(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  // The tokens are views into `lower`, so this string has to live until `rest` is built.
  const std::string lower = text::lower_ascii(v);
  std::vector<std::string_view> tokens = text::split_ascii_ws(lower);
  // `auto` may stand before or after the ratio, so it is counted and taken out first; what remains
  // is the ratio by itself. `auto 16 / 9` leaves `16 / 9`.
  const auto autos = std::count(tokens.begin(), tokens.end(), std::string_view("auto"));
  if (autos >= 2) return fail("duplicate auto in aspect-ratio");
  tokens.erase(std::remove(tokens.begin(), tokens.end(), std::string_view("auto")), tokens.end());
  std::string rest;
  for (const std::string_view t : tokens) {
    if (!rest.empty()) rest += ' ';
    rest += t;
  }
  // `auto` alone removes a ratio set earlier. An entirely empty value has no `auto` and goes on to
  // the number parser.
  if (rest.empty() && autos == 1) {
    s.aspect_ratio.reset();
    s.aspect_ratio_auto = true;
    return {};
  }
  // Without a slash the whole text is the numerator and the denominator is 1, since substr takes
  // the npos length as up to the end. `1.5` gives 1.5.
  const std::size_t slash = rest.find('/');
  const std::string_view whole(rest);
  const std::string_view top = text::trim(whole.substr(0, slash));
  const std::string_view bottom = slash == std::string::npos ? std::string_view("1") : text::trim(whole.substr(slash + 1));
  auto numerator = number_non_negative(top);
  if (!numerator) return fail(std::move(numerator.error()));
  auto denominator = number_non_negative(bottom);
  if (!denominator) return fail(std::move(denominator.error()));
  // With IEEE floats a zero denominator gives infinity or not-a-number here; the next line refuses
  // it before anything is stored.
  const float ratio = *numerator / *denominator;
  // Written as `!(x > 0)` so that not-a-number fails too. The finite test catches quotients too
  // large for a float, which two valid numbers can still give.
  if (!(*numerator > 0) || !(*denominator > 0) || !std::isfinite(ratio)) return fail("expected a positive aspect ratio");
  s.aspect_ratio = ratio;
  s.aspect_ratio_auto = autos == 1;
  return {};
}

Outcome set_font_size(ComputedStyle& s, std::string_view v, const ApplyContext& c) {
  // The base for relative sizes is the parent's size: with a parent of 20 and an own size of 16,
  // 20 is passed on. The own size is used only when the context has no parent size.
  const float inherited = c.parent_font_size ? *c.parent_font_size : s.font_size;
  return store(s.font_size, [&] { return ext::font_size(v, inherited); });
}

Outcome set_direction(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  auto direction = keyword<Direction>(v);
  if (!direction) return fail(std::move(direction.error()));
  // Written before the SVG half is checked: a refusal there keeps the computed direction.
  s.direction = *direction;
  // apply_impl does not run the SVG step for this name, so it runs here; without this call the SVG
  // half would not see the value.
  const SvgStep step = svg_step(s, "direction", v);
  if (step.kind == SvgStep::Kind::Refused) return fail(step.message);
  return {};
}

// The SVG half takes the value first (it knows the keywords); the box half only tells none from
// the rest. CSS-wide keywords leave the inherited value, initial resets it.
Outcome set_pointer_events(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  const SvgStep step = svg_step(s, "pointer-events", v);
  if (step.kind == SvgStep::Kind::Refused) return fail(step.message);
  if (v == "inherit" || v == "unset") return {};
  // Whatever else the SVG step let through, `initial` included, counts as Auto for the box.
  s.pointer_events = v == "none" ? PointerEvents::None : PointerEvents::Auto;
  return {};
}

Outcome set_hide_delay(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  constexpr const char* format = "expected a nonnegative duration in ms";
  if (v.size() < 2 || !v.ends_with("ms")) return fail(format);
  // `600ms` leaves `600`, and `600 ms` does too, as the space is trimmed.
  const std::string_view number_text = text::trim(v.substr(0, v.size() - 2));
  const std::optional<double> ms =
      number_text.find('(') == std::string_view::npos ? numbers::parse_f64(number_text) : std::nullopt;
  if (!ms) return fail(format);
  // parse_f64 also reads the words for infinity and not-a-number. The finite test has to be there
  // because comparisons with not-a-number are false, which would let it past the range. Both 0 and
  // 60000 are accepted.
  if (!std::isfinite(*ms) || *ms < 0 || *ms > 60000) return fail("hide delay must be between 0ms and 60000ms");
  s.scrollbar.hide_delay = *ms;
  return {};
}

Outcome set_thumb_shadow(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  auto list = ext::box_shadow(v);
  if (!list) return fail(std::move(list.error()));
  // The list parser accepts `inset`, so it is ruled out here; one inset shadow refuses the whole
  // list and the earlier shadows stay.
  if (std::any_of(list->begin(), list->end(), [](const visual::BoxShadow& b) { return b.inset; })) {
    return fail("range thumb shadows must be outer shadows");
  }
  s.range_thumb_shadow = std::move(*list);
  return {};
}

Outcome set_popup_width(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  // An empty optional stands for `auto`. The word is compared case-sensitively, unlike the words
  // that go through iequals.
  if (v == "auto") {
    s.select_popup.width.reset();
    return {};
  }
  return store(s.select_popup.width, [&] { return px_non_negative(v); });
}

Outcome set_popup_row_height(ComputedStyle& s, std::string_view v, const ApplyContext&) {
  if (v == "auto") {
    s.select_popup.row_height.reset();
    return {};
  }
  auto px = px_non_negative(v);
  if (!px) return fail(std::move(px.error()));
  // Zero passes the px parser and is accepted for the popup width, but a row has to have some
  // height.
  if (*px == 0) return fail("expected a positive row height or auto");
  s.select_popup.row_height = *px;
  return {};
}

// Name and function pointer. The lambdas in the table capture nothing, which is what lets them
// convert to Handler; one with a capture would not compile.
struct Entry {
  std::string_view name;
  Handler handler;
};

// Handlers that need a word of their own.
const Entry ENTRIES[] = {
    // Insets, sizes and gaps.
    {"top", set_edge_length<&ComputedStyle::inset, Top, AUTO_SIGNED>},
    {"right", set_edge_length<&ComputedStyle::inset, Right, AUTO_SIGNED>},
    {"bottom", set_edge_length<&ComputedStyle::inset, Bottom, AUTO_SIGNED>},
    {"left", set_edge_length<&ComputedStyle::inset, Left, AUTO_SIGNED>},
    {"width", set_length<&ComputedStyle::width, AUTO_NON_NEGATIVE>},
    {"height", set_length<&ComputedStyle::height, AUTO_NON_NEGATIVE>},
    {"min-width", set_length<&ComputedStyle::min_width, AUTO_NON_NEGATIVE>},
    {"min-height", set_length<&ComputedStyle::min_height, AUTO_NON_NEGATIVE>},
    {"max-width", set_length<&ComputedStyle::max_width, NONE_NON_NEGATIVE>},
    {"max-height", set_length<&ComputedStyle::max_height, NONE_NON_NEGATIVE>},
    {"flex-basis", set_length<&ComputedStyle::flex_basis, AUTO_NON_NEGATIVE>},
    {"row-gap", set_length<&ComputedStyle::row_gap, PLAIN_NON_NEGATIVE>},
    {"column-gap", set_length<&ComputedStyle::column_gap, PLAIN_NON_NEGATIVE>},
    {"text-indent", set_length<&ComputedStyle::text_indent, PLAIN_SIGNED>},
    {"inset", set_edges<&ComputedStyle::inset, AUTO_SIGNED>},
    {"gap", set_gap},
    // Margins and paddings.
    {"margin-top", set_edge_length<&ComputedStyle::margin, Top, AUTO_SIGNED>},
    {"margin-right", set_edge_length<&ComputedStyle::margin, Right, AUTO_SIGNED>},
    {"margin-bottom", set_edge_length<&ComputedStyle::margin, Bottom, AUTO_SIGNED>},
    {"margin-left", set_edge_length<&ComputedStyle::margin, Left, AUTO_SIGNED>},
    {"padding-top", set_edge_length<&ComputedStyle::padding, Top, PLAIN_NON_NEGATIVE>},
    {"padding-right", set_edge_length<&ComputedStyle::padding, Right, PLAIN_NON_NEGATIVE>},
    {"padding-bottom", set_edge_length<&ComputedStyle::padding, Bottom, PLAIN_NON_NEGATIVE>},
    {"padding-left", set_edge_length<&ComputedStyle::padding, Left, PLAIN_NON_NEGATIVE>},
    {"margin", set_edges<&ComputedStyle::margin, AUTO_SIGNED>},
    {"padding", set_edges<&ComputedStyle::padding, PLAIN_NON_NEGATIVE>},
    {"margin-block-start", set_edge_length<&ComputedStyle::margin, Top, AUTO_SIGNED>},
    {"margin-block-end", set_edge_length<&ComputedStyle::margin, Bottom, AUTO_SIGNED>},
    {"padding-block-start", set_edge_length<&ComputedStyle::padding, Top, PLAIN_NON_NEGATIVE>},
    {"padding-block-end", set_edge_length<&ComputedStyle::padding, Bottom, PLAIN_NON_NEGATIVE>},
    {"margin-inline-start", set_inline_length<&ComputedStyle::margin, true, AUTO_SIGNED>},
    {"margin-inline-end", set_inline_length<&ComputedStyle::margin, false, AUTO_SIGNED>},
    {"padding-inline-start", set_inline_length<&ComputedStyle::padding, true, PLAIN_NON_NEGATIVE>},
    {"padding-inline-end", set_inline_length<&ComputedStyle::padding, false, PLAIN_NON_NEGATIVE>},
    {"margin-block", set_logical_pair<&ComputedStyle::margin, false, AUTO_SIGNED>},
    {"padding-block", set_logical_pair<&ComputedStyle::padding, false, PLAIN_NON_NEGATIVE>},
    {"margin-inline", set_logical_pair<&ComputedStyle::margin, true, AUTO_SIGNED>},
    {"padding-inline", set_logical_pair<&ComputedStyle::padding, true, PLAIN_NON_NEGATIVE>},
    // Borders and outline.
    {"border", [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return border_shorthand(s, v); }},
    {"border-top", set_border_side<Top>},
    {"border-right", set_border_side<Right>},
    {"border-bottom", set_border_side<Bottom>},
    {"border-left", set_border_side<Left>},
    {"border-width",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.border_width, [&] { return edges<float>(v, [](std::string_view t) { return px_non_negative(t); }); });
     }},
    {"border-style",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.border_style, [&] { return edges<BorderStyle>(v, [](std::string_view t) { return border_style(t); }); });
     }},
    {"border-color", set_border_color_edges},
    {"border-top-width", set_border_width<Top>},
    {"border-right-width", set_border_width<Right>},
    {"border-bottom-width", set_border_width<Bottom>},
    {"border-left-width", set_border_width<Left>},
    {"border-top-style", set_border_style<Top>},
    {"border-right-style", set_border_style<Right>},
    {"border-bottom-style", set_border_style<Bottom>},
    {"border-left-style", set_border_style<Left>},
    {"border-top-color", set_border_color<Top>},
    {"border-right-color", set_border_color<Right>},
    {"border-bottom-color", set_border_color<Bottom>},
    {"border-left-color", set_border_color<Left>},
    {"border-radius",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) -> Outcome {
       // `4px 8px` is stopped here, so the message speaks of the count and not of a bad length; an
       // empty value ends here too.
       if (split_ws_top_level(v).size() != 1) return fail("only a single radius value is supported");
       return store(s.border_radius, [&] { return px_non_negative(v); });
     }},
    {"outline", [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return outline_shorthand(s, v); }},
    {"outline-width", set_px<&ComputedStyle::outline_width>},
    {"outline-style",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.outline_style, [&] { return outline_style(v); });
     }},
    {"outline-color", set_optional_color<&ComputedStyle::outline_color>},
    {"outline-offset", set_px_signed<&ComputedStyle::outline_offset>},
    // Colour, background and painting.
    {"color", set_color<&ComputedStyle::color>},
    {"background", set_color<&ComputedStyle::background_color>},
    {"background-color", set_color<&ComputedStyle::background_color>},
    {"opacity", set_opacity},
    {"box-shadow",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.box_shadow, [&] { return ext::box_shadow(v); });
     }},
    {"visibility",
     [](ComputedStyle& s, std::string_view v, const ApplyContext& c) -> Outcome {
       // Tested before the general lookup, so the message says that the word is known but not
       // supported, as for `object-fit` and `user-select` below.
       if (text::iequals(v, "collapse")) return fail("`visibility: collapse` is not supported");
       return set_keyword<Visibility, &ComputedStyle::visibility>(s, v, c);
     }},
    {"object-fit",
     [](ComputedStyle& s, std::string_view v, const ApplyContext& c) -> Outcome {
       if (text::iequals(v, "none") || text::iequals(v, "scale-down")) {
         return fail(fmt::format("`object-fit: {}` is not supported yet", v));
       }
       return set_keyword<visual::ObjectFit, &ComputedStyle::object_fit>(s, v, c);
     }},
    {"image-rendering", set_keyword<visual::ImageRendering, &ComputedStyle::image_rendering>},
    {"cursor", [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.cursor, [&] { return cursor(v); }); }},
    {"pointer-events", set_pointer_events},
    {"user-select",
     [](ComputedStyle& s, std::string_view v, const ApplyContext& c) -> Outcome {
       if (text::iequals(v, "all") || text::iequals(v, "contain")) {
         return fail(fmt::format("`user-select: {}` is not supported", v));
       }
       return set_keyword<UserSelect, &ComputedStyle::user_select>(s, v, c);
     }},
    {"content", set_content},
    {"aspect-ratio", set_aspect_ratio},
    // Text and fonts (`font` is handled before the table).
    {"font-family",
     [](ComputedStyle& s, std::string_view v, const ApplyContext& c) {
       return store(s.font_family, [&] { return font_family_list(v, c); });
     }},
    {"font-size", set_font_size},
    {"font-weight",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.font_weight, [&] { return font_weight(v); }); }},
    {"font-style", set_keyword<FontStyle, &ComputedStyle::font_style>},
    {"line-height",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.line_height, [&] { return line_height(v); }); }},
    {"letter-spacing",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.letter_spacing, [&] { return ext::letter_spacing(v); });
     }},
    {"text-align", set_keyword<TextAlign, &ComputedStyle::text_align>},
    {"text-transform", set_keyword<visual::TextTransform, &ComputedStyle::text_transform>},
    {"text-overflow", set_keyword<visual::TextOverflow, &ComputedStyle::text_overflow>},
    {"text-decoration", set_keyword<TextDecorationLine, &ComputedStyle::text_decoration_line>},
    {"text-decoration-line", set_keyword<TextDecorationLine, &ComputedStyle::text_decoration_line>},
    {"white-space", set_keyword<WhiteSpace, &ComputedStyle::white_space>},
    {"direction", set_direction},
    {"writing-mode",
     [](ComputedStyle&, std::string_view v, const ApplyContext&) -> Outcome {
       // Nothing is stored: horizontal text is the only mode, so its word is a valid declaration
       // without effect.
       if (text::iequals(v, "horizontal-tb")) return {};
       return fail("vertical writing modes are not supported yet");
     }},
    {"list-style", set_keyword<ListStyleType, &ComputedStyle::list_style_type>},
    {"list-style-type", set_keyword<ListStyleType, &ComputedStyle::list_style_type>},
    {"list-style-position",
     [](ComputedStyle&, std::string_view v, const ApplyContext&) { return accept_word(keywords::LIST_STYLE_POSITION, v); }},
    // Layout modes, flex and grid.
    {"display", set_keyword<Display, &ComputedStyle::display>},
    {"position", set_keyword<Position, &ComputedStyle::position>},
    {"box-sizing", set_keyword<BoxSizing, &ComputedStyle::box_sizing>},
    {"overflow", set_overflow},
    {"overflow-x",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.overflow_x, [&] { return overflow(v); }); }},
    {"overflow-y",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.overflow_y, [&] { return overflow(v); }); }},
    {"resize", [](ComputedStyle&, std::string_view v, const ApplyContext&) { return accept_word(keywords::RESIZE, v); }},
    {"flex",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) -> Outcome {
       // All three parts come out of one parse, so `flex` overwrites grow, shrink and basis
       // together, also the ones a longhand set before.
       auto parsed = flex(v);
       if (!parsed) return fail(std::move(parsed.error()));
       s.flex_grow = parsed->grow;
       s.flex_shrink = parsed->shrink;
       s.flex_basis = std::move(parsed->basis);
       return {};
     }},
    {"flex-direction", set_keyword<FlexDirection, &ComputedStyle::flex_direction>},
    {"flex-wrap", set_keyword<FlexWrap, &ComputedStyle::flex_wrap>},
    {"flex-grow",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.flex_grow, [&] { return number_non_negative(v); }); }},
    {"flex-shrink",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.flex_shrink, [&] { return number_non_negative(v); });
     }},
    {"justify-content", set_keyword<std::optional<JustifyContent>, &ComputedStyle::justify_content>},
    {"align-items",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.align_items, [&] { return align(v, "normal"); }); }},
    {"align-self",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.align_self, [&] { return align(v, "auto"); }); }},
    {"grid-template-rows",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.grid_template_rows, [&] { return tracks(v); }); }},
    {"grid-template-columns",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.grid_template_columns, [&] { return tracks(v); });
     }},
    {"grid-row",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.grid_row, [&] { return grid_lines(v); }); }},
    {"grid-column",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) { return store(s.grid_column, [&] { return grid_lines(v); }); }},
    // Scrolling.
    {"scroll-behavior",
     [](ComputedStyle&, std::string_view, const ApplyContext&) -> Outcome {
       // The entry exists only to refuse: because the name is in the table it counts as known, and
       // for a value without var() block reports an invalid value with this message, not an
       // unknown property.
       return fail("`scroll-behavior` is not supported (scrolling is immediate); ignored");
     }},
    {"scrollbar-width",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       // The word is turned into a width in the same field that `-ulvo-scrollbar-width` writes in
       // px, so of the two the one applied last wins.
       return store(s.scrollbar.width, [&] { return keywords::lookup(v, keywords::SCROLLBAR_WIDTH); });
     }},
    // The renderer's own properties: colours.
    {"-ulvo-backdrop-color", set_optional_color<&ComputedStyle::backdrop_color>},
    {"-ulvo-selection-color", set_optional_color<&ComputedStyle::selection_color>},
    {"-ulvo-highlight-color", set_optional_color<&ComputedStyle::highlight_color>},
    {"-ulvo-highlight-current-color", set_optional_color<&ComputedStyle::highlight_current_color>},
    {"-ulvo-placeholder-color", set_optional_color<&ComputedStyle::placeholder_color>},
    // Scrollbars.
    {"-ulvo-scrollbar-width", set_scrollbar_px<&scrollbar::ScrollbarStyle::width>},
    {"-ulvo-scrollbar-hit-width", set_scrollbar_px<&scrollbar::ScrollbarStyle::hit_width>},
    {"-ulvo-scrollbar-radius", set_scrollbar_px<&scrollbar::ScrollbarStyle::radius>},
    {"-ulvo-scrollbar-inset", set_scrollbar_px<&scrollbar::ScrollbarStyle::inset>},
    {"-ulvo-scrollbar-placement",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.scrollbar.overlay, [&] { return keywords::lookup(v, keywords::SCROLLBAR_PLACEMENT); });
     }},
    {"-ulvo-scrollbar-visibility",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.scrollbar.visibility, [&] { return keyword<scrollbar::ScrollbarVisibility>(v); });
     }},
    {"-ulvo-scrollbar-hide-delay", set_hide_delay},
    {"-ulvo-scrollbar-thumb-color", set_scrollbar_color<&scrollbar::ScrollbarStyle::thumb_color>},
    {"-ulvo-scrollbar-track-color", set_scrollbar_color<&scrollbar::ScrollbarStyle::track_color>},
    // Range sliders.
    {"-ulvo-range-fill-color", set_optional_color<&ComputedStyle::range_fill_color>},
    {"-ulvo-range-track-color", set_optional_color<&ComputedStyle::range_track_color>},
    {"-ulvo-range-thumb-color", set_optional_color<&ComputedStyle::range_thumb_color>},
    {"-ulvo-range-thumb-width", set_px<&ComputedStyle::range_thumb_width>},
    {"-ulvo-range-thumb-height", set_px<&ComputedStyle::range_thumb_height>},
    {"-ulvo-range-thumb-radius", set_px<&ComputedStyle::range_thumb_radius>},
    {"-ulvo-range-track-height", set_px<&ComputedStyle::range_track_height>},
    {"-ulvo-range-track-inset",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       return store(s.range_track_inset, [&] { return px_non_negative(v); });
     }},
    {"-ulvo-range-track-offset-y", set_px_signed<&ComputedStyle::range_track_offset_y>},
    {"-ulvo-range-thumb-shadow", set_thumb_shadow},
    // The select control and its popup list.
    {"-ulvo-select-indicator",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) -> Outcome {
       if (v == "triangle") {
         s.select_indicator = SelectIndicator::Triangle;
       } else if (v == "chevrons") {
         s.select_indicator = SelectIndicator::Chevrons;
       } else if (v == "none") {
         s.select_indicator = SelectIndicator::None;
       } else {
         return fail("expected triangle, chevrons or none");
       }
       return {};
     }},
    {"-ulvo-select-popup-color", set_popup_color<&select::SelectPopupStyle::color>},
    {"-ulvo-select-popup-background", set_popup_color<&select::SelectPopupStyle::background>},
    {"-ulvo-select-popup-border-color", set_popup_color<&select::SelectPopupStyle::border_color>},
    {"-ulvo-select-popup-disabled-color", set_popup_color<&select::SelectPopupStyle::disabled_color>},
    {"-ulvo-select-popup-highlight", set_popup_color<&select::SelectPopupStyle::highlight>},
    {"-ulvo-select-popup-highlight-color", set_popup_color<&select::SelectPopupStyle::highlight_color>},
    {"-ulvo-select-popup-separator-color", set_popup_color<&select::SelectPopupStyle::separator_color>},
    {"-ulvo-select-popup-width", set_popup_width},
    {"-ulvo-select-popup-row-height", set_popup_row_height},
    {"-ulvo-select-popup-max-height", set_popup_px<&select::SelectPopupStyle::max_height>},
    {"-ulvo-select-popup-radius", set_popup_px<&select::SelectPopupStyle::radius>},
    {"-ulvo-select-popup-border-width", set_popup_px<&select::SelectPopupStyle::border_width>},
    {"-ulvo-select-popup-padding-left", set_popup_px<&select::SelectPopupStyle::padding_left>},
    {"-ulvo-select-popup-padding-right", set_popup_px<&select::SelectPopupStyle::padding_right>},
    {"-ulvo-select-popup-separator-width", set_popup_px<&select::SelectPopupStyle::separator_width>},
    {"-ulvo-select-popup-offset-x", set_popup_px_signed<&select::SelectPopupStyle::offset_x>},
    {"-ulvo-select-popup-offset-y", set_popup_px_signed<&select::SelectPopupStyle::offset_y>},
    {"-ulvo-select-popup-shadow",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) {
       // Inset shadows are allowed here, in contrast to `-ulvo-range-thumb-shadow`.
       return store(s.select_popup.shadow, [&] { return ext::box_shadow(v); });
     }},
    {"-ulvo-select-popup-selection",
     [](ComputedStyle& s, std::string_view v, const ApplyContext&) -> Outcome {
       // Two words for one flag: `checkmark` sets it, `highlight` clears it.
       if (v == "highlight") {
         s.select_popup.checkmark = false;
       } else if (v == "checkmark") {
         s.select_popup.checkmark = true;
       } else {
         return fail("expected highlight or checkmark");
       }
       return {};
     }},
};

// The table sorted by name, for a binary search.
const std::vector<Entry>& table() {
  // Built on the first call and kept for the life of the program; C++ makes the initialisation of
  // a local static run once even with several threads.
  static const std::vector<Entry> sorted = [] {
    std::vector<Entry> entries(std::begin(ENTRIES), std::end(ENTRIES));
    // `find` searches with the same `<` on names; a different order here would make the binary
    // search miss entries. Names must be unique, as nothing decides between two equal ones.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }();
  return sorted;
}

// Names are compared exactly, so they must come in lower case. Gives null for a name that is not
// in the table, which is how apply_impl tells an unknown property.
Handler find(std::string_view name) {
  const std::vector<Entry>& entries = table();
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  // lower_bound gives the first entry not less than the name, which need not be equal: `colour`
  // lands on `column-gap`, and a name after the last entry lands on the end.
  return it != entries.end() && it->name == name ? it->handler : nullptr;
}

}  // namespace

// In sorted order, without `font`, which apply_impl handles before the table, and without names
// that only the SVG step knows. The views point at string literals, so they outlive the returned
// vector.
std::vector<std::string_view> dispatcher_names() {
  std::vector<std::string_view> names;
  for (const Entry& e : table()) names.push_back(e.name);
  return names;
}

// Tries the SVG step, then `font`, then the table, and stops at the first that takes the name.
// `known` is only ever set to false, so the caller has to start it as true; it stays true when a
// known property has a bad value.
Outcome apply_impl(ComputedStyle& style, std::string_view name, std::string_view value, const ApplyContext& context,
                   bool& known) {
  // These two names belong to both halves, so their handlers call svg_step themselves besides
  // writing the box field; returning here on Applied would skip that write.
  if (name != "direction" && name != "pointer-events") {
    // The SVG step sees the value as written, before units are rewritten. A kind other than the
    // two tested below falls through to the box properties.
    const SvgStep step = svg_step(style, name, value);
    if (step.kind == SvgStep::Kind::Applied) return {};
    if (step.kind == SvgStep::Kind::Refused) return fail(step.message);
  }
  // Also gets the value before the rewrite, and the context with it, so units are left to the
  // shorthand.
  if (name == "font") return ext::font_shorthand(style, value, context);
  // Relative units are worked out from the style as it stands now, so `font-size` has to be
  // applied before other properties that use em. A refusal here comes before the name lookup and
  // leaves `known` true.
  auto rewritten = math::units(value, length_context(style, name, context));
  if (!rewritten) return fail(std::move(rewritten.error()));
  const Handler handler = find(name);
  if (handler == nullptr) {
    known = false;
    return fail("unknown property");
  }
  // The handler gets the rewritten text, which lives only for this call; what a style keeps must
  // be copied out.
  return handler(style, *rewritten, context);
}

}  // namespace ulvo::style::parse
