// The box builder.
#include "builder.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumbra_text/attrs.hpp"
#include "ulvo/input/controls.hpp"
#include "ulvo/input/slider.hpp"
#include "ulvo/layout/anchored.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/style/text_transform.hpp"
#include "ulvo/text/control.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout {

using document::NodeId;
using text::inline_::InlineContent;
using text::inline_::Piece;

// Never returns: abort ends the process without unwinding the stack, so no destructors run after
// the message is written.
void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

namespace {

// Vertical tab and the no-break space are not in the set. Attribute trimming and the white-space
// collapsing of build_text share this test, so a change here alters both.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The result is a view into the caller's characters, valid as long as they are; a text of nothing
// but spaces gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal count after trimming, with an optional leading +; none when unreadable.
std::optional<std::uint64_t> count_attr(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    // Clamped after each digit, so the product cannot overflow however long the number is: at most
    // 2^30 * 10 + 9. The loop still reads to the end, which is why "99999999999x" is rejected and
    // not clamped.
    v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 30);
  }
  return v;
}

// Lengths in any other unit, and auto, count as 0. Inline boxes are measured here before a width
// is known against which those could be resolved.
float px_or_zero(const style::Length& l) { return l.is_px() ? l.value : 0.0f; }

// Null for an unknown id as well as for a node that is no element, so callers need a single test.
const document::Element* element_of(const document::Document& doc, NodeId node) {
  const document::Node* n = doc.node(node);
  return n ? n->element() : nullptr;
}

// The content list of the last large pass of this thread, emptied, for the next one to fill: a
// list of megabytes (a content is about half a kilobyte) is otherwise grown by doubling, each
// step a fresh block that every content made so far moves into.
thread_local std::vector<InlineContent> spare_inlines;
// Smaller lists are not worth keeping between passes: growing them again costs little.
constexpr std::size_t SPARE_INLINES_MIN = 1024;

// Accepts null, and never matches an SVG element, even one that shares its name with an HTML
// element.
bool named(const document::Element* e, std::string_view name) { return e && !e->svg && e->name == name; }

// Characters of a UTF-8 text: the last code point (for text-transform's word starts).
std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, then decodes by its length.
  // For a text ending in C3 A9 it goes back one byte, n is 2, and (0x03 << 6) | 0x29 gives U+00E9.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
  const std::size_t n = s.size() - i;
  if (p[0] < 0x80) return p[0];
  if ((p[0] & 0xE0) == 0xC0 && n >= 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  if ((p[0] & 0xF0) == 0xE0 && n >= 3) return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  if ((p[0] & 0xF8) == 0xF0 && n >= 4)
    return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  // A cut-off or malformed sequence yields its lead byte as it is, so a non-empty text always has
  // a last character.
  return p[0];
}

// Appends a piece of the given kind over its placeholder characters.
Piece& append_piece(InlineContent& c, Piece::Kind kind, std::string_view chars, std::optional<std::size_t> owner) {
  // The piece covers exactly the bytes appended here, as offsets into c.text. The returned
  // reference is good until the next piece is added, since the vector may then move.
  Piece p;
  p.kind = kind;
  p.owner = owner;
  p.start = c.text.size();
  c.text += chars;
  p.end = c.text.size();
  c.pieces.push_back(std::move(p));
  return c.pieces.back();
}

// None counts as inline because a ::before without a box must not use up the first line;
// build_block asks this for just that purpose.
bool is_displayed_inline(const style::ComputedStyle& s) {
  return s.display == style::Display::Inline || s.display == style::Display::InlineBlock ||
         s.display == style::Display::InlineFlex || s.display == style::Display::None;
}

// Children of these containers are laid out as items of their own, so level() treats their
// elements as blocks whatever their display says.
bool blockifies(const style::ComputedStyle& s) {
  return s.display == style::Display::Flex || s.display == style::Display::InlineFlex || s.display == style::Display::Grid;
}

// The control kind of an HTML element (SVG elements are no controls).
std::uint8_t control_kind(const document::Element& e) {
  // 0 means that the element is no control; build_block and level() both test for it.
  return e.svg ? 0 : input::snapshot::Control::of(e.name, e.attribute("type"));
}

}  // namespace

// Walks up from the parent entry to the nearest one that can hold an absolutely positioned box: a
// positioned box, the root box, a top layer box or an atomic one. The result is an index into
// entries, or none when there is no parent.
std::optional<std::size_t> containing_block(const std::vector<Entry>& entries, const style::StyleMap& styles,
                                            std::optional<std::size_t> parent) {
  if (!parent) return std::nullopt;
  for (std::size_t at = *parent;;) {
    const Entry& e = entries.at(at);
    const style::ComputedStyle* s = styles.get(e.node);
    const bool positioned = s && s->position != style::Position::Static;
    switch (e.pos.kind) {
      case Pos::Kind::Box:
        if (!e.parent || positioned) return at;
        break;
      case Pos::Kind::Inline:  // inline elements never contain positioned boxes
        // With nothing but inline entries up to the root, the starting parent is the answer.
        if (!e.parent) return parent;
        break;
      case Pos::Kind::TopLayer:
      case Pos::Kind::Atomic: return at;
    }
    // The parent is present here: both cases that reach this line have returned when it was
    // missing.
    at = *e.parent;
  }
}

