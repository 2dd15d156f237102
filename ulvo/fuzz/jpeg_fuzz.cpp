// Arbitrary bytes after the JPEG start marker, through the image store's decoder.
#include <vector>

#include "image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t start[] = {0xFF, 0xD8, 0xFF};
  std::vector<std::uint8_t> bytes(start, start + 3);
  const bool has = size >= 3 && std::equal(start, start + 3, data);
  bytes.insert(bytes.end(), data + (has ? 3 : 0), data + size);
  return image_fuzz::check(bytes);
}
