// Shaping of paragraphs with the system's fonts: spans and words, tabs, the ligature probe, font
// fallback, decorations, basic shaping, and agreement with HarfBuzz's own hb-shape.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "shape_native.hpp"
#include "lumbra_text/font/system.hpp"
#include "lumbra_text/shape.hpp"

namespace shape_tests {
namespace {

using namespace lumbra_text;
using shape::ShapeGlyph;
using shape::ShapeLine;
using shape::Shaping;

// Shapes short texts through ShapeLine::build with font systems that hold just the listed font
// files, and checks the spans, words and glyphs that come out. Each test makes its own Fonts;
// shape() fills a new ShapeLine per call but keeps using the same font system, so plans and shaped
// runs cached by one call are there for the next. glyphs_of() and words_of() flatten a line into
// values that can be compared. Glyph ranges are UTF-8 byte offsets, and advances are fractions of
// an em. The last test runs the hb-shape program and holds its output against both a direct
// shape_fallback call and the whole pipeline.
const std::string NOTO_HEBREW = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
const std::string NOTO_ARABIC = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
const std::string NOTO_DEVANAGARI = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
const std::string NOTO_THAI = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
const std::string FIRA_CODE = "/usr/share/fonts/truetype/firacode/FiraCode-Regular.ttf";

// A font system over the files, with the attributes of the first one's family.
struct Fonts {
  font::system::FontSystem fs = lumbra_text::testing::empty_system();
  // Tests read ids[0] and ids[1] as the faces of the first and second path, so the order of the
  // paths matters.
  std::vector<font::FaceId> ids;
  std::string family;