// Used where there is no text system to ask for real font metrics. At a font size of 10, normal
// gives 12 and a plain number of 1.5 gives 15; a pixel value is taken as it is.
float style_line_height(const style::ComputedStyle& s) {
  switch (s.line_height.kind) {
    case style::LineHeight::Kind::Normal: return 1.2f * s.font_size;
    case style::LineHeight::Kind::Px: return s.line_height.value;
    case style::LineHeight::Kind::Number: return s.line_height.value * s.font_size;
  }
  return 1.2f * s.font_size;
}

std::pair<float, float> control_size(const document::Document& doc, text::TextSystem* text, NodeId node,
                                     const style::ComputedStyle& s, std::uint8_t kind) {
  // Half the font size stands in for the width of a character. At 16 px a field without a size
  // attribute is 8 * 20 = 160 wide.
  const float h = s.font_size * 0.5f;
  const float line = text ? text->used_line_height(s) : style_line_height(s);
  auto attr = [&](std::string_view name, std::uint64_t fallback) {
    const auto v = count_attr(doc.attribute(node, name));
    // A missing, unreadable or zero count takes the fallback, and larger ones stop at 1000, so an
    // attribute cannot ask for a box of any size.
    if (!v || *v == 0) return static_cast<float>(fallback);
    return static_cast<float>(std::min<std::uint64_t>(*v, 1000));
  };
  switch (kind) {
    case 3: return {h * attr("cols", 20), line * attr("rows", 2)};
    case 6: {
      // A select that is not a list shows one line. A list shows several rows, each of the styled
      // row height or the line plus 4: with a line of 20 and a size of 4 it is 4 * 24 = 96 high.
      if (!input::snapshot::select_list(doc, node)) return {h * 20, line};
      const float row = s.select_popup.row_height ? *s.select_popup.row_height : line + 4;
      return {h * 20, static_cast<float>(input::snapshot::select_size(doc, node)) * row};
    }
    case 7: {
      std::string label = "Choose file\u2026";
      if (auto name = doc.attribute(node, "data-filename"); name && !name->empty()) label = std::string(*name);
      // Line breaks in the name become spaces, so the label is measured as a single line, matching
      // the height of one line returned below.
      for (char& c : label)
        if (c == '\n' || c == '\r') c = ' ';
      text::TextItem item = text::TextItem::control(node, 0, label, s, s.color, false, false, text);
      return {item.natural_width(text), line};
    }
    default: return {h * attr("size", 20), line};
  }
}

Builder::Builder(const document::Document& d, const style::StyleMap& s, text::TextSystem* t, const IdMap<bool>& open,
                 const assets::ImageStore* store)
    : doc(d), styles(s), text(t), details(open), image_store(store) {
  // Collected once for the whole document; popup_anchor looks popups up here each time level()
  // meets an open one.
  anchors = anchored::anchors(d, s);
  // Made in place and large: room for a box and a run of text per element (more is rare).
  tree.reserve(2 * s.styles.size() + 8);
  entries.reserve(s.styles.size() + 8);
  // The spare list was emptied when it was put by, so this hands over capacity and no contents.
  // Resetting it afterwards means that a second builder on this thread cannot take the same
  // storage.
  if (spare_inlines.capacity() > inlines.capacity()) {
    inlines = std::move(spare_inlines);
    spare_inlines = {};
  }
}

// Call this when the contents of the run list are no longer needed: they are destroyed here. The
// storage goes to the next builder of the thread if it is large and beats the spare already held,
// so the biggest block survives.
void Builder::leave_inlines() {
  inlines.clear();
  if (inlines.capacity() < SPARE_INLINES_MIN || inlines.capacity() <= spare_inlines.capacity()) return;
  spare_inlines = std::move(inlines);
  inlines = {};
}

// For redoing single runs with rebuild_run: it reserves nothing and leaves the thread's spare list
// where it is.
Builder::Builder(const document::Document& d, const style::StyleMap& s, text::TextSystem* t, const IdMap<bool>& open,
                 const assets::ImageStore* store, ForRuns)
    : doc(d), styles(s), text(t), details(open), image_store(store) {}

// Builds one run again against the entries of an earlier pass. Atomic and top layer boxes inside
// it are copied from kept instead of being built. False means that the run is now empty or that
// its boxes no longer match the kept ones, so the result cannot replace the old run.
bool Builder::rebuild_run(const Run& run, std::size_t parent, const std::vector<Entry>& kept,
                          const std::vector<NodeId>& items) {
  // Only the holder's entry is read among those before the run.
  inlines.clear();
  entries.clear();
  // Entry numbers continue from where the run began before, so that the index of a new entry is
  // also the index of its counterpart in kept.
  base_ = run.first_entry;
  holder_ = kept.at(parent);
  // While this is set, build_inline takes subtrees through keep_subtree. It is cleared again below
  // because the list belongs to the caller.
  kept_ = &kept;
  kept_differs_ = false;
  const bool made = build_run(parent, style_of(holder_.node), items, run.underline, run.first_line).has_value();
  kept_ = nullptr;
  return made && !kept_differs_;
}

// Takes over the entry at the current index together with all its descendants, which follow it
// without gaps: if it is number 12 and its end is 15, entries 12, 13 and 14 are copied and the
// next new one is 15. Returns the engine node that the earlier pass made.
std::optional<std::size_t> Builder::keep_subtree(NodeId node, Pos::Kind kind) {
  const std::size_t at = entry_count();
  if (at >= kept_->size()) {
    kept_differs_ = true;
    return std::nullopt;
  }
  const Entry& e = (*kept_)[at];
  // The same node must sit at the same index with the same kind, and its range must be non-empty
  // and lie within the list. Anything else marks the whole rebuild as failed, not just this item.
  if (e.node != node || e.pseudo != 2 || e.pos.kind != kind || e.end <= at || e.end > kept_->size()) {
    kept_differs_ = true;
    return std::nullopt;
  }
  entries.insert(entries.end(), kept_->begin() + static_cast<std::ptrdiff_t>(at),
                 kept_->begin() + static_cast<std::ptrdiff_t>(e.end));
  return e.pos.node;
}

