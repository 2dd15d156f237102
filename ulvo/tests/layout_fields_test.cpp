/*
 * Checks what form controls show and how large they are, on pages built from small pieces of
 * markup. Each test lays its page out first. Some then run the whole finishing step and read the
 * resulting geometry, while others call add_field directly and inspect the fields and lists it
 * collects. A ControlState carries what the user has done, such as focus, live edits and selected
 * options, keyed by node, and it takes precedence over the values in the document.
 */
#include "ulvo/layout/fields.hpp"

#include <gtest/gtest.h>

#include "layout_helpers.hpp"
#include "ulvo/layout/finish.hpp"

namespace layout_fields_test {

using layout_helpers::Page;
using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::layout::TextEdit;

// Without border and padding the measured rectangle is the content alone. The font size makes a
// half-em 5 px and a row 15 px, the units of the sizes expected below.
constexpr const char* PLAIN = "border: 0; padding: 0; font-size: 10px; line-height: 15px";

TEST(ControlSize, TextareaColumnsAndRows) {
  // With no usable attribute the size is 20 columns by 2 rows: 20 * 5 = 100 and 2 * 15 = 30. Zero,
  // negative and non-numeric values fall back to that, while spaces and a plus sign are accepted,
  // so ' +7 ' gives 7 * 5 = 35. Columns stop at 1000, hence 5000 px.
  const struct {
    const char* attrs;
    float width, height;
  } cases[] = {
      {"", 100, 30},
      {"cols='0'", 100, 30},
      {"cols='x' rows='-3'", 100, 30},
      {"cols=' +7 ' rows='3'", 35, 45},
      {"cols='5000'", 5000, 30},  // counts as 1000 half-ems
  };
  for (const auto& c : cases) {
    Page page(std::string("<div><textarea id='t' style='") + PLAIN + "' " + c.attrs + "/></div>", "", false);
    page.layout();
    EXPECT_EQ(page.rect("t").width, c.width) << c.attrs;
    EXPECT_EQ(page.rect("t").height, c.height) << c.attrs;
  }
}

struct Shown {
  std::string text;
  bool caret = false;
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> map;
};

// Runs the finishing step and takes the text of the last control in the geometry, which is enough
// for pages with one control. If there is none the text stays empty, so that case looks the same
// as a control showing nothing.
Shown field_of(const std::string& control, const ControlState& state, Page& page) {
  const auto [tree, geom] = ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(),
                                                              state, true, 1);
  Shown s;
  if (!geom.control_text.empty()) s.text = geom.control_text.back().text;
  s.caret = tree.caret.has_value();
  return s;
}

TEST(AddField, ValuesMasksPlaceholdersAndCarets) {
  // A line feed becomes a space except in a textarea. A secret shows one bullet per visible
  // character, not per byte or code point: e with a combining accent, then z, gives two. The type
  // is matched without regard to case or outer spaces. A placeholder is never secret and appears
  // unmasked. A caret needs focus and a field that can be edited.
  const struct {
    const char* name;
    const char* element;
    bool focus;
    // Null means no edit at all, which leaves the document's value in force.
    const char* edit;  // the live edit, if any
    const char* text;
    bool caret;
  } cases[] = {
      {"document value", "<input id='f' value='ab&#10;c'/>", false, nullptr, "ab c", false},
      {"focused", "<input id='f' value='abc'/>", true, nullptr, "abc", true},
      {"read-only shows no caret", "<input id='f' value='abc' readonly=''/>", true, nullptr, "abc", false},
      {"the live edit wins", "<input id='f' value='abc'/>", true, "xyz", "xyz", true},
      {"secret", "<input id='f' type=' PassWord ' value='e\xCC\x81z'/>", false, nullptr, "\xE2\x80\xA2\xE2\x80\xA2",
       false},
      {"secret edit", "<input id='f' type='password' value='q'/>", true, "abc",
       "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2", true},
      {"empty secret shows its placeholder", "<input id='f' type='password' placeholder='Pass&#10;word'/>", true,
       nullptr, "Pass word", true},
      {"textarea keeps line feeds", "<textarea id='f'>a&#10;b</textarea>", false, nullptr, "a\nb", false},
      {"file label", "<input id='f' type='file' data-filename='a&#10;b.txt'/>", false, nullptr, "a b.txt", false},
      {"empty file label", "<input id='f' type='file' data-filename=''/>", false, nullptr, "Choose file\u2026", false},
  };
  for (const auto& c : cases) {
    Page page(std::string("<div>") + c.element + "</div>");
    page.layout();
    ControlState state;
    if (c.focus) state.focus = page.id("f");
    // Both positions are 1, a collapsed selection that lies inside each of the edit texts used
    // above.
    if (c.edit) state.edits[page.id("f")] = TextEdit{platform::WipingString(c.edit), 1, 1};
    const Shown s = field_of("f", state, page);
    EXPECT_EQ(s.text, c.text) << c.name;
    EXPECT_EQ(s.caret, c.caret) << c.name;
  }
}

