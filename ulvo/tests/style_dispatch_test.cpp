// The property dispatcher end to end: declaration blocks applied to a fresh style, with the
// computed fields they change or the message of their refusal.
#include <gtest/gtest.h>

#include <string>

#include "style_helpers.hpp"

namespace style_dispatch_test {

using style_test::applied;
using namespace ulvo::style;

// Each row feeds its block to a style that the default argument of `applied` builds afresh, so no
// row can affect another.
struct Case {
  // Declarations separated by semicolons and applied from left to right. An earlier one can
  // prepare state for a later one, as `color: blue` does for `border: none`.
  const char* block;
  // The complete text expected back, compared by content because `applied` returns a std::string.
  // An empty string means that no field reported by `describe` differs from the initial style.
  // Fields come in the order of `describe`, not of the block: a font-family followed by a color
  // reads back with the color first.
  const char* want;
};

// The braced rows live only as long as the call, which is enough because the loop has finished
// with them before it returns.
void check(std::initializer_list<Case> cases) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row. The
  // block is streamed because the macro would otherwise print only the two result texts.
  for (const Case& c : cases) EXPECT_EQ(applied(c.block), c.want) << c.block;
}

// A negative literal such as `-1px` is refused for a width, but a calc() holding a percentage has
// no sign yet. Its tree is therefore wrapped in NonNegative, which clamps once the basis is known.
// Insets and text-indent take negatives, so their trees carry no such wrapper. The word for "no
// limit" depends on the property: `max-width` takes `none` and refuses `auto`, while `width` takes
// `auto`.
TEST(Dispatch, SizesInsetsAndGaps) {
  // Relative units resolve against the initial 16px font, so `2em` reads back as 32px. Two gap
  // values are row first, then column. A plain ratio clears aspect_ratio_auto, 16 / 9 giving
  // 1.7777778, whereas `auto 4/3` stores the ratio and leaves the flag at its initial value, which
  // is why the flag is missing from that row.
  check({
      {"width: 10px", "width: 10px"},
      {"width: AUTO", ""},
      {"width: 50%", "width: 50%"},
      {"width: calc(100% - 20px)", "width: calc(NonNegative(Sum(Percent(100), Scale(Px(20), -1))))"},
      {"width: -1px", "error: negative length is not allowed here, got `-1px`"},
      {"width: red", "error: expected CSS math function, got `red`"},
      {"width: 2em", "width: 32px"},
      {"max-width: none", ""},
      {"max-width: auto", "error: expected CSS math function, got `auto`"},
      {"min-height: 1rem", "min_height: 16px"},
      {"top: -5px", "inset: -5px auto auto auto"},
      {"inset: 1px calc(1px + 2%)", "inset: 1px calc(Sum(Px(1), Scale(Percent(2), 1))) 1px calc(Sum(Px(1), Scale(Percent(2), 1)))"},
      {"flex-basis: auto", ""},
      {"row-gap: 4px", "row_gap: 4px"},
      {"gap: 4px", "row_gap: 4px; column_gap: 4px"},
      {"gap: 4px 8px", "row_gap: 4px; column_gap: 8px"},
      {"gap: 1px 2px 3px", "error: expected 1 or 2 values, got 3"},
      {"gap: -1px", "error: negative length is not allowed here, got `-1px`"},
      {"text-indent: -2em", "text_indent: -32px"},
      {"aspect-ratio: 16 / 9", "aspect_ratio: 1.7777778; aspect_ratio_auto: false"},
      {"aspect-ratio: auto 4/3", "aspect_ratio: 1.3333334"},
      {"aspect-ratio: auto", ""},
      {"aspect-ratio: 2", "aspect_ratio: 2; aspect_ratio_auto: false"},
      {"aspect-ratio: 0/1", "error: expected a positive aspect ratio"},
      {"aspect-ratio: AUTO 1 auto", "error: duplicate auto in aspect-ratio"},
      {"aspect-ratio: x", "error: expected a number, got `x`"},
  });
}