// True when the popup has an anchor and no closed details element hides that anchor. Every details
// ancestor is checked, since an open one may itself sit inside a closed one.
bool Builder::popup_anchor(NodeId popup) const {
  const auto it = anchors.find(popup);
  if (it == anchors.end()) return false;
  const NodeId anchor = it->second;
  for (std::optional<NodeId> at = doc.parent(anchor); at; at = doc.parent(*at)) {
    if (!named(element_of(doc, *at), "details") || details_open(*at)) continue;
    std::optional<NodeId> summary;
    for (NodeId c : doc.children(*at))
      if (named(element_of(doc, c), "summary")) {
        summary = c;
        break;
      }
    // The first summary stays visible while its details is closed, so an anchor inside it still
    // counts as shown.
    if (!summary || !anchored::within(doc, anchor, *summary)) return false;
  }
  return true;
}

const style::ComputedStyle& Builder::style_of(NodeId node) const {
  const style::ComputedStyle* s = styles.get(node);
  // A node without a style of its own gets a generated one; 2 is the mark that entries of
  // elements, as opposed to ::before and ::after, carry in pseudo.
  return s ? *s : base::generated_style(styles, node, 2);
}

bool Builder::details_open(NodeId node) const {
  // A recorded state wins over the attribute in both directions: a details with the open attribute
  // stays closed once the map says false.
  if (auto it = details.find(node); it != details.end()) return it->second;
  return doc.attribute(node, "open").has_value();
}

// Presence alone decides: checked="false" is checked too.
bool Builder::is_checked(NodeId node) const { return doc.attribute(node, "checked").has_value(); }

// A closed details shows its first summary and nothing else, or nothing at all if it has none.
// With the children text, summary, p the result is the one-element span at index 1. The span
// points into the document's own child list.
std::span<const NodeId> Builder::layout_children(NodeId node) const {
  const std::span<const NodeId> kids = doc.children(node);
  const document::Element* e = element_of(doc, node);
  if (named(e, "details") && !details_open(node)) {
    for (std::size_t i = 0; i < kids.size(); ++i)
      if (named(element_of(doc, kids[i]), "summary")) return kids.subspan(i, 1);
    return {};
  }
  return kids;
}

// Decides how a child takes part in its parent's layout. The order of the tests matters: display
// none hides even an open popup or dialog, and these two go to the top layer before their display
// or position is looked at.
Level Builder::level(NodeId node, bool blockify) const {
  const document::Node* n = doc.node(node);
  if (!n) return Level::None;
  if (n->text()) return Level::Inline;
  const document::Element* e = n->element();
  const style::ComputedStyle* s = styles.get(node);
  const style::Display display = s ? s->display : style::Display::Block;
  if (display == style::Display::None) return Level::None;
  if (named(e, "div") && e->attribute("popup"))
    return e->attribute("open") && popup_anchor(node) ? Level::TopLayer : Level::None;
  if (named(e, "dialog") && e->attribute("open")) return Level::TopLayer;
  // Being absolutely positioned, or an item of a flex or grid container, turns an inline element
  // into a block.
  if (s && (blockify || s->position == style::Position::Absolute)) return Level::Block;
  if (!blockify) {
    if (display == style::Display::InlineBlock || display == style::Display::InlineFlex) return Level::Atomic;
    if (display == style::Display::Inline) {
      // These have a size of their own and no inline content to flow, so even with display inline
      // they sit in the line as one unit.
      if (control_kind(*e) != 0 || named(e, "img") || named(e, "canvas") ||
          (e->svg && e->name == "svg"))
        return Level::Atomic;
      // An inline element with a block inside becomes a block itself, as a run of text cannot hold
      // one.
      return contains_block(node) ? Level::Block : Level::Inline;
    }
  }
  return Level::Block;
}

// Works at any depth, because level() calls back here for each inline child: a div within two
// nested spans makes both spans blocks.
bool Builder::contains_block(NodeId node) const {
  for (NodeId c : doc.children(node))
    if (level(c, false) == Level::Block) return true;
  return false;
}

std::size_t Builder::push(Entry entry) {
  // The new entry at first covers just itself. Whoever adds descendants must set end again once
  // they are all in, since the range from an entry to its end stands for its subtree.
  entry.end = entry_count() + 1;
  entries.push_back(entry);
  return entry_count() - 1;
}

// A small memo keyed by the address of the style, with slots reused in turn. Styles must therefore
// stay where they are while the builder is in use. The returned reference is into a slot that
// later misses overwrite, so use it at once. Needs a text system.
const std::optional<text::inline_::StyleFont>& Builder::style_font(const style::ComputedStyle& s) {
  for (const FontMemo& m : font_memo_)
    if (m.style == &s) return m.font;
  FontMemo& m = font_memo_[font_memo_next_];
  font_memo_next_ = (font_memo_next_ + 1) % font_memo_.size();
  m.style = &s;
  m.font = text::inline_::style_font(s, *text);
  return m.font;
}

