/*
 * Builds small documents from operation lists, parses selector text and checks which elements of
 * the tree match. Several tests share one helper that walks the tree from the root and collects
 * matching ids, so their expectations read as id lists in document order. Interaction state such
 * as hover or disabled sits in a separate map, and a match context joins that map with the
 * document. Another test compares the matcher with a slow recursive search on random trees, and
 * the last one covers the state map alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "doc_helpers.hpp"
#include "ulvo/css/selector.hpp"
#include "ulvo/pseudo.hpp"

namespace {

using namespace doc_helpers;
namespace sel = ulvo::css::selector;
using sel::Target;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::pseudo::PseudoMap;

// main#1
//   ul#2.list: "\n  "#3, li#4 #a .item.first, " "#5, li#6.item, li#7.item [data-x=foo-bar],
//              "x"#8, li#9.item.last
//   section#10: p#11 (no children), p#12 > "  \n"#13, p#14 > "hi"#15, p#16 > span#17
//   div#18 #form: input#19 [type=checkbox], button#20 > span#21.label
Document matching_sample() {
  Document doc;
  // Operations run in list order, so el creates a node before set or append names it, and the
  // order of the append calls for one parent becomes the order of its children. The returned error
  // text is empty on success.
  const std::string error = doc_helpers::apply(
      doc, {el(1, "main"), make_root(1),
            el(2, "ul"), set(2, "class", "list"), append(2, 1),
            tx(3, "\n  "), append(3, 2),
            el(4, "li"), set(4, "id", "a"), set(4, "class", "item first"), append(4, 2),
            tx(5, " "), append(5, 2),
            el(6, "li"), set(6, "class", "item"), append(6, 2),
            el(7, "li"), set(7, "class", " item\t"), set(7, "data-x", "foo-bar"), append(7, 2),
            tx(8, "x"), append(8, 2),
            el(9, "li"), set(9, "class", "item last"), append(9, 2),
            el(10, "section"), append(10, 1),
            el(11, "p"), append(11, 10),
            el(12, "p"), append(12, 10), tx(13, "  \n"), append(13, 12),
            el(14, "p"), append(14, 10), tx(15, "hi"), append(15, 14),
            el(16, "p"), append(16, 10), el(17, "span"), append(17, 16),
            el(18, "div"), set(18, "id", "form"), append(18, 1),
            el(19, "input"), set(19, "type", "checkbox"), append(19, 18),
            el(20, "button"), append(20, 18),
            el(21, "span"), set(21, "class", "label"), append(21, 20)});
  // This has to be EXPECT: the ASSERT form returns without a value, which does not compile in a
  // function that returns a Document.
  EXPECT_EQ(error, "");
  return doc;
}

// The pointer is over the label inside the pressed, disabled button; the checkbox has focus
// and is checked; the section is open.
PseudoMap sample_state() {
  // The label and each of its ancestors get their own hover entry, because :hover is expected to
  // match exactly the elements flagged here: 1, 18, 20 and 21. Text and unlisted elements have no
  // entry.
  PseudoMap map;
  for (std::uint64_t n : {21, 20, 18, 1}) map.entry(id(n)).hover = true;
  for (std::uint64_t n : {20, 18, 1}) map.entry(id(n)).active = true;
  // Focus is set on the input alone, yet :focus-within is expected to match 1, 18 and 19, so the
  // ancestors must be worked out from the tree. :focus-visible must stay unmatched, as plain focus
  // does not imply it.
  map.entry(id(19)).focus = true;
  map.entry(id(19)).checked = true;
  // The sample elements carry no disabled, checked or open attribute; these states are known from
  // the map alone.
  map.entry(id(20)).disabled = true;
  map.entry(id(10)).open = true;
  return map;
}

// The elements in document order that any selector of the list applies to.
std::vector<std::uint64_t> matching(const Document& doc, const PseudoMap& state, const std::string& list,
                                    Target target = Target::Element) {
  auto selectors = sel::parse_list(list);
  EXPECT_TRUE(selectors) << list << ": " << selectors.error().message;
  // The check above has already recorded a failure, so the empty result cannot let a case that
  // expects {} pass unnoticed. Returning here also keeps the loop below from reading a list that
  // does not exist.
  if (!selectors) return {};
  const sel::MatchContext context(doc, state);
  std::vector<std::uint64_t> out;
  // The root is dereferenced unchecked, so the document must have one. The walk starts there,
  // which is why the detached element in a later test is matched directly instead of through this
  // helper.
  auto walk = doc.walk_from(*doc.root());
  while (auto n = walk.next()) {
    for (const auto& s : *selectors) {
      if (s.matches_generated(context, *n, target)) {
        out.push_back(n->value);
        // One match is enough. Without the break, an element that fits two selectors of the list
        // would be reported twice.
        break;
      }
    }
  }
  return out;
}

using Ids = std::vector<std::uint64_t>;

// The ids are compared as a vector, so they must be given in document order, even when a selector
// list names its parts in another order.
struct MatchCase {
  std::string selector;
  Ids expected;
};

// Runs one table of selectors over the shared sample, where type names, classes and ids compare
// case-sensitively: LI, .Item and #A match nothing.
TEST(SelectorMatch, StructureAttributesAndState) {
  const Document doc = matching_sample();
  const PseudoMap state = sample_state();
  // The li elements 4, 6, 7 and 9 hold positions 1 to 4, since text nodes do not count. So -n+3
  // gives 3, 2, 1 and picks 4, 6 and 7, while nth-last-child(n+3) needs at least third from the
  // end and picks 4 and 6. The root has no siblings and is therefore first, last and only child at
  // once. :enabled covers whatever lacks the disabled flag, including p and section.
  const std::vector<MatchCase> cases = {
      {"li", {4, 6, 7, 9}},
      {"LI", {}},
      {".Item", {}},
      {"#a", {4}},
      {"#A", {}},
      {".item.first", {4}},
      {".item", {4, 6, 7, 9}},  // class tokens split at any ASCII whitespace
      {".ite", {}},             // a class is a whole token, never a part of one
      {".tem", {}},
      {".irst", {}},
      {"[class~=\"item first\"]", {}},
      // nth-child counts element siblings only.
      {"li:nth-child(-n+3)", {4, 6, 7}},
      {"li:nth-child(odd)", {4, 7}},
      {"li:nth-child(2n+1)", {4, 7}},
      {"li:nth-child(0n+0)", {}},
      {"li:nth-child(3)", {7}},
      {"li:nth-last-child(1)", {9}},
      {"li:nth-last-child(n+3)", {4, 6}},
      {"li:not(:nth-child(odd))", {6, 9}},
      {":first-child", {1, 2, 4, 11, 17, 19, 21}},
      {":last-child", {1, 9, 16, 17, 18, 20, 21}},
      {":only-child", {1, 17, 21}},
      {":root", {1}},
      {"main:nth-child(0n+1)", {1}},
      {":empty", {4, 6, 7, 9, 11, 12, 17, 19, 21}},
      {"p:empty", {11, 12}},  // whitespace text is empty, "hi" and an element child are not
      // Sibling combinators skip text nodes.
      {"li + li", {6, 7, 9}},
      {"#a + li", {6}},
      {"#a ~ li", {6, 7, 9}},
      {".first ~ .last", {9}},
      {"li ~ #a", {}},
      {"ul + section + div", {18}},
      {"ul ~ div > button", {20}},
      {"ul > li.item", {4, 6, 7, 9}},
      {"main li", {4, 6, 7, 9}},
      {"main > li", {}},
      {"section p span", {17}},
      {"section > span", {}},
      {"main > * > *", {4, 6, 7, 9, 11, 12, 14, 16, 19, 20}},
      {"ul > :not(.first, .last)", {6, 7}},
      {"[data-x]", {7}},
      {"[data-x=\"foo-bar\"]", {7}},
      {"[data-x=foo]", {}},
      {"[data-x^=foo]", {7}},
      {"[data-x$=bar]", {7}},
      {"[data-x*=o-b]", {7}},
      {"[data-x~=foo]", {}},
      {"[class~=first]", {4}},
      {"[type=checkbox]:checked", {19}},
      // Interaction state comes from the map.
      {":hover", {1, 18, 20, 21}},
      {"div:hover > button", {20}},
      {"main:hover span", {17, 21}},
      {"button:hover .label", {21}},
      {"button:active", {20}},
      {":focus", {19}},
      {":focus-visible", {}},
      {":focus-within", {1, 18, 19}},
      {":checked", {19}},
      {":disabled", {20}},
      {"button:enabled, section:enabled, p:enabled", {10, 11, 12, 14, 16}},
      {":open", {10}},
      {":open > p:last-child > span", {17}},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed selector tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(matching(doc, state, c.selector), c.expected) << c.selector;
}

// A selector ending in a generated pseudo-element applies to that box and not to the element
// itself, and a plain selector applies to the element and to neither box. The single-colon form
// :after behaves like the double-colon one.
TEST(SelectorMatch, GeneratedBoxes) {
  const Document doc = matching_sample();
  const PseudoMap state;
  // Each selector is paired with three expected lists, indexed 0 for before, 1 for after and 2 for
  // the element, and the checks below rely on that order.
  const std::vector<std::pair<std::string, std::array<Ids, 3>>> cases = {
      // before, after, element
      {"li::before", {Ids{4, 6, 7, 9}, Ids{}, Ids{}}},
      {"li:after", {Ids{}, Ids{4, 6, 7, 9}, Ids{}}},
      {"ul > .first::after", {Ids{}, Ids{4}, Ids{}}},
      {"#a ~ li:not(.last)::before", {Ids{6, 7}, Ids{}, Ids{}}},
      {"li", {Ids{}, Ids{}, Ids{4, 6, 7, 9}}},
  };
  for (const auto& [selector, expected] : cases) {
    EXPECT_EQ(matching(doc, state, selector, Target::Before), expected[0]) << selector;
    EXPECT_EQ(matching(doc, state, selector, Target::After), expected[1]) << selector;
    EXPECT_EQ(matching(doc, state, selector, Target::Element), expected[2]) << selector;
  }
}

// An empty value still counts as present and equals the empty string, but the prefix, suffix and
// substring operators match nothing when given an empty operand, although each string trivially
// contains one. The ~= operator compares whole tokens, so "us" is found in "en us" while "en us"
// is not; *= looks at the raw text, so "n u" is found across the space.
TEST(SelectorMatch, EmptyAttributeValuesAndWhitespace) {
  Document doc;
  ASSERT_EQ(doc_helpers::apply(doc, {el(1, "div"), make_root(1), set(1, "title", ""), set(1, "lang", "en us")}), "");
  const PseudoMap state;
  const std::vector<MatchCase> cases = {
      {"[title]", {1}},
      {"[title=\"\"]", {1}},
      {"[title^=\"\"]", {}},
      {"[title$=\"\"]", {}},
      {"[title*=\"\"]", {}},
      {"[title~=\"\"]", {}},
      {"[lang~=us]", {1}},
      {"[lang~=\"en us\"]", {}},
      {"[lang*=\"n u\"]", {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(matching(doc, state, c.selector), c.expected) << c.selector;
}

// Matching must answer false, not fail, for ids that are not elements. The ids go straight to the
// matcher because the tree walk would not reach a detached or dead one.
TEST(SelectorMatch, TextNodesDetachedElementsAndDeadIds) {
  const Document doc = matching_sample();
  const PseudoMap state;
  const sel::MatchContext context(doc, state);
  auto any = sel::parse_list("*");
  // A fatal check, because the lines below index into the parsed list.
  ASSERT_TRUE(any);
  EXPECT_FALSE((*any)[0].matches_generated(context, id(3), Target::Element));   // a text node
  EXPECT_FALSE((*any)[0].matches_generated(context, id(99), Target::Element));  // not live

  // A detached element counts as the first, last and only child of nothing.
  Document lone;
  // Element 2 is created but not appended, so it has no parent and no siblings. Its position still
  // counts as 1, which makes :nth-child(1) match.
  ASSERT_EQ(doc_helpers::apply(lone, {el(1, "main"), make_root(1), el(2, "p")}), "");
  const sel::MatchContext lone_context(lone, state);
  for (const std::string text : {":first-child", ":last-child", ":only-child", ":nth-child(1)", "p:empty"}) {
    auto s = sel::parse_list(text);
    ASSERT_TRUE(s);
    EXPECT_TRUE((*s)[0].matches_generated(lone_context, id(2), Target::Element)) << text;
  }
  // Having no parent does not make an element the root: 2 has none either, but make_root named 1.
  auto root = sel::parse_list(":root");
  EXPECT_FALSE((*root)[0].matches_generated(lone_context, id(2), Target::Element));
}

TEST(SelectorMatch, ElementSiblings) {
  const Document doc = matching_sample();
  const PseudoMap state;
  const sel::MatchContext context(doc, state);
  // Element 6 sits between text nodes 5 and 8, and neither they nor 3 may appear in the lists.
  // Both lists leave out the element itself, and the one after it runs in document order, nearest
  // first.
  const auto of_li = context.element_siblings(id(6));
  EXPECT_EQ(of_li.before, std::vector<NodeId>{id(4)});
  EXPECT_EQ(of_li.after, (std::vector<NodeId>{id(7), id(9)}));
  const auto of_root = context.element_siblings(id(1));
  EXPECT_TRUE(of_root.before.empty() && of_root.after.empty());
}

// Coefficients at the edges of the 32-bit range must not wrap around. For n-2147483648, position 1
// is reached at n = 2147483649, which no longer fits a signed 32-bit integer, so the difference
// between position and offset needs a wider type.
TEST(SelectorMatch, NthArithmeticDoesNotOverflow) {
  Document doc;
  std::vector<ulvo::document::op::Op> ops = {el(1, "ul"), make_root(1)};
  // Children 2 to 6 take positions 1 to 5, so an id is its position plus one. For -2n+3 the values
  // 3 and 1 select ids 4 and 2; for -2147483648n+3 just n = 0 gives a positive value, 3, which is
  // id 4.
  for (std::uint64_t n = 2; n <= 6; ++n) {
    ops.push_back(el(n, "li"));
    ops.push_back(append(n, 1));
  }
  ASSERT_EQ(doc_helpers::apply(doc, ops), "");
  const PseudoMap state;
  const std::vector<MatchCase> cases = {
      {"li:nth-child(2147483647n+2147483647)", {}},
      {"li:nth-child(-2147483648n+3)", {4}},
      {"li:nth-child(2147483647n-2147483648)", {}},
      {"li:nth-child(-2147483648n-2147483648)", {}},
      {"li:nth-child(-2147483648)", {}},
      {"li:nth-child(-2n+3)", {2, 4}},
      {"li:nth-child(n-2147483648)", {2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(matching(doc, state, c.selector), c.expected) << c.selector;
}

// The chain as a literal reading of the combinators, tried exhaustively.
bool reference_from(const sel::Selector& s, std::size_t depth, const sel::MatchContext& context, NodeId element) {
  // depth counts the chain steps already satisfied. Step 0 is the one next to the subject: for "a
  // b > c" the chain holds Child with b, then Descendant with a. The subject is not examined here,
  // so the caller must test it first.
  if (depth == s.chain.size()) return true;
  const sel::Combinator combinator = s.chain[depth].first;
  const sel::Compound& compound = s.chain[depth].second;
  const Document& doc = context.document();
  // A candidate counts only if the rest of the chain can also be satisfied starting from it. When
  // that fails, the caller goes on to its next candidate, which is the backtracking.
  auto try_at = [&](NodeId candidate) {
    return context.compound(compound, candidate) && reference_from(s, depth + 1, context, candidate);
  };
  switch (combinator) {
    case sel::Combinator::Child: {
      auto parent = doc.parent(element);
      return parent && try_at(*parent);
    }
    case sel::Combinator::Descendant:
      // Stopping at the first ancestor that fits the compound would be wrong, because a higher one
      // may be the one whose own surroundings satisfy the later steps.
      for (auto up = doc.parent(element); up; up = doc.parent(*up)) {
        if (try_at(*up)) return true;
      }
      return false;
    case sel::Combinator::NextSibling: {
      const auto before = context.element_siblings(element).before;
      // The list is in document order, so its last entry is the immediately preceding element. An
      // empty list means the element is the first child and the step fails.
      return !before.empty() && try_at(before.back());
    }
    case sel::Combinator::SubsequentSibling: {
      const auto before = context.element_siblings(element).before;
      for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (try_at(*it)) return true;
      }
      return false;
    }
  }
  // Each case above returns, so this is reached only by a combinator value that has no case.
  return false;
}

// The reference relies on context.compound and element_siblings, so the comparison exercises the
// search along the chain; compounds and siblings have fixed expectations in the tests above.
TEST(SelectorMatch, ChainAgreesWithExhaustiveSearch) {
  // The fixed seed makes a failure repeat when the same build is run again.
  std::mt19937 random(7);
  const std::vector<std::string> compounds = {"a", "b", "c", ".x", ".y", "*", "a.x", "b:first-child", ":not(.y)"};
  const std::vector<std::string> combinators = {" ", " > ", " + ", " ~ "};
  for (int round = 0; round < 20; ++round) {
    // A random tree of 60 elements with text between some of them.
    Document doc;
    std::vector<ulvo::document::op::Op> ops = {el(1, "a"), make_root(1)};
    std::uint64_t next = 2;
    for (std::uint64_t n = 2; n <= 60; ++n) {
      // The parent is drawn from 1 to next - 1, ids that already exist, so the result is one
      // connected tree without cycles.
      const std::uint64_t parent = 1 + random() % (next - 1);
      const std::uint64_t node = next++;
      ops.push_back(el(node, std::string(1, static_cast<char>('a' + random() % 3))));
      // About half of the elements get a class, and y appears only together with x. That makes .x
      // and .y overlap without being equal.
      if (random() % 2) ops.push_back(set(node, "class", random() % 2 ? "x" : "x y"));
      ops.push_back(append(node, parent));
      if (random() % 4 == 0) {
        // The offset of 1000 keeps text ids, at most 1060, clear of the element ids 1 to 60.
        ops.push_back(tx(1000 + node, "t"));
        ops.push_back(append(1000 + node, parent));
      }
    }
    ASSERT_EQ(doc_helpers::apply(doc, ops), "");
    const PseudoMap state;
    const sel::MatchContext context(doc, state);
    for (int k = 0; k < 40; ++k) {
      std::string text = compounds[random() % compounds.size()];
      // Between one and five compounds, so some selectors have no combinator at all and test the
      // empty chain.
      const int length = 1 + static_cast<int>(random() % 5);
      for (int i = 1; i < length; ++i) {
        text += combinators[random() % combinators.size()] + compounds[random() % compounds.size()];
      }
      auto parsed = sel::parse_list(text);
      ASSERT_TRUE(parsed) << text;
      const sel::Selector& s = (*parsed)[0];
      // next is 61 after the build, so this covers the 60 elements and leaves the text nodes out.
      for (std::uint64_t n = 1; n < next; ++n) {
        const bool expected = context.compound(s.subject, id(n)) && reference_from(s, 0, context, id(n));
        ASSERT_EQ(s.matches_generated(context, id(n), Target::Element), expected) << text << " at " << n;
      }
    }
  }
}

TEST(SelectorMatch, LongDescendantChainsStayFast) {
  // A path of 200 nested elements and a selector of 40 descendant steps that fails only at its
  // far end: exhaustive backtracking would try every choice of 40 ancestors out of 200.
  Document doc;
  std::vector<ulvo::document::op::Op> ops = {el(1, "a"), make_root(1)};
  for (std::uint64_t n = 2; n <= 200; ++n) {
    ops.push_back(el(n, "a"));
    ops.push_back(append(n, n - 1));
  }
  ASSERT_EQ(doc_helpers::apply(doc, ops), "");
  const PseudoMap state;
  const sel::MatchContext context(doc, state);
  // The missing type b stands leftmost and is therefore looked for last. The a steps before it can
  // be satisfied in a vast number of ways, none of which helps.
  std::string text = "b";
  for (int i = 0; i < 40; ++i) text += " a";
  auto parsed = sel::parse_list(text);
  ASSERT_TRUE(parsed);
  // No time is measured; a matcher that fell back to plain backtracking would show up as a test
  // that does not finish.
  EXPECT_FALSE((*parsed)[0].matches_generated(context, id(200), Target::Element));
}

TEST(PseudoMap, EntriesAndEquality) {
  PseudoMap a;
  // Reading an id without an entry gives the default flags, so callers need not check for presence
  // first.
  EXPECT_EQ(a.get(id(3)), ulvo::pseudo::PseudoFlags{});
  a.entry(id(3)).hover = true;
  EXPECT_TRUE(a.get(id(3)).hover);
  PseudoMap b;
  EXPECT_NE(a, b);
  b.entry(id(3)).hover = true;
  // Maps compare by content, so two that were filled separately with the same flags are equal.
  EXPECT_EQ(a, b);
  b.entry(id(3)).open = true;
  EXPECT_NE(a, b);
  // An all-false entry is still an entry.
  PseudoMap c;
  // Asking for the entry is enough to create it, even though the returned flags are left
  // untouched.
  c.entry(id(4));
  EXPECT_NE(c, PseudoMap{});
}

}  // namespace
