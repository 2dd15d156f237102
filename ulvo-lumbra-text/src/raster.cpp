/*
 * Renders glyphs with FreeType into coverage masks or straight RGBA images, and extracts their
 * outlines as path commands. A call finds the font for the key, gets an open face from the small
 * list in Impl, and sets instance, size and transform on it before loading. Images are tried as
 * layered colour glyph, then colour bitmap strike, then plain outline. Faces are shared by
 * successive keys, so Prepared records the size and coordinates last set, and code that changes
 * them must update that record.
 */
#include "lumbra_text/raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "font/freetype.hpp"
#include "lumbra_text/font/system.hpp"

namespace lumbra_text::raster {

using glyph_cache::CacheKey;
using glyph_cache::CacheKeyFlags;
using glyph_cache::SubpixelPhase;

struct RasterCache::Impl {
  // Prepared faces, the most recently used last; a few are enough for one paint pass.
  static constexpr std::size_t MAX_FACES = 16;
  struct Prepared {
    std::uint64_t key;
    font::SharedBytes data;  // outlives the face: declared first, destroyed last
    font::FtFacePtr face;
    // What the face was last set to, so that glyph after glyph of one size sets it once.
    FT_F26Dot6 char_size = -1;  // -1: unknown (a strike was selected, or the instance changed)
    // Empty until coordinates have been set successfully, and again after a failed attempt.
    std::optional<std::vector<std::int16_t>> coords;
  };
  font::FtLibrary ft;
  std::vector<Prepared> faces;

  Prepared* prepare(const font::Font& font);
};

// Finds the face by key or opens it, and moves it to the back as the most recently used. The
// pointer holds only until the next call, which may reorder, erase or reallocate the list. Null
// means that the font has no data or its face did not open.
RasterCache::Impl::Prepared* RasterCache::Impl::prepare(const font::Font& font) {
  font::ScalerFont sf = font.as_scaler_font();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].key != sf.key) continue;
    std::rotate(faces.begin() + i, faces.begin() + i + 1, faces.end());
    return &faces.back();
  }
  if (!sf.data) return nullptr;
  font::FtFacePtr face = font::open_face(ft.get(), *sf.data, sf.index);
  if (!face) return nullptr;
  // The least recently used face goes only once the new one is open, so a font that fails to open
  // pushes nothing out.
  if (faces.size() >= MAX_FACES) faces.erase(faces.begin());
  faces.push_back(Prepared{sf.key, sf.data, std::move(face)});
  return &faces.back();
}

RasterCache::RasterCache() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
RasterCache::~RasterCache() = default;
RasterCache::RasterCache(RasterCache&&) noexcept = default;
RasterCache& RasterCache::operator=(RasterCache&&) noexcept = default;

namespace {

// The render size of a key: negative and NaN sizes count as 0; FreeType refuses what is too large.
FT_F26Dot6 size_26_6(const CacheKey& key) {
  float size = key.font_size();
  if (!(size > 0)) size = 0;
  // The cap keeps the product in range for the conversion; 12.5 becomes 800 in 26.6 units.
  size = std::min(size, 1.0e6f);
  return static_cast<FT_F26Dot6>(std::lround(size * 64.0f));
}

// Sets the variation instance unless the face already has it. Faces without variations need
// nothing and succeed. On failure coords stays empty, so the next call tries again instead of
// trusting a half-set face.
bool set_coords(RasterCache::Impl::Prepared& prepared, const font::Font& font) {
  FT_Face face = prepared.face.get();
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return true;
  auto coords = font.instance_coords();
  if (prepared.coords && std::equal(coords.begin(), coords.end(), prepared.coords->begin(), prepared.coords->end()))
    return true;
  // A new instance may rescale the face: its size is set again after it.
  prepared.coords.reset();
  prepared.char_size = -1;
  std::vector<FT_Fixed> fixed(coords.size());
  // 1.0 is 16384 in 2.14, and times 4 that is 65536, which is 1.0 in 16.16.
  for (std::size_t i = 0; i < coords.size(); ++i) fixed[i] = static_cast<FT_Fixed>(coords[i]) * 4;  // 2.14 → 16.16
  if (FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(fixed.size()), fixed.empty() ? nullptr : fixed.data()) != 0)
    return false;
  prepared.coords.emplace(coords.begin(), coords.end());
  return true;
}

