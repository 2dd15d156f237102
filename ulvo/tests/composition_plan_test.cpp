// Composition plans: budget charges, the hand-over states, admission of a frame, the builder's
// groups, limits, raster layers with their reuse and surface layers; and Renderer::render_composition.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ulvo/composition/builder.hpp"
#include "ulvo/composition/plan.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo/surfaces/pixels.hpp"
#include "ulvo/surfaces/view.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace composition = ulvo::composition;
using composition::Builder;
using composition::Charge;
using composition::CompositionPlan;
using composition::Error;
using composition::Operation;
using ulvo::paint::IntRect;
using ulvo::paint::clip::Clip;

// The builder's error() is a plain number that holds either RECORDING or the value of an Error, so
// an expected Error must be cast before the two can be compared.
std::uint8_t byte(Error e) { return static_cast<std::uint8_t>(e); }

// Every UI batch among the operations, as the compositor checks it for a width × height target.
void expect_batches_valid(std::span<const Operation> operations, std::uint32_t width, std::uint32_t height) {
  // Groups, raster layers and surface layers have no UI batch and are skipped, so a plan without
  // any Ui operation passes here without a check.
  for (const Operation& op : operations)
    if (const auto* u = std::get_if<composition::Ui>(&op)) {
      EXPECT_EQ(ulvo_bitmap_metal_testing::validate(*u->batch, width, height), "");
    }
}

// Sets the state directly instead of going through State::finish, so each state can be the
// starting point of a test. Such a plan is registered with no State and takes none of the places
// for plans in flight.
CompositionPlan plan_in(std::uint8_t state) {
  auto data = std::make_shared<composition::PlanData>();
  data->state = state;
  return CompositionPlan(data);
}

// A charge holds its bytes for as long as it lives and gives them back when destroyed. The inner
// blocks exist to end those lifetimes at known points, and the loads after them check what was
// returned.
TEST(CompositionCharge, BudgetTakesExactlyItsCeiling) {
  auto budget = composition::make_budget();
  {
    auto all = Charge::take(budget, composition::BUDGET_BYTES);
    ASSERT_TRUE(all);
    EXPECT_EQ(budget->load(), 268435456u);
    EXPECT_FALSE(Charge::take(budget, 1));
    // Zero bytes still fit when the budget is full, so a take of nothing is not an error.
    EXPECT_TRUE(Charge::take(budget, 0));
  }
  EXPECT_EQ(budget->load(), 0u);
  auto most = Charge::take(budget, composition::BUDGET_BYTES - 1);
  ASSERT_TRUE(most);
  EXPECT_FALSE(Charge::take(budget, 2));
  // Guards the ceiling check against wrap-around. With 268435455 bytes held, adding 2^64 - 1 in 64
  // bits gives 268435454, which would look as if it were within the ceiling.
  EXPECT_FALSE(Charge::take(budget, std::numeric_limits<std::uint64_t>::max()));
  {
    auto last = Charge::take(budget, 1);
    ASSERT_TRUE(last);
    // Moving hands the byte over without counting it twice. Both last and moved are destroyed at
    // the end of this block, yet only one byte is returned, so a moved-from charge must release
    // nothing.
    Charge moved = std::move(*last);
    EXPECT_EQ(budget->load(), composition::BUDGET_BYTES);
  }
  EXPECT_EQ(budget->load(), composition::BUDGET_BYTES - 1);
}

