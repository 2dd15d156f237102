// Fractional rectangles and triangles: the chrome of form controls.
#include <algorithm>
#include <cmath>

#include "platform/raster2d/draw.hpp"
#include "platform/support/numeric.hpp"
#include "ulvo/paint/painter.hpp"

namespace ulvo::paint {

namespace r2 = platform::raster2d;

// Antialiases by exact overlap: a pixel's coverage is its column share times its row share. The
// offset is subtracted from the scaled position to reach canvas coordinates.
void Painter::fill_rect(const CssRect& rect, std::int32_t ox, std::int32_t oy, std::uint32_t colour,
                        const clip::Clip& clip, float opacity) {
  const raster::Colour straight = raster::Colour::unpack(colour);
  if (straight.a == 0) return;
  const raster::Colour paint{straight.r, straight.g, straight.b, scaled_alpha(straight.a, opacity)};
  const float ex = scale * rect.x, ey = scale * rect.y;
  const float dx = scale * (rect.x + rect.width), dy = scale * (rect.y + rect.height);
  // A recorder receives the unrounded edges and the offset separately, and nothing is drawn. This
  // comes before the empty-size test, so empty rectangles reach it too.
  if (canvas.recorder) {
    canvas.recorder->aa_rect(clip, {ex, ey, dx, dy}, ox, oy, paint);
    return;
  }
  // Written as negations so that NaN edges also return.
  if (!(dx > ex) || !(dy > ey) || paint.a == 0) return;
  using platform::saturating_add;
  // Rounds outwards to include partly covered pixels. Intersecting with the clip before allocating
  // bounds the row buffers.
  const IntRect span = IntRect{saturating_add(platform::saturating_floor<std::int32_t>(ex), -ox),
                               saturating_add(platform::saturating_floor<std::int32_t>(ey), -oy),
                               saturating_add(platform::saturating_ceil<std::int32_t>(dx), -ox),
                               saturating_add(platform::saturating_ceil<std::int32_t>(dy), -oy)}
                           .intersect(clip.rect);
  if (span.empty()) return;
  const std::size_t n = static_cast<std::size_t>(std::int64_t{span.x1} - span.x0);
  std::vector<float> columns(n);
  std::vector<std::uint8_t> bytes(n), clip_buf(n);
  // The full columns: from the first to the last with coverage 1.
  std::size_t full0 = n, full1 = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const float c = static_cast<float>(std::int64_t{ox} + span.x0 + static_cast<std::int64_t>(j));
    // The overlap of pixel [c, c + 1] with the rectangle: edges 1.25 and 3.5 give 0.75, 1 and 0.5
    // for pixels 1 to 3. The offset is added back in c because the edges still include it.
    columns[j] = std::clamp(std::min(c + 1.0f, dx) - std::max(c, ex), 0.0f, 1.0f);
    // Without any full column, full0 stays n and full1 stays 0, so the fast path below is not
    // taken.
    if (columns[j] == 1.0f) {
      full0 = std::min(full0, j);
      full1 = j + 1;
    }
  }
  const std::span<const std::uint8_t> none;
  for (std::int32_t y = span.y0; y < span.y1; ++y) {
    const float r = static_cast<float>(std::int64_t{oy} + y);
    const float row = std::clamp(std::min(r + 1.0f, dy) - std::max(r, ey), 0.0f, 1.0f);
    // A row share of 0.5 and a column share of 0.75 give 95.625, stored as 96.
    for (std::size_t j = 0; j < n; ++j)
      bytes[j] = static_cast<std::uint8_t>(std::min(255.0f, std::round(row * columns[j] * 255.0f)));
    // When no rounded clip touches the row, clip_buf holds nothing usable and an empty span is
    // passed instead.
    const bool has_clip = clip.row(y, span.x0, clip_buf);
    auto clip_from = [&](std::size_t j) {
      return has_clip ? std::span<const std::uint8_t>(clip_buf).subspan(j) : none;
    };
    // On a fully covered row the middle run is blended without a coverage mask, and only the
    // partial columns at either end use their bytes.
    if (row == 1.0f && full0 < full1) {
      const std::int32_t a = span.x0 + static_cast<std::int32_t>(full0), b = span.x0 + static_cast<std::int32_t>(full1);
      if (full0 > 0) raster::blend_row(canvas, y, span.x0, a, bytes, clip_from(0), paint);
      raster::blend_row(canvas, y, a, b, none, clip_from(full0), paint);
      if (full1 < n)
        raster::blend_row(canvas, y, b, span.x1, std::span<const std::uint8_t>(bytes).subspan(full1), clip_from(full1),
                          paint);
    } else {
      raster::blend_row(canvas, y, span.x0, span.x1, bytes, clip_from(0), paint);
    }
  }
}

// The six floats are three x, y pairs. Their winding direction doesn't matter, as the nonzero rule
// fills either way.
void Painter::fill_triangle(const std::array<float, 6>& points, std::uint32_t colour, const clip::Clip& clip,
                            std::size_t box, float opacity) {
  const raster::Colour straight = raster::Colour::unpack(colour);
  if (straight.a == 0) return;
  r2::PathBuilder b;
  b.move_to(points[0], points[1]);
  b.line_to(points[2], points[3]);
  b.line_to(points[4], points[5]);
  b.close();
  const auto path = std::move(b).finish();
  if (!path) return;
  fill_path(*path, {straight.r, straight.g, straight.b, scaled_alpha(straight.a, opacity)}, r2::FillRule::NonZero, clip,
            box);
}

}  // namespace ulvo::paint
