// The renderer: ids, resources, scale, the queries between frames and what each frame reports.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo/surfaces/registry.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

using ulvo::Renderer;
using ulvo::document::Document;
using ulvo::document::NodeId;
namespace op = ulvo::document::op;

std::string text_of(const std::string& path) {
  auto bytes = platform::fs::read_file(path, 1 << 20);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::string(platform::as_text(*bytes)) : std::string();
}

std::vector<std::uint8_t> font(const char* name) {
  return platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/" + name, 1 << 24).value();
}

Document window_document() { return ulvo_testing::xml_document(text_of(PEL_TEST_DATA_DIR "/renderer/window.xml")).value(); }

// A renderer as the window host sets one up: both faces, the window sheet.
void set_up(Renderer& r) {
  ASSERT_TRUE(r.add_font(font("NotoSans-Regular.ttf")));
  ASSERT_TRUE(r.add_font(font("NotoSans-Bold.ttf")));
  r.add_stylesheet(text_of(PEL_TEST_DATA_DIR "/renderer/window.css"));
}

NodeId by_id(const Document& doc, std::string_view id) {
  auto walk = doc.walk_from(*doc.root());
  while (auto n = walk.next()) {
    if (doc.attribute(*n, "id") == id) return *n;
  }
  ADD_FAILURE() << "no element " << id;
  return {};
}

void patch(Document& doc, std::vector<op::Op> ops) { ASSERT_TRUE(doc.apply(doc.revision(), ops)); }

// A step row appended to the list, its ids from `first` on.
void append_row(Document& doc, std::uint64_t first, const std::string& label) {
  auto ops = ulvo_testing::xml_ops("<div class=\"row\"><span class=\"mark\"></span><span class=\"label\">" + label +
                                       "</span></div>",
                                   first)
                 .value();
  std::get<op::Insert>(ops.back()).parent = by_id(doc, "steps");
  patch(doc, std::move(ops));
}

// Hovering as the pointer does it: a move to the element's centre on the last frame, or the
// pointer leaving the window.
void hover(Renderer& r, std::optional<NodeId> node) {
  if (!node) {
    r.pointer_leave();
    return;
  }
  ASSERT_TRUE(r.input().snapshot);
  const auto rect = r.input().snapshot->tree().rect(*node);
  ASSERT_TRUE(rect);
  const float s = r.frame_scale();
  r.feed_pointer_with((rect->x + rect->width / 2) * s, (rect->y + rect->height / 2) * s, std::nullopt, 1,
                      std::nullopt, 0);
  ASSERT_EQ(r.input().hovered, node);
}

std::vector<std::uint32_t> pixels(const ulvo::RenderOutput& out) { return {out.pixels.begin(), out.pixels.end()}; }

// A fresh renderer's full render of the same document with the same element hovered (hovering
// needs a frame first: one of another size, so that the second builds everything anew).
// Tab pressed and released: focus to the next stop, shown.
void tab(Renderer& r) {
  r.feed_key_at("Tab", false, {}, false, 0);
  r.feed_key_at("Tab", true, {}, false, 0);
}

std::vector<std::uint32_t> fresh(const Document& doc, std::optional<NodeId> hovered, std::uint32_t w, std::uint32_t h,
                                 float scale, int tabs = 0) {
  Renderer r;
  set_up(r);
  r.set_scale(scale);
  if (hovered || tabs > 0) {
    r.render(doc, w + 1, h);
    if (hovered) hover(r, hovered);
    for (int k = 0; k < tabs; ++k) tab(r);
  }
  const ulvo::RenderOutput out = r.render(doc, w, h);
  EXPECT_EQ(out.report.layout_path, 3);
  return pixels(out);
}

TEST(RendererIds, TakenByCompareAndSwapAndZeroOnceExhausted) {
  std::atomic<std::uint64_t> counter{1};
  EXPECT_EQ(ulvo::surfaces::registry::take_renderer_id(counter), 1u);
  EXPECT_EQ(ulvo::surfaces::registry::take_renderer_id(counter), 2u);
  EXPECT_EQ(counter.load(), 3u);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  counter = max - 1;
  EXPECT_EQ(ulvo::surfaces::registry::take_renderer_id(counter), max - 1);
  EXPECT_EQ(ulvo::surfaces::registry::take_renderer_id(counter), 0u);
  EXPECT_EQ(ulvo::surfaces::registry::take_renderer_id(counter), 0u);
  EXPECT_EQ(counter.load(), max);

  auto& next = ulvo::surfaces::registry::NEXT_RENDERER;
  const std::uint64_t saved = next.load();
  next = 1;
  Renderer first, second;
  EXPECT_EQ(first.renderer_id(), 1u);
  EXPECT_EQ(second.renderer_id(), 2u);
  next = max;
  Renderer exhausted;
  EXPECT_EQ(exhausted.renderer_id(), 0u);
  EXPECT_EQ(next.load(), max);
  next = saved;
}

TEST(RendererScale, ClampsAndRefusesUnusableValues) {
  struct Case {
    float value;
    bool ok;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const Case& c : std::vector<Case>{{0.1f, true, 0.25f}, {9, true, 8}, {2, true, 2}, {0.25f, true, 0.25f},
                                         {nan, false, 1}, {-1, false, 1}, {0, false, 1}, {inf, false, 1}}) {
    Renderer r;
    EXPECT_EQ(r.set_scale(c.value), c.ok) << c.value;
    EXPECT_EQ(r.scale(), c.stored) << c.value;
    EXPECT_EQ(r.needs_redraw(), c.ok && c.stored != 1) << c.value;
  }
  // The same clamped value again changes nothing once a frame took the first.
  Renderer r;
  const Document doc = window_document();
  r.set_scale(9);
  r.render(doc, 80, 60);
  EXPECT_FALSE(r.needs_redraw());
  EXPECT_TRUE(r.set_scale(12));
  EXPECT_FALSE(r.needs_redraw());
}

