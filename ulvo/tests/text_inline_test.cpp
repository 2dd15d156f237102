/*
 * Builds small runs of inline content (text, spacers, atomic boxes, breaks) and checks how they
 * are measured, broken into lines and placed. Builder fills an InlineContent and done() seals it
 * with finish_building(), so settings such as alignment, indent or piece owners are put on
 * Builder::c before done(). The sealed content then goes through lines() and measure(), or through
 * finish(), which yields a text box and placements inside a rect. Expected text widths come from
 * shaping the same words with the same font, while cases with a null text system have plain sums
 * as their answers.
 */
#include "ulvo/text/inline.hpp"

#include "ulvo/text/box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/support/fs.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::text::inline_ {
namespace {

using lumbra_text::buffer::Wrap;

// A failed read is reported with EXPECT and an empty vector is returned, because the ASSERT macros
// cannot be used in a function that returns a value. The test then goes on and fails again at
// add_font.
std::vector<std::uint8_t> read(const std::string& path) {
  auto bytes = platform::fs::read_file(path, 64u << 20);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::move(*bytes) : platform::Bytes{};
}

// Each call gives a new system with a single font, so shape cache counters start from zero and do
// not depend on what other tests shaped.
std::unique_ptr<TextSystem> noto() {
  auto ts = std::make_unique<TextSystem>();
  EXPECT_TRUE(ts->add_font(read(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf")));
  return ts;
}

// The fixed line height of 20 px lets tests state heights as whole multiples: two lines are 40 px
// high whatever the font's own metrics are.
style::ComputedStyle px_style(float size = 16, float line_height = 20) {
  style::ComputedStyle s;
  s.font_size = size;
  s.line_height = style::LineHeight::Px(line_height);
  return s;
}

// Fills a content the way the box builder does: the block's font first, then pieces.
struct Builder {
  TextSystem* ts = nullptr;
  InlineContent c;
  // Only text() uses up an id, so the first text piece is node 1 and the second is node 2, however
  // many spacers or atomics stand between them. The ellipsis test relies on this.
  std::uint64_t next_node = 1;

  // Registering the block's font before any piece makes it fonts[0], which the empty content test
  // reads back. With no text system, or one that finds no font, the strut and has_fonts are left
  // as they were.
  explicit Builder(TextSystem* system, const style::ComputedStyle& block = px_style()) : ts(system) {
    if (!ts) return;
    if (auto f = c.font_for(block, *ts)) {
      c.strut_ascent = f->ascent;
      c.strut_descent = f->descent;
      c.has_fonts = true;
    }
  }
  // A piece covers the bytes from start up to, not including, end. The returned reference points
  // into c.pieces, so it must not be kept across another add, which may reallocate the vector.
  Piece& add(Piece::Kind kind, std::string_view chars) {
    Piece p;
    p.kind = kind;
    p.start = c.text.size();
    c.text += chars;
    p.end = c.text.size();
    c.pieces.push_back(std::move(p));
    return c.pieces.back();
  }
  Builder& text(std::string_view t, bool may_wrap = true, const style::ComputedStyle& s = px_style()) {
    // If no font can be found, f keeps its defaults and the piece is still added, so content
    // without fonts has the same pieces as content with them.
    FontFor f{};
    if (ts)
      if (auto got = c.font_for(s, *ts)) f = *got;
    Piece& p = add(Piece::Kind::Text, t);
    // The loop runs to t.size() inclusive so that the end of the text has an entry too: "ab" gives
    // (0,0), (1,1), (2,2). finish_building() later turns the second numbers into offsets in the
    // finished text.
    for (std::uint32_t i = 0; i <= t.size(); ++i) p.offset_map.emplace_back(i, i);
    p.node = document::NodeId{next_node};
    c.nodes.push_back(p.node);
    ++next_node;
    p.font = f.font;
    p.ascent = f.ascent;
    p.descent = f.descent;
    p.may_wrap = may_wrap;
    return *this;
  }
  // U+2060 stands in the text for the spacer and takes three bytes, so the pieces after it start
  // three bytes later. Its advance comes from p.width, not from a glyph.
  Builder& spacer(float width, bool opens) {
    Piece& p = add(Piece::Kind::Spacer, "\u2060");
    p.width = width;
    p.opens = opens;
    return *this;
  }
  // An atomic box of the same size for every kind.
  Builder& atomic(float width, float height, float margin = 0) {
    // The margin goes on all four sides and lies outside the sizes: 30 by 50 with margin 1 takes
    // up 32 by 52. There is one size per Kind, so a test can later change a single one to make the
    // kinds differ.
    AtomicItem a;
    a.margin_left = a.margin_right = a.margin_top = a.margin_bottom = margin;
    a.sizes = {{{width, height}, {width, height}, {width, height}}};
    c.atomics.push_back(a);
    // The item is pushed before its piece, so its index is the new size less one. Pieces refer to
    // atomics by this index, which stays valid when the vector grows.
    add(Piece::Kind::Atomic, "\uFFFC").atomic = c.atomics.size() - 1;
    return *this;
  }
  Builder& brk() {
    add(Piece::Kind::Break, "\n");
    return *this;
  }
  // The content is moved out, so a Builder is finished after this call and must not be filled or
  // read again.
  InlineContent done() {
    c.finish_building();
    return std::move(c);
  }
};

// Returns the width of the line before rounding. measure() rounds up to whole pixels, which is why
// callers wrap this value in std::ceil when they compare with it.
float max_content_width(TextSystem& ts, std::string_view text) {
  InlineContent c = Builder(&ts).text(text).done();
  auto ls = c.lines(&ts, Available::max());
  EXPECT_EQ(ls.size(), 1u);
  return ls.empty() ? 0 : ls[0].width;
}

TEST(InlineContent, MeasuresTextForEachKindOfAvailableSize) {
  auto ts = noto();
  const float hello = max_content_width(*ts, "hello");
  const float world = max_content_width(*ts, "wonderful");
  const float both = max_content_width(*ts, "hello wonderful");
  // The table below needs these three facts. The second word must be the wider one to set the
  // min-content width, and since "hello" takes over 20 px, a line of world + 1 cannot hold both
  // words.
  ASSERT_GT(hello, 20);
  ASSERT_GT(world, hello);
  ASSERT_GT(both, hello + world);

  const struct {
    const char* name;
    Available available;
    float width;
    float height;
  } cases[] = {
      {"max-content: one line", Available::max(), std::ceil(both), 20},
      {"min-content: the widest word", Available::min(), std::ceil(world), 40},
      {"definite, room for both", Available::definite(both + 1), std::ceil(both), 20},
      {"definite, room for one word", Available::definite(world + 1), std::ceil(world), 40},
  };
  for (const auto& c : cases) {
    // Content is built anew for each case, so no buffer kept from the case before can affect the
    // result.
    InlineContent content = Builder(ts.get()).text("hello wonderful").done();
    auto [w, h] = content.measure(ts.get(), c.available);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
}

TEST(InlineContent, PlaceholdersAdvanceByTheirWidthAndAtomicsRaiseTheLine) {
  auto ts = noto();
  const float ab = max_content_width(*ts, "ab");
  InlineContent c = Builder(ts.get()).text("ab").spacer(10, true).atomic(30, 50, 1).done();
  auto ls = c.lines(ts.get(), Available::max());
  ASSERT_EQ(ls.size(), 1u);
  // The four items are the glyphs of "a" and "b", the spacer and the atomic. Items count glyphs
  // while pieces count builder calls, which is why items[3] belongs to piece 2.
  ASSERT_EQ(ls[0].items.size(), 4u);
  EXPECT_NEAR(ls[0].width, ab + 10 + 32, 0.05);
  EXPECT_NEAR(ls[0].items[2].x, ab, 0.05);
  EXPECT_NEAR(ls[0].items[2].width, 10, 0.05);
  EXPECT_NEAR(ls[0].items[3].width, 32, 0.05);
  EXPECT_EQ(ls[0].items[3].piece, 2u);
  // The ascent is the atomic's margin box, 1 + 50 + 1 = 52. The descent is still the strut's,
  // because the atomic has nothing below the baseline.
  auto [ascent, descent] = c.extent(ls[0].items, Kind::MaxContent);
  EXPECT_EQ(ascent, 52) << "the atomic's margin box sits on the baseline";
  EXPECT_EQ(descent, c.strut_descent);
  EXPECT_EQ(c.measure(ts.get(), Available::max()).second, std::ceil(round_line_height(52 + c.strut_descent)));
}

TEST(InlineContent, PlaceholdersThatFillALineExactlyFitOnIt) {
  auto ts = noto();
  // Each case: boxes (atomic when height > 0, else a spacer of that width) in a 500 px line.
  struct Box {
    float width;
    float height;
  };
  // The widths are sums a float holds exactly, such as 8 * 62.5 = 500, so the checks can use
  // EXPECT_EQ. A rounding error in the layout would either wrap a line that is just full or shift
  // an item.
  const struct {
    const char* name;
    std::vector<Box> boxes;
    std::size_t lines;
    float max_width;
  } cases[] = {
      {"two atomics fill the line", {{250, 20}, {250, 20}}, 1, 500},
      {"one px over wraps", {{250, 20}, {251, 20}}, 2, 501},
      {"spacers and an atomic fill the line", {{100, 0}, {300, 20}, {100, 0}}, 1, 500},
      {"a spacer one px over wraps the atomic after it", {{249, 20}, {2, 0}, {250, 20}}, 2, 501},
      {"many small atomics", {{62.5f, 10}, {62.5f, 10}, {62.5f, 10}, {62.5f, 10}, {62.5f, 10}, {62.5f, 10}, {62.5f, 10}, {62.5f, 10}}, 1, 500},
  };
  for (const auto& k : cases) {
    Builder b(ts.get());
    for (const Box& box : k.boxes) {
      if (box.height > 0) b.atomic(box.width, box.height);
      else b.spacer(box.width, true);
    }
    InlineContent c = b.done();
    auto ls = c.lines(ts.get(), Available::definite(500));
    EXPECT_EQ(ls.size(), k.lines) << k.name;
    // The first line's items sit at the exact sums of the widths before them.
    float x = 0;
    // Each box makes exactly one piece, in order, so item.piece also indexes k.boxes. Items on the
    // second line are not compared, since their x starts again there.
    for (const VItem& item : ls[0].items) {
      EXPECT_EQ(item.x, x) << k.name;
      EXPECT_EQ(item.width, k.boxes[item.piece].width) << k.name;
      x += item.width;
    }
    EXPECT_EQ(c.measure(ts.get(), Available::max()).first, k.max_width) << k.name;
  }
}

TEST(InlineContent, ForcedBreaksAndEmptyContent) {
  auto ts = noto();
  InlineContent broken = Builder(ts.get()).text("a").brk().text("b").done();
  EXPECT_EQ(broken.lines(ts.get(), Available::max()).size(), 2u);
  EXPECT_EQ(broken.measure(ts.get(), Available::max()).second, 40);

  // Normal line height of Noto Sans at 16 px is not a whole number of 1/64 px.
  style::ComputedStyle normal;
  // The default style has no fixed pixel line height, so the height comes from the font.
  InlineContent empty = Builder(ts.get(), normal).done();
  auto ls = empty.lines(ts.get(), Available::definite(100));
  // Empty content still has one line, without items, and that line keeps the height of the block's
  // font.
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_TRUE(ls[0].items.empty());
  const float lh = empty.fonts[0].line_height;
  // Makes sure the case is worth having: if the line height were already a multiple of 1/64, the
  // next check would pass with or without round_line_height.
  EXPECT_NE(lh * 64, std::round(lh * 64));
  EXPECT_EQ(empty.measure(ts.get(), Available::definite(100)).second, std::ceil(round_line_height(lh)));
}

TEST(InlineContent, WithoutFontsAtomicsAndSpacersKeepTheirPlaces) {
  // No text system: text has no size, atomics wrap by their margin boxes.
  InlineContent c = Builder(nullptr).text("text").atomic(40, 10).spacer(5, true).atomic(40, 20).brk().atomic(70, 5).done();
  const struct {
    const char* name;
    Available available;
    std::size_t lines;
    float width;
    float height;
  } cases[] = {
      {"max-content", Available::max(), 2, 85, 25},
      {"min-content", Available::min(), 4, 70, 35},
      {"definite 60", Available::definite(60), 3, 70, 35},
      {"definite 100", Available::definite(100), 2, 85, 25},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.lines(nullptr, k.available).size(), k.lines) << k.name;
    auto [w, h] = c.measure(nullptr, k.available);
    EXPECT_EQ(w, k.width) << k.name;
    EXPECT_EQ(h, k.height) << k.name;
  }

  // A wide atomic first on an empty line stays there.
  InlineContent wide = Builder(nullptr).atomic(500, 10).done();
  // The box is 500 wide in a line of 100. Wrapping it would only give another empty line with the
  // same lack of room, so it overflows where it is.
  auto ls = wide.lines_without_fonts(true, Kind::Definite, 100);
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0].items.size(), 1u);

  // A font system with no font at all takes the same path.
  TextSystem none;
  // font_for finds nothing here, so has_fonts stays false although a text system is present. The
  // text adds neither width nor height and the atomic alone gives 30 by 10.
  InlineContent no_font = Builder(&none).text("abc").atomic(30, 10).done();
  EXPECT_FALSE(no_font.has_fonts);
  EXPECT_EQ(no_font.measure(&none, Available::max()), (std::pair<float, float>{30, 10}));
}

TEST(InlineContent, AlignmentWithoutFonts) {
  // The atomic leaves 100 - 40 = 60 px free, so x is 0, 60 or the middle, 30. Values 0 and 1 swap
  // sides with the direction, while 4 gives the middle in both.
  const struct {
    std::uint8_t align;
    bool rtl;
    float x;
  } cases[] = {
      {0, false, 0}, {1, false, 60}, {3, false, 60}, {4, false, 30}, {5, false, 0},
      {0, true, 60}, {1, true, 0},   {2, true, 0},   {4, true, 30},
  };
  for (const auto& k : cases) {
    Builder b(nullptr);
    // Alignment and direction are set on the content before done(), as the block's own settings
    // rather than those of a piece.
    b.c.text_align = k.align;
    b.c.rtl = k.rtl;
    InlineContent c = b.atomic(40, 10).done();
    auto ls = c.lines(nullptr, Available::definite(100));
    EXPECT_EQ(ls[0].items[0].x, k.x) << int(k.align) << " rtl " << k.rtl;
  }
}

TEST(InlineContent, IndentCountsOnlyForDefiniteWidths) {
  Builder b(nullptr);
  // A percentage needs a definite width to be taken from. For max-content and min-content it adds
  // nothing and the width stays 40, while in 200 px it gives 20.
  b.c.text_indent = style::Length::Percent(10);
  InlineContent c = b.atomic(40, 10).done();
  EXPECT_EQ(c.measure(nullptr, Available::max()).first, 40);
  EXPECT_EQ(c.measure(nullptr, Available::min()).first, 40);
  EXPECT_EQ(c.lines(nullptr, Available::definite(200))[0].items[0].x, 20);

  Builder n(nullptr);
  n.c.text_indent = style::Length::Px(-100);
  InlineContent neg = n.atomic(40, 10).done();
  // The sum is 40 - 100 = -60, which is held at 0.
  EXPECT_EQ(neg.measure(nullptr, Available::max()).first, 0) << "a negative indent pulls the width to 0, no lower";

  auto ts = noto();
  const float word = max_content_width(*ts, "word");
  Builder f(ts.get());
  f.c.text_indent = style::Length::Px(12);
  InlineContent indented = f.text("word word").done();
  // The first line needs 12 + word and gets word + 14, so one word fits with 2 px to spare and the
  // second wraps. The wrapped line starts at 0 because the indent belongs to the first line.
  auto ls = indented.lines(ts.get(), Available::definite(word + 14));
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_NEAR(ls[0].items[0].x, 12, 0.01);
  EXPECT_NEAR(ls[1].items[0].x, 0, 0.01);
  EXPECT_EQ(indented.measure(ts.get(), Available::max()).first, std::ceil(max_content_width(*ts, "word word") + 12))
      << "a length indent counts for max-content too";

  // A right-aligned empty paragraph is anchored at the right edge when indented, at 0 when not.
  for (float ind : {10.0f, 0.0f}) {
    Builder r(ts.get());
    r.c.text_align = 3;
    r.c.text_indent = style::Length::Px(ind);
    InlineContent right = r.done();
    EXPECT_EQ(right.lines(ts.get(), Available::definite(100))[0].anchor, ind == 0 ? 0 : 100) << ind;
  }
}

TEST(InlineContent, FinishBuildingChoosesTheWrapMode) {
  // When every piece may wrap, breaks inside words are allowed. A mix of wrapping and no-wrap
  // pieces limits breaks to word boundaries, and no wrapping piece at all gives None. Content
  // without pieces counts as wrapping.
  const struct {
    std::vector<std::pair<bool, bool>> pieces;  // (may wrap, keeps blanks)
    Wrap wrap;
  } cases[] = {
      {{}, Wrap::WordOrGlyph},
      {{{true, false}}, Wrap::WordOrGlyph},
      {{{true, true}}, Wrap::WordOrGlyphKeepBlanks},
      {{{false, false}}, Wrap::None},
      {{{false, false}, {true, false}}, Wrap::Word},
      {{{false, false}, {true, true}}, Wrap::WordKeepBlanks},
  };
  for (const auto& k : cases) {
    Builder b(nullptr);
    for (auto [may_wrap, keeps] : k.pieces) {
      b.text("x", may_wrap);
      // Changed on the piece just added, before done(), because finish_building() works out the
      // wrap mode from the pieces.
      b.c.pieces.back().collapses_line_feeds = !keeps;
    }
    EXPECT_EQ(b.done().wrap, k.wrap) << k.pieces.size();
  }
}

TEST(InlineContent, NoWrapTextAmongWrappingTextGetsNoBreakSpaces) {
  Builder b(nullptr);
  b.text("go ").text("a b c", false).text(" end");
  // "go " takes three bytes, and "a b c" grows from five bytes to seven as each space becomes a
  // two-byte U+00A0, so the second node covers 3 to 10. Offsets in its map count from the start of
  // the whole text: "c" is at 3 + 1 + 2 + 1 + 2 = 9.
  InlineContent c = b.done();
  EXPECT_EQ(c.text, "go a\u00A0b\u00A0c end");
  ASSERT_EQ(c.node_texts->size(), 3u);
  const NodeText& nowrap = (*c.node_texts)[1];
  EXPECT_EQ(nowrap.start, 3u);
  EXPECT_EQ(nowrap.end, 10u);
  // The node's "c" (offset 4) sits after two two-byte spaces.
  EXPECT_EQ(nowrap.offset_map[4], (std::pair<std::uint32_t, std::uint32_t>{4, 9}));
  EXPECT_EQ((*c.node_texts)[2].start, 10u);
  EXPECT_EQ(c.text.substr(c.pieces[2].start, c.pieces[2].end - c.pieces[2].start), " end");

  // A trailing collapsible space is dropped.
  Builder t(nullptr);
  t.text("end ");
  // Builder does not collapse white space itself, so the flag that marks the last space as
  // collapsible is set by hand. Dropping the space has to shorten the text, the piece and the last
  // map entry together, or offsets would point past the end.
  t.c.pending_space = true;
  InlineContent trimmed = t.done();
  EXPECT_EQ(trimmed.text, "end");
  EXPECT_EQ(trimmed.pieces[0].end, 3u);
  EXPECT_EQ((*trimmed.node_texts)[0].offset_map.back().second, 3u);
}

TEST(InlineContent, NoWrapTextAmongWrappingTextIsMeasuredAsOneWord) {
  auto ts = noto();
  // The expected widths are measured with the no-break spaces written out, since that is the text
  // finish_building() makes of the no-wrap piece.
  const float nowrap = max_content_width(*ts, "a\u00A0b\u00A0c");
  const float all = max_content_width(*ts, "go a\u00A0b\u00A0c end");
  ASSERT_GT(nowrap, max_content_width(*ts, "end"));
  // With three lines they hold "go", "a b c" and "end". At 10 px the run is wider than the line
  // but still not split, so its whole width is reported. Each line adds 20 px of height.
  const struct {
    const char* name;
    Available available;
    std::size_t lines;
    float width;
  } cases[] = {
      {"min-content: the no-wrap run is the widest word", Available::min(), 3, std::ceil(nowrap)},
      {"narrower than the run: it overflows whole", Available::definite(10), 3, std::ceil(nowrap)},
      {"room for everything", Available::definite(all + 1), 1, std::ceil(all)},
      {"max-content", Available::max(), 1, std::ceil(all)},
  };
  for (const auto& k : cases) {
    InlineContent c = Builder(ts.get()).text("go ").text("a b c", false).text(" end").done();
    EXPECT_EQ(c.wrap, Wrap::Word) << k.name;
    EXPECT_EQ(c.lines(ts.get(), k.available).size(), k.lines) << k.name;
    auto [w, h] = c.measure(ts.get(), k.available);
    EXPECT_EQ(w, k.width) << k.name;
    EXPECT_EQ(h, 20.0f * k.lines) << k.name;
  }
}

TEST(InlineContent, FontSpecsAreSharedAndRefusedForBadSizes) {
  auto ts = noto();
  InlineContent c;
  style::ComputedStyle s = px_style(16, 20);
  // The font number is an index into c.fonts. Asking twice with an equal style gives 0 both times,
  // and each changed style below adds one entry.
  EXPECT_EQ(c.font_for(s, *ts)->font, 0u);
  EXPECT_EQ(c.font_for(s, *ts)->font, 0u);
  s.letter_spacing = 1;
  EXPECT_EQ(c.font_for(s, *ts)->font, 1u);
  s.line_height = style::LineHeight::Number(2);
  auto doubled = c.font_for(s, *ts);
  EXPECT_EQ(doubled->font, 2u);
  // A line height of 2 means twice the font size, 2 * 16 = 32, and ascent and descent together
  // fill it.
  EXPECT_FLOAT_EQ(doubled->ascent + doubled->descent, 32);
  EXPECT_EQ(c.fonts[0].family, "Noto Sans");
  for (float bad : {0.0f, -1.0f, INFINITY, NAN}) {
    s.font_size = bad;
    EXPECT_FALSE(c.font_for(s, *ts)) << bad;
  }
  // The three entries are the ones made above, so a refused size leaves nothing behind in the
  // list.
  EXPECT_EQ(c.fonts.size(), 3u);
  TextSystem none;
  EXPECT_FALSE(c.font_for(px_style(), none));
}

TEST(InlineContent, BuffersAreReusedAndGoToTheShapeCache) {
  auto ts = noto();
  // max_content_width is not used in this test because its own layout would go through the same
  // cache and change the counts.
  InlineContent c = Builder(ts.get()).text("some words").done();
  c.lines(ts.get(), Available::max());
  EXPECT_EQ(ts->shape_cache().misses(), 1u);
  c.lines(ts.get(), Available::min());
  c.lines(ts.get(), Available::definite(50));
  EXPECT_EQ(ts->shape_cache().misses(), 1u) << "without atomics one buffer serves every kind";
  // The content keeps its buffer between calls and hands it to the cache here. An equal content
  // built afterwards takes that buffer out again, which counts one hit and leaves the cache with
  // none.
  c.release(ts.get());
  EXPECT_FALSE(c.buffer);
  EXPECT_EQ(ts->shape_cache().buffers(), 1u);

  InlineContent again = Builder(ts.get()).text("some words").done();
  again.lines(ts.get(), Available::max());
  EXPECT_EQ(ts->shape_cache().hits(), 1u);
  EXPECT_EQ(ts->shape_cache().buffers(), 0u);

  // With an atomic whose size differs by kind, a new kind re-keys the buffer.
  Builder b(ts.get());
  b.text("x").atomic(10, 10);
  // Gives the atomic a min-content width of 5 against 10 for the other kinds. This must happen
  // before any lines() call, as the width is part of the shape key.
  b.c.atomics[0].sizes[static_cast<std::size_t>(Kind::MinContent)].first = 5;
  InlineContent a = b.done();
  a.lines(ts.get(), Available::definite(100));
  // A different definite width keeps the kind and so the key. The buffer is laid out again without
  // going back to the cache.
  a.lines(ts.get(), Available::definite(80));
  EXPECT_EQ(ts->shape_cache().buffers(), 0u);
  auto min_lines = a.lines(ts.get(), Available::min());
  EXPECT_EQ(ts->shape_cache().buffers(), 1u) << "the definite buffer went to the cache";
  EXPECT_NEAR(min_lines.back().items.back().width, 5, 0.05);
  a.lines(ts.get(), Available::definite(100));
  // One hit came from the second "some words" content and one from taking back the definite buffer
  // that the min-content call had put away.
  EXPECT_EQ(ts->shape_cache().hits(), 2u);
}

TEST(InlineContent, ShapeKeysFollowThePiecesAndTheAtomicKind) {
  Builder b(nullptr);
  b.text("ab").spacer(3, true).atomic(10, 10);
  // Only the min-content width differs, so definite and max-content give equal keys and can share
  // a buffer, while min-content needs its own.
  b.c.atomics[0].sizes[static_cast<std::size_t>(Kind::MinContent)].first = 4;
  b.c.text_align = 4;
  InlineContent c = b.done();
  cache::ShapeKey key = c.shape_key(Kind::Definite);
  ASSERT_EQ(key.spans.size(), 3u);
  EXPECT_EQ(key.spans[1].kind, cache::SpanKind::Spacer);
  EXPECT_EQ(key.spans[1].width, 3);
  EXPECT_EQ(key.spans[2].width, 10);
  EXPECT_EQ(c.shape_key(Kind::MinContent).spans[2].width, 4);
  // The key does not carry text_align as it stands: 4 on the content becomes 2 in the key.
  EXPECT_EQ(key.alignment, std::optional<std::uint8_t>(2));
  EXPECT_FALSE(key == c.shape_key(Kind::MinContent));
  EXPECT_TRUE(key == c.shape_key(Kind::MaxContent));
}

TEST(InlineContent, RestyleReportsPaintChanges) {
  InlineContent c = Builder(nullptr).text("a").atomic(1, 1).done();
  c.pieces[0].entry = 7;
  auto same = [](unsigned) { return TextPaint{{0, 0, 0, 255}, false}; };
  EXPECT_FALSE(c.restyle({0, 0, 0, 255}, same));
  // Only the first colour differs from the call before, and that alone counts as a change. The
  // next call keeps this colour, so its result must come from the underline.
  EXPECT_TRUE(c.restyle({1, 0, 0, 255}, same));
  unsigned asked = 0;
  EXPECT_TRUE(c.restyle({1, 0, 0, 255}, [&](unsigned entry) {
    asked = entry;
    return TextPaint{{0, 0, 0, 255}, true};
  }));
  EXPECT_EQ(asked, 7u);
  EXPECT_TRUE(c.pieces[0].underline);
}

// The origin is away from zero, with x and y different, so a placement that forgets the offset or
// swaps the axes gives a wrong number.
const Rect RECT{10, 100, 0, 0};
Rect at(float width) { return Rect{RECT.x, RECT.y, width, 500}; }

TEST(InlineFinish, LinesGetBaselinesSpansAndGlyphs) {
  auto ts = noto();
  const float word = max_content_width(*ts, "wonderful");
  InlineContent c = Builder(ts.get()).text("hello wonderful").done();
  Finished f = finish(c, ts.get(), at(word + 1));
  ASSERT_TRUE(f.box);
  const TextBox& box = *f.box;
  ASSERT_EQ(box.lines.size(), 2u);
  EXPECT_EQ(box.text, "hello wonderful");
  EXPECT_EQ(box.node, document::NodeId{1});
  for (std::size_t i = 0; i < 2; ++i) {
    const LineBox& line = box.lines[i];
    // With 20 px lines the tops are at 100 and 120, and each baseline lies the strut's ascent
    // below its own top.
    EXPECT_EQ(line.y, RECT.y + 20 * i);
    EXPECT_EQ(line.height, 20);
    EXPECT_FLOAT_EQ(line.baseline, line.y + c.strut_ascent);
    EXPECT_EQ(line.x, RECT.x);
    EXPECT_TRUE(std::is_sorted(line.spans->begin(), line.spans->end(),
                               [](const GlyphSpan& a, const GlyphSpan& b) { return a.start < b.start; }));
    for (const PlacedGlyph& g : *line.glyphs) {
      EXPECT_TRUE(g.font);
      // Text glyphs share the line's origin, and their place along the line is in g.position. The
      // tests below tell an ellipsis from text by this origin.
      EXPECT_EQ(g.origin, (std::pair<float, float>{RECT.x, line.baseline}));
      EXPECT_EQ(g.font_size, 16);
    }
  }
  EXPECT_EQ(box.lines[0].start, 0u);
  // The space at byte 5 ends the first line, so the second starts at 6 and runs to 15, with nine
  // glyphs for nine letters.
  EXPECT_EQ(box.lines[1].start, 6u);
  EXPECT_EQ(box.lines[1].end, 15u);
  EXPECT_EQ(box.lines[1].glyphs->size(), 9u);
  EXPECT_EQ(box.lines[1].spans->front().x, RECT.x);
}

TEST(InlineFinish, EllipsisNeedsMoreThanAHundredthOfAPixel) {
  auto ts = noto();
  const float width = max_content_width(*ts, "abcdef");
  const struct {
    float over;
    bool ellipsis;
  } cases[] = {{0, false}, {0.01f, false}, {0.02f, true}, {20, true}};
  for (const auto& k : cases) {
    Builder b(ts.get());
    b.c.ellipsis = true;
    // The no-wrap text stays on one line and overflows. Wrapping text could break onto a second
    // line instead and would then need no ellipsis.
    InlineContent c = b.text("abcdef", false).done();
    Finished f = finish(c, ts.get(), at(width - k.over));
    ASSERT_EQ(f.box->lines.size(), 1u);
    const LineBox& line = f.box->lines[0];
    const bool has = line.glyphs->back().origin.first != RECT.x;
    EXPECT_EQ(has, k.ellipsis) << k.over;
    if (k.ellipsis) {
      // Six letters and an ellipsis would be seven glyphs, so fewer than seven means at least one
      // letter was taken out to make room. The line must also end before byte 6.
      EXPECT_LT(line.glyphs->size(), 7u) << k.over;
      EXPECT_LE(line.width, width - k.over + 0.01f) << k.over;
      EXPECT_LT(line.end, 6u) << k.over;
    } else {
      EXPECT_EQ(line.glyphs->size(), 6u) << k.over;
    }
  }
  // Without a text system there is no ellipsis (and no lines to put one on).
  Builder b(nullptr);
  b.c.ellipsis = true;
  InlineContent c = b.text("abcdef", false).done();
  EXPECT_TRUE(finish(c, nullptr, at(1)).box->lines.empty());
}

TEST(InlineFinish, TheEllipsisTakesTheStyleOfTheOverflowingOrLastTextGlyph) {
  auto ts = noto();
  const Rgba red{200, 0, 0, 255}, blue{0, 0, 200, 255};
  const float ab = max_content_width(*ts, "abcdef");
  // Measured with its own content because max_content_width uses the 16 px style, while this piece
  // is set at 24 px.
  InlineContent big = Builder(ts.get(), px_style(24, 30)).text("cd", true, px_style(24, 30)).done();
  const float cd = big.lines(ts.get(), Available::max())[0].width;
  const struct {
    const char* name;
    float width;
    float font_size;
    Rgba colour;
    document::NodeId node;
  } cases[] = {
      // The text fits and only the atomic after it overflows: the last text glyph styles it.
      {"an atomic overflows", ab + cd + 20, 24, blue, document::NodeId{2}},
      // The first piece's glyphs already overflow.
      {"text overflows", ab / 2, 16, red, document::NodeId{1}},
  };
  // In the first case both texts fit with 20 px left, and the 200 px atomic overflows, so the
  // ellipsis looks like "cd". In the second, half the width of "abcdef" is already too narrow for
  // the first piece, which then gives the style.
  for (const auto& k : cases) {
    Builder b(ts.get());
    b.c.ellipsis = true;
    b.text("abcdef", false);
    b.c.pieces.back().colour = red;
    b.c.pieces.back().entry = 5;
    b.text("cd", false, px_style(24, 30));
    b.c.pieces.back().colour = blue;
    b.c.pieces.back().entry = 6;
    b.atomic(200, 10);
    InlineContent c = b.done();
    Finished f = finish(c, ts.get(), at(k.width));
    ASSERT_EQ(f.box->lines.size(), 1u) << k.name;
    const LineBox& line = f.box->lines[0];
    ASSERT_FALSE(line.glyphs->empty()) << k.name;
    const PlacedGlyph& ellipsis = line.glyphs->back();
    EXPECT_NE(ellipsis.origin.first, RECT.x) << k.name << ": the ellipsis has an origin of its own";
    EXPECT_EQ(ellipsis.font_size, k.font_size) << k.name;
    EXPECT_EQ(ellipsis.colour, k.colour) << k.name;
    EXPECT_EQ(ellipsis.node, k.node) << k.name;
    EXPECT_EQ(ellipsis.entry, k.colour == blue ? 6u : 5u) << k.name;
    EXPECT_LE(line.width, k.width + 0.01f) << k.name;
  }
}

TEST(InlineFinish, AnIndentNarrowsAndMovesOnlyTheFirstLine) {
  auto ts = noto();
  const float w = max_content_width(*ts, "abcdef");
  // The width is w + 10. Left to right, the text's own width w is compared with all of it. Right
  // to left, an indent of 30 leaves w - 20, which is too narrow for the text. An indent of w + 10
  // leaves 0, and then no ellipsis is made.
  const struct {
    const char* name;
    bool rtl;
    float indent;
    bool ellipsis;
  } cases[] = {
      {"left to right: the limit is the width", false, 30, false},
      {"right to left: the indent comes off the limit", true, 30, true},
      {"right to left without an indent", true, 0, false},
      {"right to left, the indent takes all the width: no ellipsis", true, w + 10, false},
  };
  for (const auto& k : cases) {
    Builder b(ts.get());
    b.c.ellipsis = true;
    b.c.rtl = k.rtl;
    b.c.text_indent = style::Length::Px(k.indent);
    InlineContent c = b.text("abcdef", false).done();
    Finished f = finish(c, ts.get(), at(w + 10));
    ASSERT_EQ(f.box->lines.size(), 1u) << k.name;
    const LineBox& line = f.box->lines[0];
    EXPECT_EQ(line.glyphs->size() != 6u, k.ellipsis) << k.name;
    if (k.ellipsis) EXPECT_LE(line.width, w + 10 - k.indent + 0.01f) << k.name;
    // The glyphs are drawn where the line's spans say they are, the indent included.
    float painted = INFINITY, laid = INFINITY;
    // A glyph is painted at its origin plus its position, so both parts are needed to find the
    // left edge. The minimum is taken over all glyphs because their order need not follow x.
    for (const PlacedGlyph& g : *line.glyphs) painted = std::fmin(painted, g.origin.first + g.position.first);
    for (const GlyphSpan& s : *line.spans) laid = std::fmin(laid, s.x);
    EXPECT_NEAR(painted, laid, 0.01f) << k.name;
  }
}

TEST(InlineFinish, UnderlineRunsJoinEqualPaintOnly) {
  auto ts = noto();
  // The two pieces touch on one line. They share a run when both are underlined in the same
  // colour, another colour starts a second run, and a piece without underline leaves a run as wide
  // as "under".
  const struct {
    const char* name;
    Rgba second;
    bool second_underlined;
    std::size_t runs;
  } cases[] = {
      {"same colour", {0, 0, 0, 255}, true, 1},
      {"other colour", {255, 0, 0, 255}, true, 2},
      {"second not underlined", {0, 0, 0, 255}, false, 1},
  };
  for (const auto& k : cases) {
    Builder b(ts.get());
    b.text("under").text("line");
    b.c.pieces[0].underline = true;
    b.c.pieces[1].underline = k.second_underlined;
    b.c.pieces[1].colour = k.second;
    InlineContent c = b.done();
    Finished f = finish(c, ts.get(), at(500));
    const auto& runs = f.box->lines[0].underlines;
    ASSERT_EQ(runs.size(), k.runs) << k.name;
    EXPECT_EQ(runs[0].x, RECT.x) << k.name;
    // The line's y is a whole pixel, below the baseline. The covered width is compared within half
    // a pixel.
    EXPECT_EQ(runs[0].y, std::round(runs[0].y)) << k.name;
    EXPECT_GT(runs[0].y, f.box->lines[0].baseline) << k.name;
    const float under = max_content_width(*ts, "under");
    const float total = f.box->lines[0].width;
    const float covered = runs.size() == 2 ? runs[0].width + runs[1].width : runs[0].width;
    EXPECT_NEAR(covered, k.second_underlined ? total : under, 0.5) << k.name;
  }
}

TEST(InlineFinish, AtomicsAndElementsArePlaced) {
  auto ts = noto();
  Builder b(ts.get());
  // The box reaches 18 above the baseline and 6 below it, so its fragment is 24 high. The last two
  // values, 2 and 3, are taken off at its left and right ends.
  b.c.elements.push_back(InlineBox{std::nullopt, 18, 6, 0, 2, 3});
  b.c.elements.push_back(InlineBox{std::nullopt, 18, 6, 0, 0, 0});  // holds nothing
  b.text("ab").spacer(7, true);
  // The owner is an index into c.elements. Both spacers and "cd" belong to element 0, while "ab"
  // and the atomic lie outside it.
  b.c.pieces.back().owner = 0;
  b.text("cd");
  b.c.pieces.back().owner = 0;
  b.spacer(5, false);
  b.c.pieces.back().owner = 0;
  b.atomic(30, 40, 2);
  InlineContent c = b.done();
  Finished f = finish(c, ts.get(), at(500));
  const LineBox& line = f.box->lines[0];
  // Laid out again at the width finish() was given, so the item positions can serve as the
  // expected values. Items 0 and 1 are "ab", 2 the opening spacer, 3 and 4 "cd", 5 the closing
  // spacer and 6 the atomic.
  auto ls = c.lines(ts.get(), Available::definite(500));
  const auto& items = ls[0].items;
  ASSERT_EQ(items.size(), 7u);
  // The atomic's margin box is 2 + 40 + 2 = 44 high and stands on the baseline. Its own corner
  // lies inside the margin, 2 px right of and below that box.
  EXPECT_FLOAT_EQ(line.baseline, RECT.y + 44) << "the atomic's margin box raises the line";
  EXPECT_FLOAT_EQ(f.placement.atomics[0].first, RECT.x + items[6].x + 2);
  EXPECT_FLOAT_EQ(f.placement.atomics[0].second, line.baseline - 44 + 2);

  ASSERT_EQ(f.placement.boxes.size(), 2u);
  const auto& [bounds, frags] = f.placement.boxes[0];
  ASSERT_EQ(frags.size(), 1u);
  EXPECT_FLOAT_EQ(frags[0].x, RECT.x + items[2].x + 2);
  EXPECT_FLOAT_EQ(frags[0].x + frags[0].width, RECT.x + items[5].x + items[5].width - 3);
  EXPECT_FLOAT_EQ(frags[0].y, line.baseline - 18);
  EXPECT_EQ(frags[0].height, 24);
  EXPECT_EQ(bounds, frags[0]);
  const Rect origin{RECT.x, RECT.y, 0, 0};
  // An element with no items still gets a result: an empty rect at the content's origin, both as
  // its bounds and as its one fragment.
  EXPECT_EQ(f.placement.boxes[1], (std::pair<Rect, std::vector<Rect>>{origin, {origin}}));
}

TEST(InlineFinish, BoxesWithoutTextOrFonts) {
  auto ts = noto();
  InlineContent atoms = Builder(ts.get()).atomic(20, 10).atomic(20, 10).done();
  Finished f = finish(atoms, ts.get(), at(30));
  EXPECT_FALSE(f.box) << "no text node, no text box";
  ASSERT_EQ(f.placement.atomics.size(), 2u);
  // Two boxes of 20 do not fit in 30. The second is 20 px lower, not 10, because the block's line
  // height is greater than the atomics' height.
  EXPECT_FLOAT_EQ(f.placement.atomics[1].second, f.placement.atomics[0].second + 20)
      << "the second atomic wrapped to the next line";

  InlineContent no_fonts = Builder(nullptr).text("abc").atomic(20, 10).done();
  // A text system is passed here, but the content was built without fonts, and that decides the
  // path. The text node still gets its box, with no lines in it.
  Finished g = finish(no_fonts, ts.get(), at(100));
  ASSERT_TRUE(g.box);
  EXPECT_TRUE(g.box->lines.empty());
  EXPECT_EQ(g.placement.atomics[0], (std::pair<float, float>{RECT.x, RECT.y}));
}

TEST(TextBox, TranslateMovesOffsetsNotGlyphs) {
  auto ts = noto();
  InlineContent c = Builder(ts.get()).text("move me").done();
  TextBox box = *finish(c, ts.get(), at(500)).box;
  box.control = ControlGeometry{{{{0, 5.0f}}}, {Rect{1, 2, 3, 4}}, {}, true};
  box.marks.push_back(Mark{Rect{1, 1, 1, 1}, 0, {}, {}});
  const TextBox before = box.clone();
  EXPECT_EQ(before.lines[0].glyphs, box.lines[0].glyphs) << "a clone shares the glyph list";
  // This is a copy of the list, not another handle to it, so a glyph changed in place would show
  // up in the comparison after the moves.
  const auto glyphs = *box.lines[0].glyphs;
  box.translate(1, 1);
  box.translate(1, 1);
  EXPECT_EQ(*box.lines[0].glyphs, glyphs);
  // Two moves by 1 add up to 2 in the line's offset. Glyph lists are shared between clones, so
  // moving the glyphs themselves would also move the untouched copy.
  EXPECT_EQ(box.lines[0].glyph_offset, (std::pair<float, float>{2, 2}));
  EXPECT_EQ(box.lines[0].x, before.lines[0].x + 2);
  EXPECT_EQ(box.lines[0].baseline, before.lines[0].baseline + 2);
  EXPECT_EQ(box.rect.y, RECT.y + 2);
  EXPECT_EQ(box.control->caret_stops[0][0].second, 7);
  EXPECT_EQ(box.control->selection_rects[0], (Rect{3, 4, 3, 4}));
  EXPECT_EQ(box.marks[0].rect, (Rect{3, 3, 1, 1}));
  EXPECT_FALSE(box == before);
  box.translate(-2, -2);
  EXPECT_TRUE(box == before);
}

TEST(ParagraphStarts, CountTheLineEndings) {
  lumbra_text::buffer::Buffer b = lumbra_text::buffer::Buffer::new_empty({16, 20});
  b.set_text("a\nbc\r\nd\re", lumbra_text::attrs::Attrs{}, lumbra_text::shape::Shaping::Advanced, std::nullopt);
  // The starts are byte offsets. "\r\n" is one ending of two bytes, so "d" starts at 6, and the
  // lone "\r" at 7 puts "e" at 8.
  EXPECT_EQ(paragraph_starts(b.lines()), (std::vector<std::size_t>{0, 2, 6, 8}));
}

}  // namespace
}  // namespace ulvo::text::inline_
