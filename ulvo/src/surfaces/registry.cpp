#include "ulvo/surfaces/registry.hpp"

#include <algorithm>
#include <limits>

namespace ulvo::surfaces::registry {

std::atomic<std::uint64_t> NEXT_RENDERER{1};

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
  return const_cast<SurfaceRegistry*>(this)->by_id(surface_id);
}

}  // namespace ulvo::surfaces::registry
