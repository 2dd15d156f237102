// What the engine promises beyond the pages Chromium checks: the cache, the calc hook, the
// measure callback, intrinsic and stretch sizing, hidden boxes, out-of-flow placement after
// cached layouts, and the stored layout records.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "fixture.hpp"
#include "node_tree.hpp"

namespace platform::boxlayout::testing {
namespace {

const Size<AvailableSpace> room800{AvailableSpace::definite(800), AvailableSpace::definite(600)};

Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}


TEST(Cache, LayingOutTwiceUnchangedMeasuresOnce) {
  NodeTree t;
  const NodeId leaf = t.add(Style{}, {}, paragraph);
  const NodeId mid = t.add(styled("padding: 5px"), {leaf});
  const NodeId root = t.add(Style{}, {mid});
  compute_root_layout(t, root, room800);
  const int first = t.measure_calls(leaf);
  EXPECT_EQ(first, 1);
  compute_root_layout(t, root, room800);
  EXPECT_EQ(t.measure_calls(leaf), first);

  // A changed style clears the caches on the way up, and the leaf is measured again.
  Style s = t.style(leaf);
  s.padding.left = LengthPercentage::length(3);
  t.set_style(leaf, s);
  compute_root_layout(t, root, room800);
  EXPECT_EQ(t.measure_calls(leaf), first + 1);
  EXPECT_EQ(t.layout(leaf).size.width, 790.0f);
}

TEST(Cache, MatchingRules) {
  LayoutInput base;
  base.run_mode = RunMode::ComputeSize;
  base.known_dimensions = {100.0f, std::nullopt};
  base.available_space = {AvailableSpace::definite(100), AvailableSpace::max_content()};
  LayoutOutput out;
  out.size = {100, 40};

  struct Case {
    const char* what;
    void (*change)(LayoutInput&);
    bool hit;
  };
  const Case cases[] = {
      {"the same request", [](LayoutInput&) {}, true},
      {"another known width", [](LayoutInput& i) { i.known_dimensions.width = 90.0f; }, false},
      {"another parent size", [](LayoutInput& i) { i.parent_size.width = 100.0f; }, false},
      {"min-content room", [](LayoutInput& i) { i.available_space.height = AvailableSpace::min_content(); }, false},
      {"other definite room", [](LayoutInput& i) { i.available_space.width = AvailableSpace::definite(99); }, false},
      {"content sizing", [](LayoutInput& i) { i.sizing_mode = SizingMode::ContentSize; }, false},
      {"collapsible margins", [](LayoutInput& i) { i.vertical_margins_are_collapsible = {true, true}; }, false},
      {"one axis of a both-axes entry", [](LayoutInput& i) { i.axis = RequestedAxis::Vertical; }, true},
      {"a full layout from a size entry", [](LayoutInput& i) { i.run_mode = RunMode::PerformLayout; }, false},
      {"a hidden layout", [](LayoutInput& i) { i.run_mode = RunMode::PerformHiddenLayout; }, false},
      {"the baseline from a size entry", [](LayoutInput& i) { i.needs_baseline = true; }, false},
  };
  for (const Case& c : cases) {
    Cache cache;
    cache.store(base, out);
    LayoutInput ask = base;
    c.change(ask);
    EXPECT_EQ(cache.get(ask).has_value(), c.hit) << c.what;
  }

  // A full layout answers size requests (also for the baseline); a one-axis size entry
  // answers only that axis.
  Cache cache;
  LayoutInput full = base;
  full.run_mode = RunMode::PerformLayout;
  cache.store(full, out);
  EXPECT_TRUE(cache.get(base).has_value());
  EXPECT_TRUE(cache.get(full).has_value());
  LayoutInput with_baseline = base;
  with_baseline.needs_baseline = true;
  EXPECT_TRUE(cache.get(with_baseline).has_value());
  // A size entry asked for the baseline answers a request with or without it.
  cache.clear();
  cache.store(with_baseline, out);
  EXPECT_TRUE(cache.get(with_baseline).has_value());
  EXPECT_TRUE(cache.get(base).has_value());
  cache.clear();
  EXPECT_TRUE(cache.is_empty());
  LayoutInput width_only = base;
  width_only.axis = RequestedAxis::Horizontal;
  cache.store(width_only, out);
  EXPECT_TRUE(cache.get(width_only).has_value());
  EXPECT_FALSE(cache.get(base).has_value());

  // Size entries are bounded: the oldest one gives way.
  Cache many;
  for (int i = 0; i < 20; ++i) {
    LayoutInput in = base;
    in.known_dimensions.width = static_cast<float>(i);
    many.store(in, out);
  }
  LayoutInput newest = base, oldest = base;
  newest.known_dimensions.width = 19.0f;
  oldest.known_dimensions.width = 0.0f;
  EXPECT_TRUE(many.get(newest).has_value());
  EXPECT_FALSE(many.get(oldest).has_value());

  // Six size entries are kept, each with its own answer; a copy keeps its own after the
  // cache it came from is changed and gone.
  auto sized = [&](int i) {
    LayoutInput in = base;
    in.known_dimensions.width = static_cast<float>(i);
    return in;
  };
  std::optional<Cache> copy;
  {
    Cache six;
    for (int i = 0; i < 6; ++i) {
      LayoutOutput o = out;
      o.size.height = static_cast<float>(i);
      six.store(sized(i), o);
    }
    copy = six;
    six.store(sized(5), out);
    six.store(sized(7), out);
    EXPECT_FALSE(six.get(sized(0)).has_value()) << "the oldest gave way to a seventh";
  }
  for (int i = 0; i < 6; ++i) {
    const std::optional<LayoutOutput> got = copy->get(sized(i));
    ASSERT_TRUE(got.has_value()) << "entry " << i;
    EXPECT_EQ(got->size.height, static_cast<float>(i)) << "entry " << i;
  }
}

TEST(RootLayout, EachKindOfRoomPerAxis) {
  struct Case {
    AvailableSpace width;
    float root_width;
    float root_height;
  };
  const Case cases[] = {
      {AvailableSpace::min_content(), 50 + 10, 80 + 10},   // four lines
      {AvailableSpace::max_content(), 200 + 10, 20 + 10},  // one line
      {AvailableSpace::definite(110), 110, 40 + 10},       // fills the room; two lines
  };
  for (const Case& c : cases) {
    NodeTree t;
    const NodeId text = t.add(Style{}, {}, paragraph);
    const NodeId root = t.add(styled("padding: 5px"), {text});
    const LayoutOutput out = compute_root_layout(t, root, {c.width, AvailableSpace::max_content()});
    EXPECT_EQ(out.size, (Size<float>{c.root_width, c.root_height}));
    EXPECT_EQ(t.layout(root).size, out.size);
    EXPECT_EQ(t.layout(text).size.width, c.root_width - 10);
  }
}

TEST(RootLayout, StretchFillsTheRoomLessMarginsAndInsets) {
  NodeTree t;
  Style s = styled("margin: 10px 20px 30px 40px; padding: 5px; min-height: 0");
  s.size = {Dimension::stretch(), Dimension::stretch()};
  const NodeId root = t.add(s);
  compute_root_layout(t, root, room800);
  EXPECT_EQ(t.layout(root).size, (Size<float>{800 - 60, 600 - 40}));
  EXPECT_EQ(t.layout(root).location, (Point<float>{40, 10}));

  // A top-layer root: absolutely positioned, left and top insets 0, right and bottom auto.
  NodeTree p;
  Style pop = styled("position: absolute; left: 4px; top: 0; margin: 0 6px; max-height: 100px");
  pop.size = {Dimension::stretch(), Dimension::stretch()};
  const NodeId popup = p.add(pop, {p.add(sized(10, 10))});
  compute_root_layout(p, popup, {AvailableSpace::definite(300), AvailableSpace::definite(200)});
  EXPECT_EQ(p.layout(popup).size, (Size<float>{300 - 4 - 12, 100}));
  EXPECT_EQ(p.layout(popup).location, (Point<float>{10, 0}));

  // In content-sized room stretch has nothing to fill and behaves as auto.
  compute_root_layout(t, root, {AvailableSpace::max_content(), AvailableSpace::max_content()});
  EXPECT_EQ(t.layout(root).size, (Size<float>{10, 10}));
}

TEST(CalcHook, CalledWithEachPercentageBasis) {
  NodeTree t;
  int w = 0, pad = 0, h = 0;
  t.calc[&w] = [](float basis) { return basis / 2; };
  t.calc[&pad] = [](float basis) { return basis / 100; };
  t.calc[&h] = [](float basis) { return basis + 1; };
  Style child;
  child.size = {Dimension::calc({&w}), Dimension::calc({&h})};
  child.padding.top = LengthPercentage::calc({&pad});
  const NodeId c = t.add(child);
  const NodeId root = t.add(styled("width: 400px"), {c});
  compute_root_layout(t, root, room800);

  // The width's basis is the parent's width, the padding's too; the height's basis is the
  // parent's height, which is indefinite: the height is auto and the hook is not asked.
  EXPECT_EQ(t.layout(c).size, (Size<float>{200, 4}));
  for (const auto& [id, basis] : t.calc_calls) {
    EXPECT_NE(id.key, static_cast<const void*>(&h));
    EXPECT_EQ(basis, 400.0f);
  }
  EXPECT_FALSE(t.calc_calls.empty());
}

TEST(LeafLayout, MeasureSeesTheContentBox) {
  struct Call {
    Size<std::optional<float>> known;
    Size<AvailableSpace> available;
  };
  std::vector<Call> calls;
  NodeTree t;
  Style leaf_style = styled("padding: 10px; border: 5px solid; margin: 0 7px");
  const NodeId leaf = t.add(leaf_style, {}, [&](Size<std::optional<float>> known, Size<AvailableSpace> available) {
    calls.push_back({known, available});
    return Size<float>{33, 44};
  });
  const NodeId root = t.add(styled("width: 400px"), {leaf});
  compute_root_layout(t, root, room800);
  ASSERT_EQ(calls.size(), 1u);
  const float content = 400 - 14 - 30;
  EXPECT_EQ(calls[0].known.width, std::optional<float>(content));
  EXPECT_EQ(calls[0].known.height, std::nullopt);
  EXPECT_EQ(calls[0].available.width, AvailableSpace::definite(content));
  EXPECT_EQ(t.layout(leaf).size, (Size<float>{400 - 14, 44 + 30}));
  EXPECT_EQ(t.layout(leaf).content_size, (Size<float>{10 + 33 + 10, 10 + 44 + 10}));

  // With both sizes known the callback is not needed.
  t.set_style(leaf, styled("width: 50px; height: 60px"));
  calls.clear();
  compute_root_layout(t, root, room800);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(t.layout(leaf).size, (Size<float>{50, 60}));
}

TEST(LeafLayout, AspectRatioAppliesToTheBoxSizingBox) {
  struct Case {
    const char* css;
    Size<float> size;
  };
  const Case cases[] = {
      {"width: 100px; padding: 10px", {120, 70}},                          // content 100 x 50
      {"width: 100px; padding: 10px; box-sizing: border-box", {100, 50}},  // border box 100 x 50
      {"height: 30px", {60, 30}},
      {"width: 100px; max-height: 20px", {100, 20}},
  };
  for (const Case& c : cases) {
    NodeTree t;
    Style s = styled(c.css);
    s.aspect_ratio = 2.0f;
    const NodeId leaf = t.add(s);
    const NodeId root = t.add(Style{}, {t.add(Style{}, {leaf})});
    compute_root_layout(t, root, {AvailableSpace::max_content(), AvailableSpace::max_content()});
    EXPECT_EQ(t.layout(leaf).size, c.size) << c.css;
  }
}

TEST(HiddenLayout, ZeroesTheSubtreeAndClearsItsCaches) {
  NodeTree t;
  const NodeId inner = t.add(sized(30, 40));
  const NodeId box = t.add(styled("padding: 5px"), {inner});
  const NodeId root = t.add(Style{}, {t.add(sized(10, 10)), box});
  compute_root_layout(t, root, room800);
  ASSERT_EQ(t.layout(inner).size, (Size<float>{30, 40}));
  EXPECT_FALSE(t.cache(inner).is_empty());

  Style hidden = t.style(box);
  hidden.display = Display::None;
  t.set_style(box, hidden);
  compute_root_layout(t, root, room800);
  Layout not_displayed;
  not_displayed.order = 1;
  EXPECT_EQ(t.layout(box), not_displayed);
  EXPECT_EQ(t.layout(inner), Layout{});
  EXPECT_TRUE(t.cache(inner).is_empty());
  EXPECT_EQ(t.layout(root).size.height, 10.0f);
}

TEST(OutOfFlow, PlacedAgainAfterTheirParentCameFromTheCache) {
  // The containing block (the root) grows taller while the absolutely positioned box's parent
  // gets the same request: the parent's layout comes from its cache, and the box must still
  // follow the root's new bottom edge.
  NodeTree t;
  const NodeId abs = t.add(styled("position: absolute; right: 0; bottom: 0; width: 10px; height: 10px"));
  const NodeId leaf = t.add(Style{}, {}, paragraph);
  const NodeId parent = t.add(styled("width: 100px"), {leaf, abs});
  const NodeId root = t.add(styled("width: 300px"), {parent});
  compute_root_layout(t, root, room800);
  EXPECT_EQ(t.position(abs), (Point<float>{290, 30}));

  const int measured = t.measure_calls(leaf);
  t.set_style(root, styled("width: 300px; padding-bottom: 100px"));
  compute_root_layout(t, root, room800);
  EXPECT_EQ(t.measure_calls(leaf), measured) << "the parent was laid out again";
  EXPECT_EQ(t.position(abs), (Point<float>{290, 130}));
  EXPECT_EQ(t.layout(abs).order, 1u);
}

TEST(OutOfFlow, ContainingBlockContentGrowsToHoldThem) {
  NodeTree t;
  const NodeId abs = t.add(styled("position: absolute; left: 150px; top: 250px; width: 100px; height: 100px"));
  const NodeId scroller = t.add(styled("position: relative; overflow: scroll; width: 200px; height: 200px; padding: 10px"),
                                {abs, t.add(sized(50, 50))});
  const NodeId root = t.add(Style{}, {scroller});
  compute_root_layout(t, root, room800);
  // From the padding box: the box reaches 150 + 100 across and 250 + 100 down.
  EXPECT_EQ(t.layout(scroller).content_size, (Size<float>{250, 350}));
}

TEST(StoredLayout, CarriesTheBoxModelOfEveryChild) {
  NodeTree t;
  const NodeId first = t.add(sized(10, 10));
  const NodeId second = t.add(styled("overflow: scroll; margin: 1px auto 3px 4px; padding: 5% 2px; border: 3px solid; width: 100px; height: 50px"),
                              {t.add(styled("height: 300px; margin-bottom: 12px"))});
  const NodeId root = t.add(styled("width: 400px"), {first, second});
  compute_root_layout(t, root, room800);
  const Layout& l = t.layout(second);
  EXPECT_EQ(l.order, 1u);
  EXPECT_EQ(l.location, (Point<float>{4, 11}));
  EXPECT_EQ(l.size, (Size<float>{110, 50 + 40 + 6}));
  EXPECT_EQ(l.border, (Rect<float>{3, 3, 3, 3}));
  EXPECT_EQ(l.padding, (Rect<float>{2, 2, 20, 20}));
  EXPECT_EQ(l.margin, (Rect<float>{4, 400 - 110 - 4, 1, 3}));
  EXPECT_EQ(l.scrollbar_size, (Size<float>{15, 15}));
  // The content: the top padding, the child and its margin, the bottom padding.
  EXPECT_EQ(l.content_size.height, 20 + 300 + 12 + 20.0f);
}

// A block container of many children whose tree keeps a memo of its flow takes only what
// changed from its children and still lays out what a tree without memos does, change after
// change: margins collapsing between children and through empty ones, children that grow,
// shrink, are hidden and shown again, nested containers, and other room.
TEST(FlowMemo, GivesWhatATreeWithoutMemosGives) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto px = [](int v) { return LengthPercentageAuto::length(static_cast<float>(v)); };
  for (int page = 0; page < 30; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    // Styles and children in the order the nodes are added: children before their parent.
    std::vector<Style> styles;
    std::vector<std::vector<NodeId>> kids;
    auto node = [&](Style st, std::vector<NodeId> children = {}) {
      styles.push_back(st);
      kids.push_back(std::move(children));
      return styles.size() - 1;
    };
    auto leaf = [&] {
      Style st;
      if (pick(0, 3) > 0) st.size.height = Dimension::length(static_cast<float>(pick(0, 30)));
      st.margin.top = px(pick(-4, 8));
      st.margin.bottom = px(pick(-4, 8));
      return node(st);
    };
    std::vector<NodeId> top;
    for (int k = pick(16, 30); k > 0; --k) {
      if (pick(0, 5) == 0) {
        std::vector<NodeId> inner;
        for (int j = pick(14, 20); j > 0; --j) inner.push_back(leaf());
        Style st;
        st.padding.top = LengthPercentage::length(static_cast<float>(pick(0, 1) * 3));
        top.push_back(node(st, inner));
      } else {
        top.push_back(leaf());
      }
    }
    Style root_style;
    root_style.padding.top = LengthPercentage::length(static_cast<float>(pick(0, 1) * 4));
    const NodeId root = node(root_style, top);

    auto make = [&](NodeTree& t) {
      for (std::size_t i = 0; i < styles.size(); ++i) t.add(styles[i], kids[i]);
    };
    NodeTree kept;
    kept.keep_memos = true;
    make(kept);
    Size<AvailableSpace> room{AvailableSpace::definite(300), AvailableSpace::definite(600)};
    compute_root_layout(kept, root, room);
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int what = pick(0, 9);
      if (what == 0) {
        room.width = AvailableSpace::definite(static_cast<float>(pick(200, 320)));
      } else if (what > 1) {
        const NodeId n = static_cast<NodeId>(pick(0, static_cast<int>(root) - 1));
        Style& st = styles[n];
        switch (pick(0, 3)) {
          case 0: st.size.height = Dimension::length(static_cast<float>(pick(0, 30))); break;
          case 1: st.margin.top = px(pick(-4, 8)); break;
          case 2: st.margin.bottom = px(pick(-4, 8)); break;
          default: st.display = st.display == Display::None ? Display::Block : Display::None; break;
        }
        kept.set_style(n, st);
      }
      NodeTree fresh;
      make(fresh);
      EXPECT_EQ(compute_root_layout(kept, root, room), compute_root_layout(fresh, root, room));
      for (NodeId n = 0; n <= root; ++n) EXPECT_EQ(kept.layout(n), fresh.layout(n)) << "node " << n;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(SizingMode, ContentSizeIgnoresTheBoxsOwnSizes) {
  struct Case {
    SizingMode mode;
    float width;
  };
  for (const Case c : {Case{SizingMode::InherentSize, 200 + 6}, Case{SizingMode::ContentSize, 50 + 6}}) {
    NodeTree t;
    const NodeId box = t.add(styled("width: 100px; min-width: 200px; max-width: 150px; padding: 3px"),
                             {t.add(sized(50, 10))});
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.sizing_mode = c.mode;
    in.available_space = {AvailableSpace::max_content(), AvailableSpace::max_content()};
    EXPECT_EQ(t.compute_child_layout(box, in).size.width, c.width);
  }
}

}  // namespace
}  // namespace platform::boxlayout::testing
