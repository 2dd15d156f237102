/*
 * Tests how document attributes turn nodes into window buttons and drag areas, when a point counts
 * as a drag region, when two presses form a pair, and how a trace line is spelled. The attribute
 * tests change a known tree through set(), or build a small tree of their own, and then query it.
 * The region test also fills in a fixture renderer by hand, giving it the node that is hit and the
 * frame it shows. No state is shared between tests, since each one makes its own documents and
 * click tracker.
 */
#include "ulvo_host/chrome.hpp"

#include <gtest/gtest.h>

#include "host_fixture.hpp"

namespace chrome_test {

namespace o = ulvo::document::op;
using host_fixture::chrome_document;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo_host::chrome::WindowAction;

// Applies one attribute change against the revision the document has now, so several calls can
// follow one another on the same document. ASSERT_TRUE returns from this helper only: if the
// change is refused, the calling test is marked as failed but carries on.
void set(Document& doc, std::uint64_t node, std::string name, std::string value) {
  std::vector<o::Op> ops = {o::SetAttribute{NodeId{node}, std::move(name), std::move(value)}};
  ASSERT_TRUE(doc.apply(doc.revision(), ops));
}

TEST(ChromeAttributes, WindowActionsOnlyOnEligibleButtonsWithExactValues) {
  const struct {
    const char* value;
    std::optional<WindowAction> action;
  } cases[] = {{"close", WindowAction::Close},
               {"minimize", WindowAction::Minimize},
               {"toggle-maximize", WindowAction::ToggleMaximize},
               {"Close", std::nullopt},
               {"maximize", std::nullopt}};
  for (const auto& c : cases) {
    // A new document per row keeps one value from leaking into the next. The last two rows show
    // that matching is case-sensitive and that "maximize" is not taken as "toggle-maximize".
    Document doc = chrome_document();
    set(doc, 4, "data-window-action", c.value);
    EXPECT_EQ(ulvo_host::chrome::window_action(doc, NodeId{4}), c.action) << c.value;
  }
  Document doc = chrome_document();
  set(doc, 2, "data-window-action", "close");  // a span is no window button
  EXPECT_EQ(ulvo_host::chrome::window_action(doc, NodeId{2}), std::nullopt);
  set(doc, 1, "hidden", "");
  EXPECT_EQ(ulvo_host::chrome::window_action(doc, NodeId{4}), std::nullopt);
  Document disabled = chrome_document();
  set(disabled, 4, "aria-disabled", "true");
  EXPECT_EQ(ulvo_host::chrome::window_action(disabled, NodeId{4}), std::nullopt);
}

TEST(ChromeAttributes, DragOwnerIsTheNearestMarkedAncestorOnAClearPath) {
  const Document doc = chrome_document();
  EXPECT_EQ(ulvo_host::chrome::drag_owner(doc, NodeId{2}), NodeId{1});
  EXPECT_EQ(ulvo_host::chrome::drag_owner(doc, NodeId{1}), NodeId{1});
  EXPECT_EQ(ulvo_host::chrome::drag_owner(doc, NodeId{3}), std::nullopt);  // an input stays an input
  EXPECT_EQ(ulvo_host::chrome::drag_owner(doc, NodeId{4}), std::nullopt);
  // The query is always about node 2, while the change goes on node 2 or on its owner, node 1;
  // either place can end the drag. The value matters too: contenteditable="" opts out but
  // contenteditable="false" does not, and role="slider" does where role="heading" does not.
  const struct {
    std::uint64_t node;
    const char* name;
    const char* value;
    bool drags;
  } opt_outs[] = {
      {2, "data-window-drag", "false", false}, {1, "tabindex", "0", false},
      {2, "contenteditable", "", false},       {2, "contenteditable", "false", true},
      {2, "pointer-capture", "", false},       {2, "role", "slider", false},
      {2, "role", "heading", true},            {1, "inert", "", false},
      {2, "data-window-drag", "TRUE", true},   // not "true" itself: the owner above still holds
  };
  for (const auto& c : opt_outs) {
    Document changed = chrome_document();
    set(changed, c.node, c.name, c.value);
    EXPECT_EQ(ulvo_host::chrome::drag_owner(changed, NodeId{2}).has_value(), c.drags) << c.name << "=" << c.value;
  }
}

TEST(ChromeAttributes, AnOptOutAboveTheOwnerDisablesTheRegion) {
  namespace o = ulvo::document::op;
  Document doc;
  // Node 2 is marked as draggable itself, so the missing owner can only come from the "false" on
  // its parent. Both nodes are created before they are inserted, and node 1 goes in first because
  // node 2 names it as parent.
  std::vector<o::Op> ops = {o::CreateElement{NodeId{1}, "div"}, o::SetAttribute{NodeId{1}, "data-window-drag", "false"},
                            o::CreateElement{NodeId{2}, "div"}, o::SetAttribute{NodeId{2}, "data-window-drag", "true"},
                            o::Insert{NodeId{1}, {}, {}},        o::Insert{NodeId{2}, NodeId{1}, {}}};
  ASSERT_TRUE(doc.apply(doc.revision(), ops));
  EXPECT_EQ(ulvo_host::chrome::drag_owner(doc, NodeId{2}), std::nullopt);
}

TEST(ChromeRegion, OnlyOnACurrentFrameAndFinitePoints) {
  const Document doc = chrome_document();
  host_fixture::Renderer renderer;
  renderer.hit = NodeId{2};
  EXPECT_EQ(ulvo_host::chrome::drag_region(doc, renderer, 5, 5), std::nullopt);  // no current frame
  renderer.marker = ulvo_host::FrameMarker{doc.instance(), doc.revision(), 1};
  EXPECT_EQ(ulvo_host::chrome::drag_region(doc, renderer, 5, 5), NodeId{1});
  // The hit and the marker are still valid here, so the NaN coordinate alone accounts for the
  // empty result.
  EXPECT_EQ(ulvo_host::chrome::drag_region(doc, renderer, std::nanf(""), 5), std::nullopt);
  renderer.hit.reset();
  EXPECT_EQ(ulvo_host::chrome::drag_region(doc, renderer, 5, 5), std::nullopt);
}

TEST(ChromeClicks, PairsWithinHalfASecondAndFourPixelsOnOneOwner) {
  using ulvo_host::chrome::ChromeClicks;
  const std::optional<std::pair<int, int>> at = std::pair{10, 10};
  // Each row is the second press after one at time 100 and point (10, 10). Time 600 is exactly 500
  // ms later and still pairs, 601 does not; x = 13 is 3 pixels away and pairs, 14.5 is 4.5 away
  // and does not.
  const struct {
    const char* what;
    NodeId owner;
    double time;
    float x;
    std::optional<std::pair<int, int>> position;
    bool pair;
  } second[] = {
      {"close in time and place", NodeId{1}, 400, 13, at, true},
      {"at 500 ms", NodeId{1}, 600, 10, at, true},
      {"too late", NodeId{1}, 601, 10, at, false},
      {"earlier", NodeId{1}, 99, 10, at, false},
      {"too far", NodeId{1}, 200, 14.5F, at, false},
      {"another owner", NodeId{2}, 200, 10, at, false},
      {"the window moved", NodeId{1}, 200, 10, std::pair{11, 10}, false},
  };
  for (const auto& c : second) {
    ChromeClicks clicks;
    EXPECT_FALSE(clicks.press(NodeId{1}, 100, 10, 10, at));
    EXPECT_EQ(clicks.press(c.owner, c.time, c.x, 10, c.position), c.pair) << c.what;
  }
  ChromeClicks clicks;
  EXPECT_FALSE(clicks.press(NodeId{1}, 0, 0, 0, std::nullopt));
  // Two unknown window positions compare as equal, so a missing position does not prevent a pair.
  EXPECT_TRUE(clicks.press(NodeId{1}, 10, 0, 0, std::nullopt));
  EXPECT_FALSE(clicks.press(NodeId{1}, 20, 0, 0, std::nullopt));  // a third press starts a new pair
}

TEST(ChromeTrace, LineInDebugForm) {
  // The time has six decimals, while point coordinates keep the shortest form with at least one
  // decimal, as in 12.0 and 0.25. The newline is part of the returned line.
  EXPECT_EQ(ulvo_host::chrome::trace_line(2, 1.5, true, NodeId{7}, std::pair{12.0, 0.25}, true),
            "chrome: native_count=2 time=1.500000 published=true region=Some(NodeId(7)) point=Some((12.0, 0.25)) "
            "pair=true\n");
  EXPECT_EQ(ulvo_host::chrome::trace_line(1, 0, false, std::nullopt, std::nullopt, false),
            "chrome: native_count=1 time=0.000000 published=false region=None point=None pair=false\n");
}

}  // namespace chrome_test