TEST(RendererResources, EachAdditionThatTakesEffectAdvancesTheGeneration) {
  Renderer r;
  EXPECT_EQ(r.resource_generation(), 0u);
  EXPECT_TRUE(r.add_font(font("NotoSans-Regular.ttf")));
  EXPECT_EQ(r.resource_generation(), 1u);
  EXPECT_FALSE(r.add_font({1, 2, 3}));
  EXPECT_EQ(r.resource_generation(), 1u);
  EXPECT_TRUE(r.add_stylesheet("").empty());
  EXPECT_EQ(r.resource_generation(), 2u);
  EXPECT_FALSE(r.add_stylesheet("a { color: }").empty());
  EXPECT_EQ(r.resource_generation(), 3u);
  EXPECT_FALSE(r.add_image("bad", {0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(r.resource_generation(), 3u);
  const auto png = platform::fs::read_file(std::string(PEL_TEST_DATA_DIR) + "/images/grey1.png", 1 << 20);
  ASSERT_TRUE(png);
  EXPECT_TRUE(r.add_image("tick", *png));
  EXPECT_EQ(r.resource_generation(), 4u);
}

TEST(RendererQueries, BeforeAndBetweenFrames) {
  Renderer r;
  Document doc = window_document();
  EXPECT_FALSE(r.needs_redraw());  // nothing drawn yet, and nothing asks for it
  EXPECT_FALSE(r.current_frame_serial(doc));
  EXPECT_FALSE(r.poll_event());
  EXPECT_FALSE(r.edit_host());
  set_up(r);
  r.set_scale(2);
  EXPECT_TRUE(r.needs_redraw());
  r.render(doc, 200, 100);
  EXPECT_FALSE(r.needs_redraw());
  EXPECT_EQ(r.current_frame_serial(doc), 1u);
  EXPECT_EQ(r.frame_scale(), 2);
  r.set_scale(3);
  EXPECT_EQ(r.frame_scale(), 2);  // input keeps the scale of the frame on screen
  EXPECT_FALSE(r.current_frame_serial(doc));
  r.render(doc, 300, 150);
  EXPECT_EQ(r.current_frame_serial(doc), 2u);
  r.add_stylesheet(".title { color: red; }");
  EXPECT_FALSE(r.current_frame_serial(doc));
  r.render(doc, 300, 150);
  EXPECT_EQ(r.current_frame_serial(doc), 3u);
  patch(doc, {op::SetAttribute{by_id(doc, "install"), "class", "btn"}});
  EXPECT_FALSE(r.current_frame_serial(doc));

  // A focused element carrying `editable` is a host-edited field; another focused element is not.
  patch(doc, {op::SetAttribute{by_id(doc, "cancel"), "editable", ""}});
  r.render(doc, 300, 150);
  r.input().focus = by_id(doc, "install");
  EXPECT_FALSE(r.edit_host());
  r.input().focus = by_id(doc, "cancel");
  EXPECT_EQ(r.edit_host(), by_id(doc, "cancel"));

  // The pointer leaving the window takes the hover away.
  hover(r, by_id(doc, "install"));
  EXPECT_TRUE(r.input().pseudo.get(by_id(doc, "install")).hover);
  r.pointer_leave();
  EXPECT_FALSE(r.input().hovered);
  EXPECT_FALSE(r.input().pseudo.get(by_id(doc, "install")).hover);

  while (r.poll_event()) {
  }  // the pointer's own events
  r.input().emit(by_id(doc, "install"), ulvo::document::event::Activate{});
  const auto event = r.poll_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->number(), 0);
  EXPECT_EQ(event->target, by_id(doc, "install"));
  EXPECT_FALSE(r.poll_event());
}

TEST(RendererFrames, ReportsHowEachFrameWasMade) {
  Renderer r;
  set_up(r);
  Document doc = window_document();
  const NodeId cancel = by_id(doc, "cancel"), install = by_id(doc, "install");
  struct Step {
    const char* what;
    std::function<void()> change;
    std::uint32_t width, height;
    std::uint8_t repaint, path;
    bool serial_advances;
  };
  const std::vector<Step> steps{
      {"first frame", [] {}, 560, 400, 4, 3, true},
      {"unchanged", [] {}, 560, 400, 1, 1, false},
      {"hover turns a background lighter", [&] { hover(r, cancel); }, 560, 400, 2, 2, true},
      {"unchanged while hovered", [] {}, 560, 400, 1, 1, false},
      {"hover widens a button", [&] { hover(r, install); }, 560, 400, 2, 3, true},
      {"the window resized", [] {}, 600, 400, 4, 3, true},
      // Styling attributes reach the first pass only through the cascade: a colour is restyled in
      // place, a width is laid out anew.
      {"a patch changes a colour", [&] { patch(doc, {op::SetAttribute{cancel, "style", "color: #c02020"}}); }, 600,
       400, 2, 2, true},
      {"a patch takes the colour back", [&] { patch(doc, {op::RemoveAttribute{cancel, "style"}}); }, 600, 400, 2, 2,
       true},
      {"a patch changes a width", [&] { patch(doc, {op::SetAttribute{cancel, "style", "min-width: 150px"}}); }, 600,
       400, 2, 3, true},
      // Only the new row: the boxes after it moved to other indices, not on the page.
      {"a row appended", [&] { append_row(doc, 500, "Linking quill"); }, 600, 400, 2, 3, true},
      {"a new sheet", [&] { r.add_stylesheet(".label { color: #404040; }"); }, 600, 400, 2, 3, true},
  };
  std::uint64_t serial = 0;
  for (const Step& step : steps) {
    step.change();
    const ulvo::RenderOutput out = r.render(doc, step.width, step.height);
    EXPECT_EQ(out.report.repaint, step.repaint) << step.what;
    EXPECT_EQ(out.report.layout_path, step.path) << step.what;
    EXPECT_EQ(r.snapshot_serial(), serial + (step.serial_advances ? 1 : 0)) << step.what;
    serial = r.snapshot_serial();
    EXPECT_EQ(out.report, r.last_report()) << step.what;
    EXPECT_GT(out.report.boxes, 20u) << step.what;
    ASSERT_EQ(out.pixels.size(), std::size_t{step.width} * step.height) << step.what;
    EXPECT_FALSE(r.needs_redraw()) << step.what;  // a frame settles input in one pass
    const std::uint64_t area = std::uint64_t{step.width} * step.height;
    if (step.path == 1) {
      EXPECT_EQ(out.report.styles_computed, 0u) << step.what;
      EXPECT_EQ(out.report.painted_a, 0u) << step.what;
    } else if (step.repaint == 2) {
      // Only what differs from the frame before, well under the whole target.
      EXPECT_GE(out.report.damage_rects, 1u) << step.what;
      EXPECT_GT(out.report.painted_a, 0u) << step.what;
      EXPECT_LT(out.report.painted_a, area / 2) << step.what;
    } else {
      EXPECT_EQ(out.report.painted_a, area) << step.what;
      EXPECT_EQ(out.report.damage_rects, 1u) << step.what;
    }
  }
}

TEST(RendererFrames, SizeZeroLaysOutButPaintsNothing) {
  Renderer r;
  set_up(r);
  const Document doc = window_document();
  for (const auto& [w, h] : {std::pair{0u, 400u}, std::pair{560u, 0u}}) {
    const ulvo::RenderOutput out = r.render(doc, w, h);
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_EQ(out.report.painted_a, 0u);
    EXPECT_EQ(out.report.painted_b, 0u);
    ASSERT_TRUE(out.layout);
    EXPECT_EQ(out.report.boxes, out.layout->boxes.size());
    EXPECT_GT(out.report.boxes, 20u);
  }
}

TEST(RendererFrames, FontChecksRunAfterTheCascade) {
  Renderer r;
  const Document doc = window_document();
  r.add_stylesheet(text_of(PEL_TEST_DATA_DIR "/renderer/window.css"));
  const auto without = r.render(doc, 100, 100).diagnostics;
  ASSERT_FALSE(without.empty());
  EXPECT_TRUE(std::any_of(without.begin(), without.end(), [](const auto& d) {
    return d.message == "text is not rendered: no font registered";
  })) << ulvo::style::display(without[0]);
  r.add_font(font("NotoSans-Regular.ttf"));
  r.add_stylesheet(".title { font-family: Missing Sans; }");
  const auto with = r.render(doc, 100, 100).diagnostics;
  ASSERT_EQ(with.size(), 1u);
  EXPECT_NE(with[0].message.find("Missing Sans"), std::string::npos) << with[0].message;
  // Kept, not found twice, by the frame after.
  hover(r, by_id(doc, "cancel"));
  EXPECT_EQ(r.render(doc, 100, 100).diagnostics, with);
}

// New text in a text area keeps the first pass while the attributes its size depends on stay; a
// changed "rows" builds it anew. Either way the frame shows what a fresh renderer shows.
TEST(RendererFrames, TextAreaTextKeepsTheFirstPass) {
  Renderer r;
  set_up(r);
  Document doc = ulvo_testing::xml_document(
                     "<div style=\"font-family: Noto Sans; font-size: 14px\"><textarea id=\"notes\" rows=\"3\">first"
                     "</textarea><div>below</div></div>")
                     .value();
  const NodeId area = by_id(doc, "notes");
  const NodeId text = doc.children(area)[0];
  EXPECT_EQ(r.render(doc, 300, 200).report.layout_path, 3);
  struct Step {
    const char* what;
    op::Op change;
    std::uint8_t path;
  };
  for (const Step& step : std::vector<Step>{{"new text", op::SetText{text, "second, longer text"}, 2},
                                            {"more rows", op::SetAttribute{area, "rows", "5"}, 3},
                                            {"a class no rule names", op::SetAttribute{area, "class", "x"}, 2},
                                            {"text again", op::SetText{text, "third"}, 2}}) {
    patch(doc, {step.change});
    const ulvo::RenderOutput out = r.render(doc, 300, 200);
    EXPECT_EQ(out.report.layout_path, step.path) << step.what;
    EXPECT_TRUE(pixels(out) == fresh(doc, std::nullopt, 300, 200, 1)) << step.what;
  }
}

// A change of text alone lays the kept first pass out again in place: only the changed run is
// shaped, none is taken back from the shape cache; a run left without text, or given text again,
// is laid out anew. Each frame shows what a fresh renderer shows.
TEST(RendererFrames, TextChangesLayTheKeptFirstPassOutAgain) {
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    Renderer r;
    set_up(r);
    r.set_scale(scale);
    Document doc = window_document();
    const std::uint32_t w = static_cast<std::uint32_t>(560 * scale), h = static_cast<std::uint32_t>(400 * scale);
    r.render(doc, w, h);
    const auto text_in = [&](const char* selector_class, std::size_t nth) {
      std::size_t seen = 0;
      auto walk = doc.walk_from(*doc.root());
      while (auto n = walk.next())
        if (doc.attribute(*n, "class") == selector_class && seen++ == nth) return doc.children(*n)[0];
      ADD_FAILURE() << "no element of class " << selector_class;
      return NodeId{};
    };
    const struct {
      const char* what;
      NodeId text;
      const char* to;
      bool in_place;
    } steps[] = {
        {"the title", text_in("title", 0), "Install Quill 2.4.2 from hub.example.org?", true},
        {"a step's label, longer", text_in("label", 1), "Downloading quill-spell 1.0.3 and its dictionaries of words",
         true},
        {"a word", text_in("word", 0), "checked", true},
        {"the checkbox's label", text_in("label", 3), "Add it to PATH", true},
        {"the title emptied", text_in("title", 0), "", false},
        {"the title again", text_in("title", 0), "Installed", false},
        {"the subtitle", text_in("subtitle", 0), "Quill is installed.", true},
    };
    for (const auto& step : steps) {
      patch(doc, {op::SetText{step.text, step.to}});
      const ulvo::RenderOutput out = r.render(doc, w, h);
      EXPECT_EQ(out.report.layout_path, 3) << step.what;
      if (step.in_place) {
        EXPECT_EQ(out.report.text_counter_a, 0u) << step.what << " at scale " << scale;
        EXPECT_EQ(out.report.text_counter_b, 1u) << step.what << " at scale " << scale;
      } else {
        EXPECT_GT(out.report.text_counter_a, 5u) << step.what << " at scale " << scale;
      }
      EXPECT_TRUE(pixels(out) == fresh(doc, std::nullopt, w, h, scale)) << step.what << " at scale " << scale;
    }
  }
}

// Every frame of a sequence equals a fresh renderer's one full render of the same state.
TEST(RendererFrames, EachFrameOfASequenceEqualsAFreshFullRender) {
  for (const float scale : {1.0f, 2.0f}) {
    Renderer r;
    set_up(r);
    r.set_scale(scale);
    Document doc = window_document();
    const NodeId cancel = by_id(doc, "cancel"), install = by_id(doc, "install");
    const std::uint32_t w = static_cast<std::uint32_t>(560 * scale), h = static_cast<std::uint32_t>(400 * scale);
    std::optional<NodeId> hovered;
    int tabs = 0;  // focus: the checkbox is the one Tab stop
    const std::vector<std::function<void()>> changes{
        [] {},
        [&] { hovered = cancel; },
        [&] { hovered = install; },
        [&] { hovered.reset(); },
        [&] { append_row(doc, 600, "Linking quill"); },
        [&] { hovered = cancel; },
        [&] { patch(doc, {op::SetAttribute{by_id(doc, "path"), "checked", ""}}); },
        [&] { tabs = 1; },
        [&] { patch(doc, {op::RemoveAttribute{by_id(doc, "path"), "checked"}}); },
        [&] { patch(doc, {op::SetAttribute{cancel, "style", "color: #c02020; background-color: #203040"}}); },
        [&] { patch(doc, {op::SetAttribute{install, "class", "button"}}); },
    };
    int step = 0;
    for (const auto& change : changes) {
      const int before = tabs;
      change();
      hover(r, hovered);
      if (tabs != before) tab(r);
      const auto frame = pixels(r.render(doc, w, h));
      EXPECT_TRUE(frame == fresh(doc, hovered, w, h, scale, tabs)) << "step " << step << " at scale " << scale;
      ++step;
    }
    EXPECT_EQ(r.input().focus, by_id(doc, "path"));
  }
}

// Focus, typing, caret moves, wheel scrolling and hover through the renderer's own forwards:
// every frame equals a fresh renderer's full render after the same input (replayed on frames of
// another size, so that the last frame builds everything anew).
TEST(RendererFrames, ASequenceOfTypingAndScrollingEqualsFreshFullRenders) {
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += "<div class=\"r\">row " + std::to_string(i) + "</div>";
  const Document doc =
      ulvo_testing::xml_document("<div style=\"font-family: Noto Sans; font-size: 14px\"><input id=\"name\" "
                                 "value=\"ab\"/><div id=\"list\">" +
                                 rows + "</div><div id=\"go\" class=\"btn\" tabindex=\"0\">Go</div></div>")
          .value();
  const std::string sheet =
      "#list { overflow: auto; height: 100px; width: 200px; margin: 6px; border: 1px solid #888 }"
      ".r { height: 24px; border-bottom: 1px solid #ccc } .btn:hover { background-color: #e8eefa }"
      "#go:focus { outline: 2px solid #2f6fd0 } input { width: 150px }";
  const NodeId list = by_id(doc, "list"), go = by_id(doc, "go");
  double clock = 0;
  const auto key = [&](Renderer& r, const char* k) {
    r.feed_key_at(k, false, {}, false, clock);
    r.feed_key_at(k, true, {}, false, clock + 5);
  };
  const auto wheel = [&](Renderer& r, float dy) {
    const auto rect = r.input().snapshot->tree().rect(list);
    ASSERT_TRUE(rect);
    const float s = r.frame_scale();
    r.feed_scroll((rect->x + 20) * s, (rect->y + 20) * s, 0, dy * s);
  };
  using Action = std::function<void(Renderer&)>;
  const std::vector<std::pair<const char*, Action>> actions{
      {"first frame", [](Renderer&) {}},
      {"Tab into the field", [&](Renderer& r) { key(r, "Tab"); }},
      {"typed text", [&](Renderer& r) { r.feed_text("cd"); }},
      {"Backspace", [&](Renderer& r) { key(r, "Backspace"); }},
      {"caret left", [&](Renderer& r) { key(r, "ArrowLeft"); }},
      {"the list scrolled", [&](Renderer& r) { wheel(r, 30); }},
      {"scrolled further", [&](Renderer& r) { wheel(r, 47); }},
      {"hover on the button", [&](Renderer& r) { hover(r, go); }},
      {"scrolled back", [&](Renderer& r) { wheel(r, -20); }},
      {"Tab to the button", [&](Renderer& r) { key(r, "Tab"); }},
      {"typed into nothing", [&](Renderer& r) { r.feed_text("x"); }},
  };
  for (const float scale : {1.0f, 2.0f}) {
    const std::uint32_t w = static_cast<std::uint32_t>(320 * scale), h = static_cast<std::uint32_t>(200 * scale);
    const auto make = [&](Renderer& r) {
      set_up(r);
      r.add_stylesheet(sheet);
      r.set_scale(scale);
      ulvo::caret::CaretPresentation look;
      look.width = 2;
      look.height = 12;
      look.radius = 1;
      look.colour = ulvo::style::Color::rgba(200, 30, 30);
      look.opacity = 0.75f;
      look.clamp = true;
      r.set_caret_presentation(look);
    };
    Renderer r;
    make(r);
    int incremental = 0;
    for (std::size_t k = 0; k < actions.size(); ++k) {
      clock = 100.0 * static_cast<double>(k);
      if (k > 0) actions[k].second(r);
      const ulvo::RenderOutput out = r.render(doc, w, h);
      if (k > 0 && out.report.repaint != 4) ++incremental;
      const auto frame = pixels(out);
      Renderer f;
      make(f);
      for (std::size_t j = 0; j <= k; ++j) {
        clock = 100.0 * static_cast<double>(j);
        if (j > 0) actions[j].second(f);
        f.render(doc, w + 1, h);
      }
      const ulvo::RenderOutput whole = f.render(doc, w, h);
      EXPECT_EQ(whole.report.repaint, 4) << actions[k].first;
      EXPECT_TRUE(frame == pixels(whole)) << actions[k].first << " at scale " << scale;
    }
    // The input really happened, and most frames repainted only part of the target.
    EXPECT_EQ(r.input().focus, go);
    EXPECT_EQ(r.input().hovered, go);
    EXPECT_NE(r.input().scroll_offsets[list].second, 0.0f);
    EXPECT_GE(incremental, 7) << scale;
  }
}

// The renderer's caret presentation shapes the focused field's caret in the frame's tree and on
// the target; clearing it draws the caret as laid out again.
TEST(RendererFrames, CaretPresentationShapesTheCaretOfEachFrame) {
  Renderer r;
  set_up(r);
  const Document doc = ulvo_testing::xml_document(
                           "<div style=\"font-family: Noto Sans; font-size: 16px\"><input id=\"name\" "
                           "value=\"abc\" style=\"width: 120px; color: #000000; background-color: #ffffff\"/></div>")
                           .value();
  r.render(doc, 200, 60);
  r.feed_key_at("Tab", false, {}, false, 0);
  r.feed_key_at("Tab", true, {}, false, 0);
  const ulvo::RenderOutput plain = r.render(doc, 200, 60);
  ASSERT_TRUE(plain.layout->caret);
  const ulvo::layout::Caret laid_out = *plain.layout->caret;
  const std::vector<std::uint32_t> plain_pixels = pixels(plain);  // the target is lent until the next frame
  EXPECT_EQ(laid_out.width, 1.0f);

  ulvo::caret::CaretPresentation look;
  look.width = 4;
  look.height = laid_out.height + 4;
  look.offset = {-1, 0};
  look.colour = ulvo::style::Color::rgba(255, 0, 0);
  r.set_caret_presentation(look);
  EXPECT_TRUE(r.needs_redraw());
  const ulvo::RenderOutput shaped = r.render(doc, 200, 60);
  EXPECT_EQ(shaped.report.repaint, 4);  // the frame before showed the old caret
  ASSERT_TRUE(shaped.layout->caret);
  const ulvo::layout::Caret& c = *shaped.layout->caret;
  EXPECT_EQ(c.width, 4.0f);
  EXPECT_EQ(c.x, laid_out.x - 1);
  EXPECT_EQ(c.y, laid_out.y - 2);  // the same vertical centre
  EXPECT_EQ(c.color, ulvo::style::Color::rgba(255, 0, 0));
  const auto at = [&](std::span<const std::uint32_t> frame, float x, float y) {
    return frame[static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)] & 0xFFFFFF;
  };
  EXPECT_EQ(at(shaped.pixels, c.x + 2, c.y + c.height / 2), 0xFF0000u);
  EXPECT_EQ(at(shaped.pixels, laid_out.x + 2.5f, c.y + c.height / 2), 0xFF0000u);  // wider than laid out
  EXPECT_EQ(at(shaped.pixels, c.x + 2, c.y + 1.5f), 0xFF0000u);                    // and taller
  EXPECT_EQ(at(plain_pixels, laid_out.x + 2.5f, c.y + c.height / 2), 0xFFFFFFu);
  // A caret move keeps the look; a fresh renderer with the same look draws the same frame.
  r.feed_key_at("ArrowLeft", false, {}, false, 10);
  r.feed_key_at("ArrowLeft", true, {}, false, 10);
  const ulvo::RenderOutput moved = r.render(doc, 200, 60);
  ASSERT_TRUE(moved.layout->caret);
  EXPECT_LT(moved.layout->caret->x, c.x);
  EXPECT_EQ(moved.layout->caret->width, 4.0f);
  Renderer f;
  set_up(f);
  f.set_caret_presentation(look);
  f.render(doc, 201, 60);
  f.feed_key_at("Tab", false, {}, false, 0);
  f.feed_key_at("Tab", true, {}, false, 0);
  f.feed_key_at("ArrowLeft", false, {}, false, 10);
  f.feed_key_at("ArrowLeft", true, {}, false, 10);
  EXPECT_TRUE(pixels(moved) == pixels(f.render(doc, 200, 60)));

  r.set_caret_presentation(std::nullopt);
  const ulvo::RenderOutput again = r.render(doc, 200, 60);
  ASSERT_TRUE(again.layout->caret);
  EXPECT_EQ(again.layout->caret->width, 1.0f);
}

