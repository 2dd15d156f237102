// Canvas surfaces: errors, key rules, view resolution, the frame sampler and readers, and the
// per-frame latch, redraw test and damage consumption against a small registry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc_helpers.hpp"
#include "ulvo/surfaces/canvas.hpp"
#include "ulvo/surfaces/error.hpp"
#include "ulvo/surfaces/pixels.hpp"
#include "ulvo/surfaces/view.hpp"

// A frame too large for any address space must fail its allocation instead of stopping the
// sanitised test run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace s = ulvo::surfaces;
namespace px = ulvo::surfaces::pixels;
namespace cv = ulvo::surfaces::canvas;
using s::SurfaceError;
using s::view::Fit;
using s::view::SurfaceView;

// The rows follow the enumerator order, because the loop turns the row index straight into an
// error. Column 0 is what display gives, column 1 what debug gives.
TEST(SurfaceError, Names) {
  const char* expected[][2] = {
      {"invalid_request", "InvalidRequest"},   {"unsupported", "Unsupported"},
      {"invalid_format", "InvalidFormat"},     {"unsafe_integer", "UnsafeInteger"},
      {"wrong_renderer", "WrongRenderer"},     {"wrong_document", "WrongDocument"},
      {"stale_layout", "StaleLayout"},         {"unknown_node", "UnknownNode"},
      {"not_canvas", "NotCanvas"},             {"invalid_view", "InvalidView"},
      {"invalid_point", "InvalidPoint"},       {"unknown_surface", "UnknownSurface"},
      {"surface_key_in_use", "SurfaceKeyInUse"}, {"invalid_surface_key", "InvalidSurfaceKey"},
      {"stale_generation", "StaleGeneration"}, {"stale_sequence", "StaleSequence"},
      {"invalid_extent", "InvalidExtent"},     {"invalid_stride", "InvalidStride"},
      {"invalid_payload", "InvalidPayload"},   {"invalid_pixels", "InvalidPixels"},
      {"invalid_rect", "InvalidRect"},         {"not_ready", "NotReady"},
      {"limit_exceeded", "LimitExceeded"},     {"allocation_failed", "AllocationFailed"},
      {"counter_exhausted", "CounterExhausted"},
  };
  // The bound is the row count written by hand: a new row stays unchecked until it is raised, and
  // a higher bound would read past the table.
  for (std::uint8_t i = 0; i < 25; ++i) {
    EXPECT_EQ(s::display(SurfaceError{i}), expected[i][0]);
    EXPECT_EQ(s::debug(SurfaceError{i}), expected[i][1]);
  }
}