  explicit Fonts(const std::vector<std::string>& paths) {
    ids = lumbra_text::testing::load(fs, paths);
    // With no face loaded the family stays empty and construction still succeeds; a test that
    // needs the face has to check ids itself.
    if (!ids.empty()) family = fs.db().face(ids[0])->families.at(0);
  }
  // Returns a new value at each call, so a test can change its copy without touching later shapes.
  attrs::Attrs attrs() const { return lumbra_text::testing::family_attrs(family); }
  // Gives the whole text one set of attributes. Before "::" only namespaces, types and templates
  // are looked up, so attrs::AttrsList finds the namespace although the member function attrs()
  // has the same name.
  ShapeLine shape(std::string_view text, Shaping mode = Shaping::Advanced, std::uint16_t tab_width = 8) {
    return shape(text, attrs::AttrsList(attrs()), mode, tab_width);
  }
  ShapeLine shape(std::string_view text, const attrs::AttrsList& list, Shaping mode = Shaping::Advanced,
                  std::uint16_t tab_width = 8) {
    // Nothing carries over from an earlier line; what calls do share is the scratch and the caches
    // inside fs.
    ShapeLine line;
    ShapeLine::build(line, fs, text, list, mode, tab_width);
    return line;
  }
};

// The words of every span as their texts ("_" for a blank word).
std::vector<std::vector<std::string>> words_of(const ShapeLine& line, std::string_view text) {
  std::vector<std::vector<std::string>> out;
  for (const auto& span : line.spans) {
    out.emplace_back();
    for (const auto& w : span.words) {
      // Blank words are not merged: the two spaces of "a  b" give two "_" entries.
      if (w.blank) {
        out.back().push_back("_");
        continue;
      }
      // The range is taken over all glyphs because the first one need not hold the lowest byte, as
      // in a right-to-left word. A non-blank word without glyphs would leave lo at SIZE_MAX, and
      // substr would throw.
      std::size_t lo = SIZE_MAX, hi = 0;
      for (const auto& g : span.glyphs_of(w)) {
        lo = std::min<std::size_t>(lo, g.start);
        hi = std::max<std::size_t>(hi, g.end);
      }
      out.back().push_back(std::string(text.substr(lo, hi - lo)));
    }
  }
  return out;
}

// Glyphs come in stored order, which is not byte order when a right-to-left span sits in a
// left-to-right line. They are copied, so the result stays valid when the line passed in is a
// temporary.
std::vector<ShapeGlyph> glyphs_of(const ShapeLine& line) {
  std::vector<ShapeGlyph> out;
  for (const auto& span : line.spans)
    for (const auto& w : span.words)
      for (const auto& g : span.glyphs_of(w)) out.push_back(g);
  return out;
}

TEST(Shape, SpansAndWords) {
  // Noto Sans comes first and so gives the family the texts ask for; the Hebrew face is reached
  // only by fallback.
  Fonts f({lumbra_text::testing::NOTO_REGULAR, NOTO_HEBREW});
  using W = std::vector<std::vector<std::string>>;
  struct Case {
    const char* text;
    // One inner list per span, in the notation of words_of().
    W words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a b", {{"a", "_", "b"}}},
      {"a  b", {{"a", "_", "_", "b"}}},
      {"word ", {{"word", "_"}}},
      {"one-two", {{"one-", "two"}}},
      // Hebrew inside Latin: an odd-level span whose words are stored last to first.
      {"abc \xD7\x90\xD7\x91 \xD7\x92\xD7\x93 def",
       {{"abc", "_"}, {"\xD7\x92\xD7\x93", "_", "\xD7\x90\xD7\x91"}, {"_", "def"}}},
  };
  for (const auto& c : cases) {
    ShapeLine line = f.shape(c.text);
    EXPECT_EQ(words_of(line, c.text), c.words) << c.text;
    // The paragraph's direction follows its first strong character, Latin in these cases; the
    // empty text counts as left-to-right too.
    EXPECT_FALSE(line.rtl) << c.text;
  }
  ShapeLine hebrew = f.shape("abc \xD7\x90\xD7\x91 \xD7\x92\xD7\x93 def");
  ASSERT_EQ(hebrew.spans.size(), 3u);
  EXPECT_EQ(hebrew.spans[1].level, 1);
  // words[0] is the Hebrew word that comes last in the text, as an odd-level span stores its words
  // in reverse.
  EXPECT_EQ(hebrew.spans[1].glyphs_of(hebrew.spans[1].words[0])[0].font_id, f.ids[1]) << "Hebrew comes from the Hebrew face";

  // Here the first strong character is Hebrew, which turns the whole paragraph right-to-left.
  ShapeLine rtl = f.shape("\xD7\x90\xD7\x91 abc");
  EXPECT_TRUE(rtl.rtl);
  // In a right-to-left paragraph every word's glyphs are in logical order.
  auto glyphs = glyphs_of(rtl);
  EXPECT_EQ(glyphs.front().start, 0u);
  // A Hebrew letter takes two bytes in UTF-8, so the second glyph starts at byte 2.
  EXPECT_EQ(glyphs[1].start, 2u);
}

TEST(Shape, EveryByteBelongsToOneCluster) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR, NOTO_HEBREW, NOTO_ARABIC, NOTO_DEVANAGARI});
  // The texts cover combining marks, a right-to-left script and a conjunct. The last one has two
  // bytes that are not valid UTF-8 (FF, and C3 before a space), and these must land in a cluster
  // as well.
  for (std::string text : std::vector<std::string>{"Hello, world", "a\xCC\x88o\xCC\x81 x", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 abc",
                           "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
                           std::string("a\xFF\xC3 b", 5)}) {
    ShapeLine line = f.shape(text);
    std::vector<int> owner(text.size(), 0);
    for (const ShapeGlyph& g : glyphs_of(line)) {
      // These are assertions because the ranges index owner below; a range past the end of the
      // text would write outside it.
      ASSERT_LT(g.start, g.end) << text;
      ASSERT_LE(g.end, text.size()) << text;
    }
    // Clusters, each counted once, tile the text.
    std::vector<std::pair<std::size_t, std::size_t>> clusters;
    for (const ShapeGlyph& g : glyphs_of(line)) clusters.emplace_back(g.start, g.end);
    std::sort(clusters.begin(), clusters.end());
    // Glyphs of one cluster, such as a base and its mark, carry the same range: two glyphs with
    // [0,3) count once. Ranges that merely overlap, such as [0,1) and [0,3), stay separate and
    // give byte 0 a count of 2.
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    for (auto [s, e] : clusters)
      for (std::size_t i = s; i < e; ++i) ++owner[i];
    // A count of 0 is a byte no glyph covers, and 2 or more is a byte claimed by different
    // clusters.
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(owner[i], 1) << text << " byte " << i;
  }
}

