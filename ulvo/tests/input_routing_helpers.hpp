#pragma once
// Scripted input over laid-out documents: a page from XML, cascaded and laid out in both passes
// each frame with the input state's control state, and the end of the frame run on the result.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "doc_helpers.hpp"
#include "layout_helpers.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/finish.hpp"

namespace input_routing {

namespace ev = ulvo::document::event;
using ulvo::document::NodeId;
using ulvo::input::InputState;
using ulvo::layout::LayoutTree;

// Text positions for tests: ten pixels per byte from the left edge of the element under the point,
// in its first text child; a word is a run of non-spaces and a block the whole text node.
struct GridPositions final : ulvo::input::TextPositions {
  const ulvo::document::Document* doc = nullptr;

  std::optional<NodeId> first_text(NodeId element) const {
    const auto* node = doc->node(element);
    if (node == nullptr || !node->element()) return std::nullopt;
    for (NodeId child : node->element()->children) {
      if (doc->node(child)->text()) return child;
    }
    return std::nullopt;
  }
  std::string_view text(NodeId node) const { return doc->node(node)->text()->text; }
  static std::size_t column(const ulvo::layout::Rect& r, float x, std::size_t size) {
    const float c = std::floor((x - r.x) / 10);
    return c <= 0 ? 0 : std::min(static_cast<std::size_t>(c), size);
  }

  std::optional<std::size_t> caret_offset_at(const LayoutTree& tree, NodeId control, float x, float) const override {
    auto r = tree.rect(control);
    if (!r) return std::nullopt;
    return column(*r, x, 1u << 20);
  }
  std::optional<ulvo::input::TextPosition> pos_at(const LayoutTree& tree, NodeId, float x, float y) const override {
    auto hit = ulvo::layout::hit_test(tree, x, y);
    if (!hit) return std::nullopt;
    auto t = first_text(*hit);
    if (!t) return std::nullopt;
    return ulvo::input::TextPosition{*t, column(*tree.rect(*hit), x, text(*t).size())};
  }
  std::optional<ulvo::range::TextRange> word_at(const LayoutTree&, ulvo::input::TextPosition at) const override {
    const std::string_view s = text(at.first);
    std::size_t a = at.second, b = at.second;
    while (a > 0 && s[a - 1] != ' ') --a;
    while (b < s.size() && s[b] != ' ') ++b;
    return ulvo::range::TextRange{at.first, a, at.first, b};
  }
  std::optional<ulvo::range::TextRange> block_at(const LayoutTree&, ulvo::input::TextPosition at) const override {
    return ulvo::range::TextRange{at.first, 0, at.first, text(at.first).size()};
  }
  std::optional<ulvo::range::TextRange> all_text(const LayoutTree&, NodeId root) const override {
    std::optional<NodeId> first, last;
    auto walk = doc->walk_from(root);
    while (auto n = walk.next()) {
      if (!doc->node(*n)->text()) continue;
      if (!first) first = *n;
      last = *n;
    }
    if (!first) return std::nullopt;
    return ulvo::range::TextRange{*first, 0, *last, text(*last).size()};
  }
};

// Every element a block of its own unless the sheet says otherwise; controls, links and spans
// 100 × 20 pixels.
inline const char* BLOCKS =
    "div, label { display: block; margin: 0; padding: 0; border: none }"
    "button, input, a, span, select, textarea { display: block; height: 20px; width: 100px;"
    " margin: 0; padding: 0; border: none }";

struct Screen {
  layout_helpers::Page page;
  InputState state;
  std::uint64_t serial = 0;
  std::shared_ptr<const LayoutTree> tree;
  // Changes the laid-out tree before the end of the frame (anchored popups the layout does not
  // place yet).
  std::function<void(LayoutTree&)> tweak;
  double clock = 1000;

  explicit Screen(const std::string& xml, const std::string& sheet = BLOCKS) : page(xml, sheet) {
    auto positions = std::make_shared<GridPositions>();
    positions->doc = &page.doc;
    state.text_positions = positions;
    render();
  }

  void render() {
    state.sync_edits(page.doc);
    const ulvo::layout::ControlState control = state.control_state(page.doc);
    page.layout(800, 600, control.open);
    auto [laid, geom] = ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(),
                                                          control, true, 1);
    if (tweak) tweak(laid);
    tree = std::make_shared<const LayoutTree>(std::move(laid));
    remember();
    state.after_render(page.doc, tree, ++serial);
  }
  // A frame that keeps the last layout tree, as the renderer does when nothing changed.
  void render_again() {
    state.sync_edits(page.doc);
    remember();
    state.after_render(page.doc, tree, ++serial);
  }

