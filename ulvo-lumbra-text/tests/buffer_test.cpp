// Buffers: paragraphs from plain and styled text, their cached shaping and layout, the lazy
// shaping of what is in view, the scroll clamp and the layout runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "lumbra_text/bidi_para.hpp"
#include "lumbra_text/buffer.hpp"
#include "lumbra_text/line_ending.hpp"

namespace buffer_tests {
namespace {

using namespace lumbra_text;
using buffer::Buffer;
using buffer::Metrics;
using buffer::Scroll;
using line_ending::LineEnding;
using State = cached::Cached<shape::ShapeLine>::State;
using LState = cached::Cached<layout::Lines>::State;

struct Paragraph {
  std::string text;
  LineEnding ending;
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// Copies texts and endings out in order, so a whole buffer can be compared with a literal list in
// one expectation.
std::vector<Paragraph> paragraphs_of(const Buffer& b) {
  std::vector<Paragraph> out;
  for (const auto& l : b.lines()) out.push_back({l.text(), l.ending()});
  return out;
}

// Each expected line is a start byte, an end byte without the ending, and the ending's kind.
// Two-byte endings are taken whole: in "a\n\rb" the ending covers bytes 1 and 2, so the next line
// starts at 3. In "\r\r\n" the first CR stands alone because no LF follows it, and the second
// pairs with the LF. An ending at the very end opens no further line.
TEST(LineIter, SplitsAtEveryKindOfEnding) {
  using L = line_ending::LineIter::Line;
  struct Case {
    std::string text;
    std::vector<L> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {{0, 2, LineEnding::None}}},
      {"a\n", {{0, 1, LineEnding::Lf}}},
      {"a\r\nb", {{0, 1, LineEnding::CrLf}, {3, 4, LineEnding::None}}},
      {"a\n\rb", {{0, 1, LineEnding::LfCr}, {3, 4, LineEnding::None}}},
      {"a\rb", {{0, 1, LineEnding::Cr}, {2, 3, LineEnding::None}}},
      {"\n\n", {{0, 0, LineEnding::Lf}, {1, 1, LineEnding::Lf}}},
      {"\r\r\n", {{0, 0, LineEnding::Cr}, {1, 1, LineEnding::CrLf}}},
  };
  for (const auto& c : cases) {
    line_ending::LineIter it(c.text);
    std::vector<L> got;
    while (auto l = it.next()) got.push_back(*l);
    EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.text);
  }
}

// The cuts differ from those of LineIter: a lone CR stays inside its ASCII paragraph, and in
// "\xC3\xA9\r\nx" the LF cuts while the CR stays with the text before it. The separator itself is
// left out of the returned text, and one at the end adds no empty paragraph.
TEST(BidiParagraphs, CutsAtParagraphSeparators) {
  struct Case {
    std::string text;
    std::vector<std::string> paragraphs;
    std::vector<std::uint8_t> levels;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"one\ntwo", {"one", "two"}, {0, 0}},
      {"one\n", {"one"}, {0}},
      {"a\rb", {"a\rb"}, {0}},
      {"a\n\nb", {"a", "", "b"}, {0, 0, 0}},
      // Outside ASCII the bidirectional algorithm decides: U+2029 separates, and each paragraph
      // takes its level from its first strong character.
      {"\xD7\x90\xE2\x80\xA9" "b", {"\xD7\x90", "b"}, {1, 0}},
      {"\xC3\xA9\r\nx", {"\xC3\xA9\r", "x"}, {0, 0}},
      {"x\x01y", {"x\x01y"}, {0}},
  };
  for (const auto& c : cases) {
    bidi_para::BidiParagraphs p(c.text);
    std::vector<std::string> got;
    std::vector<std::uint8_t> levels;
    // There is one level per paragraph, empty ones included: "a\n\nb" gives three texts and three
    // levels.
    for (const auto& para : p.paragraphs()) levels.push_back(para.level);
    while (auto s = p.next()) got.emplace_back(*s);
    EXPECT_EQ(got, c.paragraphs) << ::testing::PrintToString(c.text);
    EXPECT_EQ(levels, c.levels) << ::testing::PrintToString(c.text);
  }
}

class BufferTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. Loading one known face into an otherwise empty system
  // keeps results independent of the fonts installed on the machine.
  void SetUp() override {
    ids = lumbra_text::testing::load(fs, {lumbra_text::testing::NOTO_REGULAR});
    attrs = lumbra_text::testing::family_attrs("Noto Sans");
  }
  font::system::FontSystem fs = lumbra_text::testing::empty_system();
  std::vector<font::FaceId> ids;
  attrs::Attrs attrs;
};

// Unlike LineIter, a buffer keeps an empty last paragraph after a final ending, and empty text
// still gives one paragraph: "a\n" becomes "a" with Lf and then "" with None.
TEST_F(BufferTest, SetTextSplitsAtLineEndings) {
  struct Case {
    std::string text;
    std::vector<Paragraph> paragraphs;
  };
  const std::vector<Case> cases = {
      {"", {{"", LineEnding::None}}},
      {"a", {{"a", LineEnding::None}}},
      {"a\n", {{"a", LineEnding::Lf}, {"", LineEnding::None}}},
      {"a\r\nb", {{"a", LineEnding::CrLf}, {"b", LineEnding::None}}},
      {"a\n\rb", {{"a", LineEnding::LfCr}, {"b", LineEnding::None}}},
      {"a\rb", {{"a", LineEnding::Cr}, {"b", LineEnding::None}}},
  };
  for (const auto& c : cases) {
    // A new buffer for each case ensures that its paragraphs and its dirty bits come from this one
    // set_text call.
    Buffer b = Buffer::new_empty(Metrics{10, 20});
    b.set_text(c.text, attrs, shape::Shaping::Advanced, std::nullopt);
    EXPECT_EQ(paragraphs_of(b), c.paragraphs) << ::testing::PrintToString(c.text);
    EXPECT_TRUE(b.redraw());
    EXPECT_EQ(b.dirty(), buffer::dirty::TEXT_REPLACED);
  }
}

TEST_F(BufferTest, SetTextReusesParagraphsAndMakesTheirCachesStale) {
  Buffer b = Buffer::new_empty(Metrics{10, 20});
  b.set_text("one\ntwo\nthree", attrs, shape::Shaping::Advanced, buffer::Align::Center);
  for (const auto& l : b.lines()) EXPECT_EQ(l.align(), buffer::Align::Center);
  // Fills both caches first; without this pass there would be no results for the second text to
  // make stale.
  b.shape_until_scroll(fs, false);
  for (const auto& l : b.lines()) {
    EXPECT_EQ(l.shape_opt().state(), State::Used);
    EXPECT_EQ(l.layout_opt().state(), LState::Used);
  }
  // The paragraph count stays at three, so each line is reused: its old results remain as Stale
  // rather than going back to Empty.
  b.set_text("uno\ndos\ntres", attrs, shape::Shaping::Advanced, std::nullopt);
  for (const auto& l : b.lines()) {
    EXPECT_EQ(l.shape_opt().state(), State::Stale);
    EXPECT_EQ(l.layout_opt().state(), LState::Stale);
    EXPECT_EQ(l.align(), std::nullopt) << "the reset clears the alignment";
  }
  // With fewer paragraphs than before the surplus lines must go, or old text would still show up
  // among the runs.
  b.set_text("just one", attrs, shape::Shaping::Advanced, std::nullopt);
  EXPECT_EQ(paragraphs_of(b), (std::vector<Paragraph>{{"just one", LineEnding::None}}));
  b.shape_until_scroll(fs, false);
  auto runs = b.layout_runs();
  auto run = runs.next();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->text, "just one");
  EXPECT_FALSE(runs.next());
}

