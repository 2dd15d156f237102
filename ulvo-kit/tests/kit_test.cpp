// The kit: theme attributes, the stylesheet's structure and parse, the ticks per theme and scheme,
// the icons and what `install` registers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ulvo/css/sheet.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo_kit/kit.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "ulvo_testing/contrast.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace kit_test {

namespace o = ulvo::document::op;
namespace cas = ulvo::style::cascade;
using ulvo::document::NodeId;

// Joins the ops as "name=value" with single spaces, in their order, so a case can state them as
// one string. std::get throws on any other kind of op, which fails the test. The node of an op is
// not part of the text.
std::string ops_text(const std::vector<o::Op>& ops) {
  std::string out;
  for (const o::Op& op : ops) {
    const auto& set = std::get<o::SetAttribute>(op);
    out += (out.empty() ? "" : " ") + set.name + "=" + set.value;
  }
  return out;
}

// Each case starts from a div with the given attributes and compares the ops as text, so their
// order counts as well. It then applies them and asks again, which shows that the ops really bring
// the document to the wanted state.
TEST(Kit, ApplyTheme) {
  struct Case {
    const char* attributes;
    std::uint8_t theme;
    std::uint8_t scheme;
    const char* ops;
  };
  // Theme 1 and scheme 1 mean the same as 0, scheme 3 falls back to light, and 'Material' with
  // 'DARK' needs both ops because case counts. Empty values are replaced like missing ones.
  const std::vector<Case> cases = {
      {"", 0, 0, "data-theme=cupertino data-scheme=light"},
      {"data-theme='cupertino' data-scheme='light'", 0, 0, ""},
      {"data-theme='cupertino' data-scheme='light'", 1, 1, ""},
      {"data-theme='cupertino' data-scheme='light'", 2, 0, "data-theme=ios"},
      {"data-theme='cupertino' data-scheme='light'", 0, 2, "data-scheme=dark"},
      {"data-scheme='dark'", 3, 2, "data-theme=fluent"},
      {"data-theme='fluent'", 4, 1, "data-theme=adwaita data-scheme=light"},
      {"data-theme='Material' data-scheme='DARK'", 5, 2, "data-theme=material data-scheme=dark"},
      {"data-theme='' data-scheme=''", 5, 3, "data-theme=material data-scheme=light"},
  };
  for (const Case& c : cases) {
    auto doc = ulvo_testing::xml_document(std::string("<div ") + c.attributes + "/>");
    ASSERT_TRUE(doc) << doc.error();
    const auto ops = ulvo_kit::apply_theme(*doc, *doc->root(), c.theme, c.scheme);
    EXPECT_EQ(ops_text(ops), c.ops) << c.attributes << " " << int(c.theme) << "/" << int(c.scheme);
    // Applied, a second call has nothing left to do.
    ASSERT_TRUE(doc->apply(doc->revision(), ops));
    EXPECT_TRUE(ulvo_kit::apply_theme(*doc, *doc->root(), c.theme, c.scheme).empty());
  }
}

// The sheet as the cascade reads it: its rules, their selectors and declarations.
namespace sel = ulvo::css::selector;

// Parsed once and shared; the static keeps the returned reference valid for later tests. The
// diagnostics are not looked at here, since SectionsInOrder parses the sheet itself and checks
// them.
const std::vector<ulvo::css::Rule>& kit_rules() {
  static const auto parsed = ulvo::css::StyleSheet::parse_mode(ulvo_kit::stylesheet(), 0);
  return parsed.sheet.rules;
}

// "[a=b][c]" for a rule of one selector made only of attribute tests; empty for any other rule.
std::string attribute_key(const ulvo::css::Rule& rule) {
  // A chain means the selector has combinators, so it is no plain theme block. Callers read the
  // empty string as "not a theme block".
  if (rule.selectors.size() != 1 || !rule.selectors[0].chain.empty()) return "";
  std::string key;
  for (const sel::Simple& simple : rule.selectors[0].subject.simples) {
    const auto* attr = std::get_if<sel::AttrSelector>(&simple);
    if (!attr) return "";
    // The parts follow the selector's own order, so the same tests written the other way round
    // give another key. Whatever the operator is, it is written as "=".
    key += "[" + attr->name + (attr->op ? "=" + attr->value : "") + "]";
  }
  return key;
}

// A rule without declarations passes too, because all_of holds for an empty range.
bool declares_only_custom_properties(const ulvo::css::Rule& rule) {
  return std::all_of(rule.declarations.begin(), rule.declarations.end(),
                     [](const auto& d) { return d.name.starts_with("--"); });
}

// The family of a custom property: the word after "--kit-".
std::string family(const std::string& name) {
  // Six is the length of "--kit-", so the name must be at least that long or substr throws.
  // "--kit-fs-body" gives "fs"; "--kit-bg" has no further dash, find returns npos and the whole
  // "bg" stays.
  const std::string rest = name.substr(6);
  return rest.substr(0, rest.find('-'));
}

// A name declared twice keeps its last value, so the size of the map counts distinct names.
std::map<std::string, std::string> declared(const ulvo::css::Rule& rule) {
  std::map<std::string, std::string> out;
  for (const auto& d : rule.declarations) out[d.name] = d.value;
  return out;
}

