#pragma once
// The row rasteriser of the software painter: one horizontal run of premultiplied 0xAARRGGBB
// pixels at a time, blended with a colour under up to two coverage masks (the shape's and the
// clip's), or composited with a premultiplied source; square tiles of large areas; and the scroll
// shift of a pixel rectangle. Every product of two bytes is rounded as (a·b + 127) / 255.
//
// A canvas that carries a recorder (the GPU draw batches, an interface the composition module
// implements) records the operations that say so instead of touching pixels.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ulvo/paint/clip.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::paint::raster {

// One pixel: 0xAARRGGBB, premultiplied.
using Pixel = std::uint32_t;

// A straight (not premultiplied) colour, each channel 0..255.
struct Colour {
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
  // A style colour packed with red in the low byte: red | green << 8 | blue << 16 | alpha << 24.
  static constexpr Colour unpack(std::uint32_t packed) {
    return {packed & 255, packed >> 8 & 255, packed >> 16 & 255, packed >> 24};
  }
  friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

// The shape argument of fill: the rectangle itself, one rounded rectangle, or the ring between an
// outer and an inner one (as for a border).
struct FillShape {
  enum class Kind : std::uint8_t { Plain, Rounded, Ring };
  Kind kind = Kind::Plain;
  clip::RoundRect outer;  // Rounded and Ring
  clip::RoundRect inner;  // Ring

  static FillShape plain() { return {}; }
  static FillShape rounded(clip::RoundRect r) { return {Kind::Rounded, std::move(r), {}}; }
  static FillShape ring(clip::RoundRect outer, clip::RoundRect inner) {
    return {Kind::Ring, std::move(outer), std::move(inner)};
  }
};

// The image kinds a recorder is handed.
inline constexpr std::uint32_t image_mask = 4;   // 8-bit coverage in a colour
inline constexpr std::uint32_t image_layer = 5;  // premultiplied RGBA bytes

// What a canvas hands to a recorder of draw batches in place of pixel writes. A recorder that
// has given up (switched off) records nothing more.
class Recording {
 public:
  virtual ~Recording() = default;
  virtual bool on() const = 0;
  virtual void switch_off() = 0;
  virtual void fill(const clip::Clip& clip, const IntRect& rect, const FillShape& shape, Colour colour) = 0;
  // A w × h image at (x, y): coverage bytes (image_mask) or RGBA bytes (image_layer).
  virtual void image(const clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                     std::span<const std::uint8_t> bytes, Colour colour, std::uint32_t kind) = 0;
  // A rectangle with fractional edges area = [x0, y0, x1, y1] in device pixels, drawn at a canvas
  // displaced by (ox, oy).
  virtual void aa_rect(const clip::Clip& clip, std::array<float, 4> area, std::int32_t ox, std::int32_t oy,
                       Colour colour) = 0;
};

struct Canvas {
  std::span<Pixel> pixels;  // dense rows of `width` pixels
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Whether the target keeps an alpha channel; without one every pixel written gets alpha 0.
  bool alpha = false;
  Recording* recorder = nullptr;
};

// A source of premultiplied pixels per canvas pixel (0: transparent).
class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual Pixel sample(std::int32_t x, std::int32_t y) const = 0;
};

// Blends pixels x0 .. x1 of row y with the colour; the masks, when given, are indexed from 0 at
// x0. The span must lie within the pixels (a broken invariant stops the program).
void blend_row(Canvas& canvas, std::int32_t y, std::int32_t x0, std::int32_t x1,
               std::span<const std::uint8_t> shape_mask, std::span<const std::uint8_t> clip_mask, Colour colour);

// Fills the rectangle, shaped, under the clip; with a recorder, records it instead.
void fill(Canvas& canvas, const clip::Clip& clip, const IntRect& rect, const FillShape& shape, Colour colour);

// Composites a w × h premultiplied RGBA layer (bytes red, green, blue, alpha) whose top-left pixel
// lands at (x, y); with a recorder, records it as an image in white.
void composite_layer(Canvas& canvas, const clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w,
                     std::uint32_t h, std::span<const std::uint8_t> bytes);

// Paints a w × h coverage mask (rows of w bytes) in the colour at (x, y); with a recorder, records
// it, or switches the recorder off when the mask has more than 67,108,864 bytes.
void composite_mask(Canvas& canvas, const clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w,
                    std::uint32_t h, std::span<const std::uint8_t> mask, Colour colour);

// Fills the rectangle with the sampler's pixels under the clip, in chunks of at most 256 pixels a
// row. Never recorded.
void composite_sampled(Canvas& canvas, const clip::Clip& clip, const IntRect& rect, const Sampler& sampler);

// The square tiles of the given side, anchored at area's top-left corner, that cover the part of
// area inside region, row by row; cut at area's far edges, not at the region.
std::vector<IntRect> tiles_with_size(const IntRect& area, const IntRect& region, std::int32_t size);

}  // namespace ulvo::paint::raster

namespace ulvo::paint {

// Moves the pixels inside rect of a buffer of the given stride and height so that the pixel at
// (x + dx, y + dy) lands at (x, y), overlap-safe; pixels no source reaches keep their values.
void shift_pixels(std::span<raster::Pixel> pixels, std::int32_t width, std::int32_t height, const IntRect& rect,
                  std::int32_t dx, std::int32_t dy);

}  // namespace ulvo::paint
