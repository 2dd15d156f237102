/*
 * Parses path data, point lists, lengths, viewBox values and transform lists, builds basic shapes,
 * and compares the results with values worked out by hand. Parsers return either a value or an
 * error, so a failing input is checked by its exact error: bad geometry or the name of the limit
 * that was passed. Limits travel as an argument; a test that needs a tight one makes its own
 * SvgLimits and leaves the shared default alone. Path results are compared by a string of verbs
 * plus single points.
 */
#include "ulvo/svg/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "svg_helpers.hpp"

namespace svg_geometry_test {

using namespace ulvo::svg;
using namespace ulvo::svg::geometry;
using platform::geom::PathEl;
using platform::geom::Verb;

const SvgLimits L;

// One letter per element. The enum value indexes the string, so the letters must stay in the order
// in which Verb declares its enumerators.
std::string verbs(const Geometry& g) {
  std::string s;
  for (const PathEl& el : g.path.elements()) s += "MLQCZ"[static_cast<int>(el.verb)];
  return s;
}

TEST(PathData, ElementsAndCommandEnds) {
  struct Case {
    const char* d;
    const char* verbs;
    // Running element counts, one after each command that added something: "M Q T z" gives 1, 2,
    // 3, 4, while an arc that adds nothing leaves no entry.
    std::vector<std::uint64_t> ends;
  } cases[] = {
      {"M0 0 L10 10", "ML", {1, 2}},
      {"", "", {}},
      {" \n\t", "", {}},
      {"M0 0 A5 5 0 0 1 0 0 L1 1", "ML", {1, 2}},  // arc to its own start adds nothing
      {"M0 0 A0 5 0 0 1 10 0", "ML", {1, 2}},      // a zero radius is a line
      {"M0 0 Q5 5 10 0 T20 0 z", "MQQZ", {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const auto g = Geometry::parse(c.d, L);
    ASSERT_TRUE(g) << c.d;
    EXPECT_EQ(verbs(*g), c.verbs) << c.d;
    EXPECT_EQ(*g->command_ends, c.ends) << c.d;
  }
  const auto rel = Geometry::parse("m10 10 l5 0", L);
  EXPECT_EQ(rel->path.elements()[1], PathEl::line_to({15, 10}));
  // A smooth quadratic reflects the previous control point; T's computed control counts.
  const auto q = Geometry::parse("M0 0 Q5 5 10 0 T20 0 T30 0", L);
  // (5,5) mirrored about the current point (10,0) is (15,-5); the next T mirrors that about (20,0)
  // and gets (25,5).
  EXPECT_EQ(q->path.elements()[2].p[0], (Point{15, -5}));
  EXPECT_EQ(q->path.elements()[3].p[0], (Point{25, 5}));
  // Another family in between resets the reflection.
  const auto s = Geometry::parse("M0 0 C1 1 2 2 3 3 L4 4 S5 5 6 6", L);
  // After the L there is no cubic control point to mirror, so the first control falls on the
  // current point (4,4).
  EXPECT_EQ(s->path.elements()[3].p[0], (Point{4, 4}));
  // An arc becomes cubics but one command end.
  const auto arc = Geometry::parse("M0 0 A10 10 0 0 1 20 0", L);
  EXPECT_GT(arc->path.size(), 2u);
  EXPECT_EQ(arc->command_ends->size(), 2u);
}

// A packed path gives back every element it was made from, and its transform maps the points
// exactly as the unpacked path's does, for every verb and around closes and repeated moves.
TEST(PathData, PackedPathsUnpackAsTheyWere) {
  // Values such as 1000/7 have no exact binary form, so a transform that rounds in another order
  // can show up in the bitwise comparison.
  const Affine m{0.3, -1.7, 2.9, 0.1, 1e3 / 7, -5.5};
  for (const char* d : {"", "M1 2", "M0 0 L10 10 H3 V-4 Z", "M0.1 0.2 Q5 5 10 0 T20 0 z M3 3 m1 1 l2 2",
                        "M0 0 C1 1 2 2 3 3 S5 5 6 6 A10 7 30 1 0 20 0 Z Z"}) {
    const auto g = Geometry::parse(d, L);
    ASSERT_TRUE(g) << d;
    const PackedPath packed(g->path);
    EXPECT_EQ(packed.size(), g->path.size()) << d;
    EXPECT_EQ(packed.empty(), g->path.empty()) << d;
    const BezPath back = packed.unpacked();
    ASSERT_EQ(back.size(), g->path.size()) << d;
    const BezPath mapped = packed.transformed(m), expected = g->path.transformed(m);
    for (std::size_t i = 0; i < back.size(); ++i) {
      const PathEl &a = back.elements()[i], &b = g->path.elements()[i];
      const PathEl &ma = mapped.elements()[i], &mb = expected.elements()[i];
      EXPECT_EQ(a.verb, b.verb) << d << " " << i;
      EXPECT_EQ(ma.verb, mb.verb) << d << " " << i;
      // Only the points that the verb uses are compared; the other slots of p carry no meaning.
      for (int k = 0; k < b.point_count(); ++k) {
        // Bit for bit, not within a tolerance.
        EXPECT_EQ(std::memcmp(&a.p[k], &b.p[k], sizeof(Point)), 0) << d << " " << i;
        EXPECT_EQ(std::memcmp(&ma.p[k], &mb.p[k], sizeof(Point)), 0) << d << " " << i;
      }
    }
    EXPECT_EQ(packed.bounds(), g->bounds()) << d;
    EXPECT_EQ(packed, PackedPath(back)) << d;
  }
  // Both paths have the same coordinates and differ in the second command, so equality has to look
  // at verbs as well as points.
  EXPECT_NE(PackedPath(Geometry::parse("M0 0 L1 1", L)->path), PackedPath(Geometry::parse("M0 0 M1 1", L)->path));
}

TEST(PathData, Errors) {
  const Error geom = invalid_geometry();
  std::string many = "M0 0";
  // With the opening M this makes 65537 commands. The variant ending in X must give the same limit
  // error, which shows that the count stops the parse before the bad letter is reached.
  for (int i = 0; i < 65536; ++i) many += "L1 1";
  std::string many_then_bad = many + "X";
  struct Case {
    std::string d;
    Error error;
  } cases[] = {
      {"M0 0 L", geom},
      {"M0 0 A-1 5 0 0 1 10 0", geom},
      {"M2e12 0", geom},
      {"M9e11 0 l9e11 0", geom},  // the current point 1.8e12 is still within max_length
      {many, limit("max_path_commands_per_path")},
      {many_then_bad, limit("max_path_commands_per_path")},
      {std::string(65537, ' '), limit("max_attribute_bytes")},
  };
  for (const Case& c : cases) {
    SvgLimits roomy;
    // The command cases are about 262,000 bytes long and need the larger limit to get as far as
    // counting commands. The 65537 spaces stay below 70000, so they keep the default and fail on
    // length.
    if (c.d.size() > 70000) roomy.max_attribute_bytes = 1 << 20;  // room for 65537 commands
    const auto g = Geometry::parse(c.d, roomy);
    // The error in this row is not used. Each written number is in range and the sum is accepted,
    // whereas 2e12 written out directly is refused.
    if (c.d == "M9e11 0 l9e11 0") {
      EXPECT_TRUE(g);
      continue;
    }
    ASSERT_FALSE(g) << c.d.substr(0, 40);
    EXPECT_EQ(g.error(), c.error) << c.d.substr(0, 40);
  }
  // The current point is bounded by max_length.
  SvgLimits tight;
  tight.max_length = 10;
  // 5 + 6 = 11 passes the limit of 10 although both written numbers are below it.
  EXPECT_EQ(Geometry::parse("M5 0 l6 0", tight).error(), geom);
  // The subdivision budget stops an arc's cubics.
  tight = SvgLimits{};
  // The arc joins two points 1 apart on a circle of radius 10 the long way round, about 354
  // degrees, which takes more than three cubics.
  tight.max_subdivisions = 3;
  EXPECT_EQ(Geometry::parse("M0 0 A10 10 0 1 1 0 1", tight).error(), limit("max_subdivisions"));
}

TEST(Polylines, PairsAndLimits) {
  const auto g = Geometry::polyline("0,0 10,0 10,10", true, L);
  ASSERT_TRUE(g);
  EXPECT_EQ(verbs(*g), "MLLZ");
  // Point lists carry no command ends, unlike parsed paths and rectangles.
  EXPECT_FALSE(g->command_ends);
  EXPECT_EQ(Geometry::polyline("0 0 1 1 2", false, L).error(), invalid_geometry());
  // Closing an empty list must not leave a lone Z behind.
  EXPECT_TRUE(Geometry::polyline("", true, L)->empty());
  SvgLimits two;
  two.max_point_pairs = 2;
  EXPECT_EQ(Geometry::polyline("0 0 1 1 2 2", false, two).error(), limit("max_point_pairs"));
}

TEST(Shapes, RectanglesCirclesEllipses) {
  EXPECT_TRUE(Geometry::rectangle(0, 0, 0, 5, 0, 0).empty());
  // A zero rx turns off rounding even though ry is 3, so the outline has no curves.
  EXPECT_EQ(verbs(Geometry::rectangle(0, 0, 10, 4, 0, 3)), "MLLLZ");
  // ry clamps to 2, rx stays 3: the top edge runs from 3 to 7.
  const Geometry r = Geometry::rectangle(0, 0, 10, 4, 3, 3);
  EXPECT_EQ(r.path.elements()[0], PathEl::move_to({3, 0}));
  EXPECT_EQ(r.path.elements()[1], PathEl::line_to({7, 0}));
  const auto b = r.bounds();
  EXPECT_NEAR(b->height, 4, 1e-9);
  EXPECT_TRUE(r.command_ends);
  EXPECT_TRUE(Geometry::circle(0, 0, 0).empty());
  const auto c = Geometry::circle(5, 5, 5).bounds();
  EXPECT_NEAR(c->x, 0, 1e-9);
  EXPECT_NEAR(c->width, 10, 1e-9);
  // A negative radius gives an empty shape here, not an error.
  EXPECT_TRUE(Geometry::ellipse(0, 0, 3, -1).empty());
  EXPECT_NEAR(Geometry::circle(0, 0, 1).path_length(), 2 * M_PI, 1e-6);
}

TEST(Shapes, Containment) {
  const Geometry sq = Geometry::rectangle(0, 0, 10, 10, 0, 0);
  // True selects the even-odd rule and false the nonzero rule; a single square must answer alike
  // under both.
  for (bool eo : {false, true}) {
    EXPECT_TRUE(sq.contains(eo, 10, 5));  // on the outline
    EXPECT_TRUE(sq.contains(eo, 5, 5));
    EXPECT_FALSE(sq.contains(eo, 11, 5));
  }
  // Two nested squares drawn the same way.
  const auto nested = Geometry::parse("M0 0 H30 V30 H0 Z M10 10 H20 V20 H10 Z", L);
  EXPECT_TRUE(nested->contains(true, 5, 5));
  EXPECT_TRUE(nested->contains(false, 5, 5));
  // (15,15) is inside both squares, so its winding number is 2: even, hence outside for even-odd,
  // but not zero, hence inside for nonzero.
  EXPECT_FALSE(nested->contains(true, 15, 15));
  EXPECT_TRUE(nested->contains(false, 15, 15));
  EXPECT_FALSE(Geometry{}.contains(false, 0, 0));
  // An open path is closed for filling.
  const auto open = Geometry::parse("M0 0 L10 0 L10 10", L);
  // The closed path is wrapped in a Geometry without command ends just so that verbs() can read
  // it.
  EXPECT_EQ(verbs(Geometry{open->fill_path(), {}}), "MLLZ");
  EXPECT_TRUE(open->contains(false, 8, 2));
}

TEST(Lengths, UnitsAndBounds) {
  struct Case {
    const char* text;
    double value;  // NaN: error
  } cases[] = {
      {"2em", 32}, {"50%", 150}, {"1in", 96}, {"1ex", 8}, {"3pc", 48}, {"2.54cm", 96},
      {"2 em", NAN}, {"2em ", NAN}, {"2e12", NAN}, {"", NAN},
  };
  for (const Case& c : cases) {
    // 300 is the base for percentages and 16 the font size: 50% is 150, 2em is 32 and 1ex is half
    // an em, 8.
    const auto v = length(c.text, L, 300, 16);
    // NaN never equals itself, so the error rows have to be found with isnan.
    if (std::isnan(c.value)) {
      EXPECT_EQ(v.error(), invalid_geometry()) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text;
      EXPECT_NEAR(*v, c.value, 1e-9) << c.text;
    }
  }
}

TEST(ViewBox, AlignmentAndErrors) {
  struct Case {
    const char* box;
    const char* par;
    Affine expected;
  } cases[] = {
      {"0 0 100 50", "", {2, 0, 0, 2, 0, 50}},
      {"0 0 100 50", "xMinYMin slice", {4, 0, 0, 4, 0, 0}},
      {"0 0 100 50", "none", {2, 0, 0, 4, 0, 0}},
      {"10,10,100,50", "xMaxYMax", {2, 0, 0, 2, -20, 80}},
  };
  for (const Case& c : cases) {
    // The viewport is 200 by 200. For a 100 by 50 box the ratios are 2 and 4: the default takes
    // the smaller and centres the spare 100 units, giving an offset of 50; slice takes the larger;
    // none keeps both. With the origin at 10,10 and xMaxYMax the offsets are -20 and -20 + 100 =
    // 80.
    const auto m = viewbox(c.box, c.par, L, 200, 200);
    // Two layers: the outer one says that the text parsed, the inner one that a mapping exists.
    ASSERT_TRUE(m && *m) << c.box << " " << c.par;
    EXPECT_EQ(**m, c.expected) << c.box << " " << c.par;
  }
  // A zero-sized box or viewport is valid input without a mapping, so it yields an empty optional
  // and no error.
  EXPECT_EQ(*viewbox("0 0 0 50", "", L, 200, 200), std::nullopt);
  EXPECT_EQ(*viewbox("0 0 10 50", "", L, 0, 200), std::nullopt);
  for (const char* bad : {"0 0 -1 50", "0 0 100", "0 0 1 1 1", "0 0 1e13 1"})
    EXPECT_EQ(viewbox(bad, "", L, 200, 200).error(), invalid_geometry()) << bad;
  // none takes no second keyword here, keywords are case-sensitive, and nothing may follow meet or
  // slice.
  for (const char* bad : {"none meet", "none slice", "xMidYMid fit", "xmidymid", "xMidYMid meet x"})
    EXPECT_EQ(viewbox("0 0 1 1", bad, L, 200, 200).error(), invalid_geometry()) << bad;
}

TEST(Transforms, ListsComposeLeftToRight) {
  const auto m = transform("translate(10) scale(2)", L);
  // The rightmost item acts on the point first: (1,1) is scaled to (2,2), then moved to (12,2).
  EXPECT_EQ(*m * (Point{1, 1}), (Point{12, 2}));
  const auto r = transform("rotate(90)", L);
  EXPECT_NEAR(r->a, 0, 1e-12);
  EXPECT_NEAR(r->b, 1, 1e-12);
  EXPECT_NEAR(r->c, -1, 1e-12);
  // rotate about a centre keeps the centre in place.
  const auto rc = transform("rotate(90 10 10)", L);
  const Point p = *rc * (Point{10, 10});
  EXPECT_NEAR(p.x, 10, 1e-9);
  EXPECT_NEAR(p.y, 10, 1e-9);
  EXPECT_EQ(*transform("", L), Affine{});
  std::string many;
  for (int i = 0; i < 257; ++i) many += "scale(1) ";
  EXPECT_EQ(transform(many, L).error(), limit("max_transforms"));
  // Each item is 9 characters with its space, so cutting 9 leaves 256, the largest count accepted.
  EXPECT_TRUE(transform(many.substr(9), L));
  // In the last string each factor is accepted alone, but their product of 1e16 is out of range,
  // so the combined matrix is checked too.
  for (const char* bad : {"scale(", "translate(2e12)", "skewX(90)", "scale(1e8) scale(1e8)"})
    EXPECT_EQ(transform(bad, L).error(), invalid_geometry()) << bad;
}

}  // namespace svg_geometry_test
