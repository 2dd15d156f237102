/*
 * Builds small pages from XML strings and checks which popups are tied to an anchor element, which
 * of them make boxes, how large those boxes are and where they end up. Data passes through two
 * stages: page.layout() builds the base tree, in which popups have their sizes but sit unmoved and
 * are listed in tree.anchored, and finish_layout turns that base into a second tree with the
 * popups at their places. Size checks therefore read the base tree and position checks read the
 * finished one. The finish step works from page.base, so a page has to be laid out before it can
 * be finished. Most tests are tables of named cases, and the name is printed when a case fails.
 */
#include "ulvo/layout/anchored.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "layout_helpers.hpp"
#include "platform/json/json.hpp"
#include "ulvo/layout/finish.hpp"

namespace layout_anchored_test {

using layout_helpers::Page;
using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::layout::LayoutTree;
using ulvo::layout::Rect;
namespace anchored = ulvo::layout::anchored;

// Runs the second stage on what page.layout() left in page.base, so call that first. The result is
// a pair: the finished tree in CSS pixels, and paint data whose box_offsets are in device pixels
// and share the box indices of the tree. The defaults mean nothing scrolled and one device pixel
// per CSS pixel.
std::pair<LayoutTree, ulvo::layout::base::PaintGeom> finish(Page& page, const ControlState& state = {},
                                                            float scale = 1) {
  return ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, true,
                                           scale);
}

// The page is never laid out here, because kind() works from the document alone and needs no
// styles. The value is compared with its case, so 'Menu' is no menu, and the same word on a span
// counts for nothing.
TEST(Anchored, KindIsTheExactPopupWordOfADiv) {
  Page page(
      "<div><div id='m' popup='menu'/><div id='s' popup='suggestions'/><div id='p' popup='picker'/>"
      "<div id='cap' popup='Menu'/><div id='bare' popup=''/><span id='span' popup='menu'/><div id='none'/></div>");
  const struct {
    const char* id;
    std::uint8_t kind;
  } cases[] = {{"m", anchored::MENU},        {"s", anchored::SUGGESTIONS},  {"p", anchored::PICKER},
               {"cap", anchored::NO_POPUP},  {"bare", anchored::NO_POPUP}, {"span", anchored::NO_POPUP},
               {"none", anchored::NO_POPUP}};
  for (const auto& c : cases) EXPECT_EQ(anchored::kind(page.doc, page.id(c.id)), c.kind) << c.id;
}

