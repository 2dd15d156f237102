// Marker placements on paths, marker instances in scenes, and image elements.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/support/fs.hpp"
#include "svg_scene_helpers.hpp"
#include "ulvo/svg/markers.hpp"

namespace {

using namespace ulvo::svg::scene;
using svg_scene_testing::build;
using svg_scene_testing::build_with;
using ulvo::svg::markers::Placement;
constexpr double PI = std::numbers::pi;

// Parses with default limits. The check is an EXPECT because gtest's ASSERT macros return without
// a value and cannot be used in a function that returns one.
std::vector<Placement> placed(std::string_view d) {
  auto g = ulvo::svg::geometry::Geometry::parse(d, {});
  EXPECT_TRUE(g);
  return ulvo::svg::markers::placements(*g);
}

// Expected values are x, y, angle and kind, where kind is 0 for the start, 1 for a middle vertex
// and 2 for the end. A middle angle halves the turn between the incoming and outgoing directions:
// 0 and π/2 give π/4. In the closed triangle the last side runs at -3π/4, so the corner at (10,10)
// lies between π/2 and 5π/4, at 7π/8, and the shared first and last vertex between -3π/4 and 0, at
// -3π/8.
TEST(SvgMarkerPlacements, VerticesAnglesAndKinds) {
  struct Case {
    const char* d;
    std::vector<Placement> want;
  };
  // The other rows fix the edge cases. A segment of zero length borrows the direction of its
  // neighbour, a lone move gets both a start and an end, and with two subpaths the inner ends
  // count as middle vertices because start and end belong to the path as a whole.
  const std::vector<Case> cases = {
      {"M 0 0 L 10 0 L 10 10", {{0, 0, 0, 0}, {10, 0, PI / 4, 1}, {10, 10, PI / 2, 2}}},
      {"M 0 0 L 10 0 L 10 10 Z",
       {{0, 0, -3 * PI / 8, 0}, {10, 0, PI / 4, 1}, {10, 10, 7 * PI / 8, 1}, {0, 0, -3 * PI / 8, 2}}},
      {"M 0 0 L 0 0 L 10 0", {{0, 0, 0, 0}, {0, 0, 0, 1}, {10, 0, 0, 2}}},
      {"M 5 5", {{5, 5, 0, 0}, {5, 5, 0, 2}}},
      {"M 0 0 L 10 0 M 20 0 L 30 0", {{0, 0, 0, 0}, {10, 0, 0, 1}, {20, 0, 0, 1}, {30, 0, 0, 2}}},
      // The first control point equals the start: the start direction comes from the second.
      {"M 0 0 C 0 0 0 10 10 10", {{0, 0, PI / 2, 0}, {10, 10, 0, 2}}},
  };
  for (const Case& c : cases) {
    const auto got = placed(c.d);
    // Stops the test on a count mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.want.size()) << c.d;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.want[i].x, 1e-9) << c.d << " #" << i;
      EXPECT_NEAR(got[i].y, c.want[i].y, 1e-9) << c.d << " #" << i;
      EXPECT_NEAR(got[i].angle, c.want[i].angle, 1e-9) << c.d << " #" << i;
      EXPECT_EQ(got[i].kind, c.want[i].kind) << c.d << " #" << i;
    }
  }
}

// The path stores the arc as several cubics, but their joints must not become vertices: just
// (0,0), (20,0) and (30,0) are placed.
TEST(SvgMarkerPlacements, AnArcIsOneSegment) {
  const auto got = placed("M 0 0 A 10 10 0 0 1 20 0 L 30 0");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NEAR(got[1].x, 20, 1e-9);
  EXPECT_EQ(got[1].kind, 1);
  EXPECT_EQ(got[2].kind, 2);
}

// The draws of the marker instances of the first draw of the scene, as their owners' offsets.
std::size_t marker_groups(const Scene& scene) {
  // The search ends at the first draw that has markers; markers on later draws are not counted.
  for (const Draw& d : scene.draws)
    if (!d.markers.empty()) return d.markers.size();
  return 0;
}

// Returns a reference into the scene, so the scene must outlive it. std::get throws if the first
// marker item is not a Group.
const Group& first_marker(const Scene& scene) {
  for (const Draw& d : scene.draws)
    if (!d.markers.empty()) return std::get<Group>(d.markers.front().kind);
  // Static, so that the reference stays valid after the return. An empty group has no clip, which
  // the callers' checks can detect.
  static const Group none;
  return none;
}

