/*
 * Blends premultiplied RGBA pixels on the CPU, byte by byte. draw_rects builds a source texture
 * from scratch; compose_raster and compose_surface lay such a source on a target through over,
 * while draw_ui runs the commands of a pixel's tile through apply. A group is bracketed by two
 * calls: copy_region has to save the backdrop before the group's contents are drawn, and
 * compose_group mixes it back afterwards. draw_rects clips to its texture, but the functions
 * driven by an operation do not, so the operation's rectangle must already lie inside the target.
 */
#include "kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ulvo_bitmap_metal::kernels {
namespace {

// Rows follow each other without padding: at width 3, the pixel (2, 1) starts at byte (1 · 3 + 2)
// · 4 = 20. Nothing is range-checked, so x and y must be inside the texture.
std::uint8_t* texel(Texture& t, std::int64_t x, std::int64_t y) {
  return t.pixels.data() + (static_cast<std::size_t>(y) * t.width + static_cast<std::size_t>(x)) * 4;
}
const std::uint8_t* texel(const Texture& t, std::int64_t x, std::int64_t y) {
  return t.pixels.data() + (static_cast<std::size_t>(y) * t.width + static_cast<std::size_t>(x)) * 4;
}

// Source-over of a premultiplied source under a coverage: the compose kernel's result.
void over(std::uint8_t* d, const std::uint32_t s[4], std::uint32_t coverage) {
  // Half-transparent red {128, 0, 0, 128} over a grey of 30 at full coverage keeps 127: red is 128
  // + mul8(30, 127) = 143, green 0 + 15.
  const std::uint32_t keep = 255 - mul8(s[3], coverage);
  // With colour bytes no greater than alpha the sum stays within 255; the clamp stops a brighter
  // source from wrapping in the cast to a byte.
  for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, mul8(s[c], coverage) + mul8(d[c], keep)));
}

// A rounded rectangle's coverage at (x, y): 0 outside its rect, else the smallest corner-mask
// value of the corners whose size × size square holds the pixel (the mask is the top-left
// corner; the others mirror it).
std::uint32_t round_coverage(const ulvo_metal_ui_round& r, const std::vector<std::uint8_t>& data, std::int64_t x,
                             std::int64_t y) {
  if (x < r.rect[0] || y < r.rect[1] || x >= r.rect[2] || y >= r.rect[3]) return 0;
  // A size of 0 makes all four corner tests false, which leaves a plain rectangle at 255.
  const std::int64_t n = r.size;
  std::uint32_t value = 255;
  const bool left = x < r.rect[0] + n, right = x >= r.rect[2] - n;
  const bool top = y < r.rect[1] + n, bottom = y >= r.rect[3] - n;
  // Row and column count inwards from the corner's own edges. For the rect {0, 0, 6, 4} with size
  // 2, pixel (4, 3) reads row 4 - 1 - 3 = 0, column 6 - 1 - 4 = 1, the same mask byte as pixel (1,
  // 0).
  auto at = [&](std::int64_t row, std::int64_t column) {
    value = std::min<std::uint32_t>(value, data[static_cast<std::size_t>(r.data + row * n + column)]);
  };
  if (top && left) at(y - r.rect[1], x - r.rect[0]);
  if (top && right) at(y - r.rect[1], r.rect[2] - 1 - x);
  if (bottom && left) at(r.rect[3] - 1 - y, x - r.rect[0]);
  if (bottom && right) at(r.rect[3] - 1 - y, r.rect[2] - 1 - x);
  return value;
}

// The fractional overlap of pixel x (already moved by the origin) with [lo, hi), in 0..1.
float overlap(float x, float lo, float hi) { return std::clamp(std::min(x + 1.0f, hi) - std::max(x, lo), 0.0f, 1.0f); }

