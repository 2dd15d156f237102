/*
 * Turns a paragraph of UTF-8 text into positioned glyphs, measured in em, by cutting it into spans
 * of one bidi level, words at line break opportunities, and runs that use one face. Control goes
 * from ShapeLine::build down through ShapeSpan::build and ShapeWord::build to run, which shapes
 * with the first matching font and patches clusters it lacks from fallback fonts. Scratch storage,
 * shape plans and recently shaped runs live in the ShapeBuffer of the FontSystem and are reused
 * between calls. References into that storage are held across nested calls, so a callee must not
 * touch storage its caller is still reading. Glyphs are appended to one list per span, and words
 * refer to them by index and count.
 */
#include "lumbra_text/shape.hpp"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "lumbra_text/font/fallback.hpp"
#include "lumbra_text/font/font.hpp"
#include "lumbra_text/font/system.hpp"
#include "platform/support/result.hpp"
#include "shape_native.hpp"
#include "unicode.hpp"

namespace lumbra_text::shape {

static_assert(sizeof(ShapeGlyph) <= 72, "a shaped glyph is a character's largest cost");

using attrs::AttrsList;
using attrs::AttrsOwned;
using font::system::FontSystem;

ShapeBuffer::Native::Native() = default;

// The buffer may be null, since it is created by the first run that needs shaping. Each entry in
// the plan list owns one reference to its plan, which is released here.
ShapeBuffer::Native::~Native() {
  if (buffer) hb_buffer_destroy(buffer);
  for (auto& p : plans) hb_shape_plan_destroy(p.plan);
}

// Gives back storage that one unusually large paragraph made grow. Clearing would keep the
// capacity, so each storage is swapped with an empty one, and only when its capacity in elements
// is above TRIM_ABOVE. References into these storages may be left dangling, so call it only when
// no build is still reading them.
void ShapeBuffer::Native::trim() {
  const auto drop = [](auto& storage) {
    if (storage.capacity() > TRIM_ABOVE) std::remove_reference_t<decltype(storage)>().swap(storage);
  };
  drop(order);
  drop(paragraphs);
  drop(levels);
  drop(breaks);
  drop(clusters);
  drop(probe);
  drop(fallback);
  drop(tabless);
  drop(shaped);
  unicode.trim(TRIM_ABOVE);
}

ShapeBuffer::ShapeBuffer() = default;
ShapeBuffer::~ShapeBuffer() = default;
ShapeBuffer::ShapeBuffer(ShapeBuffer&&) noexcept = default;
ShapeBuffer& ShapeBuffer::operator=(ShapeBuffer&&) noexcept = default;

// Created on first use, which is why the const and forgetting methods have to allow for a null
// native_.
ShapeBuffer::Native& ShapeBuffer::native() {
  if (!native_) native_ = std::make_unique<Native>();
  return *native_;
}

std::size_t ShapeBuffer::shape_plan_count() const { return native_ ? native_->plans.size() : 0; }

// Drops only the remembered first font. Shape plans and shaped runs stay, as they are looked up by
// font instance.
void ShapeBuffer::forget_fonts() {
  if (native_) native_->first_font.reset();
}

void ShapeBuffer::forget_shaped_runs() {
  if (native_) native_->shaped_runs.clear();
}

std::size_t ShapeBuffer::shaped_run_count() const { return native_ ? native_->shaped_runs.size() : 0; }

// Counts capacity rather than size, over the same storages that trim can release. Plans and
// remembered shaped runs are not included, so a storage added to trim belongs here too.
std::size_t ShapeBuffer::Native::storage_bytes() const {
  const auto bytes = [](const auto& storage) { return storage.capacity() * sizeof(storage[0]); };
  return bytes(order) + bytes(paragraphs) + bytes(levels) + bytes(breaks) + bytes(clusters) + bytes(probe) +
         bytes(fallback) + bytes(tabless) + bytes(shaped) + unicode.storage_bytes();
}

float ShapeSpan::width(const ShapeWord& word, float font_size) const {
  float w = 0;
  for (const auto& g : glyphs_of(word)) w += g.width(font_size);
  return w;
}

namespace {

bool is_ascii_punctuation(unsigned char b) {
  return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
         (b >= 0x7B && b <= 0x7E);
}

// Attributes that select the same face.
bool compatible(const AttrsOwned& a, const AttrsOwned& b) {
  // Colour, metrics, letter spacing and features are left out on purpose: a difference in those
  // alone does not cut a word into separate runs.
  return a.family == b.family && a.stretch == b.stretch && a.style == b.style && a.weight == b.weight;
}

std::optional<buffer::Metrics> metrics_of(const AttrsOwned& a) {
  if (!a.metrics_opt) return std::nullopt;
  return buffer::Metrics{a.metrics_opt->font_size(), a.metrics_opt->line_height()};
}

float letter_spacing(const AttrsOwned& a) { return a.letter_spacing_opt ? a.letter_spacing_opt->em : 0.0f; }

// A glyph's advance in em from the advance of its shape.
float x_advance(const AttrsOwned& a, float own) { return a.advance_is_spacing ? letter_spacing(a) : own + letter_spacing(a); }

glyph_cache::CacheKeyFlags flags_for(const AttrsOwned& a, const font::Font& font) {
  glyph_cache::CacheKeyFlags flags = a.cache_key_flags;
  // A slant is synthesized only when one is asked for and the chosen face is not italic itself;
  // otherwise an italic face would be slanted twice.
  if ((a.style == attrs::style::ITALIC || a.style == attrs::style::OBLIQUE) && !font.italic())
    flags.bits |= glyph_cache::CacheKeyFlags::FAKE_ITALIC;
  return flags;
}

// The attributes at the bytes of one run's glyphs in one font, with what a glyph takes from them.
class RunAttrs {
 public:
  struct At {
    const AttrsOwned* owned = nullptr;
    std::optional<buffer::Metrics> metrics;
    glyph_cache::CacheKeyFlags flags;
  };
  RunAttrs(const AttrsList& list, const font::Font& font) : list_(list), font_(font) {}
  // Looks the attributes up only when the byte falls outside the half-open range from_ to to_ of
  // the last lookup, which owned_around fills in. The returned reference is to the one cached
  // entry, so the next call may overwrite it.
  const At& at(std::size_t byte) {
    if (!at_.owned || byte < from_ || byte >= to_) {
      at_.owned = &list_.owned_around(byte, from_, to_);
      at_.metrics = metrics_of(*at_.owned);
      at_.flags = flags_for(*at_.owned, font_);
    }
    return at_;
  }

