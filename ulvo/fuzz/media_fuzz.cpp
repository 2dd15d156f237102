// Parses arbitrary bytes as a media prelude and evaluates what parses at a few viewports.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ulvo/css/media.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ulvo::css::media::MediaQuery::parse(text);
  if (parsed) {
    for (float width : {0.0f, 600.0f, 1e30f}) (void)parsed->expr.matches(width, 480.0f);
  }
  return 0;
}
