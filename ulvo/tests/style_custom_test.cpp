// Custom properties: names, references, substitution and per-element resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/style/custom.hpp"

namespace style_custom_test {

using namespace ulvo::style::custom;

TEST(Custom, NamesAndReferences) {
  // One character after the two dashes is enough, and it may be a digit or a third dash. Bytes of
  // non-ASCII UTF-8 letters count as name characters.
  for (const char* name : {"--a", "--1x", "--A_b-c", "--\xC3\xA9t\xC3\xA9", "---"}) EXPECT_TRUE(is_custom_name(name)) << name;
  // The bare "--" is refused, as is a name that lacks the two leading dashes or contains a space,
  // dot or parenthesis.
  for (const char* name : {"--", "-a", "a--", "--a b", "--a.b", "--a(", ""}) EXPECT_FALSE(is_custom_name(name)) << name;

  struct Find {
    const char* text;
    // Byte offset where the reference starts, or empty if there is none.
    std::optional<std::size_t> at;
  };
  // The match ignores case but needs "(" right after the word. A name character just before it,
  // including a non-ASCII byte, makes it part of a longer name. The search then goes on: in
  // "avar(--x) var(--y)" the first nine bytes and the space are passed over, giving 10.
  const Find finds[] = {
      {"var(--x)", 0},        {"VaR(--x)", 0},      {"calc(var(--x))", 5},   {"1px var(--x)", 4},
      {"avar(--x)", {}},      {"_var(--x)", {}},    {"-var(--x)", {}},       {"1var(--x)", {}},
      {"\xC3\xA9var(--x)", {}}, {"avar(--x) var(--y)", 10}, {"var (--x)", {}},  {"", {}},
  };
  for (const Find& f : finds) EXPECT_EQ(find_var(f.text), f.at) << f.text;
}

TEST(Custom, SyntaxCheck) {
  struct Case {
    const char* value;
    const char* error;
  };
  // Parentheses are balanced and quoted text is skipped, so the ")" inside quotes closes nothing.
  // Fallbacks are checked at every level shown, even though they may not be used later: the bad
  // `z` two levels down is still reported.
  const Case cases[] = {
      {"var(--x)", nullptr},
      {"var( --x , 1px)", nullptr},
      {"var(--x, ')')", nullptr},
      {"var(--x, calc(1px + (2px)))", nullptr},
      {"var(--x, var(--y, var(--z)))", nullptr},
      {"var(--x", "unterminated `var(`"},
      {"var(--x, ')'", "unterminated `var(`"},
      {"var(x)", "`var()` needs a custom property name like `--x`, got `x`"},
      {"var(--)", "`var()` needs a custom property name like `--x`, got `--`"},
      {"var(--x, var(--y, var(z)))", "`var()` needs a custom property name like `--x`, got `z`"},
      {"var(--x) var(y)", "`var()` needs a custom property name like `--x`, got `y`"},
  };
  for (const Case& c : cases) {
    auto checked = check_var_syntax(c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.value;
    } else {
      // error() is read only after a failure. A value that wrongly passes gives an empty string,
      // which cannot match the expected message.
      EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.value;
    }
  }
}

TEST(Custom, SubstituteFromResolvedValues) {
  // substitute() takes these values as already resolved, which is why `--b` may hold the text of a
  // reference.
  const Customs customs = {{"--a", "10px"}, {"--b", "var(--a)"}, {"--empty", ""}};
  struct Case {
    const char* text;
    const char* want;
  };
  // A fallback begins after the first comma and keeps later commas, so "a, b" stays whole, while
  // the space before it is dropped. An empty fallback is still a fallback and yields empty text. A
  // property defined as empty counts as defined.
  const Case cases[] = {
      {"var(--a)", "10px"},
      {"calc(var(--a) + VAR(--a))", "calc(10px + 10px)"},
      // Values are inserted as they are, not searched again.
      {"var(--b)", "var(--a)"},
      {"var(--nope, 10px)", "10px"},
      {"var(--nope,)", ""},
      {"var(--nope, a, b)", "a, b"},
      {"var(--nope, var(--also, 1px))", "1px"},
      {"x var(--empty) y", "x  y"},
      {"var(--nope)", "error: undefined custom property `--nope`"},
      {"var(--nope, var(--gone))", "error: undefined custom property `--gone`"},
      {"avar(--a)", "avar(--a)"},
  };
  for (const Case& c : cases) {
    auto out = substitute(c.text, customs);
    // Folds both outcomes into one string so that the table can list results and errors side by
    // side.
    EXPECT_EQ(out ? *out : "error: " + out.error(), c.want) << c.text;
  }
  // Fallbacks nest four levels at most.
  EXPECT_TRUE(substitute("var(--n1, var(--n2, var(--n3, var(--n4, 1px))))", customs));
  // Five references are nested here, one more than in the case above that still succeeds.
  EXPECT_EQ(substitute("var(--n1, var(--n2, var(--n3, var(--n4, var(--n5, 1px)))))", customs).error(),
            "`var()` substitution nested deeper than 4 levels");
}

struct Resolution {
  Customs customs;
  std::vector<std::string> reports;
};

// Runs resolve_element() and gathers its reports as "name: message". The callback copies the views
// into strings, so the reports do not depend on how long the viewed text lives. The declarations
// are views too, and their text must outlive the call.
Resolution resolve(const Customs& parent, const std::vector<std::pair<std::string_view, std::string_view>>& declarations) {
  Resolution r;
  r.customs = resolve_element(parent, declarations, [&](std::string_view name, std::string_view message) {
    r.reports.push_back(std::string(name) + ": " + std::string(message));
  });
  return r;
}

TEST(Custom, ResolveElement) {
  const Customs parent = {{"--a", "red"}, {"--size", "2px"}};
  {
    // The later `--a` replaces the earlier one as well as the inherited red. `--b` can use the
    // inherited `--size`, which also passes through to the result.
    const Resolution r = resolve(parent, {{"--b", "var(--size) solid"}, {"--a", "blue"}, {"--a", "green"}});
    EXPECT_EQ(r.customs, (Customs{{"--a", "green"}, {"--b", "2px solid"}, {"--size", "2px"}}));
    EXPECT_TRUE(r.reports.empty());
  }
  {
    // A self reference is a cycle; the name is undefined even though the parent defines it.
    const Resolution r = resolve(parent, {{"--a", "var(--a)"}});
    EXPECT_EQ(r.customs, (Customs{{"--size", "2px"}}));
    EXPECT_EQ(r.reports, (std::vector<std::string>{"--a: cyclic reference through `--a`"}));
  }
  {
    // `--z` has a fallback, but a fallback covers only an undefined name. Here the lookup of `--x`
    // fails with a cycle, so `--z` fails with it and 1px is not used.
    const Resolution r = resolve({}, {{"--x", "var(--y)"}, {"--y", "var(--x)"}, {"--z", "var(--x, 1px)"}});
    EXPECT_EQ(r.reports, (std::vector<std::string>{"--x: cyclic reference through `--x`",
                                                   "--y: cyclic reference through `--y`",
                                                   // The cycle is met through --x; an error is no undefined name.
                                                   "--z: cyclic reference through `--x`"}));
    EXPECT_TRUE(r.customs.empty());
  }
  {
    // Four links resolve; a fifth fails the head of the chain only.
    const Resolution r =
        resolve({}, {{"--a", "var(--b)"}, {"--b", "var(--c)"}, {"--c", "var(--d)"}, {"--d", "var(--e)"}, {"--e", "1px"}});
    EXPECT_EQ(r.customs.at("--a"), "1px");
    const Resolution five = resolve(
        {}, {{"--a", "var(--b)"}, {"--b", "var(--c)"}, {"--c", "var(--d)"}, {"--d", "var(--e)"}, {"--e", "var(--f)"}, {"--f", "1px"}});
    EXPECT_EQ(five.reports, (std::vector<std::string>{"--a: `var()` substitution nested deeper than 4 levels"}));
    // The limit is counted from each property separately. `--a` is five links from the end and is
    // dropped, while `--b` is four links away and keeps its value.
    EXPECT_EQ(five.customs.count("--a"), 0u);
    EXPECT_EQ(five.customs.at("--b"), "1px");
  }
  {
    // The inner fallback rescues `--f` although both of its names are undefined, so only `--u` is
    // reported.
    const Resolution r = resolve(parent, {{"--u", "var(--nope)"}, {"--f", "var(--nope, var(--none, 1px))"}});
    EXPECT_EQ(r.reports, (std::vector<std::string>{"--u: undefined custom property `--nope`"}));
    EXPECT_EQ(r.customs.at("--f"), "1px");
  }
}

TEST(Custom, ExpansionIsBounded) {
  // Ten references a level: --l1 would be 100 KB and --l0 1 MB.
  const std::string value(100, 'x');
  std::vector<std::string> raws;
  for (int level = 0; level < 4; ++level) {
    std::string raw;
    // Each level consists of ten references to the next, so the size grows tenfold per level: 100
    // bytes at `--l4`, 1000 at `--l3`, 10000 at `--l2`, and 100000 at `--l1`, which is over the
    // limit of 65536.
    for (int i = 0; i < 10; ++i) raw += "var(--l" + std::to_string(level + 1) + ")";
    raws.push_back(raw);
  }
  // Holds views into `raws`, so it is built only once that vector is complete. A later push_back
  // could move the strings and leave the views dangling.
  const std::vector<std::pair<std::string_view, std::string_view>> declarations = {
      {"--l0", raws[0]}, {"--l1", raws[1]}, {"--l2", raws[2]}, {"--l3", raws[3]}, {"--l4", value}};
  const Resolution r = resolve({}, declarations);
  EXPECT_EQ(r.customs.at("--l4"), value);
  EXPECT_EQ(r.customs.at("--l2").size(), 10000u);
  // `--l0` is dropped along with `--l1`, but the smaller levels keep their values. One oversized
  // property does not void the rest of the element.
  EXPECT_EQ(r.customs.count("--l0"), 0u);
  EXPECT_EQ(r.reports, (std::vector<std::string>{"--l0: `var()` substitution longer than 65536 bytes",
                                                 "--l1: `var()` substitution longer than 65536 bytes"}));

  // References that expand to nothing still cost their text: the work of one element is bounded.
  std::vector<std::string> levels;
  for (int level = 0; level < 4; ++level) {
    std::string raw;
    // A reference is 9 bytes, so a level is 36000 bytes, below the length limit, and its expansion
    // is empty. Only a limit on work can stop this: expanding every reference anew would mean 4000
    // to the fourth power of them.
    for (int i = 0; i < 4000; ++i) raw += "var(--e" + std::to_string(level + 1) + ")";
    levels.push_back(raw);
  }
  const Resolution work =
      resolve({}, {{"--e0", levels[0]}, {"--e1", levels[1]}, {"--e2", levels[2]}, {"--e3", levels[3]}, {"--e4", ""}});
  // Guards front() below, which is undefined on an empty vector.
  ASSERT_FALSE(work.reports.empty());
  EXPECT_EQ(work.reports.front(), "--e0: `var()` substitution needs too much work");
  EXPECT_EQ(work.customs.count("--e0"), 0u);
}

}  // namespace style_custom_test
