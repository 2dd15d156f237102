#pragma once
// The invariant of the image fuzz targets: a decode either gives an image within the store's
// limits whose colour channels never exceed alpha, or an error with a text; and no single
// allocation made while decoding is larger than the decoders' ceilings.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/support/result.hpp"
#include "ulvo/assets/image_store.hpp"

namespace image_fuzz {

inline std::atomic<std::size_t> largest{0};

inline void on_malloc(const volatile void*, std::size_t size) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
inline void on_free(const volatile void*) {}

inline int check(std::span<const std::uint8_t> bytes) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)hooked;
  largest = 0;
  auto image = ulvo::assets::decode(bytes);
  PEL_ASSERT(largest.load() <= 68157440);
  if (!image) {
    PEL_ASSERT(!image.error().display().empty());
    return 0;
  }
  const auto& im = **image;
  PEL_ASSERT(im.width >= 1 && im.height >= 1 && im.width <= ulvo::assets::max_side &&
             im.height <= ulvo::assets::max_side && std::uint64_t{im.width} * im.height <= ulvo::assets::max_pixels);
  PEL_ASSERT(im.pixels.size() == std::size_t{im.width} * im.height * 4);
  for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
    PEL_ASSERT(std::max({im.pixels[i], im.pixels[i + 1], im.pixels[i + 2]}) <= im.pixels[i + 3]);
  }
  return 0;
}

}  // namespace image_fuzz
