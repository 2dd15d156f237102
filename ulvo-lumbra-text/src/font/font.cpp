/*
 * Turns one database face into a Font set to a given weight and optional size, and answers
 * questions about its glyphs and metrics. The face is checked with FreeType and HarfBuzz, its
 * variation coordinates are worked out, and two HarfBuzz fonts are made from it, one at those
 * coordinates and one at the defaults. Metrics are read once during construction, after the
 * coordinates are in place. HarfBuzz objects count their own references, so the font bytes stay
 * alive as long as a face made here uses them.
 */
#include "lumbra_text/font/font.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "font/freetype.hpp"
#include "font/hb.hpp"

namespace lumbra_text::font {

namespace {

// Relaxed increments are enough for both counters: the numbers only have to differ, and no other
// data is published through them.
std::atomic<std::uint64_t> next_instance_key{1};
std::atomic<std::uint64_t> next_scaler_key{1};

// Where the table directory of face `index` starts: 0 for a single font, the collection's
// offset entry otherwise.
std::uint32_t table_directory_offset(std::span<const std::uint8_t> d, std::uint32_t index) {
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    // A read past the end gives 0, the same answer as for a single font.
    if (at + 4 > d.size()) return 0;
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
  };
  // A collection has a 12-byte header followed by one 4-byte big-endian offset per face, so the
  // entry for face 2 is read at 12 + 8 = 20.
  if (d.size() >= 4 && d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f') return u32(12 + 4 * std::size_t{index});
  return 0;
}

}  // namespace

hb_face_t* make_hb_face(const SharedBytes& data, std::uint32_t index) {
  // The blob keeps its own reference on the bytes.
  auto* holder = new SharedBytes(data);
  // HarfBuzz runs the delete callback when the blob dies and also when creation fails, so the
  // holder is released on both paths. The data pointer itself must not be null.
  hb_blob_t* blob = hb_blob_create_or_fail(
      reinterpret_cast<const char*>(data->data()), static_cast<unsigned>(std::min<std::size_t>(data->size(), UINT_MAX)),
      HB_MEMORY_MODE_READONLY, holder, [](void* p) { delete static_cast<SharedBytes*>(p); });
  if (!blob) return nullptr;
  hb_face_t* face = hb_face_create(blob, index);
  // The face holds its own reference to the blob, so only the local one is given up. The caller
  // owns the returned face.
  hb_blob_destroy(blob);
  return face;
}

std::shared_ptr<const Font> Font::new_with_size(const Database& db, FaceId id, std::uint16_t weight,
                                                std::optional<float> size) {
  const FaceInfo* info = db.face(id);
  if (!info || !info->data) return nullptr;

  // The scaler must be able to open the face.
  if (!open_face(db.library().ft.get(), *info->data, info->index)) return nullptr;

  HbFace face(make_hb_face(info->data, info->index));
  // HarfBuzz answers unusable data with an empty face rather than null, hence the test for zero
  // glyphs.
  if (!face.get() || hb_face_get_glyph_count(face.get()) == 0) return nullptr;

  std::shared_ptr<Font> font(new Font());
  font->id_ = id;
  font->face_index_ = info->index;
  font->scaler_offset_ = table_directory_offset(*info->data, info->index);
  font->data_ = info->data;
  font->italic_ = info->style != 0;

  // Variation coordinates: the default instance, then wght, then opsz.
  unsigned int axes = hb_ot_var_get_axis_count(face.get());
  if (axes > 0) {
    std::vector<hb_variation_t> settings;
    // Axes not named here stay at their defaults, settings for axes the face lacks have no effect,
    // and a weight beyond the axis is limited to its end.
    settings.push_back(hb_variation_t{HB_TAG('w', 'g', 'h', 't'), static_cast<float>(weight)});
    if (size) settings.push_back(hb_variation_t{HB_TAG('o', 'p', 's', 'z'), *size});
    std::vector<int> coords(axes, 0);
    hb_ot_var_normalize_variations(face.get(), settings.data(), static_cast<unsigned>(settings.size()),
                                   coords.data(), axes);
    font->coords_.reserve(axes);
    // Normalized coordinates count in units of 1/16384, so 0.5 is 8192 and the full range from -1
    // to 1 fits in 16 bits.
    for (int c : coords) font->coords_.push_back(static_cast<std::int16_t>(std::clamp(c, -16384, 16384)));
  }

  font->font_ = hb_font_create(face.get());
  // This one gets no coordinates, so default_advance() measures the default instance.
  font->default_font_ = hb_font_create(face.get());
  if (!font->coords_.empty()) {
    std::vector<int> coords(font->coords_.begin(), font->coords_.end());
    hb_font_set_var_coords_normalized(font->font_, coords.data(), static_cast<unsigned>(coords.size()));
  }
  // Must follow the coordinates, because the metrics are read through font_ and vary with them.
  font->metrics_ = font->read_metrics();
  font->instance_key_ = next_instance_key.fetch_add(1, std::memory_order_relaxed);
  font->scaler_key_ = next_scaler_key.fetch_add(1, std::memory_order_relaxed);
  return font;
}

Font::~Font() {
  hb_font_destroy(font_);
  hb_font_destroy(default_font_);
}

FontMetrics Font::metrics() const { return metrics_; }

FontMetrics Font::read_metrics() const {
  FontMetrics m;
  m.units_per_em = static_cast<std::uint16_t>(std::min(hb_face_get_upem(hb_font_get_face(font_)), 65535u));
  // A new HarfBuzz font is scaled to its units per em, so values come back in font units. A
  // missing metric reads as 0; the has_ flags tell that apart from a real 0.
  auto get = [&](hb_ot_metrics_tag_t tag) -> float {
    hb_position_t v = 0;
    return hb_ot_metrics_get_position(font_, tag, &v) ? static_cast<float>(v) : 0.0f;
  };
  m.ascent = get(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
  m.descent = get(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
  m.line_gap = get(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP);
  hb_position_t probe = 0;
  m.has_underline = hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &probe);
  m.has_strikeout = hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &probe);
  m.underline_offset = get(HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
  m.underline_size = get(HB_OT_METRICS_TAG_UNDERLINE_SIZE);
  m.strikeout_offset = get(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
  m.strikeout_size = get(HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
  m.x_height = get(HB_OT_METRICS_TAG_X_HEIGHT);
  return m;
}

std::optional<std::uint16_t> Font::glyph_for(char32_t c) const {
  hb_codepoint_t glyph = 0;
  // Looks up the character alone, without shaping. Glyph ids above 0xFFFF are refused because they
  // would be cut short in 16 bits.
  if (!hb_font_get_nominal_glyph(font_, c, &glyph) || glyph > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(glyph);
}

std::int32_t Font::advance(std::uint16_t glyph) const { return hb_font_get_glyph_h_advance(font_, glyph); }
std::int32_t Font::default_advance(std::uint16_t glyph) const {
  return hb_font_get_glyph_h_advance(default_font_, glyph);
}

std::optional<std::pair<std::int32_t, std::int32_t>> Font::vertical_extent(std::uint16_t glyph) const {
  hb_glyph_extents_t e{};
  // Glyphs without height, such as a space, have no extent.
  if (!hb_font_get_glyph_extents(font_, glyph, &e) || e.height == 0) return std::nullopt;
  // A top of 700 and a height of -900 give the pair -200 and 700, bottom first.
  return std::pair{e.y_bearing + e.height, e.y_bearing};  // the height runs downwards
}

}  // namespace lumbra_text::font
