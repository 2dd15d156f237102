#pragma once
// The layout tree: every generated box in document pre-order with its style, geometry and
// control state, the finished text boxes, scroll containers with their bar geometry, the top
// layer, list markers and replaced-element records. Painting, damage, SVG, input and
// accessibility read it; it is made once per laid-out frame and not changed afterwards.
#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo/assets/image_store.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/layout/node_table.hpp"
#include "ulvo/layout/shared_list.hpp"
#include "ulvo/range.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/surfaces/canvas.hpp"
#include "ulvo/text/box.hpp"

namespace ulvo::svg::scene {
class Scene;
}

namespace ulvo::layout {

using text::Rect;
using BoxIndex = std::size_t;

// The paint state of a form control; `kind` is the control kind 0 to 8 (0 none, 1 range,
// 2 text field, 3 textarea, 4 checkbox, 5 radio, 6 drop-down select, 7 list select,
// 8 the summary of a details element).
struct ControlPaint {
  std::uint8_t kind = 0;
  bool rtl = false;             // 1
  std::uint32_t fraction = 0;   // 1: the value's position in billionths
  bool checked = false;         // 4, 5
  bool open = false;            // 6: the drop-down is open; 8: the details element is open
  friend bool operator==(const ControlPaint&, const ControlPaint&) = default;

  // The record of an entry's control kind, flag and value.
  static ControlPaint of(std::uint8_t kind, bool flag, std::uint32_t value);
};

struct LayoutBox {
  std::optional<BoxIndex> parent;
  std::vector<Rect> fragments;  // an inline box's pieces, one per line
  ControlPaint control;
  document::NodeId node;
  Rect rect;                          // border box
  std::array<float, 4> border{};      // top, right, bottom, left
  BoxIndex end = 0;                   // one past the subtree

  // The computed style of the element or pseudo-element. The box refers to the cascade's style,
  // which never changes (a restyle makes a new one), so that copies of the tree share it.
  const style::ComputedStyle& style() const { return *style_; }
  const style::SharedStyle& shared_style() const { return style_; }
  // Null gives the shared default style.
  void set_style(style::SharedStyle style);
  // A copy of the style made the box's own, to change (boxes made by hand).
  style::ComputedStyle& edit_style();

  // The content box: paddings resolve against the padding-box width.
  Rect range_rect() const;

 private:
  style::SharedStyle style_ = default_style();
  static style::SharedStyle default_style();
};

// A scroll container: its scrollport, offset, content extent and bars.
struct ScrollInfo {
  Rect viewport;
  std::pair<float, float> offset{0, 0};
  std::pair<float, float> content{0, 0};
  BoxIndex box_index = 0;
  float bar_width = 0;
  float hit_width = 0;
  bool overlay = false;
  bool bars_shown = false;
  bool vertical = false;
  bool horizontal = false;
  bool scroll_x = false;
  bool scroll_y = false;

