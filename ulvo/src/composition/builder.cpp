// Building one plan: flushes into UI batches or cropped raster layers (reused when unchanged),
// opacity groups with their backdrop charges, surface layers with their sampling tables, and the
// operation limit.
#include "ulvo/composition/builder.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/support/numeric.hpp"
#include "ulvo/surfaces/pixels.hpp"
#include "ulvo/surfaces/view.hpp"

namespace ulvo::composition {
namespace {

// Turns a failed allocation into an error value, so that surface can fail the plan without an
// exception.
platform::Result<std::vector<Axis>, Error> axes(std::size_t n) {
  try {
    return std::vector<Axis>(n);
  } catch (const std::bad_alloc&) {
    return platform::unexpected(Error::AllocationFailed);
  }
}

// One axis record for the sample point u (frame pixels) of a source of `size` pixels whose
// source rectangle starts at `start` and is `extent` long.
Axis sample(double u, std::uint32_t size, double start, double extent, bool smooth) {
  // Points outside the source take the nearest edge pixel. The source must be at least one pixel
  // long, or the clamp's bounds would cross.
  const auto clamp_index = [&](double v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(platform::saturating_floor<std::int64_t>(v), 0,
                                                               std::int64_t{size} - 1));
  };
  Axis a;
  if (smooth) {
    // Pixel centres lie at halves, so 0.5 is taken off first: u = 3.25 gives t = 2.75, low 2, high
    // 3 and a weight of 0.75 * 65536 = 49152 for high.
    const double t = std::clamp(u - 0.5, -1.0, static_cast<double>(size));
    const double g = std::floor(t);
    a.low = clamp_index(g);
    a.high = clamp_index(g + 1);
    a.weight = platform::saturating_round<std::uint32_t>((t - g) * 65536.0);
  } else {
    a.low = a.high = clamp_index(u);
  }
  // Half-open, so a point on the border between two adjoining source rectangles belongs to just
  // one of them.
  a.inside = start <= u && u < start + extent ? 1 : 0;
  return a;
}

}  // namespace

Builder::Builder(const State& state) : Builder(state.layers, state.batches, state.budget) {}

Builder::Builder(std::vector<std::shared_ptr<const RasterLayer>> previous_layers,
                 std::vector<std::shared_ptr<const ui::Batch>> previous_batches, Budget budget)
    : previous_layers_(std::move(previous_layers)),
      previous_batches_(std::move(previous_batches)),
      budget_(std::move(budget)) {
  PEL_ASSERT(budget_ != nullptr);
}

// The first error is kept and later ones are ignored; State::finish returns it in place of a plan.
void Builder::fail(Error error) {
  if (error_ == RECORDING) error_ = static_cast<std::uint8_t>(error);
}

// An operation past the limit is dropped and fails the whole plan, so a cut-off list is not handed
// out as complete.
void Builder::push(Operation operation) {
  if (operations_.size() >= MAX_OPERATIONS) {
    fail(Error::LimitExceeded);
    return;
  }
  if (recording()) operations_.push_back(std::move(operation));
}

void Builder::begin_frame(paint::raster::Canvas& canvas) {
  recorder_ = std::make_unique<ui::Recorder>(canvas.width, canvas.height, budget_);
  // The canvas borrows the recorder that the builder owns, so the builder must outlive the
  // canvas's use of it, and flush has to repoint it at each change.
  canvas.recorder = recorder_.get();
  canvas.alpha = true;
}