// Every class, pseudo-class, pseudo-element and attribute test of a compound, :not() arguments
// included.
struct SelectorParts {
  // An attribute test with an operator is kept as "name=value", a mere presence test as the bare
  // name. The sets grow with each add, so one object can gather a single rule or the whole sheet.
  std::set<std::string> classes, pseudo_classes, pseudo_elements, attributes;

  // A simple holds one alternative, so at most one of these branches takes it; kinds without a
  // branch are passed over.
  void add(const sel::Compound& compound) {
    for (const sel::Simple& simple : compound.simples) {
      if (const auto* c = std::get_if<sel::Class>(&simple)) classes.insert(c->name);
      if (const auto* a = std::get_if<sel::AttrSelector>(&simple)) attributes.insert(a->op ? a->name + "=" + a->value : a->name);
      if (const auto* e = std::get_if<sel::PseudoElement>(&simple))
        pseudo_elements.insert(*e == sel::PseudoElement::Before ? "before" : "after");
      // The arguments go through add again, so the classes inside :not(.a) count like those
      // outside it, and "not" itself is recorded as a pseudo-class.
      if (const auto* n = std::get_if<sel::Not>(&simple)) {
        pseudo_classes.insert("not");
        for (const auto& argument : n->arguments) add(argument);
      }
      if (const auto* p = std::get_if<sel::PseudoClass>(&simple)) {
        using K = sel::PseudoKind;
        static const std::map<K, std::string> names = {
            {K::Hover, "hover"}, {K::Active, "active"}, {K::Focus, "focus"}, {K::FocusVisible, "focus-visible"},
            {K::FocusWithin, "focus-within"}, {K::Checked, "checked"}, {K::Open, "open"}, {K::Disabled, "disabled"},
            {K::Enabled, "enabled"}, {K::FirstChild, "first-child"}, {K::LastChild, "last-child"},
            {K::OnlyChild, "only-child"}, {K::NthChild, "nth-child"}, {K::NthLastChild, "nth-last-child"},
            {K::Root, "root"}, {K::Empty, "empty"}};
        // at() throws for a kind that the table lacks, so a new pseudo-class used in the sheet
        // needs its entry above.
        pseudo_classes.insert(names.at(p->kind));
      }
    }
  }
  // Takes in each selector of the rule's list, its subject as well as the compounds chained to it.
  void add(const ulvo::css::Rule& rule) {
    for (const auto& selector : rule.selectors) {
      add(selector.subject);
      for (const auto& [combinator, compound] : selector.chain) add(compound);
    }
  }
};

// The order matters: SectionsInOrder walks the sheet's theme blocks in this order.
const char* const THEMES[] = {"cupertino", "ios", "fluent", "adwaita", "material"};

