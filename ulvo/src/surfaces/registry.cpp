#include "ulvo/surfaces/registry.hpp"

#include <algorithm>

namespace ulvo::surfaces::registry {

std::atomic<std::uint64_t> NEXT_RENDERER{1};

SurfaceRegistry SurfaceRegistry::make() {
  SurfaceRegistry r;
  std::uint64_t id = NEXT_RENDERER.load();
  do {
    if (id == 0) break;  // exhausted: every later renderer gets 0
  } while (!NEXT_RENDERER.compare_exchange_weak(id, id + 1));
  r.renderer = id;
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
