#pragma once
// The element table of one rendered frame: what input routing, focus, control styling and the
// accessibility tree read instead of walking the live document. Built once at the end of a frame
// from the document and the frame's layout, immutable afterwards, and reused as long as the
// document's identity and revision stay the same.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/input/controls.hpp"
#include "ulvo/input/slider.hpp"

namespace ulvo::layout {
struct LayoutTree;
}

namespace ulvo::input::snapshot {

using document::NodeId;

// What the snapshot reads of the frame's layout: `LayoutFrame` (frame.hpp) over the frame's
// layout tree; tests of the table alone give a list of boxes.
// The track of a range field's box and the size of its thumb, in window coordinates.
struct RangeTrack {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float thumb_width = 0;
  float thumb_height = 0;
};

class Frame {
 public:
  virtual ~Frame() = default;
  // The layout has a box for the element.
  virtual bool has_box(NodeId node) const = 0;
  // The element of the last entry of the top layer: the open modal dialog.
  virtual std::optional<NodeId> modal() const = 0;
  // For an element laid out as a canvas box: whether it may own pointer capture (a frame is
  // latched, its surface view resolved without error and maps content onto a non-empty area).
  // None when the element's box is not a canvas box.
  virtual std::optional<bool> canvas_captures(NodeId node) const = 0;
  // The track and thumb of a range field; none when the element has no box.
  virtual std::optional<RangeTrack> range_track(NodeId node) const = 0;
  // The element-table slot the layout carries from frame to frame; the builder keeps its table
  // there as a std::shared_ptr<const DocInfo>.
  virtual std::any& table_slot() = 0;
  // The laid-out tree behind the frame; none for a frame given by hand.
  virtual const layout::LayoutTree* tree() const { return nullptr; }
};

struct ElementInfo {
  std::optional<NodeId> parent;
  std::optional<NodeId> label_target;  // for a label: the control it labels
  std::optional<slider::RangeSpec> range;
  std::optional<document::Revision> value_stamp;
  std::optional<std::int64_t> tabindex;
  std::optional<NodeId> form;        // the nearest form ancestor
  std::optional<NodeId> summary_of;  // the details element this is the first summary of
  std::string tracking_key;          // button-tracking-key, empty when absent
  platform::WipingString value;      // the control's value as the document gives it
  std::optional<std::string> name;   // the name attribute of a form control
  bool svg = false;
  bool pointer_capture = false;
  bool tracking_horizontal = false;
  bool capture_subtree = false;
  bool list_box = false;
  bool multiple = false;
  bool explicit_selection = false;
  bool button_like = false;
  bool link = false;
  bool menu_button = false;
  bool composite = false;
  bool tree = false;
  bool is_button = false;
  bool inert = false;
  bool is_label = false;
  bool labelable = false;
  bool pressed = false;
  bool spin_button = false;
  bool rtl = false;
  bool submit = false;
  bool focusable = false;  // natively focusable
  bool disabled = false;
  bool readonly = false;
  bool secret = false;
  bool rendered = false;  // the frame's layout has a box for it
  bool checked_attr = false;
  bool open_attr = false;
  bool openable = false;
  std::uint8_t navigation = 2;  // arrow-key axis of a div: 0 horizontal, 1 vertical, 2 not set
  std::uint8_t editable = 0;    // 0 no, 1 editable, 2 editable with tab insertion
  Control control;
};

struct DocInfo {
  std::optional<NodeId> root;
  document::IdMap<ElementInfo> elements;
  std::vector<NodeId> order;  // document pre-order
  document::IdMap<std::vector<OptionInfo>> options;  // for every Select
  std::uint64_t document = 0;  // the document's instance number
  document::Revision revision;
};

class Snapshot {
 public:
  // The table for the document and the frame's layout: the one in the layout's slot when it was
  // built for this document at this revision, else a new one, stored in the slot.
  static Snapshot build(const document::Document& document, std::unique_ptr<Frame> layout);

  const ElementInfo* get(NodeId node) const;

  // The node itself, then its parents through the table, while they have entries.
  class Ancestors {
   public:
    struct iterator {
      const DocInfo* info;
      std::optional<NodeId> at;
      NodeId operator*() const { return *at; }
      iterator& operator++();
      bool operator==(const iterator& other) const { return at == other.at; }
    };
    iterator begin() const { return {info_, start_}; }
    iterator end() const { return {info_, std::nullopt}; }

   private:
    friend class Snapshot;
    Ancestors(const DocInfo* info, std::optional<NodeId> start) : info_(info), start_(start) {}
    const DocInfo* info_;
    std::optional<NodeId> start_;
  };
  Ancestors ancestors(NodeId node) const;
  bool is_within(NodeId node, NodeId ancestor) const;
  template <class Predicate>
  std::optional<NodeId> nearest(NodeId node, Predicate predicate) const {
    for (NodeId at : ancestors(node)) {
      if (predicate(info_->elements.at(at))) return at;
    }
    return std::nullopt;
  }
  std::optional<NodeId> modal() const { return layout_->modal(); }
  // The element that takes pointer capture for a press on the node.
  std::optional<NodeId> capture_owner(NodeId node) const;

  // The options of a select, empty when it has none.
  std::span<const OptionInfo> options(NodeId select) const;

  const std::shared_ptr<const DocInfo>& info() const noexcept { return info_; }
  const Frame& layout() const noexcept { return *layout_; }
  Frame& layout() noexcept { return *layout_; }
  // The frame's layout tree; an empty tree for a frame given by hand.
  const layout::LayoutTree& tree() const noexcept;
  std::uint64_t document() const noexcept { return info_->document; }
  document::Revision revision() const noexcept { return info_->revision; }

 private:
  Snapshot(std::unique_ptr<Frame> layout, std::shared_ptr<const DocInfo> info)
      : layout_(std::move(layout)), info_(std::move(info)) {}

  std::unique_ptr<Frame> layout_;
  std::shared_ptr<const DocInfo> info_;
};

}  // namespace ulvo::input::snapshot
