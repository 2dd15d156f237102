/*
 * Lays out the text of form controls and checks where the caret, the lines, the caret stops and
 * the selection rectangles end up. The helpers load a font into a TextSystem and turn a string
 * into a TextItem; finishing that item with a rectangle, a caret offset and a selection gives the
 * box and the caret position. Offsets are bytes of the source text, while positions include the
 * rectangle's origin. Each finishing gets a fresh item, and settings such as `editable` or
 * `bottom_room` are put on it beforehand. The cached variant also keeps its results in the
 * TextSystem, so equal calls on different items can share them.
 */
#include "ulvo/text/control.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/support/fs.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::text {
namespace {

// A font that cannot be read or added is recorded as a failure, but the system is still returned,
// then without that font. The tests hand out raw pointers to it, so the returned owner has to stay
// alive while they are in use.
std::unique_ptr<TextSystem> with_font(const std::string& path) {
  auto ts = std::make_unique<TextSystem>();
  auto bytes = platform::fs::read_file(path, 64u << 20);
  EXPECT_TRUE(bytes) << path;
  if (bytes) EXPECT_TRUE(ts->add_font(std::move(*bytes)));
  return ts;
}
std::unique_ptr<TextSystem> noto() { return with_font(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf"); }

// The fixed line height of 20 px makes line and caret positions independent of the font's own
// metrics.
style::ComputedStyle field_style() {
  style::ComputedStyle s;
  s.line_height = style::LineHeight::Px(20);
  return s;
}

// `editable` is set after construction and before finishing, because caret stops and selection
// rectangles are only made for editable items.
TextItem field(TextSystem* ts, std::string_view text, bool editable = true, const style::ComputedStyle& s = field_style()) {
  TextItem item = TextItem::control(document::NodeId{4}, 2, text, s, style::Color::rgba(1, 2, 3), false, false, ts);
  if (editable) item.editable = true;
  return item;
}

// The origin is away from zero so that a position which leaves it out shows up; the height is
// exactly one line of `field_style`.
Rect rect(float width) { return Rect{10, 50, width, 20}; }

TEST(TextItem, SingleLineScrollKeepsTheCaretInside) {
  auto ts = noto();
  const std::string text = "a fairly long line of text for a narrow field";
  TextItem wide = field(ts.get(), text);
  auto open = wide.finish_control(ts.get(), rect(1000), rect(1000), text.size(), std::nullopt);
  ASSERT_TRUE(open.caret);
  const float cx = open.caret->x - 10;
  // The text must be clearly wider than the 100 px field below, or nothing would have to scroll
  // there.
  ASSERT_GT(cx, 150);
  EXPECT_EQ(open.box.lines[0].x, 10);
  EXPECT_EQ(wide.natural_width(ts.get()), std::ceil(cx));

  TextItem narrow = field(ts.get(), text);
  auto scrolled = narrow.finish_control(ts.get(), rect(100), rect(100), text.size(), std::nullopt);
  // The caret keeps 1 px of room at the right edge, so the scroll is cx + 1 - 100. With cx = 300
  // that is 201: the line starts at 10 - 201 = -191 and the caret is at -191 + 300 = 109.
  EXPECT_FLOAT_EQ(scrolled.caret->x, 10 + 99);
  EXPECT_FLOAT_EQ(scrolled.box.lines[0].x, 10 - (cx + 1 - 100));
  EXPECT_EQ(scrolled.caret->height, 20);
  EXPECT_EQ(scrolled.caret->y, 50);
  EXPECT_TRUE(scrolled.box.is_control);
  EXPECT_EQ(scrolled.box.clip, rect(100));

  // Without a caret nothing scrolls.
  TextItem still = field(ts.get(), text);
  EXPECT_EQ(still.finish_control(ts.get(), rect(100), rect(100), std::nullopt, std::nullopt).box.lines[0].x, 10);
}

TEST(TextItem, CaretStopsAtCharacterBoundaries) {
  auto ts = noto();
  const std::string text = "e\u0301x";  // a combining acute inside the first cluster
  TextItem item = field(ts.get(), text);
  auto done = item.finish_control(ts.get(), rect(500), rect(500), 0, std::nullopt);
  ASSERT_TRUE(done.box.control);
  const auto& stops = done.box.control->caret_stops;
  ASSERT_EQ(stops.size(), 1u);
  ASSERT_EQ(stops[0].size(), 4u);
  // The bytes are e (1), the accent (2) and x (1), so the character boundaries are 0, 1, 3 and 4.
  // Offset 2 lies inside the accent's encoding and gets no stop.
  const std::size_t offsets[] = {0, 1, 3, 4};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stops[0][i].first, offsets[i]);
  EXPECT_EQ(stops[0][0].second, 10);
  EXPECT_GT(stops[0][1].second, stops[0][0].second) << "inside the cluster";
  EXPECT_LT(stops[0][1].second, stops[0][2].second);
  EXPECT_LT(stops[0][2].second, stops[0][3].second);

  TextItem plain = field(ts.get(), "ab", false);
  EXPECT_FALSE(plain.finish_control(ts.get(), rect(500), rect(500), 0, std::nullopt).box.control)
      << "stops only for editable items";
}

TEST(TextItem, RightToLeftCaretAtTheEnd) {
  auto ts = with_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::string text = "\u05E9\u05DC\u05D5\u05DD";
  TextItem item = field(ts.get(), text);
  // The offset is logical: `text.size()` is 8, after the fourth two-byte letter, wherever that
  // letter is drawn.
  auto end = item.finish_control(ts.get(), rect(500), rect(500), text.size(), std::nullopt);
  TextItem again = field(ts.get(), text);
  auto start = again.finish_control(ts.get(), rect(500), rect(500), 0, std::nullopt);
  ASSERT_TRUE(end.caret && start.caret);
  EXPECT_LT(end.caret->x, start.caret->x) << "the end of right-to-left text is on the left";
  EXPECT_FLOAT_EQ(end.caret->x, end.box.lines[0].x);
}

TEST(TextItem, SelectionRectangles) {
  auto ts = noto();
  const struct {
    // Only a range whose start is before its end gives a rectangle; an empty range such as {2, 2}
    // and a reversed one such as {3, 1} give none.
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    std::size_t rects;
  } cases[] = {{std::nullopt, 0}, {std::pair<std::size_t, std::size_t>{2, 2}, 0}, {std::pair<std::size_t, std::size_t>{0, 3}, 1},
               {std::pair<std::size_t, std::size_t>{3, 1}, 0}};
  for (const auto& k : cases) {
    TextItem item = field(ts.get(), "abc def");
    auto done = item.finish_control(ts.get(), rect(500), rect(500), 0, k.selection);
    ASSERT_EQ(done.box.control->selection_rects.size(), k.rects);
    if (k.rects) {
      const Rect r = done.box.control->selection_rects[0];
      // The text is ASCII, so a stop's index equals its byte offset, and the selection {0, 3}
      // reaches from stop 0 to stop 3.
      const auto& stops = done.box.control->caret_stops[0];
      EXPECT_EQ(r.x, stops[0].second);
      EXPECT_EQ(r.width, stops[3].second - stops[0].second);
      EXPECT_EQ(r.y, 50);
      EXPECT_EQ(r.height, 20);
    }
    // The colour is filled in for each case, including those without a rectangle.
    EXPECT_EQ(done.box.control->selection_colour, (Rgba{76, 141, 255, 89}));
  }
}

TEST(TextItem, UppercasedTextStopsCarrySourceOffsets) {
  auto ts = noto();
  style::ComputedStyle s = field_style();
  s.text_transform = style::visual::TextTransform::Uppercase;
  TextItem item = field(ts.get(), "a\u00DFb", true, s);  // ß becomes SS
  EXPECT_EQ(item.text, "ASSB");
  auto done = item.finish_control(ts.get(), rect(500), rect(500), 3, std::nullopt);
  const auto& stops = done.box.control->caret_stops[0];
  ASSERT_EQ(stops.size(), 4u);
  // The source bytes are a (1), ß (2) and b (1). ASSB has five boundaries, but the one between the
  // two S has no source offset of its own, so four stops remain.
  const std::size_t sources[] = {0, 1, 3, 4};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stops[i].first, sources[i]);
  EXPECT_FLOAT_EQ(done.caret->x, stops[2].second) << "source 3 is shown at 3, after SS";
}

TEST(TextItem, WithoutFontsTheCaretSitsAtTheOrigin) {
  TextSystem none;
  style::ComputedStyle s;
  s.font_size = 10;
  // The cast gives both list elements one type, which the braced list needs. A null system and one
  // without fonts must behave alike.
  for (TextSystem* ts : {static_cast<TextSystem*>(nullptr), &none}) {
    TextItem item = field(ts, "abc", true, s);
    EXPECT_FALSE(item.buffer);
    EXPECT_EQ(item.natural_width(ts), 0);
    auto done = item.finish_control(ts, rect(100), rect(100), 2, std::nullopt);
    EXPECT_TRUE(done.box.lines.empty());
    EXPECT_FALSE(done.box.control);
    // Offset 2 has no effect without a laid-out line: the caret stays at the rectangle's origin,
    // 12 px high for the 10 px font.
    EXPECT_EQ(done.caret, (CaretPos{10, 50, 12}));
  }
}

}  // namespace
}  // namespace ulvo::text

