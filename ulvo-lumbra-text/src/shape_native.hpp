#pragma once
// The shaper's and the Unicode library's objects of one shaping scratch.
#include <hb.h>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumbra_text/bidi_para.hpp"
#include "lumbra_text/font/database.hpp"
#include "lumbra_text/font/system.hpp"
#include "lumbra_text/hash.hpp"
#include "lumbra_text/shape.hpp"
#include "unicode.hpp"

namespace lumbra_text::shape {

// A plan belongs to one face of the shaper: the face id and the font instance that made it.
struct ShapePlan {
  font::FaceId face;
  std::uint64_t instance = 0;
  hb_segment_properties_t props{};
  std::vector<hb_feature_t> features;
  std::vector<int> coords;
  hb_shape_plan_t* plan = nullptr;
};

// The shaper's output for one glyph of a run, in font units.
struct ShapedGlyph {
  std::uint32_t codepoint = 0;  // the glyph id
  std::uint32_t cluster = 0;    // byte offset in the run
  std::int32_t x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
};

// What the shaper's output depends on: the font instance (instance keys are never reused), the
// direction, the features and the run's text (script and language follow from the text).
struct ShapedRunKey {
  std::uint64_t instance = 0;
  bool rtl = false;
  std::string features;  // tag and value of each, four bytes each
  std::string text;
  friend bool operator==(const ShapedRunKey&, const ShapedRunKey&) = default;
};
inline void hash_append(hash::Hasher& h, const ShapedRunKey& k) {
  h.write(k.instance ^ (std::uint64_t{k.rtl} << 63));
  h.write(k.features);
  h.write(k.text);
}

struct ShapeBuffer::Native {
  Native();
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // The shaper's input buffer, taken out while a run is shaped (null then).
  hb_buffer_t* buffer = nullptr;
  // First in, first out; at most SHAPE_PLANS_MAX.
  std::deque<ShapePlan> plans;
  unicode::Unicode unicode;

  // The first font of the last run's attributes (the fallback iterator's first answer, which
  // depends on nothing else), while the database stays as it is.
  struct FirstFont {
    attrs::FontMatchAttrs match;
    std::optional<float> size;
    std::shared_ptr<const std::vector<font::system::FontMatchKey>> keys;
    std::shared_ptr<const font::Font> font;
  };
  std::optional<FirstFont> first_font;

  // Runs already shaped, as a browser's word cache keeps them: most words of a page recur. Runs
  // longer than RUN_BYTES_MAX are not kept; past SHAPED_RUNS_MAX entries the cache starts again.
  static constexpr std::size_t SHAPED_RUNS_MAX = 4096;
  static constexpr std::size_t RUN_BYTES_MAX = 64;
  std::unordered_map<ShapedRunKey, std::vector<ShapedGlyph>, hash::Keyed<ShapedRunKey>> shaped_runs;
  std::vector<ShapedGlyph> shaped;  // the run being shaped, when it is not kept

  // Reused storage of one paragraph's shaping and layout.
  std::vector<std::size_t> order;
  std::vector<bidi_para::Paragraph> paragraphs;
  std::vector<std::uint8_t> levels;
  std::vector<std::size_t> breaks;
  std::vector<std::size_t> clusters;
  std::vector<hb_feature_t> features;
  std::vector<ShapeGlyph> probe;
  std::vector<ShapeGlyph> fallback;
  std::string tabless;

  // Gives back the per-character storage that one very long paragraph grew (more than
  // TRIM_ABOVE elements), here and in the Unicode objects, so that a scratch does not keep the
  // largest text it ever shaped. Storage of ordinary paragraphs stays for reuse.
  static constexpr std::size_t TRIM_ABOVE = std::size_t{1} << 16;
  void trim();
  // The bytes of that storage (the UTF-16 copies of the text among them).
  std::size_t storage_bytes() const;
};

}  // namespace lumbra_text::shape