// Which popups of a document are anchored, and to what.
TEST(Anchored, AnchorsOfADocument) {
  // A popup need not be open to be anchored: "plain" has no open attribute and is still listed.
  // Being open matters for a menu that holds another popup's anchor. In "submenu of a closed
  // menu", m keeps its own anchor a, but sub is left out because its anchor i lies inside m, which
  // is closed. In the case of two menus anchored into each other, neither chain ever reaches an
  // anchor outside a popup, so both are left out.
  const struct {
    const char* name;
    const char* xml;
    std::vector<std::pair<const char*, const char*>> anchored;  // popup id → anchor id
  } cases[] = {
      {"plain", "<div><div id='a'/><div id='p' popup='menu' anchor='a'/></div>", {{"p", "a"}}},
      {"no anchor attribute", "<div><div id='a'/><div id='p' popup='menu'/></div>", {}},
      {"unknown id", "<div><div id='a'/><div id='p' popup='menu' anchor='b'/></div>", {}},
      {"the id twice", "<div><div id='a'/><span id='a'/><div id='p' popup='menu' anchor='a'/></div>", {}},
      {"anchored inside itself", "<div><div id='p' popup='menu' anchor='a'><div id='a'/></div></div>", {}},
      {"hidden anchor",
       "<div><div id='a' style='visibility: hidden'/><div id='p' popup='picker' anchor='a'/></div>",
       {}},
      {"anchor in a display: none parent",
       "<div><div style='display: none'><div id='a'/></div><div id='p' popup='picker' anchor='a'/></div>",
       {}},
      {"popup inside a popup",
       "<div><div id='a'/><div id='q' popup='menu' anchor='a'><div id='p' popup='menu' anchor='a'/></div></div>",
       {{"q", "a"}}},
      {"submenu of an open menu",
       "<div><div id='a'/><div id='m' popup='menu' open='' anchor='a'>"
       "<div id='i' aria-haspopup='menu' aria-controls='sub'/></div>"
       "<div id='sub' popup='menu' anchor='i'/></div>",
       {{"m", "a"}, {"sub", "i"}}},
      {"submenu of a closed menu",
       "<div><div id='a'/><div id='m' popup='menu' anchor='a'>"
       "<div id='i' aria-haspopup='menu' aria-controls='sub'/></div>"
       "<div id='sub' popup='menu' anchor='i'/></div>",
       {{"m", "a"}}},
      {"submenu the item does not point at",
       "<div><div id='a'/><div id='m' popup='menu' open='' anchor='a'>"
       "<div id='i' aria-haspopup='menu' aria-controls='other'/></div>"
       "<div id='sub' popup='menu' anchor='i'/></div>",
       {{"m", "a"}}},
      {"suggestions are never submenus",
       "<div><div id='a'/><div id='m' popup='menu' open='' anchor='a'>"
       "<div id='i' aria-haspopup='menu' aria-controls='sub'/></div>"
       "<div id='sub' popup='suggestions' anchor='i'/></div>",
       {{"m", "a"}}},
      {"submenu of a menu that is anchored nowhere",
       "<div><div id='m' popup='menu' open=''><div id='i' aria-haspopup='menu' aria-controls='sub'/></div>"
       "<div id='sub' popup='menu' anchor='i'/></div>",
       {}},
      {"two menus anchored into each other",
       "<div><div id='m' popup='menu' open='' anchor='j'><div id='i' aria-haspopup='menu' aria-controls='n'/></div>"
       "<div id='n' popup='menu' open='' anchor='i'><div id='j' aria-haspopup='menu' aria-controls='m'/></div></div>",
       {}},
      {"anchor outside the modal dialog",
       "<div><div id='a'/><dialog open=''><div id='p' popup='menu' anchor='a'/></dialog></div>",
       {}},
      {"anchor and popup inside the modal dialog",
       "<div><dialog open=''><div id='a'/><div id='p' popup='menu' anchor='a'/></dialog></div>",
       {{"p", "a"}}},
      {"a closed dialog is no modal",
       "<div><div id='a'/><dialog><div id='p' popup='menu' anchor='a'/></dialog></div>",
       {}},  // the popup is inside a display: none dialog, so not visible either
      {"the last open dialog is the modal one",
       "<div><dialog open=''><div id='a'/></dialog><dialog open=''><div id='p' popup='menu' anchor='a'/></dialog></div>",
       {}},
  };
  for (const auto& c : cases) {
    Page page(c.xml, "", false);
    // The returned tree is not needed. Layout runs for the styles it leaves in the cascade, which
    // anchors() consults for hidden and display: none elements.
    page.layout();
    const auto got = anchored::anchors(page.doc, page.cascade.map());
    // Comparing the sizes catches popups that are anchored but should not be, as the loop below
    // looks up just the expected ones. A case with an empty list rests on this line alone.
    EXPECT_EQ(got.size(), c.anchored.size()) << c.name;
    for (const auto& [popup, anchor] : c.anchored) {
      auto it = got.find(page.id(popup));
      // This has to stop the test on failure, since the iterator is dereferenced on the next line.
      ASSERT_NE(it, got.end()) << c.name << ": " << popup;
      EXPECT_EQ(it->second, page.id(anchor)) << c.name << ": " << popup;
    }
  }
}