// The sections of the sheet in order: per theme its metric block and its two colour blocks (ios
// with its overrides and the two wheel-band blocks among them), the ten forest blocks, the root
// rule, the six helpers, then the component rules.
TEST(KitSheet, SectionsInOrder) {
  // Parsed afresh rather than taken from kit_rules, because the diagnostics are needed here.
  const auto parsed = ulvo::css::StyleSheet::parse_mode(ulvo_kit::stylesheet(), 0);
  std::string problems;
  // Gathered into one string, so a failure shows all the diagnostics at once.
  for (const auto& d : parsed.diagnostics) problems += "\n" + ulvo::style::display(d);
  EXPECT_EQ(problems, "");
  const auto& rules = parsed.sheet.rules;
  // The test stops here on a wrong count, since the walk below goes by position. The number is the
  // 27 custom property blocks plus the 345 other rules counted further down.
  ASSERT_EQ(rules.size(), 372u);
  // Searches the raw text, so an @ inside a comment of the sheet would fail this as well.
  EXPECT_EQ(ulvo_kit::stylesheet().find('@'), std::string::npos) << "no at-rules";
  for (const auto& rule : rules) EXPECT_TRUE(rule.media.empty());

  // The cursor of the walk: each section takes its rules with at++, so a rule added, dropped or
  // moved shifts what follows it. rules.at throws if the sheet ends early.
  std::size_t at = 0;
  for (const std::string theme : THEMES) {
    const std::string base = "[data-theme=" + theme + "]";
    EXPECT_EQ(attribute_key(rules.at(at++)), base);
    EXPECT_EQ(attribute_key(rules.at(at++)), base + "[data-scheme=light]");
    EXPECT_EQ(attribute_key(rules.at(at++)), base + "[data-scheme=dark]");
    // Only ios has more rules between its colour blocks and the next theme.
    if (theme != "ios") continue;
    // The overrides, each under [data-theme=ios], and the two one-property wheel-band blocks.
    std::size_t overrides = 0;
    std::vector<std::map<std::string, std::string>> bands;
    // Stops at the first rule that is again made of attribute tests alone, which should be the
    // metric block of fluent. The overrides and the band blocks have an empty key, so they stay
    // inside the loop.
    for (; at < rules.size() && attribute_key(rules[at]).empty(); ++at) {
      for (const auto& selector : rules[at].selectors) {
        // The chain runs from the subject outwards, so its last compound is the outermost one;
        // without a chain the subject is itself the outermost.
        const sel::Compound& outer = selector.chain.empty() ? selector.subject : selector.chain.back().second;
        ASSERT_FALSE(outer.simples.empty());
        const auto* attr = std::get_if<sel::AttrSelector>(&outer.simples[0]);
        // The theme test has to be the first simple of that compound. This keeps the overrides
        // from reaching into the other themes.
        ASSERT_TRUE(attr && attr->name == "data-theme" && attr->value == "ios") << at;
      }
      // A rule with custom properties alone is a band block; one with a standard property among
      // its declarations counts as an override.
      if (declares_only_custom_properties(rules[at])) {
        bands.push_back(declared(rules[at]));
      } else {
        ++overrides;
      }
    }
    // A lower bound, so this line does not fix the exact number of overrides; the total of 372
    // does that indirectly.
    EXPECT_GE(overrides, 5u);
    // Compared as a vector, so there must be exactly these two blocks, in this order.
    EXPECT_EQ(bands, (std::vector<std::map<std::string, std::string>>{{{"--kit-wheel-band-bg", "rgba(116,116,128,0.08)"}},
                                                                      {{"--kit-wheel-band-bg", "rgba(118,118,128,0.18)"}}}));
  }
  // The forest blocks are grouped by scheme: the five light ones in theme order, then the five
  // dark ones.
  for (const char* scheme : {"light", "dark"})
    for (const std::string theme : THEMES)
      EXPECT_EQ(attribute_key(rules.at(at++)), "[data-theme=" + theme + "][data-palette=forest][data-scheme=" + scheme + "]");
  // The cursor stays here and moves on in the next statement, because both look at the same rule:
  // first its selector, then its declarations.
  EXPECT_EQ(attribute_key(rules.at(at)), "[data-theme]");
  EXPECT_EQ(declared(rules.at(at++)), (std::map<std::string, std::string>{{"background-color", "var(--kit-bg)"},
                                                                          {"color", "var(--kit-fg)"},
                                                                          {"font-size", "var(--kit-fs-body)"},
                                                                          {"line-height", "var(--kit-lh-body)"}}));
  // A new SelectorParts for each helper, so the set holds that rule's classes alone; equality
  // allows one class per helper rule.
  for (const char* helper : {"kit-page", "kit-row", "kit-stack", "kit-muted", "kit-title", "kit-caption"}) {
    SelectorParts parts;
    parts.add(rules.at(at++));
    EXPECT_EQ(parts.classes, std::set<std::string>{helper});
  }
  // 27 is five metric blocks, ten colour blocks, ten forest blocks and the two wheel-band blocks
  // of ios.
  std::size_t custom_blocks = 0;
  for (const auto& rule : rules) custom_blocks += declares_only_custom_properties(rule) ? 1 : 0;
  EXPECT_EQ(custom_blocks, 27u);
  EXPECT_EQ(rules.size() - custom_blocks, 345u);
  // From the first component rule to the end no rule may consist of custom properties alone, so
  // theme blocks cannot slip in below the components.
  for (; at < rules.size(); ++at) EXPECT_FALSE(declares_only_custom_properties(rules[at])) << at;

  // The two comments, each right before the first rule of what it explains.
  const std::string text(ulvo_kit::stylesheet());
  // Matches a comment that has no asterisk within its text.
  const std::regex comment(R"(/\*[^*]*\*/)");
  std::vector<std::string> comments;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), comment); it != std::sregex_iterator(); ++it) {
    // Forty characters are enough to reach the selector that follows. They are cut at the brace,
    // and each run of white space becomes one space, so line breaks between comment and rule do
    // not matter.
    std::string after = text.substr(it->position() + it->length(), 40);
    after = std::regex_replace(after.substr(0, after.find('{')), std::regex(R"(\s+)"), " ");
    comments.push_back(it->str() + after);
  }
  // The whole list is compared: a new comment in the sheet has to be added here, together with the
  // start of the rule below it.
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "/* Host-owned desktop window operations; content remains ordinary kit controls. */ .window-chrome ",
                          "/* Coordinated disclosures retain body nodes while collapsed. */ .accordion "}));
}

