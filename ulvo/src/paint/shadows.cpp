// Box shadows: the shape filled, blurred by three box passes, cut by the box's own shape, and
// composited in the shadow colour, in bands of 256 rows cached by geometry.
#include <algorithm>
#include <cmath>

#include "platform/raster2d/draw.hpp"
#include "platform/raster2d/path.hpp"
#include "platform/support/numeric.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/effects.hpp"
#include "ulvo/paint/painter.hpp"

namespace ulvo::paint {
namespace effects {
namespace {

namespace r2 = platform::raster2d;

// paint_shadow steps through the bands with a literal 256, so the two values have to stay equal.
constexpr std::int32_t BAND = 256;

// A rounded rectangle in device pixels relative to the box's top left corner. A negative or NaN
// side makes it empty, which is how a spread that eats up the shape is represented.
struct Shape {
  double x = 0, y = 0, w = 0, h = 0, r = 0;
  bool empty() const { return !(w > 0) || !(h > 0); }
  // Whether rows [y0, y1) (box coordinates) all have the same coverage.
  bool uniform(double y0, double y1) const {
    if (empty()) return true;
    const double rr = std::min({r, w / 2, h / 2});
    // Rounding outwards here and inwards below keeps partly covered edge rows out of the uniform
    // ranges. For y = 0, h = 100 and r = 10, rows 10 to 90 are alike; with y = 0.5 the range
    // starts at row 11.
    if (y1 <= std::floor(y) || y0 >= std::ceil(y + h)) return true;
    return y0 >= std::ceil(y + rr) && y1 <= std::floor(y + h - rr);
  }
};

// The image frame of a shadow relative to its box: left, top, width, height.
struct Frame {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
};

// An outer shadow's frame is its shape, offset and spread, plus a margin of three sigma rounded
// up; an inset one keeps the box's size plus the same margin. A 100 by 50 box with blur 8 at scale
// 1 and no offset or spread has a margin of 12, so the frame starts at -12, -12 and measures 124
// by 74.
Frame frame_of(const ShadowKey& k) {
  const double s = k.scale;
  double f = 0, g = 0, d = k.width, e = k.height;
  if (!k.inset) {
    const double p = s * k.spread;
    d = k.width + 2 * p;
    e = k.height + 2 * p;
    f = s * k.offset_x - p;
    g = s * k.offset_y - p;
  }
  const double v = std::ceil(3.0 * (static_cast<double>(s) * k.blur * 0.5f));
  Frame fr;
  fr.left = static_cast<std::int64_t>(std::floor(f - v));
  fr.top = static_cast<std::int64_t>(std::floor(g - v));
  fr.width = static_cast<std::int64_t>(std::ceil(f + d + v)) - fr.left;
  fr.height = static_cast<std::int64_t>(std::ceil(g + e + v)) - fr.top;
  return fr;
}

// Coverage of a shape over a mask whose pixel (0, 0) is box point (ox, oy).
void fill_shape(r2::Mask& mask, const Shape& s, double ox, double oy) {
  // An empty shape leaves the mask untouched. For an inset shadow that means no hole, so the
  // inversion in band then turns the whole mask solid.
  if (s.empty()) return;
  r2::PathBuilder b;
  push_rounded_rect(b, CssRect{static_cast<float>(s.x - ox), static_cast<float>(s.y - oy), static_cast<float>(s.w),
                               static_cast<float>(s.h)},
                    static_cast<float>(s.r));
  if (auto path = std::move(b).finish()) r2::fill_mask(mask, *path, r2::FillRule::NonZero, r2::Transform::identity());
}

}  // namespace

// Picks three odd box widths whose successive averages approximate a Gaussian of this sigma. For
// sigma 4 the square root gives 8, lowered to the odd 7; q is 1.5 and rounds to 2, so the widths
// are 7, 7 and 9. Odd widths keep each box centred on its pixel.
std::array<std::uint32_t, 3> box_sizes(float sigma) {
  const double s2 = static_cast<double>(sigma) * sigma;
  std::int64_t wl = static_cast<std::int64_t>(std::floor(std::sqrt(4 * s2 + 1)));
  if (wl % 2 == 0) --wl;
  wl = std::max<std::int64_t>(wl, 1);
  const double q = (12 * s2 - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4);
  const std::int64_t m = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(q)), 0, 3);
  std::array<std::uint32_t, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint32_t>(i < m ? wl : wl + 2);
  return out;
}