// Being anchored is necessary for a box but not enough. The "closed" case has the same markup as
// "plain" in the table above, where the popup is anchored, and yet it makes no box until it has
// the open attribute. The anchor must also be shown: content of a closed details does not count
// unless it is in the summary.
TEST(Anchored, OnlyOpenPopupsWithAShownAnchorMakeBoxes) {
  const struct {
    const char* name;
    const char* xml;
    bool box;
  } cases[] = {
      {"open", "<div><div id='a'/><div id='p' popup='menu' open='' anchor='a'/></div>", true},
      {"closed", "<div><div id='a'/><div id='p' popup='menu' anchor='a'/></div>", false},
      {"open without an anchor", "<div><div id='p' popup='menu' open=''/></div>", false},
      {"anchor in a closed details, outside its summary",
       "<div><details><summary>s</summary><div id='a'/></details><div id='p' popup='menu' open='' anchor='a'/></div>",
       false},
      {"anchor in the summary of a closed details",
       "<div><details><summary><span id='a'>s</span></summary></details>"
       "<div id='p' popup='menu' open='' anchor='a'/></div>",
       true},
      {"anchor in an open details",
       "<div><details open=''><summary>s</summary><div id='a'/></details><div id='p' popup='menu' open='' anchor='a'/></div>",
       true},
  };
  for (const auto& c : cases) {
    Page page(c.xml, "", false);
    const LayoutTree& tree = page.layout();
    // A null result from get() means that the element has no box, so this compares the presence of
    // the box with the expected flag.
    EXPECT_EQ(tree.get(page.id("p")) != nullptr, c.box) << c.name;
    EXPECT_EQ(tree.anchored.size(), c.box ? 1u : 0u) << c.name;
    EXPECT_TRUE(tree.top_layer.empty()) << c.name;  // popups are not in the dialogs' top layer
  }
}

// One anchor and one popup in a 400 × 300 viewport.
std::string placement_page(const std::string& anchor_style, const std::string& popup_attrs,
                           const std::string& popup_style, const std::string& content_style = "") {
  // The three style arguments land inside single-quoted attributes, so they must not contain a
  // single quote themselves, while popup_attrs goes in as whole attributes with their own quotes.
  // Without a content style the child gets a 5 px left margin, which lets a test tell the child's
  // position from the popup's: a popup at x = 100 has its child at 105.
  return "<div><div id='a' style='position: absolute; " + anchor_style + "'/>" +
         "<div id='p' popup='menu' open='' anchor='a' " + popup_attrs + " style='" + popup_style + "'><div id='c' style='" +
         (content_style.empty() ? "height: 10px; margin-left: 5px" : content_style) + "'/></div></div>";
}