// Sides print as top, right, bottom, left, and a missing value is copied from the opposite side:
// `1px 2px 3px` gives a left margin of 2px. Padding values are parsed before they are counted, so
// five values led by `-1px` report the negative length and not the count. `calc(5px - 10px)` has
// no percentage, so it folds to -5px and is clamped to 0px, the initial padding, leaving nothing
// to list.
TEST(Dispatch, MarginsPaddingsAndLogicalSides) {
  // Inline sides are mapped to left and right with the direction the style has at that moment.
  // `margin-inline: 1px 2px` puts 1px on the left, but after `direction: rtl` it puts 1px on the
  // right. With `margin-inline-start: 1px; direction: rtl` the margin has already landed on the
  // left and stays there, so the order inside a block matters.
  check({
      {"margin: 1px 2px", "margin: 1px 2px 1px 2px"},
      {"margin: 1px 2px 3px", "margin: 1px 2px 3px 2px"},
      {"margin: 1px 2px 3px 4px 5px", "error: expected 1 to 4 values, got 5"},
      {"margin: auto -1px", "margin: auto -1px auto -1px"},
      {"padding: -1px 1px 1px 1px 1px", "error: negative length is not allowed here, got `-1px`"},
      {"padding: auto", "error: expected CSS math function, got `auto`"},
      {"padding: calc(10% - 5px)", "padding: calc(NonNegative(Sum(Percent(10), Scale(Px(5), -1)))) "
                                   "calc(NonNegative(Sum(Percent(10), Scale(Px(5), -1)))) "
                                   "calc(NonNegative(Sum(Percent(10), Scale(Px(5), -1)))) "
                                   "calc(NonNegative(Sum(Percent(10), Scale(Px(5), -1))))"},
      {"padding: calc(5px - 10px)", ""},
      {"margin-inline: 1px 2px", "margin: 0px 2px 0px 1px"},
      {"direction: rtl; margin-inline: 1px 2px", "direction: rtl; margin: 0px 1px 0px 2px"},
      {"margin-inline: 1px 2px 3px", "error: logical shorthand needs one or two values"},
      {"margin-block: 3px", "margin: 3px 0px 3px 0px"},
      {"padding-block: 1px 2px", "padding: 1px 0px 2px 0px"},
      {"padding-inline-start: 5px", "padding: 0px 0px 0px 5px"},
      {"direction: rtl; padding-inline-start: 5px", "direction: rtl; padding: 0px 5px 0px 0px"},
      {"margin-inline-start: 1px; direction: rtl", "direction: rtl; margin: 0px 0px 0px 1px"},
      {"margin-block-end: auto", "margin: 0px 0px auto 0px"},
  });
}