  struct Bar {
    Rect track;
    Rect thumb;
    friend bool operator==(const Bar&, const Bar&) = default;
  };
  // The track and thumb of each bar; none when the bar does not exist. The thumb is never
  // shorter than 20 px unless the track is.
  std::optional<Bar> vertical_bar() const;
  std::optional<Bar> horizontal_bar() const;
  friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
};

struct Caret {
  document::NodeId node;
  BoxIndex box_index = 0;
  float width = 1;
  float radius = 0;
  float x = 0, y = 0;
  float height = 0;
  style::Color color;
  friend bool operator==(const Caret&, const Caret&) = default;
};

namespace lists {

// The numbering and marker of one counted list item.
struct ListItem {
  std::optional<std::size_t> marker_box;  // its text box
  std::optional<std::string> marker;
  std::int64_t ordinal = 0;
  std::size_t index = 0;  // from 1
  std::size_t count = 0;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

}  // namespace lists

template <class V>
using IdMap = std::unordered_map<document::NodeId, V, document::IdHasher>;

// One row of a select's list or drop-down: an option or a group label.
struct PopupRow {
  document::NodeId node;
  Rect rect;
  bool disabled = false;
  friend bool operator==(const PopupRow&, const PopupRow&) = default;
};

// The laid-out rows of a select drawn as a list, or of the open drop-down.
struct Popup {
  std::vector<PopupRow> rows;    // options
  std::vector<PopupRow> groups;  // group labels
  std::vector<std::size_t> selected;
  std::vector<style::visual::BoxShadow> shadows;
  style::select::SelectPopupStyle style;
  std::vector<text::TextBox> text_boxes;  // options first, then group labels
  ScrollInfo scroll;
  document::NodeId node;
  Rect rect;
  std::optional<std::size_t> highlight;
  BoxIndex box_index = 0;
  bool multiple = false;
  friend bool operator==(const Popup&, const Popup&) = default;
};

namespace anchored {

// An element floating next to its anchor: 0 menu, 1 suggestions, 2 picker.
struct AnchoredPopup {
  BoxIndex box_index = 0;
  document::NodeId anchor;
  std::uint8_t kind = 0;
  friend bool operator==(const AnchoredPopup&, const AnchoredPopup&) = default;
};

}  // namespace anchored

namespace geometry {

// Which node texts a text query considers: all, or only those whose box is selectable.
enum class Scope : std::uint8_t { All = 0, Selectable = 1 };

// One stretch of a range inside one node text: content offsets start < end.
struct Piece {
  std::size_t text_box = 0;
  std::size_t node_text = 0;
  std::size_t start = 0, end = 0;
  std::uint32_t order = 0;  // document order of the node
  friend bool operator==(const Piece&, const Piece&) = default;
};

// A text position: a node and a byte offset into its own text.
struct TextPos {
  document::NodeId node;
  std::size_t offset = 0;
  friend bool operator==(const TextPos&, const TextPos&) = default;
};

// What a caret belongs to: a node text (its box and text box) or an element without text.
struct CaretOwner {
  enum class Kind : std::uint8_t { Text, Box };
  Kind kind = Kind::Box;
  BoxIndex box_index = 0;
  std::size_t text_box = 0;  // Text only
  friend bool operator==(const CaretOwner&, const CaretOwner&) = default;
};

// Where a node's text sits: its text box and the first node text of the node there.
struct Source {
  std::size_t text_box = 0;
  std::size_t node_text = 0;
};

}  // namespace geometry

// Copies of a tree share its boxes and text boxes (`SharedList`) and its node maps and list items
// (`Shared`): the second pass changes only what it moves, marks or adds, and the rest stays one in
// memory with the first pass's.
struct LayoutTree {
  std::optional<Caret> caret;
  SharedList<LayoutBox> boxes;
  SharedList<text::TextBox> text_boxes;
  std::vector<Caret> carets;
  std::vector<BoxIndex> top_layer;  // dialogs, in stacking order
  IdMap<std::shared_ptr<const svg::scene::Scene>> scenes;
  // The scenes of `scenes` that show an SVG asset in an image box: drawn like images, clipped to
  // the content box's corners and not at all while the box is hidden.
  IdMap<std::shared_ptr<const svg::scene::Scene>> image_scenes;
  std::unordered_map<std::string, std::shared_ptr<const assets::Image>> images;
  IdMap<std::shared_ptr<const svg::assets::SvgAsset>> svg_assets;
  Shared<IdMap<lists::ListItem>> list_items;
  IdMap<ScrollInfo> scroll_infos;
  std::unordered_map<BoxIndex, assets::ImageBox> image_boxes;
  std::unordered_map<BoxIndex, surfaces::canvas::CanvasBox> canvases;  // canvas elements, by box
  Shared<NodeTable<BoxIndex>> box_of;          // an element's principal box
  Shared<NodeTable<std::size_t>> text_box_of;  // a text node's text box
  std::shared_ptr<const IdMap<std::uint32_t>> order = std::make_shared<const IdMap<std::uint32_t>>();
  std::shared_ptr<const std::any> attachment;
  std::vector<anchored::AnchoredPopup> anchored;  // in stacking order
  std::optional<Popup> open_popup;
  IdMap<Popup> popups;  // selects drawn as lists

