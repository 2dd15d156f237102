/*
 * Pins down when the keys made from a ControlState compare equal, which decides whether earlier
 * work counts as still valid. busy() supplies a filled state that the tests copy or rebuild, alter
 * in one respect and turn into control, frame and layout keys. Equal contents must give equal keys
 * regardless of how the maps were filled, while a changed input must show up in the keys that
 * cover it. The layout key reacts to fewer control changes than the frame key.
 */
#include "ulvo/layout/reuse.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace layout_reuse_test {

using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::layout::TextEdit;
using ulvo::layout::reuse::ControlKey;
using ulvo::layout::reuse::FrameKey;
using ulvo::layout::reuse::LayoutKey;
using ulvo::range::TextRange;

// Both orders store the same five entries in each map: k = 0 inserts node 3 first, or node 7 when
// reversed. Values derive from the node id and not from k, so only the insertion order differs
// between the two results. All ids are odd, which makes every checked entry true.
ControlState busy(bool reversed) {
  ControlState s;
  const std::uint64_t ids[] = {3, 9, 5, 1, 7};
  for (std::size_t k = 0; k < 5; ++k) {
    const NodeId n{ids[reversed ? 4 - k : k]};
    s.checked[n] = n.value % 2 == 1;
    s.values[n] = "v" + std::to_string(n.value);
    s.scroll[n] = {static_cast<float>(n.value), 1.5f};
    s.list_scroll[n] = 2.0f * static_cast<float>(n.value);
    s.edits[n] = TextEdit{platform::WipingString("text"), n.value, 0};
    s.selected[n] = {NodeId{n.value + 100}, NodeId{n.value + 200}};
    s.open[n] = true;
    s.pseudo[n] = static_cast<std::uint32_t>(n.value);
  }
  s.focus = NodeId{5};
  s.marks.selection = TextRange{NodeId{2}, 0, NodeId{2}, 4};
  return s;
}

TEST(ReuseKeys, EqualStatesGiveEqualKeysWhateverTheInsertionOrder) {
  const ControlState a = busy(false), b = busy(true);
  EXPECT_EQ(ControlKey::of(a), ControlKey::of(b));
  EXPECT_EQ(FrameKey::of(a, 1, 2, 800, 600), FrameKey::of(b, 1, 2, 800, 600));
  EXPECT_EQ(LayoutKey::of(a, 1, 2, 800, 600, 3), LayoutKey::of(b, 1, 2, 800, 600, 3));
}

TEST(ReuseKeys, EachChangeIsSeen) {
  const struct {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; each one edits the
    // state it is handed.
    void (*change)(ControlState&);
    bool layout;  // also changes the layout key
  } cases[] = {
      {"focus end of the selection", [](ControlState& s) { s.marks.selection->focus_offset = 3; }, false},
      {"edit text", [](ControlState& s) { s.edits[NodeId{3}].text.assign("texT"); }, false},
      {"edit caret", [](ControlState& s) { s.edits[NodeId{3}].caret = 0; }, false},
      {"checked", [](ControlState& s) { s.checked[NodeId{3}] = false; }, false},
      {"a selected option", [](ControlState& s) { s.selected[NodeId{3}].insert(NodeId{1}); }, false},
      {"open select", [](ControlState& s) { s.open_select = ulvo::layout::OpenSelect{NodeId{3}, 0}; }, false},
      {"shown bars", [](ControlState& s) { s.bars_shown.insert(NodeId{3}); }, false},
      {"details open", [](ControlState& s) { s.open[NodeId{3}] = false; }, true},
  };
  const ControlState base = busy(false);
  for (const auto& c : cases) {
    // Built afresh for each case, so one change cannot hide behind another.
    ControlState changed = busy(false);
    c.change(changed);
    EXPECT_NE(FrameKey::of(base, 1, 2, 800, 600), FrameKey::of(changed, 1, 2, 800, 600)) << c.name;
    // Comparing the inequality with the flag tests both directions: a change marked false must
    // leave the layout key equal, and one marked true must alter it.
    EXPECT_EQ(LayoutKey::of(base, 1, 2, 800, 600, 0) != LayoutKey::of(changed, 1, 2, 800, 600, 0), c.layout) << c.name;
  }
  // 0.0 and -0.0 differ.
  ControlState z1 = base, z2 = base;
  // Node 4 is not in busy(), so both states gain the same new entry and differ only in the sign of
  // a zero. Float == would call the two equal, so the key has to tell the bit patterns apart.
  z1.scroll[NodeId{4}] = {0.0f, 0.0f};
  z2.scroll[NodeId{4}] = {-0.0f, 0.0f};
  EXPECT_NE(ControlKey::of(z1), ControlKey::of(z2));
  // The same NaN pattern compares equal.
  ControlState n1 = base, n2 = base;
  // With float == a NaN differs even from itself, and a state holding one would never match its
  // own key again.
  n1.list_scroll[NodeId{1}] = std::nanf("");
  n2.list_scroll[NodeId{1}] = std::nanf("");
  EXPECT_EQ(ControlKey::of(n1), ControlKey::of(n2));
}

