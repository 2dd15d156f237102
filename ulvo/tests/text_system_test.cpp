/*
 * Exercises font registration and the answers drawn from it: metrics per em, line heights, family
 * matching, underlines and, apart from these, whitespace collapsing. Most tests build their own
 * TextSystem, register real or generated font files through add_font, then query it, so no state
 * passes between tests. Registration comes first because it changes later answers: it empties the
 * metrics cache, and until a font is present the queries give fixed fallback values. Expected
 * metrics are tied to the particular font files read here, so replacing a file means updating the
 * numbers.
 */
#include "ulvo/text/system.hpp"

#include <gtest/gtest.h>


#include "platform/support/fs.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/text/whitespace.hpp"

namespace ulvo::text {

// Sets the counters, to reach their end without four billion registrations.
struct TextSystemTestAccess {
  // Writes the counters alone and leaves the registered faces untouched, so afterwards
  // fonts_added() need not agree with fonts().size().
  static void set_counters(TextSystem& ts, std::uint64_t added, std::uint64_t generation) {
    ts.fonts_added_ = added;
    ts.font_generation_ = generation;
  }
};

namespace {

const std::string REGULAR = std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf";
const std::string BOLD = std::string(ULVO_FONTS_DIR) + "/NotoSans-Bold.ttf";
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
std::string generated(const char* name) { return std::string(LUMBRA_TEST_FONTS_DIR) + "/" + name; }

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function. An
// unreadable file therefore yields an empty buffer and the test runs on, so the later registration
// failure is a consequence of the path reported here. The limit is 64 MiB.
std::vector<std::uint8_t> read(const std::string& path) {
  auto bytes = platform::fs::read_file(path, 64u << 20);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::move(*bytes) : platform::Bytes{};
}
// Takes its length from the view. Text with embedded zero bytes must come in as a std::string
// built with an explicit length, as the 8-byte "ttcf" header does; a plain literal would end after
// its fourth byte.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(TextSystem, AddFontRefusals) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> data;
    AddFontError error;
  } cases[] = {
      {"a collection, refused before parsing", bytes(std::string("ttcf\0\2\0\0", 8)), AddFontError::Collection},
      {"a real collection header in front of a font", [] {
         // Everything after the first four bytes is still a valid font, so the refusal can only
         // come from the tag.
         auto d = read(REGULAR);
         std::copy_n("ttcf", 4, d.begin());
         return d;
       }(), AddFontError::Collection},
      {"three bytes", bytes("abc"), AddFontError::FaceCount},
      {"nothing", {}, AddFontError::FaceCount},
      {"no family name", read(generated("nonames.ttf")), AddFontError::NoFamily},
      {"units per em of 0: the scaler cannot use it", read(generated("upem0.ttf")), AddFontError::FaceCount},
      {"a face the database takes but the shaper cannot use", read(generated("badmaxp.ttf")), AddFontError::FaceCount},
  };
  for (const auto& c : cases) {
    // Each case runs against an empty system and against one that already holds a font. The second
    // run shows that undoing a failed attempt removes its own faces and not the earlier one.
    for (bool registered : {false, true}) {
      TextSystem ts;
      if (registered) {
        ASSERT_TRUE(ts.add_font(read(REGULAR)));
        // Fills the match cache with one entry, so that a refusal which wrongly cleared it would
        // be seen below.
        ts.font_system().get_font_matches(lumbra_text::attrs::Attrs{});
        ASSERT_EQ(ts.font_system().font_match_cache_len(), 1u);
      }
      // Serves as the expected value for the face list, both counters, the live buffers and the
      // match cache, since each stands at 0 or 1 before the attempt and must stay there.
      const std::size_t faces = registered ? 1 : 0;
      auto r = ts.add_font(c.data);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
      EXPECT_EQ(ts.fonts().size(), faces) << c.name;
      EXPECT_EQ(ts.font_system().db().len(), faces) << c.name << ": the faces of the attempt are removed";
      EXPECT_EQ(ts.fonts_added(), faces);
      EXPECT_EQ(ts.font_generation(), faces);
      EXPECT_EQ(ts.live_font_buffers(), faces);
      EXPECT_EQ(ts.font_system().font_match_cache_len(), faces) << c.name << ": a refusal keeps the ranked candidates";
    }
  }
  EXPECT_EQ(display(AddFontError::Collection), "font collections are not supported");
}

