// Wrapping, indentation, reordering and alignment of shaped paragraphs. The paragraphs are built
// by hand: every character is one glyph 0.1 em wide (10 px at 100 px), a space a blank word, so
// the widths are plain to read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumbra_text/layout.hpp"
#include "lumbra_text/shape.hpp"

namespace wrap_tests {
namespace {

using namespace lumbra_text;
using buffer::Align;
using buffer::Wrap;
using layout::LayoutLine;
using shape::ShapeGlyph;
using shape::ShapeLine;
using shape::ShapeSpan;
using shape::ShapeWord;

constexpr float SIZE = 100;

struct SpanText {
  std::string text;
  std::uint8_t level = 0;
};

// Words split at spaces; a '+' glyph joins the cluster of the glyph before it (a combining mark).
// Upper-case letters are 0.2 em wide. Spans are given in logical order and stored as shaping
// stores them.
ShapeLine paragraph(const std::vector<SpanText>& spans, bool rtl = false) {
  ShapeLine line;
  line.rtl = rtl;
  std::size_t at = 0;
  for (const auto& st : spans) {
    ShapeSpan span;
    span.level = st.level;
    ShapeWord word;
    auto flush = [&] {
      word.count = static_cast<std::uint32_t>(span.glyphs.size() - word.first);
      if (word.count != 0) span.words.push_back(word);
      word = ShapeWord{static_cast<std::uint32_t>(span.glyphs.size())};
    };
    for (char c : st.text) {
      ShapeGlyph g;
      g.start = at;
      g.end = at + 1;
      g.x_advance = c >= 'A' && c <= 'Z' ? 0.2f : 0.1f;
      g.ascent = 0.8f;
      g.descent = 0.2f;
      g.glyph_id = static_cast<std::uint16_t>(c);
      const bool in_word = span.glyphs.size() > word.first;
      if (c == ' ') {
        flush();
        word.blank = true;
        span.glyphs.push_back(g);
        flush();
      } else if (c == '+' && in_word) {
        g.start = span.glyphs.back().start;
        for (std::size_t k = word.first; k < span.glyphs.size(); ++k)
          if (span.glyphs[k].start == g.start) span.glyphs[k].end = g.end;
        span.glyphs.push_back(g);
      } else {
        span.glyphs.push_back(g);
      }
      ++at;
    }
    flush();
    // The shaper gives a right-to-left run's glyphs in visual order; a right-to-left paragraph
    // stores every word's glyphs reversed.
    for (const auto& w : span.words) {
      const auto glyphs = span.glyphs_of(w);
      if (st.level & 1) std::reverse(glyphs.begin(), glyphs.end());
      if (rtl) std::reverse(glyphs.begin(), glyphs.end());
    }
    if (((st.level & 1) != 0) != rtl) std::reverse(span.words.begin(), span.words.end());
    line.spans.push_back(span);
  }
  return line;
}

layout::Lines lay_out(const ShapeLine& line, std::optional<float> width, Wrap wrap,
                                std::optional<Align> align = std::nullopt, float indent = 0, bool snap = false) {
  shape::ShapeBuffer scratch;
  layout::Lines out;
  line.layout_to_buffer_indented(scratch, SIZE, width, wrap, align, out, indent, snap);
  return out;
}

// The characters of a line's glyphs in placing order.
std::string glyphs_of(const LayoutLine& l) {
  std::string s;
  for (const auto& g : l.glyphs) s += static_cast<char>(g.glyph_id);
  return s;
}

std::vector<std::string> lines_of(const layout::Lines& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(glyphs_of(l));
  return out;
}

struct WrapCase {
  const char* name;
  const char* text;
  Wrap wrap;
  float width;
  std::vector<std::string> lines;
  std::vector<float> widths;
};

TEST(Wrap, WordsGlyphsAndBlanksByMode) {
  const std::vector<WrapCase> cases = {
      {"a word wider than the line stands alone in Word mode", "aa bbbbbb cc", Wrap::Word, 35,
       {"aa", "bbbbbb", "cc"}, {20, 60, 20}},
      {"WordOrGlyph breaks the long word at the last glyph that fits", "aaaaaa bb", Wrap::WordOrGlyph, 35,
       {"aaa", "aaa", "bb"}, {30, 30, 20}},
      {"the space before a word broken by glyphs belongs to neither line", "a bbbbbb", Wrap::WordOrGlyph, 35,
       {"a", "bbb", "bbb"}, {10, 30, 30}},
      {"Glyph mode breaks inside words without committing first", "aaaaaa bb", Wrap::Glyph, 35,
       {"aaa", "aaa ", "bb"}, {30, 40, 20}},
      {"the space before a break belongs to neither line", "aa bb", Wrap::Word, 45, {"aa", "bb"}, {20, 20}},
      {"an overhanging space before a break belongs to neither line", "aaaa bb", Wrap::WordOrGlyph, 40,
       {"aaaa", "bb"}, {40, 20}},
      {"spaces at the end of the paragraph stay and count", "aa  ", Wrap::Word, 100, {"aa  "}, {40}},
      {"WordKeepBlanks keeps the space before the break", "aa bb", Wrap::WordKeepBlanks, 45, {"aa ", "bb"}, {30, 20}},
      {"WordKeepBlanks starts the next line with the space that broke it", "aaaa  bb", Wrap::WordKeepBlanks, 40,
       {"aaaa ", " bb"}, {50, 30}},
      {"no wrapping is one line", "aa bb cc", Wrap::None, 10, {"aa bb cc"}, {80}},
      {"words that fit share a line", "aa bb cc", Wrap::Word, 55, {"aa bb", "cc"}, {50, 20}},
  };
  for (const auto& c : cases) {
    auto out = lay_out(paragraph({{c.text}}), c.width, c.wrap);
    EXPECT_EQ(lines_of(out), c.lines) << c.name;
    std::vector<float> widths;
    for (const auto& l : out) widths.push_back(l.w);
    EXPECT_EQ(widths, c.widths) << c.name;
  }
}

TEST(Wrap, WordsOfNoWidthAreNeitherLostNorAlone) {
  // A zero-width word (say a lone U+200B) at the start of a line, then a word too wide for it.
  ShapeLine line = paragraph({{"z bbbbbb"}});
  line.spans[0].words.erase(line.spans[0].words.begin() + 1);  // no blank between them
  line.spans[0].glyphs_of(line.spans[0].words[0])[0].x_advance = 0;
  for (Wrap wrap : {Wrap::Word, Wrap::WordKeepBlanks}) {
    auto out = lay_out(line, 25, wrap);
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{"zbbbbbb"})) << int(wrap);
  }
}