TEST(Shape, TabsAdvanceToTheNextStop) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  float space = glyphs_of(f.shape(" "))[0].x_advance;
  ASSERT_GT(space, 0);
  struct Case {
    const char* text;
    // Index of the tab's glyph, equal to the number of spaces before it since a space gives one
    // glyph.
    std::size_t tab_glyph;
    float spaces;
  };
  // Stops lie 8 spaces apart. After 3 spaces the tab covers the remaining 5; after 8 the text
  // already stands on a stop, so the tab goes a full 8 to the next one and not 0.
  for (const Case& c : {Case{"\tx", 0, 8}, Case{"   \tx", 3, 5}, Case{"        \tx", 8, 8}}) {
    auto glyphs = glyphs_of(f.shape(c.text));
    EXPECT_NEAR(glyphs.at(c.tab_glyph).x_advance, c.spaces * space, 1e-5) << c.text;
  }
  auto four = glyphs_of(f.shape("\tx", Shaping::Advanced, 4));
  EXPECT_NEAR(four[0].x_advance, 4 * space, 1e-5);
}

TEST(Shape, LigatureProbeKeepsPunctuationPairsThatFormOneGlyph) {
  // Fira Code draws "->" as an arrow (a contextual alternate); Noto Sans draws two glyphs.
  Fonts fira({FIRA_CODE});
  Fonts noto({lumbra_text::testing::NOTO_REGULAR});
  using W = std::vector<std::vector<std::string>>;
  EXPECT_EQ(words_of(fira.shape("a->b"), "a->b"), (W{{"a->b"}}));
  // With no joined glyph to protect, the text keeps its break after the hyphen, and so falls into
  // two words.
  EXPECT_EQ(words_of(noto.shape("a->b"), "a->b"), (W{{"a-", ">b"}}));
}

TEST(Shape, FallbackMergesTheMissingCharacterFromTheNextFont) {
  // Noto Sans has no snowman; DejaVu Sans has one.
  Fonts f({lumbra_text::testing::NOTO_REGULAR, lumbra_text::testing::DEJAVU});
  // The literal is split because a hex escape takes every hex digit that follows: "\x83b" would be
  // read as one escape. The snowman fills bytes 1 to 3, between the one-byte letters.
  std::string text = "a\xE2\x98\x83" "b";
  auto glyphs = glyphs_of(f.shape(text));
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[0].font_id, f.ids[0]);
  EXPECT_EQ(glyphs[1].font_id, f.ids[1]);
  // Glyph id 0 stands for a missing glyph, so a font id alone would not show that the second face
  // really has the character.
  EXPECT_NE(glyphs[1].glyph_id, 0);
  EXPECT_EQ(glyphs[1].start, 1u);
  EXPECT_EQ(glyphs[1].end, 4u);
  EXPECT_EQ(glyphs[2].font_id, f.ids[0]);

  // Alone, the missing glyph stays: id 0 with the face's missing-glyph advance.
  Fonts alone({lumbra_text::testing::NOTO_REGULAR});
  auto missing = glyphs_of(alone.shape(text));
  ASSERT_EQ(missing.size(), 3u);
  EXPECT_EQ(missing[1].glyph_id, 0);
  EXPECT_GT(missing[1].x_advance, 0);
}

TEST(Shape, DefaultIgnorablesStayAsZeroAdvanceGlyphs) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  // U+200B and U+2060 take three bytes each, so the glyphs start at bytes 0, 1, 4, 5 and 8, and
  // the word joiner is glyph 3 at byte 5.
  auto glyphs = glyphs_of(f.shape("a\xE2\x80\x8B" "b\xE2\x81\xA0" "c"));
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(glyphs[1].x_advance, 0);
  EXPECT_EQ(glyphs[3].x_advance, 0);
  EXPECT_EQ(glyphs[3].start, 5u);
}

