#pragma once
// The renderer's named surfaces, as far as the render side reads them: each resource's identity,
// the frame last published for it, that frame's damage and what of it was shown. Creating,
// removing and publishing belong to the surface service of the application side.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/surfaces/pixels.hpp"

namespace ulvo::surfaces::registry {

// The process-wide source of renderer ids; starts at 1.
extern std::atomic<std::uint64_t> NEXT_RENDERER;

// The id the counter hands out, advancing it by compare-and-swap (a thread that loses retries
// with the value it read); 0, leaving the counter as it is, once it holds the all-ones value.
std::uint64_t take_renderer_id(std::atomic<std::uint64_t>& counter);

struct Resource {
  std::string name;  // the surface key
  std::uint64_t owner = 0;
  std::uint64_t surface_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t sequence = 0;
  std::optional<pixels::BitmapFrame> frame;
  std::vector<pixels::PixelRect> damage;
  std::uint64_t consumed = 0;
};

struct SurfaceRegistry {
  std::uint64_t renderer = 0;
  std::vector<Resource> resources;
  SurfaceLimits limits;

  // An empty registry with the next renderer id (0 once the counter is exhausted).
  static SurfaceRegistry make();

  const Resource* by_name(std::string_view name) const;
  Resource* by_id(std::uint64_t surface_id);
  const Resource* by_id(std::uint64_t surface_id) const;
};

}  // namespace ulvo::surfaces::registry