// A canvas bound to a surface: published frames reach the target through the canvas-only path,
// and the canvas owns pointer capture only while it shows surface content.
struct CanvasPage {
  Renderer r;
  Document doc = ulvo_testing::xml_document(
                     "<div style=\"font-family: Noto Sans; font-size: 14px\"><div>above</div><canvas id=\"c\" "
                     "surface=\"paint\" pointer-capture=\"primary\" tabindex=\"0\" style=\"display: block; "
                     "width: 40px; height: 30px; margin: 5px\"/><div>below</div></div>")
                     .value();
  NodeId canvas = by_id(doc, "c");
  CanvasPage() { set_up(r); }

  static std::vector<std::uint32_t> frame(std::uint32_t colour) { return std::vector<std::uint32_t>(8 * 6, colour); }
  // A press at the canvas's centre; the events it queued.
  std::vector<ulvo::document::event::SemanticEvent> press() {
    while (r.poll_event()) {
    }
    const auto rect = r.input().snapshot->tree().rect(canvas);
    const float x = rect->x + rect->width / 2, y = rect->y + rect->height / 2;
    r.feed_pointer_with(x, y, 0, 0, std::nullopt, 0);
    std::vector<ulvo::document::event::SemanticEvent> events;
    while (auto e = r.poll_event()) events.push_back(*e);
    return events;
  }
  std::uint32_t centre(const ulvo::RenderOutput& out) {
    const auto rect = out.layout->rect(canvas);
    return out.pixels[static_cast<std::size_t>(rect->y + rect->height / 2) * out.width +
                      static_cast<std::size_t>(rect->x + rect->width / 2)] &
           0xFFFFFF;
  }
};

