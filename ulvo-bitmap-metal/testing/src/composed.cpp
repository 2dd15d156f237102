/*
 * Turns recorded painting into pixels in memory, or into an error text. The compose functions
 * differ in how they obtain a plan, then each makes a new Capture and draws the plan once;
 * compose_painting and compose_frame reach that path through compose. validate wraps a single
 * batch in a hand-made plan and keeps just the error. Failures of planning, of making the
 * presenter and of drawing all come back as strings.
 */
#include "ulvo_bitmap_metal_testing/composed.hpp"

#include <fmt/format.h>

#include "ulvo/composition/builder.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_bitmap_metal/cpu.hpp"

namespace ulvo_bitmap_metal_testing {

namespace comp = ulvo::composition;

// A factory instead of a public constructor, since making the presenter can fail.
tl::expected<Capture, std::string> Capture::create() {
  auto presenter = ulvo_bitmap_metal::compositor::MetalCompositor::create(ulvo_bitmap_metal::cpu::table());
  if (!presenter) return tl::unexpected(presenter.error().display());
  return Capture(std::move(*presenter));
}

tl::expected<Rgba, std::string> Capture::draw(const comp::CompositionPlan& plan) {
  // Sized before the submit, which writes into it through the span.
  Rgba pixels(std::size_t{4} * plan.width() * plan.height());
  const auto stats = presenter_.submit(plan, nullptr, std::span<std::uint8_t>(pixels));
  if (!stats) return tl::unexpected(stats.error().display());
  // A submit can succeed yet carry no statistics; that is turned into an error so that an
  // untouched buffer is not returned as a frame.
  if (!*stats) return tl::unexpected(std::string("the compositor drew nothing"));
  return pixels;
}

tl::expected<Rgba, std::string> compose_document(ulvo::Renderer& renderer, const ulvo::document::Document& document,
                                                 std::uint32_t width, std::uint32_t height) {
  auto plan = renderer.render_composition(document, width, height);
  if (!plan) return tl::unexpected(std::string(comp::display(plan.error())));
  auto capture = Capture::create();
  if (!capture) return tl::unexpected(capture.error());
  return capture->draw(*plan);
}

tl::expected<Rgba, std::string> compose(std::uint32_t width, std::uint32_t height,
                                        const std::function<void(comp::Builder&)>& paint) {
  comp::State state;
  // The size is admitted before a builder exists, so a refused size returns without calling paint.
  if (auto admitted = state.admit(width, height); !admitted)
    return tl::unexpected(std::string(comp::display(admitted.error())));
  comp::Builder builder(state);
  paint(builder);
  // The builder is moved into the plan here, so paint must not keep a reference to it.
  auto plan = state.finish(std::move(builder), {}, width, height);
  if (!plan) return tl::unexpected(std::string(comp::display(plan.error())));
  auto capture = Capture::create();
  if (!capture) return tl::unexpected(capture.error());
  return capture->draw(*plan);
}

tl::expected<Rgba, std::string> compose_painting(std::uint32_t width, std::uint32_t height, float scale,
                                                 ulvo::paint::clip::MaskCache& masks,
                                                 const std::function<void(ulvo::paint::Painter&)>& draw,
                                                 std::span<const ulvo::paint::DeviceOffset> offsets) {
  return compose(width, height, [&](comp::Builder& builder) {
    ulvo::paint::Painter painter({{}, width, height, false, nullptr}, masks, scale, offsets);
    // The painter gets its builder before the frame begins, and the flush follows draw because
    // compose finishes the plan as soon as this callback returns.
    painter.builder = &builder;
    builder.begin_frame(painter.canvas);
    draw(painter);
    builder.flush(painter.canvas);
  });
}

tl::expected<Rgba, std::string> compose_frame(const ulvo::layout::LayoutTree& layout,
                                              const ulvo::paint::FrameSource* source, ulvo::text::TextSystem* text,
                                              std::uint32_t width, std::uint32_t height, float scale) {
  ulvo::paint::clip::MaskCache masks;
  return compose(width, height, [&](comp::Builder& builder) {
    ulvo::paint::paint_target(layout, source, text, {}, width, height, masks, nullptr, scale, 0, &builder);
  });
}

std::string validate(const comp::ui::Batch& batch, std::uint32_t width, std::uint32_t height) {
  // A plan of the one batch (lent, not owned), handed over and drawn like any other.
  auto data = std::make_shared<comp::PlanData>();
  // The pointer shares ownership with an empty one, so it never deletes the batch; the caller's
  // batch must outlive the plan.
  data->operations.push_back(comp::Ui{std::shared_ptr<const comp::ui::Batch>(std::shared_ptr<void>(), &batch)});
  data->width = width;
  data->height = height;
  auto capture = Capture::create();
  if (!capture) return capture.error();
  const auto drawn = capture->draw(comp::CompositionPlan(std::move(data)));
  return drawn ? std::string() : drawn.error();
}

std::string rgb_differences(std::span<const std::uint32_t> software, std::span<const std::uint8_t> composed,
                            std::uint32_t width) {
  // Checked first, as the loop indexes four composed bytes for each software pixel.
  if (composed.size() != 4 * software.size())
    return fmt::format("{} composed bytes for {} software pixels", composed.size(), software.size());
  std::size_t count = 0;
  std::string first;
  for (std::size_t i = 0; i < software.size(); ++i) {
    const std::uint32_t p = software[i];
    const std::uint32_t s[3] = {p >> 16 & 255, p >> 8 & 255, p & 255};
    const std::uint8_t* c = &composed[4 * i];
    if (s[0] == c[0] && s[1] == c[1] && s[2] == c[2]) continue;
    // Each differing pixel is counted, but only the first five are described, which keeps the
    // message short for a frame that is wrong throughout. The division by width means it must not
    // be 0 when there are pixels.
    if (++count <= 5)
      first += fmt::format(" ({},{}) software {},{},{} composed {},{},{};", i % width, i / width, s[0], s[1], s[2],
                           c[0], c[1], c[2]);
  }
  return count == 0 ? std::string() : fmt::format("{} pixels differ:{}", count, first);
}

}  // namespace ulvo_bitmap_metal_testing