// Without a text system or a matching font the result is 0 and ascent and descent are left
// untouched, so callers set them to 0 beforehand.
std::size_t Builder::font_index(InlineContent& content, const style::ComputedStyle& s, float* ascent, float* descent) {
  if (!text) return 0;
  if (const auto& font = style_font(s)) {
    const text::inline_::FontFor f = content.font_for(*font);
    if (ascent) *ascent = f.ascent;
    if (descent) *descent = f.descent;
    return f.font;
  }
  return 0;
}

namespace {

// A hash of the fields in which the engine styles of a page mostly differ (equal styles hash
// alike; the others are told apart by comparing them whole).
std::size_t hash_of(const bl::Style& s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
  auto bits = [](float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return std::uint64_t{b};
  };
  // The kind goes in the upper half and the value in the lower, so that equal numbers in different
  // units, such as 10 pixels and 10 percent, hash apart.
  auto length = [&](const auto& l) { add((static_cast<std::uint64_t>(l.kind()) << 32) | bits(l.value())); };
  add((static_cast<std::uint64_t>(s.display) << 24) | (static_cast<std::uint64_t>(s.position) << 16) |
      (static_cast<std::uint64_t>(s.overflow.x) << 8) | static_cast<std::uint64_t>(s.overflow.y));
  length(s.size.width), length(s.size.height);
  length(s.margin.left), length(s.margin.right), length(s.margin.top), length(s.margin.bottom);
  length(s.padding.left), length(s.padding.right), length(s.padding.top), length(s.padding.bottom);
  length(s.border.left), length(s.border.top);
  add(bits(s.flex_grow) | (std::uint64_t{s.grid_template_columns.size()} << 32));
  return static_cast<std::size_t>(h);
}

}  // namespace

// Boxes whose converted styles are equal share one object. The hash picks a list of candidates and
// the full comparison decides, so a collision costs time but never mixes up styles. The shared
// object is const; a box that needs changes copies it first.
std::shared_ptr<const bl::Style> Builder::engine_style(const style::ComputedStyle& s) {
  bl::Style converted = to_engine_style(s);
  std::vector<std::shared_ptr<const bl::Style>>& alike = engine_styles_[hash_of(converted)];
  for (const std::shared_ptr<const bl::Style>& made : alike)
    if (*made == converted) return made;
  // New: its calc() values are not registered yet (a style holding the same expressions would
  // have been equal).
  tree.register_style(s);
  return alike.emplace_back(std::make_shared<const bl::Style>(std::move(converted)));
}