std::optional<std::uint64_t> pointer_serial(const std::vector<ulvo::document::event::SemanticEvent>& events,
                                            NodeId target, std::uint8_t phase) {
  for (const auto& e : events)
    if (const auto* p = std::get_if<ulvo::document::event::Pointer>(&e.kind); p && e.target == target && p->phase == phase)
      return p->geometry_serial;
  ADD_FAILURE() << "no pointer event of phase " << int(phase);
  return std::nullopt;
}

TEST(RendererCanvas, PublishedFramesTakeTheCanvasOnlyPath) {
  CanvasPage p;
  const ulvo::RenderOutput first = p.r.render(p.doc, 200, 120);
  EXPECT_EQ(first.report.layout_path, 3);
  EXPECT_NE(p.centre(first), 0x2040C0u);  // no frame yet
  EXPECT_FALSE(p.r.needs_redraw());

  ASSERT_EQ(p.r.publish_surface("paint", 8, 6, CanvasPage::frame(0xFF2040C0)).value(), 1u);
  EXPECT_TRUE(p.r.needs_redraw());
  const std::uint64_t serial = p.r.snapshot_serial();
  const ulvo::RenderOutput shown = p.r.render(p.doc, 200, 120);
  EXPECT_EQ(shown.report.layout_path, 2);
  EXPECT_EQ(shown.report.repaint, 2);
  EXPECT_EQ(p.r.snapshot_serial(), serial + 1);
  EXPECT_GT(shown.report.painted_a, 0u);
  EXPECT_LT(shown.report.painted_a, 200u * 120 / 4);  // only the canvas
  EXPECT_EQ(p.centre(shown), 0x2040C0u);

  // Part of a newer frame; then nothing new, and the frame is reused.
  std::vector<std::uint32_t> next = CanvasPage::frame(0xFF2040C0);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 4; x < 8; ++x) next[y * 8 + x] = 0xFF10A010;
  ASSERT_EQ(p.r.publish_surface("paint", 8, 6, next, {{4, 0, 4, 6}}).value(), 2u);
  const ulvo::RenderOutput part = p.r.render(p.doc, 200, 120);
  EXPECT_EQ(part.report.layout_path, 2);
  EXPECT_EQ(part.report.repaint, 2);
  EXPECT_LT(part.report.painted_a, shown.report.painted_a);
  EXPECT_EQ(p.r.render(p.doc, 200, 120).report.layout_path, 1);

  // The same frame from a fresh renderer's one full render.
  CanvasPage fresh;
  ASSERT_TRUE(fresh.r.publish_surface("paint", 8, 6, next));
  const ulvo::RenderOutput whole = fresh.r.render(fresh.doc, 200, 120);
  EXPECT_EQ(whole.report.repaint, 4);
  EXPECT_TRUE(pixels(part) == pixels(whole));

  // Refused frames change nothing.
  using ulvo::surfaces::SurfaceError;
  const struct {
    const char* what;
    std::string key;
    std::uint32_t w, h;
    std::size_t count;
    std::vector<ulvo::surfaces::pixels::PixelRect> damage;
    SurfaceError error;
  } refused[] = {
      {"empty key", "", 8, 6, 48, {}, SurfaceError::InvalidSurfaceKey},
      {"key with a space", "pa int", 8, 6, 48, {}, SurfaceError::InvalidSurfaceKey},
      {"no pixels", "paint", 0, 6, 0, {}, SurfaceError::InvalidExtent},
      {"too wide", "paint", 16385, 1, 16385, {}, SurfaceError::LimitExceeded},
      {"too few pixels", "paint", 8, 6, 47, {}, SurfaceError::InvalidPixels},
      {"damage outside", "paint", 8, 6, 48, {{5, 0, 4, 1}}, SurfaceError::InvalidRect},
      {"empty damage", "paint", 8, 6, 48, {{0, 0, 0, 1}}, SurfaceError::InvalidRect},
  };
  for (const auto& c : refused) {
    auto result = p.r.publish_surface(c.key, c.w, c.h, std::vector<std::uint32_t>(c.count, 0xFF000000), c.damage);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
  EXPECT_FALSE(p.r.needs_redraw());
}

