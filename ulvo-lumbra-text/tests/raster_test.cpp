/*
 * Checks the images and outlines RasterCache makes from glyph keys against FreeType's own output
 * or the known boxes of generated fonts. Fixture owns the FontSystem that resolves a key's face
 * and the RasterCache that renders it, while Reference drives FreeType directly on the same file.
 * A key carries a render size and an instance size, which the variation tests set apart. The
 * uncached calls still reuse faces inside the cache, so the last test mixes keys to show that no
 * state carries over.
 */
#include "lumbra_text/raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "fonts.hpp"

namespace lumbra_text::raster {
namespace {

using namespace lumbra_text::testing;
using glyph_cache::CacheKey;
using glyph_cache::CacheKeyFlags;
using glyph_cache::SubpixelPhase;

// The whole-pixel offsets from make are dropped here, so just the fractional part of x has an
// effect, and y stays at phase Zero. Both sizes in the key start out as size.
CacheKey key_of(font::FaceId id, std::uint16_t glyph, float size, std::uint32_t flags = 0, float x = 0,
                std::uint16_t weight = 400) {
  return CacheKey::make(id, glyph, weight, CacheKeyFlags{static_cast<std::uint8_t>(flags)}, size, x, 0).key;
}

// FreeType's own rendering of a glyph: the reference for the coverage images.
struct Reference {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  font::SharedBytes data;
  // FreeType does not copy a memory face's bytes, so data has to live as long as face. As a member
  // it is released after the destructor body has closed the face and then the library.
  explicit Reference(const std::string& path) : data(read_font(path)) {
    FT_Init_FreeType(&lib);
    FT_New_Memory_Face(lib, data->data(), static_cast<FT_Long>(data->size()), 0, &face);
  }
  ~Reference() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  GlyphImage render(std::uint16_t glyph, float size, FT_Pos dx = 0, bool hinting = true) {
    // Sizes are 26.6 fixed point, and at 72 dpi a point is a pixel: 15.5 px becomes 992. dx is in
    // 64ths of a pixel too. The transform has to be set before FT_Load_Glyph, which applies it.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
    FT_Vector delta{dx, 0};
    FT_Set_Transform(face, nullptr, &delta);
    FT_Load_Glyph(face, glyph, hinting ? FT_LOAD_TARGET_NORMAL : FT_LOAD_NO_HINTING);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& b = face->glyph->bitmap;
    GlyphImage img;
    img.placement = Placement{face->glyph->bitmap_left, face->glyph->bitmap_top, b.width, b.rows};
    // Rows are pitch bytes apart in FreeType's buffer and may be padded; copying width bytes from
    // each gives the tightly packed layout that the images are compared in.
    for (unsigned y = 0; y < b.rows; ++y)
      img.data.insert(img.data.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
    return img;
  }
};

struct Fixture {
  font::system::FontSystem fs = empty_system();
  RasterCache raster;
  font::FaceId load1(const std::string& path) { return load(fs, {path}).at(0); }
  std::uint16_t glyph(font::FaceId id, char32_t c) { return fs.get_font(id, 400)->glyph_for(c).value(); }
};

TEST(Raster, CoverageMatchesFreeTypesOwnRendering) {
  const struct {
    std::string path;
    char32_t c;
    float size;
    SubpixelPhase phase;
    bool hinting;
  } cases[] = {
      {NOTO_REGULAR, U'A', 16, SubpixelPhase::Zero, true},
      {NOTO_REGULAR, U'g', 16, SubpixelPhase::Quarter, true},
      {NOTO_BOLD, U'@', 24, SubpixelPhase::Half, true},
      {DEJAVU, U'W', 13, SubpixelPhase::ThreeQuarters, false},
      {DEJAVU, U'\u05D0', 20, SubpixelPhase::Zero, true},  // Hebrew alef
      {DEJAVU, U'\u0628', 20, SubpixelPhase::Zero, false},  // Arabic beh
      {CANTARELL, U'e', 15.5f, SubpixelPhase::Zero, true},  // CFF outlines
  };
  for (const auto& c : cases) {
    Fixture s;
    auto id = s.load1(c.path);
    std::uint16_t g = s.glyph(id, c.c);
    // Dividing the phase by 4 gives an offset that bins back to it: ThreeQuarters is 3, so 0.75 px
    // here and 3 * 16 = 48 64ths for FreeType below. The assertion after this makes sure both
    // sides use the same shift.
    CacheKey key = key_of(id, g, c.size, c.hinting ? 0 : CacheKeyFlags::DISABLE_HINTING, float(c.phase) / 4);
    ASSERT_EQ(key.x_phase, c.phase);
    auto img = s.raster.get_image_uncached(s.fs, key);
    ASSERT_TRUE(img) << c.path;
    Reference ref(c.path);
    GlyphImage want = ref.render(g, c.size, static_cast<int>(c.phase) * 16, c.hinting);
    EXPECT_EQ(img->content, Content::Mask);
    EXPECT_EQ(img->placement, want.placement) << c.path << " " << std::uint32_t(c.c);
    EXPECT_EQ(img->data, want.data) << c.path << " " << std::uint32_t(c.c);
  }
}

TEST(Raster, PixelFontsSnapTheOffsetToWholePixels) {
  Fixture s;
  auto id = s.load1(NOTO_REGULAR);
  std::uint16_t g = s.glyph(id, U'H');
  auto zero = s.raster.get_image_uncached(s.fs, key_of(id, g, 16, CacheKeyFlags::PIXEL_FONT, 0.0f));
  auto quarter = s.raster.get_image_uncached(s.fs, key_of(id, g, 16, CacheKeyFlags::PIXEL_FONT, 0.25f));
  auto half = s.raster.get_image_uncached(s.fs, key_of(id, g, 16, CacheKeyFlags::PIXEL_FONT, 0.5f));
  ASSERT_TRUE(zero && quarter && half);
  // 0.25 rounds down to no shift and 0.5 up to a full pixel, which moves placement.left by 1 and
  // leaves the coverage bytes as they were.
  EXPECT_EQ(*quarter, *zero);
  GlyphImage moved = *zero;
  moved.placement.left += 1;
  EXPECT_EQ(*half, moved);
  auto plain_half = s.raster.get_image_uncached(s.fs, key_of(id, g, 16, 0, 0.5f));
  EXPECT_NE(plain_half->data, zero->data) << "without the flag half a pixel shows";
}

// The horizontal centre of the ink in a row of a coverage image.
double centre(const GlyphImage& img, unsigned row) {
  // The mean of the pixel columns, weighted by coverage. The row needs ink: a blank one divides 0
  // by 0 and gives NaN.
  double sum = 0, weight = 0;
  for (unsigned x = 0; x < img.placement.width; ++x) {
    double v = img.data[row * img.placement.width + x];
    sum += v * x;
    weight += v;
  }
  return sum / weight;
}

TEST(Raster, FakeItalicLeansTheTopRight) {
  Fixture s;
  auto id = s.load1(DEJAVU);
  std::uint16_t g = s.glyph(id, U'l');
  auto upright = s.raster.get_image_uncached(s.fs, key_of(id, g, 64));
  auto slanted = s.raster.get_image_uncached(s.fs, key_of(id, g, 64, CacheKeyFlags::FAKE_ITALIC));
  ASSERT_TRUE(upright && slanted);
  EXPECT_EQ(slanted->placement.height, upright->placement.height);
  EXPECT_GT(slanted->placement.width, upright->placement.width);
  // Row 0 is the top. The lean is the sideways shift of the stem's centre per row, which is the
  // shear itself. Points move sideways in proportion to their height, so the image gets wider but
  // not taller.
  unsigned top = 2, bottom = slanted->placement.height - 3;
  double lean = (centre(*slanted, top) - centre(*slanted, bottom)) / (bottom - top);
  EXPECT_NEAR(lean, FAKE_ITALIC_SHEAR, 0.02);
  EXPECT_NEAR(centre(*upright, top) - centre(*upright, bottom), 0.0, 0.5);
}

TEST(Raster, BadSizesRenderAtSizeZero) {
  Fixture s;
  auto id = s.load1(NOTO_REGULAR);
  std::uint16_t g = s.glyph(id, U'M');
  auto at_zero = s.raster.get_image_uncached(s.fs, key_of(id, g, 0));
  for (float bad : {-4.0f, NAN, -INFINITY}) {
    // Optionals are compared, so the rule holds whether or not size 0 yields an image.
    auto img = s.raster.get_image_uncached(s.fs, key_of(id, g, bad));
    EXPECT_EQ(img, at_zero) << bad;
  }
}

// Missing ink is reported as an absent result, not as an image of zero width, so one test by the
// caller covers a missing face, a missing glyph and a blank.
TEST(Raster, NothingForMissingFacesGlyphsAndBlanks) {
  Fixture s;
  auto id = s.load1(NOTO_REGULAR);
  EXPECT_FALSE(s.raster.get_image_uncached(s.fs, key_of(font::FaceId{999}, 36, 16)));
  EXPECT_FALSE(s.raster.get_image_uncached(s.fs, key_of(id, 60000, 16))) << "no such glyph";
  EXPECT_FALSE(s.raster.get_image_uncached(s.fs, key_of(id, s.glyph(id, U' '), 16))) << "a space has no ink";
  EXPECT_FALSE(s.raster.get_outline_commands_uncached(s.fs, key_of(id, s.glyph(id, U' '), 16)));
}

TEST(Raster, ColourBitmapStrikesComeOutStraight) {
  Fixture s;
  auto id = s.load1(NOTO_EMOJI);
  std::uint16_t g = s.glyph(id, U'\U0001F600');
  // The strike's own size: FreeType's premultiplied BGRA, un-premultiplied into RGBA.
  auto own = s.raster.get_image_uncached(s.fs, key_of(id, g, 109));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->content, Content::Color);
  Reference ref(NOTO_EMOJI);
  // A bitmap font has fixed strikes, so the reference picks one by index where an outline font
  // would be given a size.
  FT_Select_Size(ref.face, 0);
  ASSERT_EQ(FT_Load_Glyph(ref.face, g, FT_LOAD_COLOR), 0);
  const FT_Bitmap& b = ref.face->glyph->bitmap;
  ASSERT_EQ(b.pixel_mode, FT_PIXEL_MODE_BGRA);
  ASSERT_EQ(own->placement.width, b.width);
  ASSERT_EQ(own->placement.height, b.rows);
  EXPECT_EQ(own->placement.left, ref.face->glyph->bitmap_left);
  EXPECT_EQ(own->placement.top, ref.face->glyph->bitmap_top);
  int translucent = 0;
  for (unsigned y = 0; y < b.rows; ++y) {
    for (unsigned x = 0; x < b.width; ++x) {
      const unsigned char* p = b.buffer + y * b.pitch + 4 * x;
      const std::uint8_t* q = own->data.data() + (y * b.width + x) * 4;
      ASSERT_EQ(q[3], p[3]);
      // At alpha 255 both forms are equal, and at 0 the colour is lost, so only the pixels in
      // between can tell them apart. A straight 200 at alpha 128 is 200 * 128 / 255, about 100,
      // when premultiplied. FreeType's order is blue, green, red, so its byte 2 pairs with byte 0
      // here.
      if (p[3] == 0 || p[3] == 255) continue;
      ++translucent;
      // Premultiplying the straight value again gives FreeType's back (within rounding).
      EXPECT_NEAR(q[0] * p[3] / 255.0, p[2], 1.0);
      EXPECT_NEAR(q[2] * p[3] / 255.0, p[0], 1.0);
    }
  }
  EXPECT_GT(translucent, 10) << "the edge pixels are what tells straight from premultiplied";

