#pragma once
// The GPU presenter: takes a composition plan, keeps what it needs resident on the compositor's
// side under texture keys (uploading only contents it has not seen), translates the plan into the
// compositor's operation records and has them drawn and presented, or captured into memory.
// Owner thread only, like the compositor it drives.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/composition/plan.hpp"
#include "ulvo_bitmap_metal/error.hpp"
#include "ulvo_bitmap_metal/table.hpp"

namespace ulvo_bitmap_metal::compositor {

using Stats = ulvo_metal_render_stats;

// How plan contents are recognised from frame to frame: a raster layer's id, a UI batch's id,
// or a surface frame's stamp.
struct Identity {
  enum class Kind : std::uint8_t { Raster, Ui, Surface };
  Kind kind = Kind::Raster;
  std::array<std::uint64_t, 4> value{};
  friend bool operator==(const Identity&, const Identity&) = default;
};

// A surface drawn from solid rectangles instead of its pixels: the frame with this stamp.
struct RectangleSource {
  std::vector<ulvo_metal_rect> rects;
  std::array<std::uint64_t, 4> stamp{};
};

class MetalCompositor {
 public:
  // A presenter over the Metal compositor, or over another table of the same entry points.
  static platform::Result<MetalCompositor, Error> create(const native::Table& table = native::metal());

  MetalCompositor(MetalCompositor&& other) noexcept;
  MetalCompositor& operator=(MetalCompositor&& other) noexcept;
  MetalCompositor(const MetalCompositor&) = delete;
  MetalCompositor& operator=(const MetalCompositor&) = delete;
  ~MetalCompositor();

  // Installs the compositor's layer on the window's view; "Cannot attach Metal layer".
  platform::Result<void, Error> attach_view(void* view);
  // Draws the plan on the attached view. No statistics (and no error) when no drawable was free.
  platform::Result<std::optional<Stats>, Error> present(const ulvo::composition::CompositionPlan& plan);
  // present, with a surface drawn from rectangles and the frame captured into `capture`
  // (4 × width bytes a row, height rows) when given.
  platform::Result<std::optional<Stats>, Error> submit(const ulvo::composition::CompositionPlan& plan,
                                                       const RectangleSource* source,
                                                       std::optional<std::span<std::uint8_t>> capture);

  ulvo_metal_compositor* native_handle() const { return native_; }
  const std::vector<std::pair<Identity, std::uint64_t>>& resident() const { return resident_; }
  // For tests of key exhaustion.
  void set_next_key(std::uint64_t key) { next_key_ = key; }

 private:
  MetalCompositor(const native::Table& table, ulvo_metal_compositor* handle) : table_(&table), native_(handle) {}
  platform::Result<std::optional<Stats>, Error> submit_reserved(const ulvo::composition::CompositionPlan& plan,
                                                                ulvo::composition::Submission& submission,
                                                                const RectangleSource* source,
                                                                std::optional<std::span<std::uint8_t>> capture);

  const native::Table* table_;
  ulvo_metal_compositor* native_ = nullptr;
  std::vector<std::pair<Identity, std::uint64_t>> resident_;
  std::uint64_t next_key_ = 1;
};

}  // namespace ulvo_bitmap_metal::compositor