TEST_F(BufferTest, RichTextCutsBidiParagraphsAndKeepsAttributeSpans) {
  Buffer b = Buffer::new_empty(Metrics{10, 20});
  attrs::Attrs bold = attrs;
  bold.weight = 700;
  attrs::Attrs tall = attrs;
  tall.metrics_opt = attrs::CacheMetrics::from(10, 40);
  // The pieces join to "abcd\nef\n" before they are cut, so one paragraph can hold several pieces
  // and one piece can reach into two paragraphs. The bold piece covers bytes 2..4 of the first
  // paragraph and starts again at byte 0 of the second, as offsets count from each paragraph's
  // start.
  std::vector<std::pair<std::string_view, attrs::Attrs>> spans = {
      {"ab", attrs}, {"cd\nef", bold}, {"\n", attrs}, {"", tall}};
  b.set_rich_text(spans, attrs, shape::Shaping::Advanced, std::nullopt);
  EXPECT_EQ(paragraphs_of(b), (std::vector<Paragraph>{{"abcd", LineEnding::Lf}, {"ef", LineEnding::Lf}}));
  auto first = b.lines()[0].attrs_list().spans();
  // Only the bold piece leaves a span; "ab" has the default attributes and is covered by the
  // list's defaults.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].start, 2u);
  EXPECT_EQ(first[0].end, 4u);
  EXPECT_EQ(first[0].attrs->weight, 700);
  auto second = b.lines()[1].attrs_list().spans();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].start, 0u);

  // An empty paragraph takes the line height of the piece that gave it no text.
  std::vector<std::pair<std::string_view, attrs::Attrs>> empty = {{"", tall}};
  b.set_rich_text(empty, attrs, shape::Shaping::Advanced, std::nullopt);
  ASSERT_EQ(b.lines().size(), 1u);
  b.shape_until_scroll(fs, false);
  auto runs = b.layout_runs();
  auto run = runs.next();
  ASSERT_TRUE(run);
  // The 40 comes from the attributes of the empty piece and overrides the buffer's own line height
  // of 20.
  EXPECT_EQ(run->line_height, 40);
}

TEST_F(BufferTest, ShapesOnlyWhatIsInViewAndRelayoutsWithoutReshaping) {
  Buffer b = Buffer::new_empty(Metrics{10, 20});
  b.set_size(200, 40);
  b.set_text("p0\np1\np2\np3\np4\np5", attrs, shape::Shaping::Advanced, std::nullopt);
  b.shape_until_scroll(fs, false);
  std::vector<State> shapes;
  for (const auto& l : b.lines()) shapes.push_back(l.shape_opt().state());
  // Two paragraphs of 20 px fill the view; the third crosses the bottom edge.
  EXPECT_EQ(shapes, (std::vector<State>{State::Used, State::Used, State::Used, State::Empty, State::Empty,
                                        State::Empty}));

  // Clears the flag that the first pass left set, so the check below sees only what a second pass
  // does.
  b.set_redraw(false);
  b.shape_until_scroll(fs, false);
  EXPECT_FALSE(b.redraw()) << "nothing pending: nothing changes";

  // Only the width changes. Shaping does not depend on it, so the shape results stay Used, and the
  // layouts of the three paragraphs in view must be current again after the pass.
  b.set_size(100, 40);
  b.shape_until_scroll(fs, false);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b.lines()[i].shape_opt().state(), State::Used) << i;
    EXPECT_EQ(b.lines()[i].layout_opt().state(), LState::Used) << i;
  }

  // Scrolled to paragraph 3 (nothing else pending), with pruning: it is shaped, and those above
  // give their results up.
  b.set_scroll(Scroll{3, 0, 0});
  b.shape_until_scroll(fs, true);
  EXPECT_EQ(b.lines()[0].shape_opt().state(), State::Stale);
  EXPECT_EQ(b.lines()[0].layout_opt().state(), LState::Stale);
  EXPECT_EQ(b.lines()[3].shape_opt().state(), State::Used);
}