FT_Int32 load_flags(const CacheKey& key) {
  return key.flags.contains(CacheKeyFlags::DISABLE_HINTING) ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_NORMAL;
}

// In 26.6 units, where 64 is one pixel. A pixel font must stay on the grid, so Half and
// ThreeQuarters move it a whole pixel and the lower phases not at all.
FT_Pos subpixel_offset(SubpixelPhase phase, bool pixel_font) {
  int p = static_cast<int>(phase);
  if (pixel_font) return p >= 2 ? 64 : 0;
  return p * 16;  // quarters of 64
}

FT_Matrix shear(bool fake_italic) {
  // Entries are 16.16, so 0x10000 is 1; the second one moves x in proportion to y, which slants
  // the glyph.
  FT_Matrix m{0x10000, fake_italic ? static_cast<FT_Fixed>(std::lround(FAKE_ITALIC_SHEAR * 65536.0)) : 0, 0, 0x10000};
  return m;
}

GlyphImage coverage_image(const FT_GlyphSlot slot) {
  const FT_Bitmap& b = slot->bitmap;
  GlyphImage img;
  img.placement = Placement{slot->bitmap_left, slot->bitmap_top, b.width, b.rows};
  img.content = Content::Mask;
  img.data.resize(std::size_t{b.width} * b.rows);
  for (unsigned y = 0; y < b.rows; ++y) {
    // Rows lie pitch bytes apart, which may be more than the width, while the image is packed
    // without gaps; hence the copy row by row.
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
    std::copy(row, row + b.width, img.data.begin() + std::size_t{y} * b.width);
  }
  return img;
}

