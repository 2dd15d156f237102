/*
 * Checks how SVG assets and inline SVG roots get their size and place. An asset's intrinsic size
 * follows from its width, height and ratio; scene then fits the asset into a box, as an embedded
 * scene inside a group, and reports it under the owner node. The tests follow that scene on
 * through picking and painting. For an inline root, a cascade over a one-element document gives
 * the style that size_root turns into layout values.
 */
#include "ulvo/svg/assets.hpp"

#include <gtest/gtest.h>

#include "svg_scene_helpers.hpp"

namespace svg_assets_test {

using namespace ulvo::svg;
using namespace ulvo::svg::assets;
using platform::boxlayout::Dimension;
using ulvo::style::visual::ObjectFit;

TEST(SvgAssetInfo, IntrinsicSizes) {
  // Missing sizes come from a default of 300 x 150: ratio 4 fits into it as 300 x 75 and ratio 1
  // as 150 x 150. With both sides given, the ratio is ignored.
  struct Case {
    AssetInfo info;
    std::pair<float, float> size;
  } cases[] = {
      {{std::nullopt, std::nullopt, 4.0}, {300, 75}},
      {{std::nullopt, std::nullopt, 1.0}, {150, 150}},
      {{}, {300, 150}},
      {{200.0, std::nullopt, 2.0}, {200, 100}},
      {{200.0, std::nullopt, std::nullopt}, {200, 150}},
      {{std::nullopt, 50.0, 2.0}, {100, 50}},
      {{std::nullopt, 50.0, std::nullopt}, {300, 50}},
      {{10.0, 20.0, 4.0}, {10, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.info.size(), c.size);
}

TEST(SvgAssetKeys, PlainStoreKeysOnly) {
  for (const char* bad : {"", " a", "a ", "http://x/a.png", "a#b", "a\\b", "a\tb", "a\x7f", "c:x"})
    EXPECT_FALSE(valid_key(bad)) << bad;
  for (const char* good : {"icons/check.png", "a.b.c", "ünï/côde.svg"}) EXPECT_TRUE(valid_key(good)) << good;
  EXPECT_FALSE(valid_key("a\xc2\x85"));  // U+0085, a C1 control
}

TEST(SvgAssetScene, FitsIntoTheBox) {
  const svg_scene_testing::Presentation presentation;
  // The rect of width -1 is the source of the one diagnostic; the other rect paints.
  auto doc = ulvo_testing::xml_document(
      R"X(<svg xmlns="http://www.w3.org/2000/svg" opacity="0.5"><rect width="-1" height="5"/><rect width="100" height="50"/></svg>)X");
  ASSERT_TRUE(doc);
  SvgAsset asset{std::move(*doc), {100.0, 50.0, std::nullopt}, {}, {}, {}};
  asset.root = *asset.document.root();
  const ulvo::document::NodeId owner{777};
  // The asset is 100 x 50. Contain scales it by 2 and splits the 100 left over, so dy is 50; Cover
  // scales it by 4 and overhangs by 100 on each side.
  struct Case {
    ObjectFit fit;
    double width, height, dx, dy;
  } cases[] = {
      {ObjectFit::Contain, 200, 100, 0, 50},
      {ObjectFit::Cover, 400, 200, -100, 0},
      {ObjectFit::Fill, 200, 200, 0, 0},
  };
  for (const Case& c : cases) {
    const scene::Scene s = asset.scene(owner, c.fit, nullptr, 200, 200);
    EXPECT_EQ(s.root, owner);
    EXPECT_EQ(s.width, 200);
    ASSERT_EQ(s.items.size(), 1u);
    const auto& g = std::get<scene::Group>(s.items[0].kind);
    EXPECT_EQ(g.opacity, 0.5f);
    const auto& e = std::get<scene::Embedded>(g.children.at(0).kind);
    EXPECT_EQ(e.scene->width, c.width);
    EXPECT_EQ(e.scene->height, c.height);
    // The transform only shifts: the scale shows in the embedded scene's own width and height.
    EXPECT_EQ(e.transform, (geometry::Affine{1, 0, 0, 1, c.dx, c.dy}));
    // Diagnostics inside the asset name the img element.
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_EQ(s.diagnostics[0].node, owner);
    // The embedded scene is picked as the owner inside the clip only.
    EXPECT_EQ(scene::Scene::pick_items(s, s.items, 100, 100), owner);
  }
  const scene::Scene contained = asset.scene(owner, ObjectFit::Contain, nullptr, 200, 200);
  EXPECT_FALSE(scene::Scene::pick_items(contained, contained.items, 100, 10));
  // Painted: the asset's rectangle covers the fitted area, at the root's opacity.
  auto p = scene::Scene::rasterize(contained, 200, 200, SvgLimits{}, 1, 0, 0, 1);
  ASSERT_TRUE(p);
  // Half of 255 is 127.5, which rounds to 128.
  EXPECT_EQ(p->pixel(50, 75)[3], 128);
  EXPECT_EQ(p->pixel(150, 75)[3], 0);  // the asset draws only its 100 × 50 at scale 1
  EXPECT_EQ(p->pixel(100, 10)[3], 0);
}

struct Root {
  std::unique_ptr<svg_scene_testing::Built> built;
  ulvo::style::ComputedStyle style;
};

TEST(SvgRootSizing, AttributesRatiosAndPresets) {
  const svg_scene_testing::Presentation presentation;
  // Returns the size from size_root and leaves the layout values in engine, so callers reset e
  // before they check fields that an earlier call may have set.
  auto size = [](const std::string& attrs, const std::string& css, platform::boxlayout::Style& engine) {
    auto doc = ulvo_testing::xml_document(R"X(<svg xmlns="http://www.w3.org/2000/svg" )X" + attrs +
                                          (css.empty() ? "" : " style=\"" + css + "\"") + "/>");
    EXPECT_TRUE(doc);
    ulvo::style::cascade::Cascade cascade;
    cascade.update_at(*doc, ulvo::style::cascade::CascadeInputs{}, 0, std::nullopt);
    const auto root = *doc->root();
    const ulvo::style::ComputedStyle* style = cascade.map().get(root);
    return size_root(*doc->node(root), style ? *style : ulvo::style::ComputedStyle::shared_default(), engine);
  };
  platform::boxlayout::Style e;
  EXPECT_EQ(size(R"X(width="200" viewBox="0 0 100 50")X", "box-sizing: content-box", e), (std::pair<float, float>{200, 100}));
  EXPECT_EQ(e.size.width, Dimension::length(200));
  EXPECT_EQ(e.size.height, Dimension::length(100));
  e = {};
  // A percentage is no definite length, so the returned size is the default, while the layout
  // style gets the percentage and the ratio 100 / 50 = 2.
  EXPECT_EQ(size(R"X(width="50%" viewBox="0 0 100 50")X", "", e), (std::pair<float, float>{300, 150}));
  EXPECT_EQ(e.size.width, Dimension::percent(0.5f));
  EXPECT_EQ(e.aspect_ratio, 2.0f);
  e = {};
  EXPECT_EQ(size("", "", e), (std::pair<float, float>{300, 150}));
  EXPECT_EQ(size(R"X(width="-20" height="40")X", "", e), (std::pair<float, float>{300, 40}));
  EXPECT_EQ(size(R"X(viewBox="0 0 100 0")X", "", e), (std::pair<float, float>{300, 150}));
  EXPECT_EQ(size(R"X(width="2em" height="1in")X", "font-size: 10px", e), (std::pair<float, float>{20, 96}));
  e = {};
  // The border box of 120 has 100 left inside its padding; ratio 2 makes that 50 high, and the
  // padding brings the height to 70.
  size(R"X(viewBox="0 0 200 100")X", "box-sizing: border-box; padding: 10px; width: 120px", e);
  EXPECT_EQ(e.size.height, Dimension::length(70));
}

}  // namespace svg_assets_test