// A scroll is a paragraph index, a vertical offset in pixels and a horizontal offset. Offsets are
// normalised in steps of 20 px: from {3, -30}, paragraph 2 brings the offset to -10 and paragraph
// 1 to 10, giving {1, 10}; {1, 25} becomes {2, 5}. From {3, 0} in a 60 px view only 40 px of text
// remain, so the top moves up one paragraph to 2.
TEST_F(BufferTest, ScrollIsClampedToTheText) {
  struct Case {
    const char* name;
    Scroll start;
    std::optional<float> height;
    Scroll settled;
  };
  // Five paragraphs of 20 px.
  const std::vector<Case> cases = {
      {"a line beyond the last is pulled back with no offset", {9, 7, 0}, std::nullopt, {0, 0, 0}},
      {"beyond the last, in a short view", {9, 7, 0}, 20, {4, 0, 0}},
      {"a negative offset walks back into earlier paragraphs", {3, -30, 0}, 20, {1, 10, 0}},
      {"at the first paragraph a negative offset becomes 0", {0, -5, 0}, 20, {0, 0, 0}},
      {"an offset past a paragraph moves to the next", {1, 25, 0}, 20, {2, 5, 0}},
      {"a view taller than the rest scrolls up to show it", {3, 0, 0}, 60, {2, 0, 0}},
      {"but never above the first paragraph", {2, 0, 0}, 500, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::new_empty(Metrics{10, 20});
    b.set_text("a\nb\nc\nd\ne", attrs, shape::Shaping::Advanced, std::nullopt);
    b.set_size(std::nullopt, c.height);
    // Settles the text at the top first, so that the second pass has only the new scroll to deal
    // with.
    b.shape_until_scroll(fs, false);
    b.set_scroll(c.start);
    b.shape_until_scroll(fs, false);
    EXPECT_EQ(b.scroll(), c.settled) << c.name;
  }
}

TEST_F(BufferTest, LayoutRunsCoverTheView) {
  Buffer b = Buffer::new_empty(Metrics{10, 20});
  b.set_size(std::nullopt, 30);
  b.set_text("a\nb\nc\nd", attrs, shape::Shaping::Advanced, std::nullopt);
  b.set_scroll(Scroll{0, 25, 0});
  b.shape_until_scroll(fs, false);
  // The later checks build on this position: 25 px is one paragraph of 20 and 5 more. The test
  // stops here if it is wrong, because the expected tops would then mean nothing.
  ASSERT_EQ(b.scroll(), (Scroll{1, 5, 0}));
  auto m = fs.get_font(ids.at(0), 400)->metrics();
  // Font units become pixels by dividing by the em and multiplying by the font size 10. The
  // descent's sign is flipped so that a depth below the baseline counts as positive. With an
  // ascent of 10 and a descent of 4, the baseline would lie (20 + 10 - 4) / 2 = 13 px below the
  // line's top.
  float ascent = m.ascent / m.units_per_em * 10, descent = -m.descent / m.units_per_em * 10;
  auto runs = b.layout_runs();
  std::vector<std::size_t> lines;
  std::vector<float> tops;
  while (auto r = runs.next()) {
    lines.push_back(r->line_i);
    tops.push_back(r->line_top);
    // The glyph box is centred in the line box.
    EXPECT_NEAR(r->line_y, r->line_top + (20 + ascent - descent) / 2, 1e-4);
  }
  // Paragraph 0 lies above the view; 1 is shifted up by 5 px; 2 ends the view at 30 px; 3 starts
  // below the bottom edge.
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2}));
  // The tops are relative to the view: paragraph 1 starts at 0 - 5 and paragraph 2 follows 20 px
  // later at 15. Paragraph 3 would start at 35, past the height of 30.
  EXPECT_EQ(tops, (std::vector<float>{-5, 15}));
}

TEST_F(BufferTest, TabWidthChangesReshapeOnlyParagraphsWithTabs) {
  Buffer b = Buffer::new_empty(Metrics{10, 20});
  b.set_text("a\tb\nno tab", attrs, shape::Shaping::Advanced, std::nullopt);
  b.shape_until_scroll(fs, false);
  // Glyph 1 is the tab between "a" and "b". Its width is copied out as a number, because the
  // layout it is read from is replaced after the tab width changes.
  float before = b.lines()[0].layout_opt().get()[0].glyphs[1].w;
  b.set_tab_width(2);
  b.shape_until_scroll(fs, false);
  float after = b.lines()[0].layout_opt().get()[0].glyphs[1].w;
  EXPECT_LT(after, before);
  const auto* line = b.line_shape(fs, 0);
  ASSERT_NE(line, nullptr);
  // The text has two paragraphs, so index 2 is one past the last and gives null rather than a
  // shape.
  EXPECT_EQ(b.line_shape(fs, 2), nullptr);
}

