// The accessibility tree of the last rendered frame: which elements are exposed, their roles,
// names, states and bounds, the text runs of plain containers and the options of an open
// drop-down. Read from the element table, the document, the frame's layout and the interaction
// state; nothing here changes any of them.
#include "ulvo/input/accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/support/utf8.hpp"
#include "routing.hpp"
#include "style/text.hpp"
#include "ulvo/input/state.hpp"

namespace ulvo::input {

namespace {

namespace a11y = ulvo::accessibility;
using a11y::AccessibilityActionKind;
using a11y::AccessibilityNode;
using a11y::Role;
using document::Document;
using document::Element;
using snapshot::Control;
using snapshot::ElementInfo;

// Null both for an id the document doesn't hold and for a text node, so callers that may meet
// either have to test the result.
const Element* element_of(const Document& document, NodeId node) {
  const document::Node* n = document.node(node);
  return n != nullptr ? n->element() : nullptr;
}

// An exact, case-sensitive comparison. A null element or a missing attribute counts as no match,
// which lets tristate and the ARIA flags below pass elements without checking them first.
bool attr_is(const Element* e, std::string_view name, std::string_view value) {
  if (e == nullptr) return false;
  const auto a = e->attribute(name);
  return a && *a == value;
}

bool aria_hidden(const Element* e) { return attr_is(e, "aria-hidden", "true"); }

// "true" and "false" as a state; anything else is not applicable.
std::optional<bool> tristate(const Element* e, std::string_view name) {
  if (attr_is(e, name, "true")) return true;
  if (attr_is(e, name, "false")) return false;
  return std::nullopt;
}

// An unsigned decimal with an optional plus sign; zero, overflow and anything else are absent.
std::optional<std::size_t> aria_count(const Element* e, std::string_view name) {
  // Unlike attr_is, this dereferences the element at once, so the caller must pass one that is not
  // null.
  const auto a = e->attribute(name);
  if (!a) return std::nullopt;
  std::string_view s = *a;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::size_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying whether value * 10 + digit would still fit, since the unsigned
    // arithmetic would otherwise wrap silently and yield a wrong but plausible count.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

// Matches the whole attribute value exactly. A value that is not in the table gives nothing, and
// role() then falls back to the tag. Several names may share a role: gridcell and columnheader
// both become Cell.
std::optional<Role> explicit_role(std::string_view value) {
  static const std::pair<std::string_view, Role> table[] = {
      {"tab", Role::Tab},
      {"row", Role::Row},
      {"link", Role::Link},
      {"tree", Role::Tree},
      {"menu", Role::Menu},
      {"grid", Role::Grid},
      {"radio", Role::RadioButton},
      {"switch", Role::Switch},
      {"option", Role::ListBoxOption},
      {"tablist", Role::TabList},
      {"listbox", Role::ListBox},
      {"treeitem", Role::TreeItem},
      {"checkbox", Role::CheckBox},
      {"tabpanel", Role::TabPanel},
      {"menuitem", Role::MenuItem},
      {"combobox", Role::ComboBox},
      {"gridcell", Role::Cell},
      {"separator", Role::Separator},
      {"progressbar", Role::ProgressIndicator},
      {"columnheader", Role::Cell},
      {"menuitemradio", Role::MenuItemRadio},
      {"menuitemcheckbox", Role::MenuItemCheckBox},
      {"list", Role::List},
      {"listitem", Role::ListItem},
      {"alert", Role::Alert},
      {"status", Role::Status},
  };
  for (const auto& [name, role] : table) {
    if (name == value) return role;
  }
  return std::nullopt;
}

// A select shown as a list: multiple, or a trimmed size of at least 2 that fits 32 bits.
bool list_select(const Element& e) {
  if (e.attribute("multiple")) return true;
  const auto size = e.attribute("size");
  if (!size) return false;
  const std::string_view s = style::text::trim(*size);
  if (s.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value below 2^32 before the next multiplication, so the
    // 64-bit sum can't overflow however long the attribute is. A size of " 4 " gives a list, while
    // "1" or "4px" leaves a drop-down.
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  return value >= 2;
}

// The role an element has from its tag alone, used when the role attribute gives no known one.
// is_root matters only for tags without a role of their own: such a root becomes a Window, any
// other such element Generic.
Role tag_role(const Element& e, bool is_root) {
  const std::string_view tag = e.name;
  if (tag == "a") return Role::Link;
  if (tag == "p" || tag == "span" || tag == "label" || tag == "legend") return Role::StaticText;
  if (tag == "ul" || tag == "ol") return Role::List;
  if (tag == "li") return Role::ListItem;
  if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return Role::Heading;
  if (tag == "img" || tag == "canvas") return Role::Image;
  if (tag == "button" || tag == "summary") return Role::Button;
  if (tag == "dialog") return Role::Dialog;
  if (tag == "textarea") return Role::TextInput;
  if (tag == "select") return list_select(e) ? Role::ListBox : Role::ComboBox;
  if (tag == "input") {
    // Trimmed and lowered before comparing, so " Radio " is still a radio button. A missing type
    // counts as text, and a type not listed below, such as "email", ends as TextInput.
    const std::string type = style::text::lower_ascii(style::text::trim(e.attribute("type").value_or("text")));
    if (type == "file" || type == "reset" || type == "button" || type == "submit") return Role::Button;
    if (type == "radio") return Role::RadioButton;
    if (type == "range") return Role::Slider;
    if (type == "checkbox") return Role::CheckBox;
    return Role::TextInput;
  }
  return is_root ? Role::Window : Role::Generic;
}

// Roles that take their name from the text inside them when no ARIA attribute or label has named
// them. Containers such as lists and dialogs are not among them, as their name would otherwise
// repeat their whole content.
bool named_by_content(Role role) {
  switch (role) {
    case Role::StaticText:
    case Role::Button:
    case Role::Link:
    case Role::ListItem:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::Heading:
    case Role::Tab:
    case Role::TreeItem:
    case Role::ListBoxOption:
    case Role::MenuItem:
    case Role::MenuItemCheckBox:
    case Role::MenuItemRadio:
    case Role::Switch: return true;
    default: return false;
  }
}

bool box_shown(const layout::LayoutTree& tree, NodeId node) { return snapshot::displayed(tree, node); }

// Controls whose content is part of what they are: nothing inside them gets a node of its own
// (their text still names them).
bool leaf_role(Role role) {
  // The exposure pass in accessibility_snapshot marks the children of these roles as hidden, and
  // that mark is passed on to all deeper descendants. Adding a role here therefore removes whole
  // subtrees from the tree, including any focusable element in them.
  switch (role) {
    case Role::Button:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::Switch:
    case Role::Image:
    case Role::Slider:
    case Role::ProgressIndicator:
    case Role::Separator:
    case Role::Tab:
    case Role::ListBoxOption:
    case Role::MenuItemCheckBox:
    case Role::MenuItemRadio: return true;
    default: return false;
  }
}

// Marked as decoration or as layout only: an image with an empty alt text, or the role "none" or
// "presentation". Such an element gets no node (with its own text); its element children take its
// place. An element that can take focus stays what it is.
bool presentational(const Element& e) {
  // Only an alt that is present and empty marks decoration; an image without alt stays an Image
  // and may still be named by its title.
  if (e.name == "img") {
    if (const auto alt = e.attribute("alt"); alt && alt->empty()) return true;
  }
  const auto role = e.attribute("role");
  return role && (*role == "none" || *role == "presentation");
}

// The heading level an h1 to h6 element has without aria-level.
std::optional<std::size_t> tag_level(const Element& e) {
  const std::string_view tag = e.name;
  if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return static_cast<std::size_t>(tag[1] - '0');
  return std::nullopt;
}

// The texts are joined in the order of the nodes. The final collapse removes the double spaces
// that empty texts leave: "Name", "" and "required" give "Name required".
std::string joined_text(const Document& document, const std::vector<NodeId>& nodes, bool include_hidden,
                        const layout::LayoutTree& tree) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += ' ';
    out += accessibility::text(document, nodes[i], include_hidden, tree);
  }
  return accessibility::collapse(out);
}

// The smallest rectangle around all of them. The list must not be empty, because the first entry
// seeds the edges. {0, 0, 10, 5} and {20, 5, 10, 5} give {0, 0, 30, 10}.
a11y::Rect united(const std::vector<a11y::Rect>& rects) {
  float left = rects.front().x, top = rects.front().y;
  float right = left + rects.front().width, bottom = top + rects.front().height;
  for (const auto& r : rects) {
    left = std::fmin(left, r.x);
    top = std::fmin(top, r.y);
    right = std::fmax(right, r.x + r.width);
    bottom = std::fmax(bottom, r.y + r.height);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace

namespace accessibility {

// Turns each run of white space into one space and drops it at both ends: "  a \n b " becomes "a
// b". A space is written only once the next visible character arrives, and only if something
// precedes it, so nothing has to be trimmed afterwards.
std::string collapse(std::string_view s) {
  std::string out;
  std::size_t at = 0;
  bool gap = false;
  while (at < s.size()) {
    char32_t c = 0;
    std::size_t n = platform::utf8::decode(s, at, c);
    const bool space = n != 0 && style::text::is_white_space(c);
    // Where nothing can be decoded, the single byte is taken as a visible character and copied
    // unchanged. Without this step the loop would never advance.
    if (n == 0) n = 1;
    if (space) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(s.substr(at, n));
    }
    at += n;
  }
  return out;
}

// Resolves a list of ids separated by white space to nodes, in the order written. Ids without a
// target are skipped, and an id named twice yields its node twice.
std::vector<NodeId> refs(std::string_view value, const IdTargets& ids) {
  std::vector<NodeId> out;
  std::size_t at = 0, start = 0;
  const auto token = [&](std::size_t end) {
    // Two separators in a row, or one at either end, leave an empty token here, which is ignored.
    if (end > start) {
      if (auto it = ids.find(std::string(value.substr(start, end - start))); it != ids.end()) out.push_back(it->second);
    }
  };
  while (at < value.size()) {
    char32_t c = 0;
    std::size_t n = platform::utf8::decode(value, at, c);
    const bool space = n != 0 && style::text::is_white_space(c);
    if (n == 0) n = 1;
    if (space) {
      token(at);
      start = at + n;
    }
    at += n;
  }
  // No separator follows the last id, so it has to be closed after the loop.
  token(value.size());
  return out;
}

IdTargets id_targets(const Document& document) {
  IdTargets ids;
  if (!document.root()) return ids;
  auto walk = document.walk_from(*document.root());
  while (auto n = walk.next()) {
    // emplace doesn't overwrite, so of several elements with the same id the first in document
    // order is the target. The walk inside accessibility_snapshot builds its own map by the same
    // rule.
    if (auto id = document.attribute(*n, "id")) ids.emplace(std::string(*id), *n);
  }
  return ids;
}

// A role attribute found in the table wins over the tag, and any other value is ignored. An image
// with role "none" that can take focus therefore comes out as Image, as "none" is not in the
// table.
Role role(const Document& document, NodeId node, bool is_root) {
  const Element* e = element_of(document, node);
  if (e == nullptr) return is_root ? Role::Window : Role::Generic;
  if (auto r = e->attribute("role")) {
    if (auto known = explicit_role(*r)) return *known;
  }
  return tag_role(*e, is_root);
}

// Gathers the text below a node with an explicit stack, then collapses it. With include_hidden,
// hidden, inert, aria-hidden and undisplayed content counts too, as is wanted for the targets of
// aria-labelledby and aria-describedby. Head, script and style content is left out either way.
std::string text(const Document& document, NodeId node, bool include_hidden, const layout::LayoutTree& tree) {
  const Element* start = element_of(document, node);
  const bool list_item = start != nullptr && start->name == "li";
  const bool link = start != nullptr && (start->name == "a" || attr_is(start, "role", "link"));
  std::string out;
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    const NodeId at = stack.back();
    stack.pop_back();
    const document::Node* n = document.node(at);
    if (n == nullptr) continue;
    if (const document::Text* t = n->text()) {
      // A text node has no box of its own to ask about, so its parent's box decides whether it is
      // shown.
      if (include_hidden || (n->parent && box_shown(tree, *n->parent))) out += t->text;
      continue;
    }
    const Element& e = *n->element();
    if (e.name == "head" || e.name == "script" || e.name == "style") continue;
    // A nested list has items with names of their own; without this, an outer item's name would
    // repeat the text of all its sublists.
    if (list_item && at != node && (e.name == "ul" || e.name == "ol")) continue;
    if (!include_hidden && (e.attribute("hidden") || e.attribute("inert") || aria_hidden(&e))) continue;
    if ((link || list_item) && e.name == "img") {
      // The alt text stands in for an image inside a link or list item, so a link that holds just
      // an icon still gets a name. The image has to be displayed even when include_hidden is set.
      if (box_shown(tree, at)) out += e.attribute("alt").value_or("");
    }
    // Pushed last to first, so that the stack gives them back in document order.
    for (auto child = e.children.rbegin(); child != e.children.rend(); ++child) stack.push_back(*child);
  }
  return collapse(out);
}

}  // namespace accessibility

// Works in stages that depend on their order: walk the document, decide which elements are in,
// build a record for each, add text runs and drop-down options, then sort and prune. The index
// from node to record holds only until the sort. The serial is passed through unchanged.
std::optional<a11y::AccessibilitySnapshot> InputState::accessibility_snapshot(const Document& document,
                                                                              std::uint64_t serial) const {
  if (!snapshot) return std::nullopt;
  const snapshot::Snapshot& snap = *snapshot;
  // Layout and element table describe one revision of one document. If the document has changed
  // since that frame, node ids and rectangles might no longer match it, so there is no result
  // until a new frame is rendered.
  if (snap.document() != document.instance() || snap.revision() != document.revision()) return std::nullopt;
  const snapshot::DocInfo& info = *snap.info();
  const layout::LayoutTree& tree = snap.tree();

  a11y::AccessibilitySnapshot out;
  out.document = document.instance();
  out.revision = document.revision();
  out.serial = serial;
  const std::optional<NodeId> modal = snap.modal();
  // An open modal becomes the root, which leaves everything outside it out of the tree. With
  // neither a modal nor a document root, the result is a valid snapshot without nodes.
  const std::optional<NodeId> root = modal ? modal : document.root();
  if (!root) return out;

  // One walk of the document: the pre-order position of every node, ids, labels, text nodes.
  document::IdMap<std::size_t> position;
  accessibility::IdTargets ids;
  std::vector<NodeId> labels, texts;
  {
    // Starts at the document's root even when a modal is open, so that a label or id outside the
    // modal can still name something within it.
    auto walk = document.walk_from(*document.root());
    while (auto n = walk.next()) {
      // The map's size before the insertion is the node's position: 0 for the root, then 1, 2 and
      // so on. The sort at the end relies on these.
      position.emplace(*n, position.size());
      const document::Node* node = document.node(*n);
      if (node->text()) {
        texts.push_back(*n);
        continue;
      }
      const Element& e = *node->element();
      if (auto id = e.attribute("id")) ids.emplace(std::string(*id), *n);
      if (e.name == "label") labels.push_back(*n);
    }
  }

  // Exposed: rendered, shown, within the root, outside hidden subtrees and outside controls whose
  // content is theirs, and not decoration (parents come first).
  document::IdMap<bool> hidden;
  document::IdMap<Role> roles;
  document::IdSet exposed, included, flat;
  for (const NodeId node : info.order) {
    const ElementInfo& e = info.elements.at(node);
    const Element* el = element_of(document, node);
    bool h = e.inert || aria_hidden(el);
    if (e.parent) {
      if (auto p = hidden.find(*e.parent); p != hidden.end()) h = h || p->second;
      // A child of a leaf role counts as hidden. In a button that holds a span with a bold part,
      // the span is hidden by the button's role and the bold part by the span.
      if (auto r = roles.find(*e.parent); r != roles.end() && leaf_role(r->second)) h = true;
    }
    // Recorded before any of the exits below, because children look up their parent here. Being
    // undisplayed is not recorded, so it is tested afresh for each descendant.
    hidden.emplace(node, h);
    if (h || !e.rendered || !box_shown(tree, node) || !snap.is_within(node, *root)) continue;
    // The root is never flattened, since the tree needs a node at its top.
    if (node != *root && presentational(*el) && !focus::eligible_unscoped(snap, node, true)) {
      flat.insert(node);
      continue;
    }
    exposed.insert(node);
    roles.emplace(node, accessibility::role(document, node, node == *root));
    // Adds the node and its ancestors up to the root, so that every exposed node can be reached
    // from there. An ancestor may thus be included without being exposed, and it then gets a
    // record with a plain role and no name. Flattened ancestors are passed over, since children_of
    // looks through them.
    for (const NodeId up : snap.ancestors(node)) {
      if (up != node && flat.contains(up)) continue;
      if (!included.insert(up).second) break;  // the rest of the way is in already
      if (up == *root) break;
    }
  }
  // The children of a node: its included element children, and in place of a child that has no
  // node, that child's own (so the content of a decoration moves up).
  const auto children_of = [&](NodeId node) {
    std::vector<NodeId> out;
    std::vector<NodeId> stack;
    const auto push = [&](NodeId parent) {
      const auto& kids = document.children(parent);
      for (auto child = kids.rbegin(); child != kids.rend(); ++child) stack.push_back(*child);
    };
    push(node);
    while (!stack.empty()) {
      const NodeId at = stack.back();
      stack.pop_back();
      // A child that is neither included nor flat is dropped with its subtree. Nothing exposed is
      // lost by that, because including a node also included its ancestors other than the flat
      // ones. With a list, a flat wrapper and two items, the items become the list's own children.
      if (included.contains(at)) out.push_back(at);
      else if (flat.contains(at)) push(at);
    }
    return out;
  };

  // The scrollers a node's box moves with: its ancestors up to the nearest layer root.
  document::IdSet layer_roots;
  for (const layout::BoxIndex b : tree.top_layer) {
    if (auto n = routing::box_node(tree, b)) layer_roots.insert(*n);
  }
  for (const auto& popup : tree.anchored) {
    if (auto n = routing::box_node(tree, popup.box_index)) layer_roots.insert(*n);
  }
  // Moves the laid-out rectangle by what has been scrolled since the frame. If a scroller was laid
  // out at offset 100 and now stands at 130, the content in it moves by -30. A node's own
  // scrolling doesn't move its box, hence the test against the node itself.
  const auto bounds_of = [&](NodeId node) {
    a11y::Rect r = tree.rect(node).value_or(a11y::Rect{});
    for (const NodeId at : snap.ancestors(node)) {
      if (at != node) {
        if (const layout::ScrollInfo* s = tree.scroll_info(at)) {
          const auto current = scroll_offset(at).value_or(s->offset);
          r.x += s->offset.first - current.first;
          r.y += s->offset.second - current.second;
        }
      }
      // Checked after the scroll correction, so a layer root that scrolls still moves its content,
      // while scrollers further out no longer count.
      if (layer_roots.contains(at)) break;
    }
    return r;
  };
  // Keeps just the targets that are in the tree. The name or description may still use the text of
  // a hidden target, but a relation must not point at a node without a record.
  const auto in_tree = [&](const std::vector<NodeId>& nodes) {
    std::vector<NodeId> kept;
    for (const NodeId n : nodes) {
      if (included.contains(n)) kept.push_back(n);
    }
    return kept;
  };

  document::IdMap<std::size_t> index;  // node → its record in out.nodes
  for (const NodeId node : info.order) {
    if (!included.contains(node)) continue;
    const ElementInfo& e = info.elements.at(node);
    const Element* el = element_of(document, node);
    const bool is_exposed = exposed.contains(node);
    const bool is_root = node == *root;
    AccessibilityNode a;
    a.node = node;
    // Only exposed nodes have an entry in roles, so the lookup has to stay behind the test.
    a.role = is_exposed ? roles.at(node) : is_root ? Role::Window : Role::Generic;

    if (is_exposed) {
      const auto labelledby = el->attribute("aria-labelledby");
      // The sources of a name are tried in order and the first that isn't empty wins:
      // aria-labelledby, aria-label, labels, content or alt text, then title. A reference that
      // yields no text falls through to the next.
      if (labelledby) a.name = joined_text(document, accessibility::refs(*labelledby, ids), true, tree);
      if (a.name.empty()) a.name = accessibility::collapse(el->attribute("aria-label").value_or(""));
      if (a.name.empty() && e.labelable) {
        const auto id = el->attribute("id");
        std::vector<NodeId> mine;
        for (const NodeId label : labels) {
          const auto target = document.attribute(label, "for");
          // A label belongs to the control if its "for" names the control's id or if it encloses
          // the control. Meeting both conditions adds it once, and several labels are joined in
          // document order.
          if ((id && target && *target == *id) || snap.is_within(node, label)) mine.push_back(label);
        }
        a.name = joined_text(document, mine, false, tree);
      }
      if (a.name.empty()) {
        if (named_by_content(a.role) || el->name == "canvas") a.name = accessibility::text(document, node, false, tree);
        else if (el->name == "img") a.name = std::string(el->attribute("alt").value_or(""));
      }
      if (a.name.empty()) a.name = accessibility::collapse(el->attribute("title").value_or(""));
    }
    if (auto describedby = el->attribute("aria-describedby")) {
      a.description = joined_text(document, accessibility::refs(*describedby, ids), true, tree);
    }

    a.disabled = e.disabled || attr_is(el, "aria-disabled", "true");
    a.readonly = e.readonly || attr_is(el, "aria-readonly", "true");
    a.secret = e.secret;
    a.multiline = e.control == Control::TextArea;
    a.required = el->attribute("required") || attr_is(el, "aria-required", "true");
    const auto invalid = el->attribute("aria-invalid");
    // Any value other than "false" counts, so "spelling" and "grammar" mark the field as invalid
    // too.
    a.invalid = invalid && *invalid != "false";
    a.busy = attr_is(el, "aria-busy", "true");
    a.focused = focus == node;
    a.multiselectable = e.multiple || attr_is(el, "aria-multiselectable", "true");
    if (e.control == Control::Checkbox || e.control == Control::Radio) {
      // Native check boxes and radio buttons report the interaction state and ignore aria-checked;
      // the attribute speaks only for elements that merely have such a role.
      a.checked = is_checked(node);
    } else if (a.role == Role::CheckBox || a.role == Role::RadioButton || a.role == Role::Switch ||
               a.role == Role::MenuItemCheckBox ||
               a.role == Role::MenuItemRadio) {
      a.checked = tristate(el, "aria-checked");
    }
    // "mixed" is neither true nor false to tristate, so an ARIA check box in that state has no
    // checked value and is told apart by this flag.
    a.mixed = (a.role == Role::CheckBox || a.role == Role::MenuItemCheckBox) && attr_is(el, "aria-checked", "mixed");
    a.selected = tristate(el, "aria-selected");
    a.expanded = tristate(el, "aria-expanded");
    if (e.control == Control::Select && !e.list_box) {
      a.has_popup = "listbox";
    } else if (auto popup = el->attribute("aria-haspopup")) {
      if (*popup == "true" || *popup == "menu") a.has_popup = "menu";
      else if (*popup == "listbox" || *popup == "tree" || *popup == "grid" || *popup == "dialog")
        a.has_popup = std::string(*popup);
    }
    a.level = aria_count(el, "aria-level");
    // An aria-level wins over the tag: an h3 has level 3 unless the attribute says otherwise.
    if (!a.level && a.role == Role::Heading) a.level = tag_level(*el);
    if (auto live = el->attribute("aria-live"); live && (*live == "polite" || *live == "assertive")) {
      a.live = std::string(*live);
    } else if (!live && a.role == Role::Alert) {
      a.live = "assertive";
    } else if (!live && a.role == Role::Status) {
      a.live = "polite";
    }
    a.pos_in_set = aria_count(el, "aria-posinset");
    a.set_size = aria_count(el, "aria-setsize");
    if (auto item = tree.list_items.find(node); item != tree.list_items.end()) {
      // Position and count from the layout only fill what aria-posinset and aria-setsize leave
      // open; the marker comes from the layout alone.
      if (!a.pos_in_set) a.pos_in_set = item->second.index;
      if (!a.set_size) a.set_size = item->second.count;
      a.marker = item->second.marker;
    }
    // For a secret control the value stays absent. For the others, what the user has set or typed
    // takes precedence over the value in the element table, which is used when there is no such
    // entry.
    if (!e.secret) {
      if (e.control == Control::Range && e.range) {
        auto set = range_overrides.find(node);
        a.value = set != range_overrides.end() ? set->second.value : std::string(e.value.view());
      } else if (routing::is_text(e)) {
        auto buffer = edits.find(node);
        a.value = std::string(buffer != edits.end() ? buffer->second.text() : e.value.view());
      }
    }
    if (auto v = el->attribute("aria-labelledby")) a.labelled_by = in_tree(accessibility::refs(*v, ids));
    if (auto v = el->attribute("aria-describedby")) a.described_by = in_tree(accessibility::refs(*v, ids));
    if (auto v = el->attribute("aria-controls")) a.controls = in_tree(accessibility::refs(*v, ids));
    a.children = children_of(node);
    a.bounds = bounds_of(node);

    // The actions assistive technology may ask for.
    const bool in_scope = focus::inside_modal(snap, node);
    if (in_scope && focus::eligible_unscoped(snap, node, true) &&
        (!a.disabled || (e.is_button && !e.disabled))) {
      a.focusable = true;
      a.actions.push_back(AccessibilityActionKind::Focus);
    }
    if (in_scope && !a.disabled && focus::eligible_unscoped(snap, node, false)) {
      const bool toggles = a.role == Role::CheckBox || a.role == Role::RadioButton ||
                           a.role == Role::MenuItemCheckBox || a.role == Role::MenuItemRadio;
      if ((e.control == Control::Checkbox || e.control == Control::Radio || e.button_like || e.link ||
           a.role == Role::TreeItem || e.summary_of) &&
          !(a.readonly && toggles)) {
        a.actions.push_back(AccessibilityActionKind::Click);
      }
      if (routing::is_text(e) && !a.readonly) a.actions.push_back(AccessibilityActionKind::SetValue);
      if (el->name == "dialog" && el->attribute("open")) a.actions.push_back(AccessibilityActionKind::Dismiss);
    }
    // Must come before the push, while the size still equals the position the new record will get.
    index.emplace(node, out.nodes.size());
    out.nodes.push_back(std::move(a));
  }

  // Text runs: the text of plain containers as nodes of their own.
  for (const NodeId t : texts) {
    const auto parent = document.parent(t);
    if (!parent || !exposed.contains(*parent)) continue;
    const auto at = index.find(*parent);
    if (at == index.end()) continue;
    const Role r = out.nodes[at->second].role;
    // Containers whose text is content of its own: plain ones, dialogs, notices, tab panels, cells.
    if (r != Role::Window && r != Role::Generic && r != Role::Dialog && r != Role::Alert && r != Role::Status &&
        r != Role::TabPanel && r != Role::Cell) {
      continue;
    }
    const std::string& raw = document.node(t)->text()->text;
    std::string name = accessibility::collapse(raw);
    if (name.empty()) continue;
    AccessibilityNode run;
    run.role = Role::StaticText;
    run.name = std::move(name);
    run.node = t;
    run.readonly = true;
    const auto rects = tree.range_rects(range::TextRange{t, 0, t, raw.size()});
    // Text without any rectangle in the layout borrows its container's bounds, which also keeps
    // united from being called with an empty list.
    run.bounds = rects.empty() ? out.nodes[at->second].bounds : united(rects);
    // Appended behind the element children for now; the sort below puts the run between them where
    // it stands in the document.
    out.nodes[at->second].children.push_back(t);
    out.nodes.push_back(std::move(run));
  }

  // The options of the open drop-down, placed where its rows are.
  if (tree.open_popup) {
    const layout::Popup& popup = *tree.open_popup;
    const NodeId select = popup.node;
    if (auto at = index.find(select); at != index.end()) {
      const ElementInfo& e = info.elements.at(select);
      const auto options = snap.options(select);
      const std::set<NodeId> chosen = e.multiple ? multi_selected(select) : std::set<NodeId>{};
      // A multiple select is asked for its set of chosen nodes, a single one for an index. An
      // empty index equals no row's position, so no option is then selected.
      const std::optional<std::size_t> current = e.multiple ? std::nullopt : selected_index(select);
      std::vector<NodeId> rows;
      for (const layout::PopupRow& row : popup.rows) {
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const snapshot::OptionInfo& o) { return o.node == row.node; });
        if (option == options.end()) continue;
        // Fetched anew for each row, because the push at the end of the loop may move the records
        // and leave an earlier reference dangling.
        const AccessibilityNode& base = out.nodes[at->second];
        AccessibilityNode o = base;
        o.role = Role::ListBoxOption;
        o.node = row.node;
        o.name = option->label;
        o.description.clear();
        if (option->group) o.description = std::string(document.attribute(*option->group, "label").value_or(""));
        o.disabled = base.disabled || option->disabled;
        o.selected = e.multiple ? chosen.contains(row.node)
                                : current == static_cast<std::size_t>(option - options.begin());
        o.focusable = o.focused = o.required = o.invalid = o.multiselectable = false;
        o.children.clear();
        o.labelled_by.clear();
        o.described_by.clear();
        o.controls.clear();
        o.value.reset();
        o.actions.clear();
        if (!o.disabled) o.actions.push_back(AccessibilityActionKind::Click);
        o.bounds = {base.bounds.x + row.rect.x - popup.rect.x, base.bounds.y + row.rect.y - popup.rect.y,
                    row.rect.width, row.rect.height};
        rows.push_back(row.node);
        out.nodes.push_back(std::move(o));
      }
      out.nodes[at->second].children = std::move(rows);
    }
  }

