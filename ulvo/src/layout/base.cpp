// The first layout pass.
#include "ulvo/layout/base.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "builder.hpp"
#include "kept.hpp"
#include "lists.hpp"
#include "pass.hpp"
#include "ulvo/layout/anchored.hpp"
#include "ulvo/text/box.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout::base {

using document::NodeId;

// Pseudo 0 is the before style and 1 the after style; if that part is missing, the element's own
// style is used. The reference points into the style map or the shared default, so it must not
// outlive the map.
const style::ComputedStyle& generated_style(const style::StyleMap& styles, NodeId node, std::uint8_t pseudo) {
  const style::ComputedStyle* s = styles.get(node);
  if (!s) return style::ComputedStyle::shared_default();
  if (pseudo == 0 && s->before) return *s->before;
  if (pseudo == 1 && s->after) return *s->after;
  return *s;
}

style::SharedStyle generated_shared(const style::StyleMap& styles, NodeId node, std::uint8_t pseudo) {
  const style::SharedStyle* s = styles.shared(node);
  if (!s || !*s) return nullptr;
  // The result points at the nested style but shares ownership of the whole element style, which
  // therefore stays alive as long as the box uses it.
  if (pseudo == 0 && (*s)->before) return style::SharedStyle(*s, (*s)->before.get());
  if (pseudo == 1 && (*s)->after) return style::SharedStyle(*s, (*s)->after.get());
  return *s;
}

// The callback finds each entry's style through its node and pseudo, so a generated box is painted
// from its before or after style.
std::pair<std::uint32_t, bool> text_paint(const std::vector<BoxInfo>& infos, const style::StyleMap& styles,
                                          std::size_t index) {
  return pass::entry_paint(infos, index, [&](std::size_t i) -> const style::ComputedStyle& {
    return generated_style(styles, infos.at(i).node, infos.at(i).pseudo);
  });
}

namespace {

// The document order of every node from the root, kept for the last document revision seen on
// this thread (a revision names one state of one document).
std::shared_ptr<const IdMap<std::uint32_t>> document_order(const document::Document& doc, NodeId root) {
  struct Order {
    std::uint64_t instance = 0;
    std::uint64_t revision = 0;
    NodeId root;
    std::shared_ptr<const IdMap<std::uint32_t>> order;
  };
  thread_local Order kept;
  // The pointer is null until the first call. A result handed out earlier stays valid when a newer
  // order replaces it here, since its holders share ownership.
  if (kept.order && kept.instance == doc.instance() && kept.revision == doc.revision().value && kept.root == root)
    return kept.order;
  auto order = std::make_shared<IdMap<std::uint32_t>>();
  std::uint32_t n = 0;
  for (document::Walk walk = doc.walk_from(root); auto id = walk.next();) (*order)[*id] = n++;
  kept = Order{doc.instance(), doc.revision().value, root, order};
  return order;
}

// How many elements deep the tree under `root` nests (the root alone is 1), walked with a stack
// of child positions.
std::size_t nesting(const document::Document& doc, NodeId root) {
  // Each stack item is a node with the index of its next child, so the path's length is the
  // current depth, and a deep tree costs heap memory rather than call stack.
  std::vector<std::pair<NodeId, std::size_t>> path{{root, 0}};
  std::size_t deepest = 1;
  while (!path.empty()) {
    auto& [node, next] = path.back();
    const auto children = doc.children(node);
    if (next == children.size()) {
      path.pop_back();
      continue;
    }
    // The child is copied and the position advanced before the push, because emplace_back may move
    // the vector's storage and leave node and next dangling.
    const NodeId child = children[next++];
    // Only elements add depth: a root holding a div that holds a span gives 3, and text inside the
    // span leaves it at 3.
    if (const document::Node* n = doc.node(child); n && n->is_element()) {
      path.emplace_back(child, 0);
      deepest = std::max(deepest, path.size());
    }
  }
  return deepest;
}

}  // namespace

