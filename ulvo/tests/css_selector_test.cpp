/*
 * Parses selector text and checks the resulting structure, without matching it against a document.
 * Refused input is checked for its exact message and position, accepted input for its compounds,
 * combinators, attribute tests and pseudo-classes. Further tests cover the packed specificity,
 * with its cap on each count, and the argument parser behind :nth-child, which is also called on
 * its own.
 */
#include "ulvo/css/selector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sel = ulvo::css::selector;
using sel::AttrOperator;
using sel::Combinator;
using sel::Compound;
using sel::PseudoKind;

// Produces inputs too long to write out, such as nesting past the limit or more classes than a
// specificity field can count. A count of 0 gives an empty string.
std::string repeat(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

// The offset is counted from 0 in the text and may equal its length when the error lies at the
// end.
struct Refusal {
  std::string text;
  std::string message;  // without "; rule dropped"
  std::size_t offset;
};

TEST(SelectorParse, RefusalsWithTheirOffsets) {
  // Offsets point at different things depending on the error. "a > > b" reports 4, the second
  // combinator, while "a::before b" reports 11, just past the compound that should not be there.
  // For " x " inside :nth-last-child the offset is 16, where the untrimmed argument starts, though
  // the message quotes it trimmed. Thirty-three nested :not( of five characters each put the depth
  // error at 165, right after the last opening. ":foo(" is called unterminated, not unknown, so
  // the missing bracket is noticed before the name is judged.
  const std::vector<Refusal> cases = {
      {"", "empty selector", 0},
      {"   ", "empty selector", 3},
      {"a,", "empty selector", 2},
      {"a,,b", "empty selector", 2},
      {"a >", "selector ends with a combinator", 3},
      {"a + ", "selector ends with a combinator", 4},
      {"> a", "unexpected combinator `>`", 0},
      {"a > > b", "unexpected combinator `>`", 4},
      {"a ~+ b", "unexpected combinator `+`", 3},
      {"a , > b", "unexpected combinator `>`", 4},
      {"a)", "unexpected `)`", 1},
      {"a, b)", "unexpected `)`", 4},
      // Messages quote the whole UTF-8 character, or U+FFFD where the bytes are not one.
      {"*\xc3\xa9", "unexpected `\xc3\xa9`", 1},
      {"*\xf0\x9f\x99\x82", "unexpected `\xf0\x9f\x99\x82`", 1},
      {"*\xff", "unexpected `\xef\xbf\xbd`", 1},
      {"*\xc3", "unexpected `\xef\xbf\xbd`", 1},
      {"*\xc0\xa1", "unexpected `\xef\xbf\xbd`", 1},
      {"*\xed\xa0\x80", "unexpected `\xef\xbf\xbd`", 1},
      {"a )", "expected a selector, got `)`", 2},
      {"1a", "expected a selector, got `1`", 0},
      {"*|a", "namespace selectors are not supported", 1},
      {"a|b", "namespace selectors are not supported", 1},
      {"|a", "namespace selectors are not supported", 0},
      {"[a|b]", "namespace selectors are not supported", 2},
      {"\\61", "escapes in selectors are not supported", 0},
      {"a\\b", "escapes in selectors are not supported", 1},
      {".a\\b", "escapes in selectors are not supported", 2},
      {"[a=\"x\\\"]", "escapes in selectors are not supported", 5},
      {"#", "expected a name", 1},
      {"a.", "expected a name", 2},
      {"[", "expected a name", 1},
      {"#1", "expected a name, got `1`", 1},
      {"[a=1]", "expected a name, got `1`", 3},
      {".*", "expected a name, got `*`", 1},
      {".-", "invalid name `-`", 1},
      {"#-1", "invalid name `-1`", 1},
      {"-", "invalid name `-`", 0},
      {"[lang|=en]", "`[attr|=value]` is not supported yet", 0},
      {"[a^b]", "expected `]` or an attribute operator", 2},
      {"[a b]", "expected `]` or an attribute operator", 3},
      {"[a", "expected `]` or an attribute operator", 2},
      {"[a=\"x]", "unterminated string", 3},
      {"[a=x i]", "attribute selector flags are not supported yet", 5},
      {"[a=x", "expected `]`", 4},
      {"[a='x' 1]", "expected `]`", 7},
      {"a::marker", "`::marker` is not supported yet", 1},
      {"::Backdrop", "`::backdrop` is not supported yet", 0},
      {"::foo", "unsupported pseudo-element `::foo`", 0},
      {":not", "`:not` needs an argument", 0},
      {"li:NTH-CHILD", "`:nth-child` needs an argument", 2},
      {":link", "`:link` is not supported", 0},
      {"a:first-of-type", "`:first-of-type` is not supported yet", 1},
      {":first-line", "`::first-line` is not supported", 0},
      {":Hoverx", "unknown pseudo-class `:hoverx`", 0},
      {":not(a", "unterminated `:not(`", 0},
      {":foo(", "unterminated `:foo(`", 0},
      {":not()", "empty argument to `:not()`", 5},
      {":not(a, )", "empty argument to `:not()`", 8},
      {":not(a b)", "`:not()` takes compound selectors only (complex arguments are not supported yet)", 7},
      {":not(a>b)", "`:not()` takes compound selectors only (complex arguments are not supported yet)", 6},
      {"li:nth-child(2 n)", "invalid `:nth-child()` argument `2 n`", 13},
      {":nth-last-child( x )", "invalid `:nth-child()` argument `x`", 16},
      {":nth-child(2n of .a)", "`:nth-child(\u2026 of S)` is not supported", 11},
      {":is(a)", "`:is()` is not supported yet", 0},
      {":host(a)", "`:host()` is not supported", 0},
      {":hover(a)", "unknown pseudo-class `:hover()`", 0},
      {"a::before b", "generated pseudo-element must terminate the selector", 11},
      {"a::before.x", "generated pseudo-element must terminate the selector", 11},
      {"a::before::after", "generated pseudo-element must terminate the selector", 16},
      {"::before:hover", "generated pseudo-element must terminate the selector", 14},
      {":not(::before)", "pseudo-elements are not allowed inside :not()", 14},
      {"a:not(:not(::after))", "pseudo-elements are not allowed inside :not()", 20},
      {repeat(":not(", 33) + "a" + repeat(")", 33), "`:not()` nested deeper than 32 levels", 165},
  };
  for (const auto& c : cases) {
    auto parsed = sel::parse_list(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // The suffix is the same for each refusal, so the table leaves it out and it is added back
    // here.
    EXPECT_EQ(parsed.error().message, c.message + "; rule dropped") << c.text;
    EXPECT_EQ(parsed.error().offset, c.offset) << c.text;
  }
}

// Checks acceptance alone, not the parsed result. The 32 nested negations are the deepest allowed,
// one fewer than the refused case in the table above.
TEST(SelectorParse, AcceptedForms) {
  const std::vector<std::string> accepted = {
      "*",
      "a b",
      "a>b~c+d",
      "a  >  b",
      "  a\t\n b  ",
      "é.ü",
      "--custom-type",
      "_x",
      "[ a ~= b ]",
      "[a=\"\"]",
      "[a=\"x,y\"], b",
      ":not(a)::before",
      ":not(:not(.a), #b)",
      repeat(":not(", 32) + "a" + repeat(")", 32),
      ":nth-child( 2N + 1 )",
      "::before",
      ":after",
      ":HOVER:Focus-Visible",
  };
  for (const auto& text : accepted) EXPECT_TRUE(sel::parse_list(text)) << text;
}

// Takes the type first, as in selector text, while Compound stores its simple selectors first; the
// braces below follow the order of the struct. A nullopt type means that the selector names no
// type.
Compound compound(std::optional<std::string> type, std::vector<sel::Simple> simples) {
  return Compound{std::move(simples), std::move(type)};
}

TEST(SelectorParse, StructureOfAComplexSelector) {
  auto parsed = sel::parse_list("ul#nav > li.item:HOVER + A[Href^='http']::after, *");
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 2u);

  sel::Selector expected;
  // The rightmost compound is the subject. Type and attribute names keep the case they were
  // written in, whereas HOVER is recognised in any case and leaves just its kind.
  expected.subject = compound("A", {sel::AttrSelector{"Href", AttrOperator::Prefix, "http"}, sel::PseudoElement::After});
  // The chain is stored from right to left, and each step pairs a compound with the combinator
  // that stands to its right in the text. A matcher can therefore start at the subject and move
  // outwards.
  expected.chain = {
      {Combinator::NextSibling, compound("li", {sel::Class{"item"}, sel::PseudoClass{PseudoKind::Hover}})},
      {Combinator::Child, compound("ul", {sel::Id{"nav"}})},
  };
  // One id (nav); three in the class field, from .item, :hover and the attribute test; four in the
  // type field, from ul, li, A and ::after.
  expected.specificity = 1 << 20 | 3 << 10 | 4;
  EXPECT_EQ((*parsed)[0], expected);

  EXPECT_EQ((*parsed)[1], sel::Selector{});  // the universal selector: no type, nothing else
}

TEST(SelectorParse, CombinatorsAttributesAndCase) {
  auto parsed = sel::parse_list("a b>c ~ d+e");
  ASSERT_TRUE(parsed);
  const auto& chain = (*parsed)[0].chain;
  // Five compounds give four steps, because e is the subject and not part of the chain. The checks
  // run from + back to the descendant space.
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[0].first, Combinator::NextSibling);
  EXPECT_EQ(chain[1].first, Combinator::SubsequentSibling);
  EXPECT_EQ(chain[2].first, Combinator::Child);
  EXPECT_EQ(chain[3].first, Combinator::Descendant);
  EXPECT_EQ(chain[3].second.type_name, "a");

  // A missing operator means a test for presence only, which keeps [a] apart from [a=""], where
  // the value is empty too.
  struct AttrCase {
    std::string text;
    sel::AttrSelector expected;
  };
  const std::vector<AttrCase> attrs = {
      {"[Data-X]", {"Data-X", std::nullopt, ""}},
      {"[a = 'x y']", {"a", AttrOperator::Equals, "x y"}},
      {"[a=\"\"]", {"a", AttrOperator::Equals, ""}},
      {"[a^=B]", {"a", AttrOperator::Prefix, "B"}},
      {"[a$=b]", {"a", AttrOperator::Suffix, "b"}},
      {"[a*=\"(\"]", {"a", AttrOperator::Substring, "("}},
      {"[ a ~= b ]", {"a", AttrOperator::Includes, "b"}},
  };
  for (const auto& c : attrs) {
    auto one = sel::parse_list(c.text);
    ASSERT_TRUE(one) << c.text;
    EXPECT_EQ((*one)[0].subject, compound(std::nullopt, {c.expected})) << c.text;
  }

  // Type, class and id keep their case and the pseudo names ignore it. The simple selectors stay
  // in the order in which they were written.
  auto cased = sel::parse_list("DIV.Foo#Bar:ROOT::BEFORE");
  ASSERT_TRUE(cased);
  EXPECT_EQ((*cased)[0].subject, compound("DIV", {sel::Class{"Foo"}, sel::Id{"Bar"}, sel::PseudoClass{PseudoKind::Root},
                                                  sel::PseudoElement::Before}));
}