TEST(SurfaceKey, Rules) {
  struct Case {
    std::string key;
    bool ok;
  };
  // The limit is inclusive: 256 bytes pass, 257 do not. The NUL row gives its length, 5, because a
  // string built from the literal alone would end at the NUL and test the good key "nul" instead.
  const Case cases[] = {
      {std::string(256, 'k'), true},
      {std::string(257, 'k'), false},
      {"", false},
      {"a b", false},
      {"a\u00A0b", false},
      {"a\u3000", false},
      {"\u2028", false},
      {"tab\t", false},
      {std::string("nul\0x", 5), false},
      {"del\x7F", false},
      {"c1\u0085", false},
      {"c1\u009F", false},
      {"\u200Bzero-width", true},  // not white space
      {"é-surface_1", true},
      {"bad\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::valid_key(c.key, 256), c.ok) << c.key;
  // Four two-byte characters are eight bytes: the limit counts bytes.
  EXPECT_FALSE(cv::valid_key("éééé", 7));
}

TEST(SurfaceView, Resolve) {
  struct Case {
    const char* name;
    SurfaceView view;
    double x, y, w, h;
    // dx, dy, dw, dh; a negative dw: InvalidView; NaN dw: valid, draws nothing.
    double dx, dy, dw, dh;
  };
  const double nan = std::nan("");
  const SurfaceView contain{};
  const SurfaceView cover{std::nullopt, 0.5, 0.5, true, Fit::Cover};
  const SurfaceView fill{std::nullopt, 0.5, 0.5, true, Fit::Fill};
  const SurfaceView top_left{std::nullopt, 0, 0, true, Fit::Contain};
  // Contain takes the smaller scale, 0.5, so the 200 x 100 frame becomes 100 x 50; half of the 50
  // left over goes above it and dy is 25. Cover takes the larger scale, 1, and the 100 too many is
  // split by the alignment of 0.5, so dx is -50. With alignment 0 the offset is the box's own
  // origin.
  const Case cases[] = {
      {"contain", contain, 0, 0, 100, 100, 0, 25, 100, 50},
      {"cover", cover, 0, 0, 100, 100, -50, 0, 200, 100},
      {"fill", fill, 0, 0, 100, 100, 0, 0, 100, 100},
      {"contain, aligned top-left, offset", top_left, 10, 20, 100, 100, 10, 20, 100, 50},
      {"source rectangle", {s::view::SourceRect{50, 0, 100, 100}, 0.5, 0.5, true, Fit::Contain}, 0, 0, 50, 50, 0, 0, 50, 50},
      {"source past the right edge", {s::view::SourceRect{150, 0, 51, 10}}, 0, 0, 10, 10, 0, 0, -1, 0},
      {"source of zero width", {s::view::SourceRect{0, 0, 0, 10}}, 0, 0, 10, 10, 0, 0, -1, 0},
      {"negative source origin", {s::view::SourceRect{-1, 0, 10, 10}}, 0, 0, 10, 10, 0, 0, -1, 0},
      {"NaN source", {s::view::SourceRect{nan, 0, 10, 10}}, 0, 0, 10, 10, 0, 0, -1, 0},
      {"align 1.5", {std::nullopt, 1.5, 0.5}, 0, 0, 10, 10, 0, 0, -1, 0},
      {"align -0.1", {std::nullopt, 0.5, -0.1}, 0, 0, 10, 10, 0, 0, -1, 0},
      {"zero-width content", contain, 0, 0, 0, 100, 0, 0, nan, 0},
      {"NaN content", contain, 0, 0, nan, 100, 0, 0, nan, 0},
      {"infinite content", fill, 0, 0, INFINITY, 10, 0, 0, -1, 0},
      {"too small a scale to invert", fill, 0, 0, 1e-320, 10, 0, 0, -1, 0},
  };
  for (const auto& c : cases) {
    // The frame is 200 x 100 in each case, so the source at 150 with width 51 ends at 201, one
    // pixel outside. Dividing 200 by a content width of 1e-320 overflows a double.
    auto r = s::view::resolve(c.view, 200, 100, c.x, c.y, c.w, c.h);
    // A comparison with NaN is false, so rows with a NaN dw pass this test and reach the isnan
    // check below. Empty or NaN content is valid and draws nothing, while infinite content is an
    // error.
    if (c.dw < 0) {
      EXPECT_EQ(r, platform::unexpected(SurfaceError::InvalidView)) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    if (std::isnan(c.dw)) {
      EXPECT_FALSE(r->draws()) << c.name;
      continue;
    }
    ASSERT_TRUE(r->draws()) << c.name;
    EXPECT_EQ((std::array{r->dx, r->dy, r->dw, r->dh}), (std::array{c.dx, c.dy, c.dw, c.dh})) << c.name;
    // The mapping takes the destination's corners to the source's.
    const auto& m = *r->mapping;
    // In the contain row m.d is 100 / 50 = 2 and m.f is -50, so the bottom edge at 75 maps to 2 ×
    // 75 - 50 = 100, the frame's height.
    EXPECT_DOUBLE_EQ(m.a * r->dx + m.e, r->sx) << c.name;
    EXPECT_DOUBLE_EQ(m.d * (r->dy + r->dh) + m.f, r->sy + r->sh) << c.name;
  }
}

// The caller must pass w * h pixels, row by row; the helper does not check. The result stays
// mutable, so a test can add tiles later.
std::shared_ptr<px::FrameData> frame(std::uint32_t w, std::uint32_t h, std::vector<px::Pixel> base) {
  auto f = std::make_shared<px::FrameData>();
  f->width = w;
  f->height = h;
  f->base = std::make_shared<const std::vector<px::Pixel>>(std::move(base));
  return f;
}

TEST(BitmapFrame, Sampling) {
  // 2 x 2: distinct bytes in every channel.
  const px::BitmapFrame f(frame(2, 2, {0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F000}));
  struct Case {
    bool smooth;
    double u, v;
    std::optional<px::Pixel> expect;
  };
  const double nan = std::nan("");
  // Pixel centres lie at half coordinates, and smooth sampling blends each byte on its own. At u =
  // 0.75 the point is 0.25 past the centre of (0, 0), so the top byte is 0x10 + 0.25 × 0x40 =
  // 0x20. At (1, 1) it is (0x10 + 0x50 + 0x90 + 0xD0) / 4 = 0x70. The nearest lookup at (-5, 7) is
  // clamped to column 0, row 1.
  const Case cases[] = {
      {true, 0.5, 0.5, 0x10203040},    // a pixel centre is that pixel exactly
      {true, -3, -3, 0x10203040},      // beyond the edge: the edge pixel
      {true, 1.5, 0.5, 0x50607080},
      {true, 9, 9, 0xD0E0F000},
      {true, 1.0, 0.5, 0x30405060},    // half way between (0, 0) and (1, 0)
      {true, 1.0, 1.0, 0x70809060},    // the mean of all four, rounded
      {true, 0.75, 0.5, 0x20304050},   // a quarter of the way
      {true, nan, 0.5, std::nullopt},
      {true, 0.5, INFINITY, std::nullopt},
      {false, 1.99, 0.2, 0x50607080},  // nearest: the pixel under the point
      {false, -5, 7, 0x90A0B0C0},
      {false, nan, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.sample(c.smooth, c.u, c.v), c.expect) << c.smooth << " " << c.u << "," << c.v;
  }
}

TEST(BitmapFrame, TilesSolidAndReading) {
  // 70 x 2: two tiles a row; the second tile overridden.
  std::vector<px::Pixel> base(140);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = 0xFF000000u | static_cast<px::Pixel>(i);
  auto data = frame(70, 2, base);
  EXPECT_TRUE(px::BitmapFrame(data).dense_words());
  auto tile = std::make_shared<px::Tile>();
  // A tile replaces its whole area, not just the pixels written to it: after this fill, (66, 1)
  // reads 0 and not its base value.
  tile->fill(0);
  (*tile)[1 * 64 + (65 - 64)] = 0x80402010;  // pixel (65, 1)
  // Tiles are 64 pixels wide and a null entry falls through to the base. Column 65 is column 1 of
  // the second tile, so in row 1 its index is 65; column 63 still belongs to the first tile.
  data->tiles = {nullptr, tile};
  const px::BitmapFrame f(data);
  EXPECT_EQ(data->pixel(65, 1), 0x80402010u);
  EXPECT_EQ(data->pixel(66, 1), 0u);
  EXPECT_EQ(data->pixel(63, 1), base[70 + 63]);
  EXPECT_FALSE(f.dense_words());
  auto bytes = f.read_bitmap({});
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size, 70u * 2 * 4);
  const auto* raw = bytes->data.get();
  // RGBA bytes: (65, 1) is red 0x40, green 0x20, blue 0x10, alpha 0x80.
  const std::size_t at = (70 + 65) * 4;
  EXPECT_EQ((std::array{raw[at], raw[at + 1], raw[at + 2], raw[at + 3]}),
            (std::array<std::uint8_t, 4>{0x40, 0x20, 0x10, 0x80}));
  EXPECT_EQ(raw[3 * 4], 0);  // base pixel 0xFF000003: red 0, blue 3
  EXPECT_EQ(raw[3 * 4 + 2], 3);

  auto solid = std::make_shared<px::FrameData>();
  solid->width = 3;
  solid->height = 1;
  // The word has its alpha on top, while the bytes read back put alpha last: 0x22, 0x33, 0x44,
  // 0x11 for each of the three pixels.
  solid->solid = 0x11223344;
  EXPECT_FALSE(px::BitmapFrame(solid).dense_words());
  auto flat = px::BitmapFrame(solid).read_bitmap({});
  ASSERT_TRUE(flat);
  EXPECT_EQ(std::vector<std::uint8_t>(flat->bytes().begin(), flat->bytes().end()),
            (std::vector<std::uint8_t>{0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11}));
}

TEST(BitmapFrame, ReadBitmapLimitsAndBudgets) {
  // A solid frame states its extent without storing pixels, so huge frames cost next to nothing to
  // make here.
  auto solid = [](std::uint32_t w, std::uint32_t h) {
    auto f = std::make_shared<px::FrameData>();
    f->width = w;
    f->height = h;
    f->solid = 0xFF000000;
    return f;
  };
  const s::SurfaceLimits limits;
  auto error = [](const platform::Result<px::Bitmap, SurfaceError>& r) { return r ? std::nullopt : std::optional(r.error()); };
  EXPECT_EQ(error(px::BitmapFrame(solid(0, 5)).read_bitmap(limits)), SurfaceError::InvalidExtent);
  EXPECT_EQ(error(px::BitmapFrame(solid(16385, 1)).read_bitmap(limits)), SurfaceError::LimitExceeded);
  EXPECT_EQ(error(px::BitmapFrame(solid(4097, 4096)).read_bitmap(limits)), SurfaceError::LimitExceeded);
  s::SurfaceLimits bytes_only = limits;
  // 2 x 2 pixels at four bytes each need 16 bytes, one over this limit.
  bytes_only.frame_bytes = 15;
  EXPECT_EQ(error(px::BitmapFrame(solid(2, 2)).read_bitmap(bytes_only)), SurfaceError::LimitExceeded);
  // Past what a u64 of bytes can count: refused, not wrapped.
  s::SurfaceLimits open{256, UINT64_MAX, UINT64_MAX, 1024, UINT32_MAX};
  // Two sides of nearly 2^32 at four bytes a pixel come to about 2^66 bytes. The 2^30 x 2^30 frame
  // checked next needs 2^62, which a u64 can hold, so it gets as far as the allocation.
  EXPECT_EQ(error(px::BitmapFrame(solid(UINT32_MAX, UINT32_MAX)).read_bitmap(open)), SurfaceError::LimitExceeded);
  // Within every limit but no memory for it.
  EXPECT_EQ(error(px::BitmapFrame(solid(1u << 30, 1u << 30)).read_bitmap(open)), SurfaceError::AllocationFailed);

  // Budgets: both are charged while the copy is made and refunded after; either refusing fails.
  auto f = solid(2, 2);
  // The copy takes 16 bytes, which fits both budgets at first. With 5 of its 20 bytes taken, the
  // second has 15 left and refuses after the first has already been charged.
  f->budgets = {std::make_shared<px::ByteBudget>(100), std::make_shared<px::ByteBudget>(20)};
  EXPECT_TRUE(px::BitmapFrame(f).read_bitmap(limits));
  EXPECT_EQ(f->budgets[0]->used(), 0u);
  ASSERT_TRUE(f->budgets[1]->charge(5));
  EXPECT_EQ(error(px::BitmapFrame(f).read_bitmap(limits)), SurfaceError::LimitExceeded);
  EXPECT_EQ(f->budgets[0]->used(), 0u);  // the first charge was returned
  EXPECT_EQ(f->budgets[1]->used(), 5u);
}

// A registry with one resource per key, frames of 20 x 10.
class Latch : public ::testing::Test {
 protected:
  ulvo::document::Document doc;
  s::registry::SurfaceRegistry registry = s::registry::SurfaceRegistry::make();
  cv::StoredViews views;
  // The slots point into this vector, so it must not grow or shrink once they are made.
  std::vector<cv::CanvasBox> boxes;
  std::vector<cv::CanvasSlot> slots;
  cv::Rect viewport{0, 0, 800, 600};

  void SetUp() override {
    using namespace doc_helpers;
    // Past eight resources the vector could reallocate and leave references from earlier publish
    // calls dangling.
    registry.resources.reserve(8);  // publish hands out references
    ASSERT_EQ(apply(doc, {el(1, "div"), make_root(1)}), "");
  }

  // Adds a resource of this registry's renderer at generation 1 and sequence 1, with one damage
  // rectangle. Names are not checked for duplicates. Tests edit the returned reference to play a
  // later frame or another owner.
  s::registry::Resource& publish(std::string name, std::uint64_t id) {
    s::registry::Resource r;
    r.name = std::move(name);
    r.owner = registry.renderer;
    r.surface_id = id;
    r.generation = 1;
    r.sequence = 1;
    r.frame = px::BitmapFrame(frame(20, 10, std::vector<px::Pixel>(200, 0xFF336699)));
    r.damage = {{1, 2, 3, 4}};
    registry.resources.push_back(std::move(r));
    return registry.resources.back();
  }

  // Canvas elements with node ids from 10, laid out 100 x 50 at x = 100 × i.
  void canvases(const std::vector<std::optional<std::string>>& keys) {
    using namespace doc_helpers;
    std::vector<ulvo::document::op::Op> ops;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ops.push_back(el(10 + i, "canvas"));
      if (keys[i]) ops.push_back(set(10 + i, "surface", *keys[i]));
      ops.push_back(append(10 + i, 1));
    }
    ASSERT_EQ(doc_helpers::apply(doc, ops), "");
    boxes.clear();
    for (const auto& k : keys) boxes.push_back(cv::CanvasBox::make(k, {}));
    // The slots are filled in a second loop because they take the address of each box, and a
    // push_back on boxes could still move them.
    slots.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      slots.push_back({static_cast<std::uint32_t>(i), id(10 + i), &boxes[i], {{100.0f * i, 0, 100, 50}}, {}, true});
    }
  }

  // Runs the latch, which writes its results into the boxes through the slots, and flattens each
  // diagnostic to "node message code subject" for plain string comparison.
  std::vector<std::string> latch() {
    std::vector<std::string> out;
    for (const auto& d : cv::latch(registry, views, doc, slots, viewport)) {
      out.push_back(std::to_string(d.node.value) + " " + d.message + " " + std::to_string(d.code) + " " + d.subject);
    }
    return out;
  }
};

