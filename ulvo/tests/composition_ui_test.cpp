// UI draw batches: the record layout, the recorder's clipping, limits and charges, the
// de-duplicated pool, the tile index and its paint order, reuse, and the text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/support/hex.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/composition/ui/recorder.hpp"
#include "ulvo/paint/clip.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"

namespace {

namespace composition = ulvo::composition;
namespace ui = ulvo::composition::ui;
using composition::Error;
using ulvo::paint::IntRect;
using ulvo::paint::clip::Clip;
using ulvo::paint::clip::MaskCache;
using ulvo::paint::raster::Colour;
using ulvo::paint::raster::FillShape;

Clip clip_of(IntRect r) { return {{}, r}; }

const Colour red{255, 0, 0, 255};

// The recorder's batch, which the compositor must take as it is.
std::shared_ptr<const ui::Batch> finished(ui::Recorder&& r, std::shared_ptr<const ui::Batch> previous = nullptr) {
  const std::uint32_t width = r.width(), height = r.height();
  auto batch = std::move(r).finish(previous);
  EXPECT_TRUE(batch);
  if (batch && *batch) {
    EXPECT_EQ(ulvo_bitmap_metal_testing::validate(**batch, width, height), "");
  }
  return batch ? *batch : nullptr;
}

TEST(UiBatchRecords, FractionalCommandBytes) {
  auto budget = composition::make_budget();
  ui::Recorder r(16, 16, budget);
  r.aa_rect(clip_of({0, 0, 16, 16}), {1.5f, 2.25f, 7.75f, 9.0f}, 1, 2, {0x11, 0x22, 0x33, 0x80});
  ASSERT_EQ(r.commands().size(), 1u);
  std::uint8_t raw[sizeof(ui::Command)];
  std::memcpy(raw, &r.commands()[0], sizeof raw);
  const std::string want =
      "03000000"                          // kind 3
      "00000000000000000700000007000000"  // rect: floor(1.5) - 1, floor(2.25) - 2, ceil(7.75) - 1, ceil(9) - 2
      "11000000220000003300000080000000"  // colour
      "0100000002000000"                  // origin (ox, oy)
      "0000000000000000"                  // extent
      "00000000"                          // data
      "0000000000000000"                  // rounds start, count
      "000000000000000000000000000000000000000000000000"  // outer
      "000000000000000000000000000000000000000000000000"  // inner
      "0000c03f000010400000f84000001041";                 // area 1.5, 2.25, 7.75, 9.0
  EXPECT_EQ(platform::hex::encode({raw, sizeof raw}), want);
}

TEST(UiBatchRecorder, ClippingColourAndEmptyRecorders) {
  auto budget = composition::make_budget();
  {
    ui::Recorder r(32, 32, budget);
    MaskCache masks;
    // Entirely outside the clip: nothing, not even the corner mask of its shape.
    r.fill(clip_of({0, 0, 8, 8}), {10, 10, 20, 20}, FillShape::rounded({masks.corner(4), {10, 10, 20, 20}}), red);
    r.fill(clip_of({0, 0, 32, 32}), {0, 0, 4, 4}, FillShape::plain(), {255, 0, 0, 0});  // alpha 0
    const std::uint8_t px[4] = {1, 2, 3, 4};
    r.image(clip_of({0, 0, 32, 32}), 0, 0, 0, 1, px, red, ui::KIND_MASK);  // width 0
    r.aa_rect(clip_of({0, 0, 32, 32}), {3, 0, 3, 4}, 0, 0, red);           // empty area
    EXPECT_TRUE(r.commands().empty());
    EXPECT_TRUE(r.pool().empty());
    EXPECT_EQ(budget->load(), 0u);
    auto batch = std::move(r).finish(nullptr);
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, nullptr);
  }
  {
    // A command is cut to the clip; a kind-5 image keeps white; its rounds come in clip order.
    ui::Recorder r(32, 32, budget);
    MaskCache masks;
    Clip clip = Clip::child(clip_of({0, 0, 32, 32}), {2, 2, 30, 30}, masks, 3);
    clip = Clip::child(clip, {4, 4, 20, 20}, masks, 2);
    std::vector<std::uint8_t> rgba(4 * 40 * 4, 9);
    r.image(clip, -5, 6, 40, 4, rgba, {255, 255, 255, 255}, ui::KIND_IMAGE);
    ASSERT_EQ(r.commands().size(), 1u);
    const ui::Command& c = r.commands()[0];
    EXPECT_EQ(c.rect, (std::array<std::int32_t, 4>{4, 6, 20, 10}));
    EXPECT_EQ(c.origin, (std::array<std::int32_t, 2>{-5, 6}));
    EXPECT_EQ(c.extent, (std::array<std::uint32_t, 2>{40, 4}));
    EXPECT_EQ(c.color, (std::array<std::uint32_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(c.rounds_count, 2u);
    ASSERT_EQ(r.rounds().size(), 2u);
    EXPECT_EQ(r.rounds()[0].rect, (std::array<std::int32_t, 4>{2, 2, 30, 30}));
    EXPECT_EQ(r.rounds()[0].size, 3u);
    EXPECT_EQ(r.rounds()[1].size, 2u);
    // The pool: the image, then the two corner masks (9 + 4 bytes) of the command's rounds.
    EXPECT_EQ(r.pool().size(), rgba.size() + 9u + 4u);
    EXPECT_EQ(c.data, 0u);
    EXPECT_EQ(r.rounds()[0].data, rgba.size());
    EXPECT_EQ(r.rounds()[1].data, rgba.size() + 9u);
    // One command with two rounds, the pool, then the finished batch's tiles and order.
    EXPECT_EQ(budget->load(), 128u + 48u + r.pool().size());
  }
  EXPECT_EQ(budget->load(), 0u);
}

TEST(UiBatchPool, SameBytesStoredOnceAndCornersByIdentity) {
  auto budget = composition::make_budget();
  ui::Recorder r(512, 512, budget);
  const std::vector<std::uint8_t> mask(24 * 24, 200);
  for (int i = 0; i < 100; ++i)
    r.image(clip_of({0, 0, 512, 512}), i * 5 % 480, i * 3 % 480, 24, 24, mask, red, ui::KIND_MASK);
  EXPECT_EQ(r.commands().size(), 100u);
  EXPECT_EQ(r.pool().size(), 576u);
  EXPECT_EQ(r.requested(), 57600u);
  for (const auto& c : r.commands()) EXPECT_EQ(c.data, 0u);

  // A run of other bytes and the same length is stored apart; one rounded corner once.
  std::vector<std::uint8_t> other = mask;
  other[300] = 1;
  r.image(clip_of({0, 0, 512, 512}), 0, 0, 24, 24, other, red, ui::KIND_MASK);
  EXPECT_EQ(r.commands().back().data, 576u);
  MaskCache masks;
  const Clip rounded = Clip::child(clip_of({0, 0, 512, 512}), {0, 0, 100, 100}, masks, 5);
  for (int i = 0; i < 3; ++i) r.fill(rounded, {i, i, 50, 50}, FillShape::plain(), red);
  EXPECT_EQ(r.pool().size(), 2u * 576u + 25u);
  EXPECT_EQ(r.rounds().size(), 3u);
  EXPECT_EQ(r.rounds()[2].data, 1152u);
  EXPECT_EQ(ui::fnv1a({}), 0xcbf29ce484222325ull);
  const std::uint8_t a[] = {'a'};
  EXPECT_EQ(ui::fnv1a(a), 0xaf63dc4c8601ec8cull);
}

TEST(UiBatchTiles, TouchedTilesInPaintOrder) {
  auto budget = composition::make_budget();
  ui::Recorder r(40, 20, budget);
  const Clip all = clip_of({0, 0, 40, 20});
  r.fill(all, {15, 0, 17, 4}, FillShape::plain(), red);    // columns 0 and 1
  r.fill(all, {16, 0, 32, 4}, FillShape::plain(), red);    // column 1 only
  r.fill(all, {0, 15, 40, 17}, FillShape::plain(), red);   // every column, rows 0 and 1
  r.fill(all, {33, 16, 34, 20}, FillShape::plain(), red);  // tile (2, 1)
  const auto batch = finished(std::move(r));
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->columns, 3u);
  ASSERT_EQ(batch->tiles.size(), 6u);
  EXPECT_EQ(batch->bounds, (IntRect{0, 0, 40, 20}));
  const auto tile = [&](std::size_t i) {
    const ui::Tile& t = batch->tiles[i];
    return std::vector<std::uint32_t>(batch->order.begin() + t.start, batch->order.begin() + t.start + t.count);
  };
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(tile(0), (V{0, 2}));
  EXPECT_EQ(tile(1), (V{0, 1, 2}));
  EXPECT_EQ(tile(2), (V{2}));
  EXPECT_EQ(tile(3), (V{2}));
  EXPECT_EQ(tile(4), (V{2}));
  EXPECT_EQ(tile(5), (V{2, 3}));
  EXPECT_EQ(batch->order.size(), 10u);
  // Commands, tiles and order stay charged with the batch.
  EXPECT_EQ(budget->load(), 4 * 128u + 6 * 8u + 10 * 4u);
}

TEST(UiBatchDump, SmallBatch) {
  auto budget = composition::make_budget();
  ui::Recorder r(20, 20, budget);
  MaskCache masks;
  const Clip all = clip_of({0, 0, 20, 20});
  r.fill(all, {1, 1, 19, 19}, FillShape::ring({masks.corner(2), {1, 1, 19, 19}}, {masks.corner(1), {3, 3, 17, 17}}),
         {10, 20, 30, 255});
  const Clip rounded = Clip::child(all, {0, 0, 10, 10}, masks, 2);
  const std::uint8_t glyph[4] = {0, 128, 255, 64};
  r.image(rounded, 8, 8, 2, 2, glyph, {1, 2, 3, 200}, ui::KIND_MASK);
  r.aa_rect(all, {16.5f, 0.25f, 18.0f, 3.5f}, 0, 0, {9, 9, 9, 99});
  const auto batch = finished(std::move(r));
  ASSERT_TRUE(batch);
  EXPECT_EQ(ui::dump(*batch),
            "batch bounds [1 0 19 19] tiles 2x2 pool 9\n"
            "0: kind 2 rect [1 1 19 19] color 10 20 30 255 outer [1 1 19 19] n 2 @0 inner [3 3 17 17] n 1 @4\n"
            "1: kind 4 rect [8 8 10 10] color 1 2 3 200 image 8 8 2x2 @5 rounds 0+1\n"
            "2: kind 3 rect [16 0 18 4] color 9 9 9 99 origin 0 0 area 16.5 0.25 18 3.5\n"
            "round 0: [0 0 10 10] n 2 @0\n"
            "tile 0,0: 0 1\n"
            "tile 1,0: 0 2\n"
            "tile 0,1: 0\n"
            "tile 1,1: 0\n");
}

TEST(UiBatchLimits, RecorderSwitchesOff) {
  auto budget = composition::make_budget();
  const Clip all = clip_of({0, 0, 4096, 4096});
  {
    // The 65537th command; spread over the tiles so that no tile passes its own limit.
    ui::Recorder r(4096, 4096, budget);
    for (std::int32_t i = 0; i < 65536; ++i) {
      const std::int32_t x = (i % 256) * 16, y = (i / 256) * 16;
      r.fill(all, {x, y, x + 1, y + 1}, FillShape::plain(), red);
    }
    EXPECT_TRUE(r.on());
    r.fill(all, {0, 0, 1, 1}, FillShape::plain(), red);
    EXPECT_EQ(r.state(), static_cast<std::uint8_t>(Error::LimitExceeded));
    r.fill(all, {0, 0, 1, 1}, FillShape::plain(), red);
    EXPECT_EQ(r.commands().size(), 65536u);
    auto batch = std::move(r).finish(nullptr);
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error(), Error::LimitExceeded);
  }
  EXPECT_EQ(budget->load(), 0u);
  {
    // 1025 commands in one tile fail at finish.
    ui::Recorder r(64, 64, budget);
    for (int i = 0; i < 1025; ++i) r.fill(all, {0, 0, 2, 2}, FillShape::plain(), red);
    EXPECT_TRUE(r.on());
    auto batch = std::move(r).finish(nullptr);
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error(), Error::LimitExceeded);
  }
  {
    // 33 rounded rectangles on one clip switch it off at its first command.
    ui::Recorder r(64, 64, budget);
    MaskCache masks;
    Clip clip = clip_of({0, 0, 64, 64});
    for (int i = 0; i < 33; ++i) clip = Clip::child(clip, {0, 0, 64, 64}, masks, 2);
    ASSERT_EQ(clip.rounds.size(), 33u);
    r.fill(clip, {0, 0, 8, 8}, FillShape::plain(), red);
    EXPECT_EQ(r.state(), static_cast<std::uint8_t>(Error::LimitExceeded));
    EXPECT_TRUE(r.commands().empty());
  }
  {
    // The shared budget: a recorder cannot take what others hold.
    auto full = composition::Charge::take(budget, composition::BUDGET_BYTES - 100);
    ASSERT_TRUE(full);
    ui::Recorder r(64, 64, budget);
    r.fill(all, {0, 0, 8, 8}, FillShape::plain(), red);
    EXPECT_FALSE(r.on());
  }
  EXPECT_EQ(budget->load(), 0u);
}

TEST(UiBatchReuse, SameRecordsOverTheSameGridGiveThePreviousBatch) {
  auto budget = composition::make_budget();
  const auto record = [&](std::uint32_t w, std::uint32_t h, Colour c) {
    ui::Recorder r(w, h, budget);
    r.fill(clip_of({0, 0, 30, 30}), {0, 0, 30, 30}, FillShape::plain(), c);
    return r;
  };
  const auto first = finished(record(40, 40, red));
  ASSERT_TRUE(first);
  const std::uint64_t held = budget->load();
  // 33 × 40 has the same 3 × 3 grid: the same batch, and the new recorder's charges returned.
  EXPECT_EQ(finished(record(33, 40, red), first), first);
  EXPECT_EQ(budget->load(), held);
  // Another grid or another colour: a new batch with a new id.
  const auto wider = finished(record(49, 40, red), first);
  ASSERT_TRUE(wider);
  EXPECT_NE(wider->id, first->id);
  const auto bluer = finished(record(40, 40, {0, 0, 255, 255}), first);
  ASSERT_TRUE(bluer);
  EXPECT_NE(bluer, first);
}

}  // namespace
