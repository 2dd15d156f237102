#pragma once
// Where markers go on a path: every vertex with its orientation (the bisector of the directions
// in and out, turning the short way) and whether it starts, ends or lies inside the path.
#include <cstdint>
#include <optional>
#include <vector>

#include "ulvo/svg/geometry.hpp"

namespace ulvo::svg::markers {

struct Placement {
  double x = 0;
  double y = 0;
  double angle = 0;       // radians, atan2(dy, dx) in the path's coordinates
  std::uint8_t kind = 0;  // 0 start, 1 middle, 2 end
  friend bool operator==(const Placement&, const Placement&) = default;
};

// One subpath as the placement walk sees it: its vertices and, per segment, the unit directions
// at its start and at its end (none for a segment of zero length).
struct Subpath {
  struct Segment {
    std::optional<geometry::Point> start;
    std::optional<geometry::Point> end;
  };
  std::vector<geometry::Point> points;
  std::vector<Segment> segments;
  bool closed = false;
};

// The placements in path order. A command that became several curves (an arc) is one segment.
std::vector<Placement> placements(const geometry::Geometry& geometry);

}  // namespace ulvo::svg::markers