TEST_F(Latch, BindsLatchesAndReports) {
  publish("main", 7);
  canvases({"main", std::nullopt, "nothing", "a b", std::string(257, 'x')});
  // Node 11 has no key and is passed over in silence. Node 12 has a good key with no resource
  // behind it, while 13 and 14 break the key rules by a space and by 257 bytes.
  EXPECT_EQ(latch(), (std::vector<std::string>{"12 surface_unbound 15 surface", "13 invalid_surface_key 15 surface",
                                               "14 invalid_surface_key 15 surface"}));
  const cv::CanvasBox& b = boxes[0];
  ASSERT_TRUE(b.frame);
  EXPECT_TRUE(b.binding.ok);
  EXPECT_EQ(b.binding.surface_id, 7u);
  EXPECT_TRUE(b.visible);
  ASSERT_TRUE(b.resolved && b.resolved->draws());
  EXPECT_EQ(b.resolved->dw, 100);  // 20 x 10 contained in 100 x 50
  EXPECT_EQ(*b.damage.rects, (std::vector<px::PixelRect>{{1, 2, 3, 4}}));
  EXPECT_FALSE(boxes[1].frame);
  EXPECT_FALSE(boxes[1].diagnostic);
  EXPECT_FALSE(boxes[2].frame);
}

