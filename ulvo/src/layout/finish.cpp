// The second pass: scroll offsets, control states, fields and their text, select popups and
// bar visibility applied to a copy of the base tree.
#include <algorithm>
#include <tuple>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ulvo/document/document.hpp"
#include "ulvo/input/slider.hpp"
#include "ulvo/layout/anchored.hpp"
#include "ulvo/layout/engine.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/assets.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout {

// Rounds a scroll offset to whole device pixels and returns it in px. Offset 10.3 with maximum
// 100.5 and scale 1.5 gives 15.45, rounded to 15, so 10 px. The limit is floor(150.75) = 150, so
// rounding cannot pass the end of the content. `scale` must not be zero.
float snap_offset(float offset, float maximum, float scale, std::int32_t* device) {
  const double limit = std::floor(static_cast<double>(maximum) * scale);
  // The upper bound is raised to at least 0, since `std::clamp` needs its bounds in order even for
  // a negative maximum.
  const double d = std::clamp(std::round(static_cast<double>(offset) * scale), 0.0, std::max(limit, 0.0));
  if (device) *device = static_cast<std::int32_t>(d);
  return static_cast<float>(d / scale);
}

}  // namespace ulvo::layout

namespace ulvo::layout::base {

using document::NodeId;

namespace finish_detail {

using Off = std::pair<float, float>;
using Dev = std::pair<std::int32_t, std::int32_t>;

bool moves(Off o) { return o.first != 0 || o.second != 0; }

// Subtracts, because a positive scroll offset moves content up and to the left.
void move(Rect& r, Off o) {
  r.x -= o.first;
  r.y -= o.second;
}

// `std::clamp` would let a NaN through, so values that are not finite become 0 first. `max` must
// not be negative.
float clamp_offset(float v, float max) { return std::isfinite(v) ? std::clamp(v, 0.0f, max) : 0.0f; }

text::Rgba colour_or(const std::optional<style::Color>& c, text::Rgba fallback) {
  return c ? text::Rgba{c->r, c->g, c->b, c->a} : fallback;
}

// A node text in a translucent inline box paints in that box's group, so its marks belong to it.
bool in_translucent_inline(const LayoutTree& tree, const text::TextBox& t) {
  if (!t.node_texts) return false;
  // Climbs from each node text's entry through the parent boxes. A box with fragments and an
  // opacity below 1 settles the answer for the whole text box.
  for (const text::NodeText& nt : *t.node_texts)
    for (std::optional<BoxIndex> a = nt.entry; a && *a < tree.boxes.size(); a = tree.boxes[*a].parent)
      if (!tree.boxes[*a].fragments.empty() && tree.boxes[*a].style().opacity < 1) return true;
  return false;
}

// The scroll offset of each of the first pass's text boxes: its entry's offset and the entry's own
// (a scroll container's text moves with its content). Without any offset, no text box is read.
struct TextOffsets {
  const SharedList<text::TextBox>& texts;
  // Fixed when the struct is made. The list behind `texts` grows later by the control texts, which
  // are not covered by these offsets.
  std::size_t count = 0;  // the first pass's text boxes
  const std::vector<Off>& acc;
  const std::vector<Off>& own;
  bool any = false;

