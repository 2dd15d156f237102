#pragma once
// Stroke expansion: the area a pen of some width covers along a path, as a path to be filled
// with the non-zero rule.
//
// The outline is a union of pieces, each its own closed contour with positive signed area
// (BezPath::signed_area), so that the non-zero rule fills their union. A run of lines whose inner
// joins each cut back no further than the lines beside them is one piece, a strip: its right
// offsets forwards with the outer corners of the joins, then its left offsets backwards, the two
// offsets of an inner corner meeting where they cross; it is wound once wherever the path does
// not cross itself. Every other segment is a body of its own (a curve whose inner offset would
// fold over itself is cut into one body per flattened piece, with round wedges between them),
// with one contour for each join between such pieces and one per cap. Pieces overlap where they
// meet.
//
// Rules fixed here:
// - A zero-length segment has no direction and is skipped; a subpath made only of such
//   segments (or a zero-length dash) draws a dot under round and square caps (a square is
//   aligned with the x axis, or with the path's direction for a dash) and nothing under butt.
// - A width that is not finite or not above 0 strokes nothing.
// - A miter limit below 1 counts as 1. A miter join whose ratio (1 / sin of half the angle
//   between the segments) exceeds the limit becomes a bevel.
// - Dashes: an odd-length pattern is repeated once to make it even. A pattern with a negative
//   or non-finite entry, or whose sum is not above 0, strokes solid. The offset is taken
//   modulo the pattern's length. On a closed subpath a dash that runs through the start is
//   drawn as one dash, joined at the start.
// - Curves are cut into at most 4096 pieces each; beyond that the tolerance is not kept.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geom/path.hpp"

namespace platform::geom {

enum class Join : std::uint8_t { Miter, Round, Bevel };
enum class Cap : std::uint8_t { Butt, Round, Square };

struct Stroke {
  double width = 1;
  Join join = Join::Miter;
  double miter_limit = 4;
  Cap cap = Cap::Butt;  // the same at both ends of every subpath and dash
  std::vector<double> dash_pattern;
  double dash_offset = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// The most dashes one stroke may produce.
inline constexpr std::uint64_t max_dashes = 4000000;

// The outline of path stroked with style, every curve approximated within tolerance (in path
// units). None when there is nothing to draw, when a coordinate or the tolerance is not
// finite, or when the dash pattern would produce more than max_dashes dashes.
std::optional<BezPath> stroke(const BezPath& path, const Stroke& style, double tolerance);

}  // namespace platform::geom