TEST_F(Latch, InstanceLimit) {
  publish("main", 7);
  // Node ids start at 10, so the last of the 1025 canvases is 10 + 1024 = 1034, the one refused.
  // Box 1023 lies at x = 102300, far outside the viewport, and still gets a frame: boxes out of
  // sight count towards the limit too.
  canvases(std::vector<std::optional<std::string>>(1025, std::string("main")));
  const auto out = latch();
  EXPECT_EQ(out, (std::vector<std::string>{"1034 surface_instance_limit 15 surface"}));
  EXPECT_TRUE(boxes[1023].frame);
  EXPECT_FALSE(boxes[1024].frame);
  // The limited box never asks for a redraw.
  EXPECT_FALSE(cv::changed(registry, slots, views));
}

TEST_F(Latch, StaleFramesAndOtherRenderers) {
  auto& r = publish("main", 7);
  publish("theirs", 8).owner = registry.renderer + 1;
  canvases({"main", "theirs"});
  latch();
  EXPECT_TRUE(boxes[0].frame);
  EXPECT_FALSE(boxes[1].frame);  // bound, but to another renderer: no frame, no diagnostic
  EXPECT_FALSE(boxes[1].diagnostic);
  // A box left without a frame must still compare as unchanged, or it would ask for a redraw on
  // each pass.
  EXPECT_FALSE(cv::changed(registry, slots, views));
  // Only the sequence moves; changed compares it with the one latched into the binding, and the
  // next latch brings the two level.
  r.sequence = 2;  // a new frame was published
  EXPECT_TRUE(cv::changed(registry, slots, views));
  latch();
  EXPECT_EQ(boxes[0].binding.sequence, 2u);
  EXPECT_FALSE(cv::changed(registry, slots, views));
}