TEST(TextSystem, NumbersCountSuccessfulRegistrations) {
  TextSystem ts;
  EXPECT_EQ(ts.add_font(read(REGULAR)).value(), 0u);
  // The refusal sits between two successes to show that it uses up no number: the results run 0,
  // refused, 1, 2.
  EXPECT_FALSE(ts.add_font(bytes("abc")));
  EXPECT_EQ(ts.add_font(read(BOLD)).value(), 1u);
  EXPECT_EQ(ts.add_font(read(generated("nozero.ttf"))).value(), 2u);
  EXPECT_EQ(ts.fonts_added(), 3u);
  EXPECT_EQ(ts.font_generation(), 3u);
  EXPECT_EQ(ts.live_font_buffers(), 3u);
  ASSERT_EQ(ts.fonts().size(), 3u);
  EXPECT_EQ(ts.fonts()[0], (FontInfo{"Noto Sans", 0, ZeroAdvance{572, 1000}}));
  // Regular and bold share one family name, so the number is what tells the two entries apart.
  EXPECT_EQ(ts.fonts()[1], (FontInfo{"Noto Sans", 1, ZeroAdvance{572, 1000}}));
  EXPECT_EQ(ts.fonts()[2], (FontInfo{"No Zero", 2, std::nullopt})) << "no glyph for \"0\"";
  EXPECT_EQ(ts.face_ids().size(), 3u);
  EXPECT_LT(ts.face_ids()[0], ts.face_ids()[1]);
  EXPECT_FALSE(ts.font_bindings().default_family) << "no operation sets the bindings";
}

// A font compiled into a program is read where it lies: the face's bytes are the caller's, and
// the same checks refuse what is no single usable face.
TEST(TextSystem, AStaticFontIsReadInPlace) {
  // Declared before the TextSystem so that it is destroyed after it: the registered face points
  // into this buffer, which must neither be freed nor reallocated while the face is in use.
  const std::vector<std::uint8_t> regular = read(REGULAR);
  const std::vector<std::uint8_t> collection = bytes(std::string("ttcf\0\2\0\0", 8));
  TextSystem ts;
  EXPECT_EQ(ts.add_static_font(collection).error(), AddFontError::Collection);
  EXPECT_EQ(ts.add_static_font(std::span(regular).first(3)).error(), AddFontError::FaceCount);
  ASSERT_EQ(ts.add_static_font(regular).value(), 0u);
  ASSERT_EQ(ts.fonts().size(), 1u);
  EXPECT_EQ(ts.fonts()[0], (FontInfo{"Noto Sans", 0, ZeroAdvance{572, 1000}}));
  const auto* face = ts.font_system().db().face(ts.face_ids().at(0));
  ASSERT_TRUE(face && face->data);
  // Equal addresses, not just equal contents, prove that no copy was made.
  EXPECT_EQ(face->data->data(), regular.data());
  EXPECT_EQ(face->data->size(), regular.size());
  EXPECT_EQ(ts.live_font_buffers(), 1u);
  EXPECT_NE(ts.metrics_em("Noto Sans", 400, 0, 16), (EmMetrics{0.8f, 0.2f, 0.2f})) << "the face is used";
}

