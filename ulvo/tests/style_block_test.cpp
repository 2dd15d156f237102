// Declaration blocks: what is kept, what is refused with which kind and offset, and how kept
// declarations apply at cascade time with custom properties and the element context.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "style_helpers.hpp"
#include "svg_presentation_scope.hpp"
#include "ulvo/style/parse.hpp"

namespace ulvo::style::parse {
// googletest finds PrintTo by argument-dependent lookup, so the overloads live in this namespace
// rather than in the test's own. A failed comparison then prints, for example, {color: var(--x)
// (var)}.
void PrintTo(const Declaration& d, std::ostream* out) {
  *out << '{' << d.name << ": " << d.value << (d.has_var ? " (var)" : "") << '}';
}
// Prints the offset after the property and then the kind, as in {width @0 InvalidValue: missing
// value}.
void PrintTo(const DeclError& e, std::ostream* out) {
  *out << '{' << e.property << " @" << e.offset << ' ' << style_test::kind_name(e.kind) << ": " << e.message << '}';
}
}  // namespace ulvo::style::parse

namespace style_block_test {

using namespace ulvo::style;
using namespace ulvo::style::parse;

// One declaration block and its full outcome. Both lists are compared whole, so their order and
// length count as well as their contents.
struct BlockCase {
  std::string text;
  // Name, value and whether the value holds a var() reference. Standard names come back in lower
  // case, while custom property names and values keep their case.
  std::vector<Declaration> kept;
  // Property, message, offset and kind. The offset is where the declaration starts in the whole
  // text, past leading whitespace: in "a:1;  b" the second one is at 6.
  std::vector<DeclError> refused;
};

TEST(Block, KeepsAndRefuses) {
  using K = DiagnosticKind;
  // A refused declaration does not stop the ones after it. An empty value is kept for a custom
  // property but refused for `width`. `fill` takes `inherit` in exact lower case, while `Inherit`
  // is refused. A known property with a well-formed var() is kept without judging the final value,
  // which has to wait for substitution; an unknown name is refused even with var().
  const BlockCase cases[] = {
      {"color:red;;  ;", {{"color", "red", false}}, {}},
      {"COLOR: Red", {{"color", "Red", false}}, {}},
      {"--MyVar: Red", {{"--MyVar", "Red", false}}, {}},
      {"font-family: \"a;b\"; color: red", {{"font-family", "\"a;b\"", false}, {"color", "red", false}}, {}},
      {"width", {}, {{"width", "expected `property: value`", 0, K::Syntax}}},
      {"  a b  ", {}, {{"a b", "expected `property: value`", 2, K::Syntax}}},
      {"width:", {}, {{"width", "missing value", 0, K::InvalidValue}}},
      {"--x:", {{"--x", "", false}}, {}},
      {"--1x: a", {{"--1x", "a", false}}, {}},
      {"--: a", {}, {{"--", "invalid custom property name `--`", 0, K::Syntax}}},
      {"--a b: c", {}, {{"--a b", "invalid custom property name `--a b`", 0, K::Syntax}}},
      {"width: 1px !IMPORTANT", {}, {{"width", "`!important` is not supported", 0, K::Unsupported}}},
      {"width: inherit", {}, {{"width", "`inherit` is not supported yet", 0, K::Unsupported}}},
      {"width: Inherit", {}, {{"width", "`inherit` is not supported yet", 0, K::Unsupported}}},
      {"width: REVERT-LAYER", {}, {{"width", "`revert-layer` is not supported yet", 0, K::Unsupported}}},
      {"fill: inherit", {{"fill", "inherit", false}}, {}},
      {"fill: Inherit", {}, {{"fill", "`inherit` is not supported yet", 0, K::Unsupported}}},
      {"fill: revert", {}, {{"fill", "`revert` is not supported yet", 0, K::Unsupported}}},
      {"background-color: hsl(0 0% 0%)", {}, {{"background-color", "`hsl()` is not supported yet", 0, K::Unsupported}}},
      {"width: foo(1px)", {}, {{"width", "`foo()` is not supported", 0, K::Unsupported}}},
      {"width: CALC(1px + 2px)", {{"width", "CALC(1px + 2px)", false}}, {}},
      {"color: var(--x)", {{"color", "var(--x)", true}}, {}},
      {"colr: var(--x)", {}, {{"colr", "unknown property", 0, K::UnknownProperty}}},
      {"colr: red", {}, {{"colr", "unknown property", 0, K::UnknownProperty}}},
      {"width: red", {}, {{"width", "expected CSS math function, got `red`", 0, K::InvalidValue}}},
      {"scroll-behavior: auto",
       {},
       {{"scroll-behavior", "`scroll-behavior` is not supported (scrolling is immediate); ignored", 0, K::InvalidValue}}},
      {"a:1;  b", {}, {{"a", "unknown property", 0, K::UnknownProperty}, {"b", "expected `property: value`", 6, K::Syntax}}},
      {"color: var(--x", {}, {{"color", "unterminated `var(`", 0, K::InvalidValue}}},
      {"color: var(x)", {}, {{"color", "`var()` needs a custom property name like `--x`, got `x`", 0, K::InvalidValue}}},
      {"color: var(--x, var(y))", {}, {{"color", "`var()` needs a custom property name like `--x`, got `y`", 0, K::InvalidValue}}},
      {"--x: url(a)", {}, {{"--x", "`url()` is not supported; stylesheets never load resources", 0, K::Unsupported}}},
      // The units of an unknown name are rewritten before the name is looked up.
      {"colr: .em", {}, {{"colr", "invalid relative CSS number", 0, K::UnknownProperty}}},
      // A semicolon inside parentheses or brackets does not split; one inside braces does.
      {"x: url(a;b)", {}, {{"x", "`url()` is not supported; stylesheets never load resources", 0, K::Unsupported}}},
      {"width: [a;b]; color: red", {{"color", "red", false}}, {{"width", "invalid CSS number, got `[a;b]`", 0, K::InvalidValue}}},
      {"width: {a;b}", {}, {{"width", "invalid CSS number, got `{a`", 0, K::InvalidValue}, {"b}", "expected `property: value`", 10, K::Syntax}}},
      {"\u00a0color:red\u2003", {{"color", "red", false}}, {}},
  };
  for (const BlockCase& c : cases) {
    // The qualification is needed: the variable `block` is already in scope in its own initializer
    // and would hide the function.
    const Block block = parse::block(c.text);
    EXPECT_EQ(block.declarations, c.kept) << c.text;
    EXPECT_EQ(block.errors, c.refused) << c.text;
  }
}

TEST(Block, SvgPresentationValuesAreNotScannedForFunctions) {
  // Without the SVG style installed the value itself is refused, but not for its function.
  const svg_presentation_scope::Absent none;
  // The same function in `--x: url(a)` is refused as Unsupported with a message about `url()`.
  // Here the kind is InvalidValue and the message is about the property, which shows that the
  // function scan was skipped.
  const Block block = parse::block("fill: url(#a)");
  // ASSERT stops the test here on a wrong count, because the next lines index the first error.
  ASSERT_EQ(block.errors.size(), 1u);
  EXPECT_EQ(block.errors[0].message, "SVG presentation properties are not supported yet");
  EXPECT_EQ(block.errors[0].kind, DiagnosticKind::InvalidValue);
}

TEST(Block, KnownPropertiesAndFunctions) {
  for (const char* name : {"color", "fill", "direction", "font", "-ulvo-select-popup-highlight-color", "margin-inline"}) {
    EXPECT_TRUE(is_known_property(name)) << name;
  }
  // The lookup is case-sensitive, so `Color` is unknown here although a block accepts `COLOR:
  // Red`. The -ulvo- prefix alone is not enough, and custom property names are not counted as
  // known.
  for (const char* name : {"colr", "Color", "-ulvo-nope", "", "--x"}) EXPECT_FALSE(is_known_property(name)) << name;

  struct Case {
    const char* value;
    // Null means that the value must be accepted.
    const char* message;
  };
  // Function names match in any case, and text inside quotes is skipped. A name counts as a
  // function only when the parenthesis follows directly, so `foo (1px)` passes. With several
  // unsupported functions the first is reported: `foo()` before `url()`.
  const Case cases[] = {
      {"rgb(1,2,3) rgba(1,2,3,4) min(1px) max(1px) clamp(1px) repeat(2, 1px) minmax(1px, 2px) var(--x)", nullptr},
      {"( 1px )", nullptr},
      {"'url(x)' \"env(y)\"", nullptr},
      {"URL(x)", "`url()` is not supported; stylesheets never load resources"},
      {"env(x)", "`env()` is not supported yet"},
      {"attr(x)", "`attr()` is not supported yet"},
      {"hsla(1)", "`hsla()` is not supported yet"},
      {"linear-gradient(red, blue)", "`linear-gradient()` is not supported"},
      {"calc(1px) foo(2) url(x)", "`foo()` is not supported"},
      {"foo (1px)", nullptr},
  };
  for (const Case& c : cases) {
    auto checked = check_functions(c.value);
    if (c.message == nullptr) {
      EXPECT_TRUE(checked) << c.value;
    } else {
      // An accepted value yields an empty string here, so a missing error shows up as a mismatch
      // instead of reading error() from a success.
      EXPECT_EQ(checked ? "" : checked.error(), c.message) << c.value;
    }
  }
}

TEST(Block, SplitsAtTopLevelWhitespace) {
  using V = std::vector<std::string_view>;
  // Whitespace inside parentheses does not split. The parentheses around V{...} keep the
  // preprocessor from taking its commas as macro argument separators.
  EXPECT_EQ(split_ws_top_level("calc(1px + 2px) 3px"), (V{"calc(1px + 2px)", "3px"}));
  EXPECT_EQ(split_ws_top_level("  a\t\nb\f\rc  "), (V{"a", "b", "c"}));
  // A vertical tab is not a separator, unlike space, tab, newline, form feed and carriage return.
  EXPECT_EQ(split_ws_top_level("a\vb"), (V{"a\vb"}));
  // A stray closing parenthesis must not upset the nesting depth, so the space after it still
  // splits.
  EXPECT_EQ(split_ws_top_level("a) b"), (V{"a)", "b"}));
  EXPECT_EQ(split_ws_top_level(" \t "), V{});
  EXPECT_EQ(split_ws_top_level(""), V{});
}

// A registry with a fixed answer, standing in for the text system.
struct FixedFonts final : FontRegistry {
  // Makes the registry report itself empty and find nothing, whatever the two fonts below hold.
  bool none = false;
  std::optional<RegisteredFont> named;        // what a Named family finds
  std::optional<RegisteredFont> default_font;  // what the Default family finds
  bool empty() const override { return none; }
  // A named family other than "Known" finds nothing and does not fall back to the default font
  // here; that fallback is left to the caller under test.
  std::optional<RegisteredFont> matched(const FontFamily& family) const override {
    if (none) return std::nullopt;
    if (family.kind == FontFamily::Kind::Default) return default_font;
    if (family.kind == FontFamily::Kind::Named && family.name == "Known") return named;
    return std::nullopt;
  }
};

TEST(Block, LengthContextOfAnElement) {
  ComputedStyle style;
  style.font_size = 20;
  ApplyContext context;
  // No viewport: 100 by 100; no fonts: ch is half an em.
  math::LengthContext c = length_context(style, "width", context);
  // The values are viewport width and height, font size, root font size and ch width. The font
  // size is the element's own 20, the root size defaults to 16, and ch is 20 / 2 = 10.
  EXPECT_EQ(c, (math::LengthContext{100, 100, 20, 16, 10}));
  context.viewport = {{800, 600}};
  context.parent_font_size = 10;
  context.root_font_size = 12;
  EXPECT_EQ(length_context(style, "width", context), (math::LengthContext{800, 600, 20, 12, 10}));
  // Font sizes are relative to the parent, so `font-size` and `font` measure against 10 instead of
  // the element's own 20, and ch follows as 10 / 2 = 5.
  EXPECT_EQ(length_context(style, "font-size", context), (math::LengthContext{800, 600, 10, 12, 5}));
  EXPECT_EQ(length_context(style, "font", context), (math::LengthContext{800, 600, 10, 12, 5}));
  context.is_root = true;
  // On the root element the root size given in the context, 12, is not used. Its font size
  // measures against the initial 16, while other properties use the root's own size of 20.
  EXPECT_EQ(length_context(style, "font-size", context).root_font_size, 16);
  EXPECT_EQ(length_context(style, "width", context).root_font_size, 20);

  // The ch width from the matched font's advance of "0", else the default font's.
  FixedFonts fonts;
  // An advance and the units it is measured in: 600 / 1000 of a font size of 20 gives 12, and the
  // default font's 1 / 4 gives 5.
  fonts.named = RegisteredFont{ZeroAdvance{600, 1000}};
  fonts.default_font = RegisteredFont{ZeroAdvance{1, 4}};
  // Drops the viewport, parent and root settings from above; the style keeps its font size of 20.
  context = ApplyContext{};
  context.fonts = &fonts;
  style.font_family = FontFamily::Named("Known");
  EXPECT_EQ(length_context(style, "width", context).ch_width, 12);
  style.font_family = FontFamily::Named("Unknown");
  EXPECT_EQ(length_context(style, "width", context).ch_width, 5);
  // A font that is found but has no advance for "0" falls back to half an em, the same as having
  // no fonts.
  fonts.default_font = RegisteredFont{std::nullopt};
  EXPECT_EQ(length_context(style, "width", context).ch_width, 10);
  // Zero units must not divide by zero: the result is as if they were 1, so 3 * 20 = 60.
  fonts.default_font = RegisteredFont{ZeroAdvance{3, 0}};
  EXPECT_EQ(length_context(style, "width", context).ch_width, 60);
}

TEST(Block, FontFamilyListChoosesARegisteredFamily) {
  FixedFonts fonts;
  // An empty RegisteredFont still counts as found; only its presence matters for choosing a
  // family.
  fonts.named = RegisteredFont{};
  fonts.default_font = RegisteredFont{};
  ApplyContext with_fonts;
  with_fonts.fonts = &fonts;
  FixedFonts none;
  none.none = true;
  ApplyContext without_fonts;
  without_fonts.fonts = &none;
  struct Case {
    const char* block;
    const char* registered;
    const char* unregistered;
  };
  // The first family in the list that the registry finds wins, and if none is found the first name
  // is kept. In the third row `default` is found before `Known`, so the family stays at its
  // initial value and no changed field is listed.
  const Case cases[] = {
      {"font-family: Foo, Known", "font_family: \"Known\"", "font_family: \"Foo\""},
      {"font-family: Foo, Bar", "font_family: \"Foo\"", "font_family: \"Foo\""},
      {"font-family: Foo, default, Known", "", "font_family: \"Foo\""},
      {"font: 12px Foo, Known", "font_family: \"Known\"; font_size: 12", "font_family: \"Foo\"; font_size: 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(style_test::applied(c.block, {}, with_fonts), c.registered) << c.block;
    EXPECT_EQ(style_test::applied(c.block, {}, without_fonts), c.unregistered) << c.block;
    // A context with no registry set must give the same result as an empty registry.
    EXPECT_EQ(style_test::applied(c.block, {}, ApplyContext{}), c.unregistered) << c.block;
  }
}

TEST(Block, ApplyDeclarationSubstitutesReferences) {
  // The spaces around 10px are deliberate: they must not survive into the substituted `width`.
  const custom::Customs customs = {{"--w", " 10px "}, {"--c", "red"}, {"--fn", "url(x)"}, {"--two", "1px 2px"}};
  struct Case {
    Declaration declaration;
    std::string want;  // the changed fields, or "error: message [kind]"
  };
  // Checks run on the text after substitution, so `url()` hidden in --fn is still refused. An
  // undefined name without a fallback is a Substitution error, but an empty fallback is valid and
  // leaves `margin` with 0 values. In the calc() row, 10px * 2 gives 20px.
  const Case cases[] = {
      {{"width", "var(--w)", true}, "width: 10px"},
      {{"margin", "var(--two)", true}, "margin: 1px 2px 1px 2px"},
      {{"width", "calc(var(--w) * 2)", true}, "width: 20px"},
      {{"color", "var(--nope, blue)", true}, "color: rgba(0, 0, 255, 255)"},
      {{"color", "var(--nope)", true}, "error: undefined custom property `--nope` [Substitution]"},
      {{"background", "var(--fn)", true}, "error: `url()` is not supported; stylesheets never load resources [Unsupported]"},
      {{"width", "var(--c)", true}, "error: expected CSS math function, got `red` [InvalidValue]"},
      // A substituted CSS-wide keyword reaches the property's own parser.
      {{"width", "var(--k, inherit)", true}, "error: expected CSS math function, got `inherit` [InvalidValue]"},
      {{"margin", "var(--nope,)", true}, "error: expected 1 to 4 values, got 0 [InvalidValue]"},
      {{"width", "1px", false}, "width: 1px"},
      {{"width", "x", false}, "error: expected CSS math function, got `x` [InvalidValue]"},
  };
  for (const Case& c : cases) {
    // A fresh style for each case, so the listed fields come from this one declaration.
    ComputedStyle style;
    auto done = apply_declaration(style, c.declaration, customs, ApplyContext{});
    const std::string got = done ? style_test::fields(style)
                                 : "error: " + done.error().message + " [" + style_test::kind_name(done.error().kind) + "]";
    EXPECT_EQ(got, c.want) << c.declaration.name << ": " << c.declaration.value;
  }
}

TEST(Block, EveryKeptDeclarationAppliesToTheScratchStyle) {
  // What block keeps, apply_declaration accepts on a fresh style with the empty context.
  const char* text =
      "margin: 1px 2px; padding: 3%; border: 1px solid red; font: bold 12px/2 serif; color: #abcd; "
      "grid-template-columns: repeat(auto-fill, minmax(100px, 1fr)) 200px; -ulvo-select-popup-width: auto; "
      "box-shadow: inset 0 0 4px 1px rgba(0, 0, 0, 0.5); flex: 1 2 3px; aspect-ratio: 4/3; text-indent: -1em";
  const Block block = parse::block(text);
  EXPECT_TRUE(block.errors.empty());
  // One entry per declaration in the text: shorthands such as `border` and `font` are kept whole
  // and not expanded into longhands.
  EXPECT_EQ(block.declarations.size(), 11u);
  ComputedStyle style;
  for (const Declaration& d : block.declarations) {
    // The text holds no var(), so an empty set of custom properties is enough. All declarations go
    // onto the same style in source order.
    EXPECT_TRUE(apply_declaration(style, d, {}, ApplyContext{})) << d.name;
  }
}

}  // namespace style_block_test