TEST(ReuseKeys, ResourcesViewportAndScaleChangeTheKeys) {
  const ControlState s = busy(false);
  const LayoutKey k = LayoutKey::of(s, 1, 2, 800, 600, 0);
  EXPECT_NE(k, LayoutKey::of(s, 1, 2, 800, 600, 1));           // a sheet, font or image was added
  EXPECT_NE(k, LayoutKey::of(s, 1, 2, 1600.0f / 2, 300, 0));   // same device width, other scale
  EXPECT_NE(k, LayoutKey::of(s, 1, 3, 800, 600, 0));           // revision
  EXPECT_NE(FrameKey::of(s, 1, 2, 800, 600), FrameKey::of(s, 1, 2, 801, 600));
  ControlState p = s;
  p.pseudo[NodeId{3}] = 99;
  EXPECT_NE(FrameKey::of(s, 1, 2, 800, 600), FrameKey::of(p, 1, 2, 800, 600));
  // The pseudo entry of node 3 went from 3 to 99, which the frame key sees but the control key
  // leaves out.
  EXPECT_EQ(ControlKey::of(s), ControlKey::of(p));
}

// A frame whose inputs did not change: the state built again from the same inputs, with every
// map grown past a rehash (other bucket order) and entries that came and went, keys equal.
TEST(ReuseKeys, AFrameWhoseInputsDidNotChangeKeepsItsFrameKey) {
  // churn both reverses the insertion order in busy() and turns on the growth step below; the
  // contents returned are the same either way.
  auto frame = [](bool churn) {
    ControlState s = busy(churn);
    s.open_select = ulvo::layout::OpenSelect{NodeId{9}, 4};
    s.popup_scroll = 12.5f;
    s.highlighted[NodeId{9}] = NodeId{109};
    s.selected_index[NodeId{7}] = 2;
    s.bars_shown = {NodeId{1}, NodeId{3}};
    s.marks.highlights = {TextRange{NodeId{2}, 0, NodeId{2}, 1}, TextRange{NodeId{2}, 2, NodeId{2}, 3}};
    s.marks.current = 1;
    s.marks.edit_ranges = {TextRange{NodeId{8}, 1, NodeId{8}, 1}};
    if (churn) {
      // The ids 1000 to 1399 do not overlap the nodes used above, so erasing them restores exactly
      // the earlier contents. Erasing from an unordered map does not shrink its bucket array, so
      // the grown table remains.
      for (std::uint64_t k = 1000; k < 1400; ++k) {
        const NodeId n{k};
        s.checked[n] = true;
        s.values[n] = "x";
        s.scroll[n] = {1, 1};
        s.edits[n] = TextEdit{platform::WipingString("gone"), 0, 0};
        s.pseudo[n] = 1;
        s.open[n] = true;
      }
      for (std::uint64_t k = 1000; k < 1400; ++k) {
        const NodeId n{k};
        s.checked.erase(n);
        s.values.erase(n);
        s.scroll.erase(n);
        s.edits.erase(n);
        s.pseudo.erase(n);
        s.open.erase(n);
      }
    }
    return s;
  };
  const ControlState before = frame(false), after = frame(true);
  // Guards the premise: with equal bucket counts the comparisons below would not show that the
  // table size is irrelevant.
  ASSERT_NE(before.checked.bucket_count(), after.checked.bucket_count());
  EXPECT_EQ(FrameKey::of(before, 7, 41, 560, 400), FrameKey::of(after, 7, 41, 560, 400));
  EXPECT_EQ(LayoutKey::of(before, 7, 41, 560, 400, 5), LayoutKey::of(after, 7, 41, 560, 400, 5));
  // The same frame again after the document moved on is another frame.
  EXPECT_NE(FrameKey::of(before, 7, 41, 560, 400), FrameKey::of(after, 7, 42, 560, 400));
}

}  // namespace layout_reuse_test