TEST(AddField, MaskedPositionsLeadBackToTheValue) {
  Page page("<div><input id='f' type='password'/></div>", "", false);
  page.layout();
  ControlState state;
  state.focus = page.id("f");
  // The value is a two-byte character followed by x, three bytes in all. The caret is at byte 3,
  // the end, and the other end of the selection is at byte 2.
  state.edits[page.id("f")] = TextEdit{platform::WipingString("\xC3\xA9x"), 3, 2};
  ulvo::layout::Fields fields{page.doc, state, nullptr, {}, {}, {}};
  fields.add_field(page.id("f"), 1, ulvo::style::ComputedStyle::shared_default(), 2, false);
  ASSERT_EQ(fields.fields.size(), 1u);
  const auto& f = fields.fields[0];
  EXPECT_TRUE(f.secret);
  EXPECT_EQ(f.item.text, "\xE2\x80\xA2\xE2\x80\xA2");
  // Pairs of value offset and mask offset, both in bytes. A bullet takes three bytes, so the end
  // of the first character is 2 in the value and 3 in the mask, and the end of the text is 3 and
  // 6.
  EXPECT_EQ(f.item.offset_map, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {2, 3}, {3, 6}}));
  // Caret and selection stay in value offsets; in the mask the caret would be at 6. The selection
  // comes out with its lower end first although the edit gave 3 before 2.
  EXPECT_EQ(f.caret, 3u);
  EXPECT_EQ(f.selection, (std::pair<std::size_t, std::size_t>{2, 3}));
}

