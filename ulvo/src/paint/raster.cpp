/*
 * Blends solid colours, coverage masks, premultiplied layers and sampled pixels into the canvas,
 * one clipped row at a time. Solid fills and masks end in blend_row, which multiplies colour
 * alpha, shape coverage and clip coverage; layers and sampled surfaces carry their own colour per
 * pixel and blend in their own loops. When the canvas has a recorder, fills, layers and masks are
 * handed to it and no pixel is touched. Pixel words hold alpha in the top byte, then red, green
 * and blue, and the alpha byte is written as 0 on a canvas without alpha. The file also cuts areas
 * into tiles and moves pixels in place for scrolling.
 */
#include "ulvo/paint/raster.hpp"

#include <algorithm>
#include <cstring>

#include "platform/support/result.hpp"

namespace ulvo::paint::raster {
namespace {

// (a·b + 127) / 255.
inline std::uint32_t mul(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

// The pixels of row y from x0 (checked against the slice).
Pixel* row_at(Canvas& canvas, std::int32_t y, std::int32_t x0, std::int32_t x1) {
  // Worked out in 64 bits so that a large row number can't wrap before the check. The check is
  // against the whole buffer; staying within the row is up to the caller, which cuts its span to
  // the clip first.
  const std::int64_t start = std::int64_t{y} * canvas.width + x0, end = std::int64_t{y} * canvas.width + x1;
  PEL_ASSERT(x0 <= x1 && start >= 0 && end <= static_cast<std::int64_t>(canvas.pixels.size()));
  return canvas.pixels.data() + start;
}

// A straight colour at effective alpha u over pixel d.
inline Pixel blend_pixel(Pixel d, const Colour& c, std::uint32_t u, bool alpha) {
  // With channels up to 255 the two products can't add up to more than 255, so no cap is needed.
  // White at u 128 over white gives 128 + 127 = 255.
  const std::uint32_t inv = 255 - u;
  const std::uint32_t r = mul(c.r, u) + mul(d >> 16 & 255, inv);
  const std::uint32_t g = mul(c.g, u) + mul(d >> 8 & 255, inv);
  const std::uint32_t b = mul(c.b, u) + mul(d & 255, inv);
  const std::uint32_t a = alpha ? u + mul(d >> 24, inv) : 0;
  return a << 24 | r << 16 | g << 8 | b;
}

inline Pixel opaque_word(const Colour& c, bool alpha) {
  return (alpha ? 0xFF000000u : 0u) | c.r << 16 | c.g << 8 | c.b;
}

// Whether a span lies inside a rounded rectangle's columns and rows clear of its corners.
bool clear(const clip::RoundRect& rr, std::int32_t y, std::int32_t x0, std::int32_t x1) {
  return rr.clear_of_corners(y, x0, std::int64_t{x1} - x0);
}

}  // namespace

// An empty mask means full coverage. Masks are indexed from x0, not from the canvas's left edge,
// and must hold at least x1 - x0 bytes.
void blend_row(Canvas& canvas, std::int32_t y, std::int32_t x0, std::int32_t x1,
               std::span<const std::uint8_t> shape_mask, std::span<const std::uint8_t> clip_mask, Colour colour) {
  Pixel* px = row_at(canvas, y, x0, x1);
  const std::size_t n = static_cast<std::size_t>(x1 - x0);
  if (!shape_mask.empty()) PEL_ASSERT(shape_mask.size() >= n);
  if (!clip_mask.empty()) PEL_ASSERT(clip_mask.size() >= n);
  const bool alpha = canvas.alpha;
  // With no masks the alpha is the same along the row, so an opaque colour becomes a plain store
  // and a transparent one does nothing.
  if (shape_mask.empty() && clip_mask.empty()) {
    if (colour.a == 0) return;
    if (colour.a >= 255) {
      std::fill(px, px + n, opaque_word(colour, alpha));
      return;
    }
    for (std::size_t i = 0; i < n; ++i) px[i] = blend_pixel(px[i], colour, colour.a, alpha);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!shape_mask.empty()) {
      // Eight uncovered bytes at once.
      if (i + 8 <= n) {
        // Copied out with memcpy because the mask position need not be aligned for a 64-bit read.
        std::uint64_t eight;
        std::memcpy(&eight, shape_mask.data() + i, 8);
        if (eight == 0) {
          // The loop's own increment adds the eighth step.
          i += 7;
          continue;
        }
      }
    }
    std::uint32_t u = colour.a;
    // The factors are applied and rounded one after the other: alpha 255 with shape 128 gives 128,
    // and clip 128 then gives 64.
    if (!shape_mask.empty()) u = mul(u, shape_mask[i]);
    if (!clip_mask.empty()) u = mul(u, clip_mask[i]);
    if (u == 0) continue;
    px[i] = u >= 255 ? opaque_word(colour, alpha) : blend_pixel(px[i], colour, u, alpha);
  }
}

// Draws the part of the shape that lies within both rect and the clip. Corners are placed by the
// shape's own rectangles, so cutting the area doesn't move them.
void fill(Canvas& canvas, const clip::Clip& clip, const IntRect& rect, const FillShape& shape, Colour colour) {
  // The recorder gets the fill uncut, even when its colour is transparent, as this comes before
  // the alpha and clip tests.
  if (canvas.recorder) {
    canvas.recorder->fill(clip, rect, shape, colour);
    return;
  }
  if (colour.a == 0) return;
  const IntRect r = rect.intersect(clip.rect);
  if (r.empty()) return;
  // One row's worth of scratch space, reused for all the rows.
  const std::size_t n = static_cast<std::size_t>(std::int64_t{r.x1} - r.x0);
  std::vector<std::uint8_t> shape_buf(n), inner_buf(n), clip_buf(n);
  const std::span<const std::uint8_t> none;
  // Blends [sx0, sx1) of row y with a shape mask for a rounded rectangle, or none when the span
  // is clear of its corners.
  auto rounded = [&](const clip::RoundRect& rr, std::int32_t y, std::int32_t sx0, std::int32_t sx1,
                     std::span<const std::uint8_t> cm) {
    if (clear(rr, y, sx0, sx1)) {
      blend_row(canvas, y, sx0, sx1, none, cm, colour);
      return;
    }
    const std::span<std::uint8_t> s(shape_buf.data(), static_cast<std::size_t>(sx1 - sx0));
    // The buffer still holds the mask of an earlier span, so it is reset to full coverage before
    // the corners are cut.
    std::fill(s.begin(), s.end(), 255);
    rr.apply_row(y, sx0, s, false);
    blend_row(canvas, y, sx0, sx1, s, cm, colour);
  };
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    // Without a clip mask for this row the buffer is not used, and the empty span stands for full
    // coverage.
    const bool has_clip = clip.row(y, r.x0, clip_buf);
    const std::span<const std::uint8_t> cm = has_clip ? std::span<const std::uint8_t>(clip_buf) : none;
    switch (shape.kind) {
      case FillShape::Kind::Plain: blend_row(canvas, y, r.x0, r.x1, none, cm, colour); break;
      case FillShape::Kind::Rounded: rounded(shape.outer, y, r.x0, r.x1, cm); break;
      case FillShape::Kind::Ring: {
        const clip::RoundRect& outer = shape.outer;
        const clip::RoundRect& inner = shape.inner;
        // Above or below the hole, or when there is no hole, the ring is just its outer shape.
        if (y < inner.rect.y0 || y >= inner.rect.y1 || inner.rect.empty()) {
          rounded(outer, y, r.x0, r.x1, cm);
          break;
        }
        const std::int64_t k_in = inner.corner ? inner.corner->n : 0;
        // Only the two sides of the hole, each reaching in by the inner corner's size, can have
        // coverage. With the hole from 10 to 90, corners of 8 and a row from 0 to 100, the spans
        // are 0 to 18 and 82 to 100, and the middle is skipped.
        const std::int32_t left_end = static_cast<std::int32_t>(std::min<std::int64_t>(inner.rect.x0 + k_in, r.x1));
        const std::int32_t right_start = static_cast<std::int32_t>(std::max<std::int64_t>(inner.rect.x1 - k_in, r.x0));
        std::array<std::pair<std::int32_t, std::int32_t>, 2> spans{};
        int count = 0;
        // When the sides meet or overlap they become one span; as two, the shared pixels would be
        // blended twice.
        if (left_end >= right_start) {
          spans[count++] = {r.x0, r.x1};
        } else {
          spans[count++] = {r.x0, left_end};
          spans[count++] = {right_start, r.x1};
        }
        // On rows at least a corner's height from the hole's top and bottom, the hole is a plain
        // range of columns and the corner mask isn't needed.
        const bool clear_of_inner_corners =
            std::int64_t{y} - inner.rect.y0 >= k_in && std::int64_t{inner.rect.y1} - 1 - y >= k_in;
        for (int s = 0; s < count; ++s) {
          const auto [sx0, sx1] = spans[s];
          // A side is empty when the drawn area begins or ends inside the hole.
          if (sx0 >= sx1) continue;
          const std::size_t len = static_cast<std::size_t>(sx1 - sx0);
          const std::span<std::uint8_t> sh(shape_buf.data(), len), in(inner_buf.data(), len);
          std::fill(sh.begin(), sh.end(), 255);
          if (!clear(outer, y, sx0, sx1)) outer.apply_row(y, sx0, sh, false);
          if (clear_of_inner_corners) {
            for (std::size_t i = 0; i < len; ++i) {
              const std::int64_t col = std::int64_t{sx0} + static_cast<std::int64_t>(i);
              in[i] = col >= inner.rect.x0 && col < inner.rect.x1 ? 255 : 0;
            }
          } else {
            std::fill(in.begin(), in.end(), 255);
            inner.apply_row(y, sx0, in, false);
          }
          // Ring coverage is outer less inner, never below 0: an edge pixel with 255 outer and 100
          // inner keeps 155.
          for (std::size_t i = 0; i < len; ++i) sh[i] = sh[i] > in[i] ? static_cast<std::uint8_t>(sh[i] - in[i]) : 0;
          // The clip row was read from r.x0, so a span starting further right has to skip that
          // many bytes.
          const std::span<const std::uint8_t> span_clip =
              has_clip ? std::span<const std::uint8_t>(clip_buf.data() + (sx0 - r.x0), len) : none;
          blend_row(canvas, y, sx0, sx1, sh, span_clip, colour);
        }
        break;
      }
    }
  }
}