// One command applied to the pixel (x, y), which lies in its rect.
void apply(const ulvo_metal_ui_command& c, const UiBuffers& ui, std::int64_t x, std::int64_t y, std::uint32_t d[4]) {
  std::uint32_t coverage = 255;
  // Clips multiply, so a pixel on the soft edge of two rounds is dimmed by both; the loop ends
  // early once nothing is left.
  for (std::uint32_t i = 0; i < c.rounds_count && coverage != 0; ++i) {
    coverage = mul8(coverage, round_coverage(ui.rounds[c.rounds_start + i], ui.data, x, y));
  }
  if (coverage == 0) return;
  // Image kinds count pixels row by row from the image's origin, which may lie left of or above
  // the command's rect. Kind 3 uses origin differently, as an offset added to the pixel.
  const std::size_t image_index =
      c.kind >= 4 ? static_cast<std::size_t>((y - c.origin[1]) * c.extent[0] + (x - c.origin[0])) : 0;
  std::uint32_t s[4];
  if (c.kind == 5) {
    const std::uint8_t* p = ui.data.data() + c.data + 4 * image_index;
    // These texels are already premultiplied, so coverage scales all four channels alike and the
    // command's colour is not used.
    for (int k = 0; k < 4; ++k) s[k] = mul8(p[k], coverage);
  } else {
    std::uint32_t shape = 255;
    std::uint32_t rgb[3] = {c.color[0], c.color[1], c.color[2]};
    switch (c.kind) {
      case 1:
        shape = round_coverage(c.outer, ui.data, x, y);
        break;
      case 2: {
        const std::uint32_t outer = round_coverage(c.outer, ui.data, x, y);
        const std::uint32_t inner = round_coverage(c.inner, ui.data, x, y);
        // The values are unsigned: without the test, an inner coverage above the outer one would
        // wrap to a huge number.
        shape = outer > inner ? outer - inner : 0;
        break;
      }
      case 3: {
        const float cx = overlap(static_cast<float>(x + c.origin[0]), c.area[0], c.area[2]);
        const float cy = overlap(static_cast<float>(y + c.origin[1]), c.area[1], c.area[3]);
        // For an area from 16.5 to 19.25, pixel 16 overlaps by 0.5, and 127.5 rounds to 128; pixel
        // 19 overlaps by 0.25, and 63.75 rounds to 64.
        shape = static_cast<std::uint32_t>(std::min(255.0f, std::round(cy * cx * 255.0f)));
        break;
      }
      case 4:
        shape = ui.data[c.data + image_index];
        break;
      case 6: {
        const std::uint8_t* p = ui.data.data() + c.data + 4 * image_index;
        // The texel's colour replaces the command's and is not premultiplied yet; its alpha
        // becomes the shape, still scaled by color[3] below.
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        shape = p[3];
        break;
      }
      default:
        break;
    }
    // Alpha gathers shape, colour alpha and clips first, and the colour is multiplied by it once.
    // color[3] must be at most 255, or 255 - s[3] could wrap in the blend.
    const std::uint32_t a = mul8(mul8(shape, c.color[3]), coverage);
    s[0] = mul8(rgb[0], a), s[1] = mul8(rgb[1], a), s[2] = mul8(rgb[2], a), s[3] = a;
  }
  for (int k = 0; k < 4; ++k) d[k] = std::min<std::uint32_t>(255, s[k] + mul8(d[k], 255 - s[3]));
}

}  // namespace

void clear(Texture& t, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  for (std::size_t i = 0; i + 4 <= t.pixels.size(); i += 4) {
    t.pixels[i] = r, t.pixels[i + 1] = g, t.pixels[i + 2] = b, t.pixels[i + 3] = a;
  }
}

void draw_rects(Texture& t, const std::vector<ulvo_metal_rect>& rects) {
  // Starts from transparent, so whatever the texture held before is lost and uncovered pixels end
  // with alpha 0.
  clear(t, 0, 0, 0, 0);
  for (const ulvo_metal_rect& r : rects) {
    // Red sits in the lowest byte: 0x80008000 unpacks to red 0, green 128, blue 0, alpha 128.
    const std::uint32_t s[4] = {r.rgba & 255, r.rgba >> 8 & 255, r.rgba >> 16 & 255, r.rgba >> 24};
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
    // The 64-bit sum keeps x + width from overflowing. A rect {1, -5, 9, 6} on a 3 × 2 texture is
    // cut to x 1..3, y 0..1; one wholly outside gives an empty loop.
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.width, t.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.height, t.height);
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) over(texel(t, x, y), s, 255);
    }
  }
}

void compose_raster(Texture& target, const ulvo_metal_operation& op, const Texture& source) {
  for (std::uint32_t ty = 0; ty < op.height; ++ty) {
    for (std::uint32_t tx = 0; tx < op.width; ++tx) {
      // Read from the source's top-left corner, so the source must be at least as large as the
      // operation.
      const std::uint8_t* p = texel(source, tx, ty);
      const std::uint32_t s[4] = {p[0], p[1], p[2], p[3]};
      over(texel(target, op.x + tx, op.y + ty), s, 255);
    }
  }
}