TEST(CompositionPlanState, HandOverMovesOnlyByTheTable) {
  EXPECT_EQ(composition::display(Error::LimitExceeded), "composition: LimitExceeded");
  EXPECT_EQ(composition::display(Error::SubmissionInProgress), "composition: SubmissionInProgress");

  // reserve_submission from each state.
  const struct {
    std::uint8_t from;
    std::optional<Error> error;
  } reserves[] = {{0, std::nullopt}, {1, Error::AlreadySubmitted}, {2, Error::PlanRetired},
                  {3, Error::SubmissionInProgress}};
  // Only state 0 can be reserved. A refused reservation must name the reason that belongs to the
  // current state and leave that state as it was, which is why the state is read again after a
  // failure.
  for (const auto& c : reserves) {
    const CompositionPlan plan = plan_in(c.from);
    auto s = plan.reserve_submission();
    EXPECT_EQ(s.has_value(), !c.error) << int(c.from);
    if (!s) {
      EXPECT_EQ(s.error(), *c.error);
      EXPECT_EQ(plan.state(), c.from);
    }
  }
  {
    // Reserved, submitted, retired.
    const CompositionPlan plan = plan_in(0);
    auto s = plan.reserve_submission();
    ASSERT_TRUE(s);
    EXPECT_EQ(plan.state(), composition::RESERVED);
    EXPECT_TRUE(s->mark_submitted());
    EXPECT_EQ(s->mark_submitted().error(), Error::AlreadySubmitted);
    EXPECT_EQ(plan.reserve_submission().error(), Error::AlreadySubmitted);
    // retire takes the state the caller believes the plan is in and refuses when it differs. Here
    // the plan is submitted, so naming BUILT fails and changes nothing, and naming SUBMITTED then
    // works. Once the plan is retired the error is PlanRetired, even though the named state is
    // wrong again.
    EXPECT_EQ(plan.retire(composition::BUILT).error(), Error::InvalidRetirement);
    EXPECT_TRUE(plan.retire(composition::SUBMITTED));
    EXPECT_EQ(plan.retire(composition::SUBMITTED).error(), Error::PlanRetired);
  }
  {
    // A dropped submission retires its plan; one retired meanwhile cannot be marked.
    const CompositionPlan plan = plan_in(0);
    { auto s = plan.reserve_submission(); }
    EXPECT_EQ(plan.state(), composition::RETIRED);
    const CompositionPlan other = plan_in(0);
    auto s = other.reserve_submission();
    ASSERT_TRUE(s);
    // Retiring from RESERVED works while the submission object is still held. The holder finds out
    // only when it tries to mark, so the result of mark_submitted has to be checked.
    EXPECT_TRUE(other.retire(composition::RESERVED));
    EXPECT_EQ(s->mark_submitted().error(), Error::PlanRetired);
  }
  {
    // Dropping a submission after it was marked leaves the plan submitted.
    const CompositionPlan plan = plan_in(0);
    {
      auto s = plan.reserve_submission();
      ASSERT_TRUE(s);
      ASSERT_TRUE(s->mark_submitted());
    }
    // The drop retires a plan only from the reserved state. After a successful mark, retirement is
    // a separate step that names SUBMITTED.
    EXPECT_EQ(plan.state(), composition::SUBMITTED);
  }
}

TEST(CompositionState, AdmitsSizesAndTwoPlansInFlight) {
  // Both a side and the area are limited. 16384 x 1024 and 4096 x 4096 are each 16777216 pixels
  // and pass; 4097 x 4097 is 16785409 pixels and fails although its sides are well under 16384;
  // 16385 x 1 fails on its side alone.
  composition::State state;
  const struct {
    std::uint32_t w, h;
    bool ok;
  } sizes[] = {{16384, 1024, true}, {1, 1, true}, {16385, 1, false}, {0, 10, false}, {10, 0, false},
               {4097, 4097, false}, {4096, 4096, true}};
  // admit by itself takes no place in flight: three of these sizes are admitted without a finish,
  // and the loop below can still make its two plans.
  for (const auto& c : sizes) EXPECT_EQ(state.admit(c.w, c.h).has_value(), c.ok) << c.w << "x" << c.h;

  std::vector<CompositionPlan> plans;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(state.admit(8, 8));
    auto plan = state.finish(Builder(state), {}, 8, 8);
    ASSERT_TRUE(plan);
    plans.push_back(*plan);
  }
  EXPECT_NE(plans[0].id(), plans[1].id());
  EXPECT_EQ(state.admit(8, 8).error(), Error::PlansInFlight);
  plans.clear();  // dropping the handles retires nothing
  EXPECT_EQ(state.admit(8, 8).error(), Error::PlansInFlight);
  // The State keeps the plan data itself, so a new handle made from its entry can retire the plan
  // after every earlier handle is gone.
  ASSERT_TRUE(CompositionPlan(state.plans[0]).retire(composition::BUILT));
  // A retired plan leaves the list no later than this admit, so one entry remains of the two.
  EXPECT_TRUE(state.admit(8, 8));
  EXPECT_EQ(state.plans.size(), 1u);
}