// Premultiplied BGRA rows into straight RGBA.
std::vector<std::uint8_t> straight_rgba(const FT_Bitmap& b) {
  std::vector<std::uint8_t> out(std::size_t{b.width} * b.rows * 4);
  for (unsigned y = 0; y < b.rows; ++y) {
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
    for (unsigned x = 0; x < b.width; ++x) {
      const unsigned char* p = row + 4 * x;
      std::uint8_t* q = out.data() + (std::size_t{y} * b.width + x) * 4;
      unsigned a = p[3];
      // Divides the alpha out with rounding: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. The
      // min holds a colour greater than its alpha at 255, and a fully transparent pixel gets
      // black.
      auto un = [a](unsigned c) -> std::uint8_t { return a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
      q[0] = un(p[2]);
      q[1] = un(p[1]);
      q[2] = un(p[0]);
      q[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

// Premultiplied BGRA resampled by area averaging to (w, h), then made straight RGBA.
std::vector<std::uint8_t> resample_rgba(const FT_Bitmap& b, unsigned w, unsigned h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  // Source pixels per target pixel. From 5 columns to 2 this is 2.5, so the first target pixel
  // takes columns 0 and 1 whole and half of column 2.
  double sx = double(b.width) / w, sy = double(b.rows) / h;
  for (unsigned y = 0; y < h; ++y) {
    double y0 = y * sy, y1 = (y + 1) * sy;
    for (unsigned x = 0; x < w; ++x) {
      double x0 = x * sx, x1 = (x + 1) * sx;
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (unsigned yy = static_cast<unsigned>(y0); yy < b.rows && yy < y1; ++yy) {
        double wy = std::min<double>(yy + 1, y1) - std::max<double>(yy, y0);
        const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(yy) * b.pitch;
        for (unsigned xx = static_cast<unsigned>(x0); xx < b.width && xx < x1; ++xx) {
          double wx = std::min<double>(xx + 1, x1) - std::max<double>(xx, x0);
          double wgt = wx * wy;
          // Averaging while still premultiplied weights each colour by its alpha, so transparent
          // pixels don't tint the edges.
          for (int c = 0; c < 4; ++c) acc[c] += wgt * row[4 * xx + c];
          area += wgt;
        }
      }
      std::uint8_t* q = out.data() + (std::size_t{y} * w + x) * 4;
      // The output was filled with zeros, so a pixel skipped here or below stays transparent.
      if (area <= 0) continue;
      double a = acc[3] / area;
      if (a <= 0) continue;
      // c / area is the mean premultiplied colour and a the mean alpha, both on a scale of 0 to
      // 255.
      auto un = [&](double c) { return static_cast<std::uint8_t>(std::clamp(std::lround(c / area * 255.0 / a), 0l, 255l)); };
      q[0] = un(acc[2]);
      q[1] = un(acc[1]);
      q[2] = un(acc[0]);
      q[3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0l, 255l));
    }
  }
  return out;
}

// Renders a glyph made of coloured layers. The layer query serves only to find out whether the
// glyph has any; loading with FT_LOAD_COLOR then lets FreeType blend them. Without layers, or with
// an empty result, the caller goes on to the next kind.
std::optional<GlyphImage> colour_outline(FT_Face face, const CacheKey& key) {
  if (!FT_HAS_COLOR(face)) return std::nullopt;
  FT_UInt layer_glyph = 0, colour = 0;
  FT_LayerIterator it{};
  if (!FT_Get_Color_Glyph_Layer(face, key.glyph_id, &layer_glyph, &colour, &it)) return std::nullopt;
  FT_Palette_Select(face, 0, nullptr);
  FT_Color grey{FOREGROUND_GREY, FOREGROUND_GREY, FOREGROUND_GREY, 255};
  // Layers that ask for the text colour get this fixed grey, so it must be set before the glyph is
  // rendered.
  FT_Palette_Set_Foreground_Color(face, grey);
  if (FT_Load_Glyph(face, key.glyph_id, load_flags(key) | FT_LOAD_COLOR | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& b = face->glyph->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_BGRA || b.width == 0 || b.rows == 0) return std::nullopt;
  GlyphImage img;
  img.placement = Placement{face->glyph->bitmap_left, face->glyph->bitmap_top, b.width, b.rows};
  img.content = Content::Color;
  img.data = straight_rgba(b);
  return img;
}

// Takes the colour bitmap whose strike is nearest in size and scales it to the size wanted. On a
// tie the earlier strike wins. With strikes of 32 and 64 and a size of 40, the 32 is taken at
// scale 1.25, so a bitmap 40 wide becomes 50.
std::optional<GlyphImage> colour_strike(RasterCache::Impl::Prepared& prepared, const CacheKey& key) {
  FT_Face face = prepared.face.get();
  if (!FT_HAS_COLOR(face) || face->num_fixed_sizes <= 0) return std::nullopt;
  float size = key.font_size();
  if (!(size > 0)) size = 0;
  int best = 0;
  double best_d = INFINITY;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    double d = std::fabs(face->available_sizes[i].y_ppem / 64.0 - size);
    if (d < best_d) best_d = d, best = i;
  }
  // Selecting a strike replaces the scaled size, so the record is dropped first; then even a
  // failed selection makes set_up_outlines set the size again.
  prepared.char_size = -1;
  if (FT_Select_Size(face, best) != 0) return std::nullopt;
  if (FT_Load_Glyph(face, key.glyph_id, FT_LOAD_COLOR) != 0) return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& b = slot->bitmap;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || b.pixel_mode != FT_PIXEL_MODE_BGRA || b.width == 0 || b.rows == 0)
    return std::nullopt;
  double ppem = face->available_sizes[best].y_ppem / 64.0;
  double scale = ppem > 0 ? size / ppem : 1.0;
  GlyphImage img;
  img.content = Content::Color;
  if (std::fabs(scale - 1.0) < 1e-6) {
    img.placement = Placement{slot->bitmap_left, slot->bitmap_top, b.width, b.rows};
    img.data = straight_rgba(b);
    return img;
  }
  double w = std::round(b.width * scale), h = std::round(b.rows * scale);
  // A size that rounds to nothing, or is beyond 65536 a side, gives no image.
  if (w < 1 || h < 1 || w > 65536 || h > 65536) return std::nullopt;
  // The bearings scale with the bitmap, so the glyph keeps its place relative to the origin.
  img.placement = Placement{static_cast<std::int32_t>(std::lround(slot->bitmap_left * scale)),
                            static_cast<std::int32_t>(std::lround(slot->bitmap_top * scale)),
                            static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  img.data = resample_rgba(b, img.placement.width, img.placement.height);
  return img;
}

std::optional<GlyphImage> plain_outline(FT_Face face, const CacheKey& key) {
  if (FT_Load_Glyph(face, key.glyph_id, load_flags(key) | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  // This must be checked before rendering, which turns the slot into a bitmap.
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& b = face->glyph->bitmap;
  // A glyph without ink, such as a space, ends here without an image.
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0) return std::nullopt;
  return coverage_image(face->glyph);
}

// Sets size, coordinates and the transform of subpixel offset and shear; false when the face
// cannot be scaled to the size.
bool set_up_outlines(RasterCache::Impl::Prepared& prepared, const font::Font& font, const CacheKey& key, bool with_offset) {
  FT_Face face = prepared.face.get();
  // Coordinates come before the size, because a new instance marks the size as unknown.
  if (!set_coords(prepared, font)) return false;
  if (!FT_IS_SCALABLE(face)) return false;
  const FT_F26Dot6 size = size_26_6(key);
  if (prepared.char_size != size) {
    // Cleared first, so that a failed call isn't taken for a size that was set.
    prepared.char_size = -1;
    // At 72 dpi a point is one pixel, so the size counts in pixels.
    if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return false;
    prepared.char_size = size;
  }
  bool pixel = key.flags.contains(CacheKeyFlags::PIXEL_FONT);
  FT_Matrix m = shear(key.flags.contains(CacheKeyFlags::FAKE_ITALIC));
  FT_Vector delta{with_offset ? subpixel_offset(key.x_phase, pixel) : 0,
                  with_offset ? subpixel_offset(key.y_phase, pixel) : 0};
  // The transform stays on the face, so it is set for every key; otherwise the last glyph's slant
  // or offset would carry over.
  FT_Set_Transform(face, &m, &delta);
  return true;
}

// Collects path commands. FreeType reports no end of a contour, so open marks one that still needs
// its Close.
struct Decomposer {
  std::vector<Command> out;
  bool open = false;
  static float px(FT_Pos v) { return static_cast<float>(v) / 64.0f; }
  void close() {
    if (open) out.push_back(Command{Command::Verb::Close});
    open = false;
  }
};

void append_outline(const FT_Outline& outline, Decomposer& d) {
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposer*>(user);
    // A new contour ends the one before it; the last is closed after the decomposition.
    d.close();
    d.out.push_back(Command{Command::Verb::MoveTo, 0, 0, 0, 0, Decomposer::px(to->x), Decomposer::px(to->y)});
    d.open = true;
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposer*>(user);
    d.out.push_back(Command{Command::Verb::LineTo, 0, 0, 0, 0, Decomposer::px(to->x), Decomposer::px(to->y)});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposer*>(user);
    d.out.push_back(Command{Command::Verb::QuadTo, Decomposer::px(c->x), Decomposer::px(c->y), 0, 0,
                            Decomposer::px(to->x), Decomposer::px(to->y)});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposer*>(user);
    d.out.push_back(Command{Command::Verb::CurveTo, Decomposer::px(c1->x), Decomposer::px(c1->y),
                            Decomposer::px(c2->x), Decomposer::px(c2->y), Decomposer::px(to->x),
                            Decomposer::px(to->y)});
    return 0;
  };
  // The call wants a non-const outline; the copy is shallow and shares the points.
  FT_Outline copy = outline;
  FT_Outline_Decompose(&copy, &funcs, &d);
  d.close();
}

}  // namespace

std::optional<GlyphImage> raster_image_from_font(const font::Font& font, RasterCache& context, const CacheKey& key) {
  return context.get_image_for_font_uncached(font, key);
}

std::optional<GlyphImage> raster_image(font::system::FontSystem& fonts, RasterCache& context, const CacheKey& key) {
  return context.get_image_uncached(fonts, key);
}

std::optional<std::vector<Command>> outline_commands(font::system::FontSystem& fonts, RasterCache& context,
                                                     const CacheKey& key) {
  return context.get_outline_commands_uncached(fonts, key);
}

std::optional<GlyphImage> RasterCache::get_image_uncached(font::system::FontSystem& fonts, const CacheKey& key) {
  // The lookup uses the instance size, not the scaled size that is rendered.
  auto font = fonts.get_font_for_size(key.font_id, key.font_weight, key.instance_size());
  if (!font) return std::nullopt;
  return get_image_for_font_uncached(*font, key);
}

std::optional<GlyphImage> RasterCache::get_image_for_font_uncached(const font::Font& font, const CacheKey& key) {
  Impl::Prepared* prepared = impl_->prepare(font);
  if (!prepared) return std::nullopt;
  FT_Face face = prepared->face.get();
  // A face that cannot be scaled gives false here but may still have colour strikes, so the
  // function goes on.
  const bool outlines = set_up_outlines(*prepared, font, key, true);
  if (outlines) {
    if (auto img = colour_outline(face, key)) return img;
  }
  if (auto img = colour_strike(*prepared, key)) return img;
  // A strike selected above changed the size; set_up_outlines sets it back then only.
  if (set_up_outlines(*prepared, font, key, true)) {
    if (auto img = plain_outline(face, key)) return img;
  }
  return std::nullopt;
}

// Leaves out the subpixel offset, so the path is relative to the glyph origin, but keeps the slant
// and hinting of the key. Nothing comes back if the glyph has no contours.
std::optional<std::vector<Command>> RasterCache::get_outline_commands_uncached(font::system::FontSystem& fonts,
                                                                             const CacheKey& key) {
  auto font = fonts.get_font_for_size(key.font_id, key.font_weight, key.instance_size());
  if (!font) return std::nullopt;
  Impl::Prepared* prepared = impl_->prepare(*font);
  if (!prepared || !set_up_outlines(*prepared, *font, key, false)) return std::nullopt;
  FT_Face face = prepared->face.get();

  Decomposer d;
  FT_Int32 flags = load_flags(key) | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, key.glyph_id, flags) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
      face->glyph->outline.n_contours > 0) {
    append_outline(face->glyph->outline, d);
  } else if (FT_HAS_COLOR(face)) {
    FT_UInt layer_glyph = 0, colour = 0;
    FT_LayerIterator it{};
    // The glyph itself has no contours, so those of its colour layers are joined in layer order,
    // without their colours. Each is appended at once because the next load overwrites the face's
    // slot.
    while (FT_Get_Color_Glyph_Layer(face, key.glyph_id, &layer_glyph, &colour, &it)) {
      if (FT_Load_Glyph(face, layer_glyph, flags) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        append_outline(face->glyph->outline, d);
    }
  }
  if (d.out.empty()) return std::nullopt;
  return std::move(d.out);
}

}  // namespace lumbra_text::raster