// The initial border style is solid and the initial width 0, so `border: 2px red` lists no style
// and `border: 0` lists nothing at all. The `border` shorthand also resets the parts it was not
// given: `border: none` sets the widths to 3 and takes the colour from `color`, and `border: 1px`
// drops an earlier top colour. Its parts may come in any order, but none may repeat.
TEST(Dispatch, BordersAndOutlines) {
  // One colour is held for the whole border, with optional overrides per side. `border-color: red
  // blue` stores red as the shared colour, leaves the top unset and overrides right, bottom and
  // left. `border-left` writes only its own side, so the others stay unset. A single
  // `border-color` clears earlier overrides; otherwise a previous `border-top-color` would still
  // win on its side.
  check({
      {"border: 1px solid red", "border_width: 1 1 1 1; border_color: rgba(255, 0, 0, 255)"},
      {"border: red solid 1px", "border_width: 1 1 1 1; border_color: rgba(255, 0, 0, 255)"},
      {"border: 2px red", "border_width: 2 2 2 2; border_color: rgba(255, 0, 0, 255)"},
      {"border: none", "border_width: 3 3 3 3; border_style: none none none none"},
      {"color: blue; border: none", "border_width: 3 3 3 3; border_style: none none none none; "
                                    "border_color: rgba(0, 0, 255, 255); color: rgba(0, 0, 255, 255)"},
      {"border: 0", ""},
      {"border: 1px 2px", "error: `2px` is not a px width, border style (solid | none), or colour, or repeats one"},
      {"border: 1px solid red blue", "error: expected 1 to 3 values, got 4"},
      {"border: 1px dashed red", "error: `border-style: dashed` is not supported yet"},
      {"border-top-color: red; border: 1px", "border_width: 1 1 1 1"},
      {"border-left: 2px none blue", "border_width: 0 0 0 2; border_style: solid solid solid none; "
                                     "border_colors: unset unset unset rgba(0, 0, 255, 255)"},
      {"border-width: 1px 2px", "border_width: 1 2 1 2"},
      {"border-width: 1em", "border_width: 16 16 16 16"},
      {"border-style: solid none", "border_style: solid none solid none"},
      {"border-style: HIDDEN", "error: `border-style: hidden` is not supported yet"},
      {"border-style: wavy", "error: expected one of solid | none, got `wavy`"},
      {"border-color: red", "border_color: rgba(255, 0, 0, 255)"},
      {"border-top-color: lime; border-color: red", "border_color: rgba(255, 0, 0, 255)"},
      {"border-color: red blue", "border_color: rgba(255, 0, 0, 255); "
                                 "border_colors: unset rgba(0, 0, 255, 255) rgba(255, 0, 0, 255) rgba(0, 0, 255, 255)"},
      {"border-bottom-width: 4px", "border_width: 0 0 4 0"},
      {"border-right-style: none", "border_style: solid none solid solid"},
      {"border-radius: 4px", "border_radius: 4"},
      {"border-radius: 4px 2px", "error: only a single radius value is supported"},
      {"border-radius: 10%", "error: percentages are not allowed here"},
      {"outline: 2px red", "outline_width: 2; outline_color: rgba(255, 0, 0, 255)"},
      {"outline: solid", "outline_style: solid"},
      {"outline: auto", "error: `outline-style: auto` is not supported yet"},
      {"outline: 1px 2px", "error: `2px` is not a px width, outline style (solid | none), or colour, or repeats one"},
      {"outline-style: wavy", "error: expected one of none | solid, got `wavy`"},
      {"outline-offset: -2px", "outline_offset: -2"},
      {"outline-color: #000", "outline_color: rgba(0, 0, 0, 255)"},
  });
}