TEST(SelectorParse, PseudoClassKinds) {
  const std::vector<std::pair<std::string, PseudoKind>> kinds = {
      {"hover", PseudoKind::Hover},           {"active", PseudoKind::Active},
      {"focus", PseudoKind::Focus},           {"focus-visible", PseudoKind::FocusVisible},
      {"focus-within", PseudoKind::FocusWithin}, {"checked", PseudoKind::Checked},
      {"open", PseudoKind::Open},             {"disabled", PseudoKind::Disabled},
      {"enabled", PseudoKind::Enabled},       {"first-child", PseudoKind::FirstChild},
      {"last-child", PseudoKind::LastChild},  {"only-child", PseudoKind::OnlyChild},
      {"root", PseudoKind::Root},             {"empty", PseudoKind::Empty},
  };
  for (const auto& [name, kind] : kinds) {
    auto parsed = sel::parse_list(":" + name);
    ASSERT_TRUE(parsed) << name;
    // Comparing the whole list also proves that nothing else was added to the compound.
    EXPECT_EQ((*parsed)[0].subject.simples, std::vector<sel::Simple>{sel::PseudoClass{kind}}) << name;
  }
  // This kind carries its two numbers along: a bare -n counts as -1, followed by 3.
  auto nth = sel::parse_list(":nth-last-child(-n+3)");
  ASSERT_TRUE(nth);
  EXPECT_EQ((*nth)[0].subject.simples, (std::vector<sel::Simple>{sel::PseudoClass{PseudoKind::NthLastChild, -1, 3}}));
}

