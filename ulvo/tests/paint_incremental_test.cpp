// Incremental repainting against a full repaint: the previous frame's pixels, brought up to date
// by blits and by painting only the damage, must equal the new frame painted whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "composed_helpers.hpp"
#include "layout_helpers.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/damage.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/raster.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/surfaces/canvas.hpp"
#include "ulvo/surfaces/registry.hpp"

namespace paint_incremental_test {

using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::paint::IntRect;
namespace damage = ulvo::paint::damage;

// The view in CSS pixels. page() gives its root the same 180-pixel height and several tests write
// 240 and 180 out as device pixels at scale 1, so a change here must be made there too.
constexpr float W = 240, H = 180;

ulvo::text::TextSystem& fonts() {
  // Built on the first call and never deleted, so the fonts outlive every document and layout that
  // refers to them. The load is checked in the initialiser: a missing font file is reported once,
  // in whichever test comes first.
  static ulvo::text::TextSystem* text = [] {
    auto* t = new ulvo::text::TextSystem;
    EXPECT_TRUE(t->add_font(layout_helpers::read(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf")));
    return t;
  }();
  return *text;
}

// Pins family, size and line height so that the layouts do not hang on defaults. The 16-pixel line
// is also the height of the marks that tests add by hand.
const char* SHEET =
    "div, p, span, input, select, textarea, dialog { font-family: 'Noto Sans'; font-size: 12px; line-height: 16px }";

// One document laid out by the first pass, with the fonts every frame shares.
struct Doc {
  // The constructor fills these in order of need: the cascade is computed from the document, and
  // the base layout from both and the images. finish_layout is later given the same document and
  // cascade map, so a Doc is shared by pointer between frames.
  ulvo::document::Document doc;
  ulvo::resources::HostStyles host;
  ulvo::assets::ImageStore images;
  ulvo::style::cascade::Cascade cascade;
  ulvo::layout::base::BaseLayout base;

  // `edit` changes the document before it is styled, keeping the identity of its nodes.
  explicit Doc(const std::string& xml, const std::function<void(ulvo::document::Document&)>& edit = nullptr) {
    // A parse error is reported without stopping, because a fatal assertion cannot be used in a
    // constructor. doc then stays empty and the remaining steps run on it.
    auto built = ulvo_testing::xml_document(xml);
    if (!built) ADD_FAILURE() << built.error();
    if (built) doc = std::move(*built);
    if (edit) edit(doc);
    host.append(SHEET);
    // The key is the name that the pages write as src='grey'. The store is filled before
    // build_base receives it.
    EXPECT_TRUE(images.insert("grey", layout_helpers::read(std::string(PEL_TEST_DATA_DIR) + "/images/grey1.png")));
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    inputs.fonts = &fonts();
    cascade.set_font_bindings(fonts().bindings());
    // The viewport given to the cascade is the size given to build_base, so styles and layout
    // agree on it.
    cascade.update_at(doc, inputs, 1, ulvo::style::cascade::Viewport{W, H});
    base = ulvo::layout::base::build_base(doc, cascade.map(), &fonts(), {}, &images, W, H);
  }
  NodeId id(const std::string& name) const {
    const auto found = ulvo_testing::by_id(doc, name);
    // NodeId{0} is returned after the failure so that the caller can go on. A misspelt name shows
    // as this message, perhaps followed by others that stem from it.
    if (!found) ADD_FAILURE() << "no element " << name;
    return found.value_or(NodeId{0});
  }
};

// The finished tree and geometry of one interaction state. The Doc is held as well because
// painting reads its base layout, and because comparing two doc pointers tells check() whether
// both frames share a first pass.
struct Frame {
  std::shared_ptr<Doc> doc;
  ulvo::layout::LayoutTree tree;
  ulvo::layout::base::PaintGeom geom;
};

// Runs the second pass for one state. doc is read before it is moved into the result, and tree and
// geom are named bindings that would be copied without std::move.
Frame frame(std::shared_ptr<Doc> doc, const ControlState& state, float scale) {
  auto [tree, geom] =
      ulvo::layout::base::finish_layout(doc->base, doc->doc, doc->cascade.map(), &fonts(), state, true, scale);
  return Frame{std::move(doc), std::move(tree), std::move(geom)};
}

// Device pixels row by row: (x, y) is at y * width + x.
struct Target {
  std::uint32_t width, height;
  std::vector<ulvo::paint::raster::Pixel> pixels;
};

// A frame painted whole is painted through the composition plan as well, and must come out the
// same in RGB.
void paint(const Frame& f, Target& t, ulvo::paint::clip::MaskCache& masks, const std::vector<IntRect>* rects,
           float scale) {
  const ulvo::paint::FrameSource source{f.doc->base, f.geom};
  // Null rects ask for the whole target. Otherwise painting is confined to the listed device
  // rectangles and the rest keeps what t already held, so the composition comparison, which needs
  // every pixel to be of this frame, is left out.
  ulvo::paint::paint_target(f.tree, &source, &fonts(), t.pixels, t.width, t.height, masks, rects, scale, 0);
  if (!rects) composed_helpers::expect_composed_equal(f.tree, &source, &fonts(), t.pixels, t.width, t.height, scale);
}

// Sizes are rounded up so that a partly covered last pixel has room; scale 1.5 gives 360 x 270.
// The opaque green differs from the white of page()'s root, so an area left unpainted stands out.
Target blank(float scale) {
  const auto w = static_cast<std::uint32_t>(std::ceil(W * scale)), h = static_cast<std::uint32_t>(std::ceil(H * scale));
  return Target{w, h, std::vector<ulvo::paint::raster::Pixel>(std::size_t{w} * h, 0xFF00FF00u)};
}

// An absent list and an empty one mean opposite things: no value is a repaint of everything, an
// empty list a repaint of nothing.
std::string describe(const std::optional<std::vector<IntRect>>& d) {
  if (!d) return "everything";
  std::string out;
  for (const IntRect& r : *d)
    out += "[" + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
           std::to_string(r.y1) + "] ";
  return out.empty() ? "nothing" : out;
}

// Which way the previous frame was brought up to date.
enum class Path { Full, Damage, Blits };

// Paints `before` whole, brings it up to `after` incrementally and compares with `after` painted
// whole. scroll_only: the frames differ only in scroll offsets, so blits may be tried first.
// changed: set to whether the two frames painted whole differ at all.
Path check(const std::string& name, const Frame& before, const Frame& after, float scale, bool scroll_only,
           bool* changed = nullptr) {
  // masks serves the old frame and its update, as a cache carried from frame to frame does. The
  // reference frame has its own, so a stale entry cannot spoil both sides alike.
  ulvo::paint::clip::MaskCache masks, fresh;
  Target inc = blank(scale), full = blank(scale);
  paint(before, inc, masks, nullptr, scale);
  paint(after, full, fresh, nullptr, scale);
  // Taken here because inc still holds the old frame; the update overwrites it further down.
  if (changed) *changed = inc.pixels != full.pixels;

  Path path = Path::Full;
  std::optional<std::vector<IntRect>> rects;
  std::optional<damage::ScrollShift> shift;
  // The search for blits takes one base layout for both trees, hence the pointer comparison. Two
  // Docs made from equal text would not do.
  if (scroll_only && before.doc == after.doc)
    shift = damage::scroll_shift(after.doc->base, before.tree, before.geom, after.tree, after.geom, {}, inc.width,
                                 inc.height, scale);
  if (shift) {
    // Old pixels are moved before anything new is painted. In the other order the blits would
    // carry fresh pixels away from where they belong.
    for (const damage::Blit& b : shift->shifts)
      ulvo::paint::shift_pixels(inc.pixels, static_cast<std::int32_t>(inc.width),
                                static_cast<std::int32_t>(inc.height), b.rect, b.dx, b.dy);
    // A result without shifts still counts as Blits: a scroll further than the viewport is tall
    // moves no pixels, but names the viewport for repainting.
    rects = damage::merge(shift->rects, static_cast<std::int32_t>(inc.width), static_cast<std::int32_t>(inc.height));
    path = Path::Blits;
  } else {
    // No value means that the change was not bounded by rectangles: path stays Full and paint
    // below gets a null pointer. An empty list is still passed as a list.
    rects = damage::damage(before.tree, after.tree, inc.width, inc.height, scale);
    if (rects) path = Path::Damage;
  }
  paint(after, inc, masks, rects ? &*rects : nullptr, scale);

  std::size_t wrong = 0;
  // Starts inside out, so the first wrong pixel sets all four edges. A lone one at (12, 7) gives
  // [12,7,13,8], since the right and bottom edges lie one past it.
  IntRect where{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (std::size_t i = 0; i < inc.pixels.size(); ++i)
    if (inc.pixels[i] != full.pixels[i]) {
      ++wrong;
      const auto x = static_cast<std::int32_t>(i % inc.width), y = static_cast<std::int32_t>(i / inc.width);
      where = {std::min(where.x0, x), std::min(where.y0, y), std::max(where.x1, x + 1), std::max(where.y1, y + 1)};
    }
  // The streamed text is built only when the check fails, so the rectangle has been set by at
  // least one pixel whenever it is described.
  EXPECT_EQ(wrong, 0u) << name << ": " << wrong << " pixels differ within " << describe(std::vector{where})
                       << "; damage " << describe(rects)
                       << (shift ? "; blits " + describe([&] {
                         std::vector<IntRect> b;
                         for (const auto& s : shift->shifts) b.push_back(s.rect);
                         return b;
                       }()) + " by " + std::to_string(shift->shifts.empty() ? 0 : shift->shifts[0].dy)
                                 : std::string());
  return path;
}

using Setup = std::function<void(const Doc&, ControlState&)>;

// One before-and-after pair. The entries are filled by position, so a new field belongs at the end
// and needs a default, or the lists in scenarios() must change with it.
struct Scenario {
  // The test reads this too: a name starting with caret, popup, selection or dialog turns on a
  // check of the finished trees, and "scroll by a fraction" is the one entry expected to leave the
  // picture unchanged.
  const char* name;
  std::string before;
  std::string after;  // empty: the same document
  // Run once the Docs exist, each with the Doc of its own frame, because node ids are looked up
  // there by name.
  Setup state_before, state_after;
  float scale = 1;
  // The way check() must take. Without it a lost shortcut would go unseen, as a full repaint gives
  // the right pixels too.
  Path expected;
  // Applied to the second frame after layout: what layout does not make from the state yet.
  std::function<void(const Doc&, Frame&)> edit = nullptr;
};

std::string page(const std::string& body) {
  return "<div id='root' style='background-color: #ffffff; height: 180px'>" + body + "</div>";
}

// The edits in scenarios() search this text and change the first hit: "height: 20px;" is found in
// box b, since box a is 30 high. Rewording it can make a search miss or land in another box.
const std::string BOXES =
    "<div id='a' style='margin: 10px; width: 60px; height: 30px; background-color: #3060c0'>a</div>"
    "<div id='b' style='margin: 10px; width: 80px; height: 20px; background-color: #c06030; border: 2px solid "
    "#000000'/>"
    "<p id='t' style='margin: 10px'>Some text to mark and to change</p>";

// Eight rows of 20 make 160 pixels of content in a box 90 high, so there is something to scroll,
// and the coloured rows make a wrong offset visible. The text must end with the scroller's closing
// tag: one test cuts those 6 characters off to append a row.
const std::string LIST =
    "<div id='s' style='overflow: auto; margin: 8px; width: 150px; height: 90px; border: 1px solid #808080'>"
    "<div style='height: 20px; background-color: #e0e0ff'>one</div><div style='height: 20px'>two</div>"
    "<div style='height: 20px; background-color: #ffe0e0'>three</div><div style='height: 20px'>four</div>"
    "<div style='height: 20px; background-color: #e0ffe0'>five</div><div style='height: 20px'>six</div>"
    "<div style='height: 20px'>seven</div><div style='height: 20px; background-color: #ffffe0'>eight</div></div>";

Setup none() {
  return [](const Doc&, ControlState&) {};
}
// Captures the pointer and not the characters, so id must be a literal or outlive the Setup. The
// name is resolved when the Setup runs, which lets a scenario be described before its document
// exists.
Setup scroll(const char* id, float x, float y) {
  return [=](const Doc& d, ControlState& s) { s.scroll[d.id(id)] = {x, y}; };
}

// Builds two families of cases: `changed` makes two documents in the same state, the other entries
// one document in two states. Only the second family can reach blits, since these need a shared
// base layout.
std::vector<Scenario> scenarios() {
  std::vector<Scenario> out;
  auto changed = [&](const char* name, const std::string& before, const std::string& after, Path expected,
                     float scale = 1) {
    out.push_back({name, page(before), page(after), none(), none(), scale, expected});
  };
  // The search must succeed. A miss gives npos, for which std::string::replace throws
  // out_of_range, so an outdated pattern ends the test instead of comparing a page with itself.
  auto replace = [](std::string s, const std::string& what, const std::string& with) {
    s.replace(s.find(what), what.size(), with);
    return s;
  };
  // The second margin value is the horizontal one: the left edge goes from 10 to 30, and the
  // damage has to cover the box at both places.
  changed("move", BOXES, replace(BOXES, "margin: 10px; width: 60px", "margin: 10px 30px; width: 60px"), Path::Damage);
  changed("colour", BOXES, replace(BOXES, "#3060c0", "#30c060"), Path::Damage);
  // Layout is in CSS pixels and damage in device pixels, so box b, 80 wide, has to be repainted
  // over a width of 160.
  changed("colour at scale 2", BOXES, replace(BOXES, "#c06030", "#6030c0"), Path::Damage, 2);
  changed("text", BOXES, replace(BOXES, "to change", "to alter"), Path::Damage);
  changed("border radius", BOXES, replace(BOXES, "height: 20px;", "height: 20px; border-radius: 6px;"), Path::Damage);
  changed("box shadow", BOXES, replace(BOXES, "height: 20px;", "height: 20px; box-shadow: 3px 4px 5px #00000080;"),
          Path::Damage);
  // Opacity on the wrapper alters no style of the boxes inside it, yet they are blended anew, so
  // the damage must take in the children as well.
  changed("opacity subtree", "<div id='o' style='padding: 6px'>" + BOXES + "</div>",
          "<div id='o' style='padding: 6px; opacity: 0.5'>" + BOXES + "</div>", Path::Damage);
  changed("opacity of a small subtree",
          BOXES + "<div id='o' style='width: 50px'><div style='height: 10px; background-color: #000000'/></div>",
          BOXES + "<div id='o' style='width: 50px; opacity: 0.4'><div style='height: 10px; background-color: "
                  "#000000'/></div>",
          Path::Damage);
  // A hidden box keeps its place in the layout, so nothing after it moves.
  changed("visibility", BOXES, replace(BOXES, "id='a' style='", "id='a' style='visibility: hidden; "), Path::Damage);
  changed("added box", BOXES, BOXES + "<div style='width: 20px; height: 20px; background-color: #00ff00'/>",
          Path::Damage);
  changed("outline", BOXES, replace(BOXES, "id='b' style='", "id='b' style='outline: 2px solid #ff0000; "),
          Path::Damage);
  // The one entry of this family that expects no shortcut: a dialog coming onto the top layer is
  // answered with a full repaint.
  changed("dialog opens", BOXES, BOXES + "<dialog open='' style='width: 80px; height: 40px'>hello</dialog>",
          Path::Full);
  changed("checkbox", BOXES + "<input id='c' type='checkbox'/>", BOXES + "<input id='c' type='checkbox' checked=''/>",
          Path::Damage);
  changed("image appears", BOXES, BOXES + "<img src='grey' style='width: 16px; height: 16px'/>", Path::Damage);

  // Marks, carets and popups come from the interaction state.
  // Layout does not turn the state's selection into marks yet: the mark is put on the text as the
  // layout would (on the tree's text box and in the paint geometry).
  out.push_back({"selection mark", page(BOXES), "", none(), none(), 1, Path::Damage, [](const Doc& d, Frame& f) {
                   // The mark belongs to a text box, not to the paragraph. The text is the first
                   // child of t, and text_box_of leads from that node to its index; at() throws if
                   // there is none.
                   const std::size_t t = f.tree.text_box_of.at(d.doc.children(d.id("t"))[0]);
                   auto& box = f.tree.text_boxes.edit(t);
                   ulvo::text::Mark mark;
                   // Starts 20 pixels into the text, 40 wide and one line high.
                   mark.rect = {box.rect.x + 20, box.rect.y, 40, 16};
                   mark.owner = box.entry;
                   mark.colour = {255, 200, 0, 160};
                   box.marks.push_back(mark);
                   f.geom.marks.at(t).push_back(mark);
                 }});
  const std::string field = BOXES + "<input id='f' value='typed'/>";
  out.push_back({"caret blinks in", page(field), "", none(),
                 [](const Doc& d, ControlState& s) { s.focus = d.id("f"); }, 1, Path::Damage});
  // The reverse needs a case of its own: here the area to repaint is known only from the frame
  // that is going away.
  out.push_back({"caret blinks out", page(field), "", [](const Doc& d, ControlState& s) { s.focus = d.id("f"); },
                 none(), 1, Path::Damage});
  const std::string select = BOXES + "<select id='sel'><option>first</option><option>second</option></select>";
  out.push_back({"popup opens", page(select), "", none(),
                 [](const Doc& d, ControlState& s) { s.open_select = ulvo::layout::OpenSelect{d.id("sel"), 1}; }, 1,
                 Path::Damage});

  // Scrolling.
  out.push_back({"scroll", page(LIST), "", none(), scroll("s", 0, 13), 1, Path::Blits});
  // From 40 back to 37 is 3 CSS pixels, 6 device pixels at scale 2. The content comes down, so the
  // strip to paint anew is at the top of the viewport.
  out.push_back({"scroll back at scale 2", page(LIST), "", scroll("s", 0, 40), scroll("s", 0, 37), 2, Path::Blits});
  out.push_back({"scroll beyond the viewport", page(LIST), "", none(), scroll("s", 0, 200), 1, Path::Blits});
  // A fifth of a device pixel does not move the picture, so no blit is found and the trees are
  // compared instead.
  out.push_back({"scroll by a fraction", page(LIST), "", none(), scroll("s", 0, 0.2f), 1, Path::Damage});
  const std::string nested =
      "<div id='outer' style='overflow: auto; width: 200px; height: 120px; background-color: #f0f0f0'>"
      "<div style='height: 30px'>above</div>" +
      LIST + "<div style='height: 200px'>below</div></div>";
  out.push_back({"nested scroll, inner", page(nested), "", none(), scroll("s", 0, 21), 1, Path::Blits});
  // The inner list travels along as part of the outer content, border included.
  out.push_back({"nested scroll, outer", page(nested), "", none(), scroll("outer", 0, 17), 1, Path::Blits});
  out.push_back({"nested scroll, both", page(nested), "", none(),
                 [](const Doc& d, ControlState& s) {
                   s.scroll[d.id("outer")] = {0, 9};
                   s.scroll[d.id("s")] = {0, 11};
                 },
                 1, Path::Full});  // no blits, and the outer scroller's content all moved
  // Absolutely placed against a box outside the scroller: it stays put while the content moves.
  const std::string fixed =
      "<div style='position: relative'><div id='s' style='overflow: auto; width: 150px; height: 90px'>"
      "<div style='height: 400px; background-color: #e8e8ff'>long</div>"
      "<div style='position: absolute; left: 20px; top: 30px; width: 30px; height: 20px; background-color: "
      "#ff0000'/></div></div>";
  // The scroller is not positioned, so the red box hangs on its relative parent. A blit by 25
  // drags the box's pixels from top 30 to 5, and both places need repainting.
  out.push_back({"fixed box", page(fixed), "", none(), scroll("s", 0, 25), 1, Path::Blits});
  const std::string rounded = "<div style='overflow: hidden; border-radius: 14px; width: 180px; height: 110px; "
                              "border: 1px solid #000000; background-color: #ffffff'>" +
                              LIST + "</div>";
  // The list's 8-pixel margin keeps it inside the 14-pixel curves: its corner at (9, 9) of the
  // wrapper is about 7 from the curve's centre at (14, 14). A rounded ancestor alone must
  // therefore not rule out the blit.
  out.push_back({"rounded ancestor corners", page(rounded), "", none(), scroll("s", 0, 15), 1, Path::Blits});
  const std::string backdrop =
      "<div style='position: relative'>" + LIST +
      "<img src='grey' style='position: absolute; left: 10px; top: 10px; width: 140px; height: 80px'/></div>";
  // The image lies over the list and stays put while the rows move. Here the blit is turned down
  // altogether and the comparison of the trees finds the damage.
  out.push_back({"image over the viewport", page(backdrop), "", none(), scroll("s", 0, 15), 1, Path::Damage});
  // An image under the viewport shows through the scroller: painting that does not scroll with
  // its content. Half the viewport or more: no blit; a small one is repainted as a spot.
  auto under = [&](int w, int h) {
    return "<div style='position: relative'><img src='grey' style='position: absolute; left: 12px; top: 12px; width: " +
           std::to_string(w) + "px; height: " + std::to_string(h) + "px'/>" + LIST + "</div>";
  };
  // 130 x 70 is 9100 square pixels of a scroller of 150 x 90, or 13500, so more than half. The
  // small image below takes 600.
  out.push_back({"image backdrop", page(under(130, 70)), "", none(), scroll("s", 0, 15), 1, Path::Damage});
  out.push_back({"small image backdrop", page(under(30, 20)), "", none(), scroll("s", 0, 15), 1, Path::Blits});
  const std::string wide =
      "<div id='s' style='overflow: auto; width: 150px; height: 60px; white-space: nowrap'>"
      "<div style='width: 500px; height: 40px; background-color: #ddeeff'>a line much wider than the box</div></div>";
  // Shadows, outlines, a focused field's caret and a translucent group inside the scrolled content.
  const std::string rich =
      "<div id='s' style='overflow: auto; width: 180px; height: 110px; margin: 5px'>"
      "<div style='margin: 8px; height: 20px; background-color: #a0c0ff; box-shadow: 2px 3px 4px #00000080'/>"
      "<div style='margin: 8px; height: 16px; outline: 2px solid #ff8000; border-radius: 4px'>ringed</div>"
      "<input id='f' value='typed' style='margin: 8px'/>"
      "<div style='margin: 8px; opacity: 0.5; height: 20px; background-color: #00a000'>faded</div>"
      "<div style='height: 200px'/></div>";
  // Focus is set on both sides, so the frames differ in the scroll offset alone. Left out of one,
  // the caret's coming or going would be mixed into the scroll.
  out.push_back({"scroll over shadows, outlines, a caret and a group", page(rich), "",
                 [](const Doc& d, ControlState& s) { s.focus = d.id("f"); },
                 [](const Doc& d, ControlState& s) {
                   s.focus = d.id("f");
                   s.scroll[d.id("s")] = {0, 9};
                 },
                 1, Path::Blits});
  // 500 pixels of content in a box 150 wide: the shift runs along x, and the strip to paint anew
  // is a column at the right.
  out.push_back({"horizontal scroll", page(wide), "", none(), scroll("s", 33, 0), 1, Path::Blits});
  return out;
}

TEST(IncrementalRepaint, ScriptedScenariosMatchAFullRepaint) {
  for (const Scenario& s : scenarios()) {
    auto before = std::make_shared<Doc>(s.before);
    // Reusing the pointer, rather than parsing the same text again, makes before.doc == after.doc
    // in check() and so allows blits.
    auto after = s.after.empty() ? before : std::make_shared<Doc>(s.after);
    ControlState sb, sa;
    s.state_before(*before, sb);
    s.state_after(*after, sa);
    const Frame fb = frame(before, sb, s.scale);
    Frame fa = frame(after, sa, s.scale);
    // Comes after layout because finish_layout makes the tree and the geometry that the edit
    // changes.
    if (s.edit) s.edit(*after, fa);
    // Needs both one document and differing offsets. A caret or popup scenario shares its document
    // too, but its scroll maps are equal, so it takes the comparison path.
    const bool scroll_only = s.after.empty() && sb.scroll != sa.scroll;
    // The interaction-state scenarios really change what they name.
    const std::string name = s.name;
    // Guards against a scenario that passes because nothing happened. The inequality holds when
    // exactly one side has a caret, which suits blinking in and blinking out alike.
    if (name.starts_with("caret")) EXPECT_NE(fb.tree.caret.has_value(), fa.tree.caret.has_value()) << name;
    if (name.starts_with("popup")) EXPECT_TRUE(!fb.tree.open_popup && fa.tree.open_popup) << name;
    if (name.starts_with("selection")) {
      std::size_t marks = 0;
      for (const auto& t : fa.tree.text_boxes) marks += t.marks.size();
      EXPECT_GT(marks, 0u) << name;
    }
    if (name.starts_with("dialog")) EXPECT_FALSE(fa.tree.top_layer.empty()) << name;
    // Set from the two whole paints, so it tells whether the scenario has a visible effect,
    // whatever path the update took.
    bool changed = false;
    const Path path = check(s.name, fb, fa, s.scale, scroll_only, &changed);
    EXPECT_EQ(static_cast<int>(path), static_cast<int>(s.expected)) << s.name;
    // Each change shows, except a scroll below a device pixel.
    EXPECT_EQ(changed, name != "scroll by a fraction") << name;
    // Every scroll frame can also take the comparison path.
    if (scroll_only) check(std::string(s.name) + " (compared)", fb, fa, s.scale, false);
  }
}

// Painting a frame tile by tile passes over every subtree whose reach misses the tile: content
// that overflows its parents (moved, shadowed, outlined, text that does not wrap, inline boxes,
// scrolled lists, selections, the top layer) must still land in every tile it touches.
TEST(IncrementalRepaint, PaintingTileByTileMatchesTheWholeFrame) {
  // The first case puts a 50 x 40 box 60 down and 90 across from a parent just 10 high. A tile can
  // meet that box and miss the parent, so testing the parent's own rectangle would lose it.
  const struct {
    const char* name;
    std::string xml;
    paint_incremental_test::Setup state;
    float scale;
    std::function<void(const Doc&, Frame&)> edit = nullptr;
  } cases[] = {
      {"moved out of short parents",
       page("<div style='height: 10px'><div style='position: relative; top: 60px; left: 90px; width: 50px; height: "
            "40px; background-color: #c03030'>far</div></div><div style='height: 0px; margin-left: -20px'><div "
            "style='margin-top: 50px; margin-left: 150px; width: 40px; height: 30px; border: 3px solid #2050a0'/></div>"),
       none(), 1},
      {"shadows and outlines beyond the box",
       page("<div style='margin: 40px; width: 30px; height: 20px; background-color: #ffffff; box-shadow: 30px 40px "
            "8px #303030'/><div style='margin: 30px 100px; width: 20px; height: 10px; outline: 4px solid #20a020; "
            "outline-offset: 25px'/>"),
       none(), 2},
      {"text that does not wrap and inline boxes",
       page("<div style='width: 20px; height: 16px; white-space: nowrap'>a line much wider than its box <span "
            "style='background-color: #ffd0d0; border: 1px solid #a00000'>with a box</span> and more</div><p "
            "style='margin: 20px 30px; width: 60px'>words <b>in bold</b> <span style='position: relative; top: "
            "30px'>lowered</span> across lines</p>"),
       none(), 1},
      {"a scrolled list", page(LIST), scroll("s", 0, 37), 1.5f},
      {"a mark beyond its text and the top layer",
       page("<p id='t' style='margin: 10px; width: 50px'>Some text to mark</p><dialog open='' style='width: 80px; "
            "height: 40px'>on top <span>of all</span></dialog>"),
       none(), 1,
       [](const Doc& d, Frame& f) {
         // The mark is put on by hand in the tree and in the geometry. It runs from 20 to 140
         // pixels right of the text's left edge, past the 50-pixel paragraph, so the text's own
         // box does not bound what is painted.
         const std::size_t t = f.tree.text_box_of.at(d.doc.children(d.id("t"))[0]);
         auto& box = f.tree.text_boxes.edit(t);
         ulvo::text::Mark mark;
         mark.rect = {box.rect.x + 20, box.rect.y + 30, 120, 16};
         mark.owner = box.entry;
         mark.colour = {255, 200, 0, 160};
         box.marks.push_back(mark);
         f.geom.marks.at(t).push_back(mark);
       }},
  };
  for (const auto& c : cases) {
    auto doc = std::make_shared<Doc>(c.xml);
    ControlState state;
    c.state(*doc, state);
    Frame f = frame(doc, state, c.scale);
    if (c.edit) c.edit(*doc, f);
    // tile_masks is kept through all tiles of a case, so a mask made for one tile is on hand for
    // the next and must not depend on the region it was first needed for.
    ulvo::paint::clip::MaskCache whole_masks, tile_masks;
    Target whole = blank(c.scale), tiled = blank(c.scale);
    paint(f, whole, whole_masks, nullptr, c.scale);
    // Rounding down and adding one makes seven columns and five rows cover the target: 240 x 180
    // gives tiles of 35 x 37, reaching 245 and 185. The last ones run over the edge, and painting
    // has to cut them to the target.
    const auto tile_w = static_cast<std::int32_t>(whole.width / 7 + 1), tile_h = static_cast<std::int32_t>(whole.height / 5 + 1);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(whole.height); y += tile_h)
      for (std::int32_t x = 0; x < static_cast<std::int32_t>(whole.width); x += tile_w) {
        const std::vector<IntRect> tile{{x, y, x + tile_w, y + tile_h}};
        paint(f, tiled, tile_masks, &tile, c.scale);
      }
    // tiled began green, so whatever a tile wrongly passed over still shows here.
    EXPECT_TRUE(whole.pixels == tiled.pixels) << c.name;
  }
}

// The frame index lets paint pass over subtrees whose reach misses the region, and find the
// children of a long list that meet it in a tree of their reaches. On a long page whose far
// boxes reach into the view (moved up, positioned from the root, shadows and outlines cast far,
// translucent groups, text that runs out of its box, the top layer, a scrolled list of many
// rows), the view and tiles of it are painted the same with the index and with one that culls
// nothing.
TEST(IncrementalRepaint, CullingByTheFrameIndexSkipsNothingVisible) {
  // The root is positioned, so the absolute box written in row 150 is placed from here and its top
  // of 40 is within the view.
  std::string xml = "<div id='root' style='position: relative; background-color: #ffffff'>";
  const auto row = [&](const std::string& style, const std::string& inner) {
    xml += "<div style='height: 20px; " + style + "'>" + inner + "</div>";
  };
  // Row 5 is replaced by a list 60 high, so a later row i starts at 20 * i + 40. The large offsets
  // follow from that: row 120 starts at 2440 and top -2390 brings it to 50. Changing a height
  // above them would move these boxes out of the view without making the test fail.
  for (int i = 0; i < 300; ++i) {
    if (i == 120) {
      row("position: relative; top: -2390px; left: 120px; width: 40px; background-color: #c03030", "up");
    } else if (i == 150) {
      row("", "<div style='position: absolute; top: 40px; left: 150px; width: 30px; height: 30px; "
                 "background-color: #3030c0'>abs</div>");
    } else if (i == 180) {
      // The box stays at 3640, and its shadow is thrown 3550 up to 90.
      row("width: 30px; margin-left: 190px; background-color: #ffffff; box-shadow: 0px -3550px 4px #208020", "");
    } else if (i == 200) {
      // The outline's outer edge is at 4040 - 3960 - 5 = 75, while the box it belongs to stays far
      // below the view.
      row("width: 10px; margin-left: 60px; outline: 5px solid #a020a0; outline-offset: 3960px", "");
    } else if (i == 220) {
      // A translucent group with another inside it; the row starts at 4440 and lands at 110.
      row("position: relative; top: -4330px; left: 20px; width: 90px; opacity: 0.5; background-color: #202020",
          "<span style='opacity: 0.6; background-color: #ffd000'>faded</span>");
    } else if (i == 240) {
      row("position: relative; top: -4740px; width: 4px; white-space: nowrap",
          "a line far wider than its box <b>and bold</b>");
    } else if (i == 260) {
      row("position: relative; top: -5150px; left: 100px; width: 60px",
          "<span style='position: relative; top: 15px; opacity: 0.7'>inline <i>lowered</i></span>");
    } else if (i == 280) {
      // Row 280 starts at 5640, far outside the view, while its dialog is painted on the top
      // layer. Passing over the row must not drop the dialog.
      row("", "<dialog open='' style='width: 70px; height: 30px'>on top</dialog>");
    } else if (i == 5) {
      xml += "<div id='s' style='overflow: auto; margin-left: 130px; width: 100px; height: 60px'>";
      // Forty rows of 12 make 480 pixels in a list 60 high, which leaves room for the scroll by 53
      // below.
      for (int k = 0; k < 40; ++k)
        xml += "<div style='height: 12px; background-color: #" + std::string(k % 2 ? "e0e0ff" : "ffe0e0") + "'>r" +
               std::to_string(k) + "</div>";
      xml += "</div>";
    } else {
      row(i % 3 ? "" : "background-color: #f0f0f0", "row " + std::to_string(i));
    }
  }
  xml += "</div>";
  auto doc = std::make_shared<Doc>(xml);
  for (const float scale : {1.0f, 1.5f}) {
    ControlState state;
    scroll("s", 0, 53)(*doc, state);
    const Frame f = frame(doc, state, scale);
    const ulvo::paint::FrameSource plain{doc->base, f.geom};
    const ulvo::paint::PaintIndex index = ulvo::paint::index_frame(f.tree, &plain, scale);
    // Without such a tree both paints would walk the rows alike, and their agreement would prove
    // little.
    ASSERT_FALSE(index.kids.empty()) << "the root's rows are found through a tree";
    // A copy, so the two paints use the same tables apart from reach and kids_of.
    ulvo::paint::PaintIndex everything = index;
    // A rectangle this large meets any region of the target, so no subtree is passed over.
    for (auto& r : everything.reach) r = {-1e30f, -1e30f, 2e30f, 2e30f};
    // With NO_KIDS for all boxes there is no search through a tree, and children are visited one
    // after another.
    std::fill(everything.kids_of.begin(), everything.kids_of.end(), ulvo::paint::PaintIndex::NO_KIDS);
    // Both sources are given the address of an index, so the two indexes must stay in place until
    // the last draw.
    const ulvo::paint::FrameSource culled{doc->base, f.geom, &index}, walked{doc->base, f.geom, &everything};

    Target a = blank(scale), b = blank(scale);
    // Calls paint_target directly, as paint() makes a source without an index. A new mask cache
    // for each call keeps the culled paint from helping the walked one.
    const auto draw = [&](const ulvo::paint::FrameSource& source, Target& t, const std::vector<IntRect>* rects) {
      ulvo::paint::clip::MaskCache masks;
      return ulvo::paint::paint_target(f.tree, &source, &fonts(), t.pixels, t.width, t.height, masks, rects, scale, 0);
    };
    const auto culled_stats = draw(culled, a, nullptr);
    const auto walked_stats = draw(walked, b, nullptr);
    EXPECT_TRUE(a.pixels == b.pixels) << "the view at scale " << scale;
    // Equal pixels could hide text that was dropped beneath something opaque; equal glyph counts
    // rule that out.
    EXPECT_EQ(culled_stats.glyphs, walked_stats.glyphs) << scale;
    // Two pictures of one plain colour would match as well, so at least one pixel must differ from
    // the first.
    EXPECT_NE(std::count(a.pixels.begin(), a.pixels.end(), a.pixels[0]), static_cast<std::ptrdiff_t>(a.pixels.size()));

    // At scale 1 the tiles are 49 x 46, so five columns and four rows cover the view.
    const auto tw = static_cast<std::int32_t>(a.width / 5 + 1), th = static_cast<std::int32_t>(a.height / 4 + 1);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(a.height); y += th)
      for (std::int32_t x = 0; x < static_cast<std::int32_t>(a.width); x += tw) {
        const std::vector<IntRect> tile{{x, y, x + tw, y + th}};
        // Both are filled again for each tile, so pixels left by an earlier tile cannot make up
        // for ones that this tile lost.
        std::fill(a.pixels.begin(), a.pixels.end(), 0xFF00FF00u);
        std::fill(b.pixels.begin(), b.pixels.end(), 0xFF00FF00u);
        draw(culled, a, &tile);
        draw(walked, b, &tile);
        EXPECT_TRUE(a.pixels == b.pixels) << "the tile at " << x << ", " << y << ", scale " << scale;
      }
  }
}

// A line counts the boxes that own its glyphs when they are placed, and a text box gathers its
// lines' ink when they are made or moved; the index reads those instead of the glyphs and the
// lines. On lines of one to six inline boxes (more than a line holds the count of, and more
// than a text box gathers: the index reads those glyphs and lines), nested and translucent ones,
// list markers, a field, a text area scrolling its own text and scrolled text, every count names
// the glyphs' boxes in order, every gathered ink is the one the lines give, and the index is the
// one made from the glyphs and lines alone.
TEST(IncrementalRepaint, GlyphOwnersCountedWithTheLinesGiveTheIndexOfTheGlyphs) {
  // LIST loses its last 6 characters, the scroller's closing tag, so that the extra row goes
  // inside the list; the tag is put back after it. The text area's five lines take 80 pixels in a
  // box 40 high, which leaves room for its scroll by 16.
  const std::string xml = page(
      "<p>two <b>owners</b></p><p>and <b>three</b> <i>here</i></p><p style='width: 200px'>plain <b>one</b> <i>two <b>three</b></i> and <span style='opacity: 0.5'>half "
      "<u>under <b>deep</b></u></span> <span>four</span> <i>five</i> <b>six</b> words to wrap</p>"
      "<input id='f' value='typed' style='margin: 4px'/>"
      "<textarea id='t' style='width: 100px; height: 40px'>one\ntwo\nthree\nfour\nfive</textarea>"
      "<ul><li>a <b>marked</b> item</li><li>another</li></ul>" +
      LIST.substr(0, LIST.size() - 6) + "<div style='height: 20px'>a <b>b</b> <i>c</i> <u>d</u> e</div></div>");
  auto doc = std::make_shared<Doc>(xml);
  ControlState state;
  scroll("s", 0, 30)(*doc, state);
  scroll("t", 0, 16)(*doc, state);
  for (const float scale : {1.0f, 1.5f}) {
    Frame f = frame(doc, state, scale);
    // Lines with several owners and lines with more than can be held. Both counts must end above
    // zero, or the page no longer reaches both branches.
    std::size_t shared = 0, beyond = 0;
    // Generic because the tree's text boxes and the geometry's control texts are separate
    // containers. Within this test the name hides the free function check().
    const auto check = [&](const auto& texts) {
      for (const auto& tb : texts)
        for (const auto& line : tb.lines) {
          // Entries in order of first appearance without repeats: glyphs of 4, 4, 7, 4 give {4,
          // 7}. The order matters, since owners is compared element by element.
          std::vector<unsigned> seen;
          if (line.glyphs)
            for (const auto& g : *line.glyphs)
              if (std::find(seen.begin(), seen.end(), g.entry) == seen.end()) seen.push_back(g.entry);
          // A count above OWNERS_HELD is a signal and not a number: it must be UINT8_MAX, and
          // owners is not read. The glyphs must then name more boxes than fit, so the signal
          // cannot be raised without need.
          if (line.owner_count > ulvo::text::LineBox::OWNERS_HELD) {
            EXPECT_EQ(line.owner_count, UINT8_MAX);
            EXPECT_GT(seen.size(), std::size_t{ulvo::text::LineBox::OWNERS_HELD}) << tb.text;
            ++beyond;
            continue;
          }
          EXPECT_EQ(std::vector<unsigned>(line.owners.begin(), line.owners.begin() + line.owner_count), seen) << tb.text;
          shared += seen.size() > 1;
        }
    };
    check(f.tree.text_boxes);
    check(f.geom.control_text);
    EXPECT_GT(shared, 0u);
    EXPECT_GT(beyond, 0u);
    std::size_t gathered = 0, owned = 0, not_gathered = 0;
    const auto same_ink = [&](const auto& texts) {
      // Compares bytes and not values, so 0 and -0 differ: the stored edges must be bit for bit
      // what the lines give.
      const auto same = [](const ulvo::text::LinesInk::Edges& a, const ulvo::text::LinesInk::Edges& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
      };
      for (const auto& tb : texts) {
        // Recomputed from the lines as they are now, whereas tb.ink was stored earlier. A move of
        // the lines that left the ink behind shows as a difference.
        const ulvo::text::LinesInk now = ulvo::text::lines_ink(tb);
        if (!tb.ink.gathered()) {
          // A box without lines is not counted, as it cannot show that the limit on boxes was
          // passed.
          not_gathered += !tb.lines.empty();
          EXPECT_FALSE(now.gathered()) << tb.text;
          continue;
        }
        ++gathered;
        owned += tb.ink.count > 0;
        EXPECT_EQ(tb.ink.count, now.count) << tb.text;
        EXPECT_TRUE(same(tb.ink.all, now.all)) << tb.text;
        // Bounded by the smaller count, because the EXPECT_EQ above does not stop on a mismatch.
        for (std::size_t k = 0; k < std::min(tb.ink.count, now.count); ++k) {
          EXPECT_EQ(tb.ink.owners[k], now.owners[k]) << tb.text;
          EXPECT_TRUE(same(tb.ink.of[k], now.of[k])) << tb.text;
        }
      }
    };
    // The same check before and after the second pass, since the finished tree's text may have
    // been moved since it was first laid out.
    same_ink(doc->base.tree.text_boxes);
    same_ink(f.tree.text_boxes);
    same_ink(f.geom.control_text);
    EXPECT_GT(gathered, 0u);
    EXPECT_GT(owned, 0u);
    EXPECT_GT(not_gathered, 0u) << "a text of more boxes than its ink holds";

    // The same trees with no line counted and no ink gathered.
    ulvo::layout::base::BaseLayout base = doc->base;
    // A copy, because f has to stay counted for the other index.
    Frame uncounted = f;
    for (auto* texts : {&base.tree.text_boxes, &uncounted.tree.text_boxes})
      for (std::size_t i = 0; i < texts->size(); ++i) {
        auto& tb = texts->edit(i);
        // Empty ink and an owner count of UINT8_MAX are the two signals for "not held" seen above.
        // Setting both drives index_frame to the lines and glyphs themselves.
        tb.ink = {};
        for (auto& line : tb.lines) line.owner_count = UINT8_MAX;
      }
    for (auto& tb : uncounted.geom.control_text) {
      tb.ink = {};
      for (auto& line : tb.lines) line.owner_count = UINT8_MAX;
    }
    // The stripped base goes with the stripped geometry. One counted part among them would let the
    // shortcut vouch for itself.
    const ulvo::paint::FrameSource counted_source{doc->base, f.geom}, glyph_source{base, uncounted.geom};
    const ulvo::paint::PaintIndex a = ulvo::paint::index_frame(f.tree, &counted_source, scale);
    const ulvo::paint::PaintIndex b = ulvo::paint::index_frame(uncounted.tree, &glyph_source, scale);
    ASSERT_FALSE(a.ink.empty()) << "a translucent box makes the ink table";
    EXPECT_TRUE(a.reach == b.reach) << scale;
    EXPECT_TRUE(a.ink == b.ink) << scale;
    EXPECT_EQ(a.group_texts, b.group_texts);
    EXPECT_EQ(a.text_list, b.text_list);
  }
}

// Two indexes hold the same tables (the records an index keeps for the next build aside).
void expect_same_index(const ulvo::paint::PaintIndex& a, const ulvo::paint::PaintIndex& b, const std::string& name) {
  // Compares storage byte by byte. Sizes are checked first, and empty tables stop there, because
  // data() of an empty vector may be null and memcmp needs valid pointers even for zero bytes.
  const auto bits = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
  };
  EXPECT_EQ(a.scale, b.scale) << name;
  EXPECT_EQ(a.boxes, b.boxes) << name;
  EXPECT_EQ(a.texts, b.texts) << name;
  EXPECT_TRUE(a.offsets == b.offsets) << name;
  EXPECT_EQ(a.text_start, b.text_start) << name;
  EXPECT_EQ(a.text_list, b.text_list) << name;
  EXPECT_EQ(a.box_groups, b.box_groups) << name;
  EXPECT_EQ(a.any_group, b.any_group) << name;
  EXPECT_EQ(a.group_texts, b.group_texts) << name;
  EXPECT_TRUE(bits(a.ink, b.ink)) << name;
  EXPECT_TRUE(bits(a.reach, b.reach)) << name;
  EXPECT_EQ(a.lifted, b.lifted) << name;
  EXPECT_EQ(a.kids_of, b.kids_of) << name;
  // Fatal because the loop indexes b by the size of a. It leaves this function only, and the
  // calling test goes on.
  ASSERT_EQ(a.kids.size(), b.kids.size()) << name;
  for (std::size_t k = 0; k < a.kids.size(); ++k) {
    EXPECT_EQ(a.kids[k].boxes, b.kids[k].boxes) << name << " tree " << k;
    EXPECT_TRUE(bits(a.kids[k].nodes, b.kids[k].nodes)) << name << " tree " << k;
    EXPECT_EQ(a.kids[k].always, b.kids[k].always) << name << " tree " << k;
    EXPECT_EQ(a.kids[k].leaves, b.kids[k].leaves) << name << " tree " << k;
  }
}

// The renderer builds each frame's index into the last one's, which keeps what it read from every
// chunk of the first pass's boxes and text boxes until the chunk changes. Through frames of other
// pages, scrolled and translucent content, a first pass laid out again in place at another width
// (its chunks changed where no finished tree shares them, and copied where one does), boxes and
// texts changed by hand and another scale, every index built so equals one built afresh.
TEST(IncrementalRepaint, AnIndexBuiltIntoAnEarlierOneMatchesAFreshOne) {
  // Forty rows bring the first page above the 40 boxes that the edit by hand below asks for. Rows
  // 0, 7, 14 and so on have inline boxes as well.
  std::string rows;
  for (int i = 0; i < 40; ++i)
    rows += "<div style='height: 3px'>r" + std::to_string(i) + (i % 7 ? "" : " <b>bold</b> and <i>it</i>") + "</div>";
  const std::string translucent =
      "<p style='width: 120px'>some <span style='opacity: 0.5'>half <b>seen</b></span> words and <i>more</i></p>"
      "<div style='opacity: 0.7; background-color: #c0c0c0'>faded</div>";
  const std::vector<std::string> pages{page(BOXES + LIST + rows), page(translucent + LIST + BOXES), page("")};
  // Declared outside the loop, so the first index of page 1 is built into the last one of page 0.
  // The order of the steps is thus part of the test.
  ulvo::paint::PaintIndex kept;
  // Both indexes get the same source and scale, so a difference can stem only from what `kept`
  // still held.
  const auto step = [&](const Frame& f, float scale, const std::string& name) {
    const ulvo::paint::FrameSource source{f.doc->base, f.geom};
    ulvo::paint::index_frame(kept, f.tree, &source, scale);
    expect_same_index(kept, ulvo::paint::index_frame(f.tree, &source, scale), name);
  };
  for (std::size_t a = 0; a < pages.size(); ++a) {
    auto doc = std::make_shared<Doc>(pages[a]);
    const std::string name = "page " + std::to_string(a);
    ControlState state;
    // On a page without the list, such as the empty one, the Setup would report a missing element.
    if (pages[a].find("id='s'") != std::string::npos) scroll("s", 0, 23)(*doc, state);
    {
      const Frame f = frame(doc, state, 1);
      // The three steps go from a change of everything to no change at all, where all that was
      // kept may be reused, and then to a change of the scale alone, which must not reuse what
      // depends on it.
      step(f, 1, name + " after another page");
      step(f, 1, name + " again");
      step(f, 1.5f, name + " at another scale");
    }
    // Laid out again at another width with no finished tree left (the chunks change in place),
    // then with one (they are copied).
    for (const float width : {W - 60, W - 20}) {
      // Never read: it keeps a finished tree alive through the iteration. It is empty at width 180
      // and set at 220.
      std::optional<Frame> held;
      if (width == W - 20) held = frame(doc, state, 1);
      // When relayout answers false, the base is built from scratch, so the step below sees a
      // layout at the new width either way.
      if (!ulvo::layout::base::relayout(doc->base, doc->doc, doc->cascade.map(), &fonts(), {}, &doc->images, width, H,
                                        {}))
        doc->base = ulvo::layout::base::build_base(doc->doc, doc->cascade.map(), &fonts(), {}, &doc->images, width, H);
      step(frame(doc, state, 1), 1, name + " at width " + std::to_string(width));
    }
    // A box and a text moved by hand in the first pass.
    auto& tree = doc->base.tree;
    // The size checks are for pages with few boxes, where index 37 or 3 would not exist. Both
    // edits go around layout, so an index that missed the changed chunk would keep the old place.
    if (tree.boxes.size() > 40) tree.boxes.edit(37).rect.x += 3;
    if (tree.text_boxes.size() > 3) tree.text_boxes.edit(3).translate(2, 1);
    step(frame(doc, state, 1), 1, name + " changed by hand");
  }
}

// The second pass copied into the storage of a retired tree (of this page or of another, larger
// or smaller, with fields and scrollers of its own) gives the tree and the frame of a fresh copy.
TEST(IncrementalRepaint, SecondPassIntoARetiredTreeMatchesAFreshOne) {
  const std::string field = "<input id='f' value='typed' style='margin: 8px'/>";
  const std::vector<std::string> pages{page(BOXES), page(LIST + field), page(BOXES + LIST + field + BOXES), page("")};
  // Pairs the four pages in all 16 ways, a page with itself included, so the retired tree is at
  // times larger, at times smaller and at times the same size.
  for (std::size_t a = 0; a < pages.size(); ++a)
    for (std::size_t b = 0; b < pages.size(); ++b) {
      auto old_doc = std::make_shared<Doc>(pages[b]);
      auto doc = std::make_shared<Doc>(pages[a]);
      ControlState state;
      if (pages[a].find("id='s'") != std::string::npos) scroll("s", 0, 23)(*doc, state);
      // The reference, finished without a retired tree.
      Frame fresh = frame(doc, state, 1.5f);
      // The tree is a member of a temporary Frame, so it is moved out and not copied.
      ulvo::layout::LayoutTree retired = frame(old_doc, {}, 1.5f).tree;
      // Same inputs as for `fresh`, with the retired tree as the one addition, so any difference
      // below comes from its old contents.
      auto [tree, geom] = ulvo::layout::base::finish_layout(doc->base, doc->doc, doc->cascade.map(), &fonts(), state,
                                                            true, 1.5f, &retired);
      const Frame again{doc, std::move(tree), std::move(geom)};
      const std::string name = std::to_string(a) + " into " + std::to_string(b);
      // Fatal because the loop reads both trees by one size.
      ASSERT_EQ(again.tree.boxes.size(), fresh.tree.boxes.size()) << name;
      for (std::size_t i = 0; i < fresh.tree.boxes.size(); ++i) {
        EXPECT_EQ(again.tree.boxes[i].rect, fresh.tree.boxes[i].rect) << name << " box " << i;
        EXPECT_EQ(again.tree.boxes[i].node, fresh.tree.boxes[i].node) << name << " box " << i;
        EXPECT_TRUE(again.tree.boxes[i].fragments == fresh.tree.boxes[i].fragments) << name << " box " << i;
        EXPECT_TRUE(again.tree.boxes[i].control == fresh.tree.boxes[i].control) << name << " box " << i;
      }
      EXPECT_TRUE(again.tree.text_boxes == fresh.tree.text_boxes) << name;
      EXPECT_TRUE(again.tree.scroll_infos == fresh.tree.scroll_infos) << name;
      EXPECT_EQ(again.tree.box_of.size(), fresh.tree.box_of.size()) << name;
      EXPECT_EQ(again.geom.box_offsets, fresh.geom.box_offsets) << name;
      // An emptied tree shows that its storage was taken and that none of its boxes or texts
      // stayed behind.
      EXPECT_TRUE(retired.boxes.empty() && retired.text_boxes.empty()) << name;
      // A cache each, so the second picture cannot borrow masks made for the first.
      ulvo::paint::clip::MaskCache m1, m2;
      Target t1 = blank(1.5f), t2 = blank(1.5f);
      paint(fresh, t1, m1, nullptr, 1.5f);
      paint(again, t2, m2, nullptr, 1.5f);
      EXPECT_TRUE(t1.pixels == t2.pixels) << name;
    }
}

// Boxes inserted, removed or moved among others that overlap them, with text (and a span of its
// own) painted after them: the boxes after the change sit at other indices of the tree, not at
// other places on the page.
TEST(IncrementalRepaint, BoxesInsertedRemovedOrMovedAmongOverlappingOnes) {
  namespace op = ulvo::document::op;
  const auto absolute = [](const char* id, int x, int y, const char* colour) {
    return std::string("<div id='") + id + "' style='position: absolute; left: " + std::to_string(x) +
           "px; top: " + std::to_string(y) + "px; width: 60px; height: 40px; background-color: " + colour + "'/>";
  };
  // The boxes are 60 x 40 and stand 15 across and 10 down from one another: x covers 10 to 70, m
  // 25 to 85 and y 40 to 100. They overlap, so a wrong painting order shows in the pixels.
  const std::string xml = page("<div id='stack' style='position: relative; height: 120px'>" +
                               absolute("x", 10, 10, "#3060c0") + absolute("m", 25, 20, "#20c020") +
                               absolute("y", 40, 30, "#c06030") +
                               "<p style='position: absolute; left: 20px; top: 60px; margin: 0'>over <span "
                               "style='color: #00a000'>them</span> all</p></div>" +
                               BOXES);
  using Edit = std::function<void(ulvo::document::Document&)>;
  // Dereferenced at once, so the name must be in the document.
  const auto id = [](const ulvo::document::Document& d, const char* name) { return *ulvo_testing::by_id(d, name); };
  // ASSERT_TRUE leaves this lambda and not the test, which carries on with the document as it then
  // is.
  const auto apply = [](ulvo::document::Document& d, std::vector<op::Op> ops) {
    ASSERT_TRUE(d.apply(d.revision(), ops));
  };
  // The third case inserts a node that is already in the document, which moves it. Without a
  // `before` it goes last and is painted over the others.
  const struct {
    const char* name;
    Edit edit;
    Path expected;
  } cases[] = {
      {"a box inserted between two",
       [&](ulvo::document::Document& d) {
         // The last op is the insertion of the new element; it is redirected into the stack, just
         // ahead of y. std::get throws if that op is of another kind.
         auto ops = ulvo_testing::xml_ops(absolute("n", 30, 5, "#a0a0a0"), 900).value();
         std::get<op::Insert>(ops.back()).parent = id(d, "stack");
         std::get<op::Insert>(ops.back()).before = id(d, "y");
         apply(d, ops);
       },
       Path::Damage},
      {"the middle box removed", [&](ulvo::document::Document& d) { apply(d, {op::Remove{id(d, "m")}}); },
       Path::Damage},
      {"the first box moved to the end, over the others",
       [&](ulvo::document::Document& d) { apply(d, {op::Insert{id(d, "x"), id(d, "stack"), std::nullopt}}); },
       Path::Damage},
  };
  for (const auto& c : cases) {
    auto before = std::make_shared<Doc>(xml);
    // Both Docs parse the same text and the edit runs on the second, so the nodes it leaves alone
    // can be matched by id between the frames.
    auto after = std::make_shared<Doc>(xml, c.edit);
    const Frame fb = frame(before, {}, 1), fa = frame(after, {}, 1);
    bool changed = false;
    EXPECT_EQ(static_cast<int>(check(c.name, fb, fa, 1, false, &changed)), static_cast<int>(c.expected)) << c.name;
    EXPECT_TRUE(changed) << c.name;
    // Only the stack's area, never the boxes and text below it.
    const auto rects = damage::damage(fb.tree, fa.tree, 240, 180, 1);
    ASSERT_TRUE(rects) << c.name;
    // The stack is 120 high and the first box below it has a margin of 10, so that box starts at
    // 130.
    for (const IntRect& r : *rects) EXPECT_LE(r.y1, 130) << c.name;
  }
}

// A canvas element shows its surface's latched frame; a newer frame repaints the damage the
// surface reported (or the whole content without any), and the result equals a full repaint.
TEST(IncrementalRepaint, ACanvasShowsItsFrameAndRepaintsWhatItsSurfaceReported) {
  namespace canvas = ulvo::surfaces::canvas;
  namespace pixels = ulvo::surfaces::pixels;
  // The size of the canvas's content box: 46 - 2 * (1 + 2) = 40 and 36 - 2 * (1 + 2) = 30. The
  // frame is therefore shown without scaling and its pixels can be compared directly.
  constexpr std::uint32_t FW = 40, FH = 30;
  // red_from is where a red strip 4 rows high begins: 30 reddens x 30 to 39, FW reddens nothing.
  // Elsewhere the colour follows from the position, so a shifted picture cannot pass; x * 6
  // reaches 234 and y * 8 reaches 232, both within a byte.
  const auto make_frame = [](std::uint32_t red_from) {
    auto data = std::make_shared<pixels::FrameData>();
    data->width = FW;
    data->height = FH;
    std::vector<pixels::Pixel> px(FW * FH);
    for (std::uint32_t y = 0; y < FH; ++y)
      for (std::uint32_t x = 0; x < FW; ++x)
        px[y * FW + x] = x >= red_from && y < 4 ? 0xffff0000u : 0xff000000u | (x * 6) << 16 | (y * 8) << 8 | 0x40u;
    data->base = std::make_shared<const std::vector<pixels::Pixel>>(std::move(px));
    return pixels::BitmapFrame(data);
  };
  auto doc = std::make_shared<Doc>(page("<canvas id='c' surface='paint' style='display: block; margin: 7px; width: "
                                        "46px; height: 36px; padding: 2px; border: 1px solid #000000'/>" +
                                        BOXES));
  ulvo::surfaces::registry::SurfaceRegistry registry = ulvo::surfaces::registry::SurfaceRegistry::make();
  ulvo::surfaces::registry::Resource surface;
  surface.name = "paint";
  surface.owner = registry.renderer;
  surface.surface_id = 1;
  surface.generation = 1;
  surface.sequence = 1;
  surface.frame = make_frame(FW);
  // The registry gets a copy, so later changes go through resources[0] and not through `surface`.
  registry.resources.push_back(surface);
  canvas::StoredViews views;
  // Puts the surface's current frame into the tree's canvas boxes. The returned slots point into
  // tree.canvases, so they are good only while that tree lives and its canvases stay in place.
  const auto latch = [&](ulvo::layout::LayoutTree& tree) {
    std::vector<canvas::CanvasSlot> slots;
    for (auto& [index, box] : tree.canvases) {
      const auto& b = tree.boxes.at(index);
      slots.push_back({static_cast<std::uint32_t>(index), b.node, &box,
                       {{b.rect.x, b.rect.y, b.rect.width, b.rect.height}, b.border[0], b.border[1], b.border[2],
                        b.border[3]}});
    }
    EXPECT_EQ(slots.size(), 1u);
    EXPECT_TRUE(canvas::latch(registry, views, doc->doc, slots, {0, 0, W, H}).empty());
    return slots;
  };
  Frame first = frame(doc, {}, 1);
  canvas::consume_damage(registry, latch(first.tree));
  ASSERT_EQ(first.tree.canvases.size(), 1u);
  // The frame 1:1 in the content box at (7 + 1 + 2, 7 + 1 + 2).
  {
    ulvo::paint::clip::MaskCache masks;
    Target t = blank(1);
    paint(first, t, masks, nullptr, 1);
    const auto rgb = [&](std::uint32_t x, std::uint32_t y) { return t.pixels[y * t.width + x] & 0xffffffu; };
    // Pixel (5, 20) of the frame must appear at (15, 30) of the view.
    EXPECT_EQ(rgb(10 + 5, 10 + 20), first.tree.canvases.begin()->second.frame->data().pixel(5, 20) & 0xffffffu);
    // The frame's last pixel, (234, 232, 0x40), is worked out by hand here instead of being read
    // back from the frame.
    EXPECT_EQ(rgb(10 + 39, 10 + 29), 39u * 6 << 16 | 29u * 8 << 8 | 0x40u);
    EXPECT_EQ(rgb(10 + 40, 10 + 29), 0xffffffu);  // the padding
  }
  const struct {
    const char* name;
    std::vector<pixels::PixelRect> reported;
    bool whole;
  } cases[] = {
      {"a newer frame with its damage", {{30, 0, 10, 4}}, false},
      {"a newer frame without damage", {}, true},
  };
  for (const auto& c : cases) {
    auto& r = registry.resources[0];
    // The sequence goes up with every swap of the frame. The damage reported in the first case is
    // exactly the strip that turns red: x 30 to 40, y 0 to 4.
    r.sequence += 1;
    r.frame = make_frame(30);
    r.damage = c.reported;
    // A clone, so `first` keeps the old latched frame to compare with while latch replaces it in
    // the new tree.
    Frame next{doc, first.tree.clone(), first.geom};
    const auto slots = latch(next.tree);
    // Both trees come from one layout and differ in the latched frame, so the damage stems from
    // the canvas alone.
    const auto rects = damage::damage(first.tree, next.tree, 240, 180, 1);
    ASSERT_TRUE(rects) << c.name;
    // The red strip lies at x 40 to 50, y 10 to 14 of the view. Grown by one and by the 2-pixel
    // margin it is 37 to 53 by 7 to 17, and cut to 8 to 52 by 8 to 42 it becomes {37, 8, 52, 17}.
    ASSERT_EQ(rects->size(), 1u) << c.name;
    // Content at x 10..50, y 10..40 with the 2-pixel margin; the reported pixels grown by one for
    // the bilinear filter.
    EXPECT_EQ(rects->front(), (c.whole ? IntRect{8, 8, 52, 42} : IntRect{37, 8, 52, 17})) << c.name;
    bool changed = false;
    EXPECT_EQ(static_cast<int>(check(c.name, first, next, 1, false, &changed)), static_cast<int>(Path::Damage));
    EXPECT_TRUE(changed) << c.name;
    canvas::consume_damage(registry, slots);
    // Puts the frame without red back as a newer one and latches it into `first`, so the next case
    // again goes from plain to red. Otherwise that case would compare two equal pictures and
    // `changed` would be false.
    r.frame = make_frame(FW);
    r.sequence += 1;
    r.damage.clear();
    first.tree = next.tree.clone();
    latch(first.tree);
  }
}

// A document of small boxes whose properties a random walk changes one or two at a time.
struct Walk {
  struct Item {
    // opacity is in tenths, colour and text are indexes into the tables in xml(), and shadow and
    // hidden are flags. The defaults give a visible, opaque box without text.
    int x = 0, w = 40, h = 14, colour = 0, radius = 0, shadow = 0, hidden = 0, opacity = 10, text = 0;
  };
  // Eight items, matching the walk's choice of an index from 0 to 7.
  std::vector<Item> items = std::vector<Item>(8);
  // Not written by xml(): it reaches the page through ControlState, so a scroll step can keep its
  // document.
  int scroll = 0;

  std::string xml() const {
    // The walk draws colours from 0 to 5 and texts from 0 to 3, so these tables and its ranges
    // must change together. The last colour is translucent.
    static const char* colours[] = {"#d04040", "#40a040", "#4040d0", "#c0c000", "#808080", "#00000060"};
    static const char* texts[] = {"", "word", "two words", "a longer run of text"};
    std::string body = "<div id='s' style='overflow: auto; width: 200px; height: 150px; margin: 6px'>";
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      body += "<div style='margin: 3px 0 0 " + std::to_string(it.x) + "px; width: " + std::to_string(it.w) +
              "px; height: " + std::to_string(it.h) + "px; background-color: " + colours[it.colour] +
              "; border-radius: " + std::to_string(it.radius) + "px; opacity: " + std::to_string(it.opacity / 10.0) +
              (it.shadow ? "; box-shadow: 2px 2px 4px #00000080" : "") + (it.hidden ? "; visibility: hidden" : "") +
              "'>" + texts[it.text] + "</div>";
    }
    // The spacer keeps the content taller than the scroller. Eight boxes of the least height 4
    // with margins of 3 take 56, and 120 more makes 176 against 150.
    return page(body + "<div style='height: 120px'/></div>");
  }
};

TEST(IncrementalRepaint, ARandomSequenceOfDocumentChangesMatchesAFullRepaint) {
  // A constant seed repeats the walk from run to run. The distribution is left to the standard
  // library, so another library may walk differently.
  std::mt19937 rng(2026);
  Walk walk;
  auto doc = std::make_shared<Doc>(walk.xml());
  ControlState state;
  Frame last = frame(doc, state, 1);
  int blits = 0, damaged = 0;
  for (int step = 0; step < 24; ++step) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kind = pick(0, 8);
    bool scroll_only = false;
    // The bound is drawn anew before each pass. It is at least 1, so one change is certain; a
    // second follows if the next draw is 2, and a third is impossible.
    for (int k = 0; k < (kind == 0 ? 1 : pick(1, 2)); ++k) {
      Walk::Item& it = walk.items[static_cast<std::size_t>(pick(0, 7))];
      switch (kind) {
        case 0: walk.scroll = pick(0, 100), scroll_only = true; break;
        case 1: it.x = pick(0, 120); break;
        case 2: it.w = pick(4, 150), it.h = pick(4, 30); break;
        case 3: it.colour = pick(0, 5); break;
        case 4: it.radius = pick(0, 10); break;
        case 5: it.shadow = pick(0, 1); break;
        case 6: it.hidden = pick(0, 1); break;
        case 7: it.opacity = pick(0, 10); break;
        default: it.text = pick(0, 3); break;
      }
    }
    // A scroll step keeps the pointer, so check() sees one document on both sides and may blit.
    // Any other step makes a new one.
    if (!scroll_only) doc = std::make_shared<Doc>(walk.xml());
    // Set after the document may have been replaced, so that the list is looked up in the current
    // one and an earlier scroll outlasts later edits.
    state.scroll[doc->id("s")] = {0, static_cast<float>(walk.scroll)};
    Frame next = frame(doc, state, 1);
    const Path path = check("step " + std::to_string(step), last, next, 1, scroll_only);
    // Adds 0 or 1; a step that ends in a full repaint counts for neither.
    blits += path == Path::Blits;
    damaged += path == Path::Damage;
    // The new frame is the next baseline. Wrong pixels do not pile up from step to step, because
    // check() paints its first frame afresh.
    last = std::move(next);
  }
  // The walk exercised both incremental paths.
  EXPECT_GT(damaged, 0);
  // More than half of the 24 steps must get by without a full repaint.
  EXPECT_GT(blits + damaged, 12);
}

}  // namespace paint_incremental_test

