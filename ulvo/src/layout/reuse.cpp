// Reuse keys.
#include "ulvo/layout/reuse.hpp"

#include <algorithm>
#include <bit>

namespace ulvo::layout::reuse {

namespace {

// Keys compare floats by bit pattern, so 0.0 and -0.0 give different keys while a NaN matches an
// identical NaN; 1.0f becomes 0x3F800000.
std::uint32_t key_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Flattens a map into a vector sorted by node, so two states with the same entries give equal keys
// whatever order their maps iterate in.
template <class V, class F>
auto key_collect(const StateMap<V>& map, F&& make) {
  // The decltype operand is not evaluated, so begin() is not dereferenced here and an empty map is
  // fine.
  std::vector<decltype(make(map.begin()->first, map.begin()->second))> out;
  out.reserve(map.size());
  for (const auto& [node, value] : map) out.push_back(make(node, value));
  if (out.size() > 1)
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      // Entries made as a struct sort by their `node` member, pairs and tuples by their first
      // element, so `make` must put the node there.
      if constexpr (requires { a.node; })
        return a.node < b.node;
      else
        return std::get<0>(a) < std::get<0>(b);
    });
  return out;
}

auto key_same = [](NodeId node, const auto& value) { return std::pair{node, value}; };

}  // namespace

// Of the control state only `open` enters this key; edits, focus or scroll offsets leave it
// unchanged.
LayoutKey LayoutKey::of(const ControlState& state, std::uint64_t document, std::uint64_t revision, float width,
                        float height, std::uint64_t resources) {
  return {key_collect(state.open, key_same), document, revision, key_bits(width), key_bits(height), resources};
}

ControlKey ControlKey::of(const ControlState& s) {
  ControlKey k;
  k.edits = key_collect(s.edits, [](NodeId n, const TextEdit& e) { return EditEntry{n, e.text, e.caret, e.anchor}; });
  k.focus = s.focus;
  k.checked = key_collect(s.checked, key_same);
  k.values = key_collect(s.values, key_same);
  k.scroll = key_collect(s.scroll, [](NodeId n, std::pair<float, float> o) {
    return std::tuple{n, key_bits(o.first), key_bits(o.second)};
  });
  k.highlighted = key_collect(s.highlighted, key_same);
  k.selected = key_collect(s.selected, key_same);
  // Indices are widened to 64 bits, so the key's type does not follow the platform's size_t.
  k.selected_index = key_collect(s.selected_index,
                             [](NodeId n, std::size_t i) { return std::pair{n, static_cast<std::uint64_t>(i)}; });
  k.open_select = s.open_select;
  if (s.popup_scroll) k.popup_scroll = key_bits(*s.popup_scroll);
  k.list_scroll = key_collect(s.list_scroll, [](NodeId n, float f) { return std::pair{n, key_bits(f)}; });
  k.marks = s.marks;
  k.bars_shown.assign(s.bars_shown.begin(), s.bars_shown.end());
  return k;
}

// Nests the whole control key and adds `open` and `pseudo`, which ControlKey::of does not take.
FrameKey FrameKey::of(const ControlState& state, std::uint64_t document, std::uint64_t revision, float width,
                      float height) {
  return {ControlKey::of(state), key_collect(state.open, key_same), document, revision, key_bits(width), key_bits(height),
          key_collect(state.pseudo, key_same)};
}

}  // namespace ulvo::layout::reuse
