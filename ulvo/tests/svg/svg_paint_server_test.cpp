/*
 * Builds small scenes whose fills refer to gradients and patterns, then inspects the resulting
 * draws and diagnostics. A fill ends up as a gradient key, a solid colour, a set of pattern tiles
 * or nothing, and the helpers key(), solid() and tiles() each read one of these from a draw.
 * Problems with a paint server are reported on the element that uses it, and a fallback colour can
 * take its place. Exceeded limits are reported on the root element instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg_scene_helpers.hpp"

namespace svg_paint_server_test {

using namespace ulvo::svg;
using namespace ulvo::svg::scene;
using svg_scene_testing::build;
using Strings = std::vector<std::string>;

// Returns null both when there is no paint and when the paint is a plain colour. The pointer is
// borrowed from the draw, so the built scene must stay alive while it is used.
const resources::GradientKey* key(const Draw& d) {
  if (!d.fill_paint) return nullptr;
  const auto* k = std::get_if<std::shared_ptr<const resources::GradientKey>>(&d.fill_paint->identity);
  return k ? k->get() : nullptr;
}

// Empty for a gradient as well as for no paint, so a test has to ask key() too in order to tell
// them apart.
std::optional<style::Color> solid(const Draw& d) {
  if (!d.fill_paint) return std::nullopt;
  const auto* c = std::get_if<style::Color>(&d.fill_paint->identity);
  return c ? std::optional<style::Color>(*c) : std::nullopt;
}

const char* STOPS = R"X(<stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/>)X";

TEST(SvgGradients, ReferencesFallbacksAndErrors) {
  struct Case {
    std::string defs;
    std::string fill;
    Strings diagnostics;
    std::optional<style::Color> solid;  // else a gradient or no paint
    // False together with an empty solid means that the draw has no paint at all.
    bool gradient;
  } cases[] = {
      {"", "url(#nothing)", {}, std::nullopt, false},
      {"", "url(#nothing) #0f0", {}, style::Color{0, 255, 0, 255}, false},
      {R"X(<linearGradient id="g" href="#gone"/>)X", "url(#g) #0f0", {}, style::Color{0, 255, 0, 255}, false},
      {R"X(<linearGradient id="g" href="gone"/>)X", "url(#g) #0f0", {"svg_invalid_value paint server #r"},
       style::Color{0, 255, 0, 255}, false},
      {R"X(<linearGradient id="g" href="#h"/><linearGradient id="h" href="#g"/>)X", "url(#g)",
       {"svg_reference_cycle gradient #r"}, std::nullopt, false},
      {R"X(<g id="g"/>)X", "url(#g) #0f0", {"svg_invalid_reference paint server type #r"}, style::Color{0, 255, 0, 255},
       false},
      {R"X(<linearGradient id="g" gradientUnits="user"/>)X", "url(#g)", {"svg_invalid_value paint server #r"},
       std::nullopt, false},
      {R"X(<linearGradient id="g" spreadMethod="Pad"/>)X", "url(#g)", {"svg_invalid_value paint server #r"},
       std::nullopt, false},
      {R"X(<linearGradient id="g"/>)X", "url(#g)", {}, std::nullopt, false},  // no stops: no paint
      {std::string(R"X(<linearGradient id="g">)X") + STOPS + "</linearGradient>", "url(#g)", {}, std::nullopt, true},
      {std::string(R"X(<radialGradient id="g" r="0" fx="bad">)X") + STOPS + "</radialGradient>", "url(#g)", {},
       style::Color{0, 0, 255, 255}, false},
      {std::string(R"X(<radialGradient id="g" r="-1">)X") + STOPS + "</radialGradient>", "url(#g)",
       {"svg_invalid_value paint server #r"}, std::nullopt, false},
      // A radial gradient that inherits the stops of a linear one stays radial.
      {std::string(R"X(<linearGradient id="l">)X") + STOPS + R"X(</linearGradient><radialGradient id="g" href="#l"/>)X",
       "url(#g)", {}, std::nullopt, true},
  };
  // A target that does not exist is passed over silently, while a malformed href, a wrong element
  // type or a cycle gives a diagnostic; the fallback colour applies in both situations when one is
  // written. A radius of 0 paints the last stop's colour, blue, and the bad fx beside it goes
  // unreported.
  for (const Case& c : cases) {
    const auto b = build(c.defs + R"X(<rect id="r" width="10" height="10" fill=")X" + c.fill + R"X("/>)X");
    ASSERT_TRUE(b) << c.defs;
    EXPECT_EQ(b->diagnostics(), c.diagnostics) << c.defs << " " << c.fill;
    // The rectangle keeps its draw even when its paint could not be resolved.
    ASSERT_EQ(b->scene.draws.size(), 1u) << c.defs;
    const Draw& d = b->scene.draws[0];
    EXPECT_EQ(solid(d), c.solid) << c.defs << " " << c.fill;
    EXPECT_EQ(key(d) != nullptr, c.gradient) << c.defs << " " << c.fill;
  }
}

TEST(SvgGradients, ChainsAndStops) {
  // A chain of 32 gradients resolves; 33 is a limit error that empties the scene.
  auto chain = [](int n) {
    // Only g0 has stops. Each later gradient points to the one before it and the rectangle uses
    // the last, so resolving the fill visits all n gradients.
    std::string s = R"X(<linearGradient id="g0"><stop offset="0"/><stop offset="1" stop-color="red"/></linearGradient>)X";
    for (int i = 1; i < n; ++i) s += fmt::format(R"X(<linearGradient id="g{}" href="#g{}"/>)X", i, i - 1);
    return s + fmt::format(R"X(<rect width="10" height="10" fill="url(#g{})"/>)X", n - 1);
  };
  auto b = build(chain(32));
  EXPECT_TRUE(b->diagnostics().empty());
  ASSERT_TRUE(key(b->scene.draws.at(0)));
  b = build(chain(33));
  EXPECT_EQ(b->diagnostics(), Strings{"svg_limit_exceeded max_reference_depth #root"});
  EXPECT_TRUE(b->scene.items.empty());
  // Offsets clamp and never decrease; the stops come from the href target, the coordinates
  // from the referring element.
  b = build(R"X(<linearGradient id="s" x2="0.5"><stop offset="0.6"/><stop offset="0.3"/><stop offset="120%"/></linearGradient>)X"
            R"X(<linearGradient id="g" href="#s" x1="0.25"/><rect width="10" height="10" fill="url(#g)"/>)X");
  const auto* k = key(b->scene.draws.at(0));
  ASSERT_TRUE(k);
  ASSERT_EQ(k->stops.size(), 3u);
  // 0.3 is raised to the 0.6 before it, and 120% is cut to 1. The first two are compared as floats
  // because 0.6 has no exact binary form.
  EXPECT_FLOAT_EQ(static_cast<float>(k->stops[0].first), 0.6f);
  EXPECT_FLOAT_EQ(static_cast<float>(k->stops[1].first), 0.6f);
  EXPECT_EQ(k->stops[2].first, 1.0);
  EXPECT_EQ(k->coords[0], 0.25);
  // g sets x1 but not x2, so x2 is inherited from s: index 0 holds g's own 0.25 and index 2 the
  // inherited 0.5.
  EXPECT_EQ(k->coords[2], 0.5);
  // The key names the gradient that the fill refers to, not the one that supplied the stops.
  EXPECT_EQ(k->node, b->id("g"));
  // A space before the percent sign or in front of the number is refused, just like text that is
  // no number.
  for (const char* bad : {"50 %", " 50%", "x"}) {
    b = build(fmt::format(R"X(<linearGradient id="g"><stop offset="{}"/></linearGradient><rect id="r" width="10" height="10" fill="url(#g)"/>)X", bad));
    EXPECT_EQ(b->diagnostics(), Strings{"svg_invalid_value paint server #r"}) << bad;
  }
  // The 4097th stop is a limit error.
  std::string stops;
  for (int i = 0; i < 4097; ++i) stops += "<stop/>";
  b = build(R"X(<linearGradient id="g">)X" + stops + R"X(</linearGradient><rect width="10" height="10" fill="url(#g)"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_limit_exceeded max_gradient_stops #root"});
  // objectBoundingBox on a horizontal line gives no paint; userSpaceOnUse a gradient.
  b = build(std::string(R"X(<linearGradient id="o">)X") + STOPS +
            R"X(</linearGradient><linearGradient id="u" href="#o" gradientUnits="userSpaceOnUse"/>)X"
            R"X(<line x2="50" fill="url(#o)"/><line x2="50" fill="url(#u)"/>)X");
  // The line has a bounding box of zero height, so box units cannot be mapped. The second gradient
  // inherits the same stops but measures in user space, which needs no box.
  EXPECT_FALSE(b->scene.draws.at(0).fill_paint);
  EXPECT_TRUE(key(b->scene.draws.at(1)));
}

// Draws that resolve the same gradient in the same frame share one key and one shader; equal
// scenes still compare equal by value.
TEST(SvgGradients, SharedWithinABuild) {
  std::string stops;
  // 4096 stops is the largest count accepted. With 500 rectangles, a key per draw would hold over
  // two million stops.
  for (int i = 0; i < 4096; ++i) stops += "<stop offset=\"" + std::to_string(i / 4096.0) + "\"/>";
  std::string body = R"X(<linearGradient id="g" gradientUnits="userSpaceOnUse">)X" + stops + "</linearGradient>";
  for (int i = 0; i < 500; ++i) body += R"X(<rect width="10" height="10" fill="url(#g)"/>)X";
  const auto a = build(body);
  ASSERT_EQ(a->scene.draws.size(), 500u);
  const auto* first = key(a->scene.draws.front());
  ASSERT_TRUE(first);
  // Compares addresses, so an equal copy of the key would fail.
  for (const Draw& d : a->scene.draws) EXPECT_EQ(key(d), first);
  const auto b = build(body);
  EXPECT_EQ(a->scene.draws.front(), b->scene.draws.front());
  // Another build makes its own key, so the draws above can be equal only if their comparison
  // looks through the pointer at the contents.
  EXPECT_NE(key(a->scene.draws.front()), key(b->scene.draws.front()));
}

// Gives 0 for no pattern and for a pattern without items; a test that needs the difference checks
// fill_pattern_items itself.
std::size_t tiles(const Draw& d) { return d.fill_pattern_items ? d.fill_pattern_items->size() : 0; }

TEST(SvgPatterns, TilesBudgetAndFallbacks) {
  const char* tile = R"X(<pattern id="p" width="10" height="10" patternUnits="userSpaceOnUse"><rect width="5" height="5"/></pattern>)X";
  // Tiles of 10 over 0..100 give 10 columns; over 5..105, 11.
  auto b = build(std::string(tile) + R"X(<rect width="100" height="10" fill="url(#p)" stroke-width="0"/><rect x="5" width="100" height="10" fill="url(#p)" stroke-width="0"/>)X", 200, 200);
  // The span from 5 to 105 touches the columns starting at 0, 10 and so on up to 100, which makes
  // 11.
  EXPECT_EQ(tiles(b->scene.draws.back()), 11u);
  // The pattern's content has draws of its own in the list, so the first rectangle is found by its
  // pattern items and not by position.
  const Draw& first_draw = *std::find_if(b->scene.draws.begin(), b->scene.draws.end(),
                                         [](const Draw& d) { return d.fill_pattern_items.has_value(); });
  EXPECT_EQ(tiles(first_draw), 10u);
  // Two paints of 60 cells each under a budget of 100 (as 40,000 twice under 65,536): the second
  // exceeds what the build has left.
  SvgLimits cells;
  // Each rectangle needs 6 columns by 10 rows. The first 60 cells fit and the second 60 would make
  // 120, so the budget is counted over the whole build and not per paint.
  cells.max_pattern_cells = 100;
  b = build(std::string(tile) + R"X(<rect width="60" height="100" fill="url(#p)" stroke-width="0"/><rect width="60" height="100" fill="url(#p)" stroke-width="0"/>)X", 100, 100, cells);
  EXPECT_EQ(b->diagnostics(), Strings{"svg_limit_exceeded max_pattern_cells #root"});
  // A pattern that sets a marker: a diagnostic and the fallback colour.
  b = build(R"X(<pattern id="p" width="10" height="10" style="marker-start: url(#m)"><rect width="5" height="5"/></pattern>)X"
            R"X(<rect id="r" width="20" height="20" fill="url(#p) #0f0"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_unsupported_value pattern content reference #r"});
  // The pattern is rejected as a whole and its rectangle content is not painted; the fallback
  // green takes over.
  EXPECT_EQ(solid(b->scene.draws.back()), (style::Color{0, 255, 0, 255}));
  // Only title and desc: nothing painted, no fallback, no diagnostic.
  b = build(R"X(<pattern id="p" width="10" height="10"><title/><desc/></pattern><rect id="r" width="20" height="20" fill="url(#p) #0f0"/>)X");
  EXPECT_TRUE(b->diagnostics().empty());
  // The optional is set but holds no tiles: the pattern counts as resolved, which is why the
  // fallback is not used.
  EXPECT_TRUE(b->scene.draws.back().fill_pattern_items);
  EXPECT_EQ(tiles(b->scene.draws.back()), 0u);
  EXPECT_FALSE(b->scene.draws.back().fill_paint);
  // A cycle in the pattern chain, and content that itself uses a pattern.
  b = build(R"X(<pattern id="p" href="#q"/><pattern id="q" href="#p"/><rect id="r" width="20" height="20" fill="url(#p)"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_reference_cycle pattern #r"});
  // A pattern inside pattern content is rejected even though nothing here forms a cycle, and the
  // diagnostic names the outer rectangle.
  b = build(std::string(tile) + R"X(<pattern id="n" width="10" height="10" patternUnits="userSpaceOnUse"><rect width="5" height="5" fill="url(#p)"/></pattern><rect id="r" width="20" height="20" fill="url(#n)"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_unsupported_value restricted resource content #r"});
}

}  // namespace svg_paint_server_test
