// The first layout pass.
#include "ulvo/layout/base.hpp"

#include <algorithm>
#include <cmath>

#include "builder.hpp"
#include "lists.hpp"
#include "ulvo/layout/anchored.hpp"
#include "ulvo/text/box.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout::base {

using document::NodeId;

const style::ComputedStyle& generated_style(const style::StyleMap& styles, NodeId node, std::uint8_t pseudo) {
  const style::ComputedStyle* s = styles.get(node);
  if (!s) return style::ComputedStyle::shared_default();
  if (pseudo == 0 && s->before) return *s->before;
  if (pseudo == 1 && s->after) return *s->after;
  return *s;
}

namespace {

std::uint32_t word(style::Color c) {
  return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
         (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24);
}

text::Rgba rgba(std::uint32_t w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}

}  // namespace

std::pair<std::uint32_t, bool> text_paint(const std::vector<BoxInfo>& infos, const style::StyleMap& styles,
                                          std::size_t index) {
  const BoxInfo& info = infos.at(index);
  const style::ComputedStyle& own = generated_style(styles, info.node, info.pseudo);
  bool underline = false;
  for (std::optional<std::size_t> i = index; i;) {
    const BoxInfo& at = infos.at(*i);
    if (generated_style(styles, at.node, at.pseudo).text_decoration_line == style::TextDecorationLine::Underline) {
      underline = true;
      break;
    }
    if (at.kind > 1) break;
    i = at.parent;
  }
  return {word(own.color), underline};
}

namespace {

// The document order of every node from the root, kept for the last document revision seen on
// this thread (a revision names one state of one document).
std::shared_ptr<const IdMap<std::uint32_t>> document_order(const document::Document& doc, NodeId root) {
  struct Kept {
    std::uint64_t instance = 0;
    std::uint64_t revision = 0;
    NodeId root;
    std::shared_ptr<const IdMap<std::uint32_t>> order;
  };
  thread_local Kept kept;
  if (kept.order && kept.instance == doc.instance() && kept.revision == doc.revision().value && kept.root == root)
    return kept.order;
  auto order = std::make_shared<IdMap<std::uint32_t>>();
  std::uint32_t n = 0;
  for (document::Walk walk = doc.walk_from(root); auto id = walk.next();) (*order)[*id] = n++;
  kept = Kept{doc.instance(), doc.revision().value, root, order};
  return order;
}

float px_or_zero(const style::Length& l) { return l.is_px() ? l.value : 0.0f; }

bool content_box(const style::ComputedStyle& s) { return s.box_sizing == style::BoxSizing::ContentBox; }

struct Pass {
  Builder& b;
  engine::View view;
  float width;
  float height;
  std::size_t root;
  std::vector<std::optional<float>> recorded;
  std::size_t ratio_passes = 0;
  std::size_t width_passes = 0;
  std::size_t bound = 1;

  bl::Layout& layout(std::size_t node) { return b.tree.layout(node); }

  const style::ComputedStyle& entry_style(const Entry& e) const { return generated_style(b.styles, e.node, e.pseudo); }

  void atomics() {
    for (std::size_t k = 0; k < b.atomics.size(); ++k) {
      const Atomic& a = b.atomics[k];
      view.layout_root(a.node, {bl::AvailableSpace::min_content(), bl::AvailableSpace::max_content()});
      const bl::Size<float> min = layout(a.node).size;
      view.layout_root(a.node, {bl::AvailableSpace::max_content(), bl::AvailableSpace::max_content()});
      const bl::Size<float> max = layout(a.node).size;
      text::inline_::AtomicItem& item = b.inlines[a.content].atomics[a.atomic];
      if (recorded[k]) {
        const float rec = *recorded[k];
        view.layout_root(a.node, {bl::AvailableSpace::definite(rec), bl::AvailableSpace::max_content()});
        const bl::Style kept = b.tree.node(a.node).style;
        if (kept.size.width.is_auto()) {
          float w = std::fmax(rec - item.margin_left - item.margin_right, 0.0f);
          w = std::fmax(w, min.width);
          w = std::fmin(w, std::fmax(max.width, min.width));
          if (kept.box_sizing == bl::BoxSizing::ContentBox) {
            const bl::Layout& l = layout(a.node);
            w -= l.padding.left + l.padding.right + l.border.left + l.border.right;
          }
          w = std::fmax(w, 0.0f);
          bl::Style sized = kept;
          sized.size.width = bl::Dimension::length(w);
          b.tree.set_style(a.node, sized);
          view.layout_root(a.node, {bl::AvailableSpace::definite(rec), bl::AvailableSpace::max_content()});
          b.tree.set_style(a.node, kept);
        }
      }
      const bl::Size<float> laid = layout(a.node).size;
      const std::array<std::pair<float, float>, 3> sizes{
          {{laid.width, laid.height}, {min.width, min.height}, {max.width, max.height}}};
      if (sizes != item.sizes) {
        item.sizes = sizes;
        b.tree.clear_cache(b.run_leaves.at(a.content));
      }
    }
  }

