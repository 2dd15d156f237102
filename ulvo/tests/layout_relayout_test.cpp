// The kept first pass laid out again in place after texts or the viewport changed, against the
// first pass made anew from the same document: the same boxes, texts, bars and markers, each
// moved text drawn where a fresh one is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "layout_helpers.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/text/box.hpp"

namespace layout_relayout_test {

using layout_helpers::Page;
using ulvo::document::NodeId;
using ulvo::layout::base::BaseLayout;

// In pixels, for coordinates and sizes alone. Byte offsets, indices, colours and ids are compared
// exactly.
constexpr float NEAR = 1e-3f;

// The differences between two base layouts, one line each (empty when they agree).
class Compare {
 public:
  // Grows with each difference found and is not cleared, so each comparison takes a new Compare.
  std::vector<std::string> lines;

  // Records are matched by index. Where two lists differ in length the comparison notes it and
  // stops, or skips that list, since the loops read both sides with one index.
  void layouts(const BaseLayout& a, const BaseLayout& b) {
    if (a.infos != b.infos) note("box infos differ");
    const auto& ta = a.tree;
    const auto& tb = b.tree;
    if (ta.boxes.size() != tb.boxes.size()) return note("boxes: " + n(ta.boxes.size()) + " vs " + n(tb.boxes.size()));
    for (std::size_t i = 0; i < ta.boxes.size(); ++i) {
      const auto& x = ta.boxes[i];
      const auto& y = tb.boxes[i];
      const std::string at = "box " + n(i);
      if (x.parent != y.parent || x.node != y.node || x.end != y.end || !(x.control == y.control)) note(at + ": records");
      if (!(x.style() == y.style())) note(at + ": style");
      rect(at + " rect", x.rect, y.rect);
      for (std::size_t k = 0; k < 4; ++k) value(at + " border", x.border[k], y.border[k]);
      // Paddings are kept beside the tree, in the base layout, under the same index as the boxes.
      for (std::size_t k = 0; k < 4; ++k) value(at + " padding", a.paddings.at(i)[k], b.paddings.at(i)[k]);
      if (x.fragments.size() != y.fragments.size()) note(at + ": fragments");
      else
        for (std::size_t k = 0; k < x.fragments.size(); ++k) rect(at + " fragment", x.fragments[k], y.fragments[k]);
    }
    if (ta.text_boxes.size() != tb.text_boxes.size()) return note("text boxes");
    for (std::size_t i = 0; i < ta.text_boxes.size(); ++i) text_box("text box " + n(i), ta.text_boxes[i], tb.text_boxes[i]);
    if (ta.text_box_of != tb.text_box_of) note("text_box_of");
    if (ta.box_of != tb.box_of) note("box_of");
    if (ta.list_items != tb.list_items) note("list items");
    if (ta.scroll_infos.size() != tb.scroll_infos.size()) note("scroll infos");
    // Going through one side is enough: the sizes were compared above, so with equal sizes and
    // every node of a found in b, b can have no others.
    for (const auto& [node, x] : ta.scroll_infos) {
      const auto it = tb.scroll_infos.find(node);
      if (it == tb.scroll_infos.end()) {
        note("scroll info of " + n(node.value));
        continue;
      }
      const auto& y = it->second;
      const std::string at = "scroll info of " + n(node.value);
      rect(at, x.viewport, y.viewport);
      value(at + " content width", x.content.first, y.content.first);
      value(at + " content height", x.content.second, y.content.second);
      if (x.vertical != y.vertical || x.horizontal != y.horizontal || x.box_index != y.box_index) note(at + ": bars");
    }
    if (ta.image_boxes.size() != tb.image_boxes.size()) note("image boxes");
    if (ta.top_layer != tb.top_layer || ta.anchored != tb.anchored) note("top layer");
    if (a.fields != b.fields || a.field_attrs != b.field_attrs) note("fields");
    // The contexts hold text content that needs an explicit release. Callers that compare copies
    // empty this list on both sides first, and then nothing below is compared.
    if (a.contexts.size() != b.contexts.size()) return note("contexts");
    for (std::size_t i = 0; i < a.contexts.size(); ++i) {
      rect("context " + n(i), a.contexts[i].rect, b.contexts[i].rect);
      if (a.contexts[i].text_box != b.contexts[i].text_box || a.contexts[i].content.text != b.contexts[i].content.text)
        note("context " + n(i) + ": text");
    }
    // A layout made again in place must name the document state it now shows. The next step of
    // run() asks the document what changed since this revision, so a stale one would bring back
    // old changes.
    if (a.doc_revision != b.doc_revision || a.doc_stamp != b.doc_stamp) note("document revision");
  }

