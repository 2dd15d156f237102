/*
 * Registers font files and answers questions about their measurements: line heights, underline
 * placement and the shift that centres a mask glyph. Both ways of adding a font end in
 * add_font_data, which tries the file apart before touching font_system_ and then empties the
 * caches. The style queries turn a family into a FontInfo through bindings_ and fonts_, and
 * metrics_em asks font_system_ for the best face and remembers the answer per em. A successful
 * registration can therefore change what later queries return.
 */
#include "ulvo/text/system.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ulvo/style/computed.hpp"

namespace ulvo::text {

using lumbra_text::font::FaceId;

std::string_view display(AddFontError error) {
  switch (error) {
    case AddFontError::FaceCount: return "the font data holds no usable face, or more than one";
    case AddFontError::Collection: return "font collections are not supported";
    case AddFontError::NoFamily: return "the font face has no family name";
    case AddFontError::TooManyFonts: return "too many fonts registered";
  }
  return "";
}

// The three numbers share one 64-bit word without overlapping: size bits in the low 32, style from
// bit 32, weight from bit 40.
void hash_append(lumbra_text::hash::Hasher& h, const MetricsKey& k) {
  h.write(k.family);
  h.write((std::uint64_t{k.weight} << 40) | (std::uint64_t{k.style} << 32) | k.size_bits);
}

namespace {

// Sets only the names that the generic families stand for; no face is loaded here.
lumbra_text::font::Database generic_database() {
  lumbra_text::font::Database db;
  db.set_serif_family("Times New Roman");
  db.set_sans_serif_family("Arial");
  db.set_cursive_family("Comic Sans MS");
  db.set_fantasy_family("Papyrus");
  db.set_monospace_family("Courier New");
  return db;
}

}  // namespace

TextSystem::TextSystem()
    : font_system_(lumbra_text::font::system::FontSystem::new_with_locale_and_db_and_fallback(
          "en-US", generic_database(), std::make_unique<NoFallback>())) {}

platform::Result<std::uint32_t, AddFontError> TextSystem::add_font(std::vector<std::uint8_t> bytes) {
  return add_font_data(lumbra_text::font::owned_bytes(std::move(bytes)));
}

platform::Result<std::uint32_t, AddFontError> TextSystem::add_static_font(std::span<const std::uint8_t> bytes) {
  return add_font_data(lumbra_text::font::static_bytes(bytes));
}

platform::Result<std::uint32_t, AddFontError> TextSystem::add_font_data(lumbra_text::font::SharedBytes data) {
  const std::span<const std::uint8_t> bytes = *data;
  // The length test must come first so that shorter input is not read past its end. Testing the
  // tag before loading gives a collection its own error, even one that holds a single face.
  if (bytes.size() >= 4 && bytes[0] == 't' && bytes[1] == 't' && bytes[2] == 'c' && bytes[3] == 'f')
    return platform::unexpected(AddFontError::Collection);
  // The number handed out is 32 bits wide, so UINT32_MAX is the last one possible; the generation
  // must not wrap, or an old value could come round again.
  if (font_generation_ == UINT64_MAX || fonts_added_ > UINT32_MAX) return platform::unexpected(AddFontError::TooManyFonts);

  // The file is tried in a database of its own first: changing the font system's database
  // drops its ranked candidates, and a refused file must leave everything as it was.
  lumbra_text::font::Database probe;
  std::vector<FaceId> tried = probe.load_font_data(data);
  if (tried.size() != 1) return platform::unexpected(AddFontError::FaceCount);
  const lumbra_text::font::FaceInfo* tried_face = probe.face(tried[0]);
  if (!tried_face || tried_face->families.empty() || tried_face->families[0].empty())
    return platform::unexpected(AddFontError::NoFamily);
  // A face the shaper or the scaler cannot use would leave text with no font at all.
  auto font = lumbra_text::font::Font::new_with_size(probe, tried[0], 400, std::nullopt);
  // Reported as FaceCount too, so that error also covers a single face that parses but cannot be
  // used.
  if (!font) return platform::unexpected(AddFontError::FaceCount);

  auto& db = font_system_.db_mut();
  // Ids from the probe mean nothing in this database, so the file is loaded again and the id taken
  // from here. If the count differs, whatever was added is removed again.
  std::vector<FaceId> added = db.load_font_data(data);
  if (added.size() != 1) {
    for (FaceId id : added) db.remove_face(id);
    return platform::unexpected(AddFontError::FaceCount);
  }
  FaceId id = added[0];
  std::optional<ZeroAdvance> zero;
  if (auto glyph = font->glyph_for(U'0')) {
    // The advance is forced into 16 bits and a zero em becomes 1, so dividing one by the other
    // stays defined. A font with no glyph for '0' leaves zero empty.
    std::int32_t advance = std::clamp(font->default_advance(*glyph), 0, 65535);
    std::uint16_t upem = font->metrics().units_per_em;
    zero = ZeroAdvance{static_cast<std::uint16_t>(advance), upem == 0 ? std::uint16_t{1} : upem};
  }

  // Taken before the increment, so the first font gets number 0. No error return follows, so the
  // counters and lists below change together.
  auto number = static_cast<std::uint32_t>(fonts_added_);
  fonts_added_ += 1;
  font_generation_ += 1;
  face_ids_.push_back(id);
  // Entries whose buffer is gone are dropped on each addition, which keeps the list from growing
  // with dead ones.
  std::erase_if(font_buffers_, [](const auto& weak) { return weak.expired(); });
  font_buffers_.push_back(data);
  fonts_.push_back(FontInfo{tried_face->families[0], number, zero});
  // A new face may be a better match for any earlier query, including those that fell back to
  // defaults, so no cached result can be kept.
  metrics_cache_.clear();
  shape_cache_.clear();
  control_cache_.reset();
  return number;
}

// Expired entries stay in the list until the next addition, so they are filtered out here instead
// of taking the list's size.
std::size_t TextSystem::live_font_buffers() const {
  return static_cast<std::size_t>(
      std::count_if(font_buffers_.begin(), font_buffers_.end(), [](const auto& weak) { return !weak.expired(); }));
}

EmMetrics TextSystem::metrics_em(std::string_view family, std::uint16_t weight, std::uint8_t style, float size) {
  // The size is keyed by its bits, so equal keys mean identical floats: 0.0 and -0.0 are separate
  // entries, and a NaN finds itself again.
  MetricsKey key{std::string(family), weight, style, std::bit_cast<std::uint32_t>(size)};
  if (auto it = metrics_cache_.find(key); it != metrics_cache_.end()) return it->second;

  // Stands when no face matches or the font cannot be loaded, and is cached like a real answer.
  EmMetrics result{0.8f, 0.2f, 0.2f};
  lumbra_text::attrs::Family families[] = {lumbra_text::attrs::Family::Name(family)};
  auto best = font_system_.db().query(
      lumbra_text::font::Query{families, weight, lumbra_text::attrs::stretch::NORMAL, style});
  if (best) {
    if (auto font = font_system_.get_font_for_size(*best, weight, size)) {
      auto m = font->metrics();
      float u = m.units_per_em == 0 ? 1.0f : float(m.units_per_em);
      float gap = std::isnan(m.line_gap) ? 0.0f : std::fmax(m.line_gap, 0.0f);
      // Font units divided by the em: with 2000 units, an ascent of 1900 and a descent of -500
      // give 0.95 and 0.25. Descent is made positive and a negative or NaN gap counts as 0.
      result = EmMetrics{m.ascent / u, std::fabs(m.descent) / u, gap / u};
    }
  }
  if (metrics_cache_.size() >= METRICS_CACHE_MAX) metrics_cache_.clear();
  metrics_cache_.emplace(std::move(key), result);
  return result;
}

// An empty result means no registered font matches; a match whose font lacks '0' still returns a
// value, just without setting its zero advance.
std::optional<style::RegisteredFont> TextSystem::matched(const style::FontFamily& family) const {
  const FontInfo* font = bindings_.matched(family, fonts_);
  if (!font) return std::nullopt;
  style::RegisteredFont registered;
  if (font->zero_advance)
    registered.zero_advance = style::ZeroAdvance{font->zero_advance->advance, font->zero_advance->units_per_em};
  return registered;
}

float TextSystem::used_line_height(const style::ComputedStyle& style) {
  const float s = style.font_size;
  const style::LineHeight& lh = style.line_height;
  using Kind = style::LineHeight::Kind;
  if (lh.kind == Kind::Px) return lh.value;
  if (lh.kind == Kind::Number) return lh.value * s;
  // Agrees with the defaults of metrics_em, whose 0.8 + 0.2 + 0.2 also make 1.2: a 16px font gets
  // 19.2px either way.
  if (fonts_.empty()) return 1.2f * s;

  const FontInfo* face = bindings_.matched(style.font_family, fonts_);
  if (!face) face = bindings_.matched(style::FontFamily::Default(), fonts_);
  std::uint8_t font_style = style.font_style == style::FontStyle::Normal ? lumbra_text::attrs::style::NORMAL
                                                                         : lumbra_text::attrs::style::ITALIC;
  EmMetrics m = metrics_em(face->family, style.font_weight, font_style, s);
  return s * (m.ascent + m.descent + m.line_gap);
}

// How far down the mask glyph must move for its middle to sit on the middle of the line; 0 when
// the font, glyph or extent is not to be had.
float TextSystem::mask_offset(const style::ComputedStyle& style, char32_t mask, float line_height) {
  const FontInfo* face = bindings_.matched(style.font_family, fonts_);
  const float size = style.font_size;
  // Written as a negation so that a NaN size is refused as well.
  if (!face || !(size > 0) || !std::isfinite(size)) return 0;
  const std::uint8_t font_style = style.font_style == style::FontStyle::Normal ? lumbra_text::attrs::style::NORMAL
                                                                               : lumbra_text::attrs::style::ITALIC;
  lumbra_text::attrs::Family families[] = {lumbra_text::attrs::Family::Name(face->family)};
  const auto best = font_system_.db().query(
      lumbra_text::font::Query{families, style.font_weight, lumbra_text::attrs::stretch::NORMAL, font_style});
  if (!best) return 0;
  const auto font = font_system_.get_font_for_size(*best, style.font_weight, size);
  const auto glyph = font ? font->glyph_for(mask) : std::nullopt;
  const auto extent = glyph ? font->vertical_extent(*glyph) : std::nullopt;
  if (!extent) return 0;
  const std::uint16_t upem = font->metrics().units_per_em;
  const float k = size / (upem == 0 ? 1.0f : float(upem));
  const float middle = 0.5f * k * float(extent->first + extent->second);  // above the baseline
  // Where a line of text sets its baseline: the face's ascent below the half leading.
  const EmMetrics m = metrics_em(face->family, style.font_weight, font_style, size);
  const float ascent = m.ascent * size, descent = m.descent * size;
  const float baseline = ascent + (line_height - (ascent + descent)) / 2;
  // With ascent 8, descent 2 and a line height of 20, the baseline is at 8 + 5 = 13. A glyph
  // middle 5 above it lies at 8, so the result is 10 - 13 + 5 = 2, down to the line's middle at
  // 10.
  return line_height / 2 - baseline + middle;
}

Underline underline_metrics(lumbra_text::font::system::FontSystem& fonts, FaceId face, std::uint16_t weight,
                            float size) {
  // A 40px font gets an offset of 5 and a thickness of ceil(2.5) = 3; thickness is at least 1.
  Underline defaults{size * 0.125f, std::fmax(std::ceil(size / 16.0f), 1.0f)};
  auto font = fonts.get_font_for_size(face, weight, size);
  if (!font) return defaults;
  auto m = font->metrics();
  float k = m.units_per_em == 0 ? 1.0f : size / float(m.units_per_em);
  float stroke = k * m.underline_size;
  if (stroke <= 0) return defaults;
  // The font measures upwards from the baseline and the result downwards, hence the sign change.
  return Underline{-(k * m.underline_offset), std::fmax(std::ceil(stroke), 1.0f)};
}

}  // namespace ulvo::text