// The reference point (2,2) is the centre of the 4 by 4 tile, so each instance is centred on its
// vertex, and userSpaceOnUse keeps its size independent of the stroke width.
constexpr const char* MARKER = R"X(<marker id="m" markerWidth="4" markerHeight="4" refX="2" refY="2" orient="auto"
  markerUnits="userSpaceOnUse"><rect width="4" height="4" fill="context-stroke"/></marker>)X";

TEST(SvgMarkerInstances, OnePerPlacementWithContextPaint) {
  auto b = build(std::string(MARKER) +
                 R"X(<path id="p" d="M 10 10 L 50 10 L 50 50" stroke="#00f" fill="none"
                   marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)X");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->diagnostics().empty()) << b->diagnostics().front();
  EXPECT_EQ(marker_groups(b->scene), 3u);
  // The marker's rect takes the path's stroke and hit-tests as the path.
  const Draw& path = b->scene.draws.back();
  EXPECT_EQ(path.owner, b->id("p"));
  const Group& g = first_marker(b->scene);
  // The marker sets no overflow, and the default clips its content to the marker's tile.
  ASSERT_TRUE(g.clip);
  // Groups do not hold draws themselves; a DrawRef is an index into the scene's draw list.
  const Draw& rect = b->scene.draws[std::get<DrawRef>(g.children.front().kind).index];
  EXPECT_EQ(rect.fill_paint, path.stroke_paint);
  EXPECT_EQ(rect.owner, b->id("p"));
  EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 50, 50), b->id("p"));
  // The middle vertex's marker is rotated by π/4 about (50, 10): its clip is a rotated square.
  const auto mid = std::get<Group>(path.markers[1].kind).clip->shapes.front().geometry.bounds();
  ASSERT_TRUE(mid);
  // A square of side 4 turned by 45 degrees is 4√2, about 5.66, wide, and its centre stays on the
  // vertex at x = 50.
  EXPECT_NEAR(mid->width, 4 * std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(mid->x + mid->width / 2, 50, 1e-6);
}