TEST(AnchoredPosition, PlacementsWithinTheViewport) {
  // This anchor spans 100 to 180 across and 100 to 120 down. With the 120 × 60 popup below, the
  // start placement gives (100, 120), and the end placement lines up the right edges: 180 - 120 =
  // 60.
  const std::string at = "left: 100px; top: 100px; width: 80px; height: 20px";
  const std::string size = "width: 120px; height: 60px";
  // Placement picks a side first and then holds the result in the 400 × 300 viewport. With the
  // anchor at 260 to 280 there are 20 px below and 260 above, so a 60 px popup goes to 260 - 60 =
  // 200. With the anchor at 140 to 160 both sides have 140 px, so a 150 px popup stays below at
  // 160 and is then pulled up to 300 - 150 = 150. At the right edge, 350 + 120 passes 400, so x
  // becomes 280.
  const struct {
    const char* name;
    std::string anchor, attrs, popup;
    float x, y;
  } cases[] = {
      {"below, at the anchor's start", at, "", size, 100, 120},
      {"a px gap from margin-top", at, "", size + "; margin-top: 6px", 100, 126},
      {"a percentage gap of the viewport width", at, "", size + "; margin-top: 1%", 100, 124},
      {"a negative gap counts as none", at, "", size + "; margin-top: -8px", 100, 120},
      {"aligned at the end", at, "popup-align='end'", size, 60, 120},
      {"above when the room below is short and above is larger",
       "left: 100px; top: 260px; width: 80px; height: 20px", "", size, 100, 200},
      {"equal room stays below, then held in the viewport",
       "left: 100px; top: 140px; width: 80px; height: 20px", "", "width: 120px; height: 150px", 100, 150},
      {"held at the right edge", "left: 350px; top: 100px; width: 40px; height: 20px", "", size, 280, 120},
      {"held at the left edge when aligned at the end", "left: 10px; top: 100px; width: 40px; height: 20px",
       "popup-align='end'", size, 0, 120},
      {"inline, to the right", at, "popup-position='inline'", size, 180, 100},
      {"inline with a gap", at, "popup-position='inline'", size + "; margin-top: 4px", 184, 100},
      {"inline, to the left when the right side does not fit",
       "left: 300px; top: 100px; width: 80px; height: 20px", "popup-position='inline'", size, 180, 100},
      {"inline rtl prefers the left side", "left: 200px; top: 100px; width: 80px; height: 20px",
       "popup-position='inline'", size + "; direction: rtl", 80, 100},
      {"inline rtl takes the right side when the left is off the viewport",
       "left: 50px; top: 100px; width: 80px; height: 20px", "popup-position='inline'", size + "; direction: rtl",
       130, 100},
      {"a point", at, "popup-position='point' popup-x='33.25' popup-y=' 44 '", size, 33, 44},  // snapped
      {"a point held in the viewport", at, "popup-position='point' popup-x='390' popup-y='-20'", size, 280, 0},
      {"an unreadable point is block placement", at, "popup-position='point' popup-x='33' popup-y='4a'", size,
       100, 120},
      {"an infinite point is block placement", at, "popup-position='point' popup-x='1e999' popup-y='4'", size,
       100, 120},
      {"a popup larger than the viewport sits at 0", at, "", "width: 500px; height: 400px; max-width: none", 0, 0},
  };
  for (const auto& c : cases) {
    Page page(placement_page(c.anchor, c.attrs, c.popup), "", false);
    page.layout(400, 300);
    // At scale 1 the snapping is to whole pixels, which is why the point case with popup-x 33.25
    // expects 33. The point's text may have spaces around the number, but trailing letters or an
    // infinite value make the popup fall back to block placement.
    const auto [tree, geom] = finish(page);
    const auto* p = tree.get(page.id("p"));
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_FLOAT_EQ(p->rect.x, c.x) << c.name;
    EXPECT_FLOAT_EQ(p->rect.y, c.y) << c.name;
    // Everything inside moves with it.
    const auto* child = tree.get(page.id("c"));
    // The 5 is the default left margin of the child from placement_page. If the popup's own box
    // moved without its contents, this check would fail while the two above still passed.
    EXPECT_FLOAT_EQ(child->rect.x, c.x + 5) << c.name;
    EXPECT_FLOAT_EQ(child->rect.y, c.y) << c.name;
  }
}

