// Form-control fields: values, masks, placeholders, carets, selections and select rows.
#include "ulvo/layout/fields.hpp"

#include <algorithm>
#include <cmath>

#include "builder.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/input/controls.hpp"
#include "ulvo/input/slider.hpp"
#include "ulvo/layout/mask.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout {

using document::NodeId;

namespace fields_detail {

// Looks up an HTML element by tag name. An unknown node, a node that is not an element, an svg
// element and another tag all give null, so callers need just one test.
const document::Element* html(const document::Document& doc, NodeId node, std::string_view name) {
  const document::Node* n = doc.node(node);
  const document::Element* e = n ? n->element() : nullptr;
  return e && !e->svg && e->name == name ? e : nullptr;
}

// Replaces byte for byte, so the length stays the same and caret and selection offsets into the
// text remain valid. A CR LF pair becomes two spaces.
void spaces_for_breaks(std::string& s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
}

// The entry of `map` (source, displayed) for a source position: that position, else the
// nearest before it, else 0.
std::size_t displayed_of(const std::optional<std::vector<std::pair<std::size_t, std::size_t>>>& map, std::size_t pos) {
  // Without a map the displayed text matches the source position for position.
  if (!map) return pos;
  // Needs the map sorted by source position. With entries (0,0), (3,1), (6,2) and pos 4, the
  // search stops at (6,2) and the entry before it gives 1.
  auto it = std::upper_bound(map->begin(), map->end(), pos, [](std::size_t p, const auto& e) { return p < e.first; });
  return it == map->begin() ? 0 : std::prev(it)->second;
}

float line_height_of(text::TextSystem* text, const style::ComputedStyle& s) {
  return text ? text->used_line_height(s) : style_line_height(s);
}

}  // namespace fields_detail

using namespace fields_detail;