  std::size_t size() const { return count; }
  Off operator[](std::size_t k) const {
    // Must come first: when nothing moves, `acc` and `own` are empty.
    if (!any) return {0, 0};
    const unsigned e = texts[k].entry;
    if (e >= acc.size()) return {0, 0};
    // A box itself moves by `acc` alone. Its text also moves by `own`, the scroll the box applies
    // to its content.
    return {acc[e].first + own[e].first, acc[e].second + own[e].second};
  }
};

// Selection and highlight marks, unscrolled into the paint geometry and scrolled into the tree.
void add_marks(const LayoutTree& base, LayoutTree& tree, PaintGeom& geom, const TextMarks& marks,
               const TextOffsets& text_offsets) {
  if (marks.empty()) return;
  // Mark colours come from the first box's style, with fixed defaults where it sets none or there
  // are no boxes.
  const style::ComputedStyle* root = base.boxes.empty() ? nullptr : &base.boxes.front().style();
  const text::Rgba selection = colour_or(root ? root->selection_color : std::nullopt, {76, 141, 255, 89});
  const text::Rgba highlight = colour_or(root ? root->highlight_color : std::nullopt, {255, 214, 0, 115});
  const text::Rgba current = colour_or(root ? root->highlight_current_color : std::nullopt, {255, 140, 0, 166});

  std::vector<std::tuple<range::TextRange, text::Rgba, geometry::Scope>> ranges;
  // A current index beyond the highlights counts as none, and then every highlight gets the
  // ordinary colour. Otherwise the current one is left out of the loop and added after the others,
  // so that it comes later in each text box's marks.
  const bool has_current = marks.current && *marks.current < marks.highlights.size();
  for (std::size_t i = 0; i < marks.highlights.size(); ++i)
    if (!has_current || i != *marks.current) ranges.emplace_back(marks.highlights[i], highlight, geometry::Scope::All);
  if (has_current) ranges.emplace_back(marks.highlights[*marks.current], current, geometry::Scope::All);
  for (const auto& r : marks.edit_ranges) ranges.emplace_back(r, selection, geometry::Scope::All);
  if (marks.selection) ranges.emplace_back(*marks.selection, selection, geometry::Scope::Selectable);

  // Stores each rectangle twice: as laid out in `geom`, then shifted by the text's scroll offset
  // in the tree. The first push copies the mark, so moving it afterwards leaves the geometry's
  // copy alone.
  auto emit = [&](const geometry::Piece& piece, unsigned owner, document::NodeId node, text::Rgba colour) {
    for (const auto& [t, r] : base.piece_rects({piece})) {
      // The text box index has to be valid in all three places before any of them is written.
      if (t >= geom.marks.size() || t >= tree.text_boxes.size() || t >= text_offsets.size()) continue;
      text::Mark mark{r, owner, node, colour};
      geom.marks[t].push_back(mark);
      move(mark.rect, text_offsets[t]);
      tree.text_boxes.edit(t).marks.push_back(mark);
    }
  };
  for (const auto& [range, colour, scope] : ranges)
    for (const geometry::Piece& piece : base.pieces(range, scope)) {
      if (piece.text_box >= base.text_boxes.size()) continue;
      const text::TextBox& t = base.text_boxes[piece.text_box];
      if (!in_translucent_inline(base, t)) {
        emit(piece, t.entry, t.node, colour);
        continue;
      }
      for (const text::NodeText& nt : *t.node_texts) {
        // Splits the piece by node text so that each part gets its own owner. A piece 2 to 9 over
        // node texts 0 to 5 and 5 to 12 becomes 2 to 5 and 5 to 9; parts without overlap are
        // dropped.
        geometry::Piece part = piece;
        part.start = std::max(piece.start, nt.start);
        part.end = std::min(piece.end, nt.end);
        if (part.start >= part.end) continue;
        // Falls back to the text box's node when the entry has no box.
        const document::NodeId owner = nt.entry < base.boxes.size() ? base.boxes[nt.entry].node : t.node;
        emit(part, nt.entry, owner, colour);
      }
    }
}

}  // namespace finish_detail

using namespace finish_detail;

// Returns a tree in scrolled coordinates and a `PaintGeom` that keeps rectangles unscrolled with
// device pixel offsets beside them. Order matters: scroll offsets first, then anchored popups,
// which change `acc`, then everything that reads `acc`. `base` is not changed; a tree passed in
// `recycled` is taken over and left empty.
std::pair<LayoutTree, PaintGeom> finish_layout(const BaseLayout& base, const document::Document& doc,
                                               const style::StyleMap& styles, text::TextSystem* text,
                                               const ControlState& state, bool snap, float scale,
                                               LayoutTree* recycled) {
  // The boxes and text boxes are shared with the first pass and copied a chunk at a time where
  // they change; copied into a retired tree, the maps reuse its nodes.
  LayoutTree tree = recycled ? std::exchange(*recycled, LayoutTree{}) : LayoutTree{};
  tree.assign(base.tree);
  const std::size_t n = tree.boxes.size();

  // Scroll offsets, clamped and snapped.
  struct Scrolled {
    BoxIndex box = 0;
    Off offset{0, 0};
    Dev device{0, 0};
  };
  std::vector<Scrolled> scrolls;  // the scroll containers that move their content
  for (auto& [node, info] : tree.scroll_infos) {
    Off want{0, 0};
    if (auto it = state.scroll.find(node); it != state.scroll.end()) want = it->second;
    // The furthest scroll is the content size less the viewport, and 0 when the content fits.
    const float mx = std::max(0.0f, info.content.first - info.viewport.width);
    const float my = std::max(0.0f, info.content.second - info.viewport.height);
    Off o{clamp_offset(want.first, mx), clamp_offset(want.second, my)};
    // Boxes are looked up by this index later, so an entry without a box is skipped.
    if (info.box_index >= n) continue;
    Dev d{0, 0};
    if (snap) {
      o.first = snap_offset(o.first, mx, scale, &d.first);
      o.second = snap_offset(o.second, my, scale, &d.second);
    }
    info.offset = o;
    // Containers at offset zero are left out, so that an unscrolled page needs none of the arrays
    // below.
    if (moves(o) || d.first != 0 || d.second != 0) scrolls.push_back({info.box_index, o, d});
  }

  // Each box's offset from its scroll containers (acc) and the one a scroll container gives its
  // content (own), in px and device pixels: held only when something moves.
  const bool scrolled = !scrolls.empty();
  // Anchored popups need the arrays even when nothing is scrolled, because `anchored::position`
  // works on them.
  const bool any_offset = scrolled || !tree.anchored.empty();
  std::vector<Off> own, acc;
  std::vector<Dev> own_dev, acc_dev;
  if (any_offset) {
    own.assign(n, {0, 0});
    acc.assign(n, {0, 0});
    own_dev.assign(n, {0, 0});
    acc_dev.assign(n, {0, 0});
    for (const Scrolled& s : scrolls) {
      own[s.box] = s.offset;
      own_dev[s.box] = s.device;
    }
    // Offsets accumulate from the nearest scroll container.
    for (std::size_t i = 0; scrolled && i < n && i < base.infos.size(); ++i)
      if (const auto& p = base.infos[i].containing; p && *p < i) {
        // One forward pass is enough because a containing box has a lower index than its content.
        // With scroller A at 10 holding scroller B at 5, `acc` is 0 for A, 10 for B and 15 for a
        // box inside B.
        acc[i] = {acc[*p].first + own[*p].first, acc[*p].second + own[*p].second};
        acc_dev[i] = {acc_dev[*p].first + own_dev[*p].first, acc_dev[*p].second + own_dev[*p].second};
      }
    // Anchored popups move next to their anchors with their whole subtree.
    anchored::position(tree, doc, base.width, base.height, snap, scale, acc, acc_dev);
  }
  // Gives the shift of the box itself, without the scroll it applies to its own content.
  const auto offset_of = [&](std::size_t b) { return any_offset ? acc[b] : Off{0, 0}; };

  // Only what moves is written: the rest stays shared with the first pass.
  for (std::size_t i = 0; any_offset && i < n; ++i) {
    // Asking for an editable box copies its shared chunk, so boxes that stay in place must be
    // passed over before `edit`.
    if (!moves(acc[i])) continue;
    LayoutBox& box = tree.boxes.edit(i);
    move(box.rect, acc[i]);
    for (Rect& f : box.fragments) move(f, acc[i]);
  }
  // A viewport moves with the scrollers around it but not with its own scroll, hence `offset_of`
  // without `own`.
  for (auto& [node, info] : tree.scroll_infos)
    if (info.box_index < n) move(info.viewport, offset_of(info.box_index));

  PaintGeom geom;
  // Without offsets this is still one zero per box, so later code can index it freely.
  geom.box_offsets = any_offset ? acc_dev : std::vector<Dev>(n);
  const std::vector<Dev>& dev_of = geom.box_offsets;
  const std::size_t texts = tree.text_boxes.size();
  // Refers to `acc`, `own` and the tree's text boxes rather than copying them, so the offsets must
  // be final by this point.
  const TextOffsets text_offsets{tree.text_boxes, texts, acc, own, any_offset};
  geom.text_offsets.reserve(texts + base.fields.size());
  geom.marks.reserve(texts + base.fields.size());
  // The first pass's text boxes hold no marks (they are this pass's): each starts with none.
  geom.marks.resize(texts);
#ifndef NDEBUG
  for (const text::TextBox& t : base.tree.text_boxes)
    if (!t.marks.empty()) stop("the first pass's text boxes hold no marks");
#endif
  if (!any_offset) {
    geom.text_offsets.resize(texts);
  } else {
    // Every text box's entry is read: asked for some boxes ahead, so that the loop waits on
    // memory once per stretch rather than once per box.
    constexpr std::size_t AHEAD = 12;
    for (std::size_t k = 0; k < texts; ++k) {
      if (k + AHEAD < texts) __builtin_prefetch(&tree.text_boxes[k + AHEAD]);
      const unsigned e = tree.text_boxes[k].entry;
      Dev dev{0, 0};
      // The device pixel counterpart of `TextOffsets`: the entry's offset plus its own scroll, and
      // zero for an entry without a box.
      if (e < n) dev = {acc_dev[e].first + own_dev[e].first, acc_dev[e].second + own_dev[e].second};
      if (const Off off = text_offsets[k]; moves(off)) tree.text_boxes.edit(k).translate(-off.first, -off.second);
      geom.text_offsets.push_back(dev);
    }
  }

  add_marks(base.tree, tree, geom, state.marks, text_offsets);

  // Carets of the focused editing host, at the focus end of each of its ranges.
  for (const range::TextRange& r : state.marks.edit_ranges) {
    // Asked of the base tree, so the rectangle is unscrolled and gets its offset below.
    const auto rect = base.tree.caret_rect(r.focus_node, r.focus_offset);
    const auto owner = base.tree.caret_owner(r.focus_node);
    if (!rect || !owner || owner->box_index >= n) continue;
    const bool in_text = owner->kind == geometry::CaretOwner::Kind::Text;
    if (in_text && owner->text_box >= text_offsets.size()) continue;
    Caret c{r.focus_node, owner->box_index, 1.0f, 0.0f, rect->x, rect->y, rect->height,
            tree.boxes[owner->box_index].style().color};
    // A caret in text moves with that text, including the box's own scroll; a caret placed on a
    // box moves with the box alone. The geometry keeps the unscrolled caret with its device
    // offset, and the tree gets the shifted one.
    geom.carets.emplace_back(c, in_text ? geom.text_offsets[owner->text_box] : dev_of[owner->box_index]);
    const Off o = in_text ? text_offsets[owner->text_box] : offset_of(owner->box_index);
    c.x -= o.first;
    c.y -= o.second;
    tree.carets.push_back(c);
  }

  // Control states.
  for (const std::size_t i : base.controls) {
    if (i >= n) continue;
    const ControlPaint& was = tree.boxes[i].control;
    const NodeId node = tree.boxes[i].node;
    // Changed on a copy and compared at the end, so a control whose state is the same keeps
    // sharing its chunk with the first pass.
    ControlPaint c = was;
    if (c.kind == 1) {
      c.fraction = range_position(doc, state, node);
      c.rtl = input::slider::rtl(doc, node);
    } else if (c.kind == 4 || c.kind == 5) {
      c.checked = is_checked(doc, state, node);
    } else if (c.kind == 6) {
      // At most one select is open, so each select compares its node with that one.
      c.open = state.open_select && state.open_select->node == node;
    }
    if (c != was) tree.boxes.edit(i).control = c;
  }

  // Fields.
  Fields fields{doc, state, text, {}, {}, {}};
  for (const auto& [box, kind] : base.fields) {
    if (box >= n || box >= base.infos.size()) continue;
    const BoxInfo& info = base.infos[box];
    fields.add_field(info.node, box, generated_style(styles, info.node, info.pseudo), kind,
                     text_paint(base.infos, styles, box).second);
  }

  // Canvases: the surface record of each canvas element, and its fallback text as a field. The
  // same walk finds the svg roots (one look-up of each box's element a frame).
  tree.canvases.clear();
  std::vector<std::size_t> svg_roots;
  for (const std::size_t b : base.canvas_svg) {
    if (b >= n) continue;
    const NodeId node = tree.boxes[b].node;
    const document::Node* dn = doc.node(node);
    const document::Element* e = dn ? dn->element() : nullptr;
    // Collected here and used near the end, where the scenes are built.
    if (e && e->svg && e->name == "svg") svg_roots.push_back(b);
    if (!e || e->svg || e->name != "canvas") continue;
    const auto pad = b < base.paddings.size() ? base.paddings[b] : std::array<float, 4>{};
    tree.canvases.insert_or_assign(
        b, surfaces::canvas::CanvasBox::make(e->attribute("surface"), {pad[0], pad[1], pad[2], pad[3]}));
    // Joins the list of form fields, so the loop below lays it out like any other control text,
    // without caret or selection.
    if (std::string fallback = surfaces::canvas::fallback(doc, node); !fallback.empty()) {
      const style::ComputedStyle& s = tree.boxes[b].style();
      fields.fields.push_back({std::nullopt, std::nullopt,
                               text::TextItem::control(node, static_cast<unsigned>(b), fallback, s, s.color, false,
                                                       false, text)});
    }
  }

  if (text) text->control_cache().sweep();

  // Control text, laid out in the unscrolled content box.
  for (Field& f : fields.fields) {
    const std::size_t b = f.item.entry;
    if (b >= n || b >= base.paddings.size()) continue;
    // Taken from the base tree, since `tree` already holds the moved rectangle. The offset is
    // applied once, after the text is laid out.
    const LayoutBox& box = base.tree.boxes[b];
    const auto& pad = base.paddings[b];
    // Borders and paddings are indexed top, right, bottom, left. A box 200 wide with borders of 2
    // and paddings of 5 has a padding box 196 wide and a content box 186 wide; widths and heights
    // stop at 0.
    Rect padding{box.rect.x + box.border[3], box.rect.y + box.border[0],
                 std::max(box.rect.width - box.border[3] - box.border[1], 0.0f),
                 std::max(box.rect.height - box.border[0] - box.border[2], 0.0f)};
    Rect content{padding.x + pad[3], padding.y + pad[0], std::max(padding.width - pad[3] - pad[1], 0.0f),
                 std::max(padding.height - pad[0] - pad[2], 0.0f)};
    const style::ComputedStyle& s = box.style();
    const bool textarea = box.control.kind == 3;
    // The width a scrollbar takes from the text. Overlay bars and bars that are never visible take
    // none.
    const float bar = s.scrollbar.width > 0 && !s.scrollbar.overlay &&
                              s.scrollbar.visibility != style::scrollbar::ScrollbarVisibility::Never
                          ? s.scrollbar.width
                          : 0.0f;
    bool narrowed = false;
    auto narrow = [&] {
      content.width = std::max(content.width - bar, 0.0f);
      padding.width = std::max(padding.width - bar, 0.0f);
      narrowed = true;
    };
    if (tree.canvases.count(b)) padding = content;  // a canvas's fallback stays in its content box
    // With `Scroll` the bar's room is taken before the first layout, whether or not the text
    // overflows.
    if (textarea && s.overflow_y == style::Overflow::Scroll) narrow();
    text::ControlFinished done = f.item.finish_control_cached(text, content, padding, f.caret, f.selection);
    auto text_height = [](const text::TextBox& t) {
      // Measured from the top of the first line to the bottom of the last, so it does not depend
      // on where the text starts.
      return t.lines.empty() ? 0.0f : t.lines.back().y + t.lines.back().height - t.lines.front().y;
    };
    // With `Auto` the text is first tried at full width and laid out again beside the bar if it is
    // too tall. Narrower lines can wrap further, so heights are read from the second result.
    if (textarea && s.overflow_y == style::Overflow::Auto && text_height(done.box) > content.height) {
      narrow();
      done = f.item.finish_control_cached(text, content, padding, f.caret, f.selection);
    }
    if (textarea && s.overflow_y != style::Overflow::Visible) {
      const float lines_h = text_height(done.box);
      const float height = std::max(content.height, lines_h);
      // How far the finished text already starts above the content box. It serves as the scroll
      // offset when the state holds none for this node.
      const float above = done.box.lines.empty() ? 0.0f : std::max(0.0f, content.y - done.box.lines.front().y);
      float offset = above;
      if (auto it = state.scroll.find(box.node); it != state.scroll.end()) offset = it->second.second;
      const float max = std::max(0.0f, height - content.height);
      offset = clamp_offset(offset, max);
      if (snap) offset = snap_offset(offset, max, scale, nullptr);
      // The shift from where the text is to where the offset wants it. With `above` 30 and an
      // offset of 50, `dy` is -20 and the lines move up by 20.
      const float dy = above - offset;
      if (dy != 0) {
        // Lines, baselines, glyphs, underlines, marks, selection and caret must all take the same
        // shift, or they would part from each other. `gather_ink` runs after the lines and marks
        // have moved.
        for (text::LineBox& l : done.box.lines) {
          l.y += dy;
          l.baseline += dy;
          l.glyph_offset.second += dy;
          for (auto& u : l.underlines) u.y += dy;
        }
        for (text::Mark& m : done.box.marks) m.rect.y += dy;
        if (done.box.control)
          for (Rect& r : done.box.control->selection_rects) r.y += dy;
        text::gather_ink(done.box);
        if (done.caret) done.caret->y += dy;
      }
      // Drops a caret scrolled wholly above or below the content box; one that is partly inside
      // stays.
      if (done.caret && !(done.caret->y + done.caret->height > content.y && done.caret->y < content.y + content.height))
        done.caret.reset();
      // Enters the text area among the scroll containers. The viewport moves with the surrounding
      // scrollers, while the offset here is the text area's own.
      ScrollInfo info;
      info.viewport = content;
      move(info.viewport, offset_of(b));
      info.offset = {0, offset};
      info.content = {content.width, height};
      info.box_index = b;
      info.bar_width = s.scrollbar.width;
      info.hit_width = s.scrollbar.hit_width;
      info.overlay = s.scrollbar.overlay;
      // Provisional: the bar visibility loop at the end covers this entry too and sets the flag
      // from the style and the state.
      info.bars_shown = true;
      // With `Auto`, `narrowed` tells that the text overflowed. It is set even when the bar takes
      // no width, so an overlay bar is counted too.
      info.vertical = (s.overflow_y == style::Overflow::Scroll || narrowed) &&
                      s.scrollbar.visibility != style::scrollbar::ScrollbarVisibility::Never && s.scrollbar.width > 0;
      info.scroll_y = s.overflow_y == style::Overflow::Auto || s.overflow_y == style::Overflow::Scroll;
      tree.scroll_infos[box.node] = info;
    }
    if (done.caret) {
      Caret c{done.box.node, b, 1.0f, 0.0f, done.caret->x, done.caret->y, done.caret->height, s.color};
      // The geometry gets the unscrolled caret before `c` is shifted for the tree.
      geom.caret = c;
      c.x -= offset_of(b).first;
      c.y -= offset_of(b).second;
      tree.caret = c;
    }
    // Copied before the move below, so that the geometry keeps the control text at its unscrolled
    // place.
    geom.control_text.push_back(done.box);
    text::TextBox moved = std::move(done.box);
    if (const Off o = offset_of(b); moves(o)) moved.translate(-o.first, -o.second);
    // The size before the push is the new box's index, so this line has to precede `push_back`.
    tree.text_box_of.edit()[moved.node] = tree.text_boxes.size();
    tree.text_boxes.push_back(std::move(moved));
    // Offsets and marks grow in step with `tree.text_boxes`, which keeps one index valid for all
    // three. The box's offset is enough here, because a text area's own scroll is already in its
    // line positions.
    geom.text_offsets.push_back(dev_of[b]);
    geom.marks.emplace_back();
  }

  // Select popups.
  tree.popups.clear();
  // The copied tree may carry a popup; it is cleared so that one closed since does not remain.
  tree.open_popup.reset();
  for (PopupRows& rows : fields.lists)
    if (rows.box_index < n) {
      const NodeId node = tree.boxes[rows.box_index].node;
      tree.popups[node] = finish_popup(tree, rows, text, base.width, base.height);
    }
  if (fields.open && fields.open->box_index < n)
    tree.open_popup = finish_popup(tree, *fields.open, text, base.width, base.height);

  // SVG: a scene for every svg root, built for its content box; then the boxes showing SVG assets.
  svg::scene::ImageAssets images(tree.images.begin(), tree.images.end());
  for (const std::size_t b : svg_roots) {
    const NodeId node = tree.boxes[b].node;
    // A node can be found at more than one box; the scene is built just for the box that `box_of`
    // names.
    if (!tree.box_of.count(node) || tree.box_of.at(node) != b) continue;
    // The scene needs the size alone, so the unscrolled rectangle will do.
    const Rect c = base.tree.boxes[b].range_rect();
    tree.scenes[node] = std::make_shared<const svg::scene::Scene>(svg::scene::Scene::build_with_assets(
        doc, styles, node, svg::SvgLimits{}, text, images, c.width, c.height));
  }
  // The walk over all boxes is spared when the tree has no SVG assets.
  if (!tree.svg_assets.empty())
    for (std::size_t b = 0; b < n; ++b) {
      const NodeId node = tree.boxes[b].node;
      auto asset = tree.svg_assets.find(node);
      if (asset == tree.svg_assets.end() || !asset->second) continue;
      const Rect c = base.tree.boxes[b].range_rect();
      auto scene = std::make_shared<const svg::scene::Scene>(
          asset->second->scene(node, tree.boxes[b].style().object_fit, text, c.width, c.height));
      // Both maps share one scene object, so the second assignment may move the pointer.
      tree.image_scenes[node] = scene;
      tree.scenes[node] = std::move(scene);
    }

  // Bar visibility.
  for (auto& [node, info] : tree.scroll_infos) {
    if (info.box_index >= n) continue;
    using V = style::scrollbar::ScrollbarVisibility;
    // `Always` and `Never` come from the style alone. Otherwise the bars show while the state
    // lists the node in `bars_shown`.
    switch (tree.boxes[info.box_index].style().scrollbar.visibility) {
      case V::Always: info.bars_shown = true; break;
      case V::Never: info.bars_shown = false; break;
      default: info.bars_shown = state.bars_shown.count(node) > 0;
    }
  }
  return {std::move(tree), std::move(geom)};
}

}  // namespace ulvo::layout::base