TEST(RendererCanvas, CaptureNeedsSurfaceContent) {
  CanvasPage p;
  p.r.render(p.doc, 200, 120);
  // Without a frame the canvas takes no capture: the press goes to it as to any element.
  auto events = p.press();
  EXPECT_FALSE(p.r.input().ui_capture);
  EXPECT_EQ(pointer_serial(events, p.canvas, 0), p.r.input().frame_geometry_serial);
  p.r.feed_pointer_with(0, 0, 0, 2, std::nullopt, 0);

  ASSERT_TRUE(p.r.publish_surface("paint", 8, 6, CanvasPage::frame(0xFF2040C0)));
  p.r.render(p.doc, 200, 120);
  events = p.press();
  ASSERT_EQ(p.r.input().ui_capture, p.canvas);
  const std::uint64_t serial = p.r.input().frame_geometry_serial;
  // Moves far outside still reach the canvas, with its geometry serial.
  p.r.feed_pointer_with(190, 110, std::nullopt, 1, std::nullopt, 5);
  std::vector<ulvo::document::event::SemanticEvent> moved;
  while (auto e = p.r.poll_event()) moved.push_back(*e);
  EXPECT_EQ(pointer_serial(moved, p.canvas, 1), serial);

  // A frame that binds the canvas to another surface ends the capture with a cancel.
  patch(p.doc, {op::SetAttribute{p.canvas, "surface", "other"}});
  ASSERT_TRUE(p.r.publish_surface("other", 8, 6, CanvasPage::frame(0xFF000000)));
  p.r.render(p.doc, 200, 120);
  EXPECT_FALSE(p.r.input().ui_capture);
  std::vector<ulvo::document::event::SemanticEvent> after;
  while (auto e = p.r.poll_event()) after.push_back(*e);
  EXPECT_TRUE(pointer_serial(after, p.canvas, 3));
}

