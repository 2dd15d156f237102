#pragma once
// The builder of one composition plan, alive for one painted frame: the painter's canvas records
// UI batches into it; each flush closes the stretch drawn so far as a UI batch (or, for a canvas
// of pixels, a raster layer cropped to its visible pixels); groups and surface layers go between.
// A layer or batch equal to the last plan's at the same index is passed on as the same handle.
// The first error switches the builder off; the plan then fails with it.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ulvo/composition/plan.hpp"
#include "ulvo/composition/ui/recorder.hpp"
#include "ulvo/paint/sink.hpp"

namespace ulvo::composition {

class Builder final : public paint::CompositionSink {
 public:
  // The state's layers and batches as the previous ones, its budget, depth 0, recording.
  explicit Builder(const State& state);
  Builder(std::vector<std::shared_ptr<const RasterLayer>> previous_layers,
          std::vector<std::shared_ptr<const ui::Batch>> previous_batches, Budget budget);

  void begin_frame(paint::raster::Canvas& canvas) override;
  void flush(paint::raster::Canvas& canvas) override;
  void begin_group(const IntRect& rect) override;
  void end_group(const IntRect& rect, float opacity) override;
  void surface(std::shared_ptr<const surfaces::pixels::FrameData> frame, const surfaces::view::ResolvedView& view,
               bool smooth, const paint::clip::Clip& clip, const IntRect& rect, std::int32_t offset_x,
               std::int32_t offset_y, double scale, std::uint8_t opacity) override;
  // Appends an operation: LimitExceeded at the 257th, dropped once off.
  void push(Operation operation);

  // RECORDING, or the Error that switched the builder off.
  std::uint8_t error() const { return error_; }
  std::uint32_t depth() const { return depth_; }
  std::span<const Operation> operations() const { return operations_; }
  std::span<const std::shared_ptr<const RasterLayer>> layers() const { return new_layers_; }
  std::span<const std::shared_ptr<const ui::Batch>> batches() const { return new_batches_; }
  const Budget& budget() const { return budget_; }

 private:
  friend struct State;
  void fail(Error error);
  bool recording() const { return error_ == RECORDING; }

  std::vector<std::shared_ptr<const RasterLayer>> previous_layers_;
  std::vector<std::shared_ptr<const ui::Batch>> previous_batches_;
  std::vector<std::shared_ptr<const ui::Batch>> new_batches_;
  std::vector<std::shared_ptr<const RasterLayer>> new_layers_;
  std::vector<Operation> operations_;
  std::vector<Charge> group_charges_;
  Budget budget_;
  std::unique_ptr<ui::Recorder> recorder_;  // the one the canvas carries
  std::uint32_t depth_ = 0;
  std::uint8_t error_ = RECORDING;
};

}  // namespace ulvo::composition