namespace ulvo::text {
namespace {

TEST(TextItem, CachedFinishingReusesEqualCalls) {
  auto ts = noto();
  // A new item is built for each call, so a hit can only come from equal content and arguments,
  // not from the same object.
  auto run = [&](std::optional<std::size_t> caret) {
    TextItem item = field(ts.get(), "cached text");
    return item.finish_control_cached(ts.get(), rect(500), rect(500), caret, std::nullopt);
  };
  ControlFinished first = run(1);
  ControlFinished second = run(1);
  ControlCache& cache = ts->control_cache();
  EXPECT_EQ(cache.misses, 1u);
  EXPECT_EQ(cache.hits, 1u);
  EXPECT_TRUE(second.box == first.box);
  // `glyphs` is a pointer, so this compares addresses and not only contents.
  EXPECT_EQ(second.box.lines[0].glyphs, first.box.lines[0].glyphs) << "a hit shares the glyph list";
  EXPECT_EQ(second.caret, first.caret);
  run(2);
  EXPECT_EQ(cache.misses, 2u) << "a moved caret is a miss";

  // The first sweep keeps what was used since the last one; with no call in between, the second
  // finds the entry idle and drops it.
  cache.sweep();
  EXPECT_EQ(cache.entries.size(), 1u) << "used since the last sweep";
  cache.sweep();
  EXPECT_TRUE(cache.entries.empty());

  // Fills the cache again, since the check after the new font would prove nothing on an empty one.
  run(1);
  EXPECT_EQ(ts->control_cache().entries.size(), 1u);
  auto bytes = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Bold.ttf", 64u << 20);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(ts->add_font(std::move(*bytes)));
  EXPECT_TRUE(ts->control_cache().entries.empty()) << "a new font empties the cache";
}

}  // namespace
}  // namespace ulvo::text

