#pragma once
// An owning tree of boxes for driving the engine in tests and benchmarks: it dispatches by
// display as a framework would (block, flex and grid containers, leaves with measure callbacks, hidden
// boxes), caches every result and counts measure calls.
#include <functional>
#include <map>
#include <vector>

#include "platform/boxlayout/compute.hpp"

namespace platform::boxlayout::testing {

class NodeTree final : public LayoutTree {
 public:
  using Measure = std::function<Size<float>(Size<std::optional<float>>, Size<AvailableSpace>)>;

  NodeId add(Style style, std::vector<NodeId> children = {}, Measure measure = {}) {
    const NodeId id = nodes_.size();
    nodes_.push_back(Node{std::move(style), std::move(children), std::nullopt, {}, {}, {}, std::move(measure), 0});
    for (NodeId c : nodes_[id].children) nodes_.at(c).parent = id;
    return id;
  }

  // Replaces the style and clears the caches from the node up to the root.
  void set_style(NodeId node, Style style) {
    nodes_.at(node).style = std::move(style);
    if (keep_memos) memos_[node].forget();
    for (std::optional<NodeId> n = node; n; n = nodes_[*n].parent) {
      nodes_[*n].cache.clear();
      touch(*n);
    }
  }

  // Whether block containers keep memos of their flow, as a framework may.
  bool keep_memos = false;

  Style& style_of(NodeId node) { return nodes_.at(node).style; }
  int measure_calls(NodeId node) const { return nodes_.at(node).measure_calls; }
  std::size_t size() const { return nodes_.size(); }

  // calc() values: the test registers each id with a function of the basis.
  std::map<const void*, std::function<float(float)>> calc;
  std::vector<std::pair<CalcId, float>> calc_calls;

  // The border box's position from the root's origin: in-flow boxes are placed against their
  // parent, absolutely positioned ones against the nearest positioned ancestor or the root.
  Point<float> position(NodeId node) {
    const Node& n = nodes_.at(node);
    Point<float> at = n.layout.location;
    if (!n.parent) return at;
    NodeId base = *n.parent;
    if (n.style.position == Position::Absolute) {
      while (nodes_[base].parent && nodes_[base].style.position == Position::Static) base = *nodes_[base].parent;
    }
    const Point<float> b = position(base);
    return {b.x + at.x, b.y + at.y};
  }

  std::size_t child_count(NodeId node) const override { return nodes_.at(node).children.size(); }
  NodeId child(NodeId node, std::size_t index) const override { return nodes_.at(node).children.at(index); }
  std::optional<NodeId> parent(NodeId node) const override { return nodes_.at(node).parent; }
  const Style& style(NodeId node) const override { return nodes_.at(node).style; }
  Cache& cache(NodeId node) override { return nodes_.at(node).cache; }
  Layout& layout(NodeId node) override { return nodes_.at(node).layout; }
  OutOfFlowList& out_of_flow(NodeId node) override { return nodes_.at(node).out_of_flow; }
  float resolve_calc(CalcId id, float basis) override {
    calc_calls.emplace_back(id, basis);
    return calc.at(id.key)(basis);
  }

  FlowMemo* flow_memo(NodeId node) override { return keep_memos ? &memos_[node] : nullptr; }

  LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override {
    if (input.run_mode == RunMode::PerformHiddenLayout) {
      touch(node);
      if (keep_memos) memos_[node].forget();
      return compute_hidden_layout(*this, node);
    }
    Node& n = nodes_.at(node);
    if (auto hit = n.cache.get(input)) return *hit;
    if (input.run_mode == RunMode::PerformLayout) touch(node);
    LayoutOutput out;
    if (n.style.display == Display::None) {
      out = compute_hidden_layout(*this, node);
    } else if (!n.children.empty() && n.style.display == Display::Flex) {
      out = compute_flexbox_layout(*this, node, input);
    } else if (!n.children.empty() && n.style.display == Display::Grid) {
      out = compute_grid_layout(*this, node, input);
    } else if (!n.children.empty()) {
      out = compute_block_layout(*this, node, input);
    } else {
      auto measure = [&](Size<std::optional<float>> known, Size<AvailableSpace> available) {
        Node& m = nodes_[node];
        ++m.measure_calls;
        if (!m.measure) return Size<float>{known.width.value_or(0.0f), known.height.value_or(0.0f)};
        return m.measure(known, available);
      };
      out = compute_leaf_layout(*this, input, n.style, measure);
    }
    if (input.run_mode == RunMode::PerformLayout) compute_out_of_flow_layout(*this, node, input, out);
    nodes_[node].cache.store(input, out);
    return out;
  }

 private:
  // The node's layout may change: its parent's memo no longer vouches for it.
  void touch(NodeId node) {
    const std::optional<NodeId> p = nodes_.at(node).parent;
    if (!keep_memos || !p) return;
    const std::vector<NodeId>& kids = nodes_[*p].children;
    for (std::size_t i = 0; i < kids.size(); ++i)
      if (kids[i] == node) memos_[*p].touch(i);
  }
  std::map<NodeId, FlowMemo> memos_;

  struct Node {
    Style style;
    std::vector<NodeId> children;
    std::optional<NodeId> parent;
    Cache cache;
    Layout layout;
    OutOfFlowList out_of_flow;
    Measure measure;
    int measure_calls;
  };
  std::vector<Node> nodes_;
};

}  // namespace platform::boxlayout::testing