  NodeId operator[](const std::string& id) const { return page.id(id); }
  std::pair<float, float> center(const std::string& id) const {
    auto r = tree->rect(page.id(id));
    EXPECT_TRUE(r) << "no box for " << id;
    if (!r) return {-1, -1};
    return {r->x + r->width / 2, r->y + r->height / 2};
  }
  // Element ids by node, kept across frames so that removed elements keep their names.
  std::map<std::uint64_t, std::string> names;
  void remember() {
    if (!page.doc.root()) return;
    auto walk = page.doc.walk_from(*page.doc.root());
    while (auto n = walk.next()) {
      if (auto id = page.doc.attribute(*n, "id")) names[n->value] = std::string(*id);
    }
  }
  std::string name(std::optional<NodeId> node) const {
    if (!node) return "-";
    auto it = names.find(node->value);
    return it != names.end() ? it->second : fmt::format("#{}", node->value);
  }
  std::string focused() const { return name(state.focus); }

  std::string patch(const std::vector<ulvo::document::op::Op>& ops) { return doc_helpers::apply(page.doc, ops); }
  std::string set(const std::string& id, const std::string& name, const std::string& value) {
    return patch({ulvo::document::op::SetAttribute{page.id(id), name, value}});
  }
  std::string unset(const std::string& id, const std::string& name) {
    return patch({ulvo::document::op::RemoveAttribute{page.id(id), name}});
  }

  // Keys, a press and release each unless `released` says; time moves 10 ms per event.
  void key(const std::string& name, ev::Modifiers m = {}, bool repeat = false) {
    state.feed_key(name, false, m, repeat, clock += 10);
    state.feed_key(name, true, m, false, clock += 10);
  }
  void keys(std::initializer_list<const char*> names, ev::Modifiers m = {}) {
    for (const char* n : names) key(n, m);
  }
  void pointer(float x, float y, std::uint8_t phase, std::optional<std::uint8_t> button = 0, double at = NAN) {
    clock = std::isnan(at) ? clock + 10 : at;
    state.feed_pointer(x, y, phase == 1 ? std::nullopt : button, phase, std::nullopt, clock, true);
  }
  void press(const std::string& id, float dx = 0) {
    auto [x, y] = center(id);
    pointer(x + dx, y, 0);
  }
  void release(const std::string& id, float dx = 0) {
    auto [x, y] = center(id);
    pointer(x + dx, y, 2);
  }
  void click(const std::string& id) {
    press(id);
    release(id);
  }

  // The queued events, drained, one text each, Key and Pointer moves left out unless asked.
  std::vector<std::string> drain(bool keys = false) {
    std::vector<std::string> out;
    while (auto e = state.events.poll()) {
      std::string text = std::visit(
          [&](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, ev::Activate>) return "Activate";
            else if constexpr (std::is_same_v<K, ev::Change>) return fmt::format("Change {}", k.value.view());
            else if constexpr (std::is_same_v<K, ev::Submit>) return fmt::format("Submit {}", k.fields.size());
            else if constexpr (std::is_same_v<K, ev::Dismiss>) return "Dismiss";
            else if constexpr (std::is_same_v<K, ev::Toggle>) return fmt::format("Toggle {}", k.open);
            else if constexpr (std::is_same_v<K, ev::Pointer>) {
              std::string b = k.button ? fmt::format(" b{}", *k.button) : "";
              return fmt::format("Pointer {}{}", k.phase, b);
            } else if constexpr (std::is_same_v<K, ev::Key>) return fmt::format("Key {}{}", k.key, k.phase ? " up" : "");
            else if constexpr (std::is_same_v<K, ev::Focus>) return "Focus";
            else if constexpr (std::is_same_v<K, ev::Scroll>) return fmt::format("Scroll {},{}", k.x, k.y);
            else if constexpr (std::is_same_v<K, ev::MultiChange>) return fmt::format("MultiChange {}", fmt::join(k.values, ","));
            else if constexpr (std::is_same_v<K, ev::Blur>) return "Blur";
            else return fmt::format("kind {}", ev::EventKind(k).index());
          },
          e->kind);
      if (!keys && (std::holds_alternative<ev::Key>(e->kind) || std::holds_alternative<ev::Pointer>(e->kind))) continue;
      out.push_back(text + " @" + name(e->target));
    }
    return out;
  }
};

using Events = std::vector<std::string>;

}  // namespace input_routing