  bool ratios(bool changed) {
    for (const Entry& e : b.entries) {
      const style::ComputedStyle& s = entry_style(e);
      if (!s.aspect_ratio || e.pos.kind == Pos::Kind::Inline) continue;
      const document::Node* n = b.doc.node(e.node);
      const document::Element* el = n ? n->element() : nullptr;
      if (!el || el->svg || el->name == "img" || el->name == "canvas") continue;
      const float r = *s.aspect_ratio;
      const std::size_t node = e.pos.node;
      const bl::Layout& l = layout(node);
      bl::Style es = b.tree.node(node).style;
      if (!s.width.is_auto() && !s.height.is_auto()) continue;
      if (!s.height.is_auto()) {
        const float pb = content_box(s) ? l.padding.top + l.padding.bottom + l.border.top + l.border.bottom : 0.0f;
        const bl::Dimension w = bl::Dimension::length(r * std::fmax(l.size.height - pb, 0.0f));
        if (es.size.width == w) continue;
        es.size.width = w;
      } else {
        const float pb = content_box(s) ? l.padding.left + l.padding.right + l.border.left + l.border.right : 0.0f;
        const bl::Dimension h = bl::Dimension::length(std::fmax(l.size.width - pb, 0.0f) / r);
        if (es.size.height == h) continue;
        es.size.height = h;
      }
      b.tree.set_style(node, es);
      changed = true;
    }
    return changed;
  }

  bool widths(bool changed) {
    for (std::size_t k = 0; k < b.atomics.size(); ++k) {
      const float w = layout(b.run_leaves.at(b.atomics[k].content)).size.width;
      if (!recorded[k] || std::fabs(*recorded[k] - w) > 0.5f) {
        recorded[k] = w;
        changed = true;
      }
    }
    return changed;
  }

  static bl::Overflow converted(style::Overflow o) {
    if (o == style::Overflow::Visible) return bl::Overflow::Visible;
    return o == style::Overflow::Scroll ? bl::Overflow::Scroll : bl::Overflow::Hidden;
  }

  bool scrollers(bool changed) {
    for (Scroller& sc : b.scrollers) {
      const bl::Layout& l = layout(sc.node);
      bool fresh = false;
      if (sc.overflow_y == style::Overflow::Auto && !sc.forced_vertical &&
          l.content_size.height > (l.size.height - l.border.top - l.border.bottom - l.scrollbar_size.height) + 0.5f) {
        sc.forced_vertical = true;
        fresh = true;
      }
      if (sc.overflow_x == style::Overflow::Auto && !sc.forced_horizontal &&
          l.content_size.width > (l.size.width - l.border.left - l.border.right - l.scrollbar_size.width) + 0.5f) {
        sc.forced_horizontal = true;
        fresh = true;
      }
      if (!fresh) continue;
      bl::Style es = b.tree.node(sc.node).style;
      es.overflow.x = sc.forced_horizontal ? bl::Overflow::Scroll : converted(sc.overflow_x);
      es.overflow.y = sc.forced_vertical ? bl::Overflow::Scroll : converted(sc.overflow_y);
      b.tree.set_style(sc.node, es);
      changed = true;
    }
    return changed;
  }