// The custom properties: names by family in the metric and colour blocks, the same names in every
// theme, each declared name used and each used name declared, and the tick switches.
TEST(KitSheet, CustomPropertyFamilies) {
  // The theme blocks by their attribute key. The wheel-band blocks have an empty key and stay out,
  // which is why their one property is added to all_declared by hand.
  const auto& rules = kit_rules();
  std::map<std::string, std::map<std::string, std::string>> blocks;
  for (const auto& rule : rules)
    if (declares_only_custom_properties(rule) && !attribute_key(rule).empty()) blocks[attribute_key(rule)] = declared(rule);
  // For each family the number of metric names, then of colour names. The first numbers add up to
  // 181 and the second to 182, the block sizes checked below, so a new property changes the
  // family's entry and the size together.
  const std::map<std::string, std::pair<int, int>> families = {
      {"seg", {20, 11}},     {"btn", {16, 0}},     {"btn1", {1, 10}},    {"btn2", {0, 8}},      {"btn3", {0, 3}},
      {"btn4", {0, 6}},      {"dialog", {13, 6}},  {"slider", {10, 3}},  {"tab", {10, 6}},      {"field", {9, 15}},
      {"switch", {9, 8}},    {"header", {8, 4}},   {"li", {8, 8}},       {"menu", {6, 6}},      {"nav", {6, 7}},
      {"badge", {5, 2}},     {"calendar", {5, 4}}, {"chip", {5, 9}},     {"fs", {5, 0}},        {"popup", {5, 3}},
      {"check", {4, 8}},     {"radio", {4, 3}},    {"alert", {3, 8}},    {"list", {3, 3}},      {"radius", {3, 0}},
      {"weight", {3, 0}},    {"focus", {2, 1}},    {"page", {2, 0}},     {"progress", {2, 3}},  {"tabs", {2, 2}},
      {"disabled", {1, 0}},  {"divider", {1, 1}},  {"group", {1, 0}},    {"lh", {1, 0}},        {"row", {1, 0}},
      {"select", {0, 13}},   {"stepper", {0, 4}},  {"badge2", {0, 2}},   {"badge3", {0, 2}},    {"fg", {0, 2}},
      {"suggestion", {0, 2}}, {"tick", {0, 2}},    {"bg", {0, 1}},       {"error", {0, 1}},     {"textarea", {4, 2}},
      {"card", {3, 3}}};
  // Counts the names of one block by family, into the first number for a metric block and the
  // second for a colour block.
  auto counts = [](const std::map<std::string, std::string>& block, bool metric) {
    std::map<std::string, std::pair<int, int>> out;
    for (const auto& [name, value] : block) (metric ? out[family(name)].first : out[family(name)].second) += 1;
    return out;
  };
  // Starts from the metric counts and fills in the colour counts. A family with colours alone,
  // such as "select", is created here with a metric count of zero and so comes out as {0, 13}.
  auto merged = [&](const std::string& metric, const std::string& colour) {
    auto out = counts(blocks.at(metric), true);
    for (const auto& [name, count] : counts(blocks.at(colour), false)) out[name].second = count.second;
    return out;
  };
  std::set<std::string> all_declared = {"--kit-wheel-band-bg"};
  for (const std::string theme : THEMES) {
    const std::string base = "[data-theme=" + theme + "]";
    ASSERT_TRUE(blocks.contains(base));
    EXPECT_EQ(blocks.at(base).size(), 181u);
    for (const std::string scheme : {"light", "dark"}) {
      // The forest block is held to the same names as the plain colour block: it restates the full
      // set and not just what differs.
      for (const std::string colours : {base + "[data-scheme=" + scheme + "]", base + "[data-palette=forest][data-scheme=" + scheme + "]"}) {
        ASSERT_TRUE(blocks.contains(colours)) << colours;
        EXPECT_EQ(blocks.at(colours).size(), 182u) << colours;
        EXPECT_EQ(merged(base, colours), families) << colours;
        for (const auto& [name, value] : blocks.at(colours)) {
          // A name belongs either to the metric block or to the colour blocks. If both declared
          // it, the colour block could override the metric.
          EXPECT_FALSE(blocks.at(base).contains(name)) << colours << " redeclares the metric " << name;
          // Together with the equal sizes this proves the same names in each colour block: 182
          // names, all of them found among the 182 of cupertino light.
          EXPECT_TRUE(blocks.at("[data-theme=cupertino][data-scheme=light]").contains(name)) << name;
          all_declared.insert(name);
        }
        // One tick shows on a checked box: the near-black one on the light accents of the fluent
        // and material dark blocks and of every forest dark block.
        const bool dark_tick = scheme == "dark" && (theme == "fluent" || theme == "material" || colours.find("forest") != std::string::npos);
        // The values are display keywords that the tick images read through var(), so one of the
        // two must be "none" for a single tick to show.
        EXPECT_EQ(blocks.at(colours).at("--kit-tick-light"), dark_tick ? "none" : "inline-block") << colours;
        EXPECT_EQ(blocks.at(colours).at("--kit-tick-dark"), dark_tick ? "inline-block" : "none") << colours;
      }
    }
    // The same argument for the metrics: 181 names in each theme, all of them known to cupertino.
    for (const auto& [name, value] : blocks.at(base)) {
      EXPECT_TRUE(blocks.at("[data-theme=cupertino]").contains(name)) << base << " " << name;
      all_declared.insert(name);
    }
  }
  // 181 metrics, 182 colours and the wheel-band property make 364.
  EXPECT_EQ(all_declared.size(), 364u);
  std::set<std::string> used;
  // Captures the name alone, up to a comma or the closing bracket, so var(--a, 4px) gives "--a". A
  // var() nested in a fallback is found as a match of its own.
  const std::regex var(R"(var\(\s*(--[A-Za-z0-9_-]+))");
  for (const auto& rule : rules)
    for (const auto& d : rule.declarations) {
      if (d.name.starts_with("--")) EXPECT_TRUE(all_declared.contains(d.name)) << d.name << " outside the theme blocks";
      // The values of custom properties are searched too, so a name that only another custom
      // property reads counts as used.
      for (auto it = std::sregex_iterator(d.value.begin(), d.value.end(), var); it != std::sregex_iterator(); ++it)
        used.insert((*it)[1]);
    }
  // Equality of the sets checks both directions: a leftover declaration fails as well as a
  // misspelt var().
  EXPECT_EQ(used, all_declared) << "every declared property is used and every used one declared";
  for (const auto& name : used) EXPECT_TRUE(name.starts_with("--kit-")) << name;
}

