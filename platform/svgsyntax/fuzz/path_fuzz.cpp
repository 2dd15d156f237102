// Path data: the reader ends, every command carries the count of numbers its letter takes, and a
// failure is sticky.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/svgsyntax/syntax.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::svgsyntax::PathReader reader(text);
  std::size_t commands = 0;
  while (const auto c = reader.next()) {
    if (c->count > 7) std::abort();
    if (++commands > size) std::abort();  // every command takes at least one byte
  }
  if (reader.failed() && reader.next()) std::abort();
  return 0;
}