// A three-digit colour doubles each digit, so `#ABC` is AA BB CC, or 170, 187, 204. Opacity is
// clamped into 0 to 1: 2 becomes 1, the initial value, and lists nothing, while -3 becomes 0.
// `opacity: 1em` is reported as `16px` because relative units are rewritten before the number is
// read. The `[Unsupported]` suffix on the url() row shows that the block parser refused it, before
// any property handler ran.
TEST(Dispatch, ColourPaintingAndVisual) {
  // Case handling differs by property: `cursor: Pointer` is accepted, but `pointer-events: None`
  // and `content: NONE` are refused. A shadow needs two offsets; blur and spread default to 0px,
  // and a missing colour is left out of the text. The lengths must stand together, so `2px red
  // 3px` fails on its last length. The limits are inclusive: a blur of 256px passes and 257px does
  // not, and a ninth shadow is refused. An alpha of 0.5 reads back as 128.
  check({
      {"color: #ABC", "color: rgba(170, 187, 204, 255)"},
      {"background: red", "background_color: rgba(255, 0, 0, 255)"},
      {"background: red url(x)", "error: `url()` is not supported; stylesheets never load resources [Unsupported]"},
      {"opacity: 2", ""},
      {"opacity: -3", "opacity: 0"},
      {"opacity: .25", "opacity: 0.25"},
      {"opacity: 50%", "error: expected a number, got `50%`"},
      {"opacity: 1em", "error: expected a number, got `16px`"},
      {"visibility: hidden", "visibility: hidden"},
      {"visibility: Collapse", "error: `visibility: collapse` is not supported"},
      {"object-fit: cover", "object_fit: cover"},
      {"object-fit: Scale-Down", "error: `object-fit: Scale-Down` is not supported yet"},
      {"image-rendering: crisp-edges", "image_rendering: pixelated"},
      {"image-rendering: pixelated", "image_rendering: pixelated"},
      {"image-rendering: high-quality", ""},
      {"user-select: none", "user_select: none"},
      {"user-select: text", ""},
      {"user-select: all", "error: `user-select: all` is not supported"},
      {"pointer-events: none", "pointer_events: none"},
      {"pointer-events: none; pointer-events: stroke", ""},
      {"pointer-events: none; pointer-events: initial", ""},
      {"pointer-events: None", "error: unsupported SVG keyword"},
      {"pointer-events: sideways", "error: unsupported SVG keyword"},
      {"cursor: Pointer", "cursor: pointer"},
      {"cursor: zoom-out", "cursor: zoom-out"},
      {"cursor: pointer, default", "error: cursor lists are not supported; give one keyword"},
      {"cursor: hand", "error: unknown cursor keyword `hand`"},
      {"content: ''", "content: true"},
      {"content: \"\"", "content: true"},
      {"content: \"\"; content: none", ""},
      {"content: NONE", "error: only empty generated content is supported yet"},
      {"content: 'x'", "error: only empty generated content is supported yet"},
      {"box-shadow: 2px 3px", "box_shadow: 2px 3px 0px 0px"},
      {"box-shadow: inset 0 0 4px 1px rgba(0, 0, 0, 0.5)", "box_shadow: 0px 0px 4px 1px rgba(0, 0, 0, 128) inset"},
      {"box-shadow: 1px 1px red, 2px 2px 2px", "box_shadow: 1px 1px 0px 0px rgba(255, 0, 0, 255), 2px 2px 2px 0px"},
      {"box-shadow: NONE", ""},
      {"box-shadow: 2px red 3px", "error: unexpected length `3px` in shadow `2px red 3px`"},
      {"box-shadow: 2px", "error: expected 2 to 4 lengths in shadow `2px`"},
      {"box-shadow: 1px 1px 1px 1px 1px", "error: unexpected length `1px` in shadow `1px 1px 1px 1px 1px`"},
      {"box-shadow: 0 0 -1px", "error: blur radius must not be negative in shadow `0 0 -1px`"},
      {"box-shadow: 0 0 257px", "error: blur radius over 256px is not supported in shadow `0 0 257px`"},
      {"box-shadow: 0 0 256px", "box_shadow: 0px 0px 256px 0px"},
      {"box-shadow: red blue 1px 1px", "error: two colours in shadow `red blue 1px 1px`"},
      {"box-shadow: inset inset 1px 1px", "error: `inset` given twice"},
      {"box-shadow: 1px 1px,", "error: empty shadow in list"},
      {"box-shadow: 1px 1px foo", "error: `foo` is not a px length, `inset`, or a colour (in shadow `1px 1px foo`)"},
      {"box-shadow: 1px 1px, 1px 1px, 1px 1px, 1px 1px, 1px 1px, 1px 1px, 1px 1px, 1px 1px, 1px 1px",
       "error: at most 8 shadows are supported, got 9"},
  });
}