// The component rules: the class names of the listed blocks, the states, the selectors' pseudo-
// classes, pseudo-elements and attributes, the standard properties and the internal groups.
TEST(KitSheet, ComponentRules) {
  const auto& rules = kit_rules();
  // The forest rules are collected apart, so that the attribute list expected of all the other
  // rules can be exact without data-palette in it.
  SelectorParts parts, palette_parts;
  std::set<std::string> standard, internal;
  for (const auto& rule : rules) {
    (attribute_key(rule).find("data-palette") != std::string::npos ? palette_parts : parts).add(rule);
    // Custom properties have their own test; the rest are split by the "-ulvo-" prefix into
    // internal and standard names.
    for (const auto& d : rule.declarations) {
      if (d.name.starts_with("--")) continue;
      (d.name.starts_with("-ulvo-") ? internal : standard).insert(d.name);
    }
  }
  // The known blocks. A class belongs to one if it is the block's name or continues it with "__"
  // or "--"; a new component needs its block listed here.
  const std::vector<std::string> blocks = {
      "calendar", "check", "btn", "tree", "stepper", "field", "workspace-frame", "select", "list-item", "seg",
      "window-chrome", "menu-item", "nav-item", "alert", "accordion", "chip", "toolbar", "tab", "dialog", "switch",
      "suggestion-field", "number-field", "suggestion-option", "headerbar", "radio", "status-bar", "command-palette",
      "segmented-group", "badge", "slider", "wheel-group", "tab-panel", "segmented", "card", "progress",
      "suggestion-list", "radio-group", "tabs", "list", "divider", "nav", "popup-surface", "menu", "menu-separator",
      "time-list", "tree-shell", "tree-feedback"};
  const std::set<std::string> states = {"is-hover", "is-active", "is-focus"};
  const std::set<std::string> helpers = {"kit-page", "kit-row", "kit-stack", "kit-muted", "kit-title", "kit-caption"};
  // The total includes the state and helper classes, which the loop below leaves out.
  EXPECT_EQ(parts.classes.size(), 227u);
  std::map<std::string, int> per_block;
  for (const std::string& name : parts.classes) {
    if (states.contains(name) || helpers.contains(name)) continue;
    // The separators keep similar names apart: "tab--x" belongs to "tab", while "tabs" and
    // "tab-panel" do not and are blocks of their own.
    std::string owner;
    for (const std::string& block : blocks)
      if (name == block || name.starts_with(block + "__") || name.starts_with(block + "--")) owner = block;
    EXPECT_NE(owner, "") << name << " belongs to no block";
    per_block[owner] += 1;
  }
  // The other direction: a listed block without a single class in the sheet fails, so the list
  // cannot keep names that are gone.
  for (const std::string& block : blocks) EXPECT_TRUE(per_block.contains(block)) << block << " has no rules";
  for (const std::string& state : states) EXPECT_TRUE(parts.classes.contains(state)) << state;
  // Exact sets from here on: a pseudo-class, pseudo-element or attribute that is new to the sheet
  // must be added to them.
  EXPECT_EQ(parts.pseudo_classes, (std::set<std::string>{"hover", "enabled", "disabled", "focus-visible", "active", "focus",
                                                          "last-child", "open", "not"}));
  EXPECT_EQ(parts.pseudo_elements, (std::set<std::string>{"before", "after"}));
  EXPECT_EQ(parts.attributes, (std::set<std::string>{"data-theme", "data-theme=cupertino", "data-theme=ios", "data-theme=fluent",
                                                      "data-theme=adwaita", "data-theme=material", "data-scheme=light",
                                                      "data-scheme=dark", "hidden", "contenteditable=true"}));
  EXPECT_TRUE(palette_parts.attributes.contains("data-palette=forest"));

  EXPECT_EQ(standard.size(), 56u);
  // internal is a set, so these are numbers of different property names, however often the sheet
  // uses each. A name outside the three prefixes forms a group under its own name.
  std::map<std::string, int> groups;
  for (const std::string& name : internal) {
    if (name.starts_with("-ulvo-select-popup-")) groups["select popup"] += 1;
    else if (name.starts_with("-ulvo-scrollbar-")) groups["scrollbar"] += 1;
    else if (name.starts_with("-ulvo-range-")) groups["range"] += 1;
    else groups[name] += 1;
  }
  EXPECT_EQ(groups, (std::map<std::string, int>{{"select popup", 19}, {"scrollbar", 8}, {"range", 10},
                                                 {"-ulvo-select-indicator", 1}, {"-ulvo-placeholder-color", 1}}));
  // The values the renderer's keywords fix, and the tick switches the checked box reads.
  std::set<std::string> keyed;
  for (const auto& rule : rules)
    for (const auto& d : rule.declarations) {
      // Collected in a set, so a value used by several rules appears once, and a second, different
      // value for the same property shows up as an extra entry.
      if (d.name == "-ulvo-select-popup-selection" || d.name == "-ulvo-select-indicator") keyed.insert(d.name + ": " + d.value);
      if (d.value == "var(--kit-tick-light)" || d.value == "var(--kit-tick-dark)") {
        SelectorParts p;
        p.add(rule);
        // Takes the alphabetically last class of the rule, so the rule must have one. In this
        // order "check--on" comes before "check__tick--light", because '-' sorts before '_', and
        // the tick's class is the one named.
        keyed.insert(d.name + ": " + d.value + " on " + *p.classes.rbegin());
      }
    }
  EXPECT_EQ(keyed, (std::set<std::string>{"-ulvo-select-popup-selection: checkmark", "-ulvo-select-indicator: chevrons",
                                          "display: var(--kit-tick-light) on check__tick--light",
                                          "display: var(--kit-tick-dark) on check__tick--dark"}));
}

