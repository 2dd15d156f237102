/*
 * Checks how attributes are laid over byte ranges of a text and when two sets of them count as
 * equal. Most of the work is one table: its steps are added in order to a fresh list, then the
 * resulting spans, single lookups and the ranges around each byte are compared. The remaining
 * tests cover resetting a list, the ownership of family names, equality and decorations. They need
 * no fonts and share no state.
 */
#include "lumbra_text/attrs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lumbra_text::attrs {
namespace {

// Only the weight differs from the default attributes, so the tables can tell one span from
// another by its weight alone.
Attrs with_weight(std::uint16_t weight) {
  Attrs a;
  a.weight = weight;
  return a;
}

struct Step {
  std::size_t start, end;
  std::uint16_t weight;
};
struct SpanCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::tuple<std::size_t, std::size_t, std::uint16_t>> spans;  // after all steps
  // Bytes outside the spans are looked up too; they answer with the list's defaults, weight D
  // here.
  std::vector<std::pair<std::size_t, std::uint16_t>> lookups;              // byte → weight in force
};

TEST(AttrsList, SpansSplitMergeAndLookUp) {
  const std::uint16_t D = 400, A = 700, B = 300;
  // Steps apply in order and the last one wins. In the takeover case, 2..6 A cuts 0..4 A to 0..2
  // and 4..8 B to 6..8, then joins the equal 0..2, which leaves 0..6 A and 6..8 B.
  const std::vector<SpanCase> cases = {
      {"empty and reversed ranges are ignored", {{5, 5, A}, {7, 3, A}}, {}, {{5, D}, {4, D}}},
      {"an inner span splits an outer one",
       {{0, 10, A}, {3, 6, B}},
       {{0, 3, A}, {3, 6, B}, {6, 10, A}},
       {{2, A}, {3, B}, {5, B}, {6, A}, {9, A}, {10, D}}},
      {"touching equal spans merge", {{0, 4, A}, {4, 8, A}}, {{0, 8, A}}, {{4, A}, {7, A}, {8, D}}},
      {"a span over a boundary takes over and merges with its equal neighbour",
       {{0, 4, A}, {4, 8, B}, {2, 6, A}},
       {{0, 6, A}, {6, 8, B}},
       {{5, A}, {6, B}}},
      {"a span equal to the defaults is stored", {{2, 4, D}}, {{2, 4, D}}, {{3, D}}},
      {"a later span over the same bytes wins", {{0, 5, A}, {0, 5, B}}, {{0, 5, B}}, {{0, B}, {4, B}}},
      {"a span covering several replaces them all",
       {{1, 2, A}, {3, 4, B}, {5, 6, A}, {0, 10, B}},
       {{0, 10, B}},
       {{1, B}, {5, B}}},
      {"merging on both sides", {{0, 2, A}, {4, 6, A}, {2, 4, A}}, {{0, 6, A}}, {{3, A}}},
  };
  for (const auto& c : cases) {
    AttrsList list(with_weight(D));
    for (const auto& s : c.steps) list.add_span(s.start, s.end, with_weight(s.weight));
    std::vector<std::tuple<std::size_t, std::size_t, std::uint16_t>> spans;
    for (const auto& s : list.spans()) spans.emplace_back(s.start, s.end, s.attrs->weight);
    EXPECT_EQ(spans, c.spans) << c.name;
    for (auto [byte, weight] : c.lookups) EXPECT_EQ(list.get_span(byte).weight, weight) << c.name << " at " << byte;
    // The range owned_around gives holds the byte, and every byte of it has the same attributes.
    for (std::size_t byte = 0; byte < 12; ++byte) {
      std::size_t from = 0, to = 0;
      const AttrsOwned* around = &list.owned_around(byte, from, to);
      // Addresses are compared, so both lookups must return the very same object; an equal copy
      // would fail.
      EXPECT_EQ(around, &list.owned_at(byte)) << c.name << " at " << byte;
      EXPECT_LE(from, byte) << c.name << " at " << byte;
      EXPECT_GT(to, byte) << c.name << " at " << byte;
      // The table's spans end at byte 10 or before; the cap of 14 keeps the scan short when the
      // range reported past them reaches far beyond the text.
      for (std::size_t k = from; k < std::min<std::size_t>(to, 14); ++k)
        EXPECT_EQ(&list.owned_at(k), around) << c.name << ": byte " << k << " in the range around " << byte;
    }
  }
}

