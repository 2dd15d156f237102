// Arbitrary bytes after the PNG signature, through the image store's decoder.
#include <vector>

#include "image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> bytes(signature, signature + 8);
  const bool has = size >= 8 && std::equal(signature, signature + 8, data);
  bytes.insert(bytes.end(), data + (has ? 8 : 0), data + size);
  return image_fuzz::check(bytes);
}
