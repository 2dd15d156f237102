// Anchored popups: anchoring, stacking order and placement.
#include "ulvo/layout/anchored.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_set>

#include "ulvo/document/document.hpp"
#include "ulvo/layout/engine.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/style/math.hpp"

namespace ulvo::layout::anchored {

using document::NodeId;

namespace anchored_detail {

// Null stands for an unknown node, a node that is not an element, and an svg element alike, so
// callers need only one test.
const document::Element* html_element(const document::Document& doc, NodeId node) {
  const document::Node* n = doc.node(node);
  const document::Element* e = n ? n->element() : nullptr;
  return e && !e->svg ? e : nullptr;
}

// The comparison is exact and case-sensitive, and a missing attribute matches nothing, not even an
// empty value.
bool attribute_is(const document::Document& doc, NodeId node, std::string_view name, std::string_view value) {
  const auto v = doc.attribute(node, name);
  return v && *v == value;
}

bool has(const document::Document& doc, NodeId node, std::string_view name) {
  return doc.attribute(node, name).has_value();
}

// The nearest popup among the node and its ancestors.
std::optional<NodeId> popup_around(const document::Document& doc, NodeId node) {
  // The walk starts at the node itself, so a popup is its own answer. To ask what surrounds a
  // popup, start from its parent, as anchors() does.
  for (std::optional<NodeId> at = node; at; at = doc.parent(*at))
    if (kind(doc, *at) != NO_POPUP) return at;
  return std::nullopt;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A finite decimal number, optionally signed, surrounded by ASCII white space.
std::optional<float> number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  while (!t.empty() && ascii_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && ascii_space(t.back())) t.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus, so one plus is removed here; a second one, as
  // in "++5", is refused on the next line.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  float v = 0;
  const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text has to be used up: "12px" stops at the "p" and gives nothing. from_chars also
  // reads "inf" and "nan", which the finite test turns away.
  if (err != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The popup's gap to its anchor: its margin-top against the viewport width, at least 0.
float gap(const style::Length& margin, float viewport_width) {
  // A margin that does not resolve, is negative or is not a number gives a gap of 0.
  const std::optional<float> v = resolve_length(margin, viewport_width);
  return v && *v > 0 ? *v : 0.0f;
}

}  // namespace anchored_detail

using namespace anchored_detail;

// Only an HTML div whose popup attribute is exactly one of the three known words counts; an
// unknown or empty value makes it an ordinary element.
std::uint8_t kind(const document::Document& doc, NodeId node) {
  const document::Element* e = html_element(doc, node);
  if (!e || e->name != "div") return NO_POPUP;
  const auto v = e->attribute("popup");
  if (!v) return NO_POPUP;
  if (*v == "menu") return MENU;
  if (*v == "suggestions") return SUGGESTIONS;
  if (*v == "picker") return PICKER;
  return NO_POPUP;
}

// One ancestor with display none or visibility hidden is enough to hide the node, whatever the
// node's own style says. Nodes without a computed style are passed over.
bool visible(const document::Document& doc, const style::StyleMap& styles, NodeId node) {
  for (std::optional<NodeId> at = node; at; at = doc.parent(*at))
    if (const style::ComputedStyle* s = styles.get(*at))
      if (s->display == style::Display::None || s->visibility == style::Visibility::Hidden) return false;
  return true;
}

// A node lies within itself, which is how anchors() also turns away a popup that names itself as
// its anchor.
bool within(const document::Document& doc, NodeId node, NodeId ancestor) {
  for (std::optional<NodeId> at = node; at; at = doc.parent(*at))
    if (*at == ancestor) return true;
  return false;
}

// Works in two steps: first each popup is judged alone and paired with its anchor, then the pairs
// are followed from holder to holder, and a popup whose chain breaks is left out of the result.
IdMap<NodeId> anchors(const document::Document& doc, const style::StyleMap& styles) {
  IdMap<NodeId> out;
  const std::optional<NodeId> root = doc.root();
  if (!root) return out;

  // The popups, found once per document revision on this thread (a revision names one state of
  // one document); then, when there are any, the modal dialog and the ids (a repeated one
  // anchors nothing).
  struct Found {
    std::uint64_t instance = 0;
    std::uint64_t revision = 0;
    std::optional<NodeId> root;
    std::vector<NodeId> popups;
  };
  thread_local Found found;
  // A fresh record has no root, so the first call on a thread always walks the document. Only the
  // popup list is kept between calls; visibility depends on the styles and is tested anew each
  // time.
  if (found.root != root || found.instance != doc.instance() || found.revision != doc.revision().value) {
    found = Found{doc.instance(), doc.revision().value, root, {}};
    for (document::Walk walk = doc.walk_from(*root); auto id = walk.next();)
      if (kind(doc, *id) != NO_POPUP) found.popups.push_back(*id);
  }
  const std::vector<NodeId>& popups = found.popups;
  if (popups.empty()) return out;
  // Each match overwrites the one before, so with several open, visible dialogs the last in walk
  // order is the modal one.
  std::optional<NodeId> modal;
  for (document::Walk walk = doc.walk_from(*root); auto id = walk.next();)
    if (const document::Element* e = html_element(doc, *id);
        e && e->name == "dialog" && e->attribute("open") && visible(doc, styles, *id))
      modal = *id;
  std::unordered_map<std::string, std::optional<NodeId>> ids;
  for (document::Walk walk = doc.walk_from(*root); auto id = walk.next();) {
    const document::Node* n = doc.node(*id);
    if (!n || !n->element()) continue;
    if (auto v = n->element()->attribute("id")) {
      auto [it, fresh] = ids.emplace(std::string(*v), *id);
      // The entry stays in the map with an empty value, so a third element with the same id still
      // finds it taken and cannot become the anchor.
      if (!fresh) it->second.reset();
    }
  }
  auto element_by_id = [&](std::optional<std::string_view> id) -> std::optional<NodeId> {
    if (!id) return std::nullopt;
    auto it = ids.find(std::string(*id));
    return it == ids.end() ? std::nullopt : it->second;
  };

  // Candidates: popup → anchor.
  IdMap<NodeId> candidates;
  for (NodeId r : popups) {
    const std::optional<NodeId> v = element_by_id(doc.attribute(r, "anchor"));
    // An anchor inside its own popup would move along with it, so there would be no fixed place to
    // measure from.
    if (!v || within(doc, *v, r)) continue;
    if (!visible(doc, styles, r) || !visible(doc, styles, *v)) continue;
    // An anchor inside another popup is accepted only for a submenu: both popups are menus, the
    // outer one is open, and the anchor declares a menu popup and names this popup's id in
    // aria-controls.
    if (const auto p = popup_around(doc, *v)) {
      const auto rid = doc.attribute(r, "id");
      const bool submenu = kind(doc, r) == MENU && kind(doc, *p) == MENU && has(doc, *p, "open") &&
                           attribute_is(doc, *v, "aria-haspopup", "menu") && rid && !rid->empty() &&
                           attribute_is(doc, *v, "aria-controls", *rid);
      if (!submenu) continue;
    }
    // A popup nested in another popup's subtree is never anchored; a submenu has to stand outside
    // its parent menu and reach it through the anchor.
    if (const auto up = doc.parent(r); up && popup_around(doc, *up)) continue;
    if (modal && (!within(doc, *v, *modal) || !within(doc, r, *modal))) continue;
    candidates.emplace(r, *v);
  }

  // Kept: the chain of holders ends outside every popup.
  for (NodeId r : popups) {
    auto c = candidates.find(r);
    if (c == candidates.end()) continue;
    // The holders already passed on this chain. If A is anchored inside B and B inside A, the walk
    // from A meets B, then A, then B again; the failed insert ends the loop and drops A.
    std::unordered_set<NodeId, document::IdHasher> met;
    bool kept = true;
    for (NodeId at = c->second;;) {
      const auto p = popup_around(doc, at);
      if (!p) break;
      auto holder = candidates.find(*p);
      // Every holder on the way must be open and have an anchor of its own, or the popup would
      // hang from something that is not placed.
      if (!has(doc, *p, "open") || holder == candidates.end() || !met.insert(*p).second) {
        kept = false;
        break;
      }
      at = holder->second;
    }
    if (kept) out.emplace(r, c->second);
  }
  return out;
}

// Goes over the waiting popups in rounds, moving one across once the popup holding its anchor's
// box is placed. With C inside B, B inside A and waiting order C, B, A, the rounds place A, then
// B, then C.
void order(LayoutTree& tree, const document::Document& doc) {
  std::vector<AnchoredPopup> waiting = std::move(tree.anchored);
  // A moved-from vector has no promised content, so it is emptied before popups are appended
  // again.
  tree.anchored.clear();
  std::vector<AnchoredPopup>& placed = tree.anchored;
  while (!waiting.empty()) {
    std::vector<AnchoredPopup> next;
    for (const AnchoredPopup& a : waiting) {
      const std::optional<BoxIndex> box = tree.index_of(a.anchor);
      bool ready = false;
      if (box && *box < tree.boxes.size()) {
        std::optional<BoxIndex> holder;
        for (std::optional<BoxIndex> up = tree.boxes[*box].parent; up && *up < tree.boxes.size();
             up = tree.boxes[*up].parent)
          if (kind(doc, tree.boxes[*up].node) != NO_POPUP) {
            holder = up;
            break;
          }
        ready = !holder || std::any_of(placed.begin(), placed.end(),
                                       [&](const AnchoredPopup& p) { return p.box_index == *holder; });
      }
      if (ready)
        placed.push_back(a);
      else
        next.push_back(a);
    }
    // Popups still waiting here are left out of tree.anchored, so position() does not touch them.
    if (next.size() == waiting.size()) break;  // nothing placed: the rest never resolves
    waiting = std::move(next);
  }
}

// Relies on the order made by order(): moving a popup changes the offsets of the boxes inside it,
// and a later popup anchored there must read the changed values.
void position(LayoutTree& tree, const document::Document& doc, float vw, float vh, bool snap, float scale,
              std::vector<std::pair<float, float>>& offsets,
              std::vector<std::pair<std::int32_t, std::int32_t>>& device_offsets) {
  const std::size_t n = std::min({tree.boxes.size(), offsets.size(), device_offsets.size()});
  for (const AnchoredPopup& a : tree.anchored) {
    const std::optional<BoxIndex> ai = tree.index_of(a.anchor);
    if (!ai || *ai >= n || a.box_index >= n) continue;
    const LayoutBox& b = tree.boxes[a.box_index];
    const Rect& ar = tree.boxes[*ai].rect;
    // Offsets are subtracted from a box's rectangle to get where it appears, so the anchor is
    // measured after scrolling and after earlier popup moves.
    const float ax = ar.x - offsets[*ai].first, ay = ar.y - offsets[*ai].second;
    const float aw = ar.width, ah = ar.height;
    const float w = b.rect.width, h = b.rect.height;
    const float g = gap(b.style().margin.top, vw);
    const NodeId popup = b.node;

    float x = 0, y = 0;
    const auto mode = doc.attribute(popup, "popup-position");
    const auto px = number(doc.attribute(popup, "popup-x")), py = number(doc.attribute(popup, "popup-y"));
    // Both coordinates have to parse; with one missing or malformed, a point popup is placed below
    // or above its anchor instead.
    if (mode && *mode == "point" && px && py) {
      x = *px;
      y = *py;
    } else if (mode && *mode == "inline") {
      // With a viewport 800 wide, an anchor at 700 of width 80, a gap of 4 and a popup 200 wide,
      // right is 784 and would end at 984, so a left-to-right popup goes to 496.
      const float right = ax + aw + g, left = ax - g - w;
      if (b.style().direction == style::Direction::Rtl)
        x = left >= 0 ? left : right;
      else
        x = right + w <= vw ? right : left;
      y = ay;
    } else {
      x = attribute_is(doc, popup, "popup-align", "end") ? ax + aw - w : ax;
      y = ay + ah + g;
      const float below = std::max(vh - ay - ah - g, 0.0f), above = std::max(ay - g, 0.0f);
      // Flips above only if the popup does not fit below and there is more room above. In a
      // viewport 600 high, an anchor at 500 of height 30 with gap 4 leaves 66 below and 496 above,
      // so a popup 100 high goes to 396.
      if (h > below && above > below) y = ay - g - h;
    }
    // The lower limit of 0 keeps the range valid for std::clamp; a popup larger than the viewport
    // then starts at 0.
    const float max_x = std::max(0.0f, vw - w), max_y = std::max(0.0f, vh - h);
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, max_x);
    y = std::isnan(y) ? 0.0f : std::clamp(y, 0.0f, max_y);
    if (snap) {
      x = snap_offset(x, max_x, scale, nullptr);
      y = snap_offset(y, max_y, scale, nullptr);
    }

    // The shift is the layout position minus the wanted one, because offsets are subtracted: from
    // 10 to 496 gives -486, and 10 - (-486) is 496.
    const std::pair<float, float> shift{b.rect.x - x, b.rect.y - y};
    std::pair<std::int32_t, std::int32_t> dev{0, 0};
    if (snap)
      dev = {static_cast<std::int32_t>(std::round(static_cast<double>(shift.first) * scale)),
             static_cast<std::int32_t>(std::round(static_cast<double>(shift.second) * scale))};
    // The popup's subtree occupies the indexes from its own box up to b.end, exclusive, so
    // everything inside moves by the same amount.
    for (BoxIndex i = a.box_index; i < b.end && i < n; ++i) {
      offsets[i].first += shift.first;
      offsets[i].second += shift.second;
      device_offsets[i].first += dev.first;
      device_offsets[i].second += dev.second;
    }
  }
}

}  // namespace ulvo::layout::anchored