TEST(CompositionBuilder, GroupsOpacityAndLimits) {
  {
    composition::State state;
    Builder b(state);
    // Opacity is clamped to 0..1 and rounded to the nearest of 255 steps: 0.5 x 255 = 127.5 gives
    // 128. NaN needs its own care, because it compares false with both bounds and would pass
    // through an ordinary clamp into the integer conversion.
    const struct {
      float opacity;
      std::uint8_t alpha;
    } cases[] = {{0.5f, 128}, {1.7f, 255}, {-0.2f, 0}, {std::nanf(""), 0}, {1.0f / 255, 1}};
    for (const auto& c : cases) {
      b.begin_group({0, 0, 10, 4});
      EXPECT_EQ(b.depth(), 1u);
      b.end_group({0, 0, 10, 4}, c.opacity);
      EXPECT_EQ(std::get<composition::EndGroup>(b.operations().back()).opacity, c.alpha) << c.opacity;
    }
    // The depth is unsigned, so taking one from 0 would wrap to a huge value and break the nesting
    // limit for later groups.
    b.end_group({0, 0, 1, 1}, 1);  // an unmatched end leaves the depth at 0
    EXPECT_EQ(b.depth(), 0u);
    EXPECT_EQ(b.error(), composition::RECORDING);
    // Each begin charged its backdrop, 4 × 10 × 4 bytes.
    EXPECT_EQ(state.budget->load(), 5 * 160u);
    auto plan = state.finish(std::move(b), {}, 10, 4);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->data().charges.size(), 5u);
    EXPECT_EQ(state.budget->load(), 5 * 160u);
    // The charges belong to the plan data, which both the State and the handle keep alive. The
    // bytes come back only when both are gone, so the list is cleared and the handle is then
    // overwritten with an error.
    state.plans.clear();
    plan = platform::unexpected(Error::LimitExceeded);
    EXPECT_EQ(state.budget->load(), 0u);
  }
  {
    // The 17th nested group.
    composition::State state;
    Builder b(state);
    for (int i = 0; i < 16; ++i) b.begin_group({0, 0, 1, 1});
    EXPECT_EQ(b.error(), composition::RECORDING);
    b.begin_group({0, 0, 1, 1});
    EXPECT_EQ(b.error(), byte(Error::LimitExceeded));
    // The builder's error comes out of finish. Although b is still in scope, the 16 backdrops of 4
    // bytes are already returned, and the failed plan takes no place in flight.
    EXPECT_EQ(state.finish(std::move(b), {}, 1, 1).error(), Error::LimitExceeded);
    EXPECT_EQ(state.budget->load(), 0u);
    EXPECT_TRUE(state.plans.empty());
  }
  {
    // The 257th operation.
    composition::State state;
    Builder b(state);
    // push is used instead of begin_group so that neither the nesting limit of 16 nor the budget
    // is reached before the limit on operations.
    for (int i = 0; i < 256; ++i) b.push(composition::BeginGroup{});
    EXPECT_EQ(b.error(), composition::RECORDING);
    b.push(composition::BeginGroup{});
    EXPECT_EQ(b.error(), byte(Error::LimitExceeded));
    EXPECT_EQ(b.operations().size(), 256u);
  }
  {
    // A backdrop the budget cannot take.
    composition::State state;
    // Leaves 15 bytes free, one fewer than the 2 x 2 x 4 = 16 the backdrop needs. The charge is
    // taken before the operation is recorded, so a refusal leaves the list empty.
    auto held = Charge::take(state.budget, composition::BUDGET_BYTES - 15);
    Builder b(state);
    b.begin_group({0, 0, 2, 2});
    EXPECT_EQ(b.error(), byte(Error::LimitExceeded));
    EXPECT_TRUE(b.operations().empty());
  }
}

// A canvas of pixels as the builder's raster flush reads it.
struct Pixels {
  std::vector<std::uint32_t> px;
  ulvo::paint::raster::Canvas canvas;
  Pixels(std::uint32_t w, std::uint32_t h) : px(std::size_t{w} * h, 0) { canvas = {px, w, h, true, nullptr}; }
  void set(std::uint32_t x, std::uint32_t y, std::uint32_t v) { px[y * canvas.width + x] = v; }
};

