#pragma once
// Where a frame painted for the GPU goes: the painter hands its group boundaries, canvas surfaces
// and the end of each stretch of drawing to a sink that the composition module implements, and
// draws everything else into a canvas that carries the sink's recorder.
#include <cstdint>
#include <memory>

#include "ulvo/paint/clip.hpp"
#include "ulvo/paint/raster.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::surfaces::pixels {
struct FrameData;
}
namespace ulvo::surfaces::view {
struct ResolvedView;
}

namespace ulvo::paint {

class CompositionSink {
 public:
  virtual ~CompositionSink() = default;
  // The start of a frame: puts a recorder of the canvas's size on the canvas.
  virtual void begin_frame(raster::Canvas& canvas) = 0;
  // Closes what was drawn into the canvas since the last flush as one operation and readies the
  // canvas for the next stretch.
  virtual void flush(raster::Canvas& canvas) = 0;
  // An opacity group around a subtree, in matched pairs, each after a flush.
  virtual void begin_group(const IntRect& rect) = 0;
  virtual void end_group(const IntRect& rect, float opacity) = 0;
  // A canvas frame drawn by the GPU through the resolved view into rect (target pixels) under
  // the clip; (offset_x, offset_y) the box's device offset, scale device pixels per CSS pixel.
  virtual void surface(std::shared_ptr<const surfaces::pixels::FrameData> frame,
                       const surfaces::view::ResolvedView& view, bool smooth, const clip::Clip& clip,
                       const IntRect& rect, std::int32_t offset_x, std::int32_t offset_y, double scale,
                       std::uint8_t opacity) = 0;
};

}  // namespace ulvo::paint
