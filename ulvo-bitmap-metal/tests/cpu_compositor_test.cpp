/*
 * Tests the CPU compositor through its function table, as a presenter would call it. Compositor
 * owns a handle and turns result codes into texts, Batch assembles UI data with its tile lists,
 * and render collects a frame's pixels, statistics and error. The refusal tests feed tables of
 * broken input and compare the exact message, which also pins the order of the checks. The drawing
 * tests compare pixels worked out by hand over the grey backdrop. A Batch must have index() run
 * after its last add and before send.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ulvo_bitmap_metal/cpu.hpp"

namespace {

using ulvo_bitmap_metal::cpu::counters;

// The same Table type that native::metal() returns, so these calls match the signatures of the
// real device's entry points.
const ulvo_bitmap_metal::native::Table& cpu = ulvo_bitmap_metal::cpu::table();

// A compositor made on the test's thread, and the text of its last failure.
struct Compositor {
  // Belongs to the thread that makes it: calls from another thread are refused, and a free from
  // there has no effect.
  ulvo_metal_compositor* handle = cpu.create(nullptr, 0);
  char error[1024] = {};

  Compositor() = default;
  // A copy would hold the same handle, and the second destructor would free it again.
  Compositor(const Compositor&) = delete;
  ~Compositor() { cpu.free(handle); }

  std::string upload(std::uint64_t key, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& bytes) {
    // Some uploads fail without a text, so an older message has to be cleared; such a failure then
    // comes back as an empty string, which differs from "ok". The vector's length is not passed
    // on, so it must hold at least 4 · w · h bytes.
    error[0] = 0;
    return cpu.upload(handle, key, w, h, bytes.data(), error, sizeof error) == 0 ? "ok" : error;
  }
  std::string rects(std::uint64_t key, std::uint32_t w, std::uint32_t h, const std::vector<ulvo_metal_rect>& rects) {
    return cpu.rects(handle, key, w, h, rects.data(), rects.size(), error, sizeof error) == 0 ? "ok" : error;
  }
};

// A small UI batch in the shared layout: commands, rounds, pool bytes, tiles and paint order.
struct Batch {
  std::uint32_t width = 0, height = 0;
  std::vector<ulvo_metal_ui_command> commands;
  std::vector<ulvo_metal_ui_round> rounds;
  std::vector<std::uint8_t> data;
  std::vector<ulvo_metal_ui_tile> tiles;
  std::vector<std::uint32_t> indices;
  // Makes send pass a null tile pointer while the tile count stays nonzero.
  bool null_tiles = false;

  Batch(std::uint32_t w, std::uint32_t h) : width(w), height(h) {}

  // Appends a command and lists it in every tile its rect touches, in paint order.
  ulvo_metal_ui_command& add(ulvo_metal_ui_command c) {
    // Tiles are left untouched here; index() fills them later. The returned reference is good only
    // until the next add, which may move the vector's storage.
    commands.push_back(c);
    return commands.back();
  }
  // Rebuilds the tile lists from the present commands, so a later change to a rect, width or
  // height leaves them stale. The malformed cases rely on that to break one thing at a time.
  void index() {
    // Rounded up, so a partial tile at the right or bottom edge counts: 40 × 20 gives 3 columns
    // and 2 rows.
    const std::uint32_t columns = (width + 15) / 16, rows = (height + 15) / 16;
    tiles.assign(std::size_t{columns} * rows, {});
    indices.clear();
    for (std::uint32_t t = 0; t < tiles.size(); ++t) {
      const std::int32_t tx = static_cast<std::int32_t>(t % columns) * 16, ty = static_cast<std::int32_t>(t / columns) * 16;
      // All tiles share one index list, each owning the stretch that begins at the list's current
      // length.
      tiles[t].start = static_cast<std::uint32_t>(indices.size());
      for (std::uint32_t i = 0; i < commands.size(); ++i) {
        const auto& r = commands[i].rect;
        // Half-open on both sides: a rect ending at x = 16 is not listed in the tile that starts
        // there. Commands are visited in ascending order, which gives each tile the ascending
        // indices the compositor demands.
        if (r[0] < tx + 16 && r[2] > tx && r[1] < ty + 16 && r[3] > ty) indices.push_back(i);
      }
      tiles[t].count = static_cast<std::uint32_t>(indices.size()) - tiles[t].start;
    }
  }
  std::string send(Compositor& c, std::uint64_t key) const {
    c.error[0] = 0;
    const int r = cpu.ui(c.handle, key, width, height, commands.data(), commands.size(), rounds.data(), rounds.size(),
                         data.data(), data.size(), null_tiles ? nullptr : tiles.data(), tiles.size(), indices.data(), indices.size(), c.error,
                         sizeof c.error);
    return r == 0 ? "ok" : c.error;
  }
};

ulvo_metal_ui_command fill(std::array<std::int32_t, 4> rect, std::array<std::uint32_t, 4> colour, std::uint32_t kind = 0) {
  // Zeroed first, so a plain command has no rounds, origin 0 and no image; tests set just the
  // fields their kind needs.
  ulvo_metal_ui_command c{};
  c.kind = kind;
  for (int i = 0; i < 4; ++i) c.rect[i] = rect[i], c.color[i] = colour[i];
  return c;
}

ulvo_metal_operation op(std::uint32_t kind, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                        std::uint64_t key = 0, std::uint32_t opacity = 255) {
  // Axis tables and mask start as null, which a surface operation must replace before it is
  // accepted.
  ulvo_metal_operation o{};
  o.kind = kind, o.x = x, o.y = y, o.width = w, o.height = h, o.key = key, o.opacity = opacity;
  return o;
}

struct Frame {
  // Neither -1 here nor the one in submitted is a value the tests expect from a render, so a field
  // that was not written stands out.
  int result = -1;
  std::string error;
  std::vector<std::uint8_t> pixels;
  ulvo_metal_render_stats stats{};
  std::int32_t submitted = -1;
  std::array<std::uint32_t, 4> at(std::uint32_t width, std::uint32_t x, std::uint32_t y) const {
    // The frame does not store its width, so the caller must pass the one it rendered with; a
    // wrong width would read another pixel.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

Frame render(Compositor& c, std::uint32_t w, std::uint32_t h, const std::vector<ulvo_metal_operation>& ops,
             bool capture = true) {
  Frame f;
  // Without capture the pixel pointer is null and the vector stays empty, so at() must not be
  // called on that frame.
  if (capture) f.pixels.assign(std::size_t{w} * h * 4, 0);  // exactly 4 × width a row: no padding reaches it
  c.error[0] = 0;
  f.result = cpu.render(c.handle, w, h, ops.data(), ops.size(), capture ? f.pixels.data() : nullptr, &f.stats,
                        &f.submitted, c.error, sizeof c.error);
  f.error = c.error;
  return f;
}

using Px = std::array<std::uint32_t, 4>;
// What an uncovered pixel reads: frames start from this opaque grey. Many expected values below
// add mul8(30, 127) = 15, the share of it left under alpha 128.
constexpr Px backdrop{30, 30, 30, 255};

TEST(CpuCompositor, ExactlyTheResidentBudgetIsAllowed) {
  Compositor c;
  const std::vector<std::uint8_t> big(4096u * 4096u * 4u, 9);
  // Each texture takes 4096 · 4096 · 4 = 67108864 bytes. Three of them and one that is a row
  // shorter leave exactly 16384 bytes of the 268435456 budget.
  for (std::uint64_t key = 1; key <= 3; ++key) ASSERT_EQ(c.upload(key, 4096, 4096, big), "ok");
  ASSERT_EQ(c.upload(4, 4096, 4095, big), "ok");
  EXPECT_EQ(counters(c.handle).resident_bytes, 268435456u - 16384u);
  // A 16 × 16 batch of one command and one index is charged 164 bytes besides its pool
  // (128 + 24 for the empty round list + 8 + 4).
  Batch b(16, 16);
  b.add(fill({0, 0, 16, 16}, {1, 2, 3, 4}));
  b.index();
  // One byte more than fits: 164 + 16221 = 16385 against the 16384 left. Dropping that byte lands
  // exactly on the limit, which must be accepted.
  b.data.assign(16384 - 164 + 1, 0);
  EXPECT_EQ(b.send(c, 5), "UI resource budget exceeded");
  b.data.pop_back();
  EXPECT_EQ(b.send(c, 5), "ok");
  EXPECT_EQ(counters(c.handle).resident_bytes, 268435456u);
  EXPECT_EQ(c.upload(6, 1, 1, {0, 0, 0, 0}), "Composition texture budget exceeded");
  // Even an empty rectangle list needs room for its 1 × 1 texture.
  EXPECT_EQ(c.rects(7, 1, 1, {}), "Rectangle texture budget exceeded");
  // The staged count leaves out the 24 bytes charged for the empty round list, so it ends 24 below
  // the resident total.
  EXPECT_EQ(counters(c.handle).staged_bytes, 268435456u - 16384u + 128 + 8 + 4 + (16384 - 164));
  EXPECT_EQ(c.upload(3, 4096, 4096, big), "ok") << "a resident key costs nothing";

  const std::uint64_t keep[] = {5};
  // Retain drops every key that is not in the list, so just the batch's 16384 bytes stay resident.
  cpu.retain(c.handle, keep, 1);
  EXPECT_EQ(counters(c.handle).entries, 1u);
  EXPECT_EQ(counters(c.handle).resident_bytes, 16384u);
  EXPECT_NE(counters(c.handle).staged_bytes, 0u) << "only an empty retain resets the staged count";
  cpu.retain(c.handle, nullptr, 0);
  EXPECT_EQ(counters(c.handle).entries, 0u);
  EXPECT_EQ(counters(c.handle).resident_bytes, 0u);
  EXPECT_EQ(counters(c.handle).staged_bytes, 0u);
}

TEST(CpuCompositor, AKeyIdentifiesItsContents) {
  Compositor c;
  ASSERT_EQ(c.upload(1, 1, 1, {10, 20, 30, 255}), "ok");
  // The second upload under key 1 succeeds but is ignored: the upload counter stays at 1 and the
  // render below still shows the first colour.
  ASSERT_EQ(c.upload(1, 1, 1, {99, 99, 99, 255}), "ok");
  EXPECT_EQ(counters(c.handle).uploads, 1u);
  const Frame f = render(c, 1, 1, {op(ULVO_METAL_OP_RASTER, 0, 0, 1, 1, 1)});
  EXPECT_EQ(f.at(1, 0, 0), (Px{10, 20, 30, 255}));
  // Invalid uploads fail without a text.
  EXPECT_EQ(cpu.upload(c.handle, 2, 0, 1, f.pixels.data(), c.error, sizeof c.error), 1);
  // A side of 16385 is refused although the texture would be small, so sides are limited apart
  // from bytes.
  EXPECT_EQ(cpu.upload(c.handle, 2, 16385, 1, f.pixels.data(), c.error, sizeof c.error), 1);
  EXPECT_EQ(cpu.upload(c.handle, 2, 1, 1, nullptr, c.error, sizeof c.error), 1);
  EXPECT_STREQ(c.error, "");
  // Refused for its own size, not the total: 4097 · 4096 · 4 = 67125248 bytes, 16384 more than the
  // 4096 × 4096 texture the budget test uploads, while just 4 bytes are resident here.
  EXPECT_EQ(c.upload(2, 4097, 4096, std::vector<std::uint8_t>(4097u * 4096u * 4u)), "Composition texture budget exceeded");
}

TEST(CpuCompositor, EveryCallFromAnotherThreadFails) {
  Compositor c;
  ASSERT_EQ(c.upload(1, 1, 1, {1, 1, 1, 255}), "ok");
  // The batch and the rectangle are sound, so the thread is the one reason left for the calls to
  // fail.
  Batch b(16, 16);
  b.add(fill({0, 0, 16, 16}, {1, 2, 3, 4}));
  b.index();
  const ulvo_metal_rect rect{0, 0, 1, 1, 0xff000000};
  std::vector<std::string> texts;
  int attach = -1, upload = -1;
  std::thread([&] {
    char error[64];
    // The buffer starts uninitialised and is read only after a failure, when these three calls
    // have written their text.
    auto text = [&](int r) { texts.push_back(r == 1 ? error : "ok"); };
    // Attach needs some non-null pointer to stand for a view; the address of a local is enough.
    attach = cpu.attach(c.handle, &texts);
    const std::uint8_t pixel[4] = {1, 1, 1, 255};
    upload = cpu.upload(c.handle, 2, 1, 1, pixel, error, sizeof error);
    text(cpu.rects(c.handle, 3, 1, 1, &rect, 1, error, sizeof error));
    text(cpu.ui(c.handle, 4, 16, 16, b.commands.data(), 1, nullptr, 0, nullptr, 0, b.tiles.data(), 1, b.indices.data(),
                1, error, sizeof error));
    ulvo_metal_render_stats stats;
    std::int32_t submitted;
    const auto o = op(ULVO_METAL_OP_RASTER, 0, 0, 1, 1, 1);
    text(cpu.render(c.handle, 1, 1, &o, 1, nullptr, &stats, &submitted, error, sizeof error));
    // An accepted empty retain would drop the texture and an accepted free would destroy the
    // handle; the counters read after the join show that neither happened.
    cpu.retain(c.handle, nullptr, 0);
    cpu.free(c.handle);
  }).join();
  EXPECT_EQ(attach, 1);
  EXPECT_EQ(upload, 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"Invalid rectangle source or thread", "Invalid UI batch or owner thread",
                                             "Invalid compositor argument or thread"}));
  const auto after = counters(c.handle);  // still alive: free from the other thread did nothing
  EXPECT_EQ(after.entries, 1u);
  EXPECT_EQ(after.renders, 0u);
  // The owner thread can still draw with the texture, so the refused calls left the compositor
  // usable.
  EXPECT_EQ(render(c, 1, 1, {op(ULVO_METAL_OP_RASTER, 0, 0, 1, 1, 1)}).result, 0);
}

TEST(CpuCompositor, RectangleSourcesAreCheckedInOrder) {
  // Premultiplied: colour bytes of 64 under an alpha of 128.
  const ulvo_metal_rect good{0, 0, 2, 2, 0x80404040};
  struct Case {
    std::uint32_t width, height;
    std::vector<ulvo_metal_rect> rects;
    const char* text;
  };
  // Covers a zero side, too many bytes, too many rectangles, an empty rectangle, a far-off
  // position and a colour byte above its alpha. A bad rectangle is found behind a good one too. An
  // empty text marks a source that must be accepted.
  const std::vector<Case> cases = {
      {0, 4, {good}, "Rectangle source limits exceeded"},
      {4096, 4097, {good}, "Rectangle source limits exceeded"},
      {4, 4, std::vector<ulvo_metal_rect>(65537, good), "Rectangle source limits exceeded"},
      {4, 4, {good, {0, 0, 0, 1, 0xff000000}}, "Invalid rectangle or premultiplied color"},
      {4, 4, {{-16385, 0, 1, 1, 0xff000000}}, "Invalid rectangle or premultiplied color"},
      {4, 4, {{0, 0, 1, 1, 0x800000c8}}, "Invalid rectangle or premultiplied color"},  // alpha 128, red 200
      {4, 4, {{0, 0, 1, 1, 0x80008000}}, ""},  // green 128 under alpha 128 is premultiplied
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A new compositor for each case, so no earlier use of key 1 can influence the answer.
    Compositor c;
    const std::string want = *cases[i].text ? cases[i].text : "ok";
    EXPECT_EQ(c.rects(1, cases[i].width, cases[i].height, cases[i].rects), want) << "case " << i;
  }
  Compositor c;
  // A null list with a count of 1 is an argument error, reported with the same text as a wrong
  // thread.
  EXPECT_EQ(cpu.rects(c.handle, 1, 4, 4, nullptr, 1, c.error, sizeof c.error), 1);
  EXPECT_STREQ(c.error, "Invalid rectangle source or thread");
}

TEST(CpuCompositor, RectangleSourcesAreDrawnByTheNextRenderAndLoseTheirBuffer) {
  Compositor c;
  ASSERT_EQ(c.rects(1, 3, 2, {{0, 0, 2, 2, 0xff0000ff}, {1, -5, 9, 6, 0x80008000}}), "ok");
  // Two rectangles of 20 bytes wait in their buffer beside the 3 · 2 · 4 = 24 bytes of the
  // texture; once drawn, only the texture stays resident.
  EXPECT_EQ(counters(c.handle).resident_bytes, 40u + 24u);
  EXPECT_EQ(counters(c.handle).staged_bytes, 40u);
  // Each entry gives low, high, weight and inside. Equal indices with weight 0 read one texel
  // unchanged, so the surface shows the source as it is.
  ulvo_metal_axis xs[3] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}};
  ulvo_metal_axis ys[2] = {{0, 0, 0, 1}, {1, 1, 0, 1}};
  std::uint8_t mask[6] = {255, 255, 255, 255, 255, 255};
  auto sampled = op(ULVO_METAL_OP_SURFACE, 0, 0, 3, 2, 1);
  sampled.xs = xs, sampled.ys = ys, sampled.mask = mask;
  const Frame f = render(c, 3, 2, {sampled});
  ASSERT_EQ(f.result, 0) << f.error;
  EXPECT_EQ(counters(c.handle).resident_bytes, 24u);
  // The earlier 40 bytes, 6 mask bytes and five axis entries of 16 bytes.
  EXPECT_EQ(f.stats.staged_bytes, 40u + 6 + 16 * 5);
  // Red, then half-transparent green over it in row 0 (the green rect is cut at the top edge).
  EXPECT_EQ(f.at(3, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(f.at(3, 1, 0), (Px{127, 128, 0, 255}));
  EXPECT_EQ(f.at(3, 1, 1), (Px{255, 0, 0, 255}));
  // The red rectangle does not reach this texel, so the green lies directly on the backdrop: 128 +
  // 15 = 143 in green and 15 in red and blue.
  EXPECT_EQ(f.at(3, 2, 0), (Px{15, 143, 15, 255}));
}

TEST(CpuCompositor, MalformedUiBatchesAreRefusedInOrder) {
  // A 40 × 20 target: 3 × 2 tiles. A rounded fill clipped by one round, a ring, a fractional
  // rectangle and three images, all sound.
  auto sound = [] {
    Batch b(40, 20);
    // Four bytes of corner mask, then room for one 40 × 20 image at 4 bytes a pixel. The images
    // start at byte 4, so the 4-byte kinds end exactly at the pool's end and a shift of their data
    // runs past it.
    b.data.assign(4 + 40 * 20 * 4, 200);
    b.rounds.push_back({{0, 0, 40, 20}, 2, 0});
    auto& rounded = b.add(fill({0, 0, 20, 10}, {10, 20, 30, 255}, 1));
    rounded.outer = {{0, 0, 20, 10}, 2, 0};
    rounded.rounds_start = 0, rounded.rounds_count = 1;
    auto& ring = b.add(fill({0, 0, 20, 10}, {10, 20, 30, 255}, 2));
    ring.outer = {{0, 0, 20, 10}, 2, 0};
    ring.inner = {{1, 1, 19, 9}, 2, 0};
    auto& aa = b.add(fill({3, 3, 30, 19}, {10, 20, 30, 255}, 3));
    aa.area[0] = 3.5f, aa.area[1] = 3.0f, aa.area[2] = 29.25f, aa.area[3] = 19.0f;
    // These become commands 3, 4 and 5, which the cases below address by number.
    for (std::uint32_t kind : {4u, 5u, 6u}) {
      auto& image = b.add(fill({1, 1, 40, 20}, {255, 255, 255, 255}, kind));
      image.origin[0] = 0, image.origin[1] = 0, image.extent[0] = 40, image.extent[1] = 20, image.data = 4;
    }
    b.index();
    return b;
  };
  using Edit = std::function<void(Batch&)>;
  // Each edit spoils a sound batch, and the text names the check that must catch it. A width of 49
  // asks for 4 columns, so the 6 tiles no longer fit the grid. A mask moved to 3 bytes before the
  // pool's end lacks one of its 4 bytes. Where an edit breaks two rules, the expected text belongs
  // to the check that runs first.
  const std::vector<std::pair<Edit, const char*>> cases = {
      {[](Batch& b) { b.null_tiles = true; }, "Invalid UI batch or owner thread"},
      {[](Batch& b) { b.width = 0; }, "UI batch limits exceeded"},
      {[](Batch& b) { b.commands.clear(); }, "UI batch limits exceeded"},
      {[](Batch& b) { b.indices.resize(1048577); }, "UI batch limits exceeded"},
      {[](Batch& b) { b.tiles.pop_back(); }, "Invalid UI tile grid"},
      {[](Batch& b) { b.width = 49; }, "Invalid UI tile grid"},
      {[](Batch& b) { b.rounds[0].size = 16385; }, "Invalid rounded clip asset"},
      {[](Batch& b) { b.rounds[0].data = static_cast<std::uint32_t>(b.data.size()) - 3; }, "Invalid rounded clip asset"},
      {[](Batch& b) { b.commands[2].kind = 7; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[2].rect[0] = -1; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[2].rect[2] = 3; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[2].rect[3] = 21; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[0].rounds_count = 33; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[0].rounds_start = 1; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[1].color[3] = 256; }, "Invalid UI color"},
      {[](Batch& b) { b.commands[1].color[3] = 256, b.commands[0].kind = 9; }, "Invalid UI command bounds"},
      {[](Batch& b) { b.commands[0].outer.data = 1u << 30; }, "Invalid UI shape asset"},
      {[](Batch& b) { b.commands[1].outer.size = 16385; }, "Invalid UI shape asset"},
      {[](Batch& b) { b.commands[1].inner.size = 4000; }, "Invalid UI inner shape"},
      {[](Batch& b) { b.commands[0].inner.size = 4000; }, ""},  // only a ring reads its inner round
      {[](Batch& b) { b.commands[2].area[2] = NAN; }, "Invalid fractional UI rectangle"},
      {[](Batch& b) { b.commands[2].area[1] = -INFINITY; }, "Invalid fractional UI rectangle"},
      {[](Batch& b) { b.commands[3].extent[0] = 0; }, "Invalid UI image asset"},
      {[](Batch& b) { b.commands[3].origin[0] = 2; }, "Invalid UI image asset"},
      {[](Batch& b) { b.commands[4].data = 8; }, "Invalid UI image asset"},  // 4 bytes a pixel run past the pool
      {[](Batch& b) { b.commands[3].data = 8; }, ""},                        // 1 byte a pixel still fits
      {[](Batch& b) { b.commands[5].extent[1] = 19; }, "Invalid UI image asset"},
      {[](Batch& b) { b.tiles[1].count = 1025; }, "Invalid UI tile range"},
      {[](Batch& b) { b.tiles[5].count += 1; }, "Invalid UI tile range"},
      {[](Batch& b) { std::swap(b.indices[0], b.indices[1]); }, "Invalid UI paint order"},
      {[](Batch& b) { b.indices[1] = b.indices[0]; }, "Invalid UI paint order"},
      {[](Batch& b) { b.indices[b.tiles[0].start + b.tiles[0].count - 1] = 6; }, "Invalid UI paint order"},
      {[](Batch& b) { b.indices[0] = 6, b.tiles[1].count = 1025; }, "Invalid UI paint order"}  // tile by tile,
  };
  {
    Compositor c;
    // The unedited batch has to pass, or the refusals below would prove nothing.
    EXPECT_EQ(sound().send(c, 1), "ok");
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Compositor c;
    Batch b = sound();
    cases[i].first(b);
    const std::string want = *cases[i].second ? cases[i].second : "ok";
    EXPECT_EQ(b.send(c, 1), want) << "case " << i;
    // A refused batch must leave no entry behind, so its key remains free.
    EXPECT_EQ(counters(c.handle).entries, want == "ok" ? 1u : 0u) << "case " << i;
  }
}

TEST(CpuCompositor, MalformedFramesAreRefusedInOrder) {
  Compositor c;
  ASSERT_EQ(c.upload(1, 4, 2, std::vector<std::uint8_t>(32, 0)), "ok");
  Batch ui(800, 600);
  ui.add(fill({0, 0, 10, 10}, {1, 2, 3, 255}));
  ui.index();
  ASSERT_EQ(ui.send(c, 2), "ok");
  // A zeroed axis entry is marked as outside the source, so the sampled operation passes the
  // checks but draws no pixel.
  ulvo_metal_axis axis{};
  std::uint8_t mask = 255;
  auto sampled = op(ULVO_METAL_OP_SURFACE, 0, 0, 1, 1, 1);
  sampled.xs = &axis, sampled.ys = &axis, sampled.mask = &mask;
  // The same operation without its mask, to show that a surface cannot do without one.
  auto no_mask = sampled;
  no_mask.mask = nullptr;
  const auto begin = op(ULVO_METAL_OP_GROUP_BEGIN, 0, 0, 4096, 4096);
  const auto end = op(ULVO_METAL_OP_GROUP_END, 0, 0, 4096, 4096);
  // Eight groups nested and closed properly, so balance and depth are in order and the bytes for
  // their backdrops are what gets refused.
  std::vector<ulvo_metal_operation> eight(8, begin);
  eight.insert(eight.end(), 8, end);
  struct Case {
    std::uint32_t width, height;
    std::vector<ulvo_metal_operation> ops;
    const char* text;
  };
  // One compositor serves all cases: key 1 is a 4 × 2 texture, key 2 an 800 × 600 batch and key 9
  // does not exist. Using key 1 as a batch or key 2 as a texture counts as missing, and a batch is
  // refused for a frame of another size. The last case mixes three kinds of operation and must
  // pass.
  const std::vector<Case> cases = {
      {16385, 1, {}, "Composition limits exceeded"},
      {4096, 4097, {}, "Composition limits exceeded"},
      {8, 8, std::vector<ulvo_metal_operation>(257, op(ULVO_METAL_OP_GROUP_BEGIN, 0, 0, 0, 0)),
       "Composition limits exceeded"},
      {8, 8, {op(5, 0, 0, 1, 1)}, "Invalid composition operation"},
      {8, 8, {op(ULVO_METAL_OP_RASTER, 0, 0, 4, 2, 1, 256)}, "Invalid composition operation"},
      {8, 8, {op(ULVO_METAL_OP_RASTER, 5, 0, 4, 2, 1)}, "Invalid composition operation"},
      {8, 8, {op(ULVO_METAL_OP_RASTER, 0, -1, 4, 2, 1)}, "Invalid composition operation"},
      {8, 8, {op(ULVO_METAL_OP_RASTER, 0, 0, 4, 2, 9)}, "Missing immutable texture"},
      {8, 8, {op(ULVO_METAL_OP_SURFACE, 0, 0, 4, 2, 2)}, "Missing immutable texture"},  // a batch is no texture
      {8, 8, {op(ULVO_METAL_OP_RASTER, 0, 0, 4, 3, 1)}, "Raster extent mismatch"},
      {8, 8, {no_mask}, "Missing sample/clip data"},
      {801, 600, {op(ULVO_METAL_OP_UI, 0, 0, 10, 10, 2)}, "Missing UI batch or viewport mismatch"},
      {800, 600, {op(ULVO_METAL_OP_UI, 0, 0, 10, 10, 1)}, "Missing UI batch or viewport mismatch"},
      {4096, 4096, std::vector<ulvo_metal_operation>(17, begin), "Group nesting limit"},
      {4096, 4096, {end}, "Unbalanced opacity group"},
      {4096, 4096, {begin, op(ULVO_METAL_OP_GROUP_END, 0, 0, 4096, 4095)}, "Group bounds mismatch"},
      {4096, 4096, {begin, end, end}, "Unbalanced opacity group"},
      {4096, 4096, {begin}, "Composition staging budget exceeded"},
      // Eight backdrops of 64 MiB and the resident bytes pass 512 MiB.
      {4096, 4096, eight, "Composition staging budget exceeded"},
      {800, 600, {sampled, op(ULVO_METAL_OP_UI, 0, 0, 10, 10, 2), op(ULVO_METAL_OP_RASTER, 0, 0, 4, 2, 1)}, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto ops = cases[i].ops;
    // Rendered without capture, which needs no pixel buffer even for the 4096 × 4096 frames.
    const Frame f = render(c, cases[i].width, cases[i].height, ops, false);
    EXPECT_EQ(f.result == 0 ? "" : f.error, cases[i].text) << "case " << i;
    // A refused frame must report that nothing was submitted, whichever check stopped it.
    EXPECT_EQ(f.submitted, f.result == 0 ? 1 : 0) << "case " << i;
  }
  ulvo_metal_render_stats stats;
  std::int32_t submitted;
  // A null operation list is refused for a count of 1. The last call has no operations at all and
  // fails for its null statistics pointer.
  EXPECT_EQ(cpu.render(c.handle, 8, 8, nullptr, 1, nullptr, &stats, &submitted, c.error, sizeof c.error), 1);
  EXPECT_STREQ(c.error, "Invalid compositor argument or thread");
  EXPECT_EQ(cpu.render(c.handle, 8, 8, nullptr, 0, nullptr, nullptr, &submitted, c.error, sizeof c.error), 1);
}

TEST(CpuCompositor, ComposeBlendsPremultipliedBytes) {
  Compositor c;
  // A raster layer: half-transparent red and a transparent pixel.
  ASSERT_EQ(c.upload(1, 2, 1, {128, 0, 0, 128, 0, 0, 0, 0}), "ok");
  // A 2 × 2 frame: black and white on top, two greys below.
  ASSERT_EQ(c.upload(2, 2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 100, 100, 100, 255, 50, 50, 50, 255}), "ok");
  // Four destination columns: halfway between the top texels, the same sample with opacity 128,
  // a pixel outside the source, and a mask byte of 0. Rows: top row; halfway down column 0.
  ulvo_metal_axis xs[4] = {{0, 1, 32768, 1}, {0, 1, 32768, 1}, {0, 1, 32768, 0}, {0, 1, 32768, 1}};
  ulvo_metal_axis ys[2] = {{0, 0, 0, 1}, {0, 1, 32768, 1}};
  // Two rows of four, in step with the operation's width: the 0 hides the last column of the top
  // row, and the 128 at index 5 half-covers the second column of the row below.
  std::uint8_t mask[8] = {255, 255, 255, 0, 255, 128, 255, 255};
  auto sampled = op(ULVO_METAL_OP_SURFACE, 2, 0, 4, 2, 2);
  sampled.xs = xs, sampled.ys = ys, sampled.mask = mask;
  // Shares the axis tables and mask of the first surface. At 2 × 1 it reads the first two columns,
  // the first row and the first two mask bytes.
  auto faded = sampled;
  faded.opacity = 128;
  faded.x = 2, faded.y = 2, faded.width = 2, faded.height = 1;
  // The raster and the two surfaces fill rows 0 to 2. Row 3 repeats the raster inside a group,
  // whose opacity is given on the end operation.
  const Frame f = render(c, 6, 4,
                         {op(ULVO_METAL_OP_RASTER, 0, 0, 2, 1, 1), sampled, faded,
                          op(ULVO_METAL_OP_GROUP_BEGIN, 0, 3, 6, 1), op(ULVO_METAL_OP_RASTER, 0, 3, 2, 1, 1),
                          op(ULVO_METAL_OP_GROUP_END, 0, 3, 6, 1, 0, 64)});
  ASSERT_EQ(f.result, 0) << f.error;
  EXPECT_EQ(f.at(6, 0, 0), (Px{143, 15, 15, 255}));  // 128 + (30·127 + 127) / 255
  EXPECT_EQ(f.at(6, 1, 0), backdrop);
  EXPECT_EQ(f.at(6, 2, 0), (Px{128, 128, 128, 255}));  // (255 · 2³¹ + 2³¹) >> 32
  EXPECT_EQ(f.at(6, 4, 0), backdrop);                  // outside the source
  EXPECT_EQ(f.at(6, 5, 0), backdrop);                  // mask 0
  EXPECT_EQ(f.at(6, 2, 1), (Px{101, 101, 101, 255}));  // (0 + 255 + 100 + 50) / 4 + 0.5, floored
  EXPECT_EQ(f.at(6, 3, 1), (Px{66, 66, 66, 255}));     // mask 128: 51 + (30·127 + 127) / 255
  EXPECT_EQ(f.at(6, 2, 2), (Px{79, 79, 79, 255}));     // opacity 128: 64 + 15
  // A group of opacity 64: (143·64 + 30·191 + 127) / 255 = 58, (15·64 + 30·191 + 127) / 255 = 26.
  EXPECT_EQ(f.at(6, 0, 3), (Px{58, 26, 26, 255}));
  // The group drew nothing visible here, so both sides of the mix are 30 and rounding must return
  // 30 unchanged.
  EXPECT_EQ(f.at(6, 1, 3), backdrop);
  // A captured frame is not presented, so there is no presentation time to report.
  EXPECT_TRUE(std::isnan(f.stats.present_ms));
}

TEST(CpuCompositor, TheUiKernelFollowsEachTilesPaintOrder) {
  Compositor c;
  Batch b(20, 4);
  // A 2 × 2 corner mask clipping the first command to a rounded rectangle over x 0..6.
  b.data = {0, 128, 128, 255};
  b.rounds.push_back({{0, 0, 6, 4}, 2, 0});
  auto& red = b.add(fill({0, 0, 6, 4}, {255, 0, 0, 128}));
  // The command uses the round at index 0, since rounds_start is zero from fill.
  red.rounds_count = 1;
  // Green over red from x 4 to 18, drawn after it: visible where both touch.
  b.add(fill({4, 0, 18, 1}, {0, 255, 0, 255}));
  // A fractional rectangle from x 16.5 to 19.25 in row 2 (x 1 of the command is x 17: origin 0).
  auto& aa = b.add(fill({16, 2, 20, 3}, {0, 0, 255, 255}, 3));
  aa.area[0] = 16.5f, aa.area[1] = 2.0f, aa.area[2] = 19.25f, aa.area[3] = 3.0f;
  // An 8-bit mask and a colour glyph pixel at (10, 3) and (11, 3).
  b.data.insert(b.data.end(), {64, 200, 100, 50, 128});
  // Origin and rect start at the same pixel and the extent is 1 × 1, so the image index is 0 and
  // data points straight at the value: byte 4 holds the 64, bytes 5 to 8 the glyph.
  auto& m = b.add(fill({10, 3, 11, 4}, {255, 255, 255, 255}, 4));
  m.origin[0] = 10, m.origin[1] = 3, m.extent[0] = 1, m.extent[1] = 1, m.data = 4;
  auto& g = b.add(fill({11, 3, 12, 4}, {255, 255, 255, 255}, 6));
  g.origin[0] = 11, g.origin[1] = 3, g.extent[0] = 1, g.extent[1] = 1, g.data = 5;
  // The 20-pixel width makes two tiles. Green runs from x 4 to 18 and is therefore listed in both,
  // after red in the first.
  b.index();
  ASSERT_EQ(b.send(c, 7), "ok");
  const Frame f = render(c, 20, 4, {op(ULVO_METAL_OP_UI, 0, 0, 20, 4, 7)});
  ASSERT_EQ(f.result, 0) << f.error;
  EXPECT_EQ(f.at(20, 0, 0), backdrop);                   // the corner mask's 0
  // mul8(128, 128) = 64 is the alpha, so red is 64 + mul8(30, 191) = 86 and the other channels
  // keep 22.
  EXPECT_EQ(f.at(20, 1, 0), (Px{86, 22, 22, 255}));       // coverage 128: alpha 64
  EXPECT_EQ(f.at(20, 1, 1), (Px{143, 15, 15, 255}));      // inside: alpha 128
  EXPECT_EQ(f.at(20, 5, 3), f.at(20, 0, 0));              // bottom-right corner mirrors the top-left
  EXPECT_EQ(f.at(20, 4, 3), f.at(20, 1, 0));
  EXPECT_EQ(f.at(20, 4, 0), (Px{0, 255, 0, 255}));        // green painted after red
  EXPECT_EQ(f.at(20, 16, 2), (Px{15, 15, 143, 255}));     // overlap 0.5: 127.5 rounds to 128
  EXPECT_EQ(f.at(20, 19, 2), (Px{22, 22, 86, 255}));      // overlap 0.25: 64
  EXPECT_EQ(f.at(20, 10, 3), (Px{86, 86, 86, 255}));      // mask 64
  EXPECT_EQ(f.at(20, 11, 3), (Px{115, 65, 40, 255}));     // glyph (200, 100, 50) at alpha 128
}

TEST(CpuCompositor, CaptureRowsArePaddedAndTheViewWantsADrawable) {
  Compositor c;
  ASSERT_EQ(c.upload(1, 3, 1, std::vector<std::uint8_t>(12, 255)), "ok");
  const Frame captured = render(c, 3, 2, {op(ULVO_METAL_OP_RASTER, 0, 1, 3, 1, 1)});
  ASSERT_EQ(captured.result, 0) << captured.error;
  // Two rows of 3 pixels need 24 bytes, but the count is 512, or 256 for each 12-byte row. The
  // caller's buffer still gets tight rows, as the pixel check shows.
  EXPECT_EQ(captured.stats.capture_bytes, 512u);
  EXPECT_EQ(captured.stats.staged_bytes, 12u);
  EXPECT_EQ(captured.stats.gpu_bytes, 512u + 12u);
  EXPECT_EQ(captured.at(3, 2, 1), (Px{255, 255, 255, 255}));
  // The render consumed the 12 staged bytes, so the count starts again from 0.
  EXPECT_EQ(counters(c.handle).staged_bytes, 0u);

  int view = 0;
  // A null view is refused and does not use up the one attach that is allowed; a second attach
  // fails even with the same view.
  EXPECT_EQ(cpu.attach(c.handle, nullptr), 1);
  EXPECT_EQ(cpu.attach(c.handle, &view), 0);
  EXPECT_EQ(cpu.attach(c.handle, &view), 1);
  ulvo_bitmap_metal::cpu::set_drawable_available(c.handle, false);
  const Frame skipped = render(c, 3, 2, {op(ULVO_METAL_OP_RASTER, 0, 1, 3, 1, 1)}, false);
  // A missing drawable has its own result, 2, apart from the 1 of a refused frame, so that a
  // caller can tell it from an error.
  EXPECT_EQ(skipped.result, 2);
  EXPECT_EQ(skipped.error, "Metal drawable temporarily unavailable");
  EXPECT_EQ(skipped.submitted, 0);
  EXPECT_EQ(render(c, 3, 2, {}).result, 0) << "a capture needs no drawable";
  ulvo_bitmap_metal::cpu::set_drawable_available(c.handle, true);
  const Frame shown = render(c, 3, 2, {op(ULVO_METAL_OP_RASTER, 0, 1, 3, 1, 1)}, false);
  EXPECT_EQ(shown.result, 0);
  EXPECT_EQ(shown.stats.present_ms, 0.0);
  // Just the frame that reached the view counts: neither the skipped one nor the captures add to
  // it.
  EXPECT_EQ(counters(c.handle).presents, 1u);
  // The same operation presented to the view must give the very pixels that the capture read back.
  EXPECT_EQ(ulvo_bitmap_metal::cpu::presented(c.handle), captured.pixels);
}

}  // namespace
