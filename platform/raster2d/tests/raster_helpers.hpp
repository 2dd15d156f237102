/*
 * Builds closed test paths and turns paths into coverage values that tests can compare as numbers.
 * The shape helpers return finished paths, star by passing its vertices to polygon. Coverage fills
 * a path into a fresh mask, and bytes widens that mask to int, so differences can be negative and
 * failures print as numbers.
 */
#pragma once
// Small builders shared by the rasteriser's tests.
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/raster2d/draw.hpp"

namespace raster_test {

using namespace platform::raster2d;

inline Path polygon(std::initializer_list<std::pair<float, float>> pts) {
  PathBuilder b;
  bool first = true;
  for (const auto& [x, y] : pts) {
    if (first) {
      b.move_to(x, y);
    } else {
      b.line_to(x, y);
    }
    first = false;
  }
  b.close();
  return *std::move(b).finish();
}

// Reads pts[0] unchecked, so the list must not be empty.
inline Path polygon(const std::vector<std::pair<double, double>>& pts) {
  PathBuilder b;
  b.move_to(static_cast<float>(pts[0].first), static_cast<float>(pts[0].second));
  for (std::size_t i = 1; i < pts.size(); ++i)
    b.line_to(static_cast<float>(pts[i].first), static_cast<float>(pts[i].second));
  b.close();
  return *std::move(b).finish();
}

// A circle of four cubics.
inline Path circle(float cx, float cy, float r) {
  // Handle length that makes a cubic follow a quarter circle closely: 5.52 for r = 10.
  const float k = r * 0.5522847498f;
  PathBuilder b;
  b.move_to(cx + r, cy);
  b.cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  b.cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  b.cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  b.cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  b.close();
  return *std::move(b).finish();
}

// A five-pointed star drawn in one stroke: its centre is wound twice.
inline Path star(float cx, float cy, float r) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < 5; ++i) {
    // Each step turns 144°, skipping one vertex, which makes the edges cross.
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return polygon(pts);
}

inline Mask coverage(const Path& path, std::uint32_t w, std::uint32_t h, FillRule rule = FillRule::NonZero,
                     const Transform& ts = Transform::identity()) {
  Mask m = *Mask::create(w, h);
  fill_mask(m, path, rule, ts);
  return m;
}

inline std::vector<int> bytes(const Mask& m) { return {m.data().begin(), m.data().end()}; }

}  // namespace raster_test