// Draws a w by h block of premultiplied RGBA bytes with its top left at x, y, which may lie off
// the canvas. Premultiplied means that the colour bytes are scaled by clip coverage alone, not by
// alpha again.
void composite_layer(Canvas& canvas, const clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w,
                     std::uint32_t h, std::span<const std::uint8_t> bytes) {
  if (canvas.recorder) {
    canvas.recorder->image(clip, x, y, w, h, bytes, {255, 255, 255, 255}, image_layer);
    return;
  }
  // The far edges are kept in 64 bits, as x + w can pass the 32-bit range.
  const std::int64_t lx1 = std::int64_t{x} + w, ly1 = std::int64_t{y} + h;
  const std::int32_t cx0 = std::max(x, clip.rect.x0), cy0 = std::max(y, clip.rect.y0);
  const std::int32_t cx1 = static_cast<std::int32_t>(std::min<std::int64_t>(lx1, clip.rect.x1));
  const std::int32_t cy1 = static_cast<std::int32_t>(std::min<std::int64_t>(ly1, clip.rect.y1));
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const std::size_t n = static_cast<std::size_t>(cx1 - cx0);
  PEL_ASSERT(bytes.size() >= (std::size_t(cy1 - y)) * w * 4);
  std::vector<std::uint8_t> clip_buf(n);
  const bool alpha = canvas.alpha;
  for (std::int32_t row = cy0; row < cy1; ++row) {
    const bool has_clip = clip.row(row, cx0, clip_buf);
    Pixel* px = row_at(canvas, row, cx0, cx1);
    // Skips the source rows and columns that the clip cuts off. A layer 4 wide at x -2, y -3 with
    // the clip starting at 0, 0 begins at pixel 3 * 4 + 2 = 14, which is byte 56.
    const std::uint8_t* src = bytes.data() + (std::size_t(row - y) * w + std::size_t(cx0 - x)) * 4;
    for (std::size_t i = 0; i < n; ++i, src += 4) {
      const std::uint32_t v = has_clip ? clip_buf[i] : 255;
      const std::uint32_t e = mul(v, src[3]);
      if (e == 0) continue;
      // Reached only when coverage and alpha are both 255 (255 with 254 rounds to 254), so the
      // colour bytes can be copied unscaled.
      if (e == 255) {
        px[i] = (alpha ? 0xFF000000u : 0u) | std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2];
        continue;
      }
      const Pixel d = px[i];
      const std::uint32_t inv = 255 - e;
      // The cap matters for a colour byte larger than its alpha: 200 with alpha 100 over 255 would
      // come to 355 and spill into the next channel.
      const std::uint32_t r = std::min<std::uint32_t>(255, mul(v, src[0]) + mul(d >> 16 & 255, inv));
      const std::uint32_t g = std::min<std::uint32_t>(255, mul(v, src[1]) + mul(d >> 8 & 255, inv));
      const std::uint32_t b = std::min<std::uint32_t>(255, mul(v, src[2]) + mul(d & 255, inv));
      const std::uint32_t a = alpha ? e + mul(d >> 24, inv) : 0;
      px[i] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

void composite_mask(Canvas& canvas, const clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w,
                    std::uint32_t h, std::span<const std::uint8_t> mask, Colour colour) {
  const std::uint64_t size = std::uint64_t{w} * h;
  if (canvas.recorder) {
    // A larger mask isn't recorded: the recorder is switched off and this call draws nothing. A
    // mask of 8192 by 8192 is exactly at the limit and still goes through.
    if (size > 67108864) {
      canvas.recorder->switch_off();
      return;
    }
    PEL_ASSERT(mask.size() >= size);
    canvas.recorder->image(clip, x, y, w, h, mask.first(static_cast<std::size_t>(size)), colour, image_mask);
    return;
  }
  if (colour.a == 0) return;
  const std::int32_t cx0 = std::max(x, clip.rect.x0), cy0 = std::max(y, clip.rect.y0);
  const std::int32_t cx1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + w, clip.rect.x1));
  const std::int32_t cy1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + h, clip.rect.y1));
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const std::size_t n = static_cast<std::size_t>(cx1 - cx0);
  PEL_ASSERT(mask.size() >= std::size_t(cy1 - y) * w);
  std::vector<std::uint8_t> clip_buf(n);
  for (std::int32_t row = cy0; row < cy1; ++row) {
    const std::span<const std::uint8_t> slice = mask.subspan(std::size_t(row - y) * w + std::size_t(cx0 - x), n);
    // Tested before the clip row is built, so rows without coverage cost no clip work.
    if (std::all_of(slice.begin(), slice.end(), [](std::uint8_t b) { return b == 0; })) continue;
    const bool has_clip = clip.row(row, cx0, clip_buf);
    blend_row(canvas, row, cx0, cx1, slice,
              has_clip ? std::span<const std::uint8_t>(clip_buf) : std::span<const std::uint8_t>(), colour);
  }
}