TEST(Shape, AttributesReachTheGlyphs) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  attrs::Attrs italic = f.attrs();
  italic.style = attrs::style::ITALIC;
  italic.color_opt = attrs::Color{0xFF0000FF};
  italic.metadata = 7;
  italic.metrics_opt = attrs::CacheMetrics::from(20, 30);
  italic.letter_spacing_opt = attrs::LetterSpacing{0.5f};
  attrs::AttrsList list(f.attrs());
  // Bytes 2 to 4 are "cd", so glyphs[2] is the first styled glyph and glyphs[0] keeps the
  // defaults.
  list.add_span(2, 4, italic);
  auto glyphs = glyphs_of(f.shape("abcdef", list));
  ASSERT_EQ(glyphs.size(), 6u);
  const ShapeGlyph& plain = glyphs[0];
  const ShapeGlyph& styled = glyphs[2];
  EXPECT_FALSE(plain.cache_key_flags.contains(glyph_cache::CacheKeyFlags::FAKE_ITALIC));
  EXPECT_TRUE(styled.cache_key_flags.contains(glyph_cache::CacheKeyFlags::FAKE_ITALIC))
      << "no italic face: the regular one is slanted";
  EXPECT_EQ(styled.color_opt, attrs::Color{0xFF0000FF});
  EXPECT_EQ(styled.metadata, 7u);
  EXPECT_EQ(styled.metrics_opt, (buffer::Metrics{20, 30}));
  auto base = glyphs_of(f.shape("c"));
  // Letter spacing is in em and is added to the glyph's own advance, here that of a "c" shaped
  // alone with the default attributes.
  EXPECT_NEAR(styled.x_advance, base[0].x_advance + 0.5f, 1e-5);
  EXPECT_GT(plain.ascent, 0.9f);
  EXPECT_GT(plain.descent, 0.2f) << "the descender is a positive distance";
}

TEST(Shape, PlaceholdersAdvanceByTheirSpacingAlone) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  const struct {
    const char* name;
    const char* text;
    Shaping mode;
    float spacing;
  } cases[] = {
      {"object replacement, advanced", "\xEF\xBF\xBC", Shaping::Advanced, 64000},
      {"object replacement, basic", "\xEF\xBF\xBC", Shaping::Basic, 64000},
      {"a letter, advanced", "W", Shaping::Advanced, 0.25f},
      {"a letter, basic", "W", Shaping::Basic, 0.25f},
      {"no spacing", "\xEF\xBF\xBC", Shaping::Advanced, 0},
  };
  for (const auto& k : cases) {
    attrs::Attrs box = f.attrs();
    box.letter_spacing_opt = attrs::LetterSpacing{k.spacing};
    // With this flag the letter spacing replaces the glyph's advance instead of being added to it.
    box.advance_is_spacing = true;
    attrs::AttrsList list(f.attrs());
    list.add_span(0, std::string_view(k.text).size(), box);
    auto own = glyphs_of(f.shape(k.text, k.mode));
    ASSERT_EQ(own.size(), 1u) << k.name;
    EXPECT_GT(own[0].x_advance, 0) << k.name << ": the face's glyph has an advance of its own";
    auto placed = glyphs_of(f.shape(k.text, list, k.mode));
    ASSERT_EQ(placed.size(), 1u) << k.name;
    // Compared exactly: nothing of the face's own advance may remain, and a spacing of 0 must give
    // an advance of 0.
    EXPECT_EQ(placed[0].x_advance, k.spacing) << k.name;
  }
  // Spans that differ only in the flag stay apart.
  attrs::Attrs a = f.attrs(), b = f.attrs();
  b.advance_is_spacing = true;
  attrs::AttrsList list(a);
  list.add_span(0, 1, b);
  EXPECT_EQ(list.get_span(0).advance_is_spacing, true);
  EXPECT_EQ(list.get_span(1).advance_is_spacing, false);
}

