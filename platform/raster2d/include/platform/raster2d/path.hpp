#pragma once
// The rasteriser's paths: points in f32, built with a PathBuilder, mapped by f32 transforms.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::raster2d {

struct Point {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct RectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

// (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr Transform identity() { return {}; }
  static constexpr Transform translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr Transform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // The map that applies o first, then this one (computed in f64, stored as f32).
  Transform then_after(const Transform& o) const;
  friend constexpr bool operator==(const Transform&, const Transform&) = default;
  bool is_finite() const;
};

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// A finished path: at least one element besides moves, every coordinate finite.
class Path {
 public:
  std::span<const Verb> verbs() const { return verbs_; }
  // The points of all elements in order: one for move and line, two for quad, three for cubic.
  std::span<const Point> points() const { return points_; }
  // The extent of every point, control points included.
  RectF bounds() const { return bounds_; }
  // Every point mapped by ts; none when a mapped coordinate is not finite.
  std::optional<Path> transform(const Transform& ts) const;
  friend bool operator==(const Path& l, const Path& r) { return l.verbs_ == r.verbs_ && l.points_ == r.points_; }

 private:
  friend class PathBuilder;
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  RectF bounds_;
};

// Builds a path element by element. A move right after a move replaces it; a line or curve
// with no open subpath starts one at the last move's point ((0, 0) before any); a close with
// nothing before it, or after a close, is dropped.
class PathBuilder {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();
  // The path; none when it holds nothing but moves, or a coordinate that is not finite.
  std::optional<Path> finish() &&;

  // The closed rectangle (left, top) → (right, top) → (right, bottom) → (left, bottom); none
  // unless right > left and bottom > top with finite values.
  static std::optional<Path> from_rect(RectF r);

 private:
  void inject_move();
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  Point move_{};
  bool open_ = false;
};

}  // namespace platform::raster2d