// Only the first family is stored, yet the rest of the list is still checked, so `Foo,` fails on
// its empty entry. Quotes decide whether a word is generic: `SANS-SERIF` is the keyword, while
// `'serif'` is a font of that name. Unquoted words are joined by single spaces. A semicolon inside
// quotes does not end the declaration.
TEST(Dispatch, TextAndFonts) {
  // Font sizes resolve against the initial 16: `50%` gives 8, `calc(50% + 2px)` gives 10 and
  // `larger` gives 19.2, a factor of 1.2. Weights must lie from 1 to 1000 and are rounded to whole
  // numbers, so 550.5 becomes 551. A unitless line height stays a factor, printed without a unit,
  // while `2em` is fixed at 32px.
  check({
      {"font-family: Arial", "font_family: \"Arial\""},
      {"font-family: SANS-SERIF", "font_family: sans-serif"},
      {"font-family: 'serif'", "font_family: \"serif\""},
      {"font-family: Times   New Roman", "font_family: \"Times New Roman\""},
      {"font-family: \"a;b\"; color: red", "color: rgba(255, 0, 0, 255); font_family: \"a;b\""},
      {"font-family: Foo, serif", "font_family: \"Foo\""},
      {"font-family: Foo,", "error: empty entry in font family list `Foo,`"},
      {"font-family: ''", "error: invalid font family `''`"},
      {"font-family: Fo\"o", "error: invalid font family `Fo\"o`"},
      {"font-size: 0", "error: must be greater than zero"},
      {"font-size: 0px", "error: must be greater than zero"},
      {"font-size: larger", "font_size: 19.2"},
      {"font-size: x-large", "font_size: 24"},
      {"font-size: 2em", "font_size: 32"},
      {"font-size: 50%", "font_size: 8"},
      {"font-size: calc(50% + 2px)", "font_size: 10"},
      {"font-size: -1px", "error: negative length is not allowed here"},
      {"font-weight: 550.5", "font_weight: 551"},
      {"font-weight: BOLD", "font_weight: 700"},
      {"font-weight: 0", "error: expected normal | bold | a number 1-1000, got `0`"},
      {"font-weight: 1001", "error: expected normal | bold | a number 1-1000, got `1001`"},
      {"font-weight: bolder", "error: expected normal | bold | a number 1-1000, got `bolder`"},
      {"font-style: italic", "font_style: italic"},
      {"font-style: oblique", "error: expected one of normal | italic, got `oblique`"},
      {"line-height: 1.5", "line_height: 1.5"},
      {"line-height: 24px", "line_height: 24px"},
      {"line-height: 24PX", "line_height: 24px"},
      {"line-height: 2em", "line_height: 32px"},
      {"line-height: -1", "error: must not be negative, got `-1`"},
      {"line-height: -2px", "error: negative length is not allowed here"},
      {"line-height: 150%", "error: expected normal, a px length, or a number, got `150%`"},
      {"letter-spacing: -1px", "letter_spacing: -1"},
      {"letter-spacing: NORMAL", ""},
      {"letter-spacing: 10%", "error: expected normal or a px length, got `10%`"},
      {"text-align: center", "text_align: center"},
      {"text-transform: uppercase", "text_transform: uppercase"},
      {"text-overflow: ellipsis", "text_overflow: ellipsis"},
      {"text-decoration: underline", "text_decoration_line: underline"},
      {"text-decoration: underline red", "error: expected one of none | underline, got `underline red`"},
      {"text-decoration-line: underline", "text_decoration_line: underline"},
      {"white-space: pre-wrap", "white_space: pre-wrap"},
      {"direction: rtl", "direction: rtl"},
      {"direction: inherit", "error: expected one of ltr | rtl, got `inherit`"},
      {"writing-mode: HORIZONTAL-TB", ""},
      {"writing-mode: vertical-rl", "error: vertical writing modes are not supported yet"},
      {"list-style: square", "list_style_type: square"},
      {"list-style-type: decimal", "list_style_type: decimal"},
      {"list-style-position: outside", ""},
      {"list-style-position: inside", "error: expected one of outside, got `inside`"},
  });
}

// The shorthand resets what it does not mention: after weight 700, italic and line height 3, `12px
// serif` leaves only the family and size changed. At most two words may come before the size, and
// `normal` can stand for either the style or the weight. A second `italic` is taken for the size,
// hence the length parser's message.
TEST(Dispatch, FontShorthand) {
  // The size is resolved before the line height, whose em refers to the new size. In `2em/1.5em`
  // the size is 2 * 16 = 32, so the line height is 1.5 * 32 = 48px and not 24px.
  check({
      {"font: italic bold 12px/1.5 Georgia, serif",
       "font_family: \"Georgia\"; font_size: 12; font_weight: 700; font_style: italic; line_height: 1.5"},
      {"font: 12px serif", "font_family: serif; font_size: 12"},
      {"font-weight: 700; font-style: italic; line-height: 3; font: 12px serif", "font_family: serif; font_size: 12"},
      {"font: normal normal 12px x", "font_family: \"x\"; font_size: 12"},
      {"font: bold normal italic 12px serif",
       "error: at most a style and a weight may precede the size in `bold normal italic 12px serif`"},
      {"font: 12px", "error: missing font family in `12px`"},
      {"font: bold", "error: expected a font size and family in `bold`"},
      {"font: small-caps 12px serif", "error: `small-caps`: font-variant and font-stretch are not supported in `font`"},
      {"font: oblique 12px serif", "error: `oblique` is not supported; use italic"},
      {"font: menu", "error: system font `menu` is not supported"},
      {"font: Menu", "error: system font `menu` is not supported"},
      {"font: calc(10px + 2px)/2 serif", "font_family: serif; font_size: 12; line_height: 2"},
      {"font: 2em/1.5em x", "font_family: \"x\"; font_size: 32; line_height: 48px"},
      {"font: large/normal 'A B'", "font_family: \"A B\"; font_size: 18"},
      {"font: 0 serif", "error: must be greater than zero"},
      {"font: italic italic 12px serif", "error: expected CSS math function"},
  });
}

