// List markers.
#include "lists.hpp"

#include <limits>
#include <string>

#include "builder.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/text/control.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout::lists {

using document::NodeId;

namespace {

// Numbers the items of HTML ul and ol lists and places their markers beside the item boxes.
// install runs once the boxes exist: it walks the lists, appends a text box for each visible
// marker to the tree and returns a record of where each one went. relayout later uses such a
// record to move a marker after its item has moved, rebuilding it only when a baseline appears or
// disappears. SVG elements are never taken for lists or items.
const document::Element* html_element(const document::Document& doc, NodeId node) {
  const document::Node* n = doc.node(node);
  const document::Element* e = n ? n->element() : nullptr;
  return e && !e->svg ? e : nullptr;
}

// Accepts null, so the result of html_element can be passed straight in.
bool named(const document::Element* e, std::string_view name) { return e && e->name == name; }

// Only the exact limits are checked, which is enough for the steps of 1 and -1 that install uses;
// a larger step could still overflow.
std::int64_t step_saturating(std::int64_t n, std::int64_t step) {
  if (step > 0 && n == std::numeric_limits<std::int64_t>::max()) return n;
  if (step < 0 && n == std::numeric_limits<std::int64_t>::min()) return n;
  return n + step;
}

// The marker text of an item's style and ordinal; none for list-style-type: none.
std::optional<std::string> marker_text(const style::ComputedStyle& style, std::int64_t n) {
  switch (style.list_style_type) {
    case style::ListStyleType::None: break;
    case style::ListStyleType::Disc: return "\u2022";
    case style::ListStyleType::Circle: return "\u25E6";
    case style::ListStyleType::Square: return "\u25AA";
    case style::ListStyleType::Decimal: return std::to_string(n) + ".";
  }
  return std::nullopt;
}

// Where a marker of the given width goes beside its item's box: left of it, or right of it in
// right-to-left text, at the top of its content.
std::pair<float, float> marker_origin(const LayoutBox& box, const std::array<float, 4>& padding, float width) {
  // The gap is half the font size. With a 16px font, a box at x 40 and a marker 6.4 wide,
  // left-to-right text puts the marker at 40 - 8 - 6.4 = 25.6.
  const float gap = 0.5f * box.style().font_size;
  const float x = box.style().direction == style::Direction::Ltr ? box.rect.x - gap - width : box.rect.x + box.rect.width + gap;
  return {x, box.rect.y + box.border[0] + padding[0]};
}

// The marker's text box beside the item's box, on the item's first baseline when it has one.
// `width` is the marker's width, measured when none is given.
text::TextBox marker_box(const LayoutTree& tree, std::size_t box_index, const std::array<float, 4>& padding,
                         const std::optional<std::pair<float, float>>& baseline, const std::string& marker,
                         text::TextSystem* text, Marker& at, std::optional<float> width_known) {
  const LayoutBox& box = tree.boxes[box_index];
  const style::ComputedStyle& style = box.style();
  // The overrides go on a copy so the item keeps its style. Direction is already settled by
  // marker_origin, so the marker's own text is set left to right from its left edge.
  style::ComputedStyle marker_style = style;
  marker_style.direction = style::Direction::Ltr;
  marker_style.text_align = style::TextAlign::Left;
  marker_style.text_transform = style::visual::TextTransform::None;
  const float line = text ? text->used_line_height(style) : style_line_height(style);
  text::TextItem t = text::TextItem::control(box.node, static_cast<unsigned>(box_index), marker, marker_style,
                                             style.color, false, false, text);
  const bool bullet = style.list_style_type != style::ListStyleType::Decimal;
  // A known width avoids measuring again. Otherwise bullets take 0.4 of the font size, 6.4 at
  // 16px, and numbers are measured.
  const float width = width_known ? *width_known : bullet ? 0.4f * style.font_size : t.natural_width(text);
  const auto [x, y] = marker_origin(box, padding, width);
  const Rect rect{x, y, width, line};
  text::TextBox tb = t.finish_control(text, rect, rect, std::nullopt, std::nullopt).box;
  tb.clip.reset();
  tb.entry_end = std::numeric_limits<unsigned>::max();
  if (bullet) {
    // Every bullet's line shares one empty glyph list and one empty span list: the lists are
    // const, so nothing writes through them.
    static const auto no_glyphs = std::make_shared<const std::vector<text::PlacedGlyph>>();
    static const auto no_spans = std::make_shared<const std::vector<text::GlyphSpan>>();
    // A bullet's lines are replaced by a single one without glyphs that spans the whole marker
    // text, so the bullet has a place and a baseline but no glyph to draw.
    text::LineBox only;
    only.glyphs = no_glyphs;
    only.spans = no_spans;
    only.x = rect.x;
    only.y = rect.y;
    only.width = rect.width;
    only.height = rect.height;
    only.start = 0;
    only.end = marker.size();
    // Without a laid-out line the baseline is estimated: for a line height of 20 and a 16px font
    // it is y + 2 + 12.8.
    only.baseline =
        !tb.lines.empty() ? tb.lines[0].baseline : y + 0.5f * (line - style.font_size) + 0.8f * style.font_size;
    text::count_glyphs(only);  // no glyphs, no owners: the frame's index need not read the list
    tb.lines = {only};
    text::gather_ink(tb);
  }
  // Cleared first because relayout passes in a record that may hold an old baseline. It is set
  // again only if the marker was really moved onto one.
  at.baseline.reset();
  if (baseline && !tb.lines.empty()) {
    tb.translate(0, baseline->second - tb.lines[0].baseline);
    at.baseline = baseline->second;
  }
  at.box = box_index;
  // These are the origin before the shift to the baseline; relayout compares them with a fresh
  // marker_origin.
  at.x = x;
  at.y = y;
  at.width = width;
  return tb;
}

}  // namespace