// Blurs in place; the mask must hold width times height bytes. Each pass averages rows into
// scratch and then columns back into the mask. A sigma below 0.5, or NaN, leaves the mask as it
// is.
void blur(std::span<std::uint8_t> mask, std::uint32_t width, std::uint32_t height, float sigma) {
  if (width == 0 || height == 0 || !(sigma >= 0.5f)) return;
  const std::size_t w = width, h = height;
  std::vector<std::uint8_t> scratch(w * h);
  std::vector<std::uint32_t> sums(w);
  for (const std::uint32_t size : box_sizes(sigma)) {
    const std::int64_t r = (size - 1) / 2, n = 2 * r + 1;
    // Positions beyond an edge read the edge pixel, so a mask of uniform rows stays uniform under
    // the vertical average.
    const auto at = [](std::int64_t i, std::int64_t len) { return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, len - 1)); };
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* src = mask.data() + y * w;
      std::uint8_t* dst = scratch.data() + y * w;
      std::uint32_t sum = 0;
      for (std::int64_t j = -r; j <= r; ++j) sum += src[at(j, static_cast<std::int64_t>(w))];
      for (std::size_t x = 0; x < w; ++x) {
        // Adding r, which is half of n rounded down, rounds to nearest: with n = 7, a sum of 3
        // gives 0 and a sum of 4 gives 1.
        dst[x] = static_cast<std::uint8_t>((sum + r) / n);
        sum += src[at(static_cast<std::int64_t>(x) + r + 1, static_cast<std::int64_t>(w))];
        sum -= src[at(static_cast<std::int64_t>(x) - r, static_cast<std::int64_t>(w))];
      }
    }
    // The vertical average keeps one running sum per column and advances a whole row at a time, so
    // memory is read in row order.
    std::fill(sums.begin(), sums.end(), 0);
    for (std::int64_t j = -r; j <= r; ++j) {
      const std::uint8_t* row = scratch.data() + at(j, static_cast<std::int64_t>(h)) * w;
      for (std::size_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (std::size_t y = 0; y < h; ++y) {
      std::uint8_t* dst = mask.data() + y * w;
      const std::uint8_t* in = scratch.data() + at(static_cast<std::int64_t>(y) + r + 1, static_cast<std::int64_t>(h)) * w;
      const std::uint8_t* out = scratch.data() + at(static_cast<std::int64_t>(y) - r, static_cast<std::int64_t>(h)) * w;
      for (std::size_t x = 0; x < w; ++x) {
        dst[x] = static_cast<std::uint8_t>((sums[x] + r) / n);
        sums[x] += in[x];
        sums[x] -= out[x];
      }
    }
  }
}

