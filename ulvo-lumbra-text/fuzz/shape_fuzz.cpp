// Arbitrary text (valid UTF-8 or not) with arbitrary attribute spans, wrap widths, indents and
// wrap modes, shaped and laid out. Every byte of the text must belong to exactly one glyph
// cluster; in the modes that may break inside words, no line may be wider than its limit unless
// it holds a single cluster of some width (blanks may overhang); nothing may crash.
//
// Input: width (2 bytes, quarter px), wrap mode, indent (signed, px), alignment, font size,
// span count, then per span start, end, style bits; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumbra_text/font/system.hpp"
#include "lumbra_text/shape.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace {

using namespace lumbra_text;

const char* const FAMILIES[] = {"Noto Sans", "Noto Sans Hebrew", "Noto Naskh Arabic"};

font::system::FontSystem& fonts() {
  static font::system::FontSystem fs = [] {
    auto fs = font::system::FontSystem::new_with_locale_and_db_and_fallback("en-US", font::Database(),
                                                                           std::make_unique<font::fallback::NoFallbackLists>());
    for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"}) {
      auto bytes = platform::fs::read_file(path, 64u << 20);
      PEL_ASSERT(bytes);
      fs.db_mut().load_font_data(lumbra_text::font::owned_bytes(std::move(*bytes)));
    }
    return fs;
  }();
  return fs;
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  float width = static_cast<float>(in.byte() | (in.byte() << 8)) / 4.0f;
  auto wrap = static_cast<buffer::Wrap>(in.byte() % 6);
  float indent = static_cast<float>(static_cast<std::int8_t>(in.byte()));
  std::uint8_t align_byte = in.byte();
  std::optional<buffer::Align> align;
  if (align_byte % 6 < 5) align = static_cast<buffer::Align>(align_byte % 6);
  float font_size = 1.0f + in.byte() % 64;
  std::size_t span_count = in.byte() % 8;
  struct SpanBytes {
    std::uint8_t start, end, style;
  };
  std::vector<SpanBytes> span_bytes;
  for (std::size_t i = 0; i < span_count; ++i) span_bytes.push_back({in.byte(), in.byte(), in.byte()});
  std::string text(reinterpret_cast<const char*>(in.data), std::min<std::size_t>(in.size, 400));

  attrs::Attrs defaults;
  defaults.family = attrs::Family::Name(FAMILIES[0]);
  attrs::AttrsList list(defaults);
  for (const auto& s : span_bytes) {
    attrs::Attrs a = defaults;
    a.family = attrs::Family::Name(FAMILIES[s.style % 3]);
    a.weight = (s.style & 4) ? 700 : 400;
    a.style = (s.style & 8) ? attrs::style::ITALIC : attrs::style::NORMAL;
    if (s.style & 16) a.text_decoration.underline = attrs::UnderlineStyle::Single;
    if (s.style & 32) a.letter_spacing_opt = attrs::LetterSpacing{0.05f};
    if (s.style & 64) a.metrics_opt = attrs::CacheMetrics::from(font_size * 2, font_size * 3);
    list.add_span(s.start, s.end, a);
  }

  auto& fs = fonts();
  shape::ShapeLine line;
  shape::ShapeLine::build(line, fs, text, list, (span_count & 1) ? shape::Shaping::Basic : shape::Shaping::Advanced,
                          8);

  // Clusters tile the text; blank words are remembered for the width check.
  std::vector<std::pair<std::size_t, std::size_t>> clusters;
  std::set<std::size_t> blank_starts;
  for (const auto& span : line.spans)
    for (const auto& word : span.words)
      for (const auto& g : span.glyphs_of(word)) {
        PEL_ASSERT(g.start < g.end && g.end <= text.size());
        clusters.emplace_back(g.start, g.end);
        if (word.blank) blank_starts.insert(g.start);
      }
  std::sort(clusters.begin(), clusters.end());
  clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
  std::size_t covered = 0;
  for (auto [s, e] : clusters) {
    PEL_ASSERT(s == covered);
    covered = e;
  }
  PEL_ASSERT(covered == text.size());

  layout::Lines out;
  line.layout_to_buffer_indented(fs.shape_buffer(), font_size, width, wrap, align, out, indent, (align_byte & 8) != 0);
  PEL_ASSERT(!out.empty());
  bool may_break_words =
      wrap == buffer::Wrap::Glyph || wrap == buffer::Wrap::WordOrGlyph || wrap == buffer::Wrap::WordOrGlyphKeepBlanks;
  bool snapped = (align_byte & 8) != 0;
  for (std::size_t i = 0; i < out.size() && may_break_words && !snapped; ++i) {
    float limit = i == 0 ? std::max(width - indent, 0.0f) : width;
    float ink = 0;
    std::set<std::pair<std::size_t, std::size_t>> line_clusters;
    for (const auto& g : out[i].glyphs) {
      if (blank_starts.count(g.start)) continue;
      ink += g.w;
      if (g.w != 0) line_clusters.emplace(g.start, g.end);
    }
    PEL_ASSERT(ink <= limit + 1e-3f * (1.0f + limit) || line_clusters.size() <= 1);
  }
  return 0;
}