// Asks the sampler for a premultiplied pixel at each canvas position, so no source bitmap of the
// target's size is needed.
void composite_sampled(Canvas& canvas, const clip::Clip& clip, const IntRect& rect, const Sampler& sampler) {
  const IntRect r = rect.intersect(clip.rect);
  if (r.empty()) return;
  const bool alpha = canvas.alpha;
  std::uint8_t clip_buf[256];
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    // Works in runs of up to 256 pixels so that the clip row fits the stack buffer. The 64-bit
    // start keeps start + 256 from overflowing near the range's end.
    for (std::int64_t start = r.x0; start < r.x1; start += 256) {
      const std::int32_t cx0 = static_cast<std::int32_t>(start);
      const std::int32_t cx1 = static_cast<std::int32_t>(std::min<std::int64_t>(start + 256, r.x1));
      const std::size_t n = static_cast<std::size_t>(cx1 - cx0);
      const bool has_clip = clip.row(y, cx0, std::span<std::uint8_t>(clip_buf, n));
      Pixel* px = row_at(canvas, y, cx0, cx1);
      for (std::size_t i = 0; i < n; ++i) {
        const Pixel s = sampler.sample(cx0 + static_cast<std::int32_t>(i), y);
        const std::uint32_t v = has_clip ? clip_buf[i] : 255;
        const std::uint32_t sa = s >> 24;
        // Exactly the products that mul would round to 0: 127 gives 0 and 128 gives 1.
        if (v * sa <= 127) continue;
        const std::uint32_t e = mul(v, sa);
        const Pixel d = px[i];
        const std::uint32_t inv = 255 - e;
        const std::uint32_t r8 = std::min<std::uint32_t>(255, mul(d >> 16 & 255, inv) + mul(v, s >> 16 & 255));
        const std::uint32_t g8 = std::min<std::uint32_t>(255, mul(d >> 8 & 255, inv) + mul(v, s >> 8 & 255));
        const std::uint32_t b8 = std::min<std::uint32_t>(255, mul(d & 255, inv) + mul(v, s & 255));
        const std::uint32_t a8 = alpha ? e + mul(d >> 24, inv) : 0;
        px[i] = a8 << 24 | r8 << 16 | g8 << 8 | b8;
      }
    }
  }
}