// Position of a range control's value between its minimum and maximum, in billionths: 0 at the
// minimum and 1'000'000'000 at the maximum.
std::uint32_t range_position(const document::Document& doc, const ControlState& state, NodeId node) {
  using input::slider::RangeSpec;
  const auto spec = RangeSpec::for_node(doc, node);
  // An empty range has no position, and equal bounds would divide by zero below.
  if (!spec || spec->max == spec->min) return 0;
  std::optional<std::string_view> text;
  if (auto it = state.values.find(node); it != state.values.end())
    text = it->second;
  else
    text = doc.attribute(node, "value");
  const __int128 v = RangeSpec::value(*spec, text);
  // For bounds 0 and 200 and value 50 this gives 50 * 1'000'000'000 / 200 = 250'000'000. The
  // 128-bit type keeps the product and the difference of the bounds from overflowing; the result
  // fits 32 bits as long as the value lies within the bounds.
  return static_cast<std::uint32_t>((v - spec->min) * 1'000'000'000 / (__int128(spec->max) - spec->min));
}

bool is_checked(const document::Document& doc, const ControlState& state, NodeId node) {
  // The presence of an entry decides, not its value: a stored false must win over a `checked`
  // attribute in the document.
  if (auto it = state.checked.find(node); it != state.checked.end()) return it->second;
  return doc.attribute(node, "checked").has_value();
}

bool details_open(const document::Document& doc, const ControlState& state, NodeId node) {
  // As with `checked`, a stored false keeps the element closed even though the document has
  // `open`.
  if (auto it = state.open.find(node); it != state.open.end()) return it->second;
  return doc.attribute(node, "open").has_value();
}

// Turns one control into a `Field` or, for a select, into rows too. Kinds other than 2, 3, 6 and 7
// have no text of their own here and add nothing.
void Fields::add_field(NodeId node, BoxIndex box, const style::ComputedStyle& style, std::uint8_t kind,
                       bool underline) {
  const unsigned entry = static_cast<unsigned>(box);
  switch (kind) {
    case 2:
    case 3: add_text(node, box, style, kind, underline); return;
    case 6: add_select(node, box, style, underline); return;
    case 7: {
      std::string label = "Choose file\u2026";
      if (auto name = doc.attribute(node, "data-filename"); name && !name->empty()) label = std::string(*name);
      spaces_for_breaks(label);
      fields.push_back({std::nullopt, std::nullopt,
                        text::TextItem::control(node, entry, label, style, style.color, false, underline, text)});
      return;
    }
    default: return;
  }
}

void Fields::add_text(NodeId node, BoxIndex box, const style::ComputedStyle& style, std::uint8_t kind,
                      bool underline) {
  const document::Node* n = doc.node(node);
  const document::Element* e = n ? n->element() : nullptr;
  if (!e) return;
  // Decided from the element itself, before any value is read, because it governs both the font
  // and the text that reaches the text item.
  const bool secret = input::snapshot::is_secret(e->name, e->attribute("type"));

  // The value: the live edit, else the document's. A document value we read is ours to wipe.
  platform::WipingString owned;
  std::string_view value;
  std::size_t caret = 0;
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  if (auto it = state.edits.find(node); it != state.edits.end()) {
    value = it->second.text.view();
    // The stored caret and anchor may lie beyond the value's end, so both are clamped to it before
    // use.
    caret = std::min(it->second.caret, value.size());
    const std::size_t anchor = std::min(it->second.anchor, value.size());
    // Stored as (low, high) whichever way the user dragged: anchor 7 and caret 3 give (3, 7).
    // Equal ends mean no selection.
    if (anchor != caret) selection = std::pair{std::min(anchor, caret), std::max(anchor, caret)};
  } else {
    // The numeric kinds 2 and 3 are cast directly, so they must agree with the values of
    // `Control::Kind`.
    owned = input::snapshot::document_value(doc, node, input::snapshot::Control::Kind(kind));
    value = owned.view();
    caret = value.size();
  }

  std::optional<Masked> masked;
  std::string shown;
  // A mask font the host set draws the mask in a face of its own, the line as high as the
  // field's own would be and the mask's middle at the line's middle.
  const text::MaskFont* mask_font = secret && text && text->mask_font() ? &*text->mask_font() : nullptr;
  // The same character goes to `mask_secret` and later to `mask_offset`, so the vertical
  // correction is measured on the glyph that is drawn.
  const char32_t mask = mask_font && mask_font->large ? U'\u25CF' : U'\u2022';
  style::ComputedStyle masked_style;
  if (mask_font) {
    masked_style = style;
    masked_style.font_family = style::FontFamily::Named(mask_font->family);
    masked_style.line_height = style::LineHeight::Px(text->used_line_height(style));
  }
  if (secret) {
    masked = mask_secret(value, mask);
    shown = masked->text;
  } else {
    shown = std::string(value);
    if (kind == 2) spaces_for_breaks(shown);
  }
  // Taken before the wipe, since `value` may be a view into `owned`. After the wipe `value` must
  // not be read; `shown`, `caret` and `masked` hold what is still needed.
  const bool empty = value.empty();
  owned.wipe();

  style::Color colour = style.color;
  bool showing_placeholder = false;
  // A placeholder replaces the shown text of an empty value. Dropping `masked` makes a secret
  // field show its placeholder in clear, in the field's own font, and without the secret flag.
  if (empty) {
    if (auto placeholder = e->attribute("placeholder")) {
      showing_placeholder = true;
      shown = std::string(*placeholder);
      if (kind == 2) spaces_for_breaks(shown);
      if (style.placeholder_color) colour = *style.placeholder_color;
      caret = 0;
      selection.reset();
      masked.reset();
    }
  }

  const bool focused = state.focus == node;
  Field field;
  // A read-only field in focus gets no caret but keeps its selection, so its text can still be
  // marked.
  if (focused && !e->attribute("readonly")) field.caret = caret;
  if (focused) field.selection = selection;
  const bool in_mask_font = mask_font && masked;
  field.item = text::TextItem::control(node, static_cast<unsigned>(box), shown, in_mask_font ? masked_style : style,
                                       colour, kind == 3, underline, text);
  if (in_mask_font) field.item.text_offset = text->mask_offset(masked_style, mask, field.item.line_height);
  // A shown value gets caret stops, so that a point in the field maps to a value position.
  if (!showing_placeholder) field.item.editable = !e->attribute("readonly");
  if (masked) {
    std::vector<std::pair<std::size_t, std::size_t>> map;
    map.reserve(masked->map.size());
    // Joins two maps: value to mask, then mask to displayed text. It goes into a separate vector
    // because `displayed_of` still reads the item's old map, which is replaced after the loop.
    for (const auto& [v, m] : masked->map) map.emplace_back(v, displayed_of(field.item.offset_map, m));
    field.item.offset_map = std::move(map);
    field.secret = true;
  }
  fields.push_back(std::move(field));
}

// Works out the selection first, then the label of a drop-down, then the rows of a list or open
// popup. A closed drop-down stops after its label.
void Fields::add_select(NodeId node, BoxIndex box, const style::ComputedStyle& style, bool underline) {
  const std::vector<input::snapshot::OptionInfo> options = input::snapshot::select_options(doc, node);
  const bool list = input::snapshot::select_list(doc, node);
  const bool multiple = doc.attribute(node, "multiple").has_value();

  std::optional<std::size_t> single;
  // An index beyond the current options is ignored, and the selection is taken from the document
  // again.
  if (auto it = state.selected_index.find(node); it != state.selected_index.end() && it->second < options.size())
    single = it->second;
  else {
    // Runs backwards so that the last option marked selected wins. The `i-- > 0` form also ends at
    // once for an empty list, where an unsigned index would otherwise wrap.
    for (std::size_t i = options.size(); i-- > 0;)
      if (options[i].selected) {
        single = i;
        break;
      }
    // A drop-down with nothing selected falls back to its first enabled option, or to option 0
    // when all are disabled. Lists, and selects whose `selection-mode` is `explicit`, stay without
    // a selection.
    if (!single && !list && doc.attribute(node, "selection-mode") != std::optional<std::string_view>("explicit") &&
        !options.empty()) {
      single = 0;
      for (std::size_t i = 0; i < options.size(); ++i)
        if (!options[i].disabled) {
          single = i;
          break;
        }
    }
  }
  std::vector<std::size_t> selected;
  if (multiple) {
    auto set = state.selected.find(node);
    for (std::size_t i = 0; i < options.size(); ++i) {
      // Once the state holds a set for this select, it replaces the document's `selected` marks
      // entirely; an empty set therefore means nothing is selected.
      const bool in = set != state.selected.end() ? set->second.count(options[i].node) > 0 : options[i].selected;
      if (in) selected.push_back(i);
    }
  } else if (single) {
    selected.push_back(*single);
  }

  const unsigned entry = static_cast<unsigned>(box);
  PopupRows rows;
  if (!list) {
    const std::string label = single ? options[*single].label : std::string();
    fields.push_back(
        {std::nullopt, std::nullopt, text::TextItem::control(node, entry, label, style, style.color, false, underline, text)});
    // The test for empty options also protects the next line, where `options.size() - 1` would
    // wrap.
    if (!state.open_select || state.open_select->node != node || options.empty()) return;
    rows.highlight = std::min<std::size_t>(state.open_select->highlight, options.size() - 1);
    rows.scroll = state.popup_scroll;
  } else {
    // A single-choice list highlights its selected row. A multiple one follows the stored node,
    // and if that node is no longer among the options, the first selected row is used.
    if (!multiple)
      rows.highlight = single;
    else if (auto h = state.highlighted.find(node); h != state.highlighted.end()) {
      for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].node == h->second) rows.highlight = i;
    }
    if (multiple && !rows.highlight && !selected.empty()) rows.highlight = selected.front();
    if (auto s = state.list_scroll.find(node); s != state.list_scroll.end()) rows.scroll = s->second;
  }

  const style::select::SelectPopupStyle& pop = style.select_popup;
  style::ComputedStyle plain = style;
  plain.text_decoration_line = style::TextDecorationLine::None;
  style::ComputedStyle bold = plain;
  bold.font_weight = 700;

  // Counts the options ahead of each group, which places its label among the rows. One option, a
  // group of two, then another group give 1 and 3.
  std::size_t before = 0;
  for (NodeId child : doc.children(node)) {
    if (html(doc, child, "option")) ++before;
    if (const document::Element* g = html(doc, child, "optgroup")) {
      const bool disabled = g->attribute("disabled").has_value();
      const std::string label(g->attribute("label").value_or(""));
      rows.groups.push_back({before, child, disabled,
                             text::TextItem::control(child, entry, label, bold, disabled ? pop.disabled_color : pop.color,
                                                     false, false, text)});
      for (NodeId o : doc.children(child))
        if (html(doc, o, "option")) ++before;
    }
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    const input::snapshot::OptionInfo& o = options[i];
    const bool is_selected = std::find(selected.begin(), selected.end(), i) != selected.end();
    style::Color colour = pop.color;
    // Disabled outranks highlighted. In a list the selected rows take the highlight colour; in a
    // popup the highlighted row does, unless it is selected and the style shows a checkmark.
    if (o.disabled)
      colour = pop.disabled_color;
    else if (list ? is_selected : rows.highlight == i && !(pop.checkmark && is_selected))
      colour = pop.highlight_color;
    rows.options.push_back(
        {o.node, o.disabled, o.group.has_value(), text::TextItem::control(o.node, entry, o.label, plain, colour, false, false, text)});
  }
  // Moved out only now, because the loop above still searches `selected`.
  rows.selected = std::move(selected);
  rows.box_index = box;
  rows.line_height = line_height_of(text, style);
  rows.multiple = multiple && state.focus == node;
  // Lists add up, one per select, while `open` is a single slot for the one open popup.
  if (list)
    lists.push_back(std::move(rows));
  else
    open = std::move(rows);
}

}  // namespace ulvo::layout
