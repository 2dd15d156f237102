// The display's density as the X resources give it (the RESOURCE_MANAGER text): Xft.dpi over 96.
#include <SDL.h>
#include <gtest/gtest.h>

#include "sdl_video.hpp"

namespace x11_density_test {

TEST(X11Density, XftDpiOverNinetySix) {
#if !defined(SDL_VIDEO_DRIVER_X11)
  GTEST_SKIP() << "SDL without X11";
#endif
  const struct {
    const char* resources;
    double density;
  } cases[] = {
      {"Xft.dpi:\t192\n", 2.0},
      {"Xft.antialias:\t1\nXft.dpi: 144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi:\t96\n", 1.0},
      {"*dpi: 120\n", 1.25},  // a wildcard names it too
      {"Xft.dpi: 0\n", 1.0},
      {"Xft.dpi: -192\n", 1.0},
      {"Xft.dpi: large\n", 1.0},
      {"Xft.hinting: 1\n", 1.0},
      {"", 1.0},
      {nullptr, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ulvo_host::sdl::resource_density(c.resources), c.density) << (c.resources ? c.resources : "none");
  }
}

}  // namespace x11_density_test