  // Anchors of popups as wide as their anchor, with the entry that gives the width: the
  // element's ::after box, else its ::before box, else its own.
  IdMap<Pos> anchor_pos;

  void collect_anchor_widths() {
    IdMap<bool> wanted;
    for (const auto& [entry, node] : b.top_layer) {
      const NodeId popup = b.entries[entry].node;
      const auto anchor = b.anchors.find(popup);
      const auto w = b.doc.attribute(popup, "popup-width");
      if (anchor != b.anchors.end() && w && *w == "anchor") wanted[anchor->second] = true;
    }
    if (wanted.empty()) return;
    for (const Entry& e : b.entries)
      if (wanted.count(e.node)) anchor_pos[e.node] = e.pos;
  }

  float anchor_width(const Pos& pos) {
    switch (pos.kind) {
      case Pos::Kind::Box:
      case Pos::Kind::TopLayer:
      case Pos::Kind::Atomic: return layout(pos.node).size.width;
      case Pos::Kind::Inline: {
        const bl::Layout& leaf = layout(b.run_leaves.at(pos.content));
        const text::inline_::Finished f =
            text::inline_::finish(b.inlines.at(pos.content), b.text, Rect{0, 0, leaf.size.width, leaf.size.height});
        return pos.item < f.placement.boxes.size() ? f.placement.boxes[pos.item].first.width : 0.0f;
      }
    }
    return 0;
  }

  // A length against a basis, held within 0 … basis; auto is `automatic`.
  static float bounded(const style::Length& l, float basis, float automatic) {
    return std::fmin(std::fmax(resolve_length(l, basis).value_or(automatic), 0.0f), basis);
  }

  // An anchored popup's limits: its minimum and maximum sizes within the viewport, and the
  // anchor's width when the popup asks for it.
  void popup_style(std::size_t entry, std::size_t node) {
    const NodeId popup = b.entries[entry].node;
    const style::ComputedStyle& s = b.style_of(popup);
    bl::Style es = b.tree.node(node).style;
    es.max_size = {bl::Dimension::length(bounded(s.max_width, width, width)),
                   bl::Dimension::length(bounded(s.max_height, height, height))};
    es.min_size = {bl::Dimension::length(bounded(s.min_width, width, 0)),
                   bl::Dimension::length(bounded(s.min_height, height, 0))};
    if (const auto w = b.doc.attribute(popup, "popup-width"); w && *w == "anchor")
      if (const auto anchor = b.anchors.find(popup); anchor != b.anchors.end())
        if (const auto pos = anchor_pos.find(anchor->second); pos != anchor_pos.end()) {
          es.box_sizing = bl::BoxSizing::BorderBox;
          es.size.width = bl::Dimension::length(std::fmin(anchor_width(pos->second), width));
        }
    b.tree.set_style(node, es);
  }

  void settle() {
    const bl::Size<bl::AvailableSpace> room{bl::AvailableSpace::definite(width), bl::AvailableSpace::definite(height)};
    // Dialogs and popups of no known kind first: an anchored popup may take its width from them.
    std::vector<std::pair<std::size_t, std::size_t>> roots, popups;
    for (const auto& root_entry : b.top_layer)
      (anchored::kind(b.doc, b.entries[root_entry.first].node) == anchored::NO_POPUP ? roots : popups)
          .push_back(root_entry);
    collect_anchor_widths();
    bool changed = false;
    do {
      atomics();
      view.layout_root(root, room);
      for (const auto& [entry, node] : roots) view.layout_root(node, room);
      for (const auto& [entry, node] : popups) {
        popup_style(entry, node);
        view.layout_root(node, room);
      }
      changed = false;
      if (ratio_passes < bound) {
        changed = ratios(changed);
        ++ratio_passes;
      }
      if (width_passes < bound) {
        changed = widths(changed);
        if (changed) ++width_passes;
      }
      changed = scrollers(changed);
    } while (changed);
  }
};

}  // namespace