 private:
  static std::string n(std::size_t v) { return std::to_string(v); }
  void note(const std::string& s) { lines.push_back(s); }
  void value(const std::string& at, float x, float y) {
    // Written as "not within" rather than "greater than", so that a NaN on either side counts as a
    // difference; every direct comparison with NaN is false.
    if (!(std::fabs(x - y) <= NEAR)) note(at + ": " + std::to_string(x) + " vs " + std::to_string(y));
  }
  void rect(const std::string& at, const ulvo::layout::Rect& x, const ulvo::layout::Rect& y) {
    value(at + " x", x.x, y.x);
    value(at + " y", x.y, y.y);
    value(at + " width", x.width, y.width);
    value(at + " height", x.height, y.height);
  }
  // Stops at the first mismatch that would make the rest meaningless: other records, another
  // number of lines, or lines with other numbers of glyphs or spans.
  void text_box(const std::string& at, const ulvo::text::TextBox& x, const ulvo::text::TextBox& y) {
    if (x.text != y.text || x.node != y.node || x.entry != y.entry || x.entry_end != y.entry_end ||
        x.colour != y.colour || x.is_control != y.is_control || x.clip.has_value() != y.clip.has_value())
      return note(at + ": records");
    // A text box may have no list of node texts at all; that is taken as equal to an empty list.
    if ((x.node_texts ? *x.node_texts : std::vector<ulvo::text::NodeText>{}) !=
        (y.node_texts ? *y.node_texts : std::vector<ulvo::text::NodeText>{}))
      note(at + ": node texts");
    rect(at, x.rect, y.rect);
    if (x.lines.size() != y.lines.size()) return note(at + ": lines");
    for (std::size_t l = 0; l < x.lines.size(); ++l) {
      const auto& p = x.lines[l];
      const auto& q = y.lines[l];
      const std::string line = at + " line " + n(l);
      // The line's place and size go through rect() in the order x, y, width, height, so they get
      // the same tolerance as boxes.
      rect(line, {p.x, p.y, p.width, p.height}, {q.x, q.y, q.width, q.height});
      value(line + " baseline", p.baseline, q.baseline);
      if (p.start != q.start || p.end != q.end) note(line + ": bytes");
      if (p.underlines.size() != q.underlines.size()) note(line + ": underlines");
      else
        for (std::size_t k = 0; k < p.underlines.size(); ++k) {
          const auto& u = p.underlines[k];
          const auto& v = q.underlines[k];
          rect(line + " underline", {u.x, u.y, u.width, u.thickness}, {v.x, v.y, v.width, v.thickness});
          if (u.colour != v.colour || u.entry != v.entry) note(line + ": underline paint");
        }
      // Glyphs and spans where they are drawn: with their line's offset.
      const auto& gp = *p.glyphs;
      const auto& gq = *q.glyphs;
      if (gp.size() != gq.size()) return note(line + ": glyphs");
      for (std::size_t k = 0; k < gp.size(); ++k) {
        const auto& g = gp[k];
        const auto& h = gq[k];
        if (g.key.glyph_id != h.key.glyph_id || !(g.key.font_id == h.key.font_id) || g.font != h.font ||
            g.colour != h.colour || g.node != h.node || g.entry != h.entry || g.font_size != h.font_size)
          note(line + " glyph " + n(k) + ": records");
        // Only the sum counts, as a line may be moved by its offset alone while its glyphs stay
        // untouched. A glyph stored at 5 in a line moved by 20 is drawn at 25, the same as a fresh
        // one stored at 25 with no offset.
        value(line + " glyph x", g.origin.first + g.position.first + p.glyph_offset.first,
              h.origin.first + h.position.first + q.glyph_offset.first);
        value(line + " glyph y", g.origin.second + g.position.second + p.glyph_offset.second,
              h.origin.second + h.position.second + q.glyph_offset.second);
      }
      const auto& sp = *p.spans;
      const auto& sq = *q.spans;
      if (sp.size() != sq.size()) return note(line + ": spans");
      for (std::size_t k = 0; k < sp.size(); ++k) {
        // The bytes and direction of a span must match exactly; only its x takes the line's
        // offset, since moving a line does not change a span's width.
        if (sp[k].start != sq[k].start || sp[k].end != sq[k].end || sp[k].rtl != sq[k].rtl)
          note(line + " span " + n(k) + ": bytes");
        value(line + " span x", sp[k].x + p.glyph_offset.first, sq[k].x + q.glyph_offset.first);
        value(line + " span width", sp[k].width, sq[k].width);
      }
    }
  }
};

// A page, and the texts or the viewport changed in it one step after another.
struct Step {
  const char* id;     // the element whose child is a text node; none: only the viewport changes
  std::size_t child;  // which child
  const char* text;
  bool in_place = true;  // laid out again in place, not refused
  // The width decides whether the viewport changes at all, and the height is then taken as given,
  // so a step that sets one has to set both. The new size stays for the steps after it.
  float width = 0;       // the new viewport (0: as it was)
  float height = 0;
  const char* also = nullptr;  // another element whose first child's text changes in the same step
  const char* also_text = "";
};

// The steps build on one another: each starts from the document and layout the one before left.
// Only pointers to the strings are held, so markup put together at run time has to outlive the
// case.
struct Case {
  const char* name;
  const char* xml;
  const char* sheet;
  std::vector<Step> steps;
  float width = 400;
  float height = 300;
  bool fonts = true;  // with the embedded Noto Sans, or laid out without fonts
};

// Brings the styles up to date with the document and the viewport. It has to run after a change
// and before relayout or build_base, which both read the cascade's map.
void cascade(Page& page, float width, float height) {
  ulvo::style::cascade::CascadeInputs inputs;
  inputs.host_sheets = page.host.sheets;
  // A page without fonts has no text engine, and its cascade then runs with no font source and no
  // bindings.
  if (page.text) {
    inputs.fonts = page.text.get();
    page.cascade.set_font_bindings(page.text->bindings());
  }
  page.cascade.update_at(page.doc, inputs, 1, ulvo::style::cascade::Viewport{width, height});
}

// Lays the page out again in place after `changed` (or the viewport) changed; when that is
// refused, the layout is left as it was and is built anew. True when it was laid out in place,
// and then it must equal the first pass made anew.
bool relaid_as_fresh(Page& page, float width, float height, const std::vector<NodeId>& changed) {
  // Taken before the attempt, to prove afterwards that a refusal wrote nothing. The contexts are
  // dropped from the copy because their content belongs to the layout itself and is released
  // through it.
  BaseLayout before = page.base;
  before.contexts.clear();
  if (!ulvo::layout::base::relayout(page.base, page.doc, page.cascade.map(), page.text.get(), {}, &page.images, width,
                                    height, changed)) {
    BaseLayout now = page.base;
    // Emptied as in the copy taken before, so that the two lists agree; a refusal is therefore
    // checked on everything but the contexts.
    now.contexts.clear();
    Compare same;
    same.layouts(now, before);
    EXPECT_TRUE(same.lines.empty()) << "a refusal changed the layout: " << same.lines.front();
    // The old contexts give their content back to the text engine before the new layout replaces
    // them; once page.base is assigned, nothing here could reach them any more.
    for (auto& ctx : page.base.contexts) ctx.content.release(page.text.get());
    page.base = ulvo::layout::base::build_base(page.doc, page.cascade.map(), page.text.get(), {}, &page.images, width,
                                               height);
    // The caller goes on with a layout that is up to date even after a refusal, so its next step
    // starts from a good state.
    return false;
  }
  // Built from the same document, styles, images and viewport, so any difference comes from the
  // way the layout was made.
  BaseLayout fresh =
      ulvo::layout::base::build_base(page.doc, page.cascade.map(), page.text.get(), {}, &page.images, width, height);
  Compare diff;
  diff.layouts(page.base, fresh);
  std::string all;
  // At most twelve differences are printed, as one box in the wrong place can move hundreds after
  // it; the message still gives their full number.
  for (std::size_t k = 0; k < diff.lines.size() && k < 12; ++k) all += "\n  " + diff.lines[k];
  EXPECT_TRUE(diff.lines.empty()) << diff.lines.size() << " differences:" << all;
  // Released only after the comparison, which reads the text of each context. The contexts of
  // page.base stay, for the next relayout.
  for (auto& ctx : fresh.contexts) ctx.content.release(page.text.get());
  return true;
}

// Runs every step and says where the layout laid out again differs from a fresh one.
void run(const Case& c) {
  SCOPED_TRACE(c.name);
  Page page(c.xml, c.sheet, c.fonts);
  // Carried from step to step: after a step to 300 x 300, one that only changes a text is laid out
  // at 300 x 300 as well.
  float width = c.width, height = c.height;
  page.layout(width, height);
  for (std::size_t s = 0; s < c.steps.size(); ++s) {
    const Step& step = c.steps[s];
    SCOPED_TRACE("step " + std::to_string(s + 1) + ": \"" + step.text + "\"");
    // Read before the step edits anything: it is the revision the kept layout shows, and
    // touched_since() below measures from it.
    const auto since = ulvo::document::Revision{page.base.doc_revision};
    std::vector<NodeId> changed;
    if (step.id) {
      // Direct children are counted, elements included: in `one<br/>two` the text "two" is child
      // 2. The chosen child has to be a text node.
      const auto kids = page.doc.children(page.id(step.id));
      ASSERT_LT(step.child, kids.size());
      const NodeId node = kids[step.child];
      ASSERT_TRUE(page.doc.node(node)->text());
      ASSERT_TRUE(page.doc.apply(page.doc.revision(), {{ulvo::document::op::SetText{node, step.text}}}));
      changed.push_back(node);
    }
    if (step.also) {
      // The second text is always the first child of its element. Both edits are applied before
      // the one relayout below, so a single call has two changed texts to deal with.
      const NodeId node = page.doc.children(page.id(step.also))[0];
      ASSERT_TRUE(page.doc.apply(page.doc.revision(), {{ulvo::document::op::SetText{node, step.also_text}}}));
      changed.push_back(node);
    }
    if (step.width > 0) {
      width = step.width;
      height = step.height;
    }
    // Once for the whole step, after all its edits, so that styles and layout see the same
    // document and viewport.
    cascade(page, width, height);
    const auto touched = page.doc.touched_since(since);
    ASSERT_TRUE(touched);
    std::vector<NodeId> texts = touched->texts;
    std::sort(texts.begin(), texts.end());
    std::sort(changed.begin(), changed.end());
    // The document's own record of touched texts must name exactly the nodes edited here. Both
    // lists are sorted first, since their order says nothing, and both are empty when only the
    // viewport changed.
    ASSERT_EQ(texts, changed);
    // The expected answer is part of the step: laying out anew where in-place work was expected
    // fails the test, even though the result would be right, and so does the opposite.
    EXPECT_EQ(relaid_as_fresh(page, width, height, touched->texts), step.in_place);
  }
}

// Paragraphs with nested inline elements, a flex row, a grid and both kinds of list, twice over in
// part, so that a change in the first section has something below it to move. Child 0 of p1 is
// just the words before the bold ones; replacing it leaves the other texts of the paragraph alone.
const char* SECTIONS =
    "<div id='root'>"
    "<div class='section'><div class='head'><span id='h1'>Section one</span><b>ready</b></div>"
    "<p id='p1'>This paragraph holds <b id='b1'>bold words</b>, <i>a few <u id='u1'>italic</u> ones</i> and plain "
    "text long enough to wrap.</p>"
    "<div class='cells'><div class='cell' id='c1'>cell one</div><div class='cell'>cell two</div>"
    "<div class='cell'>cell three</div></div>"
    "<ul><li id='l1'>first item</li><li>second <span id='s2'>item</span></li></ul></div>"
    "<div class='section'><p id='p2'>A second paragraph that only moves.</p>"
    "<ol><li>one</li><li id='l2'>two</li></ol></div></div>";
// The padding, borders, gaps and margins give each level its own offset, so a box moved by its
// parent's distance instead of its own shows up. The grid's columns share the width 1 : 1 : 2.
const char* SECTIONS_SHEET =
    ".section { padding: 8px; border-bottom: 1px solid #ccc }\n"
    ".head { display: flex; justify-content: space-between; gap: 8px }\n"
    ".cells { display: grid; grid-template-columns: 1fr 1fr 2fr; gap: 4px }\n"
    ".cell { padding: 2px 4px; border: 1px solid #ddd }\n"
    "ul { padding-left: 20px; list-style-type: disc } ol { padding-left: 30px; list-style-type: decimal }\n"
    "li { display: list-item } p { margin: 4px 0 }\n";

TEST(Relayout, EqualsTheFirstPassMadeAnew) {
  // In these cases every step is expected to be done in place. That includes emptying the first
  // text of p1: its line still has the bold and italic words, unlike the runs in
  // RefusesWhatItCannotLayOutInPlace, which are left with no text. Steps with a null id change the
  // viewport alone.
  const Case cases[] = {
      {"a paragraph grows and shrinks: what follows moves",
       SECTIONS,
       SECTIONS_SHEET,
       {{"p1", 0, "This paragraph now holds many more words than it did, enough for another line or two of "},
        {"p1", 0, "Short: "},
        {"b1", 0, "bold"},
        {"u1", 0, "italic words, with more of them"},
        {"p1", 0, ""},
        {"p2", 0, "The second paragraph, longer now, long enough to wrap onto a second line of its own."}}},
      {"flex and grid items: their neighbours resize",
       SECTIONS,
       SECTIONS_SHEET,
       {{"h1", 0, "A section heading far longer than it was, wider than the room it had"},
        {"c1", 0, "a cell with enough words in it to wrap onto three lines at least, taller"},
        {"c1", 0, "x"}}},
      {"the other texts of a flex row and of an auto grid column are wrapped again",
       "<div id='root'><div class='row'><p id='f1'>one</p><p>the other item of the row, with words to wrap</p></div>"
       "<div class='grid'><p id='g1'>a</p><p>b</p><p>a longer cell under the first</p><p>d</p></div></div>",
       ".row { display: flex } .row p { flex: 1 1 auto; margin: 0 } "
       ".grid { display: grid; grid-template-columns: auto auto } .grid p { margin: 0 }",
       {{"f1", 0, "the first item of the row, longer now than the other"},
        {"g1", 0, "a first cell wider than the cell below it"}},
       300},
      {"list items: markers move with their items",
       SECTIONS,
       SECTIONS_SHEET,
       {{"l1", 0, "a first item long enough to take more than one line in its narrow list, so the rest moves"},
        {"s2", 0, "thing"},
        {"l2", 0, "two, and then some more words"}}},
      {"a scroller's bar comes and goes with its content",
       "<div id='root'><div id='box'><p id='t'>short</p></div><p id='after'>after</p></div>",
       "#box { overflow: auto; height: 60px; width: 200px; -ulvo-scrollbar-width: 12px } p { margin: 0 }",
       {{"t", 0, "many words now, many more than fit in the two hundred pixels, so that they wrap again and again, "
                 "taller than the box"},
        {"t", 0, "short again"},
        {"t", 0, "many words now, many more than fit in the two hundred pixels, so that they wrap again and again, "
                 "taller than the box"}}},
      {"a ratio box in a scroller starts from its built size",
       "<div id='root'><div id='box'><div class='row'><p id='t'>short</p><div id='r'/></div></div></div>",
       "#box { overflow: auto; height: 150px; width: 300px; -ulvo-scrollbar-width: 12px } .row { display: flex } "
       "#t { margin: 0; flex: none; white-space: nowrap } #r { flex: 1 1 0; aspect-ratio: 1 }",
       {{"t", 0, "a much longer text than that"}, {"t", 0, "short"}}},
      {"ratio, absolute and top-layer boxes around the changed text",
       "<div id='root'><p id='t'>text</p><div id='ratio'/><div id='pos'><span id='a'>absolute</span></div>"
       "<dialog open='' id='d'><p id='dt'>in a dialog</p></dialog></div>",
       "#ratio { aspect-ratio: 2; width: 50% } #root { position: relative } "
       "#pos { position: absolute; top: 10px; right: 10px; width: 120px } p { margin: 0 }",
       {{"t", 0, "a text that wraps onto more lines than before, pushing the ratio box down the page"},
        {"a", 0, "absolutely positioned text on two lines or more"},
        {"dt", 0, "a dialog's text that grows, and the dialog with it"}}},
      {"without fonts",
       SECTIONS,
       SECTIONS_SHEET,
       {{"p1", 0, "Without fonts the text is laid out by its style's sizes alone, on more lines "},
        {"l1", 0, "an item"},
        {nullptr, 0, "", true, 250, 300}},
       400,
       300,
       false},
      {"the viewport narrows, widens and grows taller",
       SECTIONS,
       SECTIONS_SHEET,
       {{nullptr, 0, "", true, 300, 300},
        {"p1", 0, "Fewer words: "},
        {nullptr, 0, "", true, 520, 300},
        {nullptr, 0, "", true, 520, 700},
        {"c1", 0, "a cell wider", true, 250, 200}}},
      {"the width changes by a pixel or more under texts that keep their lines and texts that do not",
       "<div id='root'><p id='w'>a paragraph of <u>underlined</u> and <b>bold</b> words that wraps onto a second line "
       "here</p><p>short</p><p class='c'>centred</p><p class='r'>to the right</p><p class='i'>indented by a share</p>"
       "<p class='e'>cut short with an ellipsis when the page is narrow</p><p dir='rtl'>right to left</p>"
       "<p>two<br/>paragraphs</p></div>",
       ".c { text-align: center } .r { text-align: right } .i { text-indent: 10% } "
       ".e { white-space: nowrap; overflow: hidden; text-overflow: ellipsis } p { margin: 0 }",
       {{nullptr, 0, "", true, 401, 300},
        {nullptr, 0, "", true, 399, 300},
        {nullptr, 0, "", true, 260, 300},
        {"w", 0, "a paragraph, now longer, of "},
        {nullptr, 0, "", true, 261, 300},
        {nullptr, 0, "", true, 700, 300},
        {nullptr, 0, "", true, 701, 300}}},
      {"grids whose items' sizes do and do not follow the width, as the width changes by a pixel and back",
       "<div id='root'><div class='fr'><p>one</p><p class='pc'>padded by a share of its column</p><p>three words "
       "here</p><p class='mw'>at least half</p><p>five</p><p class='ar'>ratio</p></div>"
       "<div class='mm'><p>minmax cells that wrap when narrow</p><p class='pc'>b</p><p>c</p></div>"
       "<div class='fit'><p>auto</p><p>fit</p><p class='w'>a share wide</p><p>tracks that come and go</p></div>"
       "<div class='auto'><p class='bl'>baseline</p><p class='bl big'>aligned items</p><p class='m'>auto "
       "margins</p></div></div>",
       "p { margin: 0 } .fr { display: grid; grid-template-columns: 1fr 1fr 2fr; gap: 4px } "
       ".pc { padding: 0 5%; margin-left: 3% } .mw { min-width: 50% } .ar { aspect-ratio: 4; width: 60% } "
       ".mm { display: grid; grid-template-columns: minmax(60px, 1fr) minmax(10%, 120px) 25%; column-gap: 2% } "
       ".fit { display: grid; grid-template-columns: repeat(auto-fit, minmax(90px, 1fr)); gap: 3px } "
       ".w { width: 80% } .auto { display: grid; grid-template-columns: auto auto 30%; align-items: baseline } "
       ".big { font-size: 20px; padding-top: 2% } .m { margin: 0 auto; width: 40% }",
       {{nullptr, 0, "", true, 401, 300},
        {nullptr, 0, "", true, 400, 300},
        {nullptr, 0, "", true, 401, 300},
        {nullptr, 0, "", true, 250, 300},
        {nullptr, 0, "", true, 251, 300},
        {nullptr, 0, "", true, 180, 300},
        {nullptr, 0, "", true, 400, 300},
        {nullptr, 0, "", true, 700, 300}}},
      {"a scroller and a dialog in a viewport that changes",
       "<div id='root'><div id='box'><p>some words in a box that scrolls when the page is narrow</p></div>"
       "<dialog open='' id='d'><p>in a dialog that fits its page</p></dialog></div>",
       "#box { overflow: auto; height: 60px; -ulvo-scrollbar-width: 12px } p { margin: 0 }",
       {{nullptr, 0, "", true, 120, 100}, {nullptr, 0, "", true, 600, 100}, {nullptr, 0, "", true, 120, 300}}},
      {"an inline-block elsewhere is measured again",
       "<div id='root'><p id='t'>text</p><p>before <span id='ib'>inline block</span> after</p></div>",
       "#ib { display: inline-block; padding: 4px; border: 1px solid black } p { margin: 0 }",
       {{"t", 0, "a longer text that wraps onto a second line, moving the paragraph below"},
        {"ib", 0, "inline blocks"},
        {"ib", 0, "an inline block with more words in it than before"}}},
      {"runs that hold inline blocks, controls and a dialog keep them",
       "<div id='root'><p id='t'>press <button id='bt'>this</button> now or <input type='checkbox'/> tick</p>"
       "<p id='d'>a paragraph <dialog open='' id='dl'><span id='ds'>with a dialog</span></dialog> inside it</p>"
       "<p id='n'>an <span id='ib' style='display: inline-block; width: 60px'>inline <b id='ibb'>block</b></span> "
       "of fixed width</p></div>",
       "p { margin: 0 }",
       {{"t", 0, "now press, and press again, the button that sits in this line "},
        {"bt", 0, "this button, wider"},
        {"t", 2, " now, or maybe later,"},
        {"d", 0, "a longer paragraph, which wraps "},
        {"ds", 0, "a dialog's words"},
        {"n", 0, "and then "},
        {"ibb", 0, "block that wraps inside its fixed width"}},
       300},
      {"texts the first pass does not read",
       "<div id='root'><p style='display: none'><span id='h'>hidden</span></p><p id='t'>text</p>"
       "<select><option id='o'>one</option></select><textarea id='ta'>typed</textarea>"
       "<details><summary>open me</summary><p id='cd'>closed away</p></details>"
       "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><text id='st'>svg</text></svg></div>",
       "p { margin: 0 }",
       {{"h", 0, "still hidden, and longer"},
        {"o", 0, "the first option, renamed"},
        {"ta", 0, "typed more, and more again"},
        {"cd", 0, "still closed away"},
        {"st", 0, "svg text"},
        {"t", 0, "a text that is read"}}},
      {"white space, transforms, breaks and right-to-left text",
       "<div id='root'><p id='pre'>a\nb</p><p id='up'>upper <b id='ub'>case</b></p>"
       "<p id='br'>one<br/>two</p><p id='rtl'>abc def</p></div>",
       "#pre { white-space: pre } #up { text-transform: uppercase } #rtl { direction: rtl } p { margin: 0 }",
       {{"pre", 0, "a\n  b\n\nc"},
        {"up", 0, "   spaces   before "},
        {"ub", 0, "   "},
        {"br", 0, "one, longer"},
        {"br", 2, "two, and a third line that wraps around in the narrow page"},
        {"rtl", 0, "some more right-to-left words in a paragraph long enough to wrap"}},
       300},
  };
  // Each case gets a page of its own, so a failure in one does not carry over into the next.
  for (const Case& c : cases) run(c);
}

// Boxes whose subtree the engine did not lay out again and that kept their place are kept as
// they were: what is kept must still equal a fresh first pass, also where a box inside such a
// subtree is placed against one outside it, or where an inline block's inside changed but not
// its size.
TEST(Relayout, KeepsTheBoxesThatDidNotChange) {
  // Many blocks side by side: their container takes from the engine only the children that changed.
  std::string wide = "<div id='root'>";
  // Ten blocks before and ten after the one with the inline block make 21 children of one
  // container. The spans a0 to a9 let a step change a text far from the inline block.
  for (int k = 0; k < 10; ++k) wide += "<p>before</p>";
  wide += "<p id='n'>an <span id='ib'>inline <b id='ibb'>block</b></span> of fixed width</p>";
  for (int k = 0; k < 10; ++k) wide += "<p>after <span id='a" + std::to_string(k) + "'>it</span></p>";
  wide += "</div>";
  // The first case points into `wide`, so that string must neither change nor go away before the
  // cases have run.
  const Case cases[] = {
      {"among many blocks, a fixed inline block whose words change inside it",
       wide.c_str(),
       "#ib { display: inline-block; width: 80px; height: 40px } p { margin: 0 }",
       {{"ibb", 0, "black"},
        {"a3", 0, "that"},
        {"ibb", 0, "two words", true, 0, 0, "a3", "those"},
        {"n", 0, "and "},
        {"a9", 0, "it, longer", true, 0, 0, "ibb", "one"}}},
      {"a text of the same lines: the sections after it are kept, markers and all",
       SECTIONS,
       SECTIONS_SHEET,
       {{"p1", 0, "This paragraph keeps "},
        {"l1", 0, "first thing"},
        {"p1", 0, "This paragraph now holds many more words than it did, enough for another line or two of "},
        {"p1", 0, "This paragraph holds "}}},
      {"an absolutely positioned box in a kept section, against the root that grew",
       "<div id='root'><div class='s'><p>kept</p><div id='abs'><span id='a'>at the bottom</span></div></div>"
       "<ul><li>an item</li></ul><p id='t'>text</p></div>",
       "#root { position: relative } #abs { position: absolute; bottom: 0; right: 0; width: 90px } p { margin: 0 } "
       "ul { padding-left: 20px; list-style-type: disc } li { display: list-item }",
       {{"t", 0, "a text that wraps onto more lines than before, so that the root grows and the box at its bottom "
                 "moves down with it"},
        {"t", 0, "short"}}},
      {"a fixed inline block whose words change inside it",
       "<div id='root'><p id='n'>an <span id='ib'>inline <b id='ibb'>block</b></span> of fixed width</p>"
       "<p>after</p></div>",
       "#ib { display: inline-block; width: 80px; height: 40px } p { margin: 0 }",
       {{"ibb", 0, "black"}, {"ibb", 0, "two words"}, {"n", 0, "and "}}},
      {"a dialog beside a kept section",
       "<div id='root'><div class='s'><p id='t'>text</p></div><div class='s'><p>kept</p>"
       "<dialog open='' id='d'><p id='dt'>in a dialog</p></dialog></div></div>",
       "p { margin: 0 }",
       {{"t", 0, "tent"}, {"dt", 0, "in a dialog, longer"}, {"t", 0, "a text long enough to take two lines or more here"}}},
  };
  // run() compares whole layouts, so a box that was kept although it should have moved shows up in
  // the same way as one laid out wrongly.
  for (const Case& c : cases) run(c);
}

// Pages made at random from the kinds of boxes a change of text can move or resize, their texts
// and viewports changed at random again and again.
class RandomPage {
 public:
  // A wide page: many blocks side by side in its root and in some of its boxes (a container of
  // many children takes only what changed from the engine).
  explicit RandomPage(unsigned seed, bool wide = false) : rng_(seed), wide_(wide) {}