TEST(CompositionBuilder, RasterLayersCroppedAndReused) {
  composition::State state;
  // Records one 8 x 8 frame with two drawn stretches, and so two raster layers; change alters one
  // pixel of the first layer only. The checks are EXPECT because ASSERT returns without a value,
  // which a lambda that returns a plan cannot do.
  const auto frame = [&](bool change) {
    EXPECT_TRUE(state.admit(8, 8));
    Builder b(state);
    Pixels p(8, 8);
    b.flush(p.canvas);  // all transparent: no layer
    EXPECT_TRUE(b.operations().empty());
    p.set(2, 3, 0x80102030);
    p.set(5, 4, change ? 0xff0000ffu : 0xff000000u);
    b.flush(p.canvas);
    EXPECT_EQ(p.px, std::vector<std::uint32_t>(64, 0));  // cleared for the next stretch
    p.set(0, 0, 0x01010101);
    b.flush(p.canvas);
    auto plan = state.finish(std::move(b), {}, 8, 8);
    EXPECT_TRUE(plan);
    return *plan;
  };
  const CompositionPlan first = frame(false);
  ASSERT_EQ(first.operations().size(), 2u);
  const auto& layer = *std::get<composition::Raster>(first.operations()[0]).layer;
  // The layer is cropped to the bounds of the pixels that are not transparent. (2,3) and (5,4)
  // give columns 2 to 5 and rows 3 to 4, with right and bottom exclusive: 4 x 2 pixels, 32 bytes.
  EXPECT_EQ(layer.rect, (IntRect{2, 3, 6, 5}));
  ASSERT_EQ(layer.bytes.size(), 4u * 4 * 2);
  // Canvas words are 0xAARRGGBB, while layer bytes run red, green, blue, alpha: 0x80102030 becomes
  // 10 20 30 80. The values are copied as they are, with no change for alpha.
  EXPECT_EQ(std::vector<std::uint8_t>(layer.bytes.begin(), layer.bytes.begin() + 4),
            (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80}));
  EXPECT_EQ(std::vector<std::uint8_t>(layer.bytes.end() - 4, layer.bytes.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0xff}));
  const std::uint64_t held = state.budget->load();
  EXPECT_EQ(held, 32u + 4u);
  // Frees a place in flight; without it the third frame would meet two unretired plans at admit.
  // The handle first stays alive, so its layers can still be compared by pointer below.
  ASSERT_TRUE(first.retire(composition::BUILT));

  // The same frame again: the same layers, nothing new charged.
  const CompositionPlan second = frame(false);
  ASSERT_EQ(second.operations().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(std::get<composition::Raster>(second.operations()[i]).layer,
              std::get<composition::Raster>(first.operations()[i]).layer);
  EXPECT_EQ(state.budget->load(), held);

  // One pixel changed: a new first layer, the second one still passed on.
  const CompositionPlan third = frame(true);
  EXPECT_NE(std::get<composition::Raster>(third.operations()[0]).layer->id, layer.id);
  EXPECT_EQ(std::get<composition::Raster>(third.operations()[1]).layer,
            std::get<composition::Raster>(first.operations()[1]).layer);
}

TEST(CompositionBuilder, TheRasterLayerLimit) {
  composition::State state;
  Builder b(state);
  Pixels p(2, 2);
  for (int i = 0; i < 128; ++i) {
    // Each flush gets another colour, so all 128 layers differ in content.
    p.set(0, 0, 0xff000000u + i);
    b.flush(p.canvas);
  }
  EXPECT_EQ(b.error(), composition::RECORDING);
  p.set(1, 1, 0xffffffff);
  b.flush(p.canvas);
  EXPECT_EQ(b.error(), byte(Error::LimitExceeded));
  // The canvas is cleared even when the layer is refused, so a caller can go on drawing after the
  // builder has switched off.
  EXPECT_EQ(p.px, std::vector<std::uint32_t>(4, 0));
  EXPECT_EQ(state.finish(std::move(b), {}, 2, 2).error(), Error::LimitExceeded);
  EXPECT_EQ(state.budget->load(), 0u);
}

