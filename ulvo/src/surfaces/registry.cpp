/*
 * Keeps one renderer's named surfaces and takes in new frames for them. publish checks key,
 * extent, limits, pixels and damage before it finds or adds the resource, so a refused frame
 * leaves the registry as it was. An accepted one raises the sequence, stamps the frame and
 * replaces the frame and damage held before. The lookups are linear searches that give null when
 * nothing matches, and their pointers lead to the registry's own entries.
 */
#include "ulvo/surfaces/registry.hpp"

#include <algorithm>
#include <limits>

#include "ulvo/surfaces/canvas.hpp"

namespace ulvo::surfaces::registry {

// Shared by every registry in the process. Ids start at 1, which leaves 0 free to mean that none
// could be given.
std::atomic<std::uint64_t> NEXT_RENDERER{1};

// A failed exchange loads the current counter into id, so the exhaustion test is made again before
// each new try and two threads cannot get the same id.
std::uint64_t take_renderer_id(std::atomic<std::uint64_t>& counter) {
  std::uint64_t id = counter.load();
  do {
    // Exhausted: the all-ones value is never handed out, and every later renderer gets 0.
    if (id == std::numeric_limits<std::uint64_t>::max() || id == 0) return 0;
  } while (!counter.compare_exchange_weak(id, id + 1));
  return id;
}

SurfaceRegistry SurfaceRegistry::make() {
  SurfaceRegistry r;
  r.renderer = take_renderer_id(NEXT_RENDERER);
  return r;
}

const Resource* SurfaceRegistry::by_name(std::string_view name) const {
  auto it = std::find_if(resources.begin(), resources.end(), [&](const Resource& r) { return r.name == name; });
  return it == resources.end() ? nullptr : &*it;
}

Resource* SurfaceRegistry::by_id(std::uint64_t surface_id) {
  auto it = std::find_if(resources.begin(), resources.end(), [&](const Resource& r) { return r.surface_id == surface_id; });
  return it == resources.end() ? nullptr : &*it;
}

const Resource* SurfaceRegistry::by_id(std::uint64_t surface_id) const {
  // The cast only lets both overloads share one search. Nothing is changed, and the result is
  // const again.
  return const_cast<SurfaceRegistry*>(this)->by_id(surface_id);
}

platform::Result<std::uint64_t, SurfaceError> SurfaceRegistry::publish(std::string_view key,
                                                                       std::shared_ptr<pixels::FrameData> frame,
                                                                       std::vector<pixels::PixelRect> damage) {
  using platform::unexpected;
  if (!canvas::valid_key(key, limits.key_length)) return unexpected(SurfaceError::InvalidSurfaceKey);
  if (!frame || frame->width == 0 || frame->height == 0) return unexpected(SurfaceError::InvalidExtent);
  const std::uint64_t area = std::uint64_t{frame->width} * frame->height;
  if (frame->width > limits.frame_side || frame->height > limits.frame_side || area > limits.frame_pixels ||
      area * 4 > limits.frame_bytes)
    return unexpected(SurfaceError::LimitExceeded);
  // A base, if there is one, must hold exactly one word per pixel even when a solid colour is also
  // set. Without a base a solid colour is required; tiles alone are not enough.
  if (frame->base ? frame->base->size() != area : !frame->solid) return unexpected(SurfaceError::InvalidPixels);
  for (const pixels::PixelRect& r : damage)
    if (r.width == 0 || r.height == 0 || r.x > frame->width - r.width || r.y > frame->height - r.height)
      return unexpected(SurfaceError::InvalidRect);
  Resource* r = nullptr;
  for (Resource& at : resources)
    if (at.name == key) r = &at;
  if (r == nullptr) {
    std::uint64_t id = 1;
    // Takes one more than the highest id in use: 1 for an empty list, 5 after ids 1 and 4.
    for (const Resource& at : resources) id = std::max(id, at.surface_id + 1);
    if (id == 0) return unexpected(SurfaceError::CounterExhausted);
    // Starts at generation 1 and sequence 0; the shared step below raises the sequence, so the
    // first publish returns 1.
    resources.push_back(Resource{std::string(key), renderer, id, 1, 0, std::nullopt, {}, 0});
    r = &resources.back();
  }
  if (r->sequence == std::numeric_limits<std::uint64_t>::max()) return unexpected(SurfaceError::CounterExhausted);
  r->sequence += 1;
  // What the presenter recognises the frame's pixels by.
  frame->source_stamp = {renderer, r->surface_id, r->generation, r->sequence};
  // The stamp has to be written before this move, which leaves frame empty. From here on the size
  // is read through r->frame.
  r->frame = pixels::BitmapFrame(std::move(frame));
  // No damage from the caller means that the whole frame changed.
  r->damage = damage.empty() ? std::vector<pixels::PixelRect>{{0, 0, r->frame->data().width, r->frame->data().height}}
                             : std::move(damage);
  return r->sequence;
}

}  // namespace ulvo::surfaces::registry