void compose_surface(Texture& target, const ulvo_metal_operation& op, const Texture& source) {
  // Axis entries come from the caller; a texel index past the source is held at its last texel.
  auto column = [&](std::uint32_t i) { return std::min(i, source.width - 1); };
  auto row = [&](std::uint32_t i) { return std::min(i, source.height - 1); };
  for (std::uint32_t ty = 0; ty < op.height; ++ty) {
    const ulvo_metal_axis& ay = op.ys[ty];
    for (std::uint32_t tx = 0; tx < op.width; ++tx) {
      const ulvo_metal_axis& ax = op.xs[tx];
      if (ax.inside == 0 || ay.inside == 0) continue;
      // 65536 means wholly the high texel; a larger weight would wrap 65536 - wx.
      const std::uint64_t wx = std::min<std::uint32_t>(ax.weight, 65536), wy = std::min<std::uint32_t>(ay.weight, 65536);
      const std::uint64_t w00 = (65536 - wx) * (65536 - wy), w10 = wx * (65536 - wy);
      const std::uint64_t w01 = (65536 - wx) * wy, w11 = wx * wy;
      const std::uint8_t* p00 = texel(source, column(ax.low), row(ay.low));
      const std::uint8_t* p10 = texel(source, column(ax.high), row(ay.low));
      const std::uint8_t* p01 = texel(source, column(ax.low), row(ay.high));
      const std::uint8_t* p11 = texel(source, column(ax.high), row(ay.high));
      std::uint32_t s[4];
      for (int c = 0; c < 4; ++c) {
        // The four weights sum to 2³², and the added 2³¹ rounds to nearest: halfway between 0 and
        // 255 gives 128.
        const std::uint64_t sum = p00[c] * w00 + p10[c] * w10 + p01[c] * w01 + p11[c] * w11 + 2147483648ull;
        s[c] = mul8(static_cast<std::uint32_t>(sum >> 32), op.opacity);
      }
      over(texel(target, op.x + tx, op.y + ty), s, op.mask[std::size_t{ty} * op.width + tx]);
    }
  }
}

Texture copy_region(const Texture& target, const ulvo_metal_operation& op) {
  Texture saved{op.width, op.height, std::vector<std::uint8_t>(std::size_t{op.width} * op.height * 4)};
  for (std::uint32_t ty = 0; ty < op.height; ++ty) {
    // Copied row by row, since the target's rows may be longer than the region's.
    std::memcpy(texel(saved, 0, ty), texel(target, op.x, op.y + ty), std::size_t{op.width} * 4);
  }
  return saved;
}

void compose_group(Texture& target, const ulvo_metal_operation& op, const Texture& saved) {
  for (std::uint32_t ty = 0; ty < op.height; ++ty) {
    for (std::uint32_t tx = 0; tx < op.width; ++tx) {
      std::uint8_t* d = texel(target, op.x + tx, op.y + ty);
      const std::uint8_t* b = texel(saved, tx, ty);
      // The contents were painted straight onto the backdrop, so this is a weighted mean rather
      // than another source-over. Opacity 255 keeps the drawn pixel, 0 restores the saved one.
      for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>((d[c] * op.opacity + b[c] * (255 - op.opacity) + 127) / 255);
    }
  }
}

void draw_ui(Texture& target, const ulvo_metal_operation& op, const UiBuffers& ui) {
  for (std::uint32_t ty = 0; ty < op.height; ++ty) {
    const std::int64_t y = std::int64_t{op.y} + ty;
    for (std::uint32_t tx = 0; tx < op.width; ++tx) {
      const std::int64_t x = std::int64_t{op.x} + tx;
      // Batch coordinates are the target's own, not relative to the operation. With 2 columns,
      // pixel (17, 2) finds tile 0 · 2 + 1 = 1.
      const ulvo_metal_ui_tile& tile = ui.tiles[static_cast<std::size_t>((y / 16) * ui.columns + x / 16)];
      std::uint8_t* p = texel(target, x, y);
      std::uint32_t d[4] = {p[0], p[1], p[2], p[3]};
      for (std::uint32_t k = 0; k < tile.count; ++k) {
        const ulvo_metal_ui_command& c = ui.commands[ui.indices[tile.start + k]];
        // A tile lists commands that touch some part of its 16 × 16 pixels, so each pixel still
        // needs its own test.
        if (x < c.rect[0] || y < c.rect[1] || x >= c.rect[2] || y >= c.rect[3]) continue;
        apply(c, ui, x, y, d);
      }
      for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(d[c]);
    }
  }
}

}  // namespace ulvo_bitmap_metal::kernels