// A host that records what it is given: each image as "name:size" and each sheet by its length.
// Its add_stylesheet returns a made-up diagnostic, by which the test can tell that install passes
// on the host's own result.
struct Host final : ulvo_kit::KitHost {
  std::vector<std::string> images;
  std::vector<std::size_t> sheet_sizes;
  void add_image(std::string name, std::vector<std::uint8_t> bytes) override {
    images.push_back(name + ":" + std::to_string(bytes.size()));
  }
  std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) override {
    sheet_sizes.push_back(text.size());
    return {ulvo::style::StyleDiagnostic::make(NodeId{0}, "x", "handed back")};
  }
};

TEST(Kit, InstallRegistersTheIconsThenTheSheet) {
  Host host;
  const auto diagnostics = ulvo_kit::install(host);
  std::vector<std::string> expected;
  // The expected entries come from icons() itself, so names, sizes and order are compared without
  // writing the sizes down here.
  for (const auto& icon : ulvo_kit::icons()) expected.push_back(std::string(icon.name) + ":" + std::to_string(icon.png.size()));
  EXPECT_EQ(host.images, expected);
  EXPECT_EQ(expected.size(), 4u);
  // Fifteen characters cover "kit-tick-light:", colon included, which ties the first entry to a
  // name and not just to icons().
  EXPECT_EQ(host.images.front().substr(0, 15), "kit-tick-light:");
  // One entry of the full length: the sheet was added once and in one piece.
  EXPECT_EQ(host.sheet_sizes, std::vector<std::size_t>{ulvo_kit::stylesheet().size()});
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "handed back");
}

// Into the real renderer: the four images and the sheet each advance its resources, and a
// document showing an icon finds it (no image diagnostic, the white tick on black).
TEST(Kit, InstallsIntoTheRenderer) {
  ulvo::Renderer renderer;
  // The same sheet in a HostStyles of its own gives the diagnostics to expect, so the renderer
  // overload must hand them back unchanged.
  ulvo::resources::HostStyles alone;
  EXPECT_EQ(ulvo_kit::install(renderer), alone.append(ulvo_kit::stylesheet()));
  // Four images and one stylesheet, each raising the generation by one.
  EXPECT_EQ(renderer.resource_generation(), 5u);
  // The ground is black, so a white pixel in the frame can only come from the tick.
  const auto doc = ulvo_testing::xml_document(
                       "<div style=\"width: 24px; height: 24px; background-color: #000000\">"
                       "<img src=\"kit-tick-light\" style=\"display: block; width: 24px; height: 24px\"/></div>")
                       .value();
  const ulvo::RenderOutput frame = renderer.render(doc, 24, 24);
  for (const auto& d : frame.diagnostics) EXPECT_NE(d.code, ulvo::style::code::IMAGE) << ulvo::style::display(d);
  // The mask drops the top byte and compares the three colour bytes.
  EXPECT_TRUE(std::any_of(frame.pixels.begin(), frame.pixels.end(),
                          [](std::uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }));
}

// The pixels of an 8-bit RGBA PNG without interlacing, filter type 0 on every row (as the icon
// generator writes them).
std::vector<std::uint8_t> rgba(std::span<const std::uint8_t> png, std::uint32_t& width, std::uint32_t& height) {
  // PNG stores its integers with the highest byte first.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
  };
  // Eight bytes of signature and the first chunk's length and type, four bytes each, put the
  // header data at 16: width there, height at 20, bit depth at 24 and colour type at 25.
  width = be32(16);
  height = be32(20);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
  std::vector<std::uint8_t> compressed;
  // Walks the chunks from behind the signature. A PNG may split its compressed stream over several
  // IDAT chunks, so their data is joined before it is unpacked.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(at);
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") {
      compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    // Length, type and checksum take four bytes each around the data, hence 12 plus the length.
    at += 12 + length;
  }
  // Each row is one filter byte and four bytes per pixel: 97 bytes for a width of 24, so 2328 for
  // the whole icon.
  std::vector<std::uint8_t> raw((width * 4 + 1) * height);
  // Passed in as the room available; uncompress writes back the number of bytes it produced.
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, compressed.data(), compressed.size()), Z_OK);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Filter type 0 stores the row unchanged, so dropping the filter byte is all the decoding it
    // needs; the other types would have to be undone against neighbouring pixels.
    EXPECT_EQ(raw[y * (width * 4 + 1)], 0);
    out.insert(out.end(), raw.begin() + y * (width * 4 + 1) + 1, raw.begin() + (y + 1) * (width * 4 + 1));
  }
  return out;
}