TEST(Wrap, IndentNarrowsOnlyTheFirstLine) {
  // Twenty glyphs of 10 px: 80 px on the first line, then 100 px.
  auto out = lay_out(paragraph({{"aaaaaaaaaaaaaaaaaaaa"}}), 100, Wrap::WordOrGlyph, std::nullopt, 20);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].glyphs.size(), 8u);
  EXPECT_EQ(out[1].glyphs.size(), 10u);
  EXPECT_EQ(out[2].glyphs.size(), 2u);
  EXPECT_EQ(out[1].glyphs.front().x, 0) << "every line's box starts at 0";

  // Without a wrap width the natural width is the first line's and the indent; the first line's
  // own box is that less the indent, so a right-to-left line runs from 40 px down to 0.
  auto natural = lay_out(paragraph({{"aaaa", 1}}, true), std::nullopt, Wrap::Word, std::nullopt, 20);
  ASSERT_EQ(natural.size(), 1u);
  EXPECT_EQ(natural[0].glyphs.front().x, 30);
  EXPECT_EQ(natural[0].glyphs.back().x, 0);

  // A negative indent gives the first line more room.
  auto wide = lay_out(paragraph({{"aaaaaaaaaaaa"}}), 100, Wrap::WordOrGlyph, std::nullopt, -20);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].w, 120);

  // A word that the wider first line would hold but that moves to a narrower line is broken by
  // glyphs there, not left overhanging.
  auto moved = lay_out(paragraph({{"aa bbbbbbb"}}), 50, Wrap::WordOrGlyph, std::nullopt, -30);
  EXPECT_EQ(lines_of(moved), (std::vector<std::string>{"aa", "bbbbb", "bb"}));
}