// Makes the engine node and entry of an element, then those of its descendants, and returns the
// engine node, or none if the element gets no box. The entry is pushed ahead of the children, so a
// parent's index is lower than theirs and a subtree is one unbroken range.
std::optional<std::size_t> Builder::build_block(NodeId node, std::optional<std::size_t> parent, bool is_root,
                                                bool underline) {
  const document::Node* n = doc.node(node);
  if (!n || !n->element()) return std::nullopt;
  const document::Element& e = *n->element();
  const style::ComputedStyle& s = style_of(node);
  if (s.display == style::Display::None) return std::nullopt;
  if (e.svg && e.name != "svg") return std::nullopt;
  const bool svg_root = e.svg;
  const bool is_img = named(&e, "img");
  const bool is_canvas = named(&e, "canvas");
  const std::uint8_t kind = control_kind(e);
  // These kinds get a fixed size from control_size and their children are not laid out.
  const bool measured = kind == 1 || kind == 2 || kind == 3 || kind == 6 || kind == 7;
  const bool both_visible = s.overflow_x == style::Overflow::Visible && s.overflow_y == style::Overflow::Visible;

  // The shared conversion, copied only for a box that changes it.
  const std::shared_ptr<const bl::Style> shared = engine_style(s);
  std::optional<bl::Style> own;
  // The first call makes the private copy and later calls return the same one. Even calling it
  // just to read gives this box its own style.
  auto es = [&]() -> bl::Style& {
    if (!own) own = *shared;
    return *own;
  };
  // The root fills the space it is given unless the style sets a size.
  if (is_root && !is_canvas && !e.svg) {
    if (s.width.is_auto()) es().size.width = bl::Dimension::percent(1.0f);
    if (s.height.is_auto()) es().size.height = bl::Dimension::percent(1.0f);
  }
  if (kind == 4 || kind == 5) {
    if (s.width.is_auto()) es().size.width = bl::Dimension::length(14);
    if (s.height.is_auto()) es().size.height = bl::Dimension::length(14);
  }
  // Drawn content has to stay within its box even where the style lets overflow show; a canvas
  // clips whatever its style says.
  if (is_canvas || ((is_img || svg_root || measured) && both_visible)) es().overflow = {bl::Overflow::Clip, bl::Overflow::Clip};

  underline = underline || s.text_decoration_line == style::TextDecorationLine::Underline;

  Entry entry;
  entry.parent = parent;
  entry.node = node;
  entry.pseudo = 2;
  switch (kind) {
    case 1: {
      entry.control = 1;
      entry.flag = input::slider::rtl(doc, node);
      break;
    }
    case 2: entry.control = 2; break;
    case 3: entry.control = 3; break;
    case 4:
    case 5:
      entry.control = kind;
      entry.flag = is_checked(node);
      break;
    case 6: entry.control = input::snapshot::select_list(doc, node) ? 7 : 6; break;
    default: break;
  }
  if (kind == 0 && named(&e, "summary") && parent) {
    if (auto p = doc.parent(node); p && named(element_of(doc, *p), "details")) {
      // Just the first summary of a details opens and closes it. Later ones stop the search
      // without a match and remain ordinary boxes.
      for (NodeId c : doc.children(*p)) {
        if (named(element_of(doc, c), "summary")) {
          if (c == node) {
            entry.control = 8;
            entry.flag = details_open(*p);
          }
          break;
        }
      }
    }
  }
  // Taken before the push below, so this is the index that the entry will get; children, images
  // and scrollers refer to it.
  const std::size_t index = entry_count();

  engine::Leaf leaf;
  std::shared_ptr<const assets::Image> raster;
  std::shared_ptr<const svg::assets::SvgAsset> svg_asset;
  if (svg_root) {
    const auto [w, h] = svg::size_root(*n, s, es());
    leaf = engine::FixedLeaf{w, h};
  } else if (measured) {
    const auto [w, h] = control_size(doc, text, node, s, kind);
    leaf = engine::FixedLeaf{w, h};
  } else if (is_img || is_canvas) {
    float w = 0, h = 0;
    if (is_canvas) {
      w = 300;
      h = 150;
    } else if (image_store) {
      if (auto src = e.attribute("src")) {
        // The vector image is tried first, then the raster one. If neither is there, the natural
        // size stays 0 by 0 and no natural ratio is set.
        if ((svg_asset = image_store->get_svg(*src))) {
          std::tie(w, h) = svg_asset->info.size();
        } else if ((raster = image_store->get(*src))) {
          w = static_cast<float>(raster->width);
          h = static_cast<float>(raster->height);
        }
      }
    }
    std::tie(w, h) = assets::size_intrinsic(es(), s, w, h);
    // An auto width leaves whatever size_intrinsic put in place, while the height is always taken
    // from the style, auto included.
    if (!s.width.is_auto()) es().size.width = dim(s.width);
    es().size.height = dim(s.height);
    engine::ImageLeaf image;
    const bool natural = w > 0 && h > 0;
    // With auto in aspect-ratio the natural ratio comes first and the styled one is the fallback;
    // without it the styled one wins. An unstyled 300 by 150 canvas gets 300 / 150 = 2.
    if (s.aspect_ratio_auto) {
      if (natural) {
        image.has_ratio = true;
        image.ratio = w / h;
        image.ratio_is_natural = true;
      } else if (s.aspect_ratio) {
        image.has_ratio = true;
        image.ratio = *s.aspect_ratio;
      }
    } else if (s.aspect_ratio) {
      image.has_ratio = true;
      image.ratio = *s.aspect_ratio;
    } else if (natural) {
      image.has_ratio = true;
      image.ratio = w / h;
      image.ratio_is_natural = true;
    }
    image.natural_width = w;
    image.natural_height = h;
    image.width_is_auto = s.width.is_auto();
    // The ratio now travels in the leaf, so it is removed from the style to avoid being applied
    // twice.
    es().aspect_ratio.reset();
    leaf = image;
  }
  const std::size_t engine_node =
      own ? tree.insert(std::move(*own), {}, leaf) : tree.insert_shared(shared, {}, leaf);
  entry.pos = Pos{Pos::Kind::Box, engine_node, 0, 0};
  push(entry);
  if (raster) images.emplace_back(index, raster);
  if (svg_asset) svg_images.emplace_back(index, svg_asset);

  // One axis that is not visible is enough to register the box. Replaced elements and measured
  // controls are left out, as they do not scroll through this list.
  if (!both_visible && !measured && !is_img && !is_canvas && !svg_root)
    scrollers.push_back(Scroller{index, engine_node, s.overflow_x, s.overflow_y, false, false});

  if (svg_root || is_canvas) return engine_node;
  if (measured) {
    controls.emplace_back(index, kind);
    return engine_node;
  }

  const std::span<const NodeId> children = layout_children(node);
  std::vector<std::size_t> list;
  list.reserve(children.size() + 2);
  bool first_line = true;
  if (s.before) {
    list.push_back(build_generated(node, index, 0, *s.before));
    // An in-flow block before the content takes the first line, so text after it gets no indent.
    // An inline or absolutely positioned one does not.
    first_line = s.before->position == style::Position::Absolute || is_displayed_inline(*s.before);
  }
  const bool blockify = blockifies(s);
  std::vector<NodeId> pending;
  // Each level of the recursion needs its own list at the same time, so finished lists are handed
  // back with their storage and picked up by the next box.
  if (!spare_pending_.empty()) {
    pending = std::move(spare_pending_.back());
    spare_pending_.pop_back();
  }
  // Turns the inline children gathered so far into one text leaf; with none gathered nothing is
  // made. In a flex or grid container each run is an item of its own and so starts with a first
  // line.
  auto close_run = [&](std::optional<NodeId> block_child) {
    auto leaf_node = build_run(index, s, pending, underline, first_line || blockify);
    if (leaf_node) {
      list.push_back(*leaf_node);
      first_line = false;
    } else if (block_child) {
      // An absolutely positioned child is out of the flow and leaves the first line available to
      // the text after it.
      first_line = first_line && style_of(*block_child).position == style::Position::Absolute;
    }
    pending.clear();
  };
  for (NodeId child : children) {
    switch (level(child, blockify)) {
      case Level::None: break;
      case Level::Inline:
      case Level::Atomic: pending.push_back(child); break;
      // The run is not closed here, so text on both sides of a popup or dialog stays in the same
      // run.
      case Level::TopLayer: build_top_layer(child, index); break;
      case Level::Block: {
        // The text before the block is finished first, which keeps both the child list and the
        // entries in document order.
        close_run(child);
        if (auto c = build_block(child, index, false, underline)) list.push_back(*c);
        break;
      }
    }
  }
  close_run(std::nullopt);
  spare_pending_.push_back(std::move(pending));
  if (s.after) list.push_back(build_generated(node, index, 1, *s.after));
  // An empty list item still needs the height of one line for its marker, so it gets a leaf with
  // no width.
  if (list.empty() && lists::marker_enabled(doc, node, s)) {
    const float line = text ? text->used_line_height(s) : style_line_height(s);
    list.push_back(tree.insert(bl::Style{}, {}, engine::FixedLeaf{0, line}));
  }
  tree.adopt_children(engine_node, std::move(list));
  // Set last, when all descendants have their entries.
  entry_at(index).end = entry_count();
  return engine_node;
}