TEST(TextSystem, CountersRunOut) {
  TextSystem ts;
  // The cast comes before the addition because UINT32_MAX + 1 in 32 bits would wrap to 0. The
  // count 4294967296 no longer fits a 32-bit font number, so registration is refused.
  TextSystemTestAccess::set_counters(ts, std::uint64_t{UINT32_MAX} + 1, 5);
  EXPECT_EQ(ts.add_font(read(REGULAR)).error(), AddFontError::TooManyFonts);
  TextSystemTestAccess::set_counters(ts, UINT32_MAX, 5);
  EXPECT_EQ(ts.add_font(read(REGULAR)).value(), UINT32_MAX) << "the last number that fits";
  // Here the count of 7 leaves plenty of room and the generation is what cannot be raised any
  // further, so either counter alone is enough to refuse.
  TextSystemTestAccess::set_counters(ts, 7, UINT64_MAX);
  EXPECT_EQ(ts.add_font(read(BOLD)).error(), AddFontError::TooManyFonts);
  // Only the middle attempt added a face.
  EXPECT_EQ(ts.fonts().size(), 1u);
}

TEST(TextSystem, MetricsPerEm) {
  TextSystem ts;
  EXPECT_EQ(ts.metrics_em("Noto Sans", 400, 0, 16), (EmMetrics{0.8f, 0.2f, 0.2f})) << "no fonts";
  EXPECT_EQ(ts.metrics_cache_len(), 1u) << "the no-font answer is cached too";

  ts.add_font(read(REGULAR)).value();
  EXPECT_EQ(ts.metrics_cache_len(), 0u) << "a registration empties the cache";
  ts.add_font(read(DEJAVU)).value();
  ts.add_font(read(generated("typo.ttf"))).value();
  // metrics_em compares the family name byte for byte, so "noto sans" gets the same fallback as an
  // unknown family. Matching without regard to case happens in used_line_height, tested further
  // down.
  const struct {
    const char* family;
    EmMetrics want;
  } cases[] = {
      {"Noto Sans", {1.069f, 0.293f, 0.0f}},
      {"DejaVu Sans", {1901.0f / 2048, 483.0f / 2048, 0.0f}},  // hhea, not typo
      {"Typo Metrics", {0.7f, 0.3f, 0.1f}},                   // typo: USE_TYPO_METRICS
      {"noto sans", {0.8f, 0.2f, 0.2f}},                      // exact bytes here
      {"Unknown", {0.8f, 0.2f, 0.2f}},
  };
  for (const auto& c : cases) {
    EmMetrics m = ts.metrics_em(c.family, 400, 0, 16);
    EXPECT_FLOAT_EQ(m.ascent, c.want.ascent) << c.family;
    EXPECT_FLOAT_EQ(m.descent, c.want.descent) << c.family;
    EXPECT_FLOAT_EQ(m.line_gap, c.want.line_gap) << c.family;
  }
}

TEST(TextSystem, MetricsCacheEmptiesAtItsBound) {
  TextSystem ts;
  // The size is part of the cache key, so sizes 1 to 256 make 256 distinct entries even with no
  // font registered.
  for (int i = 0; i < 256; ++i) ts.metrics_em("Noto Sans", 400, 0, float(i + 1));
  EXPECT_EQ(ts.metrics_cache_len(), 256u);
  // Size 1 was the loop's first key. Were it counted as new, the full cache would be emptied and
  // the length would drop to 1.
  ts.metrics_em("Noto Sans", 400, 0, 1.0f);
  EXPECT_EQ(ts.metrics_cache_len(), 256u) << "a cached key is answered from the cache";
  ts.metrics_em("Noto Sans", 400, 0, 999.0f);
  EXPECT_EQ(ts.metrics_cache_len(), 1u) << "the 257th key empties the cache before it is stored";
}

// Leaves the family at its default, which with no binding set resolves to the first registered
// font.
style::ComputedStyle with_line_height(style::LineHeight lh, float size = 16) {
  style::ComputedStyle s;
  s.line_height = lh;
  s.font_size = size;
  return s;
}