// A flex value with a grow factor but no basis sets the basis to 0%, and a lone basis such as
// `10px` sets grow to 1. The basis may stand before or after the factors. `NONE` lists only a
// shrink of 0 because its grow and basis equal the initial ones. A negative number is not taken as
// a factor, so `-1` is tried as a basis and fails for want of a unit.
TEST(Dispatch, LayoutFlexAndGrid) {
  // A display value is matched as one keyword, so `inline block` with a space is refused as a
  // whole. One overflow value sets both axes; two are x first, then y. `normal` returns
  // align-items to its initial value, but align-self refuses it and offers `auto` instead.
  check({
      {"display: Inline-Block", "display: inline-block"},
      {"display: contents",
       "error: expected one of block | list-item | inline | inline-block | inline-flex | flex | grid | none, got `contents`"},
      {"display: inline block",
       "error: expected one of block | list-item | inline | inline-block | inline-flex | flex | grid | none, got `inline block`"},
      {"position: absolute", "position: absolute"},
      {"box-sizing: content-box", "box_sizing: content-box"},
      {"overflow: hidden scroll", "overflow_x: hidden; overflow_y: scroll"},
      {"overflow: hidden", "overflow_x: hidden; overflow_y: hidden"},
      {"overflow: clip", "error: `overflow: clip` is not supported"},
      {"overflow: a b c", "error: expected 1 or 2 values, got 3"},
      {"overflow-y: auto", "overflow_y: auto"},
      {"resize: none", ""},
      {"resize: both", "error: expected one of none, got `both`"},
      {"flex: 2", "flex_grow: 2; flex_basis: 0%"},
      {"flex: 2 3", "flex_grow: 2; flex_shrink: 3; flex_basis: 0%"},
      {"flex: 2 10px", "flex_grow: 2; flex_basis: 10px"},
      {"flex: 10px 2", "flex_grow: 2; flex_basis: 10px"},
      {"flex: 1 2 3px", "flex_grow: 1; flex_shrink: 2; flex_basis: 3px"},
      {"flex: 3px 1 2", "flex_grow: 1; flex_shrink: 2; flex_basis: 3px"},
      {"flex: 10px", "flex_grow: 1; flex_basis: 10px"},
      {"flex: 1 auto", "flex_grow: 1"},
      {"flex: NONE", "flex_shrink: 0"},
      {"flex: auto", "flex_grow: 1"},
      {"flex: -1", "error: a nonzero length requires a unit, got `-1`"},
      {"flex: 10px 20px", "error: expected a number, got `20px`"},
      {"flex: 1 2 3 4", "error: expected flex grow, optional shrink and basis, or auto/none"},
      {"flex-direction: column", "flex_direction: column"},
      {"flex-wrap: wrap-reverse", "flex_wrap: wrap-reverse"},
      {"flex-grow: 1.5", "flex_grow: 1.5"},
      {"flex-shrink: -1", "error: must not be negative, got `-1`"},
      {"justify-content: space-between", "justify_content: space-between"},
      {"justify-content: normal", ""},
      {"align-items: center", "align_items: center"},
      {"align-items: normal", ""},
      {"align-self: auto", ""},
      {"align-self: FLEX-END", "align_self: flex-end"},
      {"align-self: normal",
       "error: expected one of start | end | flex-start | flex-end | center | baseline | stretch, got `normal` (or auto)"},
      {"grid-template-columns: 100px 1fr 2fr", "grid_template_columns: 100px 1fr 2fr"},
      {"grid-template-columns: none", ""},
      {"grid-template-rows: repeat(3, 1fr 2fr)", "grid_template_rows: repeat(3, 1fr 2fr)"},
      {"grid-row: 1 / -1", "grid_row: 1 / -1"},
      {"grid-column: 2", "grid_column: 2"},
      {"grid-column: auto", ""},
      {"scroll-behavior: auto", "error: `scroll-behavior` is not supported (scrolling is immediate); ignored"},
      {"scrollbar-width: thin", "scrollbar.width: 6"},
      {"scrollbar-width: none", "scrollbar.width: 0"},
  });
}