// Decodes each icon and checks that its shape lies in the alpha channel alone, with one colour
// under it.
TEST(Kit, IconsAreOneColourOnTransparentGround) {
  const std::map<std::string, std::array<int, 3>> colour = {
      {"kit-tick-light", {255, 255, 255}}, {"kit-tick-dark", {20, 20, 24}},
      {"kit-chevron-light", {255, 255, 255}}, {"kit-chevron-dark", {20, 20, 24}}};
  for (const auto& icon : ulvo_kit::icons()) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto pixels = rgba(icon.png, width, height);
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(height, 24u);
    std::size_t opaque = 0;
    std::size_t partial = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
      const int a = pixels[i + 3];
      // A fully transparent pixel shows no colour, so what it stores is not checked.
      if (a == 0) continue;
      (a == 255 ? opaque : partial) += 1;
      const auto& want = colour.at(std::string(icon.name));
      // Edge pixels must hold the full colour too: PNG alpha is not premultiplied, so a darker
      // value there would show as a fringe around the icon.
      EXPECT_EQ((std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]}), want) << icon.name;
    }
    // Lower bounds only: they rule out an empty icon and one with hard edges without fixing the
    // drawing.
    EXPECT_GT(opaque, 10u) << icon.name;
    EXPECT_GT(partial, 10u) << icon.name << " has anti-aliased edges";
  }
}

// A checked kit checkbox inside a themed root, with both ticks.
std::string shown_tick(const char* theme, const char* scheme, bool checked = true) {
  // Both images are in the markup, whatever the theme; the stylesheet alone decides which one
  // shows. With checked false only the class check--on is missing.
  const std::string xml = std::string("<div data-theme='") + theme + "' data-scheme='" + scheme + "'>" +
                          "<label class='check" + (checked ? " check--on" : "") + "'><span class='check__box'>" +
                          "<img id='light' class='check__tick check__tick--light' src='kit-tick-light'/>" +
                          "<img id='dark' class='check__tick check__tick--dark' src='kit-tick-dark'/>" +
                          "</span></label></div>";
  auto doc = ulvo_testing::xml_document(xml);
  EXPECT_TRUE(doc);
  ulvo::resources::HostStyles host;
  EXPECT_TRUE(host.append(ulvo_kit::stylesheet()).empty());
  cas::Cascade cascade;
  cas::CascadeInputs inputs;
  inputs.host_sheets = host.sheets;
  // The cascade alone answers the question, so nothing is laid out or drawn.
  cascade.update_at(*doc, inputs, 1, cas::Viewport{800, 600});
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(cascade.map().diagnostics.empty()) << ulvo::style::display(cascade.map().diagnostics.front());
  // True when the image is hidden, that is, when its computed display is none; the callers below
  // negate it.
  auto display = [&](const char* id) {
    return cascade.map().get(*ulvo_testing::by_id(*doc, id))->display == ulvo::style::Display::None;
  };
  // If both ticks showed, this would give "lightdark", which matches none of the expected words.
  std::string out;
  if (!display("light")) out += "light";
  if (!display("dark")) out += "dark";
  return out.empty() ? "none" : out;
}

// The same rule that CustomPropertyFamilies checks in the declared values, here in the computed
// styles: the near-black tick for dark fluent and dark material, the white one elsewhere. The last
// line shows that an unchecked box hides both.
TEST(Kit, OneTickShowsOnACheckedBox) {
  EXPECT_EQ(shown_tick("fluent", "dark"), "dark");
  EXPECT_EQ(shown_tick("material", "dark"), "dark");
  EXPECT_EQ(shown_tick("cupertino", "dark"), "light");
  EXPECT_EQ(shown_tick("ios", "dark"), "light");
  EXPECT_EQ(shown_tick("adwaita", "dark"), "light");
  EXPECT_EQ(shown_tick("fluent", "light"), "light");
  EXPECT_EQ(shown_tick("fluent", "dark", false), "none");
}

// Builds a small page for each theme and scheme and condenses its computed styles into a string;
// the set then shows whether any two look the same.
TEST(Kit, ThemesLookApart) {
  // The root picks up each theme's own body size and colours.
  std::set<std::string> looks;
  for (const char* theme : {"cupertino", "ios", "fluent", "adwaita", "material"}) {
    for (const char* scheme : {"light", "dark"}) {
      auto doc = ulvo_testing::xml_document(std::string("<div id='r' data-theme='") + theme + "' data-scheme='" + scheme +
                                            "'><button id='b' class='btn btn--primary'>OK</button></div>");
      ulvo::resources::HostStyles host;
      host.append(ulvo_kit::stylesheet());
      cas::Cascade cascade;
      cas::CascadeInputs inputs;
      inputs.host_sheets = host.sheets;
      cascade.update_at(*doc, inputs, 1, cas::Viewport{800, 600});
      const auto* root = cascade.map().get(*ulvo_testing::by_id(*doc, "r"));
      const auto* button = cascade.map().get(*ulvo_testing::by_id(*doc, "b"));
      ASSERT_TRUE(root && button);
      // The root has no style of its own, so a ground colour here means that the [data-theme] rule
      // reached it and its var() was resolved.
      EXPECT_NE(root->background_color, ulvo::style::Color::transparent()) << theme;
      EXPECT_NE(button->background_color, root->background_color) << theme;
      // The look is the root's font size and red value, then the button's red, green and corner
      // radius. Two themes that differ only in something else would count as one.
      looks.insert(std::to_string(root->font_size) + "/" + std::to_string(root->background_color.r) + "/" +
                   std::to_string(button->background_color.r) + "," + std::to_string(button->background_color.g) + "/" +
                   std::to_string(button->border_radius));
    }
  }
  // Five themes in two schemes: each pair must differ from the others in at least one of those
  // values.
  EXPECT_EQ(looks.size(), 10u);
}

