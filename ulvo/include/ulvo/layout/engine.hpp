#pragma once
// The seam between the box builder and the box-layout engine: the tree of engine nodes the
// builder fills, the conversion of computed styles into engine styles, the registry through
// which the engine evaluates calc() values, and the view the engine calls back into for child
// layout (engine algorithms for containers, the framework's own sizing for leaves).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/boxlayout/compute.hpp"
#include "ulvo/style/computed.hpp"

namespace ulvo::text {
class TextSystem;
}
namespace ulvo::text::inline_ {
struct InlineContent;
}

namespace ulvo::layout {

namespace bl = platform::boxlayout;

// Stops the program on a broken internal invariant, with a short message naming the step.
[[noreturn]] void stop(const char* message);

// Length conversions: `lp` for length-percentage inputs (auto is 0 px), `dim` for sizes,
// `lpa` for insets and margins.
bl::LengthPercentage lp(const style::Length& length);
bl::Dimension dim(const style::Length& length);
bl::LengthPercentageAuto lpa(const style::Length& length);
// Four sides (top, right, bottom, left) in the engine's order (left, right, top, bottom).
template <class T, class F>
bl::Rect<T> rect(const style::Edges<style::Length>& edges, F convert) {
  return {convert(edges.left), convert(edges.right), convert(edges.top), convert(edges.bottom)};
}
bl::TrackSize track_size(const style::Track& track);
bl::TemplateComponent track(const style::Track& track);

bl::Style to_engine_style(const style::ComputedStyle& computed);
// An overflow value as the engine takes it: auto and hidden clip (a scroller's bar is forced
// on its own), scroll keeps room for a bar.
bl::Overflow overflow_of(style::Overflow overflow);

// A length against a percentage basis in px: its px value, the percentage of the basis, or its
// calc() expression evaluated at the basis and held within the f32 range; none for auto.
std::optional<float> resolve_length(const style::Length& length, float basis);

namespace engine {

// How a node without children is sized.
struct TextLeaf {
  std::size_t content = 0;  // index of its inline content
};
struct FixedLeaf {
  float width = 0;
  float height = 0;
};
struct ImageLeaf {
  bool has_ratio = false;
  float ratio = 0;  // width divided by height
  float natural_width = 0;
  float natural_height = 0;
  bool ratio_is_natural = false;
  bool width_is_auto = false;
};
using Leaf = std::variant<std::monostate, TextLeaf, FixedLeaf, ImageLeaf>;

// A node's inputs; its cache and its layout live beside the nodes (see `Tree`). The engine
// style is shared: boxes of one computed style convert it once and refer to the same record,
// and a node whose style changes gets a record of its own.
struct Node {
  std::optional<std::size_t> parent;
  std::uint32_t index = 0;  // among its parent's children
  std::shared_ptr<const bl::Style> shared_style;
  std::vector<std::size_t> children;
  bl::OutOfFlowList out_of_flow;
  Leaf leaf;

  const bl::Style& style() const { return *shared_style; }
};

// The calc() registry: every expression a converted style can carry, by the address of its
// shared tree. The address is only ever a key; evaluation goes through the shared pointer.
using Registry = std::unordered_map<const void*, std::shared_ptr<const style::math::Expression>>;

// The id the engine carries for a calc() length (its expression must be registered).
bl::CalcId calc_id(const std::shared_ptr<const style::math::Expression>& expression);

// Evaluates a registered expression with the basis; the result is clamped to finite f32
// values (NaN passes). An unregistered id stops the program.
float resolve(const Registry& registry, bl::CalcId id, float basis);

class Tree {
 public:
  // An empty tree with an empty registry: the builder registers each style it converts.
  Tree() = default;
  Tree(const Tree&) = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(const Tree&) = default;
  Tree& operator=(Tree&&) noexcept = default;
  // A large tree leaves its node tables, emptied, to the next tree of its thread (`reserve`).
  ~Tree();

  std::size_t insert(bl::Style style, std::vector<std::size_t> children, Leaf leaf);
  // The same with a style other nodes may share (never null).
  std::size_t insert_shared(std::shared_ptr<const bl::Style> style, std::vector<std::size_t> children, Leaf leaf);
  void set_style(std::size_t index, bl::Style style);
  void set_children(std::size_t index, std::vector<std::size_t> children);
  // The children of a node never laid out yet (no cache to clear).
  void adopt_children(std::size_t index, std::vector<std::size_t> children);
  // Clears the node's cache and those of its ancestors (each touches the memo of the flow it is in).
  void clear_cache(std::size_t index);
  // Registers the calc() values of one style.
  void register_style(const style::ComputedStyle& style);

  std::size_t size() const { return nodes_.size(); }
  // Room for the nodes; an empty tree first takes the tables a large tree left, when they hold
  // as many.
  void reserve(std::size_t nodes);
  Node& node(std::size_t index) { return nodes_.at(index); }
  const Node& node(std::size_t index) const { return nodes_.at(index); }
  bl::Cache& cache(std::size_t index) { return caches_.at(index); }
  bl::Layout& layout(std::size_t index) { return layouts_.at(index); }
  const bl::Layout& layout(std::size_t index) const { return layouts_.at(index); }
  const Registry& registry() const { return registry_; }