BaseLayout build_base(const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
                      const IdMap<bool>& details_open, const assets::ImageStore* images, float width, float height) {
  const std::optional<NodeId> root = doc.root();
  if (!root) return BaseLayout::empty(width, height);
  if (const document::Node* n = doc.node(*root); n && n->element() && !n->element()->svg &&
                                                 n->element()->name == "div" && n->element()->attribute("popup"))
    return BaseLayout::empty(width, height);

  Builder b(doc, styles, text, details_open, images);
  const std::optional<std::size_t> root_node = b.build_block(*root, std::nullopt, true, false);
  if (!root_node) return BaseLayout::empty(width, height);

  Pass pass{b, engine::View(b.tree, b.inlines, text), width, height, *root_node, {}, 0, 0, 1};
  pass.recorded.resize(b.atomics.size());
  {
    std::vector<std::size_t> depth(b.entries.size(), 1);
    std::size_t deepest = 1;
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
      if (b.entries[i].parent) depth[i] = depth[*b.entries[i].parent] + 1;
      deepest = std::max(deepest, depth[i]);
    }
    pass.bound = deepest + 1;
  }
  pass.settle();

  BaseLayout out;
  out.width = width;
  out.height = height;
  LayoutTree& tree = out.tree;
  const std::size_t count = b.entries.size();
  // Each entry's style, looked up once.
  std::vector<const style::ComputedStyle*> entry_styles(count);
  for (std::size_t i = 0; i < count; ++i)
    entry_styles[i] = &generated_style(styles, b.entries[i].node, b.entries[i].pseudo);

  // Box information.
  out.infos.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = b.entries[i];
    BoxInfo info;
    info.parent = e.parent;
    info.node = e.node;
    info.pseudo = e.pseudo;
    switch (e.pos.kind) {
      case Pos::Kind::Box:
        info.kind = 0;
        if (e.parent) {
          const bool absolute = entry_styles[i]->position == style::Position::Absolute;
          info.containing = absolute ? containing_block(b.entries, styles, e.parent) : e.parent;
        }
        break;
      case Pos::Kind::Inline: info.kind = 1, info.containing = e.parent; break;
      case Pos::Kind::Atomic: info.kind = 2, info.containing = e.parent; break;
      case Pos::Kind::TopLayer: info.kind = 3; break;
    }
    out.infos.push_back(info);
  }

  // Paint of the inline contents (as `text_paint`, over the styles looked up above).
  auto paint_of = [&](std::size_t index) {
    bool underline = false;
    for (std::optional<std::size_t> i = index; i;) {
      const BoxInfo& at = out.infos.at(*i);
      if (entry_styles[*i]->text_decoration_line == style::TextDecorationLine::Underline) {
        underline = true;
        break;
      }
      if (at.kind > 1) break;
      i = at.parent;
    }
    return std::pair<std::uint32_t, bool>{word(entry_styles.at(index)->color), underline};
  };
  for (text::inline_::InlineContent& c : b.inlines) {
    const style::Color colour = entry_styles.at(c.entry)->color;
    c.colour = {colour.r, colour.g, colour.b, colour.a};
    for (text::inline_::Piece& p : c.pieces) {
      if (p.kind != text::inline_::Piece::Kind::Text) continue;
      const auto [w, underline] = paint_of(p.entry);
      if (p.colour != rgba(w)) p.colour = rgba(w);
      if (p.underline != underline) p.underline = underline;
    }
  }

  // Boxes, then the contents they own.
  std::vector<std::vector<std::size_t>> owned(count);
  for (std::size_t k = 0; k < b.inlines.size(); ++k) owned.at(b.inlines[k].entry).push_back(k);
  std::vector<std::optional<text::inline_::Placement>> placements(b.inlines.size());
  std::vector<bool> taken(b.inlines.size(), false);
  std::vector<std::optional<std::size_t>> scroller_of(count);
  for (std::size_t k = 0; k < b.scrollers.size(); ++k) scroller_of[b.scrollers[k].entry] = k;
  tree.boxes.reserve(count);
  tree.box_of.reserve(count);
  tree.text_box_of.reserve(b.inlines.size());
  out.paddings.reserve(count);
  out.contexts.reserve(b.inlines.size());

  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = b.entries[i];
    const style::ComputedStyle& s = *entry_styles[i];
    // Made in place: the computed style is copied once.
    LayoutBox& box = tree.boxes.emplace_back();
    box.parent = e.parent;
    box.style = s;
    box.control = ControlPaint::of(e.control, e.flag, e.value);
    box.node = e.node;
    box.end = e.end;
    std::array<float, 4> padding{};
    auto from_engine = [&](std::size_t node, float x, float y) {
      const bl::Layout& l = b.tree.layout(node);
      box.rect = Rect{x, y, l.size.width, l.size.height};
      box.border = {l.border.top, l.border.right, l.border.bottom, l.border.left};
      padding = {l.padding.top, l.padding.right, l.padding.bottom, l.padding.left};
    };
    switch (e.pos.kind) {
      case Pos::Kind::Box: {
        const bl::Layout& l = b.tree.layout(e.pos.node);
        float x = l.location.x, y = l.location.y;
        if (const auto& c = out.infos[i].containing) {
          x += tree.boxes[*c].rect.x;
          y += tree.boxes[*c].rect.y;
        }
        from_engine(e.pos.node, x, y);
        break;
      }
      case Pos::Kind::TopLayer: {
        const bl::Layout& l = b.tree.layout(e.pos.node);
        from_engine(e.pos.node, l.location.x, l.location.y);
        break;
      }
      case Pos::Kind::Atomic: {
        const auto& placement = placements.at(e.pos.content);
        const auto origin = placement ? placement->atomics.at(e.pos.item) : std::pair<float, float>{0, 0};
        from_engine(e.pos.node, origin.first, origin.second);
        break;
      }
      case Pos::Kind::Inline: {
        const auto& placement = placements.at(e.pos.content);
        if (placement && e.pos.item < placement->boxes.size()) {
          box.rect = placement->boxes[e.pos.item].first;
          box.fragments = placement->boxes[e.pos.item].second;
        }
        box.border = {s.border_width.top, s.border_width.right, s.border_width.bottom, s.border_width.left};
        padding = {px_or_zero(s.padding.top), px_or_zero(s.padding.right), px_or_zero(s.padding.bottom),
                   px_or_zero(s.padding.left)};
        break;
      }
    }
    if (e.pseudo == 2) tree.box_of[e.node] = i;
    out.paddings.push_back(padding);
    const LayoutBox& made = box;

    if (const auto& k = scroller_of[i]) {
      const Scroller& sc = b.scrollers[*k];
      const bl::Layout& l = b.tree.layout(sc.node);
      ScrollInfo info;
      const bool bars = s.scrollbar.width > 0 && s.scrollbar.visibility != style::scrollbar::ScrollbarVisibility::Never;
      info.vertical = bars && (s.overflow_y == style::Overflow::Scroll || sc.forced_vertical);
      info.horizontal = bars && (s.overflow_x == style::Overflow::Scroll || sc.forced_horizontal);
      const float reserve_w = info.vertical && !s.scrollbar.overlay ? s.scrollbar.width : 0.0f;
      const float reserve_h = info.horizontal && !s.scrollbar.overlay ? s.scrollbar.width : 0.0f;
      const float left = made.border[3], top = made.border[0];
      info.viewport = Rect{made.rect.x + left, made.rect.y + top,
                           std::fmax(std::fmax(made.rect.width - left - made.border[1], 0.0f) - reserve_w, 0.0f),
                           std::fmax(std::fmax(made.rect.height - top - made.border[2], 0.0f) - reserve_h, 0.0f)};
      info.content = {std::fmax(l.content_size.width, info.viewport.width),
                      std::fmax(l.content_size.height, info.viewport.height)};
      info.box_index = i;
      info.bar_width = s.scrollbar.width;
      info.hit_width = s.scrollbar.hit_width;
      info.overlay = s.scrollbar.overlay;
      info.bars_shown = true;
      info.scroll_x = s.overflow_x == style::Overflow::Auto || s.overflow_x == style::Overflow::Scroll;
      info.scroll_y = s.overflow_y == style::Overflow::Auto || s.overflow_y == style::Overflow::Scroll;
      tree.scroll_infos[e.node] = info;
    }

    for (std::size_t k : owned[i]) {
      if (taken[k]) stop("each context finishes once");
      taken[k] = true;
      const bl::Layout& leaf = b.tree.layout(b.run_leaves.at(k));
      const Rect rect{made.rect.x + leaf.location.x, made.rect.y + leaf.location.y, leaf.size.width, leaf.size.height};
      text::inline_::Finished f = text::inline_::finish(b.inlines[k], text, rect);
      placements[k] = std::move(f.placement);
      Context ctx;
      ctx.rect = rect;
      if (f.box) {
        const std::size_t at = tree.text_boxes.size();
        for (NodeId node : b.inlines[k].nodes) tree.text_box_of[node] = at;
        tree.text_boxes.push_back(std::move(*f.box));
        ctx.text_box = at;
      }
      ctx.content = std::move(b.inlines[k]);
      out.contexts.push_back(std::move(ctx));
    }
  }

  // The top layer: dialogs in the builder's order.
  for (const auto& [entry, node] : b.top_layer) {
    const document::Node* n = doc.node(b.entries[entry].node);
    if (n && n->element() && !n->element()->svg && n->element()->name == "dialog") tree.top_layer.push_back(entry);
  }
  for (const auto& [entry, node] : b.top_layer) {
    const NodeId popup = b.entries[entry].node;
    const std::uint8_t kind = anchored::kind(doc, popup);
    if (const auto anchor = b.anchors.find(popup); anchor != b.anchors.end() && kind != anchored::NO_POPUP)
      tree.anchored.push_back(anchored::AnchoredPopup{entry, anchor->second, kind});
  }
  anchored::order(tree, doc);

  // Images.
  for (const auto& [entry, image] : b.images) {
    const auto& p = out.paddings[entry];
    tree.image_boxes[entry] = assets::ImageBox{image, p[0], p[1], p[2], p[3]};
  }
  for (const auto& [entry, asset] : b.svg_images) tree.svg_assets[b.entries[entry].node] = asset;
  if (images)
    for (const auto& [name, image] : images->rasters()) tree.images[name] = image;

  // First baselines: (top y, baseline) of the first line, carried up to the ancestors.
  std::vector<std::optional<std::pair<float, float>>> baselines(count);
  auto offer = [&](std::size_t box, std::pair<float, float> pair) {
    if (!baselines[box] || pair.first < baselines[box]->first) baselines[box] = pair;
  };
  for (const text::TextBox& t : tree.text_boxes) {
    if (t.is_control || t.lines.empty() || t.entry >= count) continue;
    offer(t.entry, {t.lines[0].y, t.lines[0].baseline});
  }
  for (std::size_t i = count; i-- > 0;) {
    if (!baselines[i] || !b.entries[i].parent) continue;
    const Entry& e = b.entries[i];
    if (e.pos.kind == Pos::Kind::Box && entry_styles[i]->position == style::Position::Absolute)
      continue;
    offer(*e.parent, *baselines[i]);
  }

  tree.order = document_order(doc, *root);

  lists::install(doc, styles, tree, out.paddings, baselines, text);

  if (text) text->shape_cache().sweep();

  for (const auto& [entry, kind] : b.controls) {
    out.fields.emplace_back(entry, kind);
    if (kind == 1 || kind == 2 || kind == 3) {
      const NodeId node = b.entries[entry].node;
      std::array<std::optional<std::string>, 4> attrs;
      const char* names[4] = {"type", "size", "cols", "rows"};
      for (std::size_t k = 0; k < 4; ++k)
        if (auto v = doc.attribute(node, names[k])) attrs[k] = std::string(*v);
      out.field_attrs[node] = std::move(attrs);
    }
  }
  out.doc_stamp = doc.instance();
  out.doc_revision = doc.revision().value;
  return out;
}

}  // namespace ulvo::layout::base