std::optional<std::size_t> Builder::build_run(std::size_t parent, const style::ComputedStyle& ps,
                                              const std::vector<NodeId>& items, bool underline, bool first_line) {
  if (items.empty()) return std::nullopt;
  InlineContent c;
  c.entry = static_cast<unsigned>(parent);
  c.entry_end = static_cast<unsigned>(parent + 1);
  c.text_indent = ps.text_indent;
  c.colour = {ps.color.r, ps.color.g, ps.color.b, ps.color.a};
  c.rtl = ps.direction == style::Direction::Rtl;
  c.text_align = static_cast<std::uint8_t>(ps.text_align);
  // An ellipsis needs text that is cut off, so it is ignored while horizontal overflow is visible.
  c.ellipsis = ps.text_overflow == style::visual::TextOverflow::Ellipsis && ps.overflow_x != style::Overflow::Visible;
  // Starting at a line start makes build_text drop leading collapsible spaces.
  c.at_line_start = true;
  c.pending_space = false;
  if (text) {
    if (const auto& font = style_font(ps)) {
      const text::inline_::FontFor f = c.font_for(*font);
      c.strut_ascent = f.ascent;
      c.strut_descent = f.descent;
      c.has_fonts = true;
    }
  }
  // A non-zero indent applies to the first line of its block alone and never inside a control. The
  // walk begins at the holder itself and goes up through all its ancestors, passing over SVG
  // elements.
  if (!(c.text_indent.is_px() && c.text_indent.value == 0)) {
    bool in_control = false;
    for (std::optional<NodeId> a = entry_at(parent).node; a; a = doc.parent(*a)) {
      const document::Element* e = element_of(doc, *a);
      if (!e || e->svg) continue;
      for (std::string_view name : {"input", "meter", "textarea", "optgroup", "progress", "button", "select", "option", "canvas"})
        if (e->name == name) in_control = true;
    }
    if (in_control || !first_line) c.text_indent = style::Length::Px(0);
  }
  const std::size_t index = inlines.size();
  const std::size_t first_entry = entry_count();
  c.nodes.reserve(items.size());
  c.fonts.reserve(2);
  // The content goes into the list before its items are built. An atomic item builds runs of its
  // own, which append here and may move the list, so the content is reached by index from now on.
  inlines.push_back(std::move(c));
  for (NodeId item : items) build_inline(item, index, parent, std::nullopt, underline);
  // Typical of white space between two blocks. Popping the last content removes this very one:
  // inline elements and atomic boxes always leave a piece, so no nested run can have been added
  // after it.
  if (inlines[index].pieces.empty()) {
    inlines.pop_back();
    return std::nullopt;
  }
  inlines[index].entry_end = static_cast<unsigned>(entry_count());
  inlines[index].finish_building();
  const std::size_t leaf = tree.insert(bl::Style{}, {}, engine::TextLeaf{index});
  // Nested runs have higher indices but finish earlier, so the list may already be longer. If run
  // 3 holds run 4, the slot for 4 is filled first and the one for 3 afterwards.
  if (run_leaves.size() <= index) run_leaves.resize(index + 1);
  run_leaves[index] = leaf;
  if (runs.size() <= index) runs.resize(index + 1);
  // Everything rebuild_run needs to repeat this call, apart from the parent. The items are found
  // by offset and count in run_items, since nested runs store theirs in the same list.
  runs[index] = Run{first_entry, static_cast<std::uint32_t>(run_items.size()),
                    static_cast<std::uint32_t>(items.size()), underline, first_line};
  run_items.insert(run_items.end(), items.begin(), items.end());
  return leaf;
}

