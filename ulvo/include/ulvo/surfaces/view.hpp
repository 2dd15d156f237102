#pragma once
// How a canvas element shows its surface's frame: a source rectangle, alignment, smoothing and
// fit, and its resolution against a frame size and a content rectangle.
#include <cstdint>
#include <optional>

#include "platform/support/result.hpp"
#include "ulvo/surfaces/error.hpp"

namespace ulvo::surfaces::view {

enum class Fit : std::uint8_t { Contain = 0, Cover = 1, Fill = 2 };

struct SourceRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const SourceRect&, const SourceRect&) = default;
};

struct SurfaceView {
  std::optional<SourceRect> source;  // none: the whole frame
  double align_x = 0.5;
  double align_y = 0.5;
  bool smooth = true;  // bilinear sampling
  Fit fit = Fit::Contain;
  friend bool operator==(const SurfaceView&, const SurfaceView&) = default;
};

// A view the application set for one element, tied to the document, surface and generation.
struct StoredView {
  SurfaceView view;
  std::uint64_t document = 0;
  std::uint64_t surface_id = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const StoredView&, const StoredView&) = default;
};

// CSS pixels to frame pixels: u = a·x + c·y + e, v = b·x + d·y + f.
struct Mapping {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  friend bool operator==(const Mapping&, const Mapping&) = default;
};

struct ResolvedView {
  SurfaceView view;
  double sx = 0, sy = 0, sw = 0, sh = 0;  // source, frame pixels
  double dx = 0, dy = 0, dw = 0, dh = 0;  // destination, CSS pixels
  std::optional<Mapping> mapping;         // none: nothing is drawn
  bool draws() const { return mapping.has_value(); }
  friend bool operator==(const ResolvedView&, const ResolvedView&) = default;
};

// The view against a frame of width × height and the content rectangle (CSS pixels);
// InvalidView for a source rectangle outside the frame, an alignment outside 0..1, or a fit
// whose numbers are not finite and positive. An empty content rectangle draws nothing.
platform::Result<ResolvedView, SurfaceError> resolve(const SurfaceView& view, std::uint32_t width,
                                                     std::uint32_t height, double x, double y, double w, double h);

}  // namespace ulvo::surfaces::view