// True only for an HTML li displayed as a list item, with a list style, directly inside a ul or
// ol.
bool marker_enabled(const document::Document& doc, NodeId node, const style::ComputedStyle& style) {
  if (style.display != style::Display::ListItem || style.list_style_type == style::ListStyleType::None) return false;
  if (!named(html_element(doc, node), "li")) return false;
  const auto parent = doc.parent(node);
  if (!parent) return false;
  const document::Element* p = html_element(doc, *parent);
  return named(p, "ul") || named(p, "ol");
}

// Reads surrounding white space, an optional sign and then digits to the end. " +7 " gives 7,
// while "12px", a lone sign and values outside 64 bits give none.
std::optional<std::int64_t> integer(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the sign so that the most negative value fits.
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (negative) {
      // Checked before multiplying, since signed overflow is undefined. Division rounds towards
      // zero, so the bound is exact: after -922337203685477580, a digit 8 gives the minimum and a
      // 9 is rejected.
      if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
      v = v * 10 - d;
    } else {
      if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
  }
  return v;
}

// paddings and baselines are indexed by box, and a missing entry throws. Markers returned here
// refer to text boxes by index, so those boxes must keep their positions.
std::vector<Marker> install(const document::Document& doc, const style::StyleMap& styles, LayoutTree& tree,
                            const std::vector<std::array<float, 4>>& paddings,
                            const std::vector<std::optional<std::pair<float, float>>>& baselines,
                            text::TextSystem* text) {
  std::vector<Marker> markers;
  const auto root = doc.root();
  if (!root) return markers;
  // Lists in document order: the boxes are in document order, and a list takes part when it has
  // a box of its own (not only a ::before or ::after one).
  for (std::size_t b = 0; b < tree.boxes.size(); ++b) {
    const NodeId list_node = tree.boxes[b].node;
    const auto own = tree.box_of.find(list_node);
    if (own == tree.box_of.end() || own->second != b) continue;
    const document::Element* list = html_element(doc, list_node);
    if (!list || (list->name != "ul" && list->name != "ol")) continue;
    std::vector<NodeId> items;
    for (NodeId c : list->children) {
      if (!named(html_element(doc, c), "li")) continue;
      const style::ComputedStyle* s = styles.get(c);
      // Items without a box or not displayed as list items are not counted, so they use up no
      // number.
      if (!s || s->display != style::Display::ListItem || !tree.box_of.contains(c)) continue;
      items.push_back(c);
    }
    const bool ordered = list->name == "ol";
    const bool reversed = ordered && list->attribute("reversed").has_value();
    const std::int64_t step = reversed ? -1 : 1;
    // A reversed list counts down from its number of items: three items give 3, 2, 1. A valid
    // start replaces that first number, and an unreadable one is ignored.
    std::int64_t n = reversed ? static_cast<std::int64_t>(items.size()) : 1;
    if (ordered)
      if (auto start = list->attribute("start"))
        if (auto v = integer(*start)) n = *v;
    for (std::size_t p = 0; p < items.size(); ++p) {
      const NodeId item = items[p];
      // A value attribute also sets the count for the items after it: 10 on the second of three
      // items gives 1, 10, 11.
      if (ordered)
        if (auto value = doc.attribute(item, "value"))
          if (auto v = integer(*value)) n = *v;
      const auto box_it = tree.box_of.find(item);
      if (box_it == tree.box_of.end()) stop("laid out list item");
      const std::size_t box_index = box_it->second;
      ListItem record;
      record.ordinal = n;
      record.index = p + 1;
      record.count = items.size();
      const std::optional<std::string> marker = marker_text(tree.boxes[box_index].style(), n);
      if (marker) {
        // This reference lasts only until the next emplace_back, so it is used up within this pass
        // of the loop.
        Marker& at = markers.emplace_back();
        text::TextBox tb =
            marker_box(tree, box_index, paddings.at(box_index), baselines.at(box_index), *marker, text, at, std::nullopt);
        // Taken before the push, so it is the index the text box is about to get.
        at.text_box = tree.text_boxes.size();
        record.marker_box = at.text_box;
        record.marker = marker;
        tree.text_boxes.push_back(std::move(tb));
      }
      // Recorded even when the style shows no marker, so the ordinal, index and count remain
      // available.
      tree.list_items.edit()[item] = record;
      n = step_saturating(n, step);
    }
  }
  return markers;
}

