/*
 * Condenses a document and its layout frame into a table with one ElementInfo per element, then
 * answers input queries from it. Snapshot::build walks the document once, describing each element
 * with help from its parent's entry, and links labels to controls after the walk. The finished
 * table is kept in the frame's slot and shared by later snapshots of the same document revision.
 * The remaining Snapshot methods read only that table and the frame, so they reflect the document
 * as it was at build time.
 */
#include "ulvo/input/snapshot.hpp"

#include <string_view>
#include <unordered_map>

#include "style/text.hpp"

namespace ulvo::input::snapshot {

namespace {

using document::Document;
using document::Element;
namespace text = style::text;

bool equals(const Element& e, std::string_view name, std::string_view value) noexcept {
  auto a = e.attribute(name);
  return a && *a == value;
}
bool has(const Element& e, std::string_view name) noexcept { return e.attribute(name).has_value(); }

// A signed 64-bit decimal: optional sign, one or more digits, no overflow.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number, which reaches INT64_MIN.
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test runs before the multiplication so that it cannot overflow. With value
    // -922337203685477580, digit 8 passes and gives INT64_MIN exactly, while digit 9 is rejected.
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus is out of
    // range.
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

// Whether the node is the first summary child of a details parent.
std::optional<NodeId> summary_of(const Document& document, const document::Node& node) {
  const Element* e = node.element();
  // The node must be an element, since e is used unchecked; build skips other nodes before it gets
  // here.
  if (e->name != "summary" || !node.parent) return std::nullopt;
  const Element* parent = document.node(*node.parent)->element();
  if (parent == nullptr || parent->name != "details") return std::nullopt;
  for (NodeId child : parent->children) {
    const Element* c = document.node(child)->element();
    // The first summary child settles the answer, so a second summary in the same details gets
    // nullopt.
    if (c != nullptr && c->name == "summary") return child == node.id ? node.parent : std::nullopt;
  }
  return std::nullopt;
}

// Fills one entry from the element's attributes, its parent's finished entry and the frame. The
// parent must already be in the table, or form and rtl have nothing to inherit from.
ElementInfo describe(const Document& document, const document::Node& node, const DocInfo& table, const Frame& frame) {
  const Element& e = *node.element();
  const std::string_view tag = e.name;
  const std::optional<std::string_view> raw_type = e.attribute("type");
  std::optional<std::string> type;
  // This trimmed, lowercase copy serves the focusable and submit tests below; Control::of,
  // is_secret and the spin button test get the raw text.
  if (raw_type) type = text::lower_ascii(text::trim(*raw_type));
  const std::optional<std::string_view> role = e.attribute("role");
  const auto role_is = [&](std::string_view r) { return role && *role == r; };

  ElementInfo info;
  info.control = Control::of(tag, raw_type);
  info.parent = node.parent;
  info.summary_of = summary_of(document, node);
  info.svg = e.svg;
  info.link = !e.svg && (tag == "a" || (info.control == Control::None && tag != "summary" && tag != "button" &&
                                        role_is("link")));
  // An input without a type counts as focusable, because an empty optional differs from "hidden".
  info.focusable = info.summary_of || tag == "a" || tag == "button" || tag == "select" || tag == "textarea" ||
                   (tag == "input" && type != "hidden");
  const ElementInfo* parent = node.parent ? [&]() -> const ElementInfo* {
    auto it = table.elements.find(*node.parent);
    return it != table.elements.end() ? &it->second : nullptr;
  }() : nullptr;
  if (parent != nullptr) {
    // Taking the form from the parent's entry spares a climb to the root for each element. The
    // nearest enclosing form wins, and a form is not its own form.
    info.form = document.node(*node.parent)->element()->name == "form" ? node.parent : parent->form;
  }

  const std::optional<std::string_view> capture = e.attribute("pointer-capture");
  if (!e.svg && !has(e, "editable")) {
    if (tag == "div") info.pointer_capture = capture == "primary" || capture == "primary-subtree";
    else if (tag == "canvas") info.pointer_capture = capture == "primary";
  }
  info.tracking_horizontal = tag == "div" && equals(e, "button-tracking", "horizontal");
  info.tracking_key = std::string(e.attribute("button-tracking-key").value_or(""));
  // Set for any tag, but capture_owner looks at it only when pointer_capture is also set.
  info.capture_subtree = capture == "primary-subtree";
  if (info.control == Control::Range) info.range = slider::RangeSpec::for_node(document, node.id);
  info.value_stamp = document.stamp(node.id);
  // The element's own dir overrides the inherited direction even when it is not "rtl", the same
  // result slider::rtl reaches by climbing.
  if (auto dir = e.attribute("dir")) info.rtl = *dir == "rtl";
  else info.rtl = parent != nullptr && parent->rtl;
  if (tag == "div") {
    auto nav = e.attribute("selection-navigation");
    // For a div, 1 means vertical, 0 horizontal and 2 anything else, including a missing
    // attribute.
    info.navigation = nav == "vertical" ? 1 : nav == "horizontal" ? 0 : 2;
  }
  info.is_button = tag == "button";
  info.menu_button = info.is_button && equals(e, "aria-haspopup", "menu");
  info.inert = has(e, "hidden") || has(e, "inert");
  info.is_label = tag == "label";
  info.labelable = info.is_button || info.control != Control::None;
  info.pressed = equals(e, "aria-selected", "true") || equals(e, "aria-pressed", "true");
  info.composite = role_is("grid") || role_is("listbox") || role_is("toolbar") || role_is("tree") ||
                   role_is("separator");
  info.tree = role_is("tree");
  info.spin_button = tag == "input" && raw_type == "text" && role_is("spinbutton");
  info.button_like = info.summary_of || info.is_button || info.control == Control::File || role_is("button");
  // A button submits unless its type is exactly reset or button after trimming, so a missing or
  // unknown type still submits.
  info.submit = info.is_button && (!type || (*type != "reset" && *type != "button"));
  if (tag == "option") {
    info.disabled = option_disabled(document, node.id);
  } else {
    // aria-disabled has an effect here only on links and tree items; other elements rely on
    // control_disabled.
    info.disabled = control_disabled(document, node.id) ||
                    ((info.link || role_is("treeitem")) && equals(e, "aria-disabled", "true"));
  }
  // Text that is not a valid number leaves tabindex unset, as if the attribute were absent.
  if (auto tabindex = e.attribute("tabindex")) info.tabindex = parse_i64(text::trim(*tabindex));
  info.readonly = has(e, "readonly");
  info.checked_attr = has(e, "checked");
  info.open_attr = has(e, "open");
  info.openable = tag == "dialog" || tag == "details";
  info.secret = is_secret(tag, raw_type);
  info.rendered = frame.has_box(node.id);
  if (info.control != Control::None) {
    if (auto name = e.attribute("name")) info.name = std::string(*name);
  }
  // The bare attribute is enough to give 1, and the value "tab" gives 2. Controls and the listed
  // tags are left out even when they carry the attribute.
  if (auto editable = e.attribute("editable"); editable && info.control == Control::None && tag != "img" &&
                                                 tag != "input" && tag != "button" && tag != "option" &&
                                                 tag != "summary") {
    info.editable = text::iequals(text::trim(*editable), "tab") ? 2 : 1;
  }
  if (info.control == Control::Select) {
    info.multiple = has(e, "multiple");
    info.list_box = select_list(document, node.id);
    info.explicit_selection = equals(e, "selection-mode", "explicit");
  }

  switch (info.control) {
    case Control::Checkbox:
    case Control::Radio: info.value.assign(e.attribute("value").value_or("on")); break;
    case Control::Range:
      // The stored text is already snapped to a step, so a range from 0 to 100 by 1 with no value
      // attribute holds "50". A range whose attributes do not parse gets no value here.
      if (info.range) {
        info.value.assign(slider::RangeSpec::format(*info.range, slider::RangeSpec::value(*info.range, e.attribute("value"))));
      }
      break;
    case Control::File: info.value.assign(e.attribute("data-filename").value_or("")); break;
    case Control::Text:
    case Control::TextArea: info.value = document_value(document, node.id, info.control); break;
    default: break;
  }
  return info;
}

// Labels find their controls: by a unique id named in `for`, else the first labelable element of
// their own subtree.
void label_pass(const Document& document, DocInfo& table) {
  struct Entry {
    NodeId node;
    bool ambiguous = false;
  };
  std::unordered_map<std::string_view, Entry> ids;
  for (NodeId id : table.order) {
    auto value = document.node(id)->attribute("id");
    if (!value || value->empty()) continue;
    auto [it, fresh] = ids.try_emplace(*value, Entry{id});
    // A repeated id is marked rather than resolved to its first use, so a label naming it gets no
    // target.
    if (!fresh) it->second.ambiguous = true;
  }
  for (NodeId id : table.order) {
    ElementInfo& label = table.elements.at(id);
    if (!label.is_label) continue;
    if (auto target = document.node(id)->attribute("for")) {
      auto it = ids.find(*target);
      if (it != ids.end() && !it->second.ambiguous && table.elements.at(it->second.node).labelable) {
        label.label_target = it->second.node;
      }
      // A label with a for attribute does not fall back to its subtree, even when the lookup
      // failed.
      continue;
    }
    auto walk = document.walk_from(id);
    while (auto at = walk.next()) {
      // The walk can also yield nodes that are not elements; these have no table entry and are
      // passed over.
      auto found = table.elements.find(*at);
      if (found != table.elements.end() && found->second.labelable) {
        label.label_target = *at;
        break;
      }
    }
  }
}

}  // namespace

// Takes over the frame and reuses its table when instance and revision both match. Otherwise it
// builds a new table and leaves it in the slot for the next call.
Snapshot Snapshot::build(const Document& document, std::unique_ptr<Frame> layout) {
  std::any& slot = layout->table_slot();
  if (const auto* held = std::any_cast<std::shared_ptr<const DocInfo>>(&slot)) {
    if (*held && (*held)->document == document.instance() && (*held)->revision == document.revision()) {
      // The pointer is copied before the frame is handed over, because held points into the
      // frame's own slot.
      auto info = *held;
      return Snapshot(std::move(layout), std::move(info));
    }
  }
  auto table = std::make_shared<DocInfo>();
  table->root = document.root();
  table->document = document.instance();
  table->revision = document.revision();
  if (table->root) {
    auto walk = document.walk_from(*table->root);
    while (auto id = walk.next()) {
      const document::Node& node = *document.node(*id);
      if (!node.is_element()) continue;
      // Stored only after describe returns, and needed by the time its children are described.
      ElementInfo info = describe(document, node, *table, *layout);
      // A select without options still gets an entry, so sync_edits can tell it from a node that
      // was no select.
      if (info.control == Control::Select) table->options.emplace(*id, select_options(document, *id));
      table->elements.emplace(*id, std::move(info));
      table->order.push_back(*id);
    }
    // Has to wait for the full table, since label targets are looked up in it.
    label_pass(document, *table);
  }
  // The conversion to a pointer to const matters: any_cast needs the exact stored type, and a
  // plain shared_ptr<DocInfo> in the slot would not be found by the check above.
  std::shared_ptr<const DocInfo> info = std::move(table);
  slot = info;
  return Snapshot(std::move(layout), std::move(info));
}

// The pointer leads into the shared table and must not outlive it. Nodes without an entry, such as
// text, give null.
const ElementInfo* Snapshot::get(NodeId node) const {
  auto it = info_->elements.find(node);
  return it != info_->elements.end() ? &it->second : nullptr;
}

Snapshot::Ancestors::iterator& Snapshot::Ancestors::iterator::operator++() {
  const ElementInfo& e = info->elements.at(*at);
  // The climb ends at the first parent that has no entry, which keeps the at() lookup above valid
  // on the next step.
  at = e.parent && info->elements.contains(*e.parent) ? e.parent : std::nullopt;
  return *this;
}

// The range starts with the node itself and is empty for a node not in the table.
Snapshot::Ancestors Snapshot::ancestors(NodeId node) const {
  return Ancestors(info_.get(), info_->elements.contains(node) ? std::optional(node) : std::nullopt);
}

bool Snapshot::is_within(NodeId node, NodeId ancestor) const {
  for (NodeId at : ancestors(node)) {
    if (at == ancestor) return true;
  }
  return false;
}

// Climbs from the node to find the element that takes the pointer. A press on plain content inside
// a live div with "primary-subtree" goes to that div, while with "primary" only a press on the div
// itself counts.
std::optional<NodeId> Snapshot::capture_owner(NodeId node) const {
  std::optional<NodeId> candidate;
  for (NodeId at : ancestors(node)) {
    const ElementInfo& e = info_->elements.at(at);
    const bool interactive = e.focusable || e.tabindex || e.editable != 0;
    const bool live = !e.disabled && e.rendered && interactive;
    if (e.pointer_capture && live) {
      if (at == node || e.capture_subtree) candidate = at;
      // The nearest live capturing element ends the search even if it does not accept this node,
      // so an outer one is not tried.
      break;
    }
    // A button, link, control or label in between keeps the press for itself, even when it is
    // disabled or not rendered.
    if (live || e.button_like || e.link || e.control != Control::None || e.is_label) break;
  }
  if (!candidate) return std::nullopt;
  std::optional<bool> canvas = layout_->canvas_captures(*candidate);
  // Only an explicit false from the frame turns the candidate down; no answer leaves it in place.
  if (canvas && !*canvas) return std::nullopt;
  return candidate;
}

std::span<const OptionInfo> Snapshot::options(NodeId select) const {
  auto it = info_->options.find(select);
  if (it == info_->options.end()) return {};
  return it->second;
}

}  // namespace ulvo::input::snapshot