  // Other sizes scale the nearest strike.
  auto small = s.raster.get_image_uncached(s.fs, key_of(id, g, 32));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->content, Content::Color);
  EXPECT_NEAR(double(small->placement.width), b.width * 32.0 / 109, 1.0);
  EXPECT_EQ(small->data.size(), std::size_t{small->placement.width} * small->placement.height * 4);
  std::size_t centre_px = (small->placement.height / 2 * small->placement.width + small->placement.width / 2) * 4;
  EXPECT_EQ(small->data[centre_px + 3], 255) << "the face's middle is opaque";
}

TEST(Raster, ColourOutlinesUseThePaletteAndTheForegroundGrey) {
  Fixture s;
  auto id = s.load1(data_font("colr.ttf"));
  auto img = s.raster.get_image_uncached(s.fs, key_of(id, s.glyph(id, U'A'), 100, CacheKeyFlags::DISABLE_HINTING));
  ASSERT_TRUE(img);
  ASSERT_EQ(img->content, Content::Color);
  // Reads the pixel under a point given in font units. At 100 px a pixel spans 10 units; columns
  // count from placement.left, and rows go down from placement.top. A y of 50 lies in the pixel
  // row 5 above the baseline, which is image row top - 1 - 5.
  auto pixel = [&](double x_units, double y_units) {
    int x = int(std::floor(x_units / 10.0)) - img->placement.left;  // 100 px on 1000 units
    int y = img->placement.top - 1 - int(std::floor(y_units / 10.0));
    const std::uint8_t* p = img->data.data() + (std::size_t(y) * img->placement.width + std::size_t(x)) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(300, 50), (std::vector<int>{128, 128, 128, 255})) << "the foreground layer on top";
  EXPECT_EQ(pixel(120, 680), (std::vector<int>{255, 0, 0, 255})) << "palette 0's red box";
}

using V = Command::Verb;

TEST(Outlines, CommandsInPixelsYUp) {
  Fixture s;
  auto id = s.load1(data_font("colr.ttf"));
  auto zero = s.glyph(id, U'0');  // the box (100, 0)..(500, 700) on 1000 units
  auto box = s.raster.get_outline_commands_uncached(s.fs, key_of(id, zero, 10, CacheKeyFlags::DISABLE_HINTING));
  ASSERT_TRUE(box);
  std::vector<std::tuple<V, float, float>> got;
  for (const auto& c : *box) got.emplace_back(c.verb, c.x, c.y);
  // At 10 px a unit is 0.01 px, so 500 becomes 5 and 700 becomes 7. The contour returns to its
  // start with an explicit LineTo before Close, whose own coordinates are 0. The tolerance below
  // is one step of 26.6 fixed point.
  const std::vector<std::tuple<V, float, float>> want = {{V::MoveTo, 1, 0}, {V::LineTo, 1, 7}, {V::LineTo, 5, 7},
                                                         {V::LineTo, 5, 0}, {V::LineTo, 1, 0}, {V::Close, 0, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::get<0>(got[i]), std::get<0>(want[i])) << i;
    EXPECT_NEAR(std::get<1>(got[i]), std::get<1>(want[i]), 1.0 / 64) << i;
    EXPECT_NEAR(std::get<2>(got[i]), std::get<2>(want[i]), 1.0 / 64) << i;
  }

  auto slanted = s.raster.get_outline_commands_uncached(
      s.fs, key_of(id, zero, 10, CacheKeyFlags::DISABLE_HINTING | CacheKeyFlags::FAKE_ITALIC));
  ASSERT_TRUE(slanted);
  // The top left corner, at height 7, shifts right by 7 times the shear, while the corner on the
  // baseline stays at 1.
  EXPECT_NEAR((*slanted)[1].x, 1 + 7 * FAKE_ITALIC_SHEAR, 1.0 / 32);
  EXPECT_NEAR((*slanted)[1].y, 7, 1.0 / 64);
  EXPECT_NEAR((*slanted)[0].x, 1, 1.0 / 64);

  // "B" has no outline of its own: its colour layers make one outline of two contours.
  auto layers = s.raster.get_outline_commands_uncached(s.fs, key_of(id, s.glyph(id, U'B'), 10, CacheKeyFlags::DISABLE_HINTING));
  ASSERT_TRUE(layers);
  EXPECT_EQ(std::count_if(layers->begin(), layers->end(), [](const Command& c) { return c.verb == V::MoveTo; }), 2);
  EXPECT_EQ(std::count_if(layers->begin(), layers->end(), [](const Command& c) { return c.verb == V::Close; }), 2);

  // Curves come through as quadratic (TrueType) and cubic (CFF) segments.
  auto noto = s.load1(NOTO_REGULAR);
  auto o = s.raster.get_outline_commands_uncached(s.fs, key_of(noto, s.glyph(noto, U'o'), 16));
  ASSERT_TRUE(o);
  EXPECT_TRUE(std::any_of(o->begin(), o->end(), [](const Command& c) { return c.verb == V::QuadTo; }));
  auto cff = s.load1(CANTARELL);
  auto e = s.raster.get_outline_commands_uncached(s.fs, key_of(cff, s.glyph(cff, U'o'), 16));
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::any_of(e->begin(), e->end(), [](const Command& c) { return c.verb == V::CurveTo; }));
}