// Expects a record that install filled. The stored width is reused, so the marker's text and font
// must be unchanged since then.
void relayout(LayoutTree& tree, const std::array<float, 4>& padding, const std::optional<std::pair<float, float>>& baseline,
              text::TextSystem* text, Marker& at) {
  const LayoutBox& box = tree.boxes[at.box];
  const auto [x, y] = marker_origin(box, padding, at.width);
  text::TextBox& tb = tree.text_boxes.edit(at.text_box);
  // A shift needs an old and a new baseline, or neither. When just one exists, the box is rebuilt
  // from the stored marker text, and marker_box updates the record.
  if (baseline.has_value() != at.baseline.has_value()) {
    const auto it = tree.list_items.find(box.node);
    if (it == tree.list_items.end() || !it->second.marker) stop("laid out list marker");
    tb = marker_box(tree, at.box, padding, baseline, *it->second.marker, text, at, at.width);
    return;
  }
  const float dx = x - at.x;
  // A marker on a baseline follows that baseline alone: from 30 to 50 it moves down 20, whatever
  // the box's top did.
  const float dy = baseline ? baseline->second - *at.baseline : y - at.y;
  if (dx != 0 || dy != 0) tb.translate(dx, dy);
  // Saved so that the next call measures its shift from here; without this, the same movement
  // would be applied twice.
  at.x = x;
  at.y = y;
  if (baseline) at.baseline = baseline->second;
}

}  // namespace ulvo::layout::lists