// Appends one text node to a run after white-space handling and text-transform, with a map from
// source offsets to shown ones. The spacing state lives in the content, not here, so spaces
// collapse across element borders as well.
void Builder::build_text(const std::string& source, std::size_t index, std::size_t parent,
                         std::optional<std::size_t> owner, bool underline, NodeId node) {
  const style::ComputedStyle& ps = style_of(entry_at(parent).node);
  InlineContent& c = inlines[index];
  std::string& out = text_scratch_;
  out.clear();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> map;  // (source offset, processed offset)
  out.reserve(source.size());
  map.reserve(source.size() + 1);
  const bool keep = ps.white_space == style::WhiteSpace::Pre || ps.white_space == style::WhiteSpace::PreWrap;
  if (keep) {
    for (std::size_t i = 0; i < source.size(); ++i) {
      map.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(out.size()));
      if (source[i] == '\r') {
        out += '\n';
        // CR LF becomes a single line feed, with both source offsets recorded. For "a\r\nb" the
        // map is 0-0, 1-1, 2-2, 3-2 and 4-3.
        if (i + 1 < source.size() && source[i + 1] == '\n') {
          ++i;
          map.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(out.size()));
        }
      } else {
        out += source[i];
      }
    }
    if (!out.empty()) {
      c.pending_space = false;
      c.at_line_start = out.back() == '\n';
    }
  } else {
    for (std::size_t i = 0; i < source.size();) {
      const char ch = source[i];
      if (ascii_space(ch)) {
        const std::uint32_t at = static_cast<std::uint32_t>(out.size());
        // A run of spaces yields one space, or none at a line start or straight after an earlier
        // space. All its source offsets map to the same place: "a  b" becomes "a b" with the map
        // 0-0, 1-1, 2-1, 3-2, 4-3.
        const bool emit = !c.at_line_start && !c.pending_space;
        while (i < source.size() && ascii_space(source[i])) map.emplace_back(static_cast<std::uint32_t>(i++), at);
        if (emit) {
          out += ' ';
          c.pending_space = true;
        }
      } else {
        map.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(out.size()));
        out += ch;
        ++i;
        c.at_line_start = false;
        c.pending_space = false;
      }
    }
  }
  // A closing pair, so that the offset behind the last character can be looked up too.
  map.emplace_back(static_cast<std::uint32_t>(source.size()), static_cast<std::uint32_t>(out.size()));
  if (out.empty()) return;

  if (ps.text_transform != style::visual::TextTransform::None) {
    // The character before this node is passed along, so that a word split between two elements is
    // not taken for a new word in its second half.
    auto t = style::visual::apply(ps.text_transform, out, last_char(c.text));
    // A transform may change the length of the text, so the offsets made above are carried through
    // its own map. Otherwise they would point into the text before the transform.
    for (auto& [src, processed] : map) {
      // The shown offset of the character that starts at or before `processed`.
      std::size_t shown = 0;
      for (const auto& [from, to] : t.map) {
        if (from > processed) break;
        shown = to;
      }
      processed = static_cast<std::uint32_t>(shown);
    }
    out = std::move(t.text);
  }
  float ascent = 0, descent = 0;
  const std::size_t font = font_index(c, ps, &ascent, &descent);
  if (c.nodes.empty() || c.nodes.back() != node) c.nodes.push_back(node);
  Piece& p = append_piece(c, Piece::Kind::Text, out, owner);
  p.offset_map = std::move(map);
  p.node = node;
  p.entry = static_cast<unsigned>(parent);
  p.font = font;
  p.ascent = ascent;
  p.descent = descent;
  p.colour = {ps.color.r, ps.color.g, ps.color.b, ps.color.a};
  p.underline = underline;
  p.may_wrap = ps.white_space == style::WhiteSpace::Normal || ps.white_space == style::WhiteSpace::PreWrap;
  p.collapses_line_feeds = ps.white_space == style::WhiteSpace::Normal || ps.white_space == style::WhiteSpace::NoWrap;
}

// Adds a node to the run at index. Here parent is the entry that new entries hang from, while
// owner is the surrounding inline element within the run, or none directly in the block.
void Builder::build_inline(NodeId node, std::size_t index, std::size_t parent, std::optional<std::size_t> owner,
                           bool underline) {
  const document::Node* n = doc.node(node);
  if (!n) return;
  if (const document::Text* t = n->text()) {
    build_text(t->text, index, parent, owner, underline, node);
    return;
  }
  const style::ComputedStyle& s = style_of(node);
  switch (level(node, false)) {
    case Level::None: return;
    case Level::TopLayer:
      if (kept_) keep_subtree(node, Pos::Kind::TopLayer);
      else build_top_layer(node, parent);
      return;
    case Level::Atomic: {
      const std::size_t entry = entry_count();
      // The underline is not passed into an atomic box. Its entry will be the one at the index
      // noted above, whether it is built or copied.
      auto made = kept_ ? keep_subtree(node, Pos::Kind::Atomic) : build_block(node, parent, false, false);
      if (!made) return;
      // Looked up after the box is built, because runs nested in it may have moved the list.
      InlineContent& c = inlines[index];
      text::inline_::AtomicItem item;
      item.margin_top = px_or_zero(s.margin.top);
      item.margin_right = px_or_zero(s.margin.right);
      item.margin_bottom = px_or_zero(s.margin.bottom);
      item.margin_left = px_or_zero(s.margin.left);
      c.atomics.push_back(item);
      append_piece(c, Piece::Kind::Atomic, "\xEF\xBF\xBC", owner).atomic = c.atomics.size() - 1;
      // The box counts as visible content, so a space following it is kept.
      c.at_line_start = false;
      c.pending_space = false;
      // build_block entered it as a plain box; this ties it to its place in the run.
      entry_at(entry).pos = Pos{Pos::Kind::Atomic, *made, index, c.atomics.size() - 1};
      atomics.push_back(Atomic{*made, index, c.atomics.size() - 1});
      return;
    }
    default: break;
  }
  // An inline element.
  InlineContent& c = inlines[index];
  float ascent = 0, descent = 0;
  if (text && !text->fonts().empty()) {
    if (const text::FontInfo* face = text->font_bindings().face_for(s.font_family, text->fonts())) {
      const std::uint8_t fs = s.font_style == style::FontStyle::Normal ? 0 : 1;
      const text::EmMetrics em = text->metrics_em(face->family, s.font_weight, fs, s.font_size);
      ascent = em.ascent * s.font_size;
      descent = em.descent * s.font_size;
    }
  }
  text::inline_::InlineBox box;
  box.owner = owner;
  // The extent above the baseline adds up border, ascent and padding: 1 + 12 + 3 gives 16. Without
  // a matching font the ascent and descent count as 0.
  box.above = s.border_width.top + ascent + px_or_zero(s.padding.top);
  box.below = s.border_width.bottom + descent + px_or_zero(s.padding.bottom);
  box.first_piece = c.pieces.size();
  box.start_margin = px_or_zero(s.margin.left);
  box.end_margin = px_or_zero(s.margin.right);
  c.elements.push_back(box);
  const std::size_t inline_index = c.elements.size() - 1;
  // Reserves room in the line for the margin, border and padding at one side of the element. It
  // fetches the content and its font again, since it also runs after the children have been built.
  auto spacer = [&](float width, bool opens) {
    InlineContent& content = inlines[index];
    const std::size_t font = font_index(content, s);
    Piece& p = append_piece(content, Piece::Kind::Spacer, "\xE2\x81\xA0", inline_index);
    p.width = width;
    p.opens = opens;
    p.font = font;
  };
  const float start = s.border_width.left + px_or_zero(s.margin.left) + px_or_zero(s.padding.left);
  if (start != 0) {
    const std::string& t = c.text;
    // After a space, a tab or an atomic box a break is offered ahead of the spacer. It belongs to
    // the outer element, so the start edge can move to the next line along with the content.
    if (!t.empty() && (t.back() == '\t' || t.back() == ' ' || t.ends_with("\xEF\xBF\xBC")))
      append_piece(c, Piece::Kind::BreakOpportunity, "\xE2\x80\x8B", owner);
    spacer(start, true);
  }
  const std::size_t pieces_before = inlines[index].pieces.size();
  Entry entry;
  entry.parent = parent;
  entry.pos = Pos{Pos::Kind::Inline, 0, index, inline_index};
  entry.node = node;
  entry.pseudo = 2;
  // Pushed before the children, which take it as their parent.
  const std::size_t self = push(entry);
  const bool own_underline = underline || s.text_decoration_line == style::TextDecorationLine::Underline;
  if (named(n->element(), "br")) {
    InlineContent& content = inlines[index];
    // Spaces before a forced break would hang at the end of the line; marking a line start
    // afterwards drops those that follow it.
    content.drop_trailing_space();
    append_piece(content, Piece::Kind::Break, "\n", inline_index);
    content.at_line_start = true;
  }
  for (NodeId child : layout_children(node)) build_inline(child, index, self, inline_index, own_underline);
  const float end = px_or_zero(s.margin.right) + s.border_width.right + px_or_zero(s.padding.right);
  const bool none_added = inlines[index].pieces.size() == pieces_before;
  // An element that added nothing still gets a spacer, of width 0 if need be. An empty span thus
  // has a piece, and with it a position in the line.
  if (end != 0 || none_added) spacer(end, none_added);
  entry_at(self).end = entry_count();
}