TEST(CompositionBuilder, SurfaceLayerSamplingAndMask) {
  auto data = std::make_shared<ulvo::surfaces::pixels::FrameData>();
  data->width = 4;
  data->height = 4;
  data->base = std::make_shared<const std::vector<std::uint32_t>>(16, 0xff00ff00u);
  ulvo::surfaces::view::ResolvedView view;
  view.sx = 0, view.sy = 1, view.sw = 4, view.sh = 2;
  // The mapping takes a pixel centre to the frame: u = 0.5 x (x + 0.5), so column 0 is at 0.25 and
  // column 5 at 2.75. The source rectangle covers all four columns but only rows 1 and 2, which
  // puts the first and last target rows outside it.
  view.mapping = ulvo::surfaces::view::Mapping{0.5, 0, 0, 0.5, 0, 0};
  ulvo::paint::clip::MaskCache masks;
  const Clip clip = Clip::child(Clip{{}, {0, 0, 16, 16}}, {0, 0, 6, 8}, masks, 3);

  for (const bool smooth : {false, true}) {
    composition::State state;
    Builder b(state);
    b.surface(data, view, smooth, clip, {0, 0, 8, 8}, 0, 0, 1.0, 200);
    ASSERT_EQ(b.operations().size(), 1u);
    const auto& s = std::get<composition::Surface>(b.operations()[0]);
    EXPECT_EQ(s.visible, (IntRect{0, 0, 6, 8}));
    EXPECT_EQ(s.opacity, 200);
    ASSERT_EQ(s.columns.size(), 6u);
    ASSERT_EQ(s.rows.size(), 8u);
    using composition::Axis;
    // An Axis is the low index, the high index, the weight of the high one in 65536ths, and
    // whether the sample lies inside the source rectangle. Indices are clamped to the frame, not
    // to that rectangle, so row 0 keeps index 0 and is only flagged as outside.
    if (!smooth) {
      EXPECT_EQ(s.columns[0], (Axis{0, 0, 0, 1}));  // u = 0.25
      EXPECT_EQ(s.columns[5], (Axis{2, 2, 0, 1}));  // u = 2.75
      EXPECT_EQ(s.rows[0], (Axis{0, 0, 0, 0}));     // v = 0.25, above the source rectangle
      EXPECT_EQ(s.rows[2], (Axis{1, 1, 0, 1}));
      EXPECT_EQ(s.rows[6], (Axis{3, 3, 0, 0}));     // v = 3.25, below it
    } else {
      // Smooth sampling measures from texel centres, t = u - 0.5. Column 0 has t = -0.25, so the
      // floor is -1 and the weight 0.75 x 65536 = 49152; both indices are then clamped to 0.
      EXPECT_EQ(s.columns[0], (Axis{0, 0, 49152, 1}));  // t = -0.25: g = -1
      EXPECT_EQ(s.columns[5], (Axis{2, 3, 16384, 1}));  // t = 2.25
      EXPECT_EQ(s.rows[7], (Axis{3, 3, 16384, 0}));     // t = 3.25: high clamped to the last row
    }
    ASSERT_EQ(s.mask.size(), 48u);
    EXPECT_LT(s.mask[0], 255);   // the rounded corner
    EXPECT_EQ(s.mask[3 * 6 + 2], 255);
    // The charge is one mask byte for each of the 6 x 8 visible pixels plus 16 bytes for each of
    // the 6 + 8 axis entries, 272 in all. The frame's own pixels are shared and not counted.
    EXPECT_EQ(state.budget->load(), 48u + 16u * 14);
  }
  {
    // Nothing visible, or a builder that is off: no layer.
    composition::State state;
    Builder b(state);
    // The area begins at x = 6, exactly where the clip ends. Right edges are exclusive, so the
    // intersection is empty.
    b.surface(data, view, true, clip, {6, 0, 8, 8}, 0, 0, 1.0, 255);
    EXPECT_TRUE(b.operations().empty());
    EXPECT_EQ(state.budget->load(), 0u);
  }
}

