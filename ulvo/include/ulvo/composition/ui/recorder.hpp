#pragma once
// The recorder of UI draw batches: what the painter's canvas draws becomes fixed-size commands
// with their rounded clips, identical byte runs stored once in the pool (found by FNV-1a hash,
// confirmed byte for byte; corner masks by identity), every part charged against the budget.
// The first failure switches it off for good; finish then reports it.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "ulvo/composition/plan.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/paint/raster.hpp"

namespace ulvo::composition::ui {

// 64-bit FNV-1a: offset basis 0xcbf29ce484222325, prime 0x100000001b3, xor then multiply.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) noexcept;

class Recorder final : public paint::raster::Recording {
 public:
  Recorder(std::uint32_t width, std::uint32_t height, Budget budget);

  bool on() const override { return state_ == RECORDING; }
  // Off with LimitExceeded (what the painter does with a mask it cannot hand over).
  void switch_off() override;
  // Kind 0, 1 or 2 by the shape.
  void fill(const paint::clip::Clip& clip, const paint::IntRect& rect, const paint::raster::FillShape& shape,
            paint::raster::Colour colour) override;
  // Kind 4 (coverage in a colour), 5 (premultiplied RGBA, colour white) or 6 (colour glyph).
  void image(const paint::clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
             std::span<const std::uint8_t> bytes, paint::raster::Colour colour, std::uint32_t kind) override;
  // Kind 3: area in device pixels on a canvas displaced by (ox, oy).
  void aa_rect(const paint::clip::Clip& clip, std::array<float, 4> area, std::int32_t ox, std::int32_t oy,
               paint::raster::Colour colour) override;

  // The batch (none without a command), previous itself when it holds the same records over the
  // same tile grid, or the recorder's error. Every charge of the recorder goes with the batch or
  // is returned.
  platform::Result<std::shared_ptr<const Batch>, Error> finish(const std::shared_ptr<const Batch>& previous) &&;

  std::uint8_t state() const { return state_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<Round>& rounds() const { return rounds_; }
  const std::vector<std::uint8_t>& pool() const { return pool_; }
  // Bytes asked of the pool before de-duplication, saturating.
  std::uint64_t requested() const { return requested_; }

 private:
  void off(Error error);
  bool charge(std::uint64_t bytes);
  std::uint32_t bytes(std::span<const std::uint8_t> run);
  Round round(const paint::clip::RoundRect& rect);
  void command(const paint::clip::Clip& clip, Command record);

  std::vector<Command> commands_;
  std::vector<Round> rounds_;
  std::vector<std::uint8_t> pool_;
  std::vector<Charge> charges_;
  Budget budget_;
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> pool_index_;
  // By identity; the entry keeps the mask alive so that its address cannot be taken again.
  std::unordered_map<const paint::clip::Corner*, std::pair<std::shared_ptr<const paint::clip::Corner>, std::uint32_t>>
      corner_index_;
  std::uint64_t requested_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint8_t state_ = RECORDING;
};

}  // namespace ulvo::composition::ui
