#pragma once
// What the engine asks of a tree of boxes and what it hands back: the layout request and
// result of one node, the per-node cache, the stored layout, the out-of-flow list and the
// interface through which every algorithm reaches the tree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/boxlayout/geometry.hpp"
#include "platform/boxlayout/style.hpp"

namespace platform::boxlayout {

using NodeId = std::size_t;

enum class RunMode : unsigned char {
  PerformLayout,       // size the node and place its descendants
  ComputeSize,         // only the node's size is wanted
  PerformHiddenLayout  // the node is not displayed: zero it and its subtree
};

// Whether the node's own size properties apply (InherentSize) or only its content decides
// (ContentSize, used for content-based contributions).
enum class SizingMode : unsigned char { ContentSize, InherentSize };

// The axes whose size a ComputeSize request needs.
enum class RequestedAxis : unsigned char { Horizontal, Vertical, Both };

// The request of a parent to lay out (or size) one child.
struct LayoutInput {
  RunMode run_mode = RunMode::PerformLayout;
  SizingMode sizing_mode = SizingMode::InherentSize;
  RequestedAxis axis = RequestedAxis::Both;
  // Border-box sizes the parent has already settled.
  Size<std::optional<float>> known_dimensions;
  // The containing block's size, against which percentages resolve.
  Size<std::optional<float>> parent_size;
  Size<AvailableSpace> available_space;
  // Whether the node's top and bottom margins may collapse with its parent's flow.
  Line<bool> vertical_margins_are_collapsible{false, false};
  // A size request whose answer must carry the first baseline too (a full layout always
  // does): a container then lays out its content even when its own size is known.
  bool needs_baseline = false;

  static LayoutInput hidden() {
    LayoutInput in;
    in.run_mode = RunMode::PerformHiddenLayout;
    return in;
  }
  friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
};

// Adjoining vertical margins collapse into the largest positive plus the most negative one.
class CollapsibleMarginSet {
 public:
  constexpr CollapsibleMarginSet() = default;
  constexpr CollapsibleMarginSet collapse_with_margin(float m) const {
    CollapsibleMarginSet s = *this;
    if (m >= 0) { if (m > s.positive_) s.positive_ = m; }
    else if (m < s.negative_) s.negative_ = m;
    return s;
  }
  constexpr CollapsibleMarginSet collapse_with_set(const CollapsibleMarginSet& o) const {
    CollapsibleMarginSet s = *this;
    if (o.positive_ > s.positive_) s.positive_ = o.positive_;
    if (o.negative_ < s.negative_) s.negative_ = o.negative_;
    return s;
  }
  constexpr float resolve() const { return positive_ + negative_; }
  friend bool operator==(const CollapsibleMarginSet&, const CollapsibleMarginSet&) = default;

 private:
  float positive_ = 0.0f;
  float negative_ = 0.0f;
};

// The answer to a LayoutInput.
struct LayoutOutput {
  Size<float> size;  // border box
  // The scrollable content's extent, measured from the padding box's top left corner.
  Size<float> content_size;
  Point<std::optional<float>> first_baselines;  // from the border box's top left corner
  // Margins of the node's first and last descendants that collapse through its top and
  // bottom edges (its own margins are added by the parent).
  CollapsibleMarginSet top_margin;
  CollapsibleMarginSet bottom_margin;
  // The node is empty and its top and bottom margins collapse with each other.
  bool margins_can_collapse_through = false;
  friend bool operator==(const LayoutOutput&, const LayoutOutput&) = default;
};

// A node's laid-out geometry, unrounded. The location is relative to the parent's border box,
// or, for an absolutely positioned box, to its containing block's border box.
struct Layout {
  std::uint32_t order = 0;  // index among the parent's children
  Point<float> location;
  Size<float> size;
  Size<float> content_size;
  Size<float> scrollbar_size;
  Rect<float> border;
  Rect<float> padding;
  Rect<float> margin;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// Results of earlier requests of one node: one full layout and a few sizes. A request
// matches an entry with the same known dimensions, parent size, available space, sizing
// mode and margin flags; a size request also matches the full layout, a request for one
// axis also matches an entry that has both, and a request that needs the baseline matches
// only the full layout or a size entry that was asked for it.
class Cache {
 public:
  Cache() = default;
  Cache(const Cache& other);
  Cache& operator=(const Cache& other);
  Cache(Cache&&) noexcept = default;
  Cache& operator=(Cache&&) noexcept = default;
  ~Cache() = default;

  std::optional<LayoutOutput> get(const LayoutInput& input) const;
  void store(const LayoutInput& input, const LayoutOutput& output);
  void clear();
  bool is_empty() const;