  // Marks of one relayout: while marking, a node laid out anew (not answered from its cache)
  // marks itself and its ancestors, so that a node left unmarked kept the layouts of its whole
  // subtree. `begin_marks` starts a new set (the old marks no longer count), `end_marks` stops
  // marking and keeps the set for `marked`.
  void begin_marks();
  void end_marks() { marking_ = false; }
  void mark(std::size_t index);
  bool marked(std::size_t index) const { return index < marks_.size() && marks_[index] == stamp_ && stamp_ != 0; }

  // The memo of a block container's flow (made when first asked for).
  bl::FlowMemo& flow_memo(std::size_t index);
  // The node was laid out or its layout written by anyone: the memo of its parent's flow no
  // longer vouches for it.
  void touch(std::size_t index);
  // Its layout and its subtree's were written without its memo: the memo is void, and every
  // child counts as placed in this set of marks.
  void forget_memo(std::size_t index);
  // Before a full layout of the node: its memo (if any) says every child will be placed.
  void placing(std::size_t index) {
    if (Memo* m = memo(index)) {
      m->flow.placed_first = 0;
      m->flow.placed_end = bl::FlowMemo::none;
    }
  }
  // After a full layout of a node with a memo: the children it placed join the node's
  // children to visit in this set of marks.
  void placed(std::size_t index);
  // In this set of marks, for a marked node with a memo: the children [first, end) whose
  // layouts were written or whose subtrees were marked; the others kept their layouts and
  // their subtrees'. None when it is not known (every child may have changed).
  std::optional<std::pair<std::size_t, std::size_t>> changed_children(std::size_t index) const;

 private:
  struct Memo {
    bl::FlowMemo flow;
    std::uint32_t stamp = 0;  // of the set of marks `first` and `end` belong to
    std::size_t first = 0;
    std::size_t end = 0;
  };
  Memo* memo(std::size_t index) { return index < memos_.size() ? memos_[index].get() : nullptr; }
  // The children [first, end) of the node join those to visit in this set of marks.
  void visit(Memo& m, std::size_t first, std::size_t end);

  // Kept apart: the layouts, read box by box once the engine is done, stay dense.
  std::vector<Node> nodes_;
  std::vector<bl::Cache> caches_;
  std::vector<bl::Layout> layouts_;
  Registry registry_;
  std::vector<std::unique_ptr<Memo>> memos_;  // per node, for block containers of many children
  std::vector<std::uint32_t> marks_;  // per node: the stamp of the set it was last marked in
  std::uint32_t stamp_ = 0;
  bool marking_ = false;
};

// What the engine sees during one run: the tree, the inline contents and the text system.
class View final : public bl::LayoutTree {
 public:
  View(Tree& tree, std::vector<text::inline_::InlineContent>& contents, text::TextSystem* text);
  // The contents by index, wherever they are kept (the list must outlive the view).
  View(Tree& tree, const std::vector<text::inline_::InlineContent*>& contents, text::TextSystem* text)
      : tree_(tree), contents_(&contents), text_(text) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Lays `root` out as a layout root with the given room.
  bl::LayoutOutput layout_root(std::size_t root, bl::Size<bl::AvailableSpace> available);

  std::size_t child_count(bl::NodeId node) const override { return tree_.node(node).children.size(); }
  bl::NodeId child(bl::NodeId node, std::size_t index) const override { return tree_.node(node).children.at(index); }
  std::optional<bl::NodeId> parent(bl::NodeId node) const override { return tree_.node(node).parent; }
  const bl::Style& style(bl::NodeId node) const override { return tree_.node(node).style(); }
  bl::Cache& cache(bl::NodeId node) override { return tree_.cache(node); }
  bl::Layout& layout(bl::NodeId node) override { return tree_.layout(node); }
  bl::OutOfFlowList& out_of_flow(bl::NodeId node) override { return tree_.node(node).out_of_flow; }
  float resolve_calc(bl::CalcId id, float basis) override { return resolve(tree_.registry(), id, basis); }
  bl::LayoutOutput compute_child_layout(bl::NodeId node, const bl::LayoutInput& input) override;
  bl::FlowMemo* flow_memo(bl::NodeId node) override { return &tree_.flow_memo(node); }

 private:
  // The node's layout for the input, from its cache or computed and stored.
  bl::LayoutOutput cached_layout(bl::NodeId node, const bl::LayoutInput& input);
  bl::Size<float> measure(std::size_t node, bl::Size<std::optional<float>> known, bl::Size<bl::AvailableSpace> available);

  Tree& tree_;
  std::vector<text::inline_::InlineContent*> own_;  // the contents of the first constructor
  const std::vector<text::inline_::InlineContent*>* contents_ = &own_;
  text::TextSystem* text_;
};

// The grid style with auto-repeated tracks given a definite basis (percentages and calc()
// resolved against a definite content size) or one repetition over an indefinite size; none
// when the style has no auto-fill or auto-fit repetition.
std::optional<bl::Style> grid_adjusted(const bl::Style& style, const bl::LayoutInput& input, const Registry& registry);

}  // namespace engine

namespace replaced {

// Sizes a replaced box from its natural size, ratio and constraints and lays it out as a leaf
// of that size. Without image data the ratio is the style's aspect ratio.
bl::LayoutOutput compute(bl::LayoutTree& tree, const bl::LayoutInput& input, const bl::Style& style,
                         const engine::ImageLeaf* image, const engine::Registry& registry);

}  // namespace replaced

}  // namespace ulvo::layout