// The measure itself on a small page: grey text just under 4.5:1 fails, the same grey as large
// text passes, a disabled control is exempt, opacity fades text and ground alike, a control's pale
// edge and a pale focus ring fail.
TEST(KitContrast, MeasuresTextEdgesAndRings) {
  // Inline styles alone, so that each ratio follows from the colours written here. White on black
  // would be 21:1; inside the box with opacity 0.1 it drops to 1.03:1.
  auto doc = ulvo_testing::xml_document(
      "<div style='background-color: #ffffff; color: #000000'>"
      "<p style='color: #777777'>grey</p>"
      "<p style='color: #777777; font-size: 24px'>large</p>"
      "<button disabled='' style='color: #dddddd; background-color: #ffffff; border: none'>off</button>"
      "<div style='background-color: #000000; opacity: 0.1'><p style='color: #ffffff'>faint</p></div>"
      "<span class='edge' style='border: 1px solid #cccccc'>pale</span>"
      "<span class='edge' style='border: 1px solid #767676'>firm</span>"
      "<span style='outline: 2px solid #dddddd'>ring</span></div>");
  ASSERT_TRUE(doc) << doc.error();
  cas::Cascade cascade;
  // No host sheet is passed in, which keeps the kit's own colours out of the measure.
  cascade.update_at(*doc, cas::CascadeInputs{}, 1, cas::Viewport{400, 300});
  // "edge" names the class whose borders are measured. The list is compared as a whole, so the
  // large text, the disabled button and the firm border pass by not being in it: #767676 on white
  // is about 4.5:1, above the 3:1 an edge needs.
  EXPECT_EQ(ulvo_testing::contrast::shortfalls(*doc, cascade.map(), {"edge"}),
            (std::vector<std::string>{"text \"grey\" in p: 4.48:1, needs 4.5:1",
                                      "text \"faint\" in p: 1.03:1, needs 4.5:1",
                                      "edge of span.edge: 1.61:1, needs 3:1",
                                      "focus ring of span: 1.36:1, needs 3:1"}));
}

// The controls whose edge must show against what surrounds them.
const std::vector<std::string> CONTROLS = {"btn--primary", "btn--secondary", "btn--danger", "check__box", "radio__circle",
                                           "switch__track", "field__input", "field__textarea", "select", "stepper",
                                           "segmented", "chip", "slider__input"};

// The gallery page (every component at rest, hovered, pressed, focused and disabled, and the
// static ones) in each theme and scheme: text, control edges and focus rings reach the WCAG 2.1
// AA ratios.
TEST(KitContrast, GalleryInEveryThemeAndScheme) {
  const auto page = platform::fs::read_file(std::string(PEL_TEST_DATA_DIR) + "/gallery.xml", 1 << 20);
  ASSERT_TRUE(page);
  const std::string xml(platform::as_text(*page));
  const std::string themed = "data-theme='cupertino' data-scheme='light'";
  // The marker must stand in the page exactly like this. Without it the replace below would get
  // npos as its position and throw.
  ASSERT_NE(xml.find(themed), std::string::npos);
  // Parsed once and used for all ten combinations; only the document and the cascade are new each
  // time.
  ulvo::resources::HostStyles host;
  ASSERT_TRUE(host.append(ulvo_kit::stylesheet()).empty());
  for (const std::string theme : THEMES) {
    for (const std::string scheme : {"light", "dark"}) {
      // A fresh copy each round, because the replacement removes the marker that the next round
      // looks for. Only its first occurrence is changed.
      std::string text = xml;
      text.replace(text.find(themed), themed.size(), "data-theme='" + theme + "' data-scheme='" + scheme + "'");
      auto doc = ulvo_testing::xml_document(text);
      ASSERT_TRUE(doc) << doc.error();
      cas::Cascade cascade;
      cas::CascadeInputs inputs;
      inputs.host_sheets = host.sheets;
      cascade.update_at(*doc, inputs, 1, cas::Viewport{1000, 1400});
      // Each diagnostic is a failure of its own, but the loop goes on, so one run reports them for
      // all themes.
      for (const auto& d : cascade.map().diagnostics) ADD_FAILURE() << d.subject << ": " << d.message;
      std::string found;
      // The shortfalls are joined and compared with the empty string, so a failure lists them all
      // beside the theme and scheme they belong to.
      for (const std::string& line : ulvo_testing::contrast::shortfalls(*doc, cascade.map(), CONTROLS)) found += "\n" + line;
      EXPECT_EQ(found, "") << theme << " " << scheme;
    }
  }
}

}  // namespace kit_test