namespace paint_incremental_test {

TEST(IncrementalRepaint, ScrolledContentIsMovedOnce) {
  // The list scrolled by 13: its first row (base y 9 to 29) shows from 9 to 16, the third (base
  // 49 to 69) from 36 to 56.
  auto doc = std::make_shared<Doc>(page(LIST));
  ControlState state;
  state.scroll[doc->id("s")] = {0, 13};
  ulvo::paint::clip::MaskCache masks;
  Target t = blank(1);
  paint(frame(doc, state, 1), t, masks, nullptr, 1);
  // Column 100 lies to the right of the short words, so it meets the rows' backgrounds. The mask
  // drops alpha.
  auto at = [&](std::uint32_t y) { return t.pixels[std::size_t{y} * t.width + 100] & 0xFFFFFFu; };
  // The heights tell the wrong offsets apart. Unmoved, y 20 would still be in the coloured first
  // row; moved twice, by 26, y 12 would be in the white second row, from 3 to 23.
  EXPECT_EQ(at(12), 0xE0E0FFu);
  EXPECT_EQ(at(20), 0xFFFFFFu);
  EXPECT_EQ(at(40), 0xFFE0E0u);
}

// One document scrolled between two states. `some` says whether scroll_shift answers at all; an
// answer may still hold no blits.
struct ShiftCase {
  const char* name;
  std::string xml;
  Setup before, after;
  float scale;
  bool some;  // a result at all
};

// Tests the search for blits without painting, so that a wrong answer is seen as such and not just
// through pixels.
TEST(ScrollShift, FindsBlitsOnlyWhereMovingPixelsIsRight) {
  const std::string textarea = "<textarea id='s' style='width: 100px; height: 40px'>one\ntwo\nthree\nfour\nfive\nsix</textarea>";
  const std::string dialog = LIST + "<dialog open=''>on top</dialog>";
  const std::string nested = "<div id='outer' style='overflow: auto; width: 200px; height: 120px'>" + LIST +
                             "<div style='height: 200px'/></div>";
  // The box is 30 high and gets scrolled by 100, so no row shown before is still shown after.
  const std::string shallow =
      "<div id='s' style='overflow: auto; width: 100px; height: 30px'><div style='height: 300px'>x</div></div>";
  const ShiftCase cases[] = {
      {"3 CSS pixels at scale 2", page(LIST), none(), scroll("s", 0, 3), 2, true},
      {"0.2 CSS pixels at scale 1", page(LIST), none(), scroll("s", 0, 0.2f), 1, false},
      {"nothing scrolled", page(LIST), none(), none(), 1, false},
      {"nested scrollers in one frame", page(nested), none(),
       [](const Doc& d, ControlState& s) {
         // The outer content moves by 5 and the inner by 5 + 5 = 10, so no single shift serves
         // both.
         s.scroll[d.id("outer")] = {0, 5};
         s.scroll[d.id("s")] = {0, 5};
       },
       1, false},
      {"a dialog on the top layer", page(dialog), none(), scroll("s", 0, 10), 1, false},
      {"a text area scrolling its own text", page(textarea), none(), scroll("s", 0, 16), 1, false},
      {"beyond the viewport: no blit", page(shallow), none(), scroll("s", 0, 100), 1, true},
  };
  for (const auto& c : cases) {
    auto doc = std::make_shared<Doc>(c.xml);
    ControlState sb, sa;
    c.before(*doc, sb);
    c.after(*doc, sa);
    const Frame fb = frame(doc, sb, c.scale), fa = frame(doc, sa, c.scale);
    // Wanted for its device size only; nothing is painted on it.
    const Target t = blank(c.scale);
    const auto got = damage::scroll_shift(doc->base, fb.tree, fb.geom, fa.tree, fa.geom, {}, t.width, t.height, c.scale);
    EXPECT_EQ(got.has_value(), c.some) << c.name;
    // After a mismatch there may be no result to read, and where none is expected there is nothing
    // more to check.
    if (!got || !c.some) continue;
    const auto& info = *fa.tree.scroll_info(doc->id("s"));
    // The rectangles of a result are in device pixels, so the CSS viewport is converted before
    // comparing.
    const IntRect port = ulvo::paint::dev(
        ulvo::paint::CssRect{info.viewport.x, info.viewport.y, info.viewport.width, info.viewport.height}, c.scale);
    if (std::string(c.name).starts_with("3 CSS")) {
      ASSERT_EQ(got->shifts.size(), 1u);
      // 3 CSS pixels at scale 2 are 6 device pixels. dy has the sign of the scroll offset: it is
      // positive although the content goes up.
      EXPECT_EQ(got->shifts[0], (damage::Blit{port, 0, 6}));
      // The six rows that scroll in are repainted, and the bar at both positions.
      EXPECT_NE(std::find(got->rects.begin(), got->rects.end(), IntRect{port.x0, port.y1 - 6, port.x1, port.y1}),
                got->rects.end());
      // Counts the pixels that the blit keeps: the viewport's width times its height less the 6
      // new rows. The factors are widened before they are multiplied.
      EXPECT_EQ(got->moved, std::uint64_t(port.x1 - port.x0) * std::uint64_t(port.y1 - port.y0 - 6));
    } else {
      // Nothing of the old picture stays in view, so the whole viewport is named for repainting.
      EXPECT_TRUE(got->shifts.empty()) << c.name;
      EXPECT_NE(std::find(got->rects.begin(), got->rects.end(), port), got->rects.end()) << c.name;
    }
  }
}

}  // namespace paint_incremental_test
