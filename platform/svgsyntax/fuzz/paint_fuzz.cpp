// Paints and colours: a paint that parses as a colour agrees with the colour reader, and a url
// paint always has a link.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/svgsyntax/syntax.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::svgsyntax;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto p = paint(text);
  const auto c = color(text);
  if (p && p->kind == Paint::Kind::Color && (!c || *c != p->color)) std::abort();
  if (p && p->kind == Paint::Kind::Url && p->link.empty()) std::abort();
  (void)length_list(text);
  (void)angle(text);
  return 0;
}
