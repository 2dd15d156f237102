// ulvo-shot: draws what the painter computes into a PNG, so that a person can look at it.
//   ulvo-shot --fixture NAME [--scale S] -o FILE   a built-in drawing (shapes, images) at scale S (default 1)
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "fixtures.hpp"
#include "platform/support/quote.hpp"
#include "tools_support/png.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: ulvo-shot --fixture NAME [--scale S] -o FILE\n"
    "\n"
    "  --fixture NAME  a built-in drawing: shapes (fills, rounded rectangles, rings, borders),\n"
    "                  images (decoded images with each fit, smoothing and opacity; a canvas frame)\n"
    "  --scale S       device pixels per CSS pixel, above 0 and at most 8 (default 1)\n"
    "  -o FILE         the PNG to write\n";

int fail(const std::string& message) {
  fmt::print(stderr, "ulvo-shot: {}\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixture, output;
  float scale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    }
    if (arg != "--fixture" && arg != "--scale" && arg != "-o")
      return fail(fmt::format("unknown argument {}\n\n{}", platform::quoted(arg), kUsage));
    if (i + 1 >= argc) return fail(fmt::format("{} needs a value", arg));
    const std::string_view value = argv[++i];
    if (arg == "--fixture") {
      fixture = value;
    } else if (arg == "-o") {
      output = value;
    } else {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), scale);
      if (ec != std::errc() || end != value.data() + value.size() || !(scale > 0) || scale > 8)
        return fail(fmt::format("invalid scale {}: a number above 0 and at most 8", platform::quoted(value)));
    }
  }
  if (fixture.empty() || output.empty()) return fail(fmt::format("--fixture and -o are required\n\n{}", kUsage));
  const auto picture = ulvo_shot::draw_fixture(fixture, scale);
  if (!picture)
    return fail(fmt::format("unknown fixture {} (known: {})", platform::quoted(fixture), ulvo_shot::fixture_names()));
  if (auto written = tools_support::write_png(output, picture->pixels, picture->width, picture->height,
                                              tools_support::PngAlpha::Opaque);
      !written)
    return fail(written.error().display());
  return 0;
}