// Holds the counts after capping and before packing, so the rows stay readable.
struct SpecCase {
  std::string text;
  std::uint32_t ids, classes, types;
};

TEST(SelectorSpecificity, PackedCounts) {
  // Of the arguments of :not(a.b, .c.d), the first counts 0, 1, 1 and the second 0, 2, 0. The
  // second wins because classes outrank types, and :not itself adds nothing. A pseudo-element
  // counts as a type, an attribute test or pseudo-class as a class.
  const std::vector<SpecCase> cases = {
      {"*", 0, 0, 0},
      {"a", 0, 0, 1},
      {"a b > c", 0, 0, 3},
      {".x", 0, 1, 0},
      {"#x", 1, 0, 0},
      {"a.x#y[z]:hover", 1, 3, 1},
      {"a::before", 0, 0, 2},
      {"*::after", 0, 0, 1},
      {"li:nth-child(2n+1)", 0, 1, 1},
      // A negation counts its most specific argument only.
      {":not(#a, .b)", 1, 0, 0},
      {":not(.b, #a)", 1, 0, 0},
      {":not(a.b, .c.d)", 0, 2, 0},
      {":not(:not(#a))", 1, 0, 0},
      {"*:not(*)", 0, 0, 0},
      {"p:not(.a):not(.b)", 0, 2, 1},
      // Each count is capped on its own and never spills into the next field.
      {repeat(".c", 1024), 0, 1023, 0},
      {"#i" + repeat(".c", 2000) + "[t]", 1, 1023, 0},
      {repeat("a ", 1100) + "b", 0, 0, 1023},
  };
  for (const auto& c : cases) {
    auto parsed = sel::parse_list(c.text);
    ASSERT_TRUE(parsed) << c.text;
    // Each count has ten bits, so 1023 is the largest that fits; 1024 classes without the cap
    // would carry into the id field. "a.x#y[z]:hover" packs to 1048576 + 3072 + 1 = 1051649. The
    // failure text is cut to 40 characters because some selectors run to thousands.
    EXPECT_EQ((*parsed)[0].specificity, c.ids << 20 | c.classes << 10 | c.types) << c.text.substr(0, 40);
  }
}