  // Document order, for the nodes and for every list of children.
  const auto place = [&](NodeId n) {
    auto p = position.find(n);
    return p != position.end() ? p->second : std::numeric_limits<std::size_t>::max();
  };
  // This moves the records, so the positions in index are wrong from here on and must not be used
  // any more.
  std::stable_sort(out.nodes.begin(), out.nodes.end(),
                   [&](const AccessibilityNode& x, const AccessibilityNode& y) { return place(x.node) < place(y.node); });
  for (auto& n : out.nodes) {
    std::stable_sort(n.children.begin(), n.children.end(), [&](NodeId x, NodeId y) { return place(x) < place(y); });
  }
  // A plain container that holds nothing and says nothing (an empty spacer, a footer without
  // buttons) is left out; descendants come after their ancestors, so going backwards empties
  // nested ones too.
  document::IdSet empty;
  for (auto n = out.nodes.rbegin(); n != out.nodes.rend(); ++n) {
    if (n->role != Role::Generic || n->node == *root || !n->name.empty() || !n->description.empty() ||
        !n->actions.empty() || n->focused || n->live) {
      continue;
    }
    // Also true for a container without children, which is where the pruning starts. With three
    // nested empty containers, the innermost goes first and the other two follow. A container with
    // a text run stays, because a run is StaticText and never enters the set.
    if (std::all_of(n->children.begin(), n->children.end(), [&](NodeId c) { return empty.contains(c); }))
      empty.insert(n->node);
  }
  if (!empty.empty()) {
    std::erase_if(out.nodes, [&](const AccessibilityNode& n) { return empty.contains(n.node); });
    // The lists of children have to be cleared as well, or parents that stay would refer to
    // records that are gone.
    for (auto& n : out.nodes) std::erase_if(n.children, [&](NodeId c) { return empty.contains(c); });
  }
  // The root is in only if something within it was exposed, so a snapshot without nodes names no
  // root.
  if (included.contains(*root)) out.root = root;
  // The focused node, if included, still has its record, because the pruning above passes over
  // focused nodes.
  if (focus && included.contains(*focus)) out.focus = focus;
  return out;
}

}  // namespace ulvo::input
