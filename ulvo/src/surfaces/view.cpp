/*
 * Fits a source rectangle of a frame into a content box and gives the destination rectangle with
 * the mapping from box coordinates back to frame pixels. A view that is out of range or yields
 * unusable numbers is an error, while a box without area is a valid result with no mapping.
 */
#include "ulvo/surfaces/view.hpp"

#include <algorithm>
#include <cmath>

namespace ulvo::surfaces::view {

platform::Result<ResolvedView, SurfaceError> resolve(const SurfaceView& view, std::uint32_t width,
                                                     std::uint32_t height, double x, double y, double w, double h) {
  const SourceRect s = view.source.value_or(SourceRect{0, 0, static_cast<double>(width), static_cast<double>(height)});
  const auto finite = [](std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  };
  const auto unit = [](double v) { return v >= 0 && v <= 1; };
  if (!finite({s.x, s.y, s.width, s.height, s.x + s.width, s.y + s.height}) || s.x < 0 || s.y < 0 ||
      !(s.width > 0) || !(s.height > 0) || s.x + s.width > width || s.y + s.height > height ||
      !unit(view.align_x) || !unit(view.align_y)) {
    return platform::unexpected(SurfaceError::InvalidView);
  }
  ResolvedView out{view, s.x, s.y, s.width, s.height, 0, 0, 0, 0, std::nullopt};
  // Placed after the checks, so a bad view is reported even when the box is empty.
  if (!(w > 0) || !(h > 0)) return out;
  const double sxk = w / s.width, syk = h / s.height;
  // A 100 by 50 source in a 200 by 200 box has factors 2 and 4. Contain takes 2 and gives 200 by
  // 100; Cover takes 4 and gives 400 by 200, with dx at x − 100 when align_x is 0.5.
  double kx = sxk, ky = syk;
  if (view.fit == Fit::Contain) kx = ky = std::min(sxk, syk);
  if (view.fit == Fit::Cover) kx = ky = std::max(sxk, syk);
  out.dw = s.width * kx;
  out.dh = s.height * ky;
  out.dx = x + view.align_x * (w - out.dw);
  out.dy = y + view.align_y * (h - out.dh);
  const Mapping m{1 / kx, 0, 0, 1 / ky, s.x - out.dx / kx, s.y - out.dy / ky};
  // Valid input can still overflow or shrink to zero in these steps, so the results are tested as
  // well.
  if (!finite({out.dx, out.dy, out.dw, out.dh, out.dx + out.dw, out.dy + out.dh, m.a, m.b, m.c, m.d, m.e, m.f}) ||
      !(out.dw > 0) || !(out.dh > 0) || !(kx > 0) || !(ky > 0) || !(m.a > 0) || !(m.d > 0)) {
    return platform::unexpected(SurfaceError::InvalidView);
  }
  out.mapping = m;
  return out;
}

}  // namespace ulvo::surfaces::view