// The hide delay needs a lowercase `ms` and a value from 0 to 60000, both ends included. The
// number may use an exponent, so `1.5e3ms` is 1500. `infms` reads as a number and fails on the
// range, not on the syntax. Keywords here are matched by exact case: `auto` is taken as a popup
// width while `AUTO` goes on to the length parser.
TEST(Dispatch, RendererInternalProperties) {
  // A popup width of 0px is a real width and is listed, unlike `auto`, which is the initial state;
  // a row height must be above zero or `auto`. Range thumb shadows must be outer ones, but a popup
  // shadow may be inset. The unknown name is refused by the block parser, which is why its kind
  // follows the message.
  check({
      {"-ulvo-scrollbar-width: 6px", "scrollbar.width: 6"},
      {"-ulvo-scrollbar-hit-width: 1em", "scrollbar.hit_width: 16"},
      {"-ulvo-scrollbar-placement: overlay", "scrollbar.overlay: true"},
      {"-ulvo-scrollbar-visibility: never", "scrollbar.visibility: never"},
      {"-ulvo-scrollbar-hide-delay: 0ms", "scrollbar.hide_delay: 0"},
      {"-ulvo-scrollbar-hide-delay: 60000ms", "scrollbar.hide_delay: 60000"},
      {"-ulvo-scrollbar-hide-delay: 1.5e3ms", "scrollbar.hide_delay: 1500"},
      {"-ulvo-scrollbar-hide-delay: 60001ms", "error: hide delay must be between 0ms and 60000ms"},
      {"-ulvo-scrollbar-hide-delay: -1ms", "error: hide delay must be between 0ms and 60000ms"},
      {"-ulvo-scrollbar-hide-delay: 1e9ms", "error: hide delay must be between 0ms and 60000ms"},
      {"-ulvo-scrollbar-hide-delay: infms", "error: hide delay must be between 0ms and 60000ms"},
      {"-ulvo-scrollbar-hide-delay: 300", "error: expected a nonnegative duration in ms"},
      {"-ulvo-scrollbar-hide-delay: 300MS", "error: expected a nonnegative duration in ms"},
      {"-ulvo-scrollbar-hide-delay: 1s", "error: expected a nonnegative duration in ms"},
      {"-ulvo-scrollbar-thumb-color: red", "scrollbar.thumb_color: rgba(255, 0, 0, 255)"},
      {"-ulvo-range-thumb-width: 10px", "range_thumb_width: 10"},
      {"-ulvo-range-track-inset: 2px", "range_track_inset: 2"},
      {"-ulvo-range-track-offset-y: -1px", "range_track_offset_y: -1"},
      {"-ulvo-range-thumb-shadow: 0 1px 2px red", "range_thumb_shadow: 0px 1px 2px 0px rgba(255, 0, 0, 255)"},
      {"-ulvo-range-thumb-shadow: inset 0 1px", "error: range thumb shadows must be outer shadows"},
      {"-ulvo-select-popup-shadow: inset 0 1px", "select_popup.shadow: 0px 1px 0px 0px inset"},
      {"-ulvo-select-indicator: chevrons", "select_indicator: chevrons"},
      {"-ulvo-select-indicator: Triangle", "error: expected triangle, chevrons or none"},
      {"-ulvo-select-popup-width: 0px", "select_popup.width: 0"},
      {"-ulvo-select-popup-width: auto", ""},
      {"-ulvo-select-popup-width: AUTO", "error: expected CSS math function"},
      {"-ulvo-select-popup-row-height: 20px", "select_popup.row_height: 20"},
      {"-ulvo-select-popup-row-height: 0px", "error: expected a positive row height or auto"},
      {"-ulvo-select-popup-selection: checkmark", "select_popup.checkmark: true"},
      {"-ulvo-select-popup-selection: tick", "error: expected highlight or checkmark"},
      {"-ulvo-select-popup-offset-x: -3px", "select_popup.offset_x: -3"},
      {"-ulvo-select-popup-highlight: #000", "select_popup.highlight: rgba(0, 0, 0, 255)"},
      {"-ulvo-placeholder-color: gray", "placeholder_color: rgba(128, 128, 128, 255)"},
      {"-ulvo-backdrop-color: transparent", "backdrop_color: rgba(0, 0, 0, 0)"},
      {"-ulvo-nope: 1px", "error: unknown property [UnknownProperty]"},
  });
  // scrollbar-width and -ulvo-scrollbar-width write the same value.
  EXPECT_EQ(applied("scrollbar-width: thin"), applied("-ulvo-scrollbar-width: 6px"));
}