namespace ulvo::text {
namespace {

TEST(TextItem, CaretStopsAroundAnEmoji) {
  auto ts = noto();
  auto emoji = platform::fs::read_file("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 64u << 20);
  ASSERT_TRUE(emoji);
  ASSERT_TRUE(ts->add_font(std::move(*emoji)));
  const std::string text = "a\U0001F600b";
  TextItem item = field(ts.get(), text);
  auto done = item.finish_control(ts.get(), rect(500), rect(500), 5, std::nullopt);
  const auto& stops = done.box.control->caret_stops[0];
  ASSERT_EQ(stops.size(), 4u);
  // The emoji takes four bytes, so the stops go from 1 straight to 5, and caret 5 falls between
  // the emoji and b.
  const std::size_t offsets[] = {0, 1, 5, 6};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stops[i].first, offsets[i]);
  EXPECT_GT(stops[2].second - stops[1].second, 10) << "the emoji has its own width";
  EXPECT_FLOAT_EQ(done.caret->x, stops[2].second);
}

}  // namespace
}  // namespace ulvo::text

namespace ulvo::text {
namespace {

TEST(TextItem, MultiLineScrollingLeavesBottomRoomAndTextOffsetMovesOnlyBaselines) {
  auto ts = noto();
  const std::string text = "one\ntwo\nthree\nfour\nfive";  // five lines of 20 px
  const Rect area{10, 50, 200, 40};
  // The text is 100 px high and the area 40 px, so the last line needs a scroll of 100 - 40 -
  // bottom_room, but not below 0: 60 without room, 50 with 10, and 0 with 100.
  const struct {
    const char* name;
    std::optional<std::size_t> caret;
    float bottom_room;
    float scroll;
  } cases[] = {
      {"caret on the last line scrolls it to the bottom", text.size(), 0, 60},
      {"bottom room lets the caret reach below", text.size(), 10, 50},
      {"room for the whole text: no scrolling", text.size(), 100, 0},
      {"caret on the first line", 0, 0, 0},
      {"no caret", std::nullopt, 0, 0},
  };
  for (const auto& k : cases) {
    TextItem item = TextItem::control(document::NodeId{4}, 2, text, field_style(), style::Color::rgba(1, 2, 3), true, false, ts.get());
    item.bottom_room = k.bottom_room;
    auto done = item.finish_control(ts.get(), area, area, k.caret, std::nullopt);
    ASSERT_EQ(done.box.lines.size(), 5u) << k.name;
    EXPECT_EQ(done.box.lines[0].y, 50 - k.scroll) << k.name;
    EXPECT_EQ(done.box.lines[4].y, 50 + 80 - k.scroll) << k.name;
    EXPECT_EQ(done.box.lines[0].x, 10) << k.name << ": multi-line text never scrolls sideways";
    // The table has carets only at 0 and at the end, so any other offset than 0 means the fifth
    // line, 4 * 20 = 80 px down. Without room it lands at 50 + 80 - 60 = 70 and ends at the area's
    // bottom, 90; with a room of 10 it ends at 100.
    if (k.caret) EXPECT_EQ(done.caret->y, 50 + (*k.caret ? 80 : 0) - k.scroll) << k.name;

    // A text offset moves the baselines only, not the line rectangles or the caret.
    TextItem offset = TextItem::control(document::NodeId{4}, 2, text, field_style(), style::Color::rgba(1, 2, 3), true, false, ts.get());
    offset.bottom_room = k.bottom_room;
    offset.text_offset = 3;
    auto moved = offset.finish_control(ts.get(), area, area, k.caret, std::nullopt);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(moved.box.lines[i].baseline, done.box.lines[i].baseline + 3) << k.name;
      EXPECT_EQ(moved.box.lines[i].y, done.box.lines[i].y) << k.name;
      ASSERT_FALSE(moved.box.lines[i].glyphs->empty()) << k.name;
      // The glyphs carry their own vertical origin, so it has to move along with the baseline.
      EXPECT_EQ(moved.box.lines[i].glyphs->front().origin.second, done.box.lines[i].glyphs->front().origin.second + 3) << k.name;
    }
    EXPECT_EQ(moved.caret, done.caret) << k.name;
  }
}

}  // namespace
}  // namespace ulvo::text