TEST(SelectorSpecificity, NotTakesTheLaterOfEqualArguments) {
  // Both arguments pack to the capped value; the later one's raw counts are the ones added.
  const std::string small = repeat(".c", 1100);
  const std::string large = repeat(".c", 1500);
  auto first = sel::parse_list(":not(" + small + ", " + large + ")");
  auto second = sel::parse_list(":not(" + large + ", " + small + ")");
  ASSERT_TRUE(first && second);
  // compound_spec returns counts that are not capped yet. Swapping the arguments changes the
  // result from 1500 to 1100, which shows that position decides the tie and not size.
  EXPECT_EQ(sel::compound_spec((*first)[0].subject), (sel::Counts{0, 1500, 0}));
  EXPECT_EQ(sel::compound_spec((*second)[0].subject), (sel::Counts{0, 1100, 0}));
}

// For "3n-2" the expected numbers are 3 and -2; a plain number such as "5" leaves a at 0.
struct NthCase {
  std::string text;
  std::int32_t a, b;
};

TEST(SelectorNth, AcceptedArguments) {
  // Spaces may surround the sign between the two parts, as in "3n- 2", but may not split a part.
  // even stands for 2 and 0, odd for 2 and 1, in any letter case. Both ends of the signed 32-bit
  // range are accepted.
  const std::vector<NthCase> cases = {
      {"2n+1", 2, 1},   {" 2N + 1 ", 2, 1}, {"-n+3", -1, 3},   {"n", 1, 0},         {"+n", 1, 0},
      {"-n", -1, 0},    {"5", 0, 5},        {"-5", 0, -5},     {"+5", 0, 5},        {"even", 2, 0},
      {"ODD", 2, 1},    {"3n", 3, 0},       {"3n-2", 3, -2},   {"3n- 2", 3, -2},    {"-2n +4", -2, 4},
      {"0n+0", 0, 0},   {"-2147483648", 0, INT32_MIN},         {"2147483647n-2147483648", INT32_MAX, INT32_MIN},
  };
  for (const auto& c : cases) {
    auto parsed = sel::parse_nth(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, std::pair(c.a, c.b)) << c.text;
  }
}

TEST(SelectorNth, RefusedArguments) {
  // 2147483648 is one more than a signed 32-bit integer can hold and is refused, not wrapped or
  // clamped. A second sign, a fraction, an exponent or a sign without a number after it is refused
  // as well.
  const std::vector<std::string> invalid = {"",     "2 n",  "2n+",  "2n+-1", "2n 1", "n-",          "a",
                                            "+-2n", "--n",  "2n+1.5", "2147483648", "2n+2147483648", "1e3"};
  for (const auto& text : invalid) {
    auto parsed = sel::parse_nth(text);
    ASSERT_FALSE(parsed) << text;
    std::string_view trimmed = text;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    EXPECT_EQ(parsed.error(), "invalid `:nth-child()` argument `" + std::string(trimmed) + "`");
  }
  // The message drops the outer spaces but keeps the inner one and the letter case, so the user
  // sees the argument as typed.
  EXPECT_EQ(sel::parse_nth(" 2N+1 Z ").error(), "invalid `:nth-child()` argument `2N+1 Z`");
  // The of form gets its own message in any letter case, which tells an unsupported feature apart
  // from a malformed argument.
  for (const std::string text : {"2n of .x", "odd of", "n OF a"}) {
    EXPECT_EQ(sel::parse_nth(text).error(), "`:nth-child(\u2026 of S)` is not supported") << text;
  }
}

}  // namespace