std::string show_text(const Renderer& r) {
  auto state = r.text_input_state();
  return state ? std::string(state->text.view()) : "none";
}

// The text-input and clipboard forwards reach the input state, and do nothing before a frame.
TEST(RendererTextInput, ForwardsReachTheInputState) {
  Renderer r;
  set_up(r);
  Document doc = ulvo_testing::xml_document("<div><input id='t'/><div id='h' editable='' tabindex='0'/></div>").value();
  ulvo::input::TextInputState typed;
  typed.text.assign("xy");
  typed.anchor = typed.caret = 2;
  r.feed_text("a");
  r.paste("b");
  r.select_all();
  r.apply_text_input_state(typed);
  EXPECT_FALSE(r.cut());
  EXPECT_FALSE(r.selected_text());
  EXPECT_FALSE(r.text_input_state());
  EXPECT_FALSE(r.text_input_hint());
  EXPECT_FALSE(r.focused());
  EXPECT_FALSE(r.poll_event());

  r.render(doc, 200, 100);
  r.input().set_focus_with(by_id(doc, "t"), false, false);
  while (r.poll_event()) {
  }
  EXPECT_EQ(r.focused(), by_id(doc, "t"));
  EXPECT_EQ(r.text_input_hint(), ulvo::input::TextInputHint::Text);
  r.feed_text("hello");
  r.select_all();
  EXPECT_EQ(r.selected_text().value_or(platform::WipingString("none")), "hello");
  EXPECT_EQ(r.cut().value_or(platform::WipingString("none")), "hello");
  r.paste("a\nb");
  EXPECT_EQ(show_text(r), "a b");
  r.apply_text_input_state(typed);
  EXPECT_EQ(show_text(r), "xy");
  std::vector<std::string> changes;
  while (auto e = r.poll_event()) changes.emplace_back(std::get<ulvo::document::event::Change>(e->kind).value.view());
  EXPECT_EQ(changes, (std::vector<std::string>{"hello", "", "a b", "xy"}));

  r.input().set_focus_with(by_id(doc, "h"), false, false);
  EXPECT_EQ(r.edit_host(), by_id(doc, "h"));
  EXPECT_EQ(r.text_input_hint(), ulvo::input::TextInputHint::Multiline);
  EXPECT_EQ(show_text(r), "\n");
}

}  // namespace