// The placements of data/anchored_oracle/cases.txt against headless Chromium's CSS anchor
// positioning of the same cases (tools/anchored-oracle wrote expected.json).
TEST(AnchoredPosition, AgreesWithChromiumsAnchorPositioning) {
  const std::string folder = std::string(PEL_TEST_DATA_DIR) + "/anchored_oracle/";
  // A file that cannot be opened is reported with its path, and the lambda then returns an empty
  // string instead of ending the test itself.
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  auto expected = platform::json::parse(read(folder + "expected.json"));
  ASSERT_TRUE(expected) << expected.error().display();
  // Rows from the different top-level members go into one flat list and the member keys are not
  // used, because the loop below pairs rows with the lines of cases.txt by position. The order of
  // the two files therefore has to agree.
  std::vector<std::pair<std::string, std::vector<double>>> want;
  for (const auto& member : expected->root().members())
    for (const auto& entry : member.value().elements()) {
      std::pair<std::string, std::vector<double>> row;
      // Fields are picked by key, so their order within an entry does not matter. The numbers are
      // parsed from their literal text in the JSON.
      for (const auto& field : entry.members()) {
        if (field.key() == "name") row.first = field.value().as_string();
        if (field.key() == "rect")
          for (const auto& v : field.value().elements()) row.second.push_back(std::stod(std::string(v.literal())));
      }
      want.push_back(row);
    }

  std::istringstream lines(read(folder + "cases.txt"));
  std::string line;
  std::size_t at = 0;
  while (std::getline(lines, line)) {
    // A line holds, in this order: a name, the viewport size, the anchor's x, y, width and height,
    // the popup's width and height, the gap and the placement word. The popup sizes are read as
    // strings because either may be the word auto.
    std::istringstream words(line);
    std::string name, placement, pw, ph;
    float vw, vh, ax, ay, aw, ah, gap;
    // Blank lines and # comments are skipped before the row index moves, so they can be added to
    // cases.txt without regenerating the expected rows. On a blank line the failed read
    // short-circuits the test, and name[0] is not looked at.
    if (!(words >> name) || name[0] == '#') continue;
    words >> vw >> vh >> ax >> ay >> aw >> ah >> pw >> ph >> gap >> placement;
    // Both checks stop the test: the first keeps the index inside the list, and the second keeps
    // one shifted row from making the rest of the cases fail with misleading numbers.
    ASSERT_LT(at, want.size()) << "expected.json is older than cases.txt: run tools/anchored-oracle";
    ASSERT_EQ(want[at].first, name) << "expected.json is older than cases.txt: run tools/anchored-oracle";
    const auto n = [](float v) { return std::to_string(v) + "px"; };
    const std::string anchor = "left: " + n(ax) + "; top: " + n(ay) + "; width: " + n(aw) + "; height: " + n(ah);
    // A size of `auto` is the content's: one block of 90 x 35 px.
    const auto size = [&](const std::string& v) { return v == "auto" ? v : n(std::stof(v)); };
    std::string popup = "width: " + size(pw) + "; height: " + size(ph) + "; margin-top: " + n(gap);
    // One auto axis is enough to need the 90 × 35 block. With two fixed sizes, an empty string is
    // passed on and placement_page uses its default child.
    const bool content = pw == "auto" || ph == "auto";
    std::string attrs;
    if (placement == "end") attrs = "popup-align='end'";
    // The word inline-rtl passes this prefix test as well as the equality test below it, so it
    // gets both the inline attribute and the rtl direction. A word that matches none of the three
    // conditions leaves the default, below the anchor and aligned at its start.
    if (placement.starts_with("inline")) attrs = "popup-position='inline'";
    if (placement == "inline-rtl") popup += "; direction: rtl";
    Page page(placement_page(anchor, attrs, popup, content ? "width: 90px; height: 35px" : ""), "", false);
    page.layout(vw, vh);
    const auto [tree, geom] = ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), nullptr, {},
                                                                false, 1);
    const Rect r = *tree.rect(page.id("p"));
    const float got[4] = {r.x, r.y, r.width, r.height};
    // The tolerance allows for half a pixel of rounding between the two engines. Using at() means
    // that a row with fewer than four numbers throws instead of reading past its end.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[at].second.at(k), 0.5) << name << " [" << k << "]";
    ++at;
  }
  // Catches the case the checks inside the loop cannot: expected rows left over after the last
  // line of cases.txt.
  EXPECT_EQ(at, want.size());
}

// At scale 2 positions snap to half CSS pixels. The anchor's left edge of 10.3 becomes 20.6 device
// pixels, rounds to 21 and comes back as 10.5.
TEST(AnchoredPosition, SnapsToDevicePixelsAndCarriesADeviceShift) {
  Page page(placement_page("left: 10.3px; top: 20.2px; width: 80px; height: 20px", "",
                           "width: 120px; height: 60px"),
            "", false);
  page.layout(400, 300);
  const auto [tree, geom] = finish(page, {}, 2);
  const std::size_t p = *tree.index_of(page.id("p"));
  EXPECT_FLOAT_EQ(tree.boxes[p].rect.x, 10.5f);
  EXPECT_FLOAT_EQ(tree.boxes[p].rect.y, 40.0f);  // 40.2 × 2 = 80.4 → 80
  // The device offset moves the unscrolled popup at (0, 0) to the target in device pixels.
  EXPECT_EQ(geom.box_offsets[p], (std::pair<std::int32_t, std::int32_t>{-21, -80}));
  // Boxes are stored in document order, so p + 1 is the popup's child. It has to carry the same
  // offset as the popup, or the contents would be painted away from their frame.
  EXPECT_EQ(geom.box_offsets[p + 1], geom.box_offsets[p]);
}