TEST(CompositionBuilder, PainterHandsCanvasFramesOverAsSurfaceLayers) {
  auto frame = std::make_shared<ulvo::surfaces::pixels::FrameData>();
  frame->width = 2;
  frame->height = 2;
  frame->base = std::make_shared<const std::vector<std::uint32_t>>(4, 0xff0000ffu);
  auto canvas = ulvo::surfaces::canvas::CanvasBox::make("k", {});
  canvas.view.fit = ulvo::surfaces::view::Fit::Fill;
  canvas.frame = ulvo::surfaces::pixels::BitmapFrame(frame);

  composition::State state;
  Builder b(state);
  ulvo::paint::clip::MaskCache masks;
  // The canvas has a size but no pixels, so the builder must be attached and begin_frame called
  // before the first fill; the fill is then recorded into a UI batch instead of being written to
  // memory.
  ulvo::paint::Painter painter({{}, 8, 8, false, nullptr}, masks, 1);
  painter.builder = &b;
  b.begin_frame(painter.canvas);
  const Clip root{{}, {0, 0, 8, 8}};
  ulvo::paint::raster::fill(painter.canvas, root, {0, 0, 8, 8}, ulvo::paint::raster::FillShape::plain(),
                            {30, 30, 30, 255});
  ulvo::paint::ReplacedBox box;
  box.border_box = {1, 1, 4, 4};
  box.offset = {1, 0};
  // Handing over the surface first closes the batch that is being recorded. This keeps the fill
  // below the canvas frame in the order of operations.
  ulvo::paint::paint_surface(painter, box, canvas, root, 0.5f);
  b.flush(painter.canvas);  // nothing drawn since the surface: no batch
  ASSERT_EQ(b.operations().size(), 2u);
  EXPECT_EQ(std::get<composition::Ui>(b.operations()[0]).batch->commands.size(), 1u);
  expect_batches_valid(b.operations(), 8, 8);
  const auto& s = std::get<composition::Surface>(b.operations()[1]);
  EXPECT_EQ(s.visible, (IntRect{0, 1, 4, 5}));  // the content box moved by minus the offset
  EXPECT_EQ(s.opacity, 128);
  EXPECT_EQ(s.frame, frame);
  // Four target columns cover two frame columns, so the first and last pixel centres fall at 0.25
  // and 1.75.
  EXPECT_EQ(s.columns[0].low, 0u);
  EXPECT_EQ(s.columns[3].low, 1u);
}

// ---- The renderer ----