namespace {

// Presses select text through the laid-out frame's positions: a double press the word under the
// pointer, a triple press the block, select-all the whole text; text the sheet makes unselectable
// gives nothing.
TEST(RendererInput, PressesSelectTextOfTheLastFrame) {
  Renderer r;
  set_up(r);
  r.set_scale(2);
  Document doc = ulvo_testing::xml_document(
                     "<div style=\"font-family: Noto Sans; font-size: 14px\"><p id=\"p\">hello world</p>"
                     "<p id=\"q\" style=\"user-select: none\">fixed</p></div>")
                     .value();
  r.render(doc, 400, 200);
  const NodeId p = by_id(doc, "p"), text = doc.children(p)[0];
  const auto rect = r.input().snapshot->tree().rect(p);
  ASSERT_TRUE(rect);
  const float y = (rect->y + rect->height / 2) * 2;
  double t = 100;
  const auto press = [&](float x) {
    r.feed_pointer_with(x, y, 0, 0, std::nullopt, t);
    r.feed_pointer_with(x, y, 0, 2, std::nullopt, t + 10);
    t += 50;
  };
  press((rect->x + 2) * 2);
  press((rect->x + 2) * 2);
  ASSERT_TRUE(r.input().document_selection);
  EXPECT_EQ(*r.input().document_selection, (ulvo::range::TextRange{text, 0, text, 5}));
  press((rect->x + 2) * 2);
  EXPECT_EQ(*r.input().document_selection, (ulvo::range::TextRange{text, 0, text, 11}));
  EXPECT_TRUE(r.needs_redraw());

  r.input().select_all_document();
  EXPECT_EQ(*r.input().document_selection, (ulvo::range::TextRange{text, 0, text, 11}));

  t += 1000;
  const auto fixed = r.input().snapshot->tree().rect(by_id(doc, "q"));
  r.feed_pointer_with((fixed->x + 2) * 2, (fixed->y + fixed->height / 2) * 2, 0, 0, std::nullopt, t);
  EXPECT_FALSE(r.input().document_selection);
}

}  // namespace

