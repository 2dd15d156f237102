#pragma once
// The CPU reference compositor: the whole C contract (owner thread, validation texts in their
// order, budgets, the texture map, the compose and UI kernels' integer arithmetic, capture
// padding) on plain memory, so that the presenter and the recorded batches can be checked
// without a GPU. Its target is RGBA (premultiplied), cleared to opaque (30, 30, 30).
#include <cstdint>
#include <vector>

#include "ulvo_bitmap_metal/table.hpp"

namespace ulvo_bitmap_metal::cpu {

// The entry points; handles they make belong to this table only.
const native::Table& table();

// What a compositor holds and has done, for tests.
struct Counters {
  std::uint64_t resident_bytes = 0;
  std::uint64_t staged_bytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t uploads = 0;   // textures made by upload
  std::uint64_t rect_sources = 0;  // textures made by rects
  std::uint64_t ui_batches = 0;  // batches taken by ui
  std::uint64_t renders = 0;   // render calls that committed
  std::uint64_t presents = 0;  // of those, the ones shown on the attached view
};
Counters counters(const ulvo_metal_compositor* compositor);

// The last frame shown on the attached view (RGBA rows of 4 × width bytes), empty before one.
std::vector<std::uint8_t> presented(const ulvo_metal_compositor* compositor);

// Test switch: while off, a render that would present on the view finds no drawable (result 2).
void set_drawable_available(ulvo_metal_compositor* compositor, bool available);

}  // namespace ulvo_bitmap_metal::cpu
