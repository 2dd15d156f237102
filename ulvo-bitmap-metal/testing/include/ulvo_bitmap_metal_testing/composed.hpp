#pragma once
// Frames drawn the GPU way without a GPU: a composition plan handed to the presenter over the CPU
// reference compositor and read back, made from a renderer, from a laid-out frame or from what a
// caller paints into a builder; a UI batch put to the compositor's validation alone; and the RGB
// comparison of a composed frame with a software one.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "ulvo/composition/plan.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo_bitmap_metal/compositor.hpp"

namespace ulvo {
class Renderer;
}
namespace ulvo::document {
class Document;
}
namespace ulvo::layout {
struct LayoutTree;
}
namespace ulvo::paint {
struct FrameSource;
}
namespace ulvo::text {
class TextSystem;
}
namespace ulvo::composition {
class Builder;
namespace ui {
struct Batch;
}
}  // namespace ulvo::composition

namespace ulvo_bitmap_metal_testing {

// A captured frame: premultiplied R, G, B, A bytes, rows of 4 × width.
using Rgba = std::vector<std::uint8_t>;

// A presenter over the CPU reference compositor that draws plans into memory. Kept from frame to
// frame it uploads only what it has not seen, as on a window.
class Capture {
 public:
  static tl::expected<Capture, std::string> create();
  // The plan drawn and read back (which retires it); the presenter's or the plan's error text.
  tl::expected<Rgba, std::string> draw(const ulvo::composition::CompositionPlan& plan);
  ulvo_bitmap_metal::compositor::MetalCompositor& presenter() { return presenter_; }

 private:
  explicit Capture(ulvo_bitmap_metal::compositor::MetalCompositor presenter) : presenter_(std::move(presenter)) {}
  ulvo_bitmap_metal::compositor::MetalCompositor presenter_;
};

// The renderer's frame of the document through render_composition, drawn by a fresh capture.
tl::expected<Rgba, std::string> compose_document(ulvo::Renderer& renderer, const ulvo::document::Document& document,
                                                 std::uint32_t width, std::uint32_t height);

// What `paint` puts into the builder of a plan of width × height on a fresh composition state,
// drawn by a fresh capture.
tl::expected<Rgba, std::string> compose(std::uint32_t width, std::uint32_t height,
                                        const std::function<void(ulvo::composition::Builder&)>& paint);

// What `draw` paints with a painter (device pixels per CSS pixel `scale`, the box offsets) whose
// canvas records into the builder of a plan of width × height, drawn by a fresh capture.
tl::expected<Rgba, std::string> compose_painting(std::uint32_t width, std::uint32_t height, float scale,
                                                 ulvo::paint::clip::MaskCache& masks,
                                                 const std::function<void(ulvo::paint::Painter&)>& draw,
                                                 std::span<const ulvo::paint::DeviceOffset> offsets = {});

// A laid-out frame painted whole through the painter's composition branch (paint_target with a
// builder), drawn by a fresh capture.
tl::expected<Rgba, std::string> compose_frame(const ulvo::layout::LayoutTree& layout,
                                              const ulvo::paint::FrameSource* source, ulvo::text::TextSystem* text,
                                              std::uint32_t width, std::uint32_t height, float scale);

// The compositor's verdict on a batch recorded for a width × height target, handed over alone in
// a plan and drawn: empty when it takes the batch, else its message.
std::string validate(const ulvo::composition::ui::Batch& batch, std::uint32_t width, std::uint32_t height);

// Empty when every pixel of the software frame (0xAARRGGBB words) has the composed frame's red,
// green and blue (alpha is not compared: a software target may keep none); else how many pixels
// differ and the first few of them.
std::string rgb_differences(std::span<const std::uint32_t> software, std::span<const std::uint8_t> composed,
                            std::uint32_t width);

}  // namespace ulvo_bitmap_metal_testing