TEST(Wrap, ClusterSafeBreakingKeepsClustersAndPlacesAFirstGlyph) {
  // "ab+" : b and its mark form one cluster. The break would fall between them.
  auto plain = lay_out(paragraph({{"ab+"}}), 20, Wrap::WordOrGlyph);
  EXPECT_EQ(lines_of(plain), (std::vector<std::string>{"ab", "+"})) << "without cluster safety the mark is split off";
  // With cluster safety (a non-zero indent, or WordOrGlyphKeepBlanks) the cluster moves whole.
  auto safe = lay_out(paragraph({{"ab+"}}), 20.5f, Wrap::WordOrGlyph, std::nullopt, 0.5f);
  EXPECT_EQ(lines_of(safe), (std::vector<std::string>{"a", "b+"}));
  auto keep = lay_out(paragraph({{"ab+"}}), 20, Wrap::WordOrGlyphKeepBlanks);
  EXPECT_EQ(lines_of(keep), (std::vector<std::string>{"a", "b+"}));
  auto rtl = lay_out(paragraph({{"ab+", 1}}, true), 20, Wrap::WordOrGlyphKeepBlanks);
  EXPECT_EQ(lines_of(rtl), (std::vector<std::string>{"a", "b+"}));
  // A right-to-left run in a left-to-right paragraph is wrapped from its end; its glyphs are in
  // visual order.
  auto embedded = lay_out(paragraph({{"ab+", 1}}), 20, Wrap::WordOrGlyphKeepBlanks);
  EXPECT_EQ(lines_of(embedded), (std::vector<std::string>{"a", "+b"}));
  // Alone on its line, a cluster wider than the line overhangs rather than splits.
  auto alone = lay_out(paragraph({{"b+++"}}), 20, Wrap::WordOrGlyphKeepBlanks);
  EXPECT_EQ(lines_of(alone), (std::vector<std::string>{"b+++"}));

  // A glyph wider than the line still goes on a line of its own.
  auto wide = lay_out(paragraph({{"AA"}}), 5, Wrap::WordOrGlyphKeepBlanks);
  EXPECT_EQ(lines_of(wide), (std::vector<std::string>{"A", "A"}));
}

TEST(Wrap, AlignmentOffsets) {
  struct Case {
    const char* name;
    bool rtl;
    std::optional<Align> align;
    float width;
    float first_x;  // x of the first glyph in placing order
  };
  // "aaaa": 40 px.
  const std::vector<Case> cases = {
      {"left", false, Align::Left, 100, 0},
      {"right", false, Align::Right, 100, 60},
      {"center narrower than the box", false, Align::Center, 100, 30},
      {"center wider than the box", false, Align::Center, 30, 0},
      {"end in left-to-right", false, Align::End, 100, 60},
      {"default left-to-right is left", false, std::nullopt, 100, 0},
      {"default right-to-left is right: the first glyph is the rightmost", true, std::nullopt, 100, 90},
      {"end in right-to-left ends up left", true, Align::End, 100, 30},
      {"left in right-to-left", true, Align::Left, 100, 30},
  };
  for (const auto& c : cases) {
    auto out = lay_out(paragraph({{"aaaa", std::uint8_t(c.rtl ? 1 : 0)}}, c.rtl), c.width, Wrap::None, c.align);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].glyphs.front().x, c.first_x) << c.name;
  }
}

TEST(Wrap, JustifiedWidensBlanksOfAllButTheLastLine) {
  auto out = lay_out(paragraph({{"aa bb cc"}}), 65, Wrap::Word, Align::Justified);
  ASSERT_EQ(lines_of(out), (std::vector<std::string>{"aa bb", "cc"}));
  EXPECT_EQ(out[0].w, 65);
  EXPECT_EQ(out[0].glyphs[2].w, 25) << "the one blank takes the 15 px left over";
  EXPECT_EQ(out[0].glyphs[3].x, 45);
  EXPECT_EQ(out[1].w, 20) << "the last line keeps its natural width";
}