TEST(AnchoredPosition, FollowsAScrolledAnchor) {
  Page page(
      "<div><div id='s' style='overflow: auto; height: 100px; width: 200px'><div style='height: 50px'/>"
      "<div id='a' style='height: 20px; width: 60px'/><div style='height: 400px'/></div>"
      "<div id='p' popup='suggestions' open='' anchor='a' style='width: 100px; height: 30px'>"
      "<span id='t'>x</span></div></div>");
  page.layout(400, 300);
  ControlState state;
  // Scrolling by 30 is within range, as the scroller is 100 px high and holds 50 + 20 + 400 = 470
  // px. The anchor starts at 50, shows at 20 and ends at 40, which is where the popup below it
  // must begin.
  state.scroll[page.id("s")] = {0, 30};
  const auto [tree, geom] = finish(page, state);
  const auto* p = tree.get(page.id("p"));
  EXPECT_FLOAT_EQ(p->rect.y, 50 - 30 + 20);
  EXPECT_FLOAT_EQ(p->rect.x, 0);
  // The popup's text moves with it.
  const auto t = tree.text_box_of.at(page.doc.children(page.id("t"))[0]);
  // The exact height of the text within the popup depends on the font, so the check asks just that
  // the text starts inside the popup's moved rectangle.
  EXPECT_GE(tree.text_boxes[t].rect.y, p->rect.y);
  EXPECT_LT(tree.text_boxes[t].rect.y, p->rect.y + p->rect.height);
}

// A menu with a submenu anchored to one of its items, the submenu first in the document.
const char* CHAIN =
    "<div><div id='sub' popup='menu' open='' anchor='item' style='width: 100px; height: 50px'>"
    "<div id='subitem' style='height: 20px'/></div>"
    "<div id='btn' style='position: absolute; left: 10px; top: 10px; width: 50px; height: 20px'/>"
    "<div id='menu' popup='menu' open='' anchor='btn' style='width: 100px; height: 80px'>"
    "<div style='height: 20px'/><div id='item' aria-haspopup='menu' aria-controls='sub' style='height: 20px'/>"
    "</div></div>";

// The positions build on each other. The button ends at y = 30, where the menu starts; the item
// follows a 20 px row and starts at 50; the submenu goes below the item at 70. Placing the submenu
// before its menu had moved would use the item's unmoved position.
TEST(AnchoredPosition, ASubmenuFollowsTheItemOfItsPlacedMenu) {
  Page page(CHAIN, "", false);
  const LayoutTree& base = page.layout(400, 300);
  ASSERT_EQ(base.anchored.size(), 2u);
  // Stacking order: the menu before the submenu whose anchor it holds.
  EXPECT_EQ(base.boxes[base.anchored[0].box_index].node, page.id("menu"));
  // The submenu comes first in the document, so this order cannot come from document order; it
  // follows from which popup holds the other's anchor.
  EXPECT_EQ(base.boxes[base.anchored[1].box_index].node, page.id("sub"));
  const auto [tree, geom] = finish(page);
  EXPECT_EQ(tree.rect(page.id("menu"))->y, 30);
  const Rect item = *tree.rect(page.id("item"));
  EXPECT_FLOAT_EQ(item.y, 50);
  EXPECT_FLOAT_EQ(tree.rect(page.id("sub"))->x, 10);
  EXPECT_FLOAT_EQ(tree.rect(page.id("sub"))->y, 70);
  // Where the submenu overlaps the menu, the later popup wins; elsewhere the menu is hit.
  EXPECT_EQ(ulvo::layout::hit_test(tree, 20, 75), page.id("subitem"));
  // In the finished tree the menu covers y 30 to 110 and the submenu 70 to 120, both from x = 10
  // to 110. The point (20, 55) is in the menu alone, (20, 100) is in both and below the 20 px
  // subitem, so it hits the submenu itself, and (150, 40) is right of both and falls through to
  // the root.
  EXPECT_EQ(ulvo::layout::hit_test(tree, 20, 55), page.id("item"));
  EXPECT_EQ(ulvo::layout::hit_test(tree, 20, 100), page.id("sub"));
  EXPECT_EQ(ulvo::layout::hit_test(tree, 150, 40), page.doc.root());
}