KeptPass::KeptPass() = default;
KeptPass::KeptPass(std::unique_ptr<Kept> kept) : kept_(std::move(kept)) {}
// A copy starts without the kept records, since they have a single owner; only a move carries them
// over.
KeptPass::KeptPass(const KeptPass&) {}
KeptPass& KeptPass::operator=(const KeptPass&) {
  // Assigning from another pass also drops this one's own records, which would no longer belong to
  // the layout around them.
  kept_.reset();
  return *this;
}
KeptPass::KeptPass(KeptPass&&) noexcept = default;
KeptPass& KeptPass::operator=(KeptPass&&) noexcept = default;
// Defined where Kept is a complete type, as unique_ptr needs in order to delete it.
KeptPass::~KeptPass() = default;

// The builder turns the document into entries, settle sizes them, and place writes the rectangles
// and finishes the inline contents. Top layer, popups, images, list markers and form fields
// follow, and the builder's records then move into the result. A missing root, a popup as root or
// a root without a box gives an empty layout; too deep a nesting gives one with a refusal text.
BaseLayout build_base(const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
                      const IdMap<bool>& details_open, const assets::ImageStore* images, float width, float height) {
  const std::optional<NodeId> root = doc.root();
  if (!root) return BaseLayout::empty(width, height);
  // Depth is tested before the builder touches the tree, so a refused document costs only the
  // walk.
  if (const std::size_t depth = nesting(doc, *root); depth > MAX_NESTING) {
    BaseLayout refused = BaseLayout::empty(width, height);
    refused.refusal = fmt::format("elements nested {} deep, more than the {} levels layout takes: not laid out", depth,
                                  MAX_NESTING);
    return refused;
  }
  // The bare presence of the attribute on a root div is enough here, whatever its value, unlike
  // anchored::kind().
  if (const document::Node* n = doc.node(*root); n && n->element() && !n->element()->svg &&
                                                 n->element()->name == "div" && n->element()->attribute("popup"))
    return BaseLayout::empty(width, height);

  Builder b(doc, styles, text, details_open, images);
  const std::optional<std::size_t> root_node = b.build_block(*root, std::nullopt, true, false);
  if (!root_node) return BaseLayout::empty(width, height);

  auto kept = std::make_unique<Kept>();
  kept->bound = pass::bound(b.entries);
  kept->ratio_boxes = pass::ratio_boxes(b, doc, styles);
  {
    // These pointers lead into b.inlines, so settling has to be over before place moves the
    // contents out.
    std::vector<text::inline_::InlineContent*> contents;
    contents.reserve(b.inlines.size());
    for (text::inline_::InlineContent& c : b.inlines) contents.push_back(&c);
    std::vector<bool> resized(b.inlines.size());
    pass::settle(b, doc, styles, text, std::move(contents), width, height, kept->ratio_boxes, kept->bound, resized);
  }

  BaseLayout out;
  out.width = width;
  out.height = height;
  LayoutTree& tree = out.tree;
  const std::size_t count = b.entries.size();

  // Box information, and the boxes with the styles the cascade shares.
  out.infos.reserve(count);
  tree.boxes.reserve(count);
  tree.box_of.edit().reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = b.entries[i];
    style::SharedStyle shared = generated_shared(styles, e.node, e.pseudo);
    // The shared style may be null, in which case the default is read. The reference is used only
    // while filling in this entry's information, before the style is handed to the box.
    const style::ComputedStyle& s = shared ? *shared : style::ComputedStyle::shared_default();
    BoxInfo info;
    info.parent = e.parent;
    info.node = e.node;
    info.pseudo = e.pseudo;
    switch (e.pos.kind) {
      case Pos::Kind::Box:
        info.kind = 0;
        if (e.parent) {
          const bool absolute = s.position == style::Position::Absolute;
          // An absolute box is placed against the containing block searched for from its parent
          // upwards, any other one against its parent. A root box has neither, and a top-layer
          // entry gets no containing box at all.
          info.containing = absolute ? containing_block(b.entries, styles, e.parent) : e.parent;
        }
        break;
      case Pos::Kind::Inline: info.kind = 1, info.containing = e.parent; break;
      case Pos::Kind::Atomic: info.kind = 2, info.containing = e.parent; break;
      case Pos::Kind::TopLayer: info.kind = 3; break;
    }
    out.infos.push_back(info);
    LayoutBox& box = tree.boxes.emplace_back();
    box.parent = e.parent;
    box.set_style(std::move(shared));
    box.control = ControlPaint::of(e.control, e.flag, e.value);
    if (box.control.kind == 1 || box.control.kind == 4 || box.control.kind == 5 || box.control.kind == 6)
      out.controls.push_back(i);
    box.node = e.node;
    box.end = e.end;
    // Generated boxes carry the same node as their element, so only the element's own box, pseudo
    // 2, is entered in the map.
    if (e.pseudo == 2) tree.box_of.edit()[e.node] = i;
  }
  // The boxes whose elements the second pass finishes as canvases or svg roots: looked up once
  // here rather than at every finish.
  for (std::size_t i = 0; i < count; ++i) {
    const document::Node* n = doc.node(b.entries[i].node);
    const document::Element* el = n ? n->element() : nullptr;
    if (el && (el->svg ? el->name == "svg" : el->name == "canvas")) out.canvas_svg.push_back(i);
  }

  // The subtrees that hold boxes placed against a box outside them.
  kept->escapes.assign(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::size_t> containing = out.infos[i].containing;
    if (containing == b.entries[i].parent) continue;
    // Marks each ancestor between the box and the one it is placed against. If entry 5 has parent
    // 4, 4 has parent 2, and 5 is placed against 2, only 4 is marked. With no containing box the
    // marks run up to the root.
    for (std::optional<std::size_t> a = b.entries[i].parent; a && a != containing; a = b.entries[*a].parent)
      kept->escapes[*a] = true;
  }
  // Starts true and is cleared by the first child that breaks the pattern: one that is not an
  // ordinary box, is placed against something other than its parent, has an escaping descendant,
  // or has a different parent in the builder's tree. Inline entries are never plain, neither as
  // parent nor as child.
  kept->plain_children.assign(count, true);
  kept->entry_of_node.assign(b.tree.size(), 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = b.entries[i];
    if (e.pos.kind == Pos::Kind::Inline) kept->plain_children[i] = false;
    else kept->entry_of_node.at(e.pos.node) = static_cast<std::uint32_t>(i + 1);
    if (!e.parent) continue;
    const Entry& p = b.entries[*e.parent];
    if (e.pos.kind != Pos::Kind::Box || out.infos[i].containing != e.parent || kept->escapes[i] ||
        p.pos.kind == Pos::Kind::Inline || b.tree.node(e.pos.node).parent != p.pos.node)
      kept->plain_children[*e.parent] = false;
  }

  // Paint of the inline contents.
  for (text::inline_::InlineContent& c : b.inlines) pass::paint_content(c, out.infos, tree.boxes);

  // Geometry, and the contents finished after the boxes that own them.
  kept->owned_at.assign(count + 1, 0);
  for (const text::inline_::InlineContent& c : b.inlines) ++kept->owned_at.at(c.entry + 1);
  for (std::size_t i = 0; i < count; ++i) kept->owned_at[i + 1] += kept->owned_at[i];
  kept->owned.resize(b.inlines.size());
  {
    // The next free slot of each entry; the last element is left off because it is the total, not
    // a start. Filling in index order keeps an entry's contents in their original order.
    std::vector<std::uint32_t> next(kept->owned_at.begin(), kept->owned_at.end() - 1);
    for (std::size_t k = 0; k < b.inlines.size(); ++k) kept->owned[next[b.inlines[k].entry]++] = static_cast<std::uint32_t>(k);
  }
  kept->placements.resize(b.inlines.size());
  kept->context_of.resize(b.inlines.size());
  std::vector<bool> taken(b.inlines.size(), false);
  out.paddings.resize(count);
  {
    // Room for every text node at once: a map that never rehashes keeps its entries in the
    // order they were made, so that the copy each frame makes walks them in memory order.
    std::size_t texts = 0;
    for (const text::inline_::InlineContent& c : b.inlines) texts += c.nodes.size();
    tree.text_box_of.edit().reserve(texts);
  }
  out.contexts.reserve(b.inlines.size());
  kept->scroller_of = pass::scroller_of(b);
  // place decides when a content's rectangle is known and calls back to finish it. Contexts are
  // therefore stored in finishing order, and context_of leads from a content's index to its
  // context.
  pass::place(b, out.infos, tree, out.paddings, kept->placements, kept->owned_at, kept->owned, kept->scroller_of,
              [&](std::size_t k, const Rect& rect) {
                // The content is moved away below, so finishing it a second time would read an
                // emptied one.
                if (taken[k]) stop("each context finishes once");
                taken[k] = true;
                text::inline_::Finished f = text::inline_::finish(b.inlines[k], text, rect);
                kept->placements[k] = std::move(f.placement);
                kept->context_of[k] = out.contexts.size();
                // Made in place: a content is large, and moved once.
                Context& ctx = out.contexts.emplace_back();
                ctx.rect = rect;
                if (f.box) {
                  // The index is taken before the push, and every text node of the content maps to
                  // that one text box.
                  const std::size_t at = tree.text_boxes.size();
                  for (NodeId node : b.inlines[k].nodes) tree.text_box_of.edit()[node] = at;
                  tree.text_boxes.push_back(std::move(*f.box));
                  ctx.text_box = at;
                }
                // Moved last, since finishing and the node map above still read from b.inlines[k].
                ctx.content = std::move(b.inlines[k]);
              },
              [](std::size_t, const Rect&, const std::array<float, 4>&, const std::array<float, 4>&) { return false; },
              [](std::size_t, bool) { return std::optional<std::pair<std::size_t, std::size_t>>(); });

  // The top layer: dialogs in the builder's order.
  for (const auto& [entry, node] : b.top_layer) {
    const document::Node* n = doc.node(b.entries[entry].node);
    // Only HTML dialogs enter the top layer list; popups from the same builder list are picked up
    // in the next loop.
    if (n && n->element() && !n->element()->svg && n->element()->name == "dialog") tree.top_layer.push_back(entry);
  }
  for (const auto& [entry, node] : b.top_layer) {
    const NodeId popup = b.entries[entry].node;
    const std::uint8_t kind = anchored::kind(doc, popup);
    // A popup for which the builder recorded no anchor is not added, so it is never positioned.
    if (const auto anchor = b.anchors.find(popup); anchor != b.anchors.end() && kind != anchored::NO_POPUP)
      tree.anchored.push_back(anchored::AnchoredPopup{entry, anchor->second, kind});
  }
  // Needs the complete popup list and the boxes' parent links, since it looks for the popup that
  // holds each anchor.
  anchored::order(tree, doc);

  // Images.
  pass::place_images(b, out.paddings, tree);
  for (const auto& [entry, asset] : b.svg_images) tree.svg_assets[b.entries[entry].node] = asset;
  if (images)
    for (const auto& [name, image] : images->rasters()) tree.images[name] = image;

  const auto baselines = pass::first_baselines(b, tree, tree.text_boxes.size());

  // The order is shared with the copy kept on this thread, so laying out an unchanged document
  // again does not number its nodes again.
  tree.order = document_order(doc, *root);

  kept->markers = lists::install(doc, styles, tree, out.paddings, baselines, text);
  // A value of -1 means the box has no list marker; any other value is an index into
  // kept->markers.
  kept->marker_of.assign(count, -1);
  for (std::size_t m = 0; m < kept->markers.size(); ++m) kept->marker_of[kept->markers[m].box] = static_cast<std::int32_t>(m);

  // Comes after the list markers, the last step here that is given the text system.
  if (text) text->shape_cache().sweep();

  for (const auto& [entry, kind] : b.controls) {
    out.fields.emplace_back(entry, kind);
    if (kind == 1 || kind == 2 || kind == 3) {
      const NodeId node = b.entries[entry].node;
      std::array<std::optional<std::string>, 4> attrs;
      const char* names[4] = {"type", "size", "cols", "rows"};
      // An absent attribute stays empty, which keeps it distinct from one present with an empty
      // value. The slots follow the order of names.
      for (std::size_t k = 0; k < 4; ++k)
        if (auto v = doc.attribute(node, names[k])) attrs[k] = std::string(*v);
      out.field_attrs[node] = std::move(attrs);
    }
  }
  // Instance and revision together name the document state this layout was made from; a revision
  // alone could match another document.
  out.doc_stamp = doc.instance();
  out.doc_revision = doc.revision().value;

  // The builder's records stay with the result; its contents went into the contexts.
  b.leave_inlines();
  // Only the Built part of the builder is moved, so b must not be read after this line.
  kept->built = std::move(static_cast<Built&>(b));
  out.kept = KeptPass(std::move(kept));
  return out;
}

}  // namespace ulvo::layout::base