TEST(Wrap, ReordersLevelRunsOfALine) {
  // Left-to-right paragraph with a right-to-left run "CD XY" in the middle: it reads right to
  // left on screen between the others.
  auto ltr = lay_out(paragraph({{"ab "}, {"CD XY", 1}, {" ef"}}), std::nullopt, Wrap::Word);
  ASSERT_EQ(ltr.size(), 1u);
  EXPECT_EQ(glyphs_of(ltr[0]), "ab YX DC ef");
  for (std::size_t i = 1; i < ltr[0].glyphs.size(); ++i) EXPECT_GT(ltr[0].glyphs[i].x, ltr[0].glyphs[i - 1].x);
  EXPECT_EQ(ltr[0].glyphs[3].level, 1);

  // Right-to-left paragraph: glyphs are placed from the right edge, the first one rightmost; the
  // embedded left-to-right run keeps its own order.
  auto rtl = lay_out(paragraph({{"ab ", 1}, {"cd", 2}, {" ef", 1}}, true), 100, Wrap::Word);
  ASSERT_EQ(rtl.size(), 1u);
  EXPECT_EQ(glyphs_of(rtl[0]), "ab dc ef");
  EXPECT_EQ(rtl[0].glyphs.front().x, 90);
  EXPECT_EQ(rtl[0].glyphs.back().x, 20);
  // "cd" reads left to right on screen: c left of d.
  EXPECT_LT(rtl[0].glyphs[4].x, rtl[0].glyphs[3].x);
}

TEST(Wrap, WrappingRightToLeftRunsInsideALeftToRightParagraph) {
  // The run of other direction is wrapped from its last word to its first.
  auto out = lay_out(paragraph({{"aa "}, {"BB CC DD", 1}}), 80, Wrap::Word);
  // Logical order: aa, BB, CC, DD; the blanks before the breaks fall away.
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{"aa BB", "CC", "DD"}));
  EXPECT_EQ(out[0].w, 70);
}

TEST(Wrap, DecorationSpansFollowDecoratedGlyphs) {
  ShapeLine line = paragraph({{"aa bb cc"}});
  attrs::GlyphDecorationData under;
  under.text_decoration.underline = attrs::UnderlineStyle::Single;
  under.underline_thickness = 0.05f;
  line.spans[0].decorations = {{0, 2, under}, {6, 8, under}};
  auto out = lay_out(line, std::nullopt, Wrap::Word);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].decorations.size(), 2u);
  EXPECT_EQ(out[0].decorations[0].glyph_start, 0u);
  EXPECT_EQ(out[0].decorations[0].glyph_end, 2u);
  EXPECT_EQ(out[0].decorations[1].glyph_start, 6u);
  EXPECT_EQ(out[0].decorations[1].glyph_end, 8u);
  EXPECT_EQ(out[0].decorations[1].font_size, SIZE);
}

TEST(Wrap, EmptyParagraphTakesOneLineOfItsOwnHeight) {
  ShapeLine line;
  line.metrics_opt = buffer::Metrics{12, 17};
  auto out = lay_out(line, 100, Wrap::WordOrGlyph);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].glyphs.empty());
  EXPECT_EQ(out[0].line_height_opt, 17.0f);
  EXPECT_EQ(out[0].w, 0);
}

TEST(Wrap, PixelSnappingAndFusedAdvances) {
  ShapeLine line = paragraph({{"aaa"}});
  for (auto& g : line.spans[0].glyphs_of(line.spans[0].words[0])) g.x_advance = 0.01234f;  // 1.234 px
  auto exact = lay_out(line, 10.5f, Wrap::None, Align::Center);
  auto snapped = lay_out(line, 10.5f, Wrap::None, Align::Center, 0, true);
  EXPECT_FLOAT_EQ(exact[0].glyphs[0].w, std::fma(100.0f, 0.01234f, 0.0f));
  EXPECT_EQ(snapped[0].glyphs[0].w, 1);
  // The pen starts at (10.5 - 3.702) / 2 = 3.399, snapped to 3.
  EXPECT_FLOAT_EQ(exact[0].glyphs[0].x, (10.5f - exact[0].w) / 2);
  EXPECT_EQ(snapped[0].glyphs[0].x, 3);
  EXPECT_EQ(snapped[0].glyphs[2].x, 5);
}

