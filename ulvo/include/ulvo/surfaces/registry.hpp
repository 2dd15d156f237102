#pragma once
// The renderer's named surfaces, as far as the render side reads them: each resource's identity,
// the frame last published for it, that frame's damage and what of it was shown. Creating,
// removing and the checks of frames belong to the surface service of the application side;
// `publish` is the plain form of it that the renderer offers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/surfaces/error.hpp"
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
  // A new frame for the surface `key`, which is made on first use (the next surface id,
  // generation 1). The frame takes the next sequence number, which is returned; `damage` lists
  // what changed since the frame before (empty: everything). InvalidSurfaceKey for a key canvas
  // elements cannot name, InvalidExtent for a frame of no pixels, LimitExceeded beyond the frame
  // limits, InvalidPixels when the base holds another number of pixels, InvalidRect for damage
  // outside the frame, CounterExhausted when the sequence or the ids run out. A refused frame
  // changes nothing; a taken one gets the stamp (renderer, surface, generation, sequence).
  platform::Result<std::uint64_t, SurfaceError> publish(std::string_view key,
                                                        std::shared_ptr<pixels::FrameData> frame,
                                                        std::vector<pixels::PixelRect> damage);
  Resource* by_id(std::uint64_t surface_id);
  const Resource* by_id(std::uint64_t surface_id) const;
};

}  // namespace ulvo::surfaces::registry