TEST(Shape, DecorationsCarryFontMetricsInEm) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  attrs::Attrs under = f.attrs();
  under.text_decoration.underline = attrs::UnderlineStyle::Single;
  attrs::AttrsList list(f.attrs());
  list.add_span(0, 2, under);
  list.add_span(6, 8, under);
  ShapeLine line = f.shape("aa bb cc", list);
  // Decorated and plain text share one span, so a change of decoration does not split it; the
  // undecorated "bb" between the two ranges is what makes two records.
  ASSERT_EQ(line.spans.size(), 1u);
  const auto& decorations = line.spans[0].decorations;
  ASSERT_EQ(decorations.size(), 2u);
  EXPECT_EQ(decorations[0].start, 0u);
  EXPECT_EQ(decorations[0].end, 2u);
  EXPECT_EQ(decorations[1].start, 6u);
  // Noto Sans: post underline position -100, thickness 50 at 1000 units per em.
  EXPECT_FLOAT_EQ(decorations[0].data.underline_offset, -0.1f);
  EXPECT_FLOAT_EQ(decorations[0].data.underline_thickness, 0.05f);
  EXPECT_GT(decorations[0].data.ascent, 0.9f);

  EXPECT_TRUE(f.shape("aa bb").spans[0].decorations.empty()) << "nothing decorated, nothing recorded";
}

TEST(Shape, BasicModeMapsEveryCharacterToOneGlyph) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  // "office" forms a ligature in advanced shaping but not in basic shaping.
  auto advanced = glyphs_of(f.shape("office"));
  auto basic = glyphs_of(f.shape("office", Shaping::Basic));
  EXPECT_LT(advanced.size(), 6u);
  ASSERT_EQ(basic.size(), 6u);
  auto font = f.fs.get_font(f.ids[0], 400);
  for (std::size_t i = 0; i < basic.size(); ++i) {
    // The literal is indexed by character, which equals the glyph index here since basic shaping
    // gives one glyph per character.
    EXPECT_EQ(basic[i].glyph_id, *font->glyph_for(U"office"[i]));
    EXPECT_EQ(basic[i].start, i);
    EXPECT_EQ(basic[i].end, i + 1);
  }
  // The font's advance is in design units, 1000 to the em for Noto Sans, while the glyph's is in
  // em.
  EXPECT_FLOAT_EQ(basic[0].x_advance, font->advance(basic[0].glyph_id) / 1000.0f);
}

TEST(Shape, ShapePlansAreCachedPerFaceUpToSix) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR});
  // The lines are thrown away; these calls matter for the plans they leave in the scratch.
  f.shape("abc");
  f.shape("xyz");
  EXPECT_EQ(f.fs.shape_buffer().shape_plan_count(), 1u) << "one face, one script, one direction: one plan";
  attrs::Attrs a = f.attrs();
  // Eight values of one feature ask for eight different plans on top of the one already cached.
  // That makes nine, more than the cache may hold, so the count has to stop at the maximum.
  for (std::uint32_t v = 0; v < 8; ++v) {
    a.font_features.features.clear();
    a.font_features.set(attrs::FeatureTag::of("kern"), v);
    f.shape("abc", attrs::AttrsList(a));
  }
  EXPECT_EQ(f.fs.shape_buffer().shape_plan_count(), shape::ShapeBuffer::SHAPE_PLANS_MAX);
}

// A very long paragraph leaves none of its per-character storage in the scratch (it would stay
// for as long as the font system), and shaping it again after that gives the same line.
TEST(Shape, ScratchKeepsNoStorageOfALongParagraph) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR, NOTO_HEBREW});
  std::string text;
  while (text.size() < 100000) text += "words layout ";
  // A Hebrew word at the end gives the long Latin paragraph both directions.
  text += "\u05E9\u05DC\u05D5\u05DD";
  const ShapeLine line = f.shape(text);
  ASSERT_FALSE(line.spans.empty());
  // Kept, that paragraph's levels, breaks and UTF-16 copies would take 1.4 MB.
  EXPECT_LT(f.fs.shape_buffer().native().storage_bytes(), std::size_t{1} << 19);
  // Shapes the long text once more after its storage was given up, so the buffers have to grow
  // again without changing the result.
  EXPECT_EQ(f.shape(text), line);
  // The short paragraph has to come last: the storage read below is then that of an ordinary text.
  EXPECT_EQ(f.shape("words \u05E9\u05DC\u05D5\u05DD"), f.shape("words \u05E9\u05DC\u05D5\u05DD"));
  EXPECT_GT(f.fs.shape_buffer().native().storage_bytes(), 0u) << "an ordinary paragraph's storage stays";
}

