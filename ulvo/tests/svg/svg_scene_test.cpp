#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg_scene_helpers.hpp"

namespace svg_scene_test {

using namespace ulvo::svg;
using namespace ulvo::svg::scene;
using svg_scene_testing::build;
using svg_scene_testing::Built;
using Strings = std::vector<std::string>;

// The draws the items reach (a left-out element may leave its record unreferenced).
std::size_t reachable(const std::vector<Item>& items) {
  std::size_t n = 0;
  for (const Item& i : items) {
    if (const auto* g = std::get_if<Group>(&i.kind)) n += reachable(g->children);
    n += std::holds_alternative<DrawRef>(i.kind);
  }
  return n;
}

TEST(SvgWalk, DiagnosticsAndWhatStillDraws) {
  struct Case {
    std::string body;
    Strings diagnostics;
    std::size_t draws;
  } cases[] = {
      {R"X(<g display="none"><rect width="-1" height="1"/></g><rect width="5" height="5"/>)X", {}, 1},
      {R"X(<symbol><rect width="5" height="5"/></symbol>)X", {}, 0},
      {R"X(<g id="a"><use id="u" href="#a"/></g><rect width="5" height="5"/>)X", {"svg_reference_cycle use #u"}, 1},
      {R"X(<use id="u" href="#v"/><use id="v" href="#r"/><rect id="r" width="5" height="5"/>)X",
       {"svg_invalid_reference use target #u"}, 2},
      {R"X(<linearGradient id="g"/><use id="u" href="#g"/>)X", {"svg_invalid_reference use target #u"}, 0},
      {R"X(<use id="u"/><use id="v" href="r"/><use id="w" href="#nowhere"/>)X",
       {"svg_invalid_reference use href #u", "svg_invalid_reference use href #v", "svg_missing_reference use #w"}, 0},
      {R"X(<blink id="b"/><circle r="3"/>)X", {"svg_unsupported_element element #b"}, 1},
      {R"X(<div id="d" xmlns="ulvo:document:1"/><circle r="3"/>)X", {"svg_unsupported_element foreign namespace #d"}, 1},
      {R"X(<svg id="n" height="-5"><rect width="5" height="5"/></svg>)X", {"svg_invalid_value geometry #n"}, 0},
      {R"X(<svg viewBox="0 0 0 5"><rect width="5" height="5"/></svg>)X", {}, 0},
      {R"X(<rect id="a" width="1" height="1"/><rect id="a" width="1" height="1"/><rect id="a" width="1" height="1"/><use id="u" href="#a"/>)X",
       {"svg_duplicate_id id #a", "svg_missing_reference use #u"}, 3},
      {R"X(<rect id="r" width="5" height="5" clip-path="url(#g)"/><g id="g"/>)X", {"svg_invalid_reference clipPath #r"}, 0},
      {R"X(<rect id="r" width="5" height="5" fill="context-fill"/>)X", {"svg_invalid_value context paint outside marker #r"}, 1},
      {R"X(<rect id="r" width="5" height="5" pathLength="0"/>)X", {"svg_invalid_value geometry #r"}, 0},
      {R"X(<rect id="r" width="5" height="5" rx="-1"/>)X", {"svg_invalid_value geometry #r"}, 0},
      {R"X(<rect id="r" width="5" height="5" mask="url(#g)"/><g id="g"/>)X", {"svg_invalid_reference mask #r"}, 0},
      {R"X(<mask id="m" style="marker-end: url(#x)"/><rect id="r" width="5" height="5" mask="url(#m)"/>)X",
       {"svg_unsupported_value mask content reference #r"}, 0},
      {R"X(<mask id="m"><rect width="5" height="5" mask="url(#m)"/></mask><rect id="r" width="5" height="5" mask="url(#m)"/>)X",
       {"svg_unsupported_value restricted resource content #r"}, 0},
  };
  for (const Case& c : cases) {
    const auto b = build(c.body);
    ASSERT_TRUE(b) << c.body;
    EXPECT_EQ(b->diagnostics(), c.diagnostics) << c.body;
    EXPECT_EQ(reachable(b->scene.items), c.draws) << c.body;
  }
}

TEST(SvgWalk, LimitErrorsEmptyTheScene) {
  // 33 nested use instances.
  std::string chain = R"X(<use href="#g0"/>)X";
  for (int i = 0; i < 33; ++i) chain += fmt::format(R"X(<g id="g{}"><use href="#g{}"/></g>)X", i, i + 1);
  chain += R"X(<g id="g33"><rect width="5" height="5"/></g>)X";
  auto b = build(chain);
  EXPECT_EQ(b->diagnostics(), Strings{"svg_limit_exceeded max_reference_depth #root"});
  EXPECT_TRUE(b->scene.items.empty());
  EXPECT_TRUE(b->scene.draws.empty());
  EXPECT_TRUE(b->scene.geometry.empty());
  // 100,001 nodes.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "<g/>";
  b = build(many);
  ASSERT_EQ(b->scene.diagnostics.size(), 1u);
  EXPECT_EQ(b->scene.diagnostics[0].detail, "max_nodes");
  EXPECT_TRUE(b->scene.items.empty());
  // Too many draws.
  SvgLimits few;
  few.max_instances_and_draw_records = 2;
  b = build(R"X(<rect width="1" height="1"/><rect width="1" height="1"/><rect width="1" height="1"/>)X", 100, 100, few);
  EXPECT_EQ(b->diagnostics(), Strings{"svg_limit_exceeded max_instances_and_draw_records #root"});
}

// The walk recurses through groups, use, masks and patterns; at depth 127 it still builds (and
// the stack holds, under the sanitizers too), at 128 it stops with the limit.
TEST(SvgWalk, DepthBound) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 1; i < depth; ++i) s += i % 2 ? "<g>" : R"X(<svg width="100" height="100">)X";
    s += R"X(<rect width="5" height="5"/>)X";
    for (int i = depth - 1; i >= 1; --i) s += i % 2 ? "</g>" : "</svg>";
    return s;
  };
  auto b = build(nested(127));
  EXPECT_TRUE(b->diagnostics().empty());
  EXPECT_EQ(b->scene.draws.size(), 1u);
  b = build(nested(128));
  ASSERT_EQ(b->scene.diagnostics.size(), 1u);
  EXPECT_EQ(b->scene.diagnostics[0].detail, std::string("max_depth"));
  // Through use and masks: the depth counts every level.
  // root 0, three groups, the use at 4, its target at 5: nested(n) puts the rect at n + 5.
  auto via_use = [&](int n) {
    return R"X(<defs><g id="t">)X" + nested(n) + R"X(</g></defs><g><g><g><use href="#t"/></g></g></g>)X";
  };
  b = build(via_use(122));
  EXPECT_TRUE(b->diagnostics().empty());
  EXPECT_EQ(b->scene.draws.size(), 1u);
  b = build(via_use(123));
  ASSERT_EQ(b->scene.diagnostics.size(), 1u);
  EXPECT_EQ(b->scene.diagnostics[0].detail, std::string("max_depth"));
}

std::size_t groups(const std::vector<Item>& items) {
  std::size_t n = 0;
  for (const Item& i : items)
    if (const auto* g = std::get_if<Group>(&i.kind)) n += 1 + groups(g->children);
  return n;
}

TEST(SvgWalk, GroupsOnlyWhereNeeded) {
  EXPECT_EQ(groups(build(R"X(<g><rect width="5" height="5"/></g>)X")->scene.items), 0u);
  EXPECT_EQ(groups(build(R"X(<g opacity="0.5"><rect width="5" height="5"/></g>)X")->scene.items), 1u);
  // The root's own opacity is the box's, painted by the painter.
  auto b = build(R"X(<rect width="5" height="5"/>)X");
  EXPECT_EQ(groups(b->scene.items), 0u);
  // A nested viewport with a clip path: the clip path's group around the viewport clip's.
  b = build(R"X(<clipPath id="c"><rect width="3" height="3"/></clipPath><svg width="50" height="50" clip-path="url(#c)"><rect width="5" height="5"/></svg>)X");
  ASSERT_EQ(b->scene.items.size(), 1u);
  const auto& outer = std::get<Group>(b->scene.items[0].kind);
  ASSERT_TRUE(outer.clip);
  EXPECT_EQ(outer.clip->node, b->id("c"));
  const auto& inner = std::get<Group>(outer.children.at(0).kind);
  ASSERT_TRUE(inner.clip);
  EXPECT_FALSE(inner.clip->node);
  EXPECT_EQ(inner.clip->shapes[0].geometry.bounds()->width, 50);
}

TEST(SvgWalk, SymbolsThroughUse) {
  auto b = build(R"X(<symbol id="s"><rect width="80" height="10"/></symbol><use id="u" href="#s" width="50"/>)X");
  ASSERT_EQ(b->scene.draws.size(), 1u);
  EXPECT_EQ(b->scene.draws[0].owner, b->id("u"));
  const auto& clip = std::get<Group>(b->scene.items.at(0).kind).clip;
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->shapes[0].geometry.bounds()->width, 50);
  b = build(R"X(<symbol id="s" style="overflow: visible"><rect width="80" height="10"/></symbol><use href="#s" width="50"/>)X");
  EXPECT_TRUE(std::holds_alternative<DrawRef>(b->scene.items.at(0).kind));
  // Instantiated content inherits from the use element, not from where it stands.
  b = build(R"X(<g fill="red"><rect id="r" width="5" height="5"/></g><use href="#r" fill="blue"/>)X");
  ASSERT_EQ(b->scene.draws.size(), 2u);
  EXPECT_EQ(std::get<style::Color>(b->scene.draws[1].fill_paint->identity), (style::Color{0, 0, 255, 255}));
  EXPECT_FALSE(b->scene.draws[1].shape);
  EXPECT_TRUE(b->scene.draws[0].shape);
}

TEST(SvgShapes, DrawRecordsAndStrokes) {
  auto b = build(R"X(<rect id="z" width="0" height="5"/><circle id="c" r="50%"/>)X", 300, 400);
  ASSERT_EQ(b->scene.draws.size(), 2u);
  EXPECT_TRUE(b->scene.draws[0].fill_geometry().empty());
  EXPECT_TRUE(b->scene.geometry.count(b->id("z")));
  // r in percent of the normalized diagonal: sqrt(300² + 400²) / sqrt(2) / 2.
  EXPECT_NEAR(b->scene.draws[1].geometry.bounds()->width, 2 * 500 / std::sqrt(2.0) / 2, 1e-6);
  // Only ry: rx takes it.
  b = build(R"X(<rect width="20" height="20" ry="5"/>)X");
  EXPECT_EQ(b->scene.draws[0].geometry.points()[0], (geometry::Point{5, 0}));
  // A non-scaling stroke of width 2 under scale(10) is 2 scene units wide.
  b = build(R"X(<g transform="scale(10)"><line x2="5" stroke="black" stroke-width="2" vector-effect="non-scaling-stroke"/><line y1="5" x2="5" y2="5" stroke="black" stroke-width="2"/></g>)X");
  EXPECT_NEAR(b->scene.draws[0].stroke_geometry().bounds()->height, 2, 1e-9);
  EXPECT_NEAR(b->scene.draws[1].stroke_geometry().bounds()->height, 20, 1e-9);
  // Zero stroke width: no outline.
  b = build(R"X(<line x2="5" stroke="black" stroke-width="0"/>)X");
  EXPECT_TRUE(b->scene.draws[0].stroke_geometry().empty());
  // Dash limits: length 1e7 with a dash of 1 exceeds the subdivisions; dashes of 10 draw.
  b = build(R"X(<path d="M0 0 H10000000" stroke="black" stroke-dasharray="1"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_limit_exceeded max_subdivisions #root"});
  b = build(R"X(<path d="M0 0 H1000" stroke="black" stroke-dasharray="10"/>)X");
  EXPECT_TRUE(b->diagnostics().empty());
  // pathLength twice the real length halves every dash: 50 dashes of 10 along 1000 become 100.
  auto dashes = [](const Built& built) {
    std::size_t moves = 0;
    const Geometry outline = built.scene.draws[0].stroke_geometry();
    for (const auto& el : outline.path.elements())
      moves += el.verb == platform::geom::Verb::Move;
    return moves;
  };
  const auto plain = build(R"X(<path d="M0 0 H1000" stroke="black" stroke-dasharray="10"/>)X");
  const auto halved = build(R"X(<path d="M0 0 H1000" stroke="black" stroke-dasharray="10" pathLength="2000"/>)X");
  EXPECT_EQ(dashes(*halved), 2 * dashes(*plain));
  // An all-zero dash list strokes solid; three entries act as six.
  const auto solid = build(R"X(<path d="M0 0 H100" stroke="black" stroke-dasharray="0 0"/>)X");
  const auto none = build(R"X(<path d="M0 0 H100" stroke="black"/>)X");
  EXPECT_EQ(solid->scene.draws[0].stroke_geometry(), none->scene.draws[0].stroke_geometry());
  const auto three = build(R"X(<path d="M0 0 H100" stroke="black" stroke-dasharray="5 3 2"/>)X");
  const auto six = build(R"X(<path d="M0 0 H100" stroke="black" stroke-dasharray="5 3 2 5 3 2"/>)X");
  EXPECT_EQ(three->scene.draws[0].stroke_geometry(), six->scene.draws[0].stroke_geometry());
}

// A draw shares its element's computed style with the cascade's map; instances and marker content
// have styles of their own. Neither leaks into another element's draw or back into the map.
TEST(SvgShapes, DrawStylesStayWithTheirElements) {
  const std::string body =
      R"X(<style>.a { fill: #f00; stroke-width: 3 } .b { fill: #00f; visibility: hidden }</style>)X"
      R"X(<g fill="#0f0"><rect id="r1" class="a" width="5" height="5"/><rect id="r2" class="b" width="5" height="5"/>)X"
      R"X(<rect id="r3" class="a" style="stroke-width: 5" width="5" height="5"/><rect id="t" width="5" height="5"/></g>)X"
      R"X(<use id="u" href="#t" fill="#ff0"/><rect id="r4" class="a" width="5" height="5"/>)X"
      R"X(<marker id="m"><rect id="mr" width="2" height="2"/></marker>)X"
      R"X(<path id="p" d="M0 0 H10" stroke="#0ff" pointer-events="none" marker-start="url(#m)"/>)X";
  const auto b = build(body);
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->diagnostics().empty()) << b->diagnostics()[0];
  auto owned = [&](std::string_view id) -> const Draw* {
    for (const Draw& d : b->scene.draws)
      if (d.owner == b->id(id)) return &d;
    return nullptr;
  };
  const style::Color red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, yellow{255, 255, 0, 255};
  struct Case {
    const char* id;
    style::Color fill;
    double stroke_width;
    bool hidden;
  } cases[] = {
      {"r1", red, 3, false}, {"r2", blue, 1, true}, {"r3", red, 5, false},
      {"t", green, 1, false}, {"u", yellow, 1, false}, {"r4", red, 3, false},
  };
  for (const Case& c : cases) {
    const Draw* d = owned(c.id);
    ASSERT_TRUE(d) << c.id;
    const style::Style& s = style::of(*d->style);
    EXPECT_EQ(s.fill, style::Paint::of(c.fill)) << c.id;
    EXPECT_EQ(s.stroke_width.number, c.stroke_width) << c.id;
    EXPECT_EQ(d->style->visibility == ::ulvo::style::Visibility::Hidden, c.hidden) << c.id;
  }
  // The marker's content takes the path's pointer-events; the map keeps the element's own. (Its
  // draw is owned by the path too, and recorded before the path's.)
  const Draw* path = nullptr;
  for (const Draw& d : b->scene.draws)
    if (d.owner == b->id("p") && !d.markers.empty()) path = &d;
  ASSERT_TRUE(path);
  EXPECT_EQ(style::of(*path->style).pointer_events, "none");
  const Item* item = &path->markers[0];
  while (const auto* g = std::get_if<Group>(&item->kind)) {
    ASSERT_FALSE(g->children.empty());
    item = &g->children[0];
  }
  ASSERT_TRUE(std::holds_alternative<DrawRef>(item->kind));
  const Draw& content = b->scene.draws[std::get<DrawRef>(item->kind).index];
  EXPECT_EQ(style::of(*content.style).pointer_events, "none");
  EXPECT_EQ(style::of(*b->styles.get(b->id("mr"))).pointer_events, "visiblePainted");
  EXPECT_EQ(style::of(*b->styles.get(b->id("t"))).fill, style::Paint::of(green));
  // Scenes compare by their styles' values, not by whose records they share.
  const auto again = build(body);
  EXPECT_TRUE(again->scene == b->scene);
}

// A draw keeps its user-space geometry only: the scene-space copy and the stroke outline are
// made when painted or asked for, and no group or root holds its children's geometry again. So
// a stroked path costs a bounded number of bytes per segment, however wide, dashed or deeply
// nested it is.
TEST(SvgShapes, BytesPerSegmentBounded) {
  constexpr int count = 200, segments = 100;
  auto paths = [](std::string_view attributes) {
    std::string s;
    for (int p = 0; p < count; ++p) {
      s += fmt::format(R"X(<path d="M{} 0)X", p);
      for (int i = 1; i <= segments; ++i) s += fmt::format(" L{} {}", p + i % 7, i * 9);
      s += fmt::format(R"X(" {}/>)X", attributes);
    }
    return s;
  };
  auto nested = [](std::string body) {
    for (const char* open : {"<g>", R"X(<g transform="scale(0.5)">)X", R"X(<g opacity="0.5">)X", "<g>",
                             R"X(<g clip-path="url(#c)">)X", "<g>", "<svg>", "<g>"})
      body = open + body + (std::string_view(open).substr(0, 4) == "<svg" ? "</svg>" : "</g>");
    return R"X(<clipPath id="c"><rect width="900" height="900"/></clipPath>)X" + body;
  };
  const struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"thin stroke", paths(R"X(fill="none" stroke="black")X")},
      {"wide round-joined dashes", paths(R"X(fill="none" stroke="red" stroke-width="6" stroke-linejoin="round" stroke-dasharray="3 1")X")},
      {"fill and stroke, eight levels deep", nested(paths(R"X(fill="blue" stroke="black" stroke-width="2")X"))},
      {"non-scaling stroke under a transform", R"X(<g transform="rotate(30) scale(3)">)X" + paths(R"X(fill="none" stroke="black" vector-effect="non-scaling-stroke")X") + "</g>"},
  };
  for (const Case& c : cases) {
    const auto b = build(c.body, 1000, 1000);
    ASSERT_TRUE(b) << c.name;
    EXPECT_TRUE(b->diagnostics().empty()) << c.name;
    ASSERT_EQ(b->scene.draws.size(), std::size_t{count}) << c.name;
    const double per_segment = static_cast<double>(b->scene.retained_bytes()) / (count * segments);
    EXPECT_LE(per_segment, 32) << c.name;
    // What the records no longer hold is still there when asked for.
    EXPECT_FALSE(b->scene.draws[0].stroke_geometry().empty()) << c.name;
    const NodeGeometry& root = b->scene.geometry.at(*b->document.root());
    EXPECT_EQ(root.fill_geometry(b->scene).path.size(), std::size_t{count * (segments + 1)}) << c.name;
  }
}

TEST(SvgClips, UnitsChildrenAndVisibility) {
  // objectBoundingBox over an element that draws nothing clips everything.
  auto b = build(R"X(<clipPath id="c" clipPathUnits="objectBoundingBox"><rect width="1" height="1"/></clipPath><g clip-path="url(#c)"/>)X");
  const auto& g = std::get<Group>(b->scene.items.at(0).kind);
  EXPECT_TRUE(g.clip->shapes.empty());
  // Hidden children do not count, groups give their children, use gives nothing.
  b = build(R"X(<clipPath id="c"><rect width="1" height="1" visibility="hidden"/><g><rect width="2" height="2"/><rect width="3" height="3"/></g><use href="#r"/></clipPath><rect id="r" width="9" height="9" clip-path="url(#c)"/>)X");
  EXPECT_EQ(std::get<Group>(b->scene.items.at(0).kind).clip->shapes.size(), 2u);
  // An unsupported element inside a clipPath fails the referring element.
  b = build(R"X(<clipPath id="c"><blink/></clipPath><rect id="r" width="9" height="9" clip-path="url(#c)"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_unsupported_element element #r"});
}

platform::raster2d::Pixmap paint(const Built& b, std::uint32_t w = 10, std::uint32_t h = 10, float opacity = 1) {
  auto p = Scene::rasterize(b.scene, w, h, SvgLimits{}, 1, 0, 0, opacity);
  EXPECT_TRUE(p);
  return std::move(*p);
}

std::vector<int> px(const platform::raster2d::Pixmap& p, std::uint32_t x, std::uint32_t y) {
  const auto v = p.pixel(x, y);
  return {v[0], v[1], v[2], v[3]};
}

TEST(SvgRasterize, ParametersAndBudget) {
  const auto b = build(R"X(<rect width="10" height="10" fill="red"/>)X");
  const SvgLimits l;
  EXPECT_EQ(Scene::rasterize(b->scene, 0, 10, l, 1, 0, 0, 1).error(), limit("max_intermediate_bytes"));
  EXPECT_EQ(Scene::rasterize(b->scene, 20000, 1, l, 1, 0, 0, 1).error(), limit("max_surface_pixels"));
  EXPECT_EQ(Scene::rasterize(b->scene, 10, 10, l, 0, 0, 0, 1).error(), invalid_geometry());
  EXPECT_EQ(Scene::rasterize(b->scene, 10, 10, l, 1, NAN, 0, 1).error(), invalid_geometry());
  // Opacity 0.5 halves every channel; above 1 changes nothing.
  EXPECT_EQ(px(paint(*b, 10, 10, 0.5f), 5, 5), (std::vector<int>{128, 0, 0, 128}));
  EXPECT_EQ(px(paint(*b, 10, 10, 2), 5, 5), (std::vector<int>{255, 0, 0, 255}));
  // 4096 × 4096 leaves 201,326,592 bytes: three nested layers fit, a fourth does not.
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += R"X(<g opacity="0.5">)X";
    s += R"X(<rect width="1" height="1"/>)X";
    for (int i = 0; i < n; ++i) s += "</g>";
    return s;
  };
  EXPECT_TRUE(Scene::rasterize(build(nested(3))->scene, 4096, 4096, l, 1, 0, 0, 1));
  EXPECT_EQ(Scene::rasterize(build(nested(4))->scene, 4096, 4096, l, 1, 0, 0, 1).error(),
            limit("max_intermediate_bytes"));
  // A group at opacity 0 needs no budget.
  EXPECT_TRUE(Scene::rasterize(build(nested(3) + R"X(<g opacity="0">)X" + nested(3) + "</g>")->scene, 4096, 4096, l,
                               1, 0, 0, 1));
}

TEST(SvgPaint, PaintOrderMasksAndClips) {
  // With the stroke painted first the fill covers its inner half.
  auto b = build(R"X(<rect x="2" y="2" width="6" height="6" fill="#00f" stroke="#f00" stroke-width="2" paint-order="stroke"/>)X");
  auto p = paint(*b);
  EXPECT_EQ(px(p, 2, 5), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(px(p, 1, 5), (std::vector<int>{255, 0, 0, 255}));
  b = build(R"X(<rect x="2" y="2" width="6" height="6" fill="#00f" stroke="#f00" stroke-width="2"/>)X");
  EXPECT_EQ(px(paint(*b), 2, 5), (std::vector<int>{255, 0, 0, 255}));
  struct Case {
    const char* mask;
    std::vector<int> pixel;
  } masks[] = {
      {R"X(<mask id="m"><rect width="10" height="10" fill="white"/></mask>)X", {0, 128, 0, 255}},
      {R"X(<mask id="m"><rect width="10" height="10" fill="black"/></mask>)X", {0, 0, 0, 0}},
      {R"X(<mask id="m" style="mask-type: alpha"><rect width="10" height="10" fill="black"/></mask>)X", {0, 128, 0, 255}},
      {R"X(<mask id="m" width="0"><rect width="10" height="10" fill="white"/></mask>)X", {0, 0, 0, 0}},
      {R"X(<mask id="m" display="none"><rect width="10" height="10" fill="white"/></mask>)X", {0, 0, 0, 0}},
      {R"X(<mask id="m" opacity="0.5" style="mask-type: alpha"><rect width="10" height="10"/></mask>)X", {0, 64, 0, 128}},
  };
  for (const Case& c : masks) {
    b = build(std::string(c.mask) + R"X(<rect width="10" height="10" fill="green" mask="url(#m)"/>)X");
    EXPECT_EQ(px(paint(*b), 5, 5), c.pixel) << c.mask;
  }
  b = build(R"X(<mask id="m" width="-1"/><rect id="r" width="10" height="10" mask="url(#m)"/>)X");
  EXPECT_EQ(b->diagnostics(), Strings{"svg_invalid_value geometry #r"});
  // Default region: 10% around the box in user space.
  b = build(R"X(<mask id="m"/><rect x="0" y="0" width="100" height="50" mask="url(#m)"/>)X");
  const auto& layer = *std::get<Group>(b->scene.items.at(0).kind).mask;
  const auto region = *layer.region.shapes[0].geometry.bounds();
  EXPECT_NEAR(region.x, -10, 1e-9);
  EXPECT_NEAR(region.y, -5, 1e-9);
  EXPECT_NEAR(region.width, 120, 1e-9);
  EXPECT_NEAR(region.height, 60, 1e-9);
  // A clip and a clipped layer: half the pixels stay.
  b = build(R"X(<clipPath id="c"><rect width="5" height="10"/></clipPath><g clip-path="url(#c)" opacity="0.999"><rect width="10" height="10" fill="#fff"/></g>)X");
  p = paint(*b);
  EXPECT_EQ(px(p, 2, 5)[3], 255);
  EXPECT_EQ(px(p, 7, 5)[3], 0);
}

TEST(SvgPick, PointerEventsAndVisibility) {
  auto b = build(R"X(<rect id="r" x="10" y="10" width="10" height="10" stroke="black" stroke-width="0" pointer-events="stroke"/>)X");
  EXPECT_FALSE(Scene::pick_items(b->scene, b->scene.items, 10, 15));
  EXPECT_FALSE(Scene::pick_items(b->scene, b->scene.items, 15, 15));
  b = build(R"X(<path id="ring" fill-rule="evenodd" pointer-events="bounding-box" d="M0 0 H30 V30 H0 Z M10 10 H20 V20 H10 Z"/>)X");
  EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 15, 15), b->id("ring"));
  b = build(R"X(<path id="ring" fill-rule="evenodd" d="M0 0 H30 V30 H0 Z M10 10 H20 V20 H10 Z"/>)X");
  EXPECT_FALSE(Scene::pick_items(b->scene, b->scene.items, 15, 15));
  EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 5, 5), b->id("ring"));
  // A fill of none is not picked under visiblePainted; a fill that names a missing gradient is.
  b = build(R"X(<rect id="a" width="10" height="10" fill="url(#none)"/><rect id="b" width="10" height="10" fill="none"/>)X");
  EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 5, 5), b->id("a"));
  for (const char* events : {"painted", "all"}) {
    b = build(fmt::format(R"X(<g visibility="hidden"><rect id="h" width="10" height="10" pointer-events="{}"/></g>)X", events));
    EXPECT_EQ(px(paint(*b), 5, 5)[3], 0);
    EXPECT_TRUE(Scene::visible_owners(b->scene).empty());
    EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 5, 5), b->id("h")) << events;
  }
  b = build(R"X(<g visibility="hidden"><rect id="h" width="10" height="10"/></g>)X");
  EXPECT_FALSE(Scene::pick_items(b->scene, b->scene.items, 5, 5));
  // A clipped group is picked only inside its clip.
  b = build(R"X(<clipPath id="c"><rect width="5" height="10"/></clipPath><rect id="r" width="10" height="10" clip-path="url(#c)"/>)X");
  EXPECT_EQ(Scene::pick_items(b->scene, b->scene.items, 2, 5), b->id("r"));
  EXPECT_FALSE(Scene::pick_items(b->scene, b->scene.items, 7, 5));
}

}  // namespace svg_scene_test