  // The markup follows from the seed through the order of the calls to pick(). A new call anywhere
  // in between changes what every seed gives from there on.
  std::string page() {
    std::string x = "<div id='root'>";
    // 16 to 40 blocks in a wide page, 2 to 5 in the others; each starts at depth 0.
    const int blocks = wide_ ? pick(16, 40) : pick(2, 5);
    for (int b = 0; b < blocks; ++b) x += block(0);
    return x + "</div>";
  }
  // May be empty, or nothing but white space, when used as the new text of a node. Such changes
  // can leave a run without text, which relayout may refuse.
  std::string words() {
    static const char* const WORDS[] = {"a", "few", "words", "of", "text", "that", "wrap", "longer", "W", "mmm", "it",
                                        "é", "  ", "\n"};
    std::string t;
    const int n = pick(0, 14);
    for (int k = 0; k < n; ++k) {
      // The upper bound is the last index of WORDS, which has 14 entries; the two have to be
      // changed together.
      const std::string w = WORDS[pick(0, 13)];
      t += w;
      // One word in four gets no space after it, so words also run together into longer ones that
      // cannot be broken between them.
      t += pick(0, 3) == 0 ? "" : " ";
    }
    return t;
  }
  // Both ends are included. All of the page's choices go through here, so they draw from one
  // generator.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  // For markup, where an empty string would make no text node to change later: "x" stands in for
  // it.
  std::string text() {
    std::string t = words();
    return t.empty() ? "x" : t;
  }
  std::string inline_run() {
    std::string x;
    const int n = pick(1, 4);
    for (int k = 0; k < n; ++k) {
      // Values 4 and 5 both fall to the default, so a third of the pieces are plain text. Two of
      // those in a row, or a run of breaks alone, are possible as well.
      switch (pick(0, 5)) {
        case 0: x += "<b>" + text() + "</b>"; break;
        case 1: x += "<span style='padding: 0 3px; border-left: 2px solid red'>" + text() + "<i>" + text() + "</i></span>"; break;
        case 2: x += "<span style='display: inline-block; padding: 2px'>" + text() + "</span>"; break;
        case 3: x += "<br/>"; break;
        default: x += text(); break;
      }
    }
    return x;
  }
  // Kinds 4, 5, 7 and 9 put further blocks inside, one level deeper. At depth 2 the kind is forced
  // to 0, a plain paragraph, which ends the recursion.
  std::string block(int depth) {
    static const char* const P_STYLES[] = {"", "text-transform: uppercase", "white-space: pre", "direction: rtl",
                                           "text-align: center", "text-indent: 12px", "white-space: nowrap"};
    // Kinds 8 and 9 come up in wide pages alone; the others pick from 0 to 7.
    const int kind = depth > 1 ? 0 : pick(0, wide_ ? 9 : 7);
    switch (kind) {
      case 8: {
        // Margins that collapse between the children and through empty ones, and its own padding.
        std::string x = "<div style='padding: " + std::to_string(pick(0, 1) * 3) + "px 0'>";
        // 16 to 24 children, so this container has many blocks side by side just like the root of
        // a wide page.
        for (int k = pick(16, 24); k > 0; --k) {
          // Can be negative, so that children overlap, and zero. About one child in five is an
          // empty block whose margins above and below can meet.
          const int margin = pick(-2, 6);
          x += pick(0, 4) == 0 ? "<div style='margin: " + std::to_string(margin) + "px 0'></div>"
                               : "<p style='margin: " + std::to_string(margin) + "px 0'>" + text() + "</p>";
        }
        return x + "</div>";
      }
      case 9: return "<div style='position: relative; top: 3px'>" + block(depth + 1) + "</div>";
      case 1: {
        std::string x = "<div style='display: flex; gap: 4px'>";
        for (int k = pick(1, 3); k > 0; --k)
          x += std::string("<p style='margin: 0; flex: ") + (pick(0, 1) ? "1 1 auto" : "0 1 auto") + "'>" + text() + "</p>";
        return x + "</div>";
      }
      case 2: {
        std::string x = std::string("<div style='display: grid; grid-template-columns: ") +
                        (pick(0, 1) ? "auto auto" : "1fr 2fr") + "'>";
        // With two columns, an odd number of cells leaves the last row half filled.
        for (int k = pick(2, 5); k > 0; --k) x += "<div>" + text() + "</div>";
        return x + "</div>";
      }
      case 3: {
        std::string x = pick(0, 1) ? "<ul style='list-style-type: disc; padding-left: 20px'>"
                                   : "<ol style='list-style-type: decimal; padding-left: 30px'>";
        // The second character of the opening tag, 'u' or 'o', tells which list was picked, so the
        // closing tag matches without drawing from the generator again.
        const bool ordered = x[1] == 'o';
        for (int k = pick(1, 3); k > 0; --k) x += "<li>" + inline_run() + "</li>";
        return x + (ordered ? "</ol>" : "</ul>");
      }
      case 4: {
        // Between 20 and 80 pixels high for one or two blocks, so that some scrollers overflow
        // from the start and others begin or cease to when a text changes.
        std::string x = "<div style='overflow: auto; height: " + std::to_string(pick(20, 80)) +
                        "px; -ulvo-scrollbar-width: 10px'>";
        for (int k = pick(1, 2); k > 0; --k) x += block(depth + 1);
        return x + "</div>";
      }
      case 5: return "<div style='aspect-ratio: 3; width: " + std::to_string(pick(20, 90)) + "%'>" + block(depth + 1) + "</div>";
      case 6: return "<div style='position: absolute; top: 5px; left: 40px; width: 90px'>" + text() + "</div>";
      // Two nested blocks in one padded box: a change in the first has a neighbour to move inside
      // the same parent.
      case 7: return "<div style='padding: 4px; border: 1px solid'>" + block(depth + 1) + block(depth + 1) + "</div>";
      default: return std::string("<p style='margin: 2px 0; ") + P_STYLES[pick(0, 6)] + "'>" + inline_run() + "</p>";
    }
  }
  std::mt19937 rng_;
  bool wide_ = false;
};

TEST(Relayout, RandomPagesAndChanges) {
  // Up to 70 pages of 6 steps, 420 in all; more than half, so at least 211, have to be laid out in
  // place for the last check to hold. Without it the test would pass if relayout refused
  // everything.
  std::size_t in_place = 0, steps = 0;
  for (unsigned seed = 1; seed <= 70; ++seed) {
    // Seeds 1 to 40 give ordinary pages and 41 to 70 wide ones.
    RandomPage random(seed, seed > 40);
    const std::string xml = random.page();
    SCOPED_TRACE(xml);
    // The root is positioned so that the absolutely placed blocks without a nearer positioned
    // ancestor are placed against it, and depend on its box.
    Page page(xml, "#root { position: relative }");
    page.layout(300, 200);
    // Collected once and used for all the steps: they replace the contents of text nodes but
    // remove none, so the ids stay good.
    std::vector<NodeId> texts;
    for (auto walk = page.doc.walk_from(*page.doc.root()); auto n = walk.next();)
      if (page.doc.node(*n)->text()) texts.push_back(*n);
    ASSERT_FALSE(texts.empty());
    float width = 300, height = 200;
    for (int step = 0; step < 6; ++step) {
      std::vector<NodeId> changed;
      std::string what;
      // One step in four changes the viewport and no text, so relayout then gets an empty list of
      // changed nodes.
      if (random.pick(0, 3) == 0) {
        width = static_cast<float>(random.pick(100, 500));
        height = static_cast<float>(random.pick(100, 300));
        what = "viewport " + std::to_string(width) + " x " + std::to_string(height);
      } else {
        const NodeId node = texts[static_cast<std::size_t>(random.pick(0, static_cast<int>(texts.size()) - 1))];
        const std::string to = random.words();
        what = "text " + std::to_string(node.value) + " to \"" + to + "\"";
        ASSERT_TRUE(page.doc.apply(page.doc.revision(), {{ulvo::document::op::SetText{node, to}}}));
        changed.push_back(node);
      }
      SCOPED_TRACE(what);
      cascade(page, width, height);
      ++steps;
      // Adds one when the step was done in place. A refusal is no failure here, but it must still
      // have left the layout untouched, which relaid_as_fresh checks.
      in_place += relaid_as_fresh(page, width, height, changed);
      // The first failure ends the test: later steps would start from a layout already known to be
      // wrong. The page's markup and the step are in the trace.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Most changes are laid out in place; the rest (runs left without text or given text again)
  // are refused.
  EXPECT_GT(in_place * 2, steps) << in_place << " of " << steps;
}

TEST(Relayout, RefusesWhatItCannotLayOutInPlace) {
  // In the first case, emptying "x" is refused and the layout is built anew. That new layout has a
  // run with no text, so giving it "between" is refused in turn. A `false` in a step stands for
  // the expected refusal.
  const Case cases[] = {
      {"a run without text that gains some",
       "<div id='root'><p>a</p><span id='s'>x</span><p>b</p></div>",
       "",
       {{"s", 0, "", false}, {"s", 0, "between", false}}},
      {"a run left without text",
       "<div id='root'><p><span id='s'>x</span></p></div>",
       "",
       {{"s", 0, "", false}}},
  };
  for (const Case& c : cases) run(c);
}

TEST(Relayout, ACopyKeepsNothingToLayOutAgain) {
  Page page("<div><p id='t'>text</p></div>");
  page.layout(200, 100);
  // Copied before the text changes, so the copy and the original show the same old state and are
  // asked for the same work below.
  BaseLayout copy = page.base;
  const NodeId node = page.doc.children(page.id("t"))[0];
  ASSERT_TRUE(page.doc.apply(page.doc.revision(), {{ulvo::document::op::SetText{node, "more text"}}}));
  cascade(page, 200, 100);
  const NodeId texts[] = {node};
  // The copy is tried first; after its refusal the original must still be able to lay itself out
  // with the same arguments. What relayout needs beyond the boxes stays with the original.
  EXPECT_FALSE(ulvo::layout::base::relayout(copy, page.doc, page.cascade.map(), page.text.get(), {}, &page.images,
                                            200, 100, texts));
  EXPECT_TRUE(ulvo::layout::base::relayout(page.base, page.doc, page.cascade.map(), page.text.get(), {},
                                           &page.images, 200, 100, texts));
}

// The second pass shares the first pass's boxes and text boxes instead of copying them. The first
// pass laid out again in place afterwards must change itself alone: a finished tree taken before
// still shows the page as it was, and only the parts the relayout wrote stop being shared.
TEST(Relayout, LeavesTheTreesFinishedBeforeItAsTheyWere) {
  // 80 paragraphs with a text each, enough to pass the check on the number of text boxes below and
  // to keep the first one far from the last, which is the one that changes.
  std::string xml = "<div>";
  for (int i = 0; i < 80; ++i) xml += "<p id='p" + std::to_string(i) + "'>paragraph " + std::to_string(i) + "</p>";
  Page page(xml + "</div>");
  page.layout(300, 4000);
  // Finishes page.base as it stands at the time of the call, so the same lambda gives the tree
  // before the relayout and the one after it.
  const auto finish = [&] {
    return ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), {}, true, 1)
        .first;
  };
  const ulvo::layout::LayoutTree before = finish();
  // A separate vector holds the text boxes as they are now. Comparing the tree with itself later
  // could not show that shared storage had been written to.
  const std::vector<ulvo::text::TextBox> texts = before.text_boxes.to_vector();
  std::vector<ulvo::layout::Rect> rects;
  for (const auto& b : before.boxes) rects.push_back(b.rect);
  const std::size_t n = before.text_boxes.size();
  ASSERT_GT(n, 64u);
  // Sharing is checked for every text box before the relayout; otherwise a tree that had copied
  // them all would pass the comparisons below without proving anything.
  for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(before.text_boxes.shares(page.base.tree.text_boxes, k)) << k;

  // The last paragraph's text grows to three lines: it alone is finished again, nothing moves.
  const NodeId last = page.doc.children(page.id("p79"))[0];
  // Looked up before the change and used after it for both trees: changing the words of a text
  // node leaves its text box at the same index.
  const std::size_t t = before.text_box_of.at(last);
  ASSERT_TRUE(page.doc.apply(page.doc.revision(),
                             {{ulvo::document::op::SetText{last, "a paragraph long enough to wrap onto three lines "
                                                                 "of a narrow page of three hundred pixels"}}}));
  cascade(page, 300, 4000);
  const NodeId changed[] = {last};
  ASSERT_TRUE(ulvo::layout::base::relayout(page.base, page.doc, page.cascade.map(), page.text.get(), {}, &page.images,
                                           300, 4000, changed));
  // Makes sure that the relayout did change the text box, as the checks on the old tree would
  // otherwise hold trivially.
  ASSERT_NE(page.base.tree.text_boxes[t], texts[t]);
  EXPECT_GT(page.base.tree.text_boxes[t].lines.size(), texts[t].lines.size());

  // The old tree must match the saved values in every text box, the changed one included, and in
  // the place and size of every box.
  for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(before.text_boxes[k], texts[k]) << "text box " << k;
  for (std::size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(before.boxes[i].rect, rects[i]) << "box " << i;
  // Index t was written, so the two trees must have parted there, while index 0, at the other end
  // of the page, must still be shared: a relayout that copied everything would fail on the second
  // check.
  EXPECT_FALSE(before.text_boxes.shares(page.base.tree.text_boxes, t));
  EXPECT_TRUE(before.text_boxes.shares(page.base.tree.text_boxes, 0));

  // A tree finished now shows the new text.
  const ulvo::layout::LayoutTree after = finish();
  // The new tree takes the changed text box from the first pass, while `before`, still alive
  // beside it, keeps the old one.
  EXPECT_EQ(after.text_boxes[t], page.base.tree.text_boxes[t]);
  EXPECT_NE(after.text_boxes[t], before.text_boxes[t]);
}

}  // namespace layout_relayout_test
