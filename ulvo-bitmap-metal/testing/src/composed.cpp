#include "ulvo_bitmap_metal_testing/composed.hpp"

#include <fmt/format.h>

#include <cstring>

#include "ulvo/composition/builder.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_bitmap_metal/cpu.hpp"

namespace ulvo_bitmap_metal_testing {
namespace {

namespace comp = ulvo::composition;

// Records of the same layout under the compositor's type.
template <class To, class From>
std::vector<To> as_records(const std::vector<From>& from) {
  static_assert(sizeof(To) == sizeof(From));
  std::vector<To> to(from.size());
  if (!from.empty()) std::memcpy(to.data(), from.data(), from.size() * sizeof(From));
  return to;
}

}  // namespace

tl::expected<Capture, std::string> Capture::create() {
  auto presenter = ulvo_bitmap_metal::compositor::MetalCompositor::create(ulvo_bitmap_metal::cpu::table());
  if (!presenter) return tl::unexpected(presenter.error().display());
  return Capture(std::move(*presenter));
}

tl::expected<Rgba, std::string> Capture::draw(const comp::CompositionPlan& plan) {
  Rgba pixels(std::size_t{4} * plan.width() * plan.height());
  const auto stats = presenter_.submit(plan, nullptr, std::span<std::uint8_t>(pixels));
  if (!stats) return tl::unexpected(stats.error().display());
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
  if (auto admitted = state.admit(width, height); !admitted)
    return tl::unexpected(std::string(comp::display(admitted.error())));
  comp::Builder builder(state);
  paint(builder);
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
  const auto& table = ulvo_bitmap_metal::cpu::table();
  char message[1024] = {};
  ulvo_metal_compositor* compositor = table.create(message, sizeof message);
  if (compositor == nullptr) return message;
  const auto commands = as_records<ulvo_metal_ui_command>(batch.commands);
  const auto rounds = as_records<ulvo_metal_ui_round>(batch.rounds);
  const auto tiles = as_records<ulvo_metal_ui_tile>(batch.tiles);
  const std::int32_t failed =
      table.ui(compositor, 1, width, height, commands.data(), commands.size(), rounds.data(), rounds.size(),
               batch.pool.data(), batch.pool.size(), tiles.data(), tiles.size(), batch.order.data(),
               batch.order.size(), message, sizeof message);
  table.free(compositor);
  return failed != 0 ? std::string(message) : std::string();
}

std::string rgb_differences(std::span<const std::uint32_t> software, std::span<const std::uint8_t> composed,
                            std::uint32_t width) {
  if (composed.size() != 4 * software.size())
    return fmt::format("{} composed bytes for {} software pixels", composed.size(), software.size());
  std::size_t count = 0;
  std::string first;
  for (std::size_t i = 0; i < software.size(); ++i) {
    const std::uint32_t p = software[i];
    const std::uint32_t s[3] = {p >> 16 & 255, p >> 8 & 255, p & 255};
    const std::uint8_t* c = &composed[4 * i];
    if (s[0] == c[0] && s[1] == c[1] && s[2] == c[2]) continue;
    if (++count <= 5)
      first += fmt::format(" ({},{}) software {},{},{} composed {},{},{};", i % width, i / width, s[0], s[1], s[2],
                           c[0], c[1], c[2]);
  }
  return count == 0 ? std::string() : fmt::format("{} pixels differ:{}", count, first);
}

}  // namespace ulvo_bitmap_metal_testing