// Closes what was drawn since the last flush as one operation: a UI batch if the canvas records,
// otherwise a raster layer cropped to its visible pixels. Nothing visible is left on the canvas
// afterwards, even on failure, so the next operation does not repeat this one's content.
void Builder::flush(paint::raster::Canvas& canvas) {
  if (canvas.recorder != nullptr) {
    PEL_ASSERT(canvas.recorder == recorder_.get());
    std::unique_ptr<ui::Recorder> old = std::move(recorder_);
    // Replaced before any return, so the canvas does not keep a pointer to the recorder that
    // finish consumes.
    recorder_ = std::make_unique<ui::Recorder>(canvas.width, canvas.height, budget_);
    canvas.recorder = recorder_.get();
    if (!recording()) return;
    const std::size_t at = new_batches_.size();
    // Batches are paired with the previous frame's by position, so one added early in the frame
    // shifts the later ones to other partners.
    const std::shared_ptr<const ui::Batch> previous = at < previous_batches_.size() ? previous_batches_[at] : nullptr;
    auto batch = std::move(*old).finish(previous);
    if (!batch) {
      fail(batch.error());
      return;
    }
    // A null batch adds no operation and takes no position in the pairing.
    if (!*batch) return;
    new_batches_.push_back(*batch);
    push(Ui{std::move(*batch)});
    return;
  }

  const auto clear = [&] { std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0u); };
  if (!recording()) {
    clear();
    return;
  }
  const std::uint32_t width = canvas.width, height = canvas.height;
  PEL_ASSERT(canvas.pixels.size() >= std::size_t{width} * height);
  // The box starts inside out, so a canvas without visible pixels fails the test after the loop.
  // Its far edges are exclusive: a single pixel at (3, 2) gives 3, 2, 4, 3.
  std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    if ((canvas.pixels[i] >> 24) == 0) continue;
    const auto x = static_cast<std::uint32_t>(i % width), y = static_cast<std::uint32_t>(i / width);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + 1);
    y1 = std::max(y1, y + 1);
  }
  if (x1 <= x0 || y1 <= y0) return;
  if (new_layers_.size() >= MAX_RASTER_LAYERS) {
    fail(Error::LimitExceeded);
    clear();
    return;
  }
  const std::size_t bw = x1 - x0, bh = y1 - y0;
  // Charged before the buffer is allocated, so the budget can refuse first. If an old layer is
  // reused below, this charge is given back on return and the old layer keeps its own.
  auto charge = Charge::take(budget_, 4 * std::uint64_t{bw} * bh);
  if (!charge) {
    fail(Error::LimitExceeded);
    clear();
    return;
  }
  auto bytes = buffer(4 * bw * bh, std::uint8_t{0});
  if (!bytes) {
    fail(Error::AllocationFailed);
    clear();
    return;
  }
  for (std::size_t y = 0; y < bh; ++y) {
    const auto* row = canvas.pixels.data() + (y0 + y) * width + x0;
    std::uint8_t* out = bytes->data() + 4 * bw * y;
    for (std::size_t x = 0; x < bw; ++x) {
      // Canvas pixels hold alpha in the top byte, then red, green and blue; 0x80402010 is written
      // as the bytes 40 20 10 80.
      const std::uint32_t p = row[x];
      out[4 * x] = static_cast<std::uint8_t>(p >> 16);
      out[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
      out[4 * x + 2] = static_cast<std::uint8_t>(p);
      out[4 * x + 3] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  const IntRect rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                     static_cast<std::int32_t>(y1)};
  std::shared_ptr<const RasterLayer> layer;
  const std::size_t at = new_layers_.size();
  // The rectangle is compared too, since equal pixels may have moved. A reused layer keeps its id,
  // while a changed one gets a new id.
  if (at < previous_layers_.size() && previous_layers_[at]->rect == rect && previous_layers_[at]->bytes == *bytes) {
    layer = previous_layers_[at];
  } else {
    const auto id = next_id();
    if (!id) {
      fail(Error::LimitExceeded);
      clear();
      return;
    }
    layer = std::make_shared<const RasterLayer>(RasterLayer{std::move(*bytes), std::move(*charge), *id, rect});
  }
  new_layers_.push_back(layer);
  push(Raster{std::move(layer)});
  clear();
}

void Builder::begin_group(const IntRect& rect) {
  // Counted even after an error, so that the matching end_group still balances.
  ++depth_;
  if (recording()) {
    // Widened to 64 bits before subtracting, with an inverted rectangle counting as empty. A
    // 100x50 group costs 20000 bytes.
    const std::uint64_t bytes = std::uint64_t(std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0)) *
                                std::uint64_t(std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0, 0)) * 4;
    auto charge = Charge::take(budget_, bytes);
    if (charge)
      group_charges_.push_back(std::move(*charge));
    else
      fail(Error::LimitExceeded);
  }
  if (depth_ > MAX_GROUP_DEPTH) fail(Error::LimitExceeded);
  push(BeginGroup{rect});
}

void Builder::end_group(const IntRect& rect, float opacity) {
  if (depth_ > 0) --depth_;
  const float scaled = std::round(opacity * 255.0f);
  // The negated test also sends NaN to 0, ahead of the cast. An opacity of 0.5 scales to 127.5 and
  // rounds to 128.
  const std::uint8_t alpha = !(scaled > 0) ? 0 : scaled > 255 ? 255 : static_cast<std::uint8_t>(scaled);
  push(EndGroup{rect, alpha});
}

void Builder::surface(std::shared_ptr<const surfaces::pixels::FrameData> frame,
                      const surfaces::view::ResolvedView& view, bool smooth, const paint::clip::Clip& clip,
                      const IntRect& rect, std::int32_t offset_x, std::int32_t offset_y, double scale,
                      std::uint8_t opacity) {
  const IntRect visible = rect.intersect(clip.rect);
  if (visible.empty() || !recording()) return;
  PEL_ASSERT(frame != nullptr && view.mapping.has_value());
  const auto w = static_cast<std::size_t>(std::int64_t{visible.x1} - visible.x0);
  const auto h = static_cast<std::size_t>(std::int64_t{visible.y1} - visible.y0);
  // Covers one mask byte for each visible pixel and 16 bytes for each column and row record.
  auto charge = Charge::take(budget_, std::uint64_t{w} * h + 16 * (std::uint64_t{w} + h));
  if (!charge) {
    fail(Error::LimitExceeded);
    return;
  }
  auto columns = axes(w);
  auto rows = axes(h);
  if (!columns || !rows) {
    fail(Error::AllocationFailed);
    return;
  }
  const auto& m = *view.mapping;
  for (std::size_t i = 0; i < w; ++i) {
    // x depends on the column alone and y on the row alone, so w + h records describe all w * h
    // pixels. The 0.5 aims at the pixel's centre: frame column 10 at scale 2 without offset gives
    // 5.25 before the mapping.
    const double u = m.a * ((static_cast<double>(i) + visible.x0 + offset_x + 0.5) / scale) + m.e;
    (*columns)[i] = sample(u, frame->width, view.sx, view.sw, smooth);
  }
  for (std::size_t j = 0; j < h; ++j) {
    const double v = m.d * ((static_cast<double>(j) + visible.y0 + offset_y + 0.5) / scale) + m.f;
    (*rows)[j] = sample(v, frame->height, view.sy, view.sh, smooth);
  }
  auto mask = buffer(w * h, std::uint8_t{255});
  if (!mask) {
    fail(Error::AllocationFailed);
    return;
  }
  for (std::size_t j = 0; j < h; ++j)
    clip.row(visible.y0 + static_cast<std::int32_t>(j), visible.x0, std::span<std::uint8_t>(mask->data() + j * w, w));
  // The frame is moved only here, after the loops have read its size.
  push(Surface{std::move(*columns), std::move(*rows), std::move(*mask), std::move(frame), std::move(*charge), visible,
               opacity});
}

}  // namespace ulvo::composition
