/*
 * Reads form controls straight from the document's tags and attributes: their kind, options,
 * disabled state and starting value, before any user input is applied. The functions keep no state
 * and can be called in any order. Nodes are looked up through small helpers that accept a missing
 * or non-element node, which then yields a plain default such as no control kind, no options or an
 * empty value. Option lists are built from the subtree walk, the text gathering and the option's
 * own disabled check.
 */
#include "ulvo/input/controls.hpp"

#include "platform/support/utf8.hpp"
#include "ulvo/input/accessibility.hpp"
#include "style/text.hpp"

namespace ulvo::input::snapshot {

namespace {

using document::Document;
using document::Element;
using document::NodeId;
namespace text = style::text;

// Null stands for both a missing node and one that is not an element. is_tag and has accept that
// null and answer false, so callers can chain them without a check.
const Element* element(const Document& document, NodeId id) noexcept {
  const document::Node* node = document.node(id);
  return node != nullptr ? node->element() : nullptr;
}

bool is_tag(const Element* e, std::string_view tag) noexcept { return e != nullptr && e->name == tag; }

bool has(const Element* e, std::string_view name) noexcept { return e != nullptr && e->attribute(name).has_value(); }

using accessibility::collapse;

// The text of every text node in the subtree, in document order.
template <class Out>
void gather_text(const Document& document, NodeId root, Out& out) {
  auto walk = document.walk_from(root);
  while (auto id = walk.next()) {
    if (const document::Text* t = document.node(*id)->text()) out.append(t->text);
  }
}

}  // namespace

// The tag must match exactly, while the type is trimmed and compared without regard to case. A
// missing or blank type counts as text; a type not listed here, such as submit, gives None.
Control Control::of(std::string_view tag, std::optional<std::string_view> type) noexcept {
  if (tag == "select") return Select;
  if (tag == "textarea") return TextArea;
  if (tag != "input") return None;
  const std::string_view t = type ? text::trim(*type) : std::string_view();
  const auto is = [&](std::string_view name) { return text::iequals(t, name); };
  if (t.empty() || is("text") || is("search") || is("url") || is("tel") || is("email") || is("number") ||
      is("password")) {
    return Text;
  }
  if (is("range")) return Range;
  if (is("checkbox")) return Checkbox;
  if (is("radio")) return Radio;
  if (is("file")) return File;
  return None;
}

Control control_of(const Document& document, NodeId node) noexcept {
  const Element* e = element(document, node);
  return e != nullptr ? Control::of(e->name, e->attribute("type")) : Control(Control::None);
}

// Accepts an optional plus sign and digits, and caps the result at 1000: "+5" gives 5 and "5000"
// gives 1000. Zero, an overflow or stray characters, as in "5px", fall back to 4 rows with
// multiple and 1 without.
std::uint32_t select_size(const Document& document, NodeId select) {
  const Element* e = element(document, select);
  if (auto size = e != nullptr ? e->attribute("size") : std::nullopt) {
    std::string_view digits = text::trim(*size);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t value = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
      // Tests for overflow before multiplying. At 429496729 a further 5 is accepted, since
      // (4294967295 - 5) / 10 is 429496729, but a further 6 is refused, because the limit is then
      // 429496728.
      if (c < '0' || c > '9' || value > (UINT32_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
        valid = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (valid && value > 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 1000));
  }
  return has(e, "multiple") ? 4 : 1;
}

bool select_list(const Document& document, NodeId select) {
  // multiple makes a list box whatever the size, so multiple with size 1 is still a list.
  return select_size(document, select) >= 2 || has(element(document, select), "multiple");
}

// Collects the options in document order. An option counts if it is a direct child of the select
// or of an optgroup directly inside it; those nested in any other way are skipped.
std::vector<OptionInfo> select_options(const Document& document, NodeId select) {
  std::vector<OptionInfo> options;
  if (element(document, select) == nullptr) return options;
  auto walk = document.walk_from(select);
  walk.next();  // the select itself
  while (auto id = walk.next()) {
    const document::Node* node = document.node(*id);
    const Element* e = node->element();
    if (!is_tag(e, "option") || !node->parent) continue;
    std::optional<NodeId> group;
    if (*node->parent != select) {
      const document::Node* parent = document.node(*node->parent);
      if (!is_tag(parent->element(), "optgroup") || parent->parent != select) continue;
      group = *node->parent;
    }
    std::string raw;
    gather_text(document, *id, raw);
    const std::string collapsed = collapse(raw);
    OptionInfo info;
    info.group = group;
    // The text stands in only when the attribute is absent. An empty value attribute stays an
    // empty value and does not fall back to the text.
    info.value = std::string(e->attribute("value").value_or(collapsed));
    info.label = std::string(e->attribute("label").value_or(collapsed));
    info.node = *id;
    info.disabled = option_disabled(document, *id);
    info.selected = has(e, "selected");
    options.push_back(std::move(info));
  }
  return options;
}

// Looks at the option and its direct optgroup. A disabled select does not count here; that is left
// to control_disabled.
bool option_disabled(const Document& document, NodeId option) {
  if (has(element(document, option), "disabled")) return true;
  auto parent = document.parent(option);
  if (!parent) return false;
  const Element* p = element(document, *parent);
  return is_tag(p, "optgroup") && has(p, "disabled");
}

// A control is disabled by its own attribute or by a disabled fieldset around it, at any depth.
// Other elements are judged by their own attribute alone.
bool control_disabled(const Document& document, NodeId node) {
  const Element* e = element(document, node);
  if (has(e, "disabled")) return true;
  if (e == nullptr || !(e->name == "input" || e->name == "textarea" || e->name == "fieldset" ||
                        e->name == "button" || e->name == "select")) {
    return false;
  }
  // child trails one step behind at, so on reaching a fieldset it names the direct child through
  // which the node is contained.
  NodeId child = node;
  for (auto at = document.parent(node); at; child = *at, at = document.parent(*at)) {
    const Element* ancestor = element(document, *at);
    if (!is_tag(ancestor, "fieldset") || !has(ancestor, "disabled")) continue;
    std::optional<NodeId> legend;
    for (NodeId c : ancestor->children) {
      if (is_tag(element(document, c), "legend")) {
        legend = c;
        break;
      }
    }
    // A control inside the fieldset's first legend is exempt from that fieldset, but the walk goes
    // on, as an outer one may still disable it. Without a legend the comparison differs, and the
    // control is disabled.
    if (legend != child) return true;
  }
  return false;
}

// Gives the starting value of text controls: the value attribute, or for a text area its raw text
// with white space kept. Other kinds give an empty string.
platform::WipingString document_value(const Document& document, NodeId node, Control kind) {
  platform::WipingString out;
  const Element* e = element(document, node);
  if (e == nullptr) return out;
  if (kind == Control::Text) {
    if (auto value = e->attribute("value")) out.assign(*value);
  } else if (kind == Control::TextArea) {
    gather_text(document, node, out);
  }
  return out;
}

// The type is matched as loosely as in Control::of, so " Password " counts as secret too and such
// a field is not taken for plain text.
bool is_secret(std::string_view tag, std::optional<std::string_view> type) noexcept {
  return tag == "input" && type && text::iequals(text::trim(*type), "password");
}

}  // namespace ulvo::input::snapshot