std::size_t Builder::build_generated(NodeId node, std::size_t parent, std::uint8_t pseudo, const style::ComputedStyle& ps) {
  const std::shared_ptr<const bl::Style> shared = engine_style(ps);
  std::size_t engine_node = 0;
  // A static inline ::before or ::after is given size 0 by 0; any other keeps the converted style.
  // Both get an entry without descendants, with pseudo telling which one it is.
  if (ps.display == style::Display::Inline && ps.position == style::Position::Static) {
    bl::Style es = *shared;
    es.size = {bl::Dimension::length(0), bl::Dimension::length(0)};
    engine_node = tree.insert(std::move(es), {}, {});
  } else {
    engine_node = tree.insert_shared(shared, {}, {});
  }
  Entry entry;
  entry.parent = parent;
  entry.pos = Pos{Pos::Kind::Box, engine_node, 0, 0};
  entry.node = node;
  entry.pseudo = pseudo;
  push(entry);
  return engine_node;
}

// Builds a popup or dialog as a normal box and then rewrites its entry and engine style. The node
// is not returned for the parent to adopt but recorded in top_layer. Being of kind TopLayer, the
// entry ends the search in containing_block.
void Builder::build_top_layer(NodeId node, std::size_t parent) {
  const std::size_t entry = entry_count();
  auto made = build_block(node, parent, false, false);
  if (!made) return;
  entry_at(entry).pos = Pos{Pos::Kind::TopLayer, *made, 0, 0};
  const style::ComputedStyle& s = style_of(node);
  bl::Style es = tree.node(*made).style();
  es.position = bl::Position::Absolute;
  // Zero on all four sides spans the whole area, and for a box without a popup kind auto sizes
  // then stretch to fill it.
  es.inset = {bl::LengthPercentageAuto::length(0), bl::LengthPercentageAuto::length(0),
              bl::LengthPercentageAuto::length(0), bl::LengthPercentageAuto::length(0)};
  if (anchored::kind(doc, node) != anchored::NO_POPUP) {
    // An anchored popup of auto size takes its content's size, within the room of the
    // viewport from its top left corner (it is moved next to its anchor afterwards).
    es.inset.right = bl::LengthPercentageAuto::automatic();
    es.inset.bottom = bl::LengthPercentageAuto::automatic();
    es.margin = {bl::LengthPercentageAuto::length(0), bl::LengthPercentageAuto::length(0),
                 bl::LengthPercentageAuto::length(0), bl::LengthPercentageAuto::length(0)};
  } else {
    if (s.width.is_auto()) es.size.width = bl::Dimension::stretch();
    if (s.height.is_auto()) es.size.height = bl::Dimension::stretch();
  }
  // Works on a copy of the node's style, so nothing takes effect until it is set here.
  tree.set_style(*made, es);
  top_layer.emplace_back(entry, *made);
}

}  // namespace ulvo::layout
