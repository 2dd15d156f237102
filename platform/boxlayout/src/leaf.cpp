// Leaves (boxes sized by a measure callback) and boxes that are not displayed.
#include <cmath>

#include "platform/boxlayout/compute.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {

using detail::BoxModel;

// Works in border-box sizes throughout, while the callback sees the content box: the frame comes
// off before the call and goes back on after it.
LayoutOutput compute_leaf_layout(LayoutTree& tree, const LayoutInput& input, const Style& style,
                                 MeasureFn measure) {
  if (input.run_mode == RunMode::PerformHiddenLayout) return {};
  const BoxModel box = detail::resolve_own_box(tree, style, input);
  const Size<float> frame = box.frame();
  Size<std::optional<float>> own = detail::own_size(style, box, input);
  // A size request with both axes settled ends here with the other result fields at their
  // defaults; a full layout goes on because it also needs the content size.
  if (input.run_mode == RunMode::ComputeSize && own.width && own.height) {
    return detail::sized({*own.width, *own.height});
  }

  const Size<float> margins = box.margin_sum();
  // With 10 of padding and 5 of border on both sides, a width of 386 leaves 356. Known dimensions
  // arrive unclamped and may be smaller than the frame, hence the floor at 0.
  const Size<std::optional<float>> known_content{
      own.width ? std::optional<float>(std::fmax(*own.width - frame.width, 0.0f)) : std::nullopt,
      own.height ? std::optional<float>(std::fmax(*own.height - frame.height, 0.0f)) : std::nullopt};
  const Size<AvailableSpace> room{
      AvailableSpace::from(known_content.width, input.available_space.width.minus(margins.width + frame.width)),
      AvailableSpace::from(known_content.height, input.available_space.height.minus(margins.height + frame.height))};

  Size<float> content{known_content.width.value_or(0.0f), known_content.height.value_or(0.0f)};
  // The callback's answer replaces both axes, even one that was already known, so content_size
  // reports what was measured.
  if (!known_content.width || !known_content.height) content = measure(known_content, room);

  const float width = own.width ? *own.width : box.clamp_width(content.width + frame.width);
  // Reached when own_size had no axis to start from, or skipped the ratio under content sizing.
  // The width may then be a measured one, and the ratio overrides the measured height.
  if (!own.height && style.aspect_ratio && *style.aspect_ratio > 0.0f && std::isfinite(*style.aspect_ratio)) {
    own.height = box.clamp_height(detail::height_from_ratio(style, box, width));
  }
  const float height = own.height ? *own.height : box.clamp_height(content.height + frame.height);

  LayoutOutput out;
  out.size = {width, height};
  out.content_size = {box.padding.left + content.width + box.padding.right,
                      box.padding.top + content.height + box.padding.bottom};
  const bool open = input.vertical_margins_are_collapsible.start && input.vertical_margins_are_collapsible.end &&
                    !style.is_scroll_container() && style.position != Position::Absolute;
  // An unresolvable percentage height is neither auto nor 0, so it blocks collapsing.
  out.margins_can_collapse_through =
      open && height == 0.0f && (style.size.height.is_auto() || (box.size.height && *box.size.height == 0.0f));
  return out;
}

// Leaves the node's own layout record to the caller; hide_child overwrites it after this returns.
LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node) {
  tree.cache(node).clear();
  tree.out_of_flow(node).clear();
  const std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    detail::hide_child(tree, tree.child(node, i), static_cast<std::uint32_t>(i));
  }
  return {};
}

}  // namespace platform::boxlayout
