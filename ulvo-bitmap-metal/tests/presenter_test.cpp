/*
 * Tests that drive a MetalCompositor over the CPU backend table and check what it keeps between
 * frames. Contents builds layers, UI batches and surfaces by hand, ops and plan wrap them into a
 * composition plan, and present or submit draws it. The tests then compare the backend's counters,
 * the resident list and, in two of them, the output pixels. Presenting uses a plan up whether the
 * frame is drawn, skipped or fails, so a further frame needs a new plan, while the contents behind
 * it can be shared. The counters add up over a presenter's life, so expected values include the
 * earlier frames of the same test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/surfaces/pixels.hpp"
#include "ulvo_bitmap_metal/compositor.hpp"
#include "ulvo_bitmap_metal/cpu.hpp"

namespace {

namespace comp = ulvo::composition;
namespace px = ulvo::surfaces::pixels;
using ulvo_bitmap_metal::compositor::MetalCompositor;
using ulvo_bitmap_metal::compositor::RectangleSource;
using ulvo_bitmap_metal::cpu::counters;

// Plans made by hand from shared contents, the way render_composition hands them out.
struct Contents {
  // Each layer and surface takes its charge from here and the result is dereferenced unchecked, so
  // the contents made from one Contents must fit one budget.
  comp::Budget budget = comp::make_budget();
  // Static, so two Contents in one test cannot give different contents the same id. Layers,
  // batches and frame stamps all draw from it.
  static inline std::uint64_t next_id = 1000;  // ids are unique in the process, as NEXT_ID's are

  std::shared_ptr<const comp::RasterLayer> layer(comp::IntRect rect, std::uint8_t value) {
    // Four bytes per pixel. Starting with a size_t keeps the whole product in that type: 4096 ×
    // 4096 gives 67,108,864 bytes.
    const std::size_t n = std::size_t{4} * static_cast<std::size_t>(rect.x1 - rect.x0) * static_cast<std::size_t>(rect.y1 - rect.y0);
    std::vector<std::uint8_t> bytes(n, value);
    return std::make_shared<const comp::RasterLayer>(
        comp::RasterLayer{std::move(bytes), *comp::Charge::take(budget, n), next_id++, rect});
  }
  // One plain red fill over rect in a width × height target.
  std::shared_ptr<const comp::ui::Batch> batch(std::uint32_t width, std::uint32_t height, comp::IntRect rect) {
    comp::ui::Batch b;
    comp::ui::Command c;
    c.rect = {rect.x0, rect.y0, rect.x1, rect.y1};
    c.color = {255, 0, 0, 255};
    b.commands.push_back(c);
    // Rounds up to whole 16-pixel tiles: a width of 32 gives 2 columns, a width of 8 gives 1.
    b.columns = (width + 15) / 16;
    const std::uint32_t rows = (height + 15) / 16;
    for (std::uint32_t t = 0; t < b.columns * rows; ++t) {
      const std::int32_t tx = static_cast<std::int32_t>(t % b.columns) * 16, ty = static_cast<std::int32_t>(t / b.columns) * 16;
      // Half-open overlap, so a rectangle that ends exactly on a tile's edge does not touch that
      // tile. {20, 2, 30, 6} in a 32 × 16 target misses tile 0, since 20 is not below 16, and
      // touches tile 1.
      const bool touches = rect.x0 < tx + 16 && rect.x1 > tx && rect.y0 < ty + 16 && rect.y1 > ty;
      // A tile holds its start in order and its count. The start is the size before the push
      // below, so the two lines must stay in this sequence; untouched tiles get a count of 0.
      b.tiles.push_back({static_cast<std::uint32_t>(b.order.size()), touches ? 1u : 0u});
      // 0 is the index of the batch's single command.
      if (touches) b.order.push_back(0);
    }
    b.id = next_id++;
    b.bounds = rect;
    return std::make_shared<const comp::ui::Batch>(std::move(b));
  }
  // A frame of one solid colour, drawn 1:1 at the visible rectangle.
  std::shared_ptr<const px::FrameData> frame(std::uint32_t width, std::uint32_t height, px::Pixel solid) {
    auto f = std::make_shared<px::FrameData>();
    f->width = width, f->height = height, f->solid = solid;
    // The second element makes the stamp unique per frame; the fixed 7 lets a test break the match
    // by changing the first element alone.
    f->source_stamp = {7, next_id++, 0, 0};
    return f;
  }
  comp::Surface surface(std::shared_ptr<const px::FrameData> frame, comp::IntRect visible) {
    const auto w = static_cast<std::uint32_t>(visible.x1 - visible.x0), h = static_cast<std::uint32_t>(visible.y1 - visible.y0);
    std::vector<comp::Axis> columns, rows;
    // Wraps around, so a visible rectangle larger than the frame repeats it. The frame's width and
    // height must not be 0.
    for (std::uint32_t i = 0; i < w; ++i) columns.push_back({i % frame->width, i % frame->width, 0, 1});
    for (std::uint32_t i = 0; i < h; ++i) rows.push_back({i % frame->height, i % frame->height, 0, 1});
    std::vector<std::uint8_t> mask(std::size_t{w} * h, 255);
    // The charge is one byte per mask pixel plus 16 per column and row: 4 + 16 × 4 = 68 for a 2 ×
    // 2 rectangle.
    return comp::Surface{std::move(columns), std::move(rows), std::move(mask), std::move(frame),
                         *comp::Charge::take(budget, std::uint64_t{w} * h + 16 * (w + h)), visible, 255};
  }
};

// Builds the operations in argument order, which is the drawing order. Temporaries are forwarded
// as rvalues, where an initializer list would have to copy its elements.
template <class... T>
std::vector<comp::Operation> ops(T&&... items) {
  std::vector<comp::Operation> v;
  (v.emplace_back(std::forward<T>(items)), ...);
  return v;
}

comp::CompositionPlan plan(std::uint32_t width, std::uint32_t height, std::vector<comp::Operation> ops) {
  auto data = std::make_shared<comp::PlanData>();
  data->width = width, data->height = height;
  data->operations = std::move(ops);
  // Every plan gets its own id, even when it repeats the contents of an earlier one.
  static std::uint64_t id = 1;
  data->id = id++;
  return comp::CompositionPlan(std::move(data));
}

MetalCompositor cpu_presenter() {
  auto presenter = MetalCompositor::create(ulvo_bitmap_metal::cpu::table());
  // EXPECT because the ASSERT macros return without a value and do not compile in a function that
  // returns one.
  EXPECT_TRUE(presenter.has_value());
  return std::move(*presenter);
}

TEST(Presenter, ContentsAlreadyResidentAreNotUploadedAgain) {
  Contents c;
  MetalCompositor presenter = cpu_presenter();
  const auto layer = c.layer({0, 0, 4, 4}, 128);
  const auto batch = c.batch(32, 16, {20, 2, 30, 6});
  const auto frame = c.frame(2, 2, 0xff00ff00);
  auto first = plan(32, 16, ops(comp::Raster{layer}, comp::Ui{batch}, c.surface(frame, {10, 10, 12, 12})));
  ASSERT_TRUE(presenter.present(first).has_value());
  EXPECT_EQ(first.state(), comp::RETIRED);
  const auto after_first = counters(presenter.native_handle());
  // The layer and the frame. The UI batch is counted separately below, yet it takes a resident
  // entry too, which makes three.
  EXPECT_EQ(after_first.uploads, 2u);
  EXPECT_EQ(after_first.ui_batches, 1u);

  // The first call retired the plan, so this one is refused before anything is rendered and
  // renders stays at 1.
  const auto again = presenter.present(first);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().display(), "composition: PlanRetired");
  EXPECT_EQ(counters(presenter.native_handle()).renders, 1u);
  EXPECT_EQ(presenter.resident().size(), 3u) << "a refused plan leaves the cache alone";

  // The next frame shares every content: nothing is uploaded, the keys stay.
  const auto keys = presenter.resident();
  auto second = plan(32, 16, ops(comp::Raster{layer}, comp::Ui{batch}, c.surface(frame, {10, 10, 12, 12})));
  const auto stats = presenter.present(second);
  ASSERT_TRUE(stats.has_value()) << stats.error().display();
  // Two levels: the outer result tells failure from success, the inner optional is empty when the
  // frame was skipped.
  ASSERT_TRUE(stats->has_value());
  // 4 mask bytes for the 2 × 2 rectangle and 16 bytes for each of its 2 columns and 2 rows.
  EXPECT_EQ((*stats)->staged_bytes, 4u + 16 * 4) << "only the surface's sampling tables are staged";
  const auto after_second = counters(presenter.native_handle());
  EXPECT_EQ(after_second.uploads, 2u);
  EXPECT_EQ(after_second.ui_batches, 1u);
  EXPECT_EQ(presenter.resident(), keys);
}

TEST(Presenter, ASharedRasterLayerIsUploadedOnce) {
  Contents c;
  MetalCompositor presenter = cpu_presenter();
  const auto shared = c.layer({0, 0, 2, 2}, 255);
  auto first = plan(8, 8, ops(comp::Raster{shared}, comp::BeginGroup{{0, 0, 8, 8}}, comp::Raster{shared},
                           comp::EndGroup{{0, 0, 8, 8}, 128}));
  ASSERT_TRUE(presenter.present(first).has_value());
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 1u);
  ASSERT_EQ(presenter.resident().size(), 1u);
  const std::uint64_t key = presenter.resident()[0].second;

  const auto other = c.layer({4, 4, 6, 6}, 255);
  auto second = plan(8, 8, ops(comp::Raster{other}, comp::Raster{shared}));
  ASSERT_TRUE(presenter.present(second).has_value());
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 2u);
  ASSERT_EQ(presenter.resident().size(), 2u);
  // The resident list follows the plan's order, so the shared layer is now second; its unchanged
  // key shows that it kept its texture.
  EXPECT_EQ(presenter.resident()[1].second, key);
  EXPECT_NE(presenter.resident()[0].second, key);

  // A layer the plan no longer uses is released on the compositor's side.
  auto third = plan(8, 8, ops(comp::Raster{other}));
  ASSERT_TRUE(presenter.present(third).has_value());
  EXPECT_EQ(counters(presenter.native_handle()).entries, 1u);
}

TEST(Presenter, ABudgetOverflowEmptiesTheCacheAndTheNextFrameUploadsAgain) {
  // Two budgets are needed because the four layers alone take 4 × 64 MiB = 256 MiB; the pixel's 4
  // bytes are charged to the other one.
  Contents c, other;  // a plan no renderer would make: more than one budget's worth of layers
  MetalCompositor presenter = cpu_presenter();
  // A pixel and four 4096 × 4096 layers: the last layer passes the 256 MiB by 4 bytes.
  const auto pixel = other.layer({0, 0, 1, 1}, 255);
  std::vector<std::shared_ptr<const comp::RasterLayer>> layers;
  // Separate layers with separate ids; one layer used four times would be uploaded once and never
  // reach the limit.
  for (int i = 0; i < 4; ++i) layers.push_back(c.layer({0, 0, 4096, 4096}, static_cast<std::uint8_t>(i)));
  auto full = plan(4096, 4096, ops(comp::Raster{pixel}, comp::Raster{layers[0]}, comp::Raster{layers[1]},
                                   comp::Raster{layers[2]}, comp::Raster{layers[3]}));
  const auto failed = presenter.present(full);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "Composition texture budget exceeded");
  EXPECT_EQ(full.state(), comp::RETIRED);
  EXPECT_TRUE(presenter.resident().empty());
  EXPECT_EQ(counters(presenter.native_handle()).entries, 0u);
  EXPECT_EQ(counters(presenter.native_handle()).resident_bytes, 0u);
  // The pixel and the first three layers were uploaded before the fourth was refused. Emptying the
  // cache resets entries and bytes but not this count.
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 4u);

  auto small = plan(8, 8, ops(comp::Raster{pixel}));
  ASSERT_TRUE(presenter.present(small).has_value());
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 5u) << "the pixel is uploaded again";
}

TEST(Presenter, NoDrawableSkipsTheFrameAndRetiresThePlan) {
  Contents c;
  MetalCompositor presenter = cpu_presenter();
  int view = 0;
  ASSERT_TRUE(presenter.attach_view(&view).has_value());
  EXPECT_EQ(presenter.attach_view(&view).error().display(), "Cannot attach Metal layer");
  ulvo_bitmap_metal::cpu::set_drawable_available(presenter.native_handle(), false);
  const auto layer = c.layer({0, 0, 2, 2}, 255);
  auto skipped = plan(4, 4, ops(comp::Raster{layer}));
  const auto result = presenter.present(skipped);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  // A missing drawable is a success without stats, not an error.
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(skipped.state(), comp::RETIRED);
  EXPECT_EQ(counters(presenter.native_handle()).renders, 0u);

  ulvo_bitmap_metal::cpu::set_drawable_available(presenter.native_handle(), true);
  auto shown = plan(4, 4, ops(comp::Raster{layer}));
  const auto stats = presenter.present(shown);
  ASSERT_TRUE(stats.has_value() && stats->has_value());
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 1u) << "the skipped frame's upload stays resident";
  EXPECT_EQ(counters(presenter.native_handle()).presents, 1u);
  const auto pixels = ulvo_bitmap_metal::cpu::presented(presenter.native_handle());
  ASSERT_EQ(pixels.size(), 64u);
  EXPECT_EQ(pixels[0], 255);
  // Byte 8 starts the third pixel of the top row, just right of the 2-pixel-wide layer, so it
  // shows the background's 30.
  EXPECT_EQ(pixels[4 * 2], 30);
}

TEST(Presenter, ACallFromAnotherThreadFails) {
  Contents c;
  MetalCompositor presenter = cpu_presenter();
  const auto layer = c.layer({0, 0, 2, 2}, 255);
  auto first = plan(4, 4, ops(comp::Raster{layer}));
  ASSERT_TRUE(presenter.present(first).has_value());
  auto second = plan(4, 4, ops(comp::Raster{layer}));
  std::string text;
  // Joined at once, so text and the presenter are never used by two threads at the same time.
  std::thread([&] {
    const auto r = presenter.present(second);
    text = r ? "ok" : r.error().display();
  }).join();
  EXPECT_EQ(text, "Invalid compositor argument or thread");
  EXPECT_EQ(second.state(), comp::RETIRED);
  EXPECT_TRUE(presenter.resident().empty());
  // Back on the owner thread the layer is uploaded again under a new key.
  auto third = plan(4, 4, ops(comp::Raster{layer}));
  ASSERT_TRUE(presenter.present(third).has_value());
  // One upload from the first frame and one from the third; the failed call added none but emptied
  // the cache.
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 2u);
  EXPECT_EQ(counters(presenter.native_handle()).entries, 1u);
}

TEST(Presenter, RectangleSourcesCaptureAndFailures) {
  Contents c;
  MetalCompositor presenter = cpu_presenter();
  const auto frame = c.frame(2, 1, 0xffffffff);
  // One rectangle covering column 1. The colour has red in its lowest byte, so 0xff0000ff comes
  // out as 255, 0, 0, 255. The stamp has to equal that of a frame in the plan.
  RectangleSource source{{{1, 0, 1, 1, 0xff0000ffu}}, frame->source_stamp};
  auto drawn = plan(2, 1, ops(c.surface(frame, {0, 0, 2, 1})));
  std::vector<std::uint8_t> pixels(8);
  const auto stats = presenter.submit(drawn, &source, std::span<std::uint8_t>(pixels));
  ASSERT_TRUE(stats.has_value()) << stats.error().display();
  // The frame's own pixels are not used: column 0 has no rectangle, column 1 a red one.
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{30, 30, 30, 255, 255, 0, 0, 255}));
  EXPECT_EQ(counters(presenter.native_handle()).rect_sources, 1u);
  // The rectangles stand in for the frame's pixels, so the frame itself is not uploaded.
  EXPECT_EQ(counters(presenter.native_handle()).uploads, 0u);

  source.stamp[0] = 8;
  auto absent = plan(2, 1, ops(c.surface(frame, {0, 0, 2, 1})));
  const auto missing = presenter.submit(absent, &source, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "GPU source stamp is absent from this plan");
  EXPECT_EQ(absent.state(), comp::RETIRED);
  EXPECT_TRUE(presenter.resident().empty());

  // With the key counter at its maximum, the next new texture fails instead of wrapping round to
  // keys already used.
  presenter.set_next_key(UINT64_MAX);
  auto exhausted = plan(2, 1, ops(comp::Raster{c.layer({0, 0, 1, 1}, 1)}));
  EXPECT_EQ(presenter.present(exhausted).error().display(), "Texture identities exhausted");
}

TEST(Presenter, WithoutAMetalDeviceThereIsNoPresenter) {
#if !defined(__APPLE__)
  const auto presenter = MetalCompositor::create();
  ASSERT_FALSE(presenter.has_value());
  EXPECT_EQ(presenter.error().display(), "No Metal device available");
#endif
  // The length is passed explicitly because of the zero byte inside. The message ends at that
  // byte, so c is dropped, and the invalid 0xff becomes U+FFFD.
  const char bytes[] = {'a', '\xff', 'b', '\0', 'c'};
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(ulvo_bitmap_metal::native::error({bytes, sizeof bytes}).display(), "a\xEF\xBF\xBD" "b");
}

}  // namespace