// A layout's lines view one glyph list, line after line, which a relayout refills in place.
TEST(Wrap, RelayoutReusesTheGlyphList) {
  ShapeLine line = paragraph({{"aa bb cc dd"}});
  shape::ShapeBuffer scratch;
  layout::Lines out;
  line.layout_to_buffer_indented(scratch, SIZE, 55, Wrap::Word, std::nullopt, out, 0, false);
  ASSERT_EQ(out.size(), 2u);
  const void* list = out.glyphs().data();
  EXPECT_EQ(out[0].glyphs.data(), out.glyphs().data());
  EXPECT_EQ(out[1].glyphs.data(), out[0].glyphs.data() + out[0].glyphs.size());
  EXPECT_EQ(out[0].glyphs.size() + out[1].glyphs.size(), out.glyphs().size());
  line.layout_to_buffer_indented(scratch, SIZE, 55, Wrap::Word, std::nullopt, out, 0, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.glyphs().data(), list);
  EXPECT_EQ(out[1].glyphs.data(), out[0].glyphs.data() + out[0].glyphs.size());
}

// A copy of a layout, or a layout moved away, views the glyphs it holds, never those of the
// layout it came from once that one is laid out again or gone.
TEST(Wrap, CopiedAndMovedLayoutsViewTheirOwnGlyphs) {
  ShapeLine line = paragraph({{"aa bb cc dd"}});
  shape::ShapeBuffer scratch;
  auto made = [&] {
    layout::Lines l;
    line.layout_to_buffer_indented(scratch, SIZE, 55, Wrap::Word, std::nullopt, l, 0, false);
    return l;
  };
  auto expect_own = [](const layout::Lines& l, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(lines_of(l), (std::vector<std::string>{"aa bb", "cc dd"}));
    const layout::LayoutGlyph* begin = l.glyphs().data();
    for (const LayoutLine& ll : l) {
      EXPECT_GE(ll.glyphs.data(), begin);
      EXPECT_LE(ll.glyphs.data() + ll.glyphs.size(), begin + l.glyphs().size());
    }
  };
  layout::Lines copy;
  {
    layout::Lines original = made();
    copy = original;
    layout::Lines constructed(original);
    line.layout_to_buffer_indented(scratch, SIZE, 500, Wrap::Word, std::nullopt, original, 0, false);
    ASSERT_EQ(original.size(), 1u);
    expect_own(constructed, "copy-constructed");
  }
  expect_own(copy, "copy-assigned");
  layout::Lines source = made();
  layout::Lines moved(std::move(source));
  expect_own(moved, "moved");
  EXPECT_EQ(copy, moved);
}

TEST(Wrap, GlyphKeysBinPositionsInQuarterPixels) {
  struct Case {
    float x;
    std::int32_t whole;
    glyph_cache::SubpixelPhase phase;
  };
  using P = glyph_cache::SubpixelPhase;
  const std::vector<Case> cases = {{10.0f, 10, P::Zero},          {10.1f, 10, P::Zero},
                                   {10.125f, 10, P::Quarter},     {10.3f, 10, P::Quarter},
                                   {10.5f, 10, P::Half},          {10.74f, 10, P::ThreeQuarters},
                                   {10.9f, 11, P::Zero},          {-0.3f, -1, P::ThreeQuarters}};
  for (const auto& c : cases) {
    layout::LayoutGlyph g;
    g.x = c.x;
    g.y = 10.7f;
    g.font_size = 16;
    auto p = g.physical(0, 0, 1);
    EXPECT_EQ(p.x, c.whole) << c.x;
    EXPECT_EQ(p.key.x_phase, c.phase) << c.x;
    EXPECT_EQ(p.y, 10) << "y is truncated to a whole pixel";
    EXPECT_EQ(p.key.y_phase, P::Zero);
  }
  // At scale 2 the key renders at twice the size but keeps the instance of the unscaled size.
  layout::LayoutGlyph g;
  g.font_size = 16;
  g.x_offset = 0.125f;  // 2 px at 16 px
  auto p = g.physical(1, 0, 2);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.key.font_size(), 32);
  EXPECT_EQ(p.key.instance_size(), 16);
}

}  // namespace
}  // namespace wrap_tests
