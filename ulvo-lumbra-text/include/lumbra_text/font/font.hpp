#pragma once
// One face instance: a parsed face set to a weight and an optional size through its `wght` and
// `opsz` variation axes. Instances are shared and immutable; the shaper's objects behind them
// stay inside the package (see `shaper_font`).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lumbra_text/font/database.hpp"

struct hb_font_t;

namespace lumbra_text::font {

// The monospace record of a monospaced face. Nothing fills it in this system.
struct FontMonospaceFallback {
  std::vector<std::uint32_t> scripts;  // four-byte script tags
  std::vector<std::uint32_t> codepoints;
  std::optional<float> monospace_em_width;
};

// The glyph scaler's reference to a face: the file, where the face's tables start and the
// scaler's cache key for this reference (fresh per instance).
struct ScalerFont {
  SharedBytes data;
  std::uint32_t index = 0;
  std::uint32_t offset = 0;
  std::uint64_t key = 0;
};

// Vertical metrics in font units at the instance's coordinates.
struct FontMetrics {
  std::uint16_t units_per_em = 0;
  float ascent = 0;   // above the baseline, positive
  float descent = 0;  // below the baseline, negative
  float line_gap = 0;
  float underline_offset = 0;  // signed distance of the underline above the baseline (post)
  float underline_size = 0;
  float strikeout_offset = 0;
  float strikeout_size = 0;
  float x_height = 0;
  bool has_underline = false;  // the face gives underline metrics (post)
  bool has_strikeout = false;  // the face gives strikeout metrics (OS/2)
};

class Font {
 public:
  // The instance of a face at a weight and, when given, an optical size; none when the face is
  // gone or its data cannot be parsed by the shaper or the scaler.
  static std::shared_ptr<const Font> new_with_size(const Database& db, FaceId id,
                                                   std::uint16_t weight, std::optional<float> size);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  FaceId id() const { return id_; }
  std::uint32_t face_index() const { return face_index_; }
  std::uint64_t instance_key() const { return instance_key_; }
  bool italic() const { return italic_; }
  const SharedBytes& data() const { return data_; }
  const std::optional<FontMonospaceFallback>& monospace_fallback() const { return monospace_; }

  // The normalised variation coordinates, one 2.14 value per axis (empty without axes).
  std::span<const std::int16_t> instance_coords() const { return coords_; }
  ScalerFont as_scaler_font() const { return ScalerFont{data_, face_index_, scaler_offset_, scaler_key_}; }

  // Read once, when the instance is made.
  FontMetrics metrics() const;
  // The nominal glyph of a character, none when the character map has none.
  std::optional<std::uint16_t> glyph_for(char32_t c) const;
  // Horizontal advance of a glyph in font units at these coordinates / at the default instance.
  std::int32_t advance(std::uint16_t glyph) const;
  std::int32_t default_advance(std::uint16_t glyph) const;
  // The lowest and the highest point of a glyph's outline in font units, y up, at these
  // coordinates; none for a glyph without outline.
  std::optional<std::pair<std::int32_t, std::int32_t>> vertical_extent(std::uint16_t glyph) const;

  // The shaper's font (HarfBuzz), at font-unit scale with the coordinates set.
  hb_font_t* shaper_font() const { return font_; }

 private:
  Font() = default;
  FontMetrics read_metrics() const;

  FaceId id_;
  std::uint32_t face_index_ = 0;
  std::uint32_t scaler_offset_ = 0;
  std::uint64_t scaler_key_ = 0;
  std::uint64_t instance_key_ = 0;
  bool italic_ = false;
  SharedBytes data_;
  std::vector<std::int16_t> coords_;
  std::optional<FontMonospaceFallback> monospace_;
  FontMetrics metrics_;
  hb_font_t* font_ = nullptr;
  hb_font_t* default_font_ = nullptr;
};

}  // namespace lumbra_text::font