// Diagnostics name the path that refers to the marker, not the marker itself, and a failed marker
// leaves the path without that instance.
TEST(SvgMarkerInstances, ErrorsAndEmptyInstances) {
  struct Case {
    std::string body;
    std::vector<std::string> diagnostics;
    std::size_t instances;
  };
  const std::string path = R"X(<path id="p" d="M 10 10 L 50 10 L 50 50" stroke="#00f" )X";
  // In the first row the missing start marker costs one diagnostic, while the middle and end
  // markers are still placed, hence 2. In the second row the marker takes its scale from a stroke
  // width of 0, so it vanishes without a diagnostic.
  const std::vector<Case> cases = {
      {std::string(MARKER) + path + R"X(marker-start="url(#nope)" marker-mid="url(#m)" marker-end="url(#m)"/>)X",
       {"svg_missing_reference marker #p"}, 2},
      {R"X(<marker id="m"><rect width="3" height="3"/></marker>)X" + path + R"X(stroke-width="0" marker-end="url(#m)"/>)X",
       {}, 0},
      {R"X(<marker id="m" orient="1e13"><rect width="3" height="3"/></marker>)X" + path + R"X(marker-end="url(#m)"/>)X",
       {"svg_invalid_value geometry #p"}, 0},
      {R"X(<marker id="m" markerUnits="em"><rect width="3" height="3"/></marker>)X" + path + R"X(marker-end="url(#m)"/>)X",
       {"svg_invalid_value geometry #p"}, 0},
      {R"X(<marker id="m" markerWidth="-1"><rect width="3" height="3"/></marker>)X" + path + R"X(marker-end="url(#m)"/>)X",
       {"svg_invalid_value geometry #p"}, 0},
      {R"X(<marker id="m" mask="url(#x)"><rect width="3" height="3"/></marker>)X" + path + R"X(marker-end="url(#m)"/>)X",
       {"svg_unsupported_value marker content reference #p"}, 0},
      {R"X(<g id="m"/>)X" + path + R"X(marker-end="url(#m)"/>)X", {"svg_invalid_reference marker #p"}, 0},
      // Marker content is resource content: no markers of its own, no context paint outside.
      {R"X(<marker id="m"><rect width="3" height="3" marker-end="url(#m)"/></marker>)X" + path +
           R"X(marker-end="url(#m)"/>)X",
       {"svg_unsupported_value restricted resource content #p"}, 0},
  };
  for (const Case& c : cases) {
    auto b = build(c.body);
    ASSERT_TRUE(b) << c.body;
    EXPECT_EQ(b->diagnostics(), c.diagnostics) << c.body;
    EXPECT_EQ(marker_groups(b->scene), c.instances) << c.body;
  }
}

TEST(SvgMarkerInstances, OrientAndOverflow) {
  // Reads the rotation back from the scene: the first two points of the clip are the tile's top
  // edge, which runs along x before the marker is turned. The path starts out along x as well, so
  // the angle found is due to orient alone.
  auto angle_of = [](const std::string& marker) {
    auto b = build(marker + R"X(<path d="M 10 10 L 50 10 L 50 50" stroke="#00f" marker-start="url(#m)"/>)X");
    const auto& shape = first_marker(b->scene).clip->shapes.front().geometry;
    const auto first = shape.path.elements()[0].p[0], second = shape.path.elements()[1].p[0];
    return std::atan2(second.y - first.y, second.x - first.x);
  };
  const std::string rect = R"X(<rect width="3" height="3"/></marker>)X";
  // The start direction is 0, and auto-start-reverse turns a start marker by half a circle. In the
  // cases below a number without a unit is read as degrees.
  EXPECT_NEAR(angle_of(R"X(<marker id="m" orient="auto-start-reverse">)X" + rect), PI, 1e-9);
  EXPECT_NEAR(angle_of(R"X(<marker id="m" orient="1rad">)X" + rect), 1, 1e-9);
  EXPECT_NEAR(angle_of(R"X(<marker id="m" orient="90">)X" + rect), PI / 2, 1e-9);

  // Reports whether the instance has a clip: visible drops it, while auto keeps it.
  auto clipped = [](const char* overflow) {
    auto b = build(fmt::format(R"X(<marker id="m" style="overflow: {}"><rect width="3" height="3"/></marker>
      <path d="M 10 10 L 50 10" stroke="#00f" marker-end="url(#m)"/>)X", overflow));
    return first_marker(b->scene).clip.has_value();
  };
  EXPECT_FALSE(clipped("visible"));
  EXPECT_TRUE(clipped("auto"));
}

// An opaque white image with four bytes per pixel. The width is widened to size_t first so that
// the product is not computed in 32 bits.
std::shared_ptr<const ulvo::assets::Image> image(std::uint32_t w, std::uint32_t h) {
  auto img = std::make_shared<ulvo::assets::Image>();
  img->width = w;
  img->height = h;
  img->pixels.assign(std::size_t{w} * h * 4, 255);
  return img;
}

TEST(SvgImages, HrefLookupAndPlacement) {
  const ImageAssets assets = {{"pic.png", image(200, 100)}};
  struct Case {
    const char* body;
    std::vector<std::string> diagnostics;
    std::optional<ulvo::svg::geometry::Bounds> covers;  // image rectangle in user space
  };
  // In the first row the 200 by 100 image is scaled by 0.5 to fit the 100 by 100 box; the spare 50
  // units of height are split, so y is 20 + 25 = 45. In the third row 50% of the viewport width of
  // 200 is 100. An image without a size paints nothing and gives no diagnostic.
  const std::vector<Case> cases = {
      {R"X(<image id="i" href="pic.png" x="10" y="20" width="100" height="100"/>)X", {},
       ulvo::svg::geometry::Bounds{10, 45, 100, 50}},
      {R"X(<image id="i" href="pic.png" x="10" y="20" width="100" height="100" preserveAspectRatio="none"/>)X", {},
       ulvo::svg::geometry::Bounds{10, 20, 100, 100}},
      {R"X(<image id="i" href="pic.png" width="50%" height="50" preserveAspectRatio="none"/>)X", {},
       ulvo::svg::geometry::Bounds{0, 0, 100, 50}},
      {R"X(<image id="i" href="pic.png"/>)X", {}, std::nullopt},
      {R"X(<image id="i" href="https://example.org/pic.png" width="10" height="10"/>)X",
       {"svg_forbidden_url image href #i"}, std::nullopt},
      {R"X(<image id="i" href="other.png" width="10" height="10"/>)X", {"svg_missing_asset image href #i"},
       std::nullopt},
      {R"X(<image id="i" width="10" height="10"/>)X", {"svg_invalid_value image href #i"}, std::nullopt},
      {R"X(<image id="i" href="pic.png" width="-1" height="10"/>)X", {"svg_invalid_value geometry #i"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto b = build_with(c.body, assets, nullptr, 200, 100);
    ASSERT_TRUE(b) << c.body;
    EXPECT_EQ(b->diagnostics(), c.diagnostics) << c.body;
    // An element that paints no image may leave no draw at all or a draw without an image; both
    // are accepted.
    const Draw* draw = b->scene.draws.empty() ? nullptr : &b->scene.draws.front();
    if (!c.covers) {
      EXPECT_TRUE(!draw || !draw->image) << c.body;
      continue;
    }
    ASSERT_TRUE(draw && draw->image) << c.body;
    EXPECT_TRUE(draw->stroke_geometry().empty());
    EXPECT_FALSE(draw->fill_paint);
    // The placement maps image pixels to user space, so the pixel rectangle of 200 by 100 is sent
    // through it to find the area covered.
    const auto r = Geometry::rectangle(0, 0, 200, 100, 0, 0).transformed(draw->image->placement).bounds();
    EXPECT_NEAR(r->x, c.covers->x, 1e-9) << c.body;
    EXPECT_NEAR(r->y, c.covers->y, 1e-9) << c.body;
    EXPECT_NEAR(r->width, c.covers->width, 1e-9) << c.body;
    EXPECT_NEAR(r->height, c.covers->height, 1e-9) << c.body;
  }
}

TEST(SvgImages, PaintedInsideTheirRectangleAndPicked) {
  // Two pixels by one in a 40 by 40 box scale by 20 to 40 by 20, and centring leaves 10 units free
  // above and below.
  const ImageAssets assets = {{"pic.png", image(2, 1)}};
  auto b = build_with(R"X(<image id="i" href="pic.png" x="10" y="20" width="40" height="40"/>)X", assets, nullptr);
  ASSERT_TRUE(b);
  auto p = Scene::rasterize(b->scene, 100, 100, {}, 1, 0, 0, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pixel(30, 35)[3], 255);  // the image covers y 30 to 50
  EXPECT_EQ(p->pixel(30, 25)[3], 0);
  EXPECT_EQ(p->pixel(5, 35)[3], 0);
  EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 30, 25), b->id("i"));  // the element's rectangle
  // The element spans x from 10 to 50, so 60 misses it.
  EXPECT_FALSE(Scene::pick_items(b->scene, b->scene.items, 60, 25));
}

// The image store's rasters are the image assets as they are.
TEST(SvgImages, FromTheImageStore) {
  ulvo::assets::ImageStore store;
  auto bytes = platform::fs::read_file(std::string(PEL_TEST_DATA_DIR) + "/images/interlaced.png", 1u << 20);
  ASSERT_TRUE(bytes);
  const auto size = store.insert("pics/interlaced.png", *bytes);
  ASSERT_TRUE(size);
  auto b = build_with(R"X(<image id="i" href="pics/interlaced.png" width="100" height="100" preserveAspectRatio="none"/>)X",
                      store.rasters(), nullptr);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->diagnostics().empty());
  ASSERT_TRUE(b->scene.draws.front().image);
  // Compares pointers: the draw shares the store's image and does not hold a copy.
  EXPECT_EQ(b->scene.draws.front().image->image, store.get("pics/interlaced.png"));
  auto p = Scene::rasterize(b->scene, 100, 100, {}, 1, 0, 0, 1);
  ASSERT_TRUE(p);
  // The first four bytes are the channels of the top-left pixel; a difference of up to 2 levels is
  // allowed after drawing.
  const auto& img = *store.get("pics/interlaced.png");
  // The top-left pixel of the image fills the top-left corner of the rectangle.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(p->pixel(0, 0)[k], img.pixels[k], 2) << k;
}

}  // namespace