TEST_F(Latch, VisibilityAndDamage) {
  publish("main", 7);
  canvases({"main", "main", "main"});
  slots[1].clip = cv::Rect{0, 0, 150, 600};  // clips the second box to 50 px: still visible
  slots[2].shown = false;
  latch();
  EXPECT_TRUE(boxes[0].visible);
  EXPECT_TRUE(boxes[1].visible);
  EXPECT_FALSE(boxes[2].visible);
  EXPECT_EQ(boxes[0].damage.rects, boxes[1].damage.rects);  // one list per surface
  EXPECT_TRUE(boxes[2].damage.rects->empty());
  viewport = {0, 0, 100, 0};
  latch();
  EXPECT_FALSE(boxes[0].visible);

  viewport = {0, 0, 800, 600};
  latch();
  // Consuming empties the damage held by the resource, so the next latch hands out an empty list
  // and the same rectangles are not reported twice.
  cv::consume_damage(registry, slots);
  EXPECT_TRUE(registry.resources[0].damage.empty());
  EXPECT_EQ(registry.resources[0].consumed, 1u);
  latch();
  EXPECT_TRUE(boxes[0].damage.rects->empty());
}

TEST_F(Latch, StoredViews) {
  publish("main", 7);
  canvases({"main", "main"});
  const SurfaceView cover{std::nullopt, 0.5, 0.5, false, Fit::Cover};
  // A stored view carries the document instance, surface id and generation it was made for. Here
  // they agree with the live document and with surface 7, generation 1, so the entry is kept and
  // applied.
  views[doc_helpers::id(10)] = {cover, doc.instance(), 7, 1};
  views[doc_helpers::id(11)] = {cover, doc.instance(), 7, 2};  // another generation: pruned
  views[doc_helpers::id(12)] = {cover, doc.instance(), 7, 1};  // no such node: pruned
  EXPECT_TRUE(cv::changed(registry, slots, views));
  latch();
  EXPECT_EQ(views.size(), 1u);
  EXPECT_EQ(boxes[0].view, cover);
  EXPECT_EQ(boxes[1].view, SurfaceView{});
  EXPECT_FALSE(cv::changed(registry, slots, views));

  // A stored view that cannot be resolved: no frame, "surface_invalid_view", and no redraw asked.
  views[doc_helpers::id(10)].view.source = s::view::SourceRect{15, 0, 10, 10};
  // The source runs from 15 to 25 but the frame is 20 wide. The box asks for a redraw when the
  // view changes, and stays quiet once the latch has recorded the failure.
  EXPECT_TRUE(cv::changed(registry, slots, views));
  EXPECT_EQ(latch(), (std::vector<std::string>{"10 surface_invalid_view 15 surface"}));
  EXPECT_FALSE(boxes[0].frame);
  EXPECT_FALSE(cv::changed(registry, slots, views));

  // A stored view of another document is dropped.
  views[doc_helpers::id(10)].document = doc.instance() + 1;
  latch();
  EXPECT_TRUE(views.empty());
}