TEST(Raster, VariationCoordinatesReachTheScaler) {
  Fixture s;
  auto id = s.load1(data_font("variable.ttf"));
  std::uint16_t zero = s.glyph(id, U'0');
  // Rendered at 100 px from instances at the default optical size 14.
  auto at_default_opsz = [&](std::uint16_t weight) {
    CacheKey k = key_of(id, zero, 100, 0, 0, weight);
    // key_of set the instance size to 100, which would clamp the optical size to its upper end,
    // 72; this puts it back to the default. The box is then 400 units wide at weight 400, or 40
    // px, and 600 units at 900.
    k.instance_size_bits = std::bit_cast<std::uint32_t>(14.0f);
    return s.raster.get_image_uncached(s.fs, k);
  };
  auto regular = at_default_opsz(400), heavy = at_default_opsz(900);
  ASSERT_TRUE(regular && heavy);
  EXPECT_EQ(regular->placement.width, 40u);
  EXPECT_EQ(heavy->placement.width, 60u) << "the wght delta widens the box by 200 units";
  // The optical size follows the instance size, not the render size.
  CacheKey big = key_of(id, zero, 100);
  // The render size is still 100, so the growth in height from 70 to 90 px comes from the optical
  // size axis alone.
  big.instance_size_bits = std::bit_cast<std::uint32_t>(72.0f);
  auto tall = s.raster.get_image_uncached(s.fs, big);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->placement.height, 90u);
  EXPECT_EQ(regular->placement.height, 70u);
}