TEST(AttrsList, ResetDropsEverySpan) {
  AttrsList list(with_weight(400));
  list.add_span(0, 10, with_weight(700));
  // The reset consumes the list, so only the returned one is used from here on.
  AttrsList again = std::move(list).reset(with_weight(100));
  EXPECT_TRUE(again.spans().empty());
  EXPECT_EQ(again.get_span(3).weight, 100);
  EXPECT_EQ(again.defaults().weight, 100);
}

TEST(AttrsList, SpansOwnTheirFamilyNames) {
  std::string name = "Noto Sans";
  Attrs a;
  a.family = Family::Name(name);
  AttrsList list(Attrs{});
  list.add_span(0, 3, a);
  // The new text has the same nine bytes of length as the old, so a span that merely viewed this
  // string would now read "changed!!".
  name = "changed!!";
  EXPECT_EQ(list.get_span(1).family, Family::Name("Noto Sans"));
  EXPECT_EQ(list.get_span(5).family, Family::SansSerif());
}

TEST(Attrs, Equality) {
  Attrs a, b;
  b.metadata = 1;
  EXPECT_NE(a, b) << "metadata takes part";
  EXPECT_EQ(FontMatchAttrs::from(a), FontMatchAttrs::from(b)) << "but does not select fonts";

  Attrs upper = a, lower = a;
  upper.family = Family::Name("Noto Sans");
  lower.family = Family::Name("noto sans");
  EXPECT_NE(upper, lower) << "names compare by exact bytes";
  EXPECT_NE(FontMatchAttrs::from(upper), FontMatchAttrs::from(lower));
  EXPECT_NE(Family::Name("Arial"), Family::SansSerif()) << "a name is no generic family";

  // Zero equals negative zero as for plain floats, but NaN equals NaN, which a plain float
  // comparison denies.
  EXPECT_EQ(LetterSpacing{0.0f}, LetterSpacing{-0.0f});
  EXPECT_EQ(LetterSpacing{NAN}, LetterSpacing{NAN});
  EXPECT_NE(LetterSpacing{0.5f}, LetterSpacing{NAN});

  Attrs f1 = a, f2 = a;
  f1.font_features.set(FeatureTag::of("liga"), 0);
  EXPECT_NE(f1, f2);
  f2.font_features.set(FeatureTag::of("liga"), 0);
  EXPECT_EQ(f1, f2);

  EXPECT_EQ(AttrsOwned::from(f1).as_attrs(), f1);
  EXPECT_EQ(CacheMetrics::from(16.5f, 20.0f).font_size(), 16.5f);
  EXPECT_EQ(CacheMetrics::from(16.5f, 20.0f).line_height(), 20.0f);
}

TEST(Attrs, LongNamesAreSharedByCopies) {
  FamilyOwned longer = FamilyOwned::from(Family::Name("A family name longer than any inline room"));
  FamilyOwned copy = longer;
  // Sharing is checked on the storage itself, since equality alone would also hold for a deep
  // copy.
  EXPECT_TRUE(copy.name.shares_with(longer.name));
  EXPECT_EQ(copy, longer);
  FamilyOwned shorter = FamilyOwned::from(Family::Name("Noto Sans"));
  EXPECT_EQ(shorter.name.view(), "Noto Sans");
}

TEST(Attrs, DecorationPresence) {
  TextDecoration d;
  EXPECT_FALSE(d.has_decoration());
  d.overline = true;
  EXPECT_TRUE(d.has_decoration());
  // Starting from a fresh value makes the next check rest on the underline alone, not on the
  // overline set before.
  d = TextDecoration{};
  d.underline = UnderlineStyle::Double;
  EXPECT_TRUE(d.has_decoration());
}

}  // namespace
}  // namespace lumbra_text::attrs