// Returns the band of the shadow's alpha mask with this index, building it on first use. The row
// count is not part of the cache key, so the same key must come with the same count; paint_shadow
// passes the frame height, which follows from the key.
std::shared_ptr<const Band> ShadowCache::band(const ShadowKey& key, std::int32_t index, std::uint32_t rows,
                                              std::uint64_t stamp) {
  const BandKey bk{key, index};
  if (const auto it = bands.find(bk); it != bands.end()) {
    it->second.stamp = stamp;
    return it->second.band;
  }
  ++misses;
  // The entry exists before the band is built, so an early nullptr is remembered too and later
  // requests for the key get it back as a hit.
  Entry& entry = bands[bk];
  entry.stamp = stamp;
  const float sigma = key.blur * key.scale * 0.5f;
  std::int64_t pad = 0;
  if (sigma >= 0.5f) {
    // Rows beyond the band that the blur can reach: the three box radii plus 2. For sigma 4 that
    // is 3 + 3 + 4 + 2 = 12.
    pad = 2;
    for (const auto size : box_sizes(sigma)) pad += (size - 1) / 2;
  }
  const Frame fr = frame_of(key);
  const double s = key.scale, p = s * key.spread, r = key.radius;
  const Shape box{0, 0, static_cast<double>(key.width), static_cast<double>(key.height), r};
  Shape shadow;
  // The spread enlarges an outer shadow but shrinks the hole of an inset one. With r = 10 and p =
  // 4 the radii are 14 and 6; a square corner stays square in both.
  if (!key.inset)
    shadow = {s * key.offset_x - p, s * key.offset_y - p, key.width + 2 * p, key.height + 2 * p, r == 0 ? 0 : r + p};
  else
    shadow = {s * key.offset_x + p, s * key.offset_y + p, key.width - 2 * p, key.height - 2 * p,
              r == 0 ? 0 : std::max(r - p, 0.0)};
  const std::int64_t L = std::min<std::int64_t>(rows, fr.height);
  const std::int64_t e = std::int64_t{index} * BAND, f = std::min<std::int64_t>(L, e + BAND);
  if (!(f > e) || fr.width <= 0 || fr.width > UINT32_MAX) return nullptr;
  const auto W = static_cast<std::uint32_t>(fr.width);
  const auto combine = [&](std::span<std::uint8_t> shade, std::span<const std::uint8_t> cover) {
    for (std::size_t i = 0; i < shade.size(); ++i) {
      // An outer shadow is kept only outside the box and an inset one only inside it. Adding 127
      // rounds the product to nearest.
      const std::uint32_t c = key.inset ? cover[i] : 255u - cover[i];
      shade[i] = static_cast<std::uint8_t>((shade[i] * c + 127) / 255);
    }
  };
  const double y0 = static_cast<double>(fr.top + e - pad), y1 = static_cast<double>(fr.top + f + pad);
  auto made = std::make_shared<Band>();
  made->rows = static_cast<std::uint32_t>(f - e);
  // If both shapes are the same on every row the blur can reach, one blurred row stands for the
  // whole band. The padded range must also lie inside the image, where no edge alters the rows.
  // With a pad of 12, band 1 needs rows 244 to 524 to be uniform.
  if (e - pad >= 0 && f + pad <= L && box.uniform(y0, y1) && shadow.uniform(y0, y1)) {
    auto m = r2::Mask::create(W, 1), cm = r2::Mask::create(W, 1);
    if (!m || !cm) return nullptr;
    const double oy = static_cast<double>(fr.top + e);
    fill_shape(*m, shadow, static_cast<double>(fr.left), oy);
    std::vector<std::uint8_t> row(m->data().begin(), m->data().end());
    // Inverted before the blur, because an inset shadow is cast by what surrounds the hole.
    if (key.inset)
      for (auto& v : row) v = static_cast<std::uint8_t>(255 - v);
    blur(row, W, 1, sigma);
    fill_shape(*cm, box, static_cast<double>(fr.left), oy);
    combine(row, cm->data());
    made->form = Band::Form::OneRow;
    made->bytes = std::move(row);
  } else {
    const std::int64_t r0 = std::max<std::int64_t>(e - pad, 0), r1 = std::min<std::int64_t>(L, f + pad);
    const auto H = static_cast<std::uint32_t>(r1 - r0);
    auto m = r2::Mask::create(W, H), cm = r2::Mask::create(W, H);
    if (!m || !cm) return nullptr;
    const double oy = static_cast<double>(fr.top + r0);
    fill_shape(*m, shadow, static_cast<double>(fr.left), oy);
    std::vector<std::uint8_t> img(m->data().begin(), m->data().end());
    if (key.inset)
      for (auto& v : img) v = static_cast<std::uint8_t>(255 - v);
    blur(img, W, H, sigma);
    fill_shape(*cm, box, static_cast<double>(fr.left), oy);
    combine(img, cm->data());
    made->form = Band::Form::Rows;
    // The padding rows only fed the blur and are cut off here; r0 is the first row of the working
    // image.
    made->bytes.assign(img.begin() + (e - r0) * W, img.begin() + (f - r0) * W);
  }
  total_bytes += made->byte_length();
  entry.band = std::move(made);
  return entry.band;
}

}  // namespace effects