// Words shaped before come back from the scratch's cache with the attributes of where they
// stand now, exactly as shaping them anew gives them; other features or another direction are
// other entries.
TEST(Shape, RunsShapedBeforeEqualRunsShapedAnew) {
  Fonts f({lumbra_text::testing::NOTO_REGULAR, NOTO_HEBREW});
  // The second "AVA" starts at byte 9: "AVA" 3, a space, "sees" 4 and a space.
  const std::string text = "AVA sees AVA\tsees \u05E9\u05DC\u05D5\u05DD AVA \u05E9\u05DC\u05D5\u05DD";
  attrs::AttrsList list(f.attrs());
  attrs::Attrs red = f.attrs();
  red.color_opt = attrs::Color{0xFF0000FF};
  red.metadata = 7;
  list.add_span(9, 12, red);  // the second "AVA"
  f.fs.shape_buffer().forget_shaped_runs();
  const ShapeLine fresh = f.shape(text, list);
  EXPECT_GT(f.fs.shape_buffer().shaped_run_count(), 0u);
  EXPECT_EQ(f.shape(text, list), fresh) << "every word from the cache";
  // The text is ASCII up to the Hebrew and gives one glyph per character, so glyph 9 is the "A" at
  // byte 9.
  const auto glyphs = glyphs_of(fresh);
  EXPECT_EQ(glyphs[0].x_advance, glyphs[9].x_advance) << "one entry for both AVA";
  EXPECT_EQ(glyphs[9].metadata, 7u);
  EXPECT_EQ(glyphs[0].metadata, 0u);

  attrs::Attrs unkerned = f.attrs();
  unkerned.font_features.set(attrs::FeatureTag::of("kern"), 0);
  // A kerned "AVA" is already cached at this point. If the features were not part of the entry's
  // key, that one would come back, and the comparison after the cache is emptied would fail.
  const ShapeLine kept = f.shape("AVA", attrs::AttrsList(unkerned));
  f.fs.shape_buffer().forget_shaped_runs();
  EXPECT_EQ(kept, f.shape("AVA", attrs::AttrsList(unkerned)));
  EXPECT_NE(glyphs_of(kept)[0].x_advance, glyphs[0].x_advance) << "kerned and unkerned are apart";
}

// hb-shape, HarfBuzz's own command-line shaper, over the code points of a text.
struct HbGlyph {
  // Glyph id and cluster. The cluster is a UTF-8 byte offset because of --utf8-clusters, so it can
  // be compared with ShapeGlyph::start.
  unsigned g, cl;
  // Offsets and advances in the font's design units, which is why the test scales its em values
  // before comparing.
  int dx, dy, ax, ay;
  friend bool operator==(const HbGlyph&, const HbGlyph&) = default;
};

// Builds a command line, runs it through the shell and picks the glyphs out of its JSON. Gives
// nullopt when the process cannot be started, exits with an error or prints nothing.
std::optional<std::vector<HbGlyph>> hb_shape(const std::string& font, const std::u32string& text,
                                             const std::string& features) {
  // Glyph names are turned off because the pattern below expects "g" to be a number.
  std::string command = "hb-shape --no-glyph-names --utf8-clusters --output-format=json --font-file=" + font;
  if (!features.empty()) command += " --features=" + features;
  command += " --unicodes=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char buf[16];
    // Gives lists such as "U+0041,U+0056". Four digits are the minimum, so an emoji prints as
    // U+1F600; a comma, "U+", eight digits and the terminator still fit in the buffer.
    std::snprintf(buf, sizeof buf, "%sU+%04X", i ? "," : "", static_cast<unsigned>(text[i]));
    command += buf;
  }
  command += " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  // Closed by hand to get the exit status, which the deleter would drop. release() gives up the
  // pointer first, so the pipe is not closed a second time.
  if (pclose(pipe.release()) != 0 || out.empty()) return std::nullopt;
  std::vector<HbGlyph> glyphs;
  // Matches the keys in exactly this order, with a sign allowed on offsets and advances only. An
  // object of another form is passed over, which leaves the list short.
  std::regex item(R"(\{"g":(\d+),"cl":(\d+),"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+),"ay":(-?\d+)\})");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    glyphs.push_back(HbGlyph{unsigned(std::stoul(m[1])), unsigned(std::stoul(m[2])), std::stoi(m[3]), std::stoi(m[4]),
                             std::stoi(m[5]), std::stoi(m[6])});
  }
  return glyphs;
}