std::vector<std::uint8_t> noto() {
  // The directory macro must be a string literal, since it is joined to the file name at compile
  // time. When the file cannot be opened the test is marked failed and an empty vector is
  // returned.
  std::FILE* f = std::fopen(ULVO_FONTS_DIR "/NotoSans-Regular.ttf", "rb");
  EXPECT_NE(f, nullptr);
  std::vector<std::uint8_t> bytes;
  if (!f) return bytes;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// The card has an opacity below 1 and a child, so it must be painted as a group. The child's
// rounded corners and the paragraph give the plan a rounded fill and glyph masks as well.
struct Scene {
  ulvo::Renderer renderer;
  ulvo::document::Document doc = ulvo_testing::xml_document(
                                     "<div id='page'><div id='card'><div id='inner'/></div><p>Plan</p></div>")
                                     .value();
  Scene() {
    EXPECT_TRUE(renderer.add_font(noto()));
    renderer.add_stylesheet(
        "#page { width: 64px; height: 48px; background-color: rgb(255, 255, 255); }"
        "#card { width: 20px; height: 10px; background-color: rgb(0, 0, 255); opacity: 0.5; }"
        "#inner { width: 10px; height: 5px; background-color: rgb(255, 0, 0); border-radius: 3px; }"
        "p { margin: 0; font-size: 12px; color: rgb(0, 0, 0); }");
  }
};

// Gives each operation's position among the variant's alternatives: 1 is Ui, 3 BeginGroup and 4
// EndGroup. Reordering the alternatives changes the numbers the test expects.
std::vector<std::size_t> kinds(const CompositionPlan& plan) {
  std::vector<std::size_t> out;
  for (const Operation& op : plan.operations()) out.push_back(op.index());
  return out;
}

TEST(CompositionRenderer, PlanOfAFrameAndItsReuse) {
  Scene s;
  auto plan = s.renderer.render_composition(s.doc, 64, 48);
  ASSERT_TRUE(plan) << composition::display(plan.error());
  EXPECT_EQ(plan->width(), 64u);
  EXPECT_EQ(plan->height(), 48u);
  EXPECT_EQ(plan->state(), composition::BUILT);
  EXPECT_EQ(plan->data().document_id, s.doc.instance());
  EXPECT_EQ(plan->data().document_revision, s.doc.revision().value);
  EXPECT_EQ(plan->data().renderer_id, s.renderer.renderer_id());
  // The page, then the card as a group of its own batch, then the text.
  EXPECT_EQ(kinds(*plan), (std::vector<std::size_t>{1, 3, 1, 4, 1}));
  const auto& group = std::get<composition::EndGroup>(plan->operations()[3]);
  EXPECT_EQ(group.opacity, 128);
  EXPECT_EQ(group.rect, std::get<composition::BeginGroup>(plan->operations()[1]).rect);
  const auto& card = *std::get<composition::Ui>(plan->operations()[2]).batch;
  ASSERT_EQ(card.commands.size(), 2u);
  // The card's own colour keeps alpha 255, because the 0.5 is applied once, at the end of the
  // group. Applying it here too would fade the card twice.
  EXPECT_EQ(card.commands[0].color, (std::array<std::uint32_t, 4>{0, 0, 255, 255}));  // painted opaque in the group
  EXPECT_EQ(card.commands[1].kind, composition::ui::KIND_ROUNDED);
  const auto& text = *std::get<composition::Ui>(plan->operations()[4]).batch;
  EXPECT_FALSE(text.commands.empty());
  for (const auto& c : text.commands) EXPECT_EQ(c.kind, composition::ui::KIND_MASK);

  expect_batches_valid(plan->operations(), 64, 48);

  // The same frame again: every batch passed on, nothing new charged. A third plan waits for
  // one of the two in flight to be retired.
  auto again = s.renderer.render_composition(s.doc, 64, 48);
  ASSERT_TRUE(again);
  EXPECT_NE(again->id(), plan->id());
  // Operations 0, 2 and 4 are the UI batches; 1 and 3 are the group's begin and end, which hold no
  // batch to share.
  for (std::size_t i : {0u, 2u, 4u})
    EXPECT_EQ(std::get<composition::Ui>(again->operations()[i]).batch,
              std::get<composition::Ui>(plan->operations()[i]).batch);
  EXPECT_EQ(s.renderer.render_composition(s.doc, 64, 48).error(), Error::PlansInFlight);
  ASSERT_TRUE(plan->retire(composition::BUILT));
  EXPECT_TRUE(s.renderer.render_composition(s.doc, 64, 48));
  // The plans in flight are checked before the size: a width of 0 would otherwise give
  // LimitExceeded, as it does with a new renderer in the next test.
  EXPECT_EQ(s.renderer.render_composition(s.doc, 0, 48).error(), Error::PlansInFlight);
}

TEST(CompositionRenderer, SizeLimitsAndTheNextSoftwareFrame) {
  Scene s;
  EXPECT_EQ(s.renderer.render_composition(s.doc, 0, 48).error(), Error::LimitExceeded);
  EXPECT_EQ(s.renderer.render_composition(s.doc, 16385, 1).error(), Error::LimitExceeded);
  const auto software = s.renderer.render(s.doc, 64, 48);
  // The unchanged frame reports 1 here, while the same frame after a plan reports 4 below. Without
  // this step the test could not tell the effect of the plan from what a repeated render does
  // anyway.
  EXPECT_EQ(s.renderer.render(s.doc, 64, 48).report.repaint, 1);
  auto plan = s.renderer.render_composition(s.doc, 64, 48);
  ASSERT_TRUE(plan);
  expect_batches_valid(plan->operations(), 64, 48);
  // After a plan, the software target is painted anew in full.
  const auto after = s.renderer.render(s.doc, 64, 48);
  EXPECT_EQ(after.report.repaint, 4);
  EXPECT_EQ(std::vector<std::uint32_t>(after.pixels.begin(), after.pixels.end()),
            std::vector<std::uint32_t>(software.pixels.begin(), software.pixels.end()));
}

}  // namespace