TEST(TextSystem, UsedLineHeight) {
  TextSystem empty;
  // The fallback metrics add up to 1.2 em, line gap included: 16 * (0.8 + 0.2 + 0.2) = 19.2. A
  // pixel height ignores the font size, and a number multiplies it: 1.5 * 16 = 24.
  EXPECT_FLOAT_EQ(empty.used_line_height(with_line_height(style::LineHeight::Normal())), 19.2f);
  EXPECT_FLOAT_EQ(empty.used_line_height(with_line_height(style::LineHeight::Px(20))), 20.0f);
  EXPECT_FLOAT_EQ(empty.used_line_height(with_line_height(style::LineHeight::Number(1.5f))), 24.0f);

  TextSystem ts;
  ts.add_font(read(REGULAR)).value();
  ts.add_font(read(DEJAVU)).value();
  EXPECT_FLOAT_EQ(ts.used_line_height(with_line_height(style::LineHeight::Normal())), 16 * (1.069f + 0.293f));
  EXPECT_FLOAT_EQ(ts.used_line_height(with_line_height(style::LineHeight::Number(2), 10)), 20.0f);
  auto dejavu = with_line_height(style::LineHeight::Normal(), 20);
  dejavu.font_family = style::FontFamily::Named("dejavu sans");  // matched ASCII case-insensitively
  // 20 * 2384 / 2048 is about 23.28, against 27.24 for Noto Sans at the same size, so the result
  // shows which font was chosen.
  EXPECT_FLOAT_EQ(ts.used_line_height(dejavu), 20 * (1901.0f + 483.0f) / 2048);
  auto unknown = with_line_height(style::LineHeight::Normal(), 20);
  unknown.font_family = style::FontFamily::Named("Unknown");  // the first font stands in
  EXPECT_FLOAT_EQ(ts.used_line_height(unknown), 20 * (1.069f + 0.293f));
}

TEST(TextSystem, AnswersTheDeclarationParser) {
  TextSystem ts;
  // The queries go through the interface the parser sees, while fonts are added on the object
  // behind it; the reference reflects registrations made after it was taken.
  const style::FontRegistry& registry = ts;
  EXPECT_TRUE(registry.empty());
  EXPECT_FALSE(registry.matched(style::FontFamily::Default()));
  ts.add_font(read(REGULAR)).value();
  ts.add_font(read(generated("nozero.ttf"))).value();
  EXPECT_FALSE(registry.empty());
  auto noto = registry.matched(style::FontFamily::Named("NOTO SANS"));
  ASSERT_TRUE(noto && noto->zero_advance);
  EXPECT_EQ(noto->zero_advance->advance, 572);
  EXPECT_EQ(noto->zero_advance->units_per_em, 1000);
  auto no_zero = registry.matched(style::FontFamily::Named("No Zero"));
  ASSERT_TRUE(no_zero);
  // A match without a zero advance is a different answer from no match, so callers have to check
  // both levels.
  EXPECT_FALSE(no_zero->zero_advance);
  EXPECT_FALSE(registry.matched(style::FontFamily::Generic(style::GenericFamily::Monospace)));
}