 private:
  const AttrsList& list_;
  const font::Font& font_;
  At at_;
  std::size_t from_ = 0, to_ = 0;
};

// The nominal glyph, trying the symbol area for characters below U+0100.
std::uint16_t cmap_glyph(const font::Font& font, char32_t c) {
  if (auto g = font.glyph_for(c)) return *g;
  // Symbol fonts map their characters at U+F000 and up, so 'A' (U+0041) is tried again as U+F041.
  // Glyph 0 means that neither lookup found anything.
  if (c < 0x100)
    if (auto g = font.glyph_for(0xF000 + c)) return *g;
  return 0;
}

// Finds or creates the plan for this face, instance, segment properties, features and variation
// coordinates. The list keeps ownership of the returned plan, which stays valid only until later
// calls push it out, so use it at once and do not destroy it.
hb_shape_plan_t* shape_plan(ShapeBuffer::Native& n, const font::Font& font, const hb_segment_properties_t& props,
                            const std::vector<hb_feature_t>& features) {
  auto coords = font.instance_coords();
  auto same_features = [&](const std::vector<hb_feature_t>& f) {
    return f.size() == features.size() &&
           std::equal(f.begin(), f.end(), features.begin(), [](const hb_feature_t& a, const hb_feature_t& b) {
             return a.tag == b.tag && a.value == b.value && a.start == b.start && a.end == b.end;
           });
  };
  for (auto& p : n.plans) {
    if (p.face == font.id() && p.instance == font.instance_key() && hb_segment_properties_equal(&p.props, &props) && same_features(p.features) &&
        std::equal(p.coords.begin(), p.coords.end(), coords.begin(), coords.end()))
      return p.plan;
  }
  std::vector<int> c(coords.begin(), coords.end());
  // The shaper keeps its own plans on the face as well; a plan dropped here is found there again.
  hb_shape_plan_t* plan = hb_shape_plan_create_cached2(hb_font_get_face(font.shaper_font()), &props,
                                                       features.data(), static_cast<unsigned>(features.size()),
                                                       c.data(), static_cast<unsigned>(c.size()), nullptr);
  // The oldest created plan goes first, however recently it was used, because a hit does not move
  // an entry.
  if (n.plans.size() >= ShapeBuffer::SHAPE_PLANS_MAX) {
    hb_shape_plan_destroy(n.plans.front().plan);
    n.plans.pop_front();
  }
  n.plans.push_back(ShapePlan{font.id(), font.instance_key(), props, features, std::move(c), plan});
  if (n.plans.back().plan != plan) ::platform::invariant_failed("we just pushed the shape plan", __FILE__, __LINE__);
  return plan;
}

}  // namespace

// Appends the glyphs of bytes start to end, shaped in one font, and returns the line offsets whose
// glyph is 0. An offset appears once for each such glyph, so it can repeat. Glyphs come in the
// shaper's left-to-right visual order, which means descending offsets for a right-to-left run.
std::vector<std::size_t> shape_fallback(ShapeBuffer& scratch, std::vector<ShapeGlyph>& glyphs, const font::Font& font,
                                        std::string_view line, const AttrsList& attrs_list, std::size_t start,
                                        std::size_t end, bool span_rtl) {
  std::vector<std::size_t> missing;
  auto& n = scratch.native();
  std::string_view run = line.substr(start, end - start);
  // A tab is shaped as a space; its real advance is set in ShapeLine::build. Both are one byte
  // long, so cluster offsets still match the line. The view then points into tabless, which must
  // not change until shaping is done.
  if (run.find('\t') != std::string_view::npos) {
    n.tabless.assign(run);
    std::replace(n.tabless.begin(), n.tabless.end(), '\t', ' ');
    run = n.tabless;
  }
  // Features come from the attributes at the first byte and apply to the whole run, even where
  // later bytes ask for others.
  const AttrsOwned& first = attrs_list.owned_at(start);
  n.features.clear();
  for (const auto& f : first.font_features.features) {
    hb_feature_t hf{};
    hf.tag = HB_TAG(f.tag.bytes[0], f.tag.bytes[1], f.tag.bytes[2], f.tag.bytes[3]);
    hf.value = f.value;
    hf.start = HB_FEATURE_GLOBAL_START;
    hf.end = HB_FEATURE_GLOBAL_END;
    n.features.push_back(hf);
  }

  const bool kept = run.size() <= ShapeBuffer::Native::RUN_BYTES_MAX;
  // The key holds what the shaping result depends on, while the value keeps font units and offsets
  // relative to the run. Size, colour, spacing and position in the line are applied afterwards, so
  // the same word can be reused elsewhere with other attributes. Feature ranges need not be in the
  // key because they are all global.
  ShapedRunKey key;
  const std::vector<ShapedGlyph>* shaped = nullptr;
  if (kept) {
    key.instance = font.instance_key();
    key.rtl = span_rtl;
    for (const hb_feature_t& f : n.features) {
      const std::uint32_t words[2] = {f.tag, f.value};
      key.features.append(reinterpret_cast<const char*>(words), sizeof words);
    }
    key.text.assign(run);
    if (auto it = n.shaped_runs.find(key); it != n.shaped_runs.end()) shaped = &it->second;
  }
  if (!shaped) {
    hb_buffer_t* buf = n.buffer ? n.buffer : hb_buffer_create();
    // The buffer is taken out while in use and put back once its glyphs are copied.
    n.buffer = nullptr;
    hb_buffer_clear_contents(buf);
    // Direction comes from the bidi level and has to be set before the guess below, which fills in
    // only properties that are still unset. Without it the script would decide the direction.
    hb_buffer_set_direction(buf, span_rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_add_utf8(buf, run.data(), static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
    hb_buffer_guess_segment_properties(buf);
    PEL_ASSERT(hb_buffer_get_direction(buf) == (span_rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR));
    hb_segment_properties_t props{};
    hb_buffer_get_segment_properties(buf, &props);
    hb_shape_plan_t* plan = shape_plan(n, font, props, n.features);
    hb_shape_plan_execute(plan, font.shaper_font(), buf, n.features.data(), static_cast<unsigned>(n.features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    std::vector<ShapedGlyph> out;
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      out.push_back(ShapedGlyph{info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance,
                                pos[i].x_offset, pos[i].y_offset});
    hb_buffer_clear_contents(buf);
    n.buffer = buf;
    if (kept) {
      // A full cache is emptied as a whole before the insertion, so the pointer taken on the next
      // line refers to an entry that survives until the glyphs are built.
      if (n.shaped_runs.size() >= ShapeBuffer::Native::SHAPED_RUNS_MAX) n.shaped_runs.clear();
      shaped = &n.shaped_runs.emplace(std::move(key), std::move(out)).first->second;
    } else {
      n.shaped = std::move(out);
      shaped = &n.shaped;
    }
  }

  auto m = font.metrics();
  float u = m.units_per_em;
  float scale = u != 0 ? 1.0f / u : 0.0f;
  // Font descent is normally negative and is stored here as a positive distance: -200 in a font of
  // 1000 units per em becomes 0.2. A font reporting 0 units gets a scale of 0 instead of a
  // division by zero.
  float ascent = m.ascent * scale, descent = -m.descent * scale;

  std::size_t base = glyphs.size();
  // The list may be a whole span's: it grows by doubling, not by each run.
  if (glyphs.capacity() < base + shaped->size()) glyphs.reserve(std::max(base + shaped->size(), 2 * glyphs.capacity()));
  // The attributes and what follows from them, looked up again only where a glyph's byte leaves
  // the bytes they hold over.
  RunAttrs attrs(attrs_list, font);
  for (const ShapedGlyph& s : *shaped) {
    std::size_t at = start + s.cluster;
    // Glyph ids are stored in 16 bits, so a larger one has to stop here rather than be cut to a
    // different glyph.
    if (s.codepoint > 0xFFFF) ::platform::invariant_failed("failed to cast glyph ID", __FILE__, __LINE__);
    if (s.codepoint == 0) missing.push_back(at);
    const RunAttrs::At& a = attrs.at(at);
    ShapeGlyph g;
    g.color_opt = a.owned->color_opt;
    g.font_id = font.id();
    g.start = at;
    // Only a placeholder; the loops after this one set the true cluster end once all the starts
    // are known.
    g.end = end;
    g.metadata = a.owned->metadata;
    g.metrics_opt = a.metrics;
    g.x_advance = x_advance(*a.owned, static_cast<float>(s.x_advance) * scale);
    g.y_advance = static_cast<float>(s.y_advance) * scale;
    g.x_offset = static_cast<float>(s.x_offset) * scale;
    g.y_offset = static_cast<float>(s.y_offset) * scale;
    g.ascent = ascent;
    g.descent = descent;
    g.cache_key_flags = a.flags;
    g.font_weight = a.owned->weight;
    g.glyph_id = static_cast<std::uint16_t>(s.codepoint);
    glyphs.push_back(g);
  }
  // Each cluster ends where the next one in logical order starts.
  std::span<ShapeGlyph> out(glyphs.data() + base, glyphs.size() - base);
  // Starts ascend here, so walking backwards means the next glyph's end is already final. With
  // starts 0, 0, 2 and a run end of 5, the last glyph ends at 5, the middle one at 2, and the
  // first shares its cluster and copies that 2.
  if (!span_rtl) {
    for (std::size_t i = out.size(); i-- > 0;) {
      if (i + 1 == out.size()) out[i].end = end;
      else out[i].end = out[i + 1].start == out[i].start ? out[i + 1].end : out[i + 1].start;
    }
  } else {
    // Starts descend here, so the logically next cluster is the previous glyph. With starts 4, 2,
    // 2 and a run end of 6, the ends become 6, 4 and 4.
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i == 0) out[i].end = end;
      else out[i].end = out[i - 1].start == out[i].start ? out[i - 1].end : out[i - 1].start;
    }
  }
  return missing;
}

// Maps each code point to one nominal glyph without shaping, so there are no ligatures, marks are
// not positioned, and offsets keep their defaults. A character the font lacks stays as glyph 0,
// since no fallback is tried on this path.
void shape_skip_glyphs(std::vector<ShapeGlyph>& glyphs, const font::Font& font, std::string_view line,
                       const AttrsList& attrs_list, std::size_t start, std::size_t end) {
  auto m = font.metrics();
  float u = m.units_per_em;
  float em = u != 0 ? 1.0f / u : 1.0f;
  float ascent = u != 0 ? m.ascent / u : 0.0f, descent = u != 0 ? -m.descent / u : 0.0f;
  RunAttrs attrs(attrs_list, font);
  for (std::size_t i = start; i < end;) {
    std::size_t len = 0;
    char32_t c = unicode::next_char(line, i, len);
    const RunAttrs::At& a = attrs.at(i);
    ShapeGlyph g;
    g.color_opt = a.owned->color_opt;
    g.font_id = font.id();
    g.start = i;
    g.end = i + len;
    g.metadata = a.owned->metadata;
    g.metrics_opt = a.metrics;
    g.glyph_id = cmap_glyph(font, c == '\t' ? U' ' : c);
    g.x_advance = x_advance(*a.owned, static_cast<float>(font.advance(g.glyph_id)) * em);
    g.ascent = ascent;
    g.descent = descent;
    g.cache_key_flags = a.flags;
    g.font_weight = a.owned->weight;
    glyphs.push_back(g);
    i += len;
  }
}

namespace {

// The candidates and first font for the attributes of a run, remembered from the last run when
// they select the same face (a monospace family picks its first font by the run's text, so it is
// not remembered).
const ShapeBuffer::Native::FirstFont& first_font(FontSystem& fonts, const AttrsOwned& owned,
                                                 std::optional<float> size) {
  // The result is a reference to the single remembered entry, which a later call with other
  // attributes replaces. Callers must be finished with it by then. The size is part of the
  // comparison because it is also given to the font iterator.
  auto& memo = fonts.shape_buffer().native().first_font;
  bool monospace = owned.family.generic == attrs::GenericFamily::Monospace;
  if (!monospace && memo && memo->size == size && memo->match.family == owned.family &&
      memo->match.stretch == owned.stretch && memo->match.style == owned.style && memo->match.weight == owned.weight)
    return *memo;
  attrs::Attrs a = owned.as_attrs();
  ShapeBuffer::Native::FirstFont f{attrs::FontMatchAttrs::from(a), size, fonts.get_font_matches(a), nullptr};
  font::fallback::FontFallbackIter iter(fonts, f.keys, {owned.family}, {}, std::string(), a.weight);
  iter.set_font_size(size);
  f.font = iter.next();
  if (!f.font) ::platform::invariant_failed("no default font found", __FILE__, __LINE__);
  memo = std::move(f);
  return *memo;
}

}  // namespace

// Appends the glyphs of one run whose attributes select a single face. Advanced shaping tries the
// first font on the whole run, then reshapes the whole run in each fallback font and takes over
// only the clusters that were missing, so characters keep their context for shaping.
void run(Shaping mode, std::vector<ShapeGlyph>& glyphs, FontSystem& fonts, std::string_view line,
         const AttrsList& attrs_list, std::size_t start, std::size_t end, bool span_rtl) {
  auto& scratch = fonts.shape_buffer();
  const AttrsOwned& owned = attrs_list.owned_at(start);
  std::string_view text = line.substr(start, end - start);
  std::optional<float> size;
  if (owned.metrics_opt) size = owned.metrics_opt->font_size();
  // Shaping touches neither the remembered first font nor its candidates.
  const auto& first = first_font(fonts, owned, size);
  const font::Font& f = *first.font;

  if (mode == Shaping::Basic) {
    shape_skip_glyphs(glyphs, f, line, attrs_list, start, end);
    return;
  }

  // The list may already hold glyphs of earlier words in the span; replacements must search from
  // this index on.
  std::size_t begin = glyphs.size();
  std::vector<std::size_t> missing = shape_fallback(scratch, glyphs, f, line, attrs_list, start, end, span_rtl);
  if (missing.empty()) return;
  auto matches = first.keys;

  // Fallback: the iterator's first font is the one just used.
  auto& scripts = scratch.scripts;
  scripts.clear();
  for (std::size_t i = start; i < end;) {
    std::size_t len = 0;
    char32_t c = unicode::next_char(line, i, len);
    i += len;
    if (c < 0x80) continue;
    std::int32_t s = unicode::script(c);
    // These scripts do not help to choose a fallback, so a run mixing Latin and Han text passes
    // only Han to the iterator. ASCII is skipped earlier without a script lookup.
    if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_UNKNOWN || s == USCRIPT_LATIN) continue;
    if (std::find(scripts.begin(), scripts.end(), s) == scripts.end()) scripts.push_back(s);
  }
  font::fallback::FontFallbackIter iter(fonts, matches, {owned.family}, scripts, std::string(text), owned.weight);
  iter.set_font_size(size);
  auto skipped = iter.next();
  if (!skipped) ::platform::invariant_failed("no default font found", __FILE__, __LINE__);
  // Stops when nothing is missing or the candidates run out. Clusters that no font could fill keep
  // glyph 0 from the first font.
  while (!missing.empty()) {
    auto next = iter.next();
    if (!next) break;
    auto& fb = scratch.native().fallback;
    fb.clear();
    std::vector<std::size_t> fb_missing = shape_fallback(scratch, fb, *next, line, attrs_list, start, end, span_rtl);
    std::size_t i = 0;
    while (i < fb.size()) {
      std::size_t cs = fb[i].start, ce = fb[i].end;
      // Glyphs i up to j form one cluster of the fallback result; several glyphs can share a
      // start, such as a base and its mark.
      std::size_t j = i;
      while (j < fb.size() && fb[j].start >= cs && fb[j].start < ce) ++j;
      bool was_missing = std::find(missing.begin(), missing.end(), cs) != missing.end();
      bool still_missing = std::find(fb_missing.begin(), fb_missing.end(), cs) != fb_missing.end();
      if (was_missing && !still_missing) {
        // The fallback font may join what the first font kept apart. If 3 and 6 were missing and
        // this cluster covers 3 to 9, both are settled at once, and the old glyphs of that whole
        // range are replaced below.
        std::erase_if(missing, [&](std::size_t p) { return p >= cs && p < ce; });
        auto inside = [&](const ShapeGlyph& g) { return g.start >= cs && g.start < ce; };
        auto first_in = std::find_if(glyphs.begin() + static_cast<std::ptrdiff_t>(begin), glyphs.end(), inside);
        auto last_in = std::find_if_not(first_in, glyphs.end(), inside);
        // The new glyphs go in where the old ones stood, which preserves the visual order. Both
        // insert and erase can move elements, so positions are searched afresh for each cluster.
        auto at = glyphs.erase(first_in, last_in);
        glyphs.insert(at, fb.begin() + static_cast<std::ptrdiff_t>(i), fb.begin() + static_cast<std::ptrdiff_t>(j));
      }
      i = j;
    }
  }
  iter.check_missing(text);
}

// Appends one word's glyphs to the span's list and returns their index range. Indexes remain right
// when the list reallocates, which pointers would not. The word is cut into runs wherever the
// selected face changes.
ShapeWord ShapeWord::build(std::vector<ShapeGlyph>& glyphs, FontSystem& fonts, std::string_view line,
                           const AttrsList& attrs_list, std::size_t start, std::size_t end, std::uint8_t level,
                           bool blank, Shaping shaping) {
  const std::size_t first_glyph = glyphs.size();
  auto word = [&] {
    if (glyphs.size() > UINT32_MAX) ::platform::invariant_failed("a span of 2^32 glyphs or more", __FILE__, __LINE__);
    return ShapeWord{static_cast<std::uint32_t>(first_glyph), static_cast<std::uint32_t>(glyphs.size() - first_glyph),
                     blank};
  };
  // Odd bidi levels run right to left, even ones left to right.
  bool rtl = (level & 1) != 0;
  std::string_view text = line.substr(start, end - start);
  const AttrsOwned& first = attrs_list.owned_at(start);
  // Every span over the word, and the defaults where spans leave a gap, select the first byte's
  // face.
  bool uniform = true;
  // Marks how far spans have reached, to notice gaps where the defaults apply. For a word 0 to 10
  // with spans 0 to 4 and 6 to 10, the second starts past 4, so the defaults must match too. This
  // relies on spans arriving in byte order.
  std::size_t covered = start;
  attrs_list.for_each_overlapping(start, end, [&](std::size_t s, std::size_t e, const AttrsOwned& a) {
    if (!compatible(a, first) || (s > covered && !compatible(attrs_list.defaults_owned(), first))) uniform = false;
    covered = e;
  });
  if (covered < end && !compatible(attrs_list.defaults_owned(), first)) uniform = false;
  // A word whose attributes all select one face is one run whatever its characters: walking its
  // grapheme clusters would never cut it.
  if (uniform) {
    run(shaping, glyphs, fonts, line, attrs_list, start, end, rtl);
    return word();
  }
  // Shaping a run does not touch the cluster storage.
  auto& bounds = fonts.shape_buffer().native().clusters;
  fonts.shape_buffer().native().unicode.graphemes(text, bounds);
  // Starting from the defaults can make the first cluster look like a change, but run_start then
  // equals cluster_start and no empty run is shaped.
  const AttrsOwned* current = &attrs_list.defaults_owned();
  std::size_t run_start = start;
  std::size_t cluster_start = start;
  for (std::size_t b : bounds) {
    // The first byte of a grapheme cluster decides for all of it, so a span boundary inside a
    // cluster never splits it between fonts.
    const AttrsOwned& at = attrs_list.owned_at(cluster_start);
    if (!compatible(at, *current)) {
      if (cluster_start > run_start) run(shaping, glyphs, fonts, line, attrs_list, run_start, cluster_start, rtl);
      run_start = cluster_start;
      current = &at;
    }
    cluster_start = start + b;
  }
  if (end > run_start) run(shaping, glyphs, fonts, line, attrs_list, run_start, end, rtl);
  return word();
}

namespace {

// Whether the break opportunity between two ASCII punctuation characters at `at` stands: it
// does not when the pair forms a ligature or contextual form in its font.
bool opportunity_stands(FontSystem& fonts, std::string_view line, const AttrsList& attrs_list, std::size_t at) {
  const AttrsOwned& owned = attrs_list.owned_at(at);
  attrs::Attrs a = owned.as_attrs();
  auto matches = fonts.get_font_matches(a);
  font::fallback::FontFallbackIter iter(fonts, matches, {owned.family}, {}, std::string(line.substr(at - 1, 2)),
                                        a.weight);
  auto f = iter.next();
  if (!f) return true;
  auto& probe = fonts.shape_buffer().native().probe;
  probe.clear();
  shape_fallback(fonts.shape_buffer(), probe, *f, line, attrs_list, at - 1, at + 1, false);
  if (probe.size() < 2) return false;
  if (probe.size() > 2) return true;
  for (std::size_t k = 0; k < 2; ++k)
    if (probe[k].glyph_id != cmap_glyph(*f, static_cast<unsigned char>(line[at - 1 + k]))) return false;
  return true;
}

}  // namespace

// Rebuilds a span in place, and clearing its lists keeps their capacity for reuse. The bytes start
// to end must all have the given bidi level, while line_rtl is the direction in which the finished
// words and glyphs are ordered.
void ShapeSpan::build(ShapeSpan& span, FontSystem& fonts, std::string_view line, const AttrsList& attrs_list,
                      std::size_t start, std::size_t end, bool line_rtl, std::uint8_t level, Shaping shaping) {
  auto& scratch = fonts.shape_buffer();
  bool span_rtl = (level & 1) != 0;
  span.words.clear();
  span.glyphs.clear();
  span.decorations.clear();
  span.level = level;

  std::string_view text = line.substr(start, end - start);
  // Building words does not touch the break storage.
  auto& breaks = scratch.native().breaks;
  scratch.native().unicode.line_breaks(text, breaks);
  // A word and the blank after it at most, in most texts, for each opportunity.
  span.words.reserve(2 * breaks.size());
  // A glyph a byte at most, in most texts.
  span.glyphs.reserve(end - start);

  std::size_t seg_start = start;
  for (std::size_t rel : breaks) {
    std::size_t at = start + rel;
    // A refused opportunity leaves seg_start alone, so the segment runs on to the next one. The
    // end of the span is exempt, which keeps the last segment from being lost.
    if (at < end && at > start && is_ascii_punctuation(static_cast<unsigned char>(line[at - 1])) &&
        is_ascii_punctuation(static_cast<unsigned char>(line[at])) && !opportunity_stands(fonts, line, attrs_list, at))
      continue;
    // Trailing whitespace of the segment.
    std::size_t ws = at;
    // Steps back over white space to find where the visible word ends. For "foo  " at 0 to 5, ws
    // stops at 3, giving the word 0 to 3 and then two blanks of one character each.
    while (ws > seg_start) {
      std::size_t prev = unicode::prev_char_start(line, ws);
      if (prev < seg_start) break;
      std::size_t len = 0;
      char32_t c = unicode::next_char(line, prev, len);
      // A decoded length that does not lead back to ws means the bytes are not a whole character,
      // so the walk stops there.
      if (prev + len != ws || !unicode::is_white_space(c)) break;
      ws = prev;
    }
    if (ws > seg_start)
      span.words.push_back(ShapeWord::build(span.glyphs, fonts, line, attrs_list, seg_start, ws, level, false, shaping));
    for (std::size_t i = ws; i < at;) {
      std::size_t len = 0;
      unicode::next_char(line, i, len);
      span.words.push_back(ShapeWord::build(span.glyphs, fonts, line, attrs_list, i, i + len, level, true, shaping));
      i += len;
    }
    seg_start = at;
  }
  // Words and glyphs end up ordered from the edge where the line starts. The shaper emits glyphs
  // left to right, so a right-to-left line needs each word's glyphs reversed. This happens in
  // place within the word's own range, leaving its index and count correct.
  if (line_rtl)
    for (const auto& w : span.words) {
      const auto g = span.glyphs_of(w);
      std::reverse(g.begin(), g.end());
    }
  // Words were collected in logical order, which is already right when span and line agree. A
  // right-to-left span in a left-to-right line with words A, B has to store B, A.
  if (span_rtl != line_rtl) std::reverse(span.words.begin(), span.words.end());

  // Decorations.
  const AttrsOwned& defaults = attrs_list.defaults_owned();
  bool decorated = defaults.text_decoration.has_decoration();
  attrs_list.for_each_overlapping(start, end, [&](std::size_t, std::size_t, const AttrsOwned& a) {
    if (a.text_decoration.has_decoration()) decorated = true;
  });
  if (!decorated) return;
  // One font sets the line positions for the whole span: that of the first glyph in the stored
  // order, even if fallback fonts were used further on.
  const ShapeGlyph* first = nullptr;
  for (const auto& w : span.words)
    if (w.count != 0) {
      first = &span.glyphs[w.first];
      break;
    }
  if (!first) return;
  std::optional<float> size;
  if (first->metrics_opt) size = first->metrics_opt->font_size;
  auto font = fonts.get_font_for_size(first->font_id, first->font_weight, size);
  if (!font) return;
  auto m = font->metrics();
  attrs::GlyphDecorationData base;
  if (m.units_per_em != 0) {
    float u = m.units_per_em;
    // Values are converted to em, so an offset of -100 in a font of 1000 units gives -0.1. The
    // constants stand in when the font has no such metrics.
    base.underline_offset = m.has_underline ? m.underline_offset / u : -0.125f;
    base.underline_thickness = m.has_underline ? m.underline_size / u : 1.0f / 14.0f;
    base.strikethrough_offset = m.has_strikeout ? m.strikeout_offset / u : 0.3f;
    base.strikethrough_thickness = m.has_strikeout ? m.strikeout_size / u : 1.0f / 14.0f;
    base.ascent = m.ascent / u;
  }
  auto entry = [&](std::size_t s, std::size_t e, const attrs::TextDecoration& d) {
    attrs::GlyphDecorationData data = base;
    data.text_decoration = d;
    span.decorations.push_back(SpanDecoration{s, e, data});
  };
  // Defaults decorate only what no span covers. With underlined defaults over 0 to 10 and a span
  // at 3 to 6, the entries are 0 to 3, the span's own if it has a decoration, and 6 to 10. An
  // undecorated span therefore leaves a gap.
  std::size_t cursor = start;
  attrs_list.for_each_overlapping(start, end, [&](std::size_t s, std::size_t e, const AttrsOwned& a) {
    s = std::max(s, start);
    e = std::min(e, end);
    if (s > cursor && defaults.text_decoration.has_decoration()) entry(cursor, s, defaults.text_decoration);
    if (a.text_decoration.has_decoration()) entry(s, e, a.text_decoration);
    cursor = e;
  });
  if (cursor < end && defaults.text_decoration.has_decoration()) entry(cursor, end, defaults.text_decoration);
}

void ShapeLine::build(ShapeLine& line, FontSystem& fonts, std::string_view text, const AttrsList& attrs_list,
                      Shaping shaping, std::uint16_t tab_width) {
  // Glyphs keep their cluster offsets in 32 bits.
  if (text.size() > UINT32_MAX) ::platform::invariant_failed("paragraph of 2^32 bytes or more", __FILE__, __LINE__);
  auto& scratch = fonts.shape_buffer();
  // Old spans are handed back for their storage. Popping from the back here and again below
  // returns them in their former order, so similar text tends to meet lists of a fitting size.
  while (!line.spans.empty()) {
    scratch.spans.push_back(std::move(line.spans.back()));
    line.spans.pop_back();
  }
  auto& n = scratch.native();
  n.unicode.bidi(text, std::nullopt, n.paragraphs, &n.levels);
  // Building spans does not touch the paragraph and level storage.
  const auto& paragraphs = n.paragraphs;
  const auto& levels = n.levels;
  // Text without paragraphs counts as left to right.
  line.rtl = !paragraphs.empty() && (paragraphs.front().level & 1) != 0;

  for (const auto& para : paragraphs) {
    std::size_t run_start = para.start;
    while (run_start < para.end) {
      std::uint8_t level = levels[run_start];
      std::size_t run_end = run_start;
      while (run_end < para.end && levels[run_end] == level) ++run_end;
      ShapeSpan span;
      if (!scratch.spans.empty()) {
        span = std::move(scratch.spans.back());
        scratch.spans.pop_back();
      }
      // Every paragraph is set against the first one's direction.
      ShapeSpan::build(span, fonts, text, attrs_list, run_start, run_end, line.rtl, level, shaping);
      line.spans.push_back(std::move(span));
      run_start = run_end;
    }
  }

  // Tabs advance to the next stop.
  float x = 0;
  for (auto& span : line.spans)
    for (const auto& word : span.words)
      for (auto& g : span.glyphs_of(word)) {
        if (g.end == g.start + 1 && text[g.start] == '\t') {
          // The tab still has the advance of a space, including letter spacing. At 0.5 with a
          // tab_width of 8, stops lie 4 em apart: from x = 5 the tab advances 3 to reach 8, and
          // from exactly 4 it advances a full 4. A stop of zero or less is left alone, as the
          // division needs a positive one.
          float stop = g.x_advance * static_cast<float>(tab_width);
          if (stop > 0) g.x_advance = stop * (std::floor(x / stop) + 1.0f) - x;
        }
        x += g.x_advance;
      }

  line.metrics_opt = metrics_of(attrs_list.defaults_owned());
  // Must come last, because the paragraph and level references used above point into storage that
  // this can release.
  n.trim();
}

}  // namespace lumbra_text::shape