 private:
  struct Entry {
    LayoutInput input;
    LayoutOutput output;
  };
  // A slot's entry is written when it is stored and read only while its bit of `used_` is set,
  // so a new cache writes none (every node has one, and most are made for one layout).
  union Slot {
    Slot() {}
    Entry entry;
  };
  static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);
  static constexpr std::size_t size_slots = 6;
  // Sizes asked of one node in a pass rarely differ in more than three ways: the first three
  // slots are held in place, the others made when first needed (a cache is one per node).
  static constexpr std::size_t near_slots = 3;
  using FarSlots = std::array<Slot, size_slots - near_slots>;
  static constexpr unsigned LAYOUT_BIT = 1u << size_slots;  // bits 0..5: the size slots
  bool used(std::size_t slot) const { return (used_ >> slot) & 1u; }
  const Slot& size_slot(std::size_t i) const { return i < near_slots ? near_[i] : (*far_)[i - near_slots]; }
  Slot& size_slot(std::size_t i) { return i < near_slots ? near_[i] : (*far_)[i - near_slots]; }
  Slot layout_;
  std::array<Slot, near_slots> near_;
  std::unique_ptr<FarSlots> far_;  // made with the first entry past the near slots
  unsigned char used_ = 0;
  unsigned char next_ = 0;
};

// Where an absolutely positioned box without insets would have been had it been in flow:
// aligned in an area of its parent (a line's start edge, or a flex container's content box).
// Its margin box leaves `align` of the area's free room before it on each axis (0 at the left
// or top, 1 at the right or bottom). The box is sized in its containing block, so the area's
// free room is known only then.
struct StaticPosition {
  Point<float> origin;  // the area's top left corner
  Size<float> area;
  Point<float> align;
  friend bool operator==(const StaticPosition&, const StaticPosition&) = default;
};

// An absolutely positioned child found by its parent's layout, with its static position
// relative to the parent's border box.
struct OutOfFlowItem {
  NodeId node = 0;
  std::uint32_t order = 0;
  StaticPosition static_position;
  friend bool operator==(const OutOfFlowItem&, const OutOfFlowItem&) = default;
};
// The scratch list a node's full layout fills: its absolutely positioned children, and
// whether some in-flow child that is not positioned has such boxes in its own list or below
// it (so that the containing block's out-of-flow pass knows where to look).
struct OutOfFlowList {
  std::vector<OutOfFlowItem> items;
  bool below = false;
  void clear() {
    items.clear();
    below = false;
  }
  bool empty() const { return items.empty() && !below; }
};

// The flow of a block container ahead of one of its in-flow children in a full layout: the
// top of the next box and the margins pending before it, and what the children before it gave.
struct FlowCheckpoint {
  float y = 0.0f;
  CollapsibleMarginSet pending;
  CollapsibleMarginSet top;  // margins collapsing through the container's top
  std::optional<float> baseline;
  Size<float> extent;
  bool at_top = false;
  bool below = false;  // the container's out-of-flow list's `below`
};

// What the last full layout of a block container of many children left ahead of each child,
// kept by the tree for the block algorithm. A later full layout with the same input takes the
// children before the first one touched since as they were, starts again there, and once past
// the last touched child takes the rest as they were as soon as the flow is where it was then.
// The tree touches a child whose layout may differ from what that layout saw: its cache was
// cleared (or one below it), or it was laid out, or its layout written, by anyone else.
struct FlowMemo {
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  bool valid = false;     // `before` holds the last full layout's flow
  bool absolute = false;  // that layout listed absolutely positioned children
  LayoutInput input;
  std::vector<FlowCheckpoint> before;  // per child; the last one: after the last child
  std::size_t touched_first = none;    // the children touched since: [touched_first, touched_end)
  std::size_t touched_end = 0;
  // Written by every full layout that keeps the memo: the children whose layouts it wrote.
  std::size_t placed_first = 0;
  std::size_t placed_end = 0;

  void touch(std::size_t child) {
    if (child < touched_first) touched_first = child;
    if (child + 1 > touched_end) touched_end = child + 1;
  }
  void forget() { valid = false; }
};

// The tree the engine lays out. The engine reads children, parents and styles, stores
// layouts and out-of-flow lists, evaluates calc() values through `resolve_calc`, and lays out
// every child through `compute_child_layout`, where the tree chooses the algorithm (and may
// use the node's cache).
class LayoutTree {
 public:
  virtual std::size_t child_count(NodeId node) const = 0;
  virtual NodeId child(NodeId node, std::size_t index) const = 0;
  virtual std::optional<NodeId> parent(NodeId node) const = 0;
  virtual const Style& style(NodeId node) const = 0;
  virtual Cache& cache(NodeId node) = 0;
  virtual Layout& layout(NodeId node) = 0;
  // Filled by the node's last full layout; empty until then.
  virtual OutOfFlowList& out_of_flow(NodeId node) = 0;
  // Evaluates the calc() value `id` with `basis` as its percentage basis.
  virtual float resolve_calc(CalcId id, float basis) = 0;
  virtual LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) = 0;
  // The memo of a block container's flow, asked for in full layouts of containers of many
  // children; none when the tree keeps none (every child is then laid out each time).
  virtual FlowMemo* flow_memo(NodeId) { return nullptr; }

 protected:
  ~LayoutTree() = default;
};

// A non-owning reference to a callable; valid while the callable lives.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // NOLINT: implicit on purpose
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::add_pointer_t<std::remove_reference_t<F>>>(o))(args...);
        }) {}
  R operator()(Args... args) const { return call_(object_, args...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Measures a leaf's content box: the known content sizes, and the room available to it.
using MeasureFn = FunctionRef<Size<float>(Size<std::optional<float>>, Size<AvailableSpace>)>;

}  // namespace platform::boxlayout
