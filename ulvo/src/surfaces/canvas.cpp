/*
 * Ties canvas boxes to published surfaces by key and works out what each box shows. latch first
 * drops stored views that no longer apply. Then, slot by slot, it looks up the key, takes the
 * frame, resolves the view and hands out the damage, and it returns the diagnostics. changed
 * repeats the lookup without writing, to tell whether what latch left in the boxes still holds.
 * consume_damage goes after drawing, since it clears from the registry the damage that the latched
 * boxes carried.
 */
#include "ulvo/surfaces/canvas.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/support/utf8.hpp"

namespace ulvo::surfaces::canvas {
namespace {

// Matches the Unicode White_Space set, so the zero width space U+200B does not count as a space
// here.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Whether the node is attached under the document's root.
bool attached(const document::Document& document, document::NodeId node) {
  const auto root = document.root();
  if (!root || document.node(node) == nullptr) return false;
  // The walk starts at the node itself, so the root counts as attached.
  std::optional<document::NodeId> at = node;
  // Parents form a tree, so the walk ends; the bound guards against a broken one anyway.
  for (std::size_t steps = 0; at && steps <= document.live().size(); ++steps) {
    if (*at == *root) return true;
    at = document.parent(*at);
  }
  return false;
}

std::optional<std::string_view> key_of(const CanvasBox& box) {
  if (!box.key) return std::nullopt;
  return std::string_view(*box.key);
}

// The stored view that applies to a bound box, else none.
const view::StoredView* stored_for(const StoredViews& views, document::NodeId node, const BindResult& bound) {
  if (bound.diagnostic || !bound.binding.ok) return nullptr;
  auto it = views.find(node);
  if (it == views.end()) return nullptr;
  const auto& stored = it->second;
  // The sequence is left out on purpose of the match: a view outlives new frames of the same
  // surface, but not a new generation or another surface under the same key.
  if (stored.surface_id != bound.binding.surface_id || stored.generation != bound.binding.generation) return nullptr;
  return &stored;
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that merely touch give none: 0..10 and 10..20 meet with x0 = x1 = 10. The negated
  // tests also turn away a NaN that reaches them.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

CanvasBox CanvasBox::make(std::optional<std::string_view> key, Insets insets) {
  CanvasBox box;
  if (key) box.key = std::string(*key);
  box.insets = insets;
  // The list is empty, not null, and latch keeps it so, which lets readers dereference rects
  // without a test.
  box.damage.rects = std::make_shared<const std::vector<pixels::PixelRect>>();
  return box;
}

// Borders come off first, then insets, and each step stops at zero so that a crowded box gets an
// empty content area instead of a negative one. A box at x 0, 20 wide, with borders of 2 and
// insets of 3 gives x 5 and width 10. The origin is not clamped, so it can lie past the far edge
// when the borders and insets exceed the box.
Rect CanvasBox::content(const BoxGeometry& b) const {
  const Rect& r = b.border_box;
  const float inner_w = std::max(r.width - b.border_left - b.border_right, 0.0f);
  const float inner_h = std::max(r.height - b.border_top - b.border_bottom, 0.0f);
  return Rect{r.x + b.border_left + insets.left, r.y + b.border_top + insets.top,
              std::max(inner_w - insets.left - insets.right, 0.0f),
              std::max(inner_h - insets.top - insets.bottom, 0.0f)};
}

// Compares what a box is bound to, not what it currently holds. A later sequence of the same
// generation still counts as the same, and for frames only their presence is compared. Two boxes
// without a valid binding match whatever their other binding fields say.
bool CanvasBox::same_binding(const CanvasBox& a, const CanvasBox& b) {
  if (a.view != b.view || a.key != b.key || a.insets != b.insets || a.visible != b.visible ||
      a.diagnostic != b.diagnostic || a.frame.has_value() != b.frame.has_value()) {
    return false;
  }
  if (!a.binding.ok) return !b.binding.ok;
  return b.binding.ok && a.binding.renderer == b.binding.renderer && a.binding.surface_id == b.binding.surface_id &&
         a.binding.generation == b.binding.generation;
}

// The limit counts bytes, not characters, so a letter that takes two bytes in UTF-8 uses two. Text
// that does not decode fails at its first bad byte.
bool valid_key(std::string_view key, std::uint32_t max_length) {
  if (key.empty() || key.size() > max_length) return false;
  for (std::size_t i = 0; i < key.size();) {
    char32_t c = 0;
    const std::size_t n = platform::utf8::decode(key, i, c);
    if (n == 0 || is_control(c) || is_space(c)) return false;
    i += n;
  }
  return true;
}

// An absent key is no error: the result is the default one with no diagnostic. A malformed key and
// a well-formed key that names nothing each give their own diagnostic, so callers have to test
// both the diagnostic and binding.ok.
BindResult binding(const registry::SurfaceRegistry& registry, std::optional<std::string_view> key) {
  if (!key) return {};
  if (!valid_key(*key, registry.limits.key_length)) return {{}, invalid_key};
  const registry::Resource* r = registry.by_name(*key);
  if (r == nullptr) return {{}, unbound};
  return {{true, r->owner, r->surface_id, r->generation, r->sequence}, std::nullopt};
}

std::vector<style::StyleDiagnostic> latch(const registry::SurfaceRegistry& registry, StoredViews& views,
                                          const document::Document& document, std::span<const CanvasSlot> slots,
                                          const Rect& viewport) {
  // Runs before the slots are read, so no box can pick up an outdated view. The key is read afresh
  // from the node's attribute, which means that pointing the node at another surface drops its
  // view. A dropped view does not come back when the old key does.
  std::erase_if(views, [&](const auto& entry) {
    const auto& [node, stored] = entry;
    if (stored.document != document.instance() || !attached(document, node)) return true;
    const auto bound = binding(registry, document.attribute(node, "surface"));
    return bound.diagnostic || !bound.binding.ok || bound.binding.surface_id != stored.surface_id ||
           bound.binding.generation != stored.generation;
  });

  std::vector<style::StyleDiagnostic> out;
  // Keyed by surface id, so several boxes on one surface share a single copy of its damage list.
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<pixels::PixelRect>>> damage;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const CanvasSlot& slot = slots[i];
    PEL_ASSERT(slot.canvas != nullptr);
    CanvasBox& box = *slot.canvas;
    const Rect content = box.content(slot.box);
    // The slot's clip can only narrow what the viewport leaves. A content area with no size gives
    // nothing here, so its box is never visible.
    std::optional<Rect> seen = intersect(content, viewport);
    if (seen && slot.clip) seen = intersect(*seen, *slot.clip);
    box.visible = slot.shown && seen.has_value();

    auto bound = binding(registry, key_of(box));
    // The limit goes by position in slots, and a slot without a key uses up a place too. With a
    // limit of 2, slots 0 and 1 may show a frame, while the later ones get this diagnostic in
    // place of any other.
    if (i >= registry.limits.canvases) bound.diagnostic = instance_limit;
    box.binding = bound.binding;
    box.diagnostic = bound.diagnostic ? std::optional<std::string>(*bound.diagnostic) : std::nullopt;

    // Cleared first, because several paths below set neither and a frame from the previous latch
    // would otherwise stay on show.
    box.frame.reset();
    box.resolved.reset();
    const registry::Resource* resource = nullptr;
    if (!bound.diagnostic && bound.binding.ok && bound.binding.renderer == registry.renderer) {
      resource = registry.by_id(bound.binding.surface_id);
      // Both numbers must match, so that the binding kept in the box names exactly the frame the
      // box holds. consume_damage relies on this later.
      if (resource != nullptr && resource->generation == bound.binding.generation &&
          resource->sequence == bound.binding.sequence) {
        box.frame = resource->frame;
      } else {
        resource = nullptr;
      }
    }
    const view::StoredView* stored = stored_for(views, slot.node, bound);
    box.view = stored ? stored->view : view::SurfaceView{};

    if (box.frame) {
      const auto& f = box.frame->data();
      // A view that does not fit the frame drops the frame but keeps the binding, so changed can
      // still notice a newer surface or view.
      auto resolved = view::resolve(box.view, f.width, f.height, content.x, content.y, content.width, content.height);
      if (resolved) {
        box.resolved = *resolved;
      } else {
        box.frame.reset();
        box.diagnostic = std::string(invalid_view);
      }
    }

    // Boxes that are hidden or have no frame get an empty list even if the registry holds damage.
    // That damage is not lost, since consume_damage passes over the same boxes.
    box.damage = Damage{0, std::make_shared<const std::vector<pixels::PixelRect>>()};
    if (box.visible && box.frame) {
      const registry::Resource* again = registry.by_id(box.binding.surface_id);
      // Nothing in the loop changes the registry, so the second lookup must find the very resource
      // the frame came from.
      PEL_ASSERT(again != nullptr && again == resource);
      auto& shared = damage[box.binding.surface_id];
      if (!shared) shared = std::make_shared<const std::vector<pixels::PixelRect>>(again->damage);
      box.damage = Damage{again->consumed, shared};
    }

    if (box.diagnostic) {
      auto d = style::StyleDiagnostic::make(slot.node, "surface", *box.diagnostic);
      d.code = style::code::SURFACE;
      out.push_back(std::move(d));
    }
  }
  return out;
}

bool changed(const registry::SurfaceRegistry& registry, std::span<const CanvasSlot> slots, const StoredViews& views) {
  for (const CanvasSlot& slot : slots) {
    const CanvasBox& box = *slot.canvas;
    // binding does not know the slot's position and cannot give this diagnostic, so comparing
    // would report a change on every call.
    if (box.diagnostic == instance_limit) continue;
    const auto bound = binding(registry, key_of(box));
    // invalid_view comes from latch, not from binding, so the diagnostics cannot be compared. The
    // binding and view tests below still apply to such a box.
    if (box.diagnostic != invalid_view) {
      const std::optional<std::string_view> had =
          box.diagnostic ? std::optional<std::string_view>(*box.diagnostic) : std::nullopt;
      if (bound.diagnostic != had) return true;
    }
    // New bindings count for visible boxes only, so a surface publishing to a canvas out of sight
    // does not report a change by this test.
    if (box.visible && bound.binding != box.binding) return true;
    const view::StoredView* stored = stored_for(views, slot.node, bound);
    if ((stored ? stored->view : view::SurfaceView{}) != box.view) return true;
  }
  return false;
}

void consume_damage(registry::SurfaceRegistry& registry, std::span<const CanvasSlot> slots) {
  for (const CanvasSlot& slot : slots) {
    const CanvasBox& box = *slot.canvas;
    if (!box.visible || !box.frame || !box.binding.ok || box.binding.renderer != registry.renderer) continue;
    registry::Resource* r = registry.by_id(box.binding.surface_id);
    // A frame published after the latch must keep its damage. If the box holds sequence 4 and the
    // registry is at 5, the list belongs to 5 and is left alone. A second box on the same surface
    // just repeats the same writes.
    if (r == nullptr || r->generation != box.binding.generation || r->sequence != box.binding.sequence) continue;
    r->consumed = box.binding.sequence;
    r->damage.clear();
  }
}

std::string fallback(const document::Document& document, document::NodeId node) {
  const document::Node* n = document.node(node);
  if (n == nullptr || !n->is_element()) return {};
  // Text of direct children only; text inside nested elements is left out. Joining before the scan
  // lets white space that spans two text nodes collapse as one run.
  std::string joined;
  for (document::NodeId child : n->element()->children) {
    const document::Node* c = document.node(child);
    if (c != nullptr && c->text() != nullptr) joined += c->text()->text;
  }
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < joined.size();) {
    char32_t c = 0;
    std::size_t len = platform::utf8::decode(joined, i, c);
    const bool space = len != 0 && is_space(c);
    if (len == 0) len = 1;  // not UTF-8: kept as it is
    if (space) {
      // Leading space sets no gap because out is still empty, and a trailing gap is never written
      // because it waits for a next character. Thus "  a \n b " becomes "a b".
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out.append(joined, i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace ulvo::surfaces::canvas