// A paragraph laid out again at a size it had, or at a width where an earlier layout that did
// not wrap it stands as it is, is given that layout: each must equal a fresh layout there.
TEST_F(BufferTest, KeptLayoutsEqualFreshLayouts) {
  attrs::Attrs squeezed = attrs;
  squeezed.letter_spacing_opt = attrs::LetterSpacing{-3.0f};  // words of negative width
  using Spans = std::vector<std::pair<std::string, attrs::Attrs>>;
  struct Case {
    const char* name;
    Spans spans;
    std::optional<buffer::Align> align;
    buffer::Wrap wrap;
  };
  const std::vector<Case> cases = {
      {"left to right", {{"two words here", attrs}}, std::nullopt, buffer::Wrap::WordOrGlyph},
      {"right to left", {{"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", attrs}}, std::nullopt,
       buffer::Wrap::WordOrGlyph},
      {"centred", {{"two words here", attrs}}, buffer::Align::Center, buffer::Wrap::WordOrGlyph},
      // The whole line is narrower than 30 px, the first two words are not.
      {"negative widths", {{"ab wwwwww ", attrs}, {"a a a a", squeezed}}, std::nullopt, buffer::Wrap::Word},
      {"no wrap", {{"two words here", attrs}}, std::nullopt, buffer::Wrap::None},
  };
  // One layout request. With min_content set, the wrap mode is forced to Word in place of the
  // case's own, so the kept layouts must be told apart by wrap mode as well as by width.
  struct Request {
    std::optional<float> width;
    bool min_content;
  };
  // The order matters: the unbounded width, 30 and 500 come back after other sizes, so a layout
  // kept from before may answer them. 501 was not asked for before but lies next to 500, where a
  // line that did not wrap may be reused.
  const std::vector<Request> requests = {{std::nullopt, false}, {0, true}, {500, false}, {30, false},
                                         {501, false},          {std::nullopt, false}, {30, false}, {500, false}};
  // Sets the wrap mode and size before the pass that brings the layout up to date. The returned
  // reference points into the buffer's first line, so it holds only until that buffer is laid out
  // again; the comparison below uses two separate buffers.
  auto laid_out = [&](Buffer& b, const Case& c, const Request& r) -> const layout::Lines& {
    b.set_wrap(r.min_content ? buffer::Wrap::Word : c.wrap);
    b.set_size(r.width, std::nullopt);
    b.shape_until_scroll(fs, false);
    return b.lines()[0].layout_opt().get();
  };
  for (const Case& c : cases) {
    // The views point into the strings of the case, which outlives both buffers.
    std::vector<std::pair<std::string_view, attrs::Attrs>> spans(c.spans.begin(), c.spans.end());
    // This buffer lives through all requests of the case and gathers layouts, while the one it is
    // compared with is built anew for each request and has nothing to reuse.
    Buffer kept = Buffer::new_empty(Metrics{16, 20});
    kept.set_rich_text(spans, attrs, shape::Shaping::Advanced, c.align);
    for (const Request& r : requests) {
      Buffer fresh = Buffer::new_empty(Metrics{16, 20});
      fresh.set_rich_text(spans, attrs, shape::Shaping::Advanced, c.align);
      EXPECT_EQ(laid_out(kept, c, r), laid_out(fresh, c, r)) << c.name << " at " << r.width.value_or(-1);
      // Checked after each request, since the bound has to hold while layouts accumulate and not
      // just at the end.
      EXPECT_LE(kept.lines()[0].kept_layout_count(), buffer_line::BufferLine::KEPT_LAYOUTS_MAX);
    }
  }
}

// The statement runs in a child process that must die with this message on its error output, so
// the failed check does not end the test program itself.
TEST(BufferDeathTest, LineHeightCannotBeZero) {
  EXPECT_DEATH(Buffer::new_empty(Metrics{10, 0}), "line height cannot be 0");
}

}  // namespace
}  // namespace buffer_tests