TEST(Raster, OneCacheRendersWhatAFreshOneRenders) {
  // The cache keeps each face at the size and instance it last set: glyphs that change size,
  // instance, face or strike in turn must come out as from a cache that never saw the others.
  Fixture s;
  const auto noto = s.load1(NOTO_REGULAR), emoji = s.load1(NOTO_EMOJI), variable = s.load1(data_font("variable.ttf"));
  const std::uint16_t a = s.glyph(noto, U'a'), smile = s.glyph(emoji, U'\U0001F600'), zero = s.glyph(variable, U'0');
  auto instance = [&](float render, float opsz, std::uint16_t weight) {
    CacheKey k = key_of(variable, zero, render, 0, 0, weight);
    k.instance_size_bits = std::bit_cast<std::uint32_t>(opsz);
    return k;
  };
  // The list returns to earlier keys after a change: size 16 after 24, the emoji's 109 after 32,
  // and the variable face's first instance after another weight, size and optical size. Settings
  // left over from the key before would show at those returns.
  const CacheKey keys[] = {
      key_of(noto, a, 16),          key_of(noto, a, 24),          key_of(noto, a, 16, 0, 0.5f),
      key_of(emoji, smile, 109),    key_of(emoji, smile, 32),     key_of(emoji, smile, 109),
      instance(100, 14, 400),       instance(100, 14, 900),       instance(50, 14, 900),
      instance(100, 72, 400),       instance(100, 14, 400),       key_of(noto, a, 24),
  };
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    RasterCache fresh;
    const auto want = fresh.get_image_uncached(s.fs, keys[i]);
    // Requiring an image first keeps two absent results from passing as equal. Both caches use the
    // same FontSystem, so what differs between them is the faces they have already set up.
    ASSERT_TRUE(want) << i;
    EXPECT_EQ(s.raster.get_image_uncached(s.fs, keys[i]), want) << i;
  }
}

}  // namespace
}  // namespace lumbra_text::raster