namespace {

// A list scrolled by input: the frame moves the retained pixels and repaints what came into
// view, and the result equals a fresh renderer's full render at that offset.
TEST(RendererFrames, ScrollingMovesTheRetainedPixels) {
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += "<div class=\"r\">row " + std::to_string(i) + "</div>";
  const std::string sheet =
      "#list { overflow: auto; height: 150px; width: 220px; margin: 10px; border: 1px solid #888 }"
      ".r { height: 24px; border-bottom: 1px solid #ccc }";
  Document doc = ulvo_testing::xml_document("<div style=\"font-family: Noto Sans; font-size: 14px\"><div id=\"list\">" +
                                            rows + "</div><div>below</div></div>")
                     .value();
  const NodeId list = by_id(doc, "list");
  const auto render_at = [&](Renderer& r, float offset, std::uint32_t w) {
    r.input().scroll_offsets[list] = {0, offset};
    return r.render(doc, w, 240);
  };
  Renderer r;
  set_up(r);
  r.add_stylesheet(sheet);
  r.set_scale(2);
  r.render(doc, 320, 240);
  for (const float offset : {30.0f, 75.5f, 40.0f}) {
    const ulvo::RenderOutput out = render_at(r, offset, 320);
    EXPECT_EQ(out.report.repaint, 3) << offset;
    EXPECT_GE(out.report.scroll_blits, 1u) << offset;
    EXPECT_LT(out.report.painted_a, 320u * 240 / 2) << offset;
    const auto frame = pixels(out);
    Renderer f;
    set_up(f);
    f.add_stylesheet(sheet);
    f.set_scale(2);
    render_at(f, offset, 321);
    const ulvo::RenderOutput whole = render_at(f, offset, 320);
    EXPECT_EQ(whole.report.repaint, 4);
    EXPECT_TRUE(frame == pixels(whole)) << offset;
  }
}

// A wheel in device pixels scrolls by CSS pixels of the frame on screen: a scale stored since
// that frame does not count until the next one is drawn with it.
TEST(RendererInput, AWheelIsDividedByTheScaleOfTheFrameOnScreen) {
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += "<div style=\"height: 24px\">row</div>";
  Document doc = ulvo_testing::xml_document("<div id=\"list\" style=\"overflow: auto; height: 150px; width: 220px\">" +
                                            rows + "</div>")
                     .value();
  const NodeId list = by_id(doc, "list");
  Renderer r;
  r.feed_scroll(40, 40, 0, 60);  // before the first frame: nothing to scroll
  EXPECT_TRUE(r.input().scroll_offsets.empty());
  r.set_scale(2);
  r.render(doc, 320, 240);
  r.set_scale(3);
  r.feed_scroll(40, 40, 0, 60);
  ASSERT_TRUE(r.input().scroll_offsets.count(list));
  EXPECT_EQ(r.input().scroll_offsets.at(list), (std::pair<float, float>(0, 30)));
  r.feed_scroll(40, 40, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(r.input().scroll_offsets.at(list), (std::pair<float, float>(0, 30)));
}

// A document of any depth the document tree takes is laid out and painted, or refused by layout
// with a diagnostic; no stage recurses so deep that the stack runs out.
TEST(RendererDepth, DeepDocumentsAreDrawnOrRefused) {
  const std::size_t most = ulvo::layout::base::MAX_NESTING;
  for (const std::size_t depth : {std::size_t{1}, std::size_t{2}, most - 1, most, most + 1, std::size_t{3000},
                                  std::size_t{100000}}) {
    std::string xml;
    for (std::size_t k = 0; k < depth; ++k) xml += k % 2 ? "<span>" : "<div>";
    xml += "deep";
    for (std::size_t k = depth; k-- > 0;) xml += k % 2 ? "</span>" : "</div>";
    Document doc = ulvo_testing::xml_document(xml).value();
    Renderer r;
    ASSERT_TRUE(r.add_font(font("NotoSans-Regular.ttf")));
    const ulvo::RenderOutput out = r.render(doc, 200, 100);
    std::vector<std::string> refusals;
    for (const auto& d : out.diagnostics)
      if (d.subject == "document") refusals.push_back(d.message);
    if (depth <= most) {
      EXPECT_TRUE(refusals.empty()) << depth << ": " << refusals.front();
      EXPECT_GE(out.layout->boxes.size(), depth) << depth;
      // Hit tests, the accessibility tree and the next frame walk it too.
      EXPECT_TRUE(r.hit_test(100, 8)) << depth;
      EXPECT_TRUE(r.accessibility_snapshot(doc)) << depth;
      EXPECT_EQ(r.render(doc, 200, 100).report.layout_path, 1) << depth;
    } else {
      ASSERT_EQ(refusals.size(), 1u) << depth;
      EXPECT_EQ(refusals[0], fmt::format("elements nested {} deep, more than the {} levels layout takes: not laid out",
                                         depth, most));
      EXPECT_TRUE(out.layout->boxes.empty()) << depth;
      EXPECT_FALSE(r.hit_test(100, 8)) << depth;
      r.accessibility_snapshot(doc);
      EXPECT_EQ(r.render(doc, 200, 100).diagnostics, out.diagnostics) << depth;
    }
  }
}

}  // namespace
