#include "ulvo/caret.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ulvo::caret {
namespace {

CaretShape layout_caret() { return CaretShape{50, 100, 1, 16, 0, style::Color::rgba(10, 20, 30, 255)}; }

TEST(CaretPresentation, ApplyTable) {
  const struct {
    const char* name;
    CaretPresentation p;
    std::optional<Clip> clip;
    CaretShape want;
  } cases[] = {
      {"defaults keep the caret", {}, std::nullopt, layout_caret()},
      {"taller caret keeps its centre", {20.0f, 1, 0, {0, 0}, 1, {}, false}, std::nullopt,
       {50, 98, 1, 20, 0, style::Color::rgba(10, 20, 30, 255)}},
      {"offset", {std::nullopt, 2, 0, {3, -4}, 1, {}, false}, std::nullopt,
       {53, 96, 2, 16, 0, style::Color::rgba(10, 20, 30, 255)}},
      {"radius limited by half the width", {std::nullopt, 2, 5, {0, 0}, 1, {}, false}, std::nullopt,
       {50, 100, 2, 16, 1, style::Color::rgba(10, 20, 30, 255)}},
      {"radius limited by half the height", {4.0f, 20, 5, {0, 0}, 1, {}, false}, std::nullopt,
       {50, 106, 20, 4, 2, style::Color::rgba(10, 20, 30, 255)}},
      {"half opacity rounds up", {std::nullopt, 1, 0, {0, 0}, 0.5f, {}, false}, std::nullopt,
       {50, 100, 1, 16, 0, style::Color::rgba(10, 20, 30, 128)}},
      {"colour replaced before the opacity", {std::nullopt, 1, 0, {0, 0}, 0.5f, style::Color::rgba(1, 2, 3, 100), false},
       std::nullopt, {50, 100, 1, 16, 0, style::Color::rgba(1, 2, 3, 50)}},
      {"opacity above 1 saturates", {std::nullopt, 1, 0, {0, 0}, 3, {}, false}, std::nullopt, layout_caret()},
      {"NaN opacity hides", {std::nullopt, 1, 0, {0, 0}, NAN, {}, false}, std::nullopt,
       {50, 100, 1, 16, 0, style::Color::rgba(10, 20, 30, 0)}},
      {"clamp: left of the area", {std::nullopt, 2, 0, {-100, 0}, 1, {}, true}, Clip{10, 100},
       {10, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255)}},
      {"clamp: right of the area", {std::nullopt, 2, 0, {200, 0}, 1, {}, true}, Clip{10, 100},
       {108, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255)}},
      {"clamp: a narrow area keeps its left edge", {std::nullopt, 2, 0, {200, 0}, 1, {}, true}, Clip{10, 1},
       {10, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255)}},
      {"no clamp without a clip", {std::nullopt, 2, 0, {200, 0}, 1, {}, true}, std::nullopt,
       {250, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255)}},
      {"clip ignored without clamp", {std::nullopt, 2, 0, {200, 0}, 1, {}, false}, Clip{10, 100},
       {250, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255)}},
  };
  for (const auto& c : cases) {
    CaretShape caret = layout_caret();
    c.p.apply(caret, c.clip);
    EXPECT_EQ(caret, c.want) << c.name;
  }
}

}  // namespace
}  // namespace ulvo::caret
