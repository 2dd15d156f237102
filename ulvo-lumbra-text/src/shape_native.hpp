#pragma once
// The shaper's and the Unicode library's objects of one shaping scratch.
#include <hb.h>

#include <deque>
#include <string>
#include <vector>

#include "lumbra_text/bidi_para.hpp"
#include "lumbra_text/font/database.hpp"
#include "lumbra_text/font/system.hpp"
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
};

}  // namespace lumbra_text::shape