// Encodes by the size of the code point: U+05E9 gives D7 (C0 | 17) and A9 (80 | 29). The byte
// offsets of the result are what hb-shape's clusters are compared with.
std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(Shape, AgreesWithHbShape) {
  struct Sample {
    const char* name;
    std::string font;
    std::u32string text;
    std::string features;  // hb-shape's syntax
    // The same settings as the string above, for this package's shaper; the two must be changed
    // together or the outputs differ.
    std::vector<attrs::Feature> ours;
  };
  const std::vector<Sample> samples = {
      {"Latin with kerning and ligatures", lumbra_text::testing::NOTO_REGULAR, U"AVATAR office, Wolf!", "", {}},
      {"Latin without kerning", lumbra_text::testing::NOTO_REGULAR, U"AVATAR", "kern=0", {{attrs::FeatureTag::of("kern"), 0}}},
      {"Arabic", NOTO_ARABIC, U"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", "", {}},
      {"Hebrew with points", NOTO_HEBREW, U"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", "", {}},
      {"Devanagari", NOTO_DEVANAGARI, U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0915\u094D\u0937", "", {}},
      {"Thai", NOTO_THAI, U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", "", {}},
      {"emoji with a skin tone and a joiner sequence", lumbra_text::testing::NOTO_EMOJI,
       U"\U0001F600\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467", "", {}},
      {"code ligatures", FIRA_CODE, U"a->b != c", "", {}},
      {"code ligatures off", FIRA_CODE, U"a->b != c", "calt=0", {{attrs::FeatureTag::of("calt"), 0}}},
  };
  for (const auto& s : samples) {
    auto expected = hb_shape(s.font, s.text, s.features);
    // Skipping returns from the test, so the samples after this one are not run either.
    if (!expected) GTEST_SKIP() << "hb-shape (libharfbuzz-bin) is not installed";
    Fonts f({s.font});
    ASSERT_FALSE(f.ids.empty()) << s.name;
    attrs::Attrs a = f.attrs();
    for (const auto& feat : s.ours) a.font_features.features.push_back(feat);
    attrs::AttrsList list(a);
    std::string text = utf8(s.text);

    // The run as one piece, as hb-shape shapes it.
    bool rtl = s.font == NOTO_ARABIC || s.font == NOTO_HEBREW;
    auto font = f.fs.get_font(f.ids[0], 400);
    float upem = float(font->metrics().units_per_em);
    std::vector<ShapeGlyph> glyphs;
    // The range covers the whole text, and a non-empty result would mean characters the face could
    // not supply.
    auto missing = shape::shape_fallback(f.fs.shape_buffer(), glyphs, *font, text, list, 0, text.size(), rtl);
    EXPECT_TRUE(missing.empty()) << s.name;
    std::vector<HbGlyph> got;
    for (const auto& g : glyphs)
      got.push_back(HbGlyph{g.glyph_id, unsigned(g.start), int(std::lround(g.x_offset * upem)),
                            int(std::lround(g.y_offset * upem)), int(std::lround(g.x_advance * upem)),
                            int(std::lround(g.y_advance * upem))});
    EXPECT_EQ(got, *expected) << s.name;

    // Through the whole pipeline (bidi spans, words): the same glyphs and advances, in logical
    // order (a right-to-left paragraph keeps its words' glyphs reversed).
    std::vector<std::pair<unsigned, int>> pipeline, reference;
    // Only glyph ids and advances are compared on this path; clusters and offsets were checked on
    // the direct call.
    for (const ShapeGlyph& g : glyphs_of(f.shape(text, list)))
      pipeline.emplace_back(g.glyph_id, int(std::lround(g.x_advance * upem)));
    for (const auto& g : *expected) reference.emplace_back(g.g, g.ax);
    // HarfBuzz gives a right-to-left run in visual order, last character first, so it is turned
    // round to match the logical order of the pipeline.
    if (rtl) std::reverse(reference.begin(), reference.end());
    EXPECT_EQ(pipeline, reference) << s.name;
  }
}

}  // namespace
}  // namespace shape_tests