// Width, height, x, y and radius are device pixels, while the shadow's offsets, spread and blur
// are CSS pixels that the mask code multiplies by the scale in the key.
void Painter::paint_shadow(const style::visual::BoxShadow& shadow, std::uint32_t width, std::uint32_t height,
                           std::int32_t x, std::int32_t y, raster::Colour colour, const clip::Clip& clip,
                           float radius) {
  if (colour.a == 0) return;
  const effects::ShadowKey key{width, height, radius, shadow.offset_x, shadow.offset_y, shadow.spread, shadow.blur,
                               scale, shadow.inset};
  if (!shadow.inset) {
    const double p = static_cast<double>(scale) * shadow.spread;
    // A negative spread can shrink an outer shadow to nothing.
    if (!(width + 2 * p > 0) || !(height + 2 * p > 0)) return;
  }
  const effects::Frame fr = effects::frame_of(key);
  if (fr.width <= 0 || fr.height <= 0) return;
  const std::int64_t ix0 = std::int64_t{x} + fr.left, iy0 = std::int64_t{y} + fr.top;
  const std::int64_t cx0 = std::max<std::int64_t>(ix0, clip.rect.x0), cx1 = std::min<std::int64_t>(ix0 + fr.width, clip.rect.x1);
  if (cx0 >= cx1) return;
  const std::int64_t cy0 = std::max<std::int64_t>(iy0, clip.rect.y0), cy1 = std::min<std::int64_t>(iy0 + fr.height, clip.rect.y1);
  if (cy0 >= cy1) return;
  const auto W = static_cast<std::uint32_t>(fr.width);
  std::vector<std::uint8_t> clip_row;
  // Starts at the band holding the first visible row: 600 rows into the frame that is band 2,
  // which begins at row 512.
  for (std::int64_t k = (cy0 - iy0) / 256; k * 256 < cy1 - iy0; ++k) {
    const auto band = masks.shadows().band(key, static_cast<std::int32_t>(k), static_cast<std::uint32_t>(fr.height), masks.now());
    if (!band) continue;
    const std::int64_t by0 = iy0 + k * 256;
    if (canvas.recorder) {
      const std::uint64_t bytes = std::uint64_t{W} * band->rows;
      // A band above this size is not recorded: recording is switched off and the remaining bands
      // are left out.
      if (bytes > 67108864) {
        canvas.recorder->switch_off();
        return;
      }
      // The recorder gets the full band with the clip beside it, one row at a time, so a band
      // stored as a single row is written out to its full height.
      std::vector<std::uint8_t> buf;
      buf.reserve(bytes);
      for (std::uint32_t i = 0; i < band->rows; ++i) {
        const auto row = band->row(W, i);
        buf.insert(buf.end(), row.begin(), row.end());
      }
      canvas.recorder->image(clip, static_cast<std::int32_t>(ix0), static_cast<std::int32_t>(by0), W, band->rows, buf,
                             colour, raster::image_mask);
      continue;
    }
    const std::int64_t ry0 = std::max(by0, cy0), ry1 = std::min<std::int64_t>(by0 + band->rows, cy1);
    const auto n = static_cast<std::size_t>(cx1 - cx0);
    clip_row.resize(n);
    for (std::int64_t yy = ry0; yy < ry1; ++yy) {
      const auto row = band->row(W, static_cast<std::uint32_t>(yy - by0)).subspan(static_cast<std::size_t>(cx0 - ix0), n);
      // Rows without any shade are skipped before the clip coverage is fetched for them.
      if (std::all_of(row.begin(), row.end(), [](std::uint8_t v) { return v == 0; })) continue;
      const bool has = clip.row(static_cast<std::int32_t>(yy), static_cast<std::int32_t>(cx0), clip_row);
      raster::blend_row(canvas, static_cast<std::int32_t>(yy), static_cast<std::int32_t>(cx0), static_cast<std::int32_t>(cx1),
                        row, has ? std::span<const std::uint8_t>(clip_row) : std::span<const std::uint8_t>(), colour);
    }
  }
}

void Painter::paint_box_shadows(std::size_t i, const clip::Clip& clip, bool inset, float opacity) {
  const auto& b = base->boxes.at(i);
  const auto& s = b.style();
  if (s.box_shadow.empty()) return;
  CssRect rect{b.rect.x, b.rect.y, b.rect.width, b.rect.height};
  float radius = s.border_radius;
  // Inset shadows are drawn within the padding box, so the radius shrinks by the wider of the top
  // and left borders.
  if (inset) {
    rect = {b.rect.x + b.border[3], b.rect.y + b.border[0], std::fmax(b.rect.width - b.border[3] - b.border[1], 0.0f),
            std::fmax(b.rect.height - b.border[0] - b.border[2], 0.0f)};
    radius = std::fmax(radius - std::fmax(b.border[0], b.border[3]), 0.0f);
  }
  const IntRect d = box_dev(i, rect);
  // A box that rounds to less than one device pixel casts no shadow. The 64-bit difference cannot
  // overflow.
  if (std::int64_t{d.x1} - d.x0 < 1 || std::int64_t{d.y1} - d.y0 < 1) return;
  // Walked backwards so that the first shadow in the list is painted last and ends up on top.
  for (auto it = s.box_shadow.rbegin(); it != s.box_shadow.rend(); ++it) {
    if (it->inset != inset) continue;
    const style::Color c = it->color ? *it->color : s.color;
    if (c.a == 0) continue;
    paint_shadow(*it, static_cast<std::uint32_t>(d.x1 - d.x0), static_cast<std::uint32_t>(d.y1 - d.y0), d.x0, d.y0,
                 {c.r, c.g, c.b, scaled_alpha(c.a, opacity)}, clip, scale * radius);
  }
}

}  // namespace ulvo::paint