// The grid is anchored at the area's corner, so tile edges stay put when the region moves. Tiles
// are cut to the area but not to the region, which leaves the final cut to the caller's clip. For
// an area from 0 to 1000 and a region from 300 to 600 at size 256, the columns are 256 to 512 and
// 512 to 768.
std::vector<IntRect> tiles_with_size(const IntRect& area, const IntRect& region, std::int32_t size) {
  PEL_ASSERT(size > 0);
  std::vector<IntRect> out;
  const IntRect r = area.intersect(region);
  if (r.empty()) return out;
  // The last index comes from the last pixel inside, so a region ending right on a tile edge
  // doesn't pull in the next tile.
  const std::int64_t row0 = (std::int64_t{r.y0} - area.y0) / size, row1 = (std::int64_t{r.y1} - 1 - area.y0) / size;
  const std::int64_t col0 = (std::int64_t{r.x0} - area.x0) / size, col1 = (std::int64_t{r.x1} - 1 - area.x0) / size;
  for (std::int64_t row = row0; row <= row1; ++row) {
    for (std::int64_t col = col0; col <= col1; ++col) {
      const std::int64_t x0 = area.x0 + size * col, y0 = area.y0 + size * row;
      out.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                     static_cast<std::int32_t>(std::min<std::int64_t>(area.x1, x0 + size)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(area.y1, y0 + size))});
    }
  }
  return out;
}

}  // namespace ulvo::paint::raster