TEST(AnchoredOrder, DropsPopupsWhoseHolderNeverPlaces) {
  Page page(CHAIN, "", false);
  // The test edits the anchored list of this tree by hand and calls order() directly, which
  // rewrites the list in place.
  LayoutTree tree = page.layout(400, 300);
  const auto sub = tree.anchored[1], menu = tree.anchored[0];
  // Without the menu, the submenu waits for it for ever.
  tree.anchored = {sub};
  anchored::order(tree, page.doc);
  EXPECT_TRUE(tree.anchored.empty());
  // The entries go in the wrong way round, and ordering has to put the holder in front of the
  // popup that depends on it.
  tree.anchored = {sub, menu};
  anchored::order(tree, page.doc);
  EXPECT_EQ(tree.anchored, (std::vector<anchored::AnchoredPopup>{menu, sub}));
  // An anchor without a box is dropped.
  tree.anchored = {menu, {menu.box_index, NodeId{999999}, 0}};
  // The second entry has the menu's valid box index and differs in its anchor, a node id that the
  // page does not contain. It is dropped for the anchor and not for the popup's own box.
  anchored::order(tree, page.doc);
  EXPECT_EQ(tree.anchored, (std::vector<anchored::AnchoredPopup>{menu}));
}

TEST(AnchoredSize, LimitsAndTheAnchorsWidth) {
  // A popup of the given style anchored to an empty block.
  const auto plain = [](const std::string& style) {
    return "<div><div id='a'/><div id='p' popup='menu' open='' anchor='a' style='" + style + "'/></div>";
  };
  // The same holding one block of the given style.
  const auto holding = [](const std::string& style, const std::string& content) {
    return "<div><div id='a'/><div id='p' popup='menu' open='' anchor='a' style='" + style + "'><div style='" +
           content + "'/></div></div>";
  };
  // The first pair of numbers is the viewport and the second the expected border box. With
  // popup-width='anchor' the anchor's border box is matched: the 70 px case has 6 px of padding
  // and 4 px of border inside the 70, although its style asks for content-box. The calc() case
  // gives 10% of 200 plus 2, so 22, which beats the height of 5.
  const struct {
    const char* name;
    std::string xml;
    float width, height;
    float want_w, want_h;
  } cases[] = {
      {"as wide as a 120 px anchor, within a 100 px viewport",
       "<div><button id='a' style='width: 120px'>b</button>"
       "<div id='p' popup='menu' open='' anchor='a' popup-width='anchor' style='height: 20px; padding: 0 3px'/></div>",
       100, 300, 100, 20},
      {"as wide as a block anchor, border box sizing for both axes",
       "<div><div id='a' style='width: 70px; height: 10px'/>"
       "<div id='p' popup='menu' open='' anchor='a' popup-width='anchor' "
       "style='height: 20px; padding: 0 3px; border: 2px solid; box-sizing: content-box'/></div>",
       400, 300, 70, 20},
      {"as wide as an inline anchor",
       "<div><span id='a' style='padding: 0 10px'/>"
       "<div id='p' popup='menu' open='' anchor='a' popup-width='anchor' style='height: 20px'/></div>",
       400, 300, 20, 20},
      {"max-width 50 % of an 800 px viewport", holding("max-width: 50%; height: 20px", "width: 600px"), 800, 600,
       400, 20},
      {"an auto width and height take the content's size", holding("", "width: 50px; height: 30px"), 300, 200, 50,
       30},
      {"auto size, content wider and taller than the viewport: held at the viewport",
       holding("", "width: 500px; height: 400px"), 300, 200, 300, 200},
      {"a max-height beyond the viewport is held at it", plain("width: 10px; height: 900px; max-height: 2000px"),
       300, 200, 10, 200},
      {"min-height in calc() against the viewport height",
       plain("width: 10px; height: 5px; min-height: calc(10% + 2px)"), 300, 200, 10, 22},
      {"margins are dropped", plain("width: 10px; height: 5px; margin: 40px"), 300, 200, 10, 5},
  };
  for (const auto& c : cases) {
    Page page(c.xml, "", false);
    page.layout(c.width, c.height);
    // Sizes are settled by the base layout, so no finish step is needed before reading them.
    const Rect r = page.rect("p");
    EXPECT_FLOAT_EQ(r.width, c.want_w) << c.name;
    EXPECT_FLOAT_EQ(r.height, c.want_h) << c.name;
  }
}

}  // namespace layout_anchored_test