TEST(Dispatch, RefusalsWriteNothing) {
  // A handler writes only once its whole value has parsed.
  namespace p = ulvo::style::parse;
  // The starting style differs from the initial one, so a handler that resets a field before it
  // fails is caught as well as one that stores a partial value.
  ComputedStyle before;
  before.margin = Edges<Length>::all(Length::Px(7));
  before.font_size = 20;
  // Most values open with parts that are valid alone and fail later: `1px 2px red` has two good
  // margins before the bad one, and `12px/x serif` a good size before the bad line height.
  const std::pair<const char*, const char*> declarations[] = {
      {"margin", "1px 2px red"},         {"margin", "1px 2px 3px 4px 5px"}, {"border", "1px solid red blue"},
      {"font", "bold 12px"},             {"font", "12px/x serif"},          {"flex", "1 2 x"},
      {"gap", "1px -2px"},               {"overflow", "hidden clip"},       {"box-shadow", "1px 1px, 1px"},
      {"padding-inline", "1px x"},       {"border-top", "1px dashed"},      {"border-color", "red x"},
      {"aspect-ratio", "0"},             {"grid-template-columns", "1px x"}, {"margin-block", "1px 2px 3px"},
  };
  // The declarations go straight to `apply_declaration` because `applied` returns only the message
  // on a refusal, not the style that has to be compared.
  for (const auto& [name, value] : declarations) {
    // A new copy for each row, so that a stray write by one handler cannot show up as a failure of
    // the next.
    ComputedStyle s = before;
    EXPECT_FALSE(p::apply_declaration(s, p::Declaration{name, value, false}, {}, {})) << name << ": " << value;
    EXPECT_EQ(s, before) << name << ": " << value;
  }
}

// The exception to the rule tested above: here the field changes even though the call reports a
// refusal. A caller cannot take a refused `direction` to mean an untouched style.
TEST(Dispatch, DirectionWritesBeforeItsSvgCheck) {
  namespace p = ulvo::style::parse;
  ComputedStyle style;
  // Uppercase is what separates the two steps. The direction keyword is matched without regard to
  // case and stored, and the SVG check, which is strict about case, then refuses it. A lowercase
  // `rtl` passes both.
  auto done = p::apply_declaration(style, p::Declaration{"direction", "RTL", false}, {}, {});
  // ASSERT stops the test here on success, since the next line reads the error of a refusal.
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "unsupported SVG keyword");
  EXPECT_EQ(style.direction, Direction::Rtl);
}

}  // namespace style_dispatch_test