  // The element's principal box.
  const LayoutBox* get(document::NodeId node) const;
  std::optional<BoxIndex> index_of(document::NodeId node) const;
  std::optional<Rect> rect(document::NodeId node) const;
  const ScrollInfo* scroll_info(document::NodeId node) const;
  // A copy: the boxes and text boxes are shared until either tree changes them, the shared
  // records stay shared.
  LayoutTree clone() const { return *this; }
  // The same as copy-assignment, into this tree's storage: its maps reuse their nodes.
  void assign(const LayoutTree& from);

  // Text positions. Rectangles are in this tree's coordinates; control text never belongs to a
  // range (caret_offset_at is the one query that reads it).
  std::optional<geometry::Source> source_of(document::NodeId node) const;
  // The first text node, in document order, of the inline text inside the box's subtree.
  std::optional<document::NodeId> first_text_in(BoxIndex box) const;
  // The caret of an element without text: inside its border and px padding, one line high.
  static Rect empty_caret(const SharedList<LayoutBox>& boxes, BoxIndex box);
  std::optional<Rect> caret_rect(document::NodeId node, std::size_t offset) const;
  std::optional<geometry::CaretOwner> caret_owner(document::NodeId node) const;
  // The stretches of a range in document order, adjacent node texts of one text box merged.
  std::vector<geometry::Piece> pieces(const range::TextRange& range, geometry::Scope scope) const;
  std::vector<std::pair<std::size_t, Rect>> piece_rects(const std::vector<geometry::Piece>& pieces) const;
  std::vector<Rect> range_rects(const range::TextRange& range) const;
  // The selectable text of a range; text boxes are joined by line feeds.
  std::string range_text(const range::TextRange& range) const;
  std::optional<range::TextRange> all_text(BoxIndex box, geometry::Scope scope) const;
  std::optional<range::TextRange> block_at(document::NodeId node, geometry::Scope scope) const;
  // The position of a content offset among the node texts of one text box; where two meet,
  // `prefer_later` picks the one that begins there.
  std::optional<geometry::TextPos> box_pos(const std::vector<text::NodeText>& node_texts, std::size_t content,
                                           bool prefer_later, geometry::Scope scope) const;
  std::optional<range::TextRange> word_at(document::NodeId node, std::size_t offset, geometry::Scope scope) const;
  // The text position nearest to a point inside the node's box subtree.
  std::optional<geometry::TextPos> pos_at(document::NodeId node, geometry::Scope scope, float x, float y) const;
  // The source offset of the caret stop nearest to a point in a form field.
  std::optional<std::size_t> caret_offset_at(document::NodeId node, float x, float y) const;
};

namespace base {

// One box's place among the others: parents, containing box, pseudo-element (0 ::before,
// 1 ::after, 2 the element) and nesting kind (0 block-level, 1 inline, 2 atomic inline,
// 3 top-layer root).
struct BoxInfo {
  std::optional<std::size_t> parent;
  std::optional<std::size_t> containing;
  document::NodeId node;
  std::uint8_t pseudo = 2;
  std::uint8_t kind = 0;
  friend bool operator==(const BoxInfo&, const BoxInfo&) = default;
};

// Paint geometry beside a finished tree: what the painter needs to draw scrolled content from
// unscrolled geometry and whole device-pixel offsets.
struct PaintGeom {
  std::optional<Caret> caret;
  std::vector<text::TextBox> control_text;
  std::vector<std::pair<std::int32_t, std::int32_t>> box_offsets;
  std::vector<std::pair<std::int32_t, std::int32_t>> text_offsets;
  std::vector<std::vector<text::Mark>> marks;
  std::vector<std::pair<Caret, std::pair<std::int32_t, std::int32_t>>> carets;

  // Geometry that applies no offsets.
  static PaintGeom identity(const LayoutTree& tree);
};

}  // namespace base

}  // namespace ulvo::layout
