// Transform lists: the reader ends within the text's size, and a list that reads without error
// reads the same way twice.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/svgsyntax/syntax.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = [&](std::vector<platform::svgsyntax::TransformItem>& out) {
    platform::svgsyntax::TransformReader reader(text);
    while (const auto item = reader.next()) {
      out.push_back(*item);
      if (out.size() > 3 * size) std::abort();
    }
    return reader.failed();
  };
  std::vector<platform::svgsyntax::TransformItem> a, b;
  const bool fa = read(a);
  const bool fb = read(b);
  if (fa != fb || a.size() != b.size()) std::abort();
  return 0;
}