namespace ulvo::paint {

// Each pixel takes the value found dx to the right and dy below it, so the content moves by -dx,
// -dy. Source and target both stay within rect as cut to the canvas. With columns 0 to 100 and dx
// 10, columns 0 to 90 are written and 90 to 100 keep their old pixels for the caller to repaint.
void shift_pixels(std::span<raster::Pixel> pixels, std::int32_t width, std::int32_t height, const IntRect& rect,
                  std::int32_t dx, std::int32_t dy) {
  const std::int64_t dst0 = std::int64_t{std::max(rect.x0, 0)} + std::max(-std::int64_t{dx}, std::int64_t{0});
  const std::int64_t dst1 = std::int64_t{std::min(rect.x1, width)} - std::max(std::int64_t{dx}, std::int64_t{0});
  if (dst0 >= dst1) return;
  const std::int64_t top = std::max(rect.y0, 0), bottom = std::min(rect.y1, height);
  const std::size_t count = static_cast<std::size_t>(dst1 - dst0);
  auto move_row = [&](std::int64_t y) {
    const std::int64_t dst = y * width + dst0, src = (y + dy) * width + dst0 + dx;
    PEL_ASSERT(dst >= 0 && src >= 0 &&
               dst + static_cast<std::int64_t>(count) <= static_cast<std::int64_t>(pixels.size()) &&
               src + static_cast<std::int64_t>(count) <= static_cast<std::int64_t>(pixels.size()));
    // When dy is 0, source and target overlap within the same row, which memcpy doesn't allow.
    std::memmove(pixels.data() + dst, pixels.data() + src, count * sizeof(raster::Pixel));
  };
  // Rows go bottom up when they are read from above and top down otherwise, so that each source
  // row is read before it is overwritten.
  if (dy < 0) {
    for (std::int64_t y = bottom - 1; y >= top - dy; --y) move_row(y);
  } else {
    for (std::int64_t y = top; y <= bottom - dy - 1; ++y) move_row(y);
  }
}

}  // namespace ulvo::paint