// With a mask font the host set, a secret is masked in that face, large dots or bullets, on a line
// as high as the field's own, the mask's middle at the line's middle; without one, bullets in the
// field's face.
TEST(AddField, SecretsInTheMaskFont) {
  const struct {
    const char* name;
    std::optional<ulvo::text::MaskFont> mask;
    const char* text;
  } cases[] = {
      {"no mask font", std::nullopt, "\xE2\x80\xA2\xE2\x80\xA2"},
      {"large dots", ulvo::text::MaskFont{"DejaVu Sans", true}, "\xE2\x97\x8F\xE2\x97\x8F"},
      {"bullets", ulvo::text::MaskFont{"DejaVu Sans", false}, "\xE2\x80\xA2\xE2\x80\xA2"},
  };
  for (const auto& c : cases) {
    Page page("<div><input id='f' type='password' value='ab' style='font-size: 20px; line-height: 1.5'/></div>");
    // The mask names this face, so it has to be loaded before layout; the glyph lookups below
    // depend on it too.
    ASSERT_TRUE(page.text->add_font(layout_helpers::read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")));
    page.text->set_mask_font(c.mask);
    page.layout();
    const ulvo::style::ComputedStyle& style = *page.cascade.map().get(page.id("f"));
    const ControlState state;
    ulvo::layout::Fields fields{page.doc, state, page.text.get(), {}, {}, {}};
    fields.add_field(page.id("f"), 1, style, 2, false);
    ASSERT_EQ(fields.fields.size(), 1u) << c.name;
    auto& item = fields.fields[0].item;
    EXPECT_EQ(item.text, c.text) << c.name;
    // The field's own line height, 1.5 times 20 px, holds whichever face draws the mask.
    EXPECT_EQ(item.line_height, 30.0f) << c.name;
    if (!c.mask) {
      EXPECT_EQ(item.style.font_family, style.font_family) << c.name;
      EXPECT_EQ(item.text_offset, 0.0f) << c.name;
      // With the field's own face there is no shift, so the outline check below does not apply.
      continue;
    }
    EXPECT_EQ(item.style.font_family, ulvo::style::FontFamily::Named("DejaVu Sans")) << c.name;
    EXPECT_EQ(item.style.line_height, ulvo::style::LineHeight::Px(30)) << c.name;
    // Drawn: the first mask glyph's outline has its middle at the middle of the line.
    const auto done = item.finish_control(page.text.get(), {0, 0, 200, 30}, {0, 0, 200, 30}, std::nullopt, std::nullopt);
    ASSERT_EQ(done.box.lines.size(), 1u) << c.name;
    const auto& line = done.box.lines[0];
    // The glyphs are behind a pointer that may be null, and front() on an empty run is undefined,
    // so both are ruled out first.
    ASSERT_TRUE(line.glyphs && !line.glyphs->empty()) << c.name;
    const auto& g = line.glyphs->front();
    ASSERT_TRUE(g.font) << c.name;
    const auto glyph = g.font->glyph_for(c.mask->large ? U'\u25CF' : U'\u2022');
    ASSERT_TRUE(glyph) << c.name;
    const auto extent = g.font->vertical_extent(*glyph);
    ASSERT_TRUE(extent) << c.name;
    // Pixels per font unit at the field's 20 px size.
    const float k = 20.0f / g.font->metrics().units_per_em;
    // Font units count upwards from the baseline while page y grows downwards, hence the
    // subtraction. With 2000 units per em, an outline from 0 to 1000 would have its middle 5 px
    // above the baseline.
    const float middle = g.origin.second - k * float(extent->first + extent->second) / 2;
    EXPECT_NEAR(middle, line.y + line.height / 2, 0.01f) << c.name;
    // Guards against a pass by chance: the centring must come from a real shift.
    EXPECT_NE(item.text_offset, 0.0f) << c.name;
  }
}

TEST(AddSelect, SelectionLabelsAndRows) {
  // A closed select shows the last option marked selected, or else the first enabled one, or the
  // first of all if every option is disabled. Explicit mode makes no such default choice and shows
  // nothing. Runs of white space in an option's text collapse to one space and the ends are
  // trimmed.
  const struct {
    const char* name;
    const char* options;
    const char* extra;
    const char* label;
  } cases[] = {
      {"first enabled", "<option disabled=''>a</option><option>b</option>", "", "b"},
      {"all disabled", "<option disabled=''>a</option><option disabled=''>b</option>", "", "a"},
      {"explicit shows nothing", "<option>a</option>", "selection-mode='explicit'", ""},
      {"the later selected", "<option selected=''>a</option><option selected=''>b</option><option>c</option>", "", "b"},
      {"label attribute and collapsed text", "<option label='L'>x</option><option selected=''>  c \n d </option>", "",
       "c d"},
  };
  for (const auto& c : cases) {
    Page page(std::string("<div><select id='s' ") + c.extra + ">" + c.options + "</select></div>", "", false);
    page.layout();
    ulvo::layout::Fields fields{page.doc, ControlState{}, nullptr, {}, {}, {}};
    fields.add_field(page.id("s"), 1, ulvo::style::ComputedStyle::shared_default(), 6, false);
    ASSERT_EQ(fields.fields.size(), 1u) << c.name;
    EXPECT_EQ(fields.fields[0].item.text, c.label) << c.name;
    EXPECT_FALSE(fields.open) << c.name;  // closed
  }

  // A multiple list: groups count the options before them; the state's set wins.
  Page page(
      "<div><select id='s' multiple=''><option id='a'>a</option><optgroup label='G'><option id='b'>b</option>"
      "<option id='c' selected=''>c</option></optgroup><option id='d'>d</option></select></div>",
      "", false);
  page.layout();
  ControlState state;
  // The document marks c as selected, but the state names a and d, so c must not appear among the
  // selected rows.
  state.selected[page.id("s")] = {page.id("a"), page.id("d")};
  state.highlighted[page.id("s")] = page.id("d");
  state.focus = page.id("s");
  ulvo::layout::Fields fields{page.doc, state, nullptr, {}, {}, {}};
  fields.add_field(page.id("s"), 1, ulvo::style::ComputedStyle::shared_default(), 6, false);
  // A multiple select is collected as a list of rows and not as a one-line field.
  EXPECT_TRUE(fields.fields.empty());
  ASSERT_EQ(fields.lists.size(), 1u);
  const auto& rows = fields.lists[0];
  // Indices count options in document order through the groups, without the group labels: a is 0,
  // b 1, c 2, d 3.
  EXPECT_EQ(rows.selected, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(rows.highlight, 3u);
  EXPECT_TRUE(rows.multiple);
  ASSERT_EQ(rows.groups.size(), 1u);
  // One option, a, comes before the group, so its label belongs ahead of row 1.
  EXPECT_EQ(rows.groups[0].first, 1u);
  EXPECT_EQ(rows.groups[0].item.style.font_weight, 700);
  EXPECT_TRUE(rows.options[1].in_group);
  const auto& pop = ulvo::style::ComputedStyle::shared_default().select_popup;
  // Row 0 is selected but not the highlighted row, which is 3, and still takes the highlight
  // colour; row 1 is neither and keeps the plain one.
  EXPECT_EQ(rows.options[0].item.style.color, pop.highlight_color);
  EXPECT_EQ(rows.options[1].item.style.color, pop.color);
}

}  // namespace layout_fields_test