TEST_F(Latch, ChangedNoticesKeysComingAndGoing) {
  canvases({"later"});
  EXPECT_EQ(latch(), (std::vector<std::string>{"10 surface_unbound 15 surface"}));
  EXPECT_FALSE(cv::changed(registry, slots, views));
  publish("later", 3);
  EXPECT_TRUE(cv::changed(registry, slots, views));
  latch();
  EXPECT_TRUE(boxes[0].frame);
  registry.resources.clear();
  // Losing the resource counts as a change too, because the box still holds the frame latched from
  // it.
  EXPECT_TRUE(cv::changed(registry, slots, views));
  EXPECT_FALSE(cv::changed(registry, {}, views));
}

TEST(CanvasBox, ContentAndSameBinding) {
  const auto box = cv::CanvasBox::make("k", {1, 2, 3, 4});
  // Both inset lists run top, right, bottom, left. The left edge is 10 + 8 + 4 = 22 and the top 20
  // + 5 + 1 = 26. The width loses 12 on the left and 8 on the right, leaving 10; the height loses
  // 6 and 10, leaving 24.
  EXPECT_EQ(box.content({{10, 20, 30, 40}, 5, 6, 7, 8}), (cv::Rect{22, 26, 10, 24}));
  EXPECT_EQ(box.content({{10, 20, 5, 5}, 5, 6, 7, 8}), (cv::Rect{22, 26, 0, 0}));  // never negative

  auto other = box;
  EXPECT_TRUE(cv::CanvasBox::same_binding(box, other));
  other.binding.sequence = 9;  // the sequence is not compared...
  other.binding.ok = true;     // ...but binding is
  EXPECT_FALSE(cv::CanvasBox::same_binding(box, other));
  auto bound = box;
  bound.binding = {true, 1, 2, 3, 4};
  other.binding = {true, 1, 2, 3, 5};
  EXPECT_TRUE(cv::CanvasBox::same_binding(bound, other));
  other.binding.generation = 4;
  EXPECT_FALSE(cv::CanvasBox::same_binding(bound, other));
  // Resetting other from bound before each change leaves one difference at a time.
  other = bound;
  other.insets.left = 0;
  EXPECT_FALSE(cv::CanvasBox::same_binding(bound, other));
  other = bound;
  other.diagnostic = "surface_unbound";
  EXPECT_FALSE(cv::CanvasBox::same_binding(bound, other));
}

TEST(CanvasFallback, CollapsesDirectText) {
  using namespace doc_helpers;
  ulvo::document::Document doc;
  // Text 4 sits inside element 3 and is left out, because the fallback takes direct text children
  // alone. The space that ends text 2 and the U+00A0 that starts text 5 collapse into a single
  // space, and white space at both ends goes.
  ASSERT_EQ(apply(doc, {el(1, "canvas"), make_root(1), tx(2, "  Your\tbrowser "), append(2, 1), el(3, "b"),
                        tx(4, "ignored"), append(4, 3), append(3, 1), tx(5, "\u00A0draws\u3000nothing\n"),
                        append(5, 1)}),
            "");
  EXPECT_EQ(cv::fallback(doc, id(1)), "Your browser draws nothing");
  EXPECT_EQ(cv::fallback(doc, id(2)), "");   // a text node
  EXPECT_EQ(cv::fallback(doc, id(99)), "");  // unknown
}

}  // namespace