TEST(FontBindings, Matched) {
  using style::FontFamily;
  using style::GenericFamily;
  // The first and last entries are equal when case is ignored, and the earlier one must win.
  auto fonts = std::vector<FontInfo>{{"Noto Sans", 0, {}}, {"SERIF", 1, {}}, {"DejaVu Sans", 2, {}}, {"noto sans", 3, {}}};
  bindings::FontBindings none;
  // The first field binds the default family and the second binds serif. The serif binding leads
  // to font 0 although font 1 is literally named "SERIF", so a binding goes before a literal name.
  bindings::FontBindings bound{"DejaVu Sans", "Noto Sans", "Missing", std::nullopt};
  const struct {
    const bindings::FontBindings* b;
    FontFamily family;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {&none, FontFamily::Default(), 0},
      {&bound, FontFamily::Default(), 2},
      {&none, FontFamily::Named("NOTO SANS"), 0},
      {&none, FontFamily::Named("Noto"), std::nullopt},
      {&none, FontFamily::Generic(GenericFamily::Serif), 1},  // literally named "serif"
      {&none, FontFamily::Generic(GenericFamily::SansSerif), std::nullopt},
      {&bound, FontFamily::Generic(GenericFamily::Serif), 0},
      {&bound, FontFamily::Generic(GenericFamily::SansSerif), std::nullopt},  // bound to nothing there
      {&bound, FontFamily::Generic(GenericFamily::Monospace), std::nullopt},
  };
  for (const auto& c : cases) {
    const FontInfo* f = c.b->matched(c.family, fonts);
    EXPECT_EQ(f ? std::optional(f->number) : std::nullopt, c.want) << c.family.name << int(c.family.kind);
  }
  bindings::FontBindings stale{"Gone", std::nullopt, std::nullopt, std::nullopt};
  // Only the default family falls back to the first font. A generic bound to a missing name, such
  // as "Missing" above, matches nothing.
  EXPECT_EQ(stale.matched(FontFamily::Default(), fonts)->number, 0u) << "a binding that matches nothing";
  EXPECT_EQ(none.matched(FontFamily::Default(), {}), nullptr);
}

TEST(Underline, FromThePostTableOrTheDefaults) {
  TextSystem ts;
  ts.add_font(read(REGULAR)).value();
  ts.add_font(read(DEJAVU)).value();
  auto& fs = ts.font_system();
  // Without a usable face the offset is size / 8, so 10 gives 1.25. With one it scales from the
  // font's own values, 0.1 em for Noto Sans. Offsets keep their fractions, while the thicknesses
  // expected here are whole and never below 1, even at size 0.5.
  const struct {
    std::optional<std::size_t> font;
    float size;
    Underline want;
  } cases[] = {
      {std::nullopt, 10, {1.25f, 1}}, {std::nullopt, 40, {5, 3}}, {std::nullopt, 0.5f, {0.0625f, 1}},
      {0, 20, {2, 1}},                {0, 40, {4, 2}},            {1, 20, {40.0f * 20 / 2048, 1}},
  };
  for (const auto& c : cases) {
    // 999 stands for a face that is not registered, which selects the defaults.
    lumbra_text::font::FaceId id = c.font ? ts.face_ids()[*c.font] : lumbra_text::font::FaceId{999};
    Underline u = underline_metrics(fs, id, 400, c.size);
    EXPECT_FLOAT_EQ(u.offset, c.want.offset) << c.size;
    EXPECT_FLOAT_EQ(u.thickness, c.want.thickness) << c.size;
  }
}

TEST(Whitespace, CollapsesUnlessPreserved) {
  using style::WhiteSpace;
  // Collapsing turns each run into one space and drops it at both ends, so "  a \t b\n" becomes "a
  // b". Text with nothing left gives nullopt rather than an empty string, and so does empty input
  // under Pre.
  const struct {
    const char* text;
    WhiteSpace ws;
    std::optional<std::string> want;
  } cases[] = {
      {"  a \t b\n", WhiteSpace::Normal, "a b"}, {" \n\r\f\t ", WhiteSpace::Normal, std::nullopt},
      {" \n ", WhiteSpace::NoWrap, std::nullopt}, {" \n ", WhiteSpace::Pre, " \n "},
      {" x ", WhiteSpace::PreWrap, " x "},        {"", WhiteSpace::Pre, std::nullopt},
      {"a\u00a0b", WhiteSpace::Normal, "a\u00a0b"},  // no-break space is no separator
  };
  for (const auto& c : cases) EXPECT_EQ(process_whitespace(c.text, c.ws), c.want) << c.text;
}

}  // namespace
}  // namespace ulvo::text
