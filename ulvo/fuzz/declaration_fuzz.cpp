// Feeds arbitrary declaration blocks through the declaration parser as the cascade would: the
// input up to its first line feed declares the element's custom properties, the rest is the
// block. Checks that every refusal points into the block, that every kept declaration applies
// to a fresh style as block vetted it, that two applications of the kept list agree, and that no
// computed number is infinite or NaN (a style must equal its own copy).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ulvo/style/change.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/style/parse.hpp"

namespace {

namespace p = ulvo::style::parse;
using namespace ulvo::style;

// Aborts instead of using assert, so the checks also run in builds that define NDEBUG, and the
// fuzzer sees a failure as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

// calc is tested before it is dereferenced, so a length without one is judged by its value alone.
bool finite(const Length& l) { return std::isfinite(l.value) && (!l.calc || l.calc->finite()); }

// Recurses into the nested tracks and stops at the first bad number; a track with no inner tracks
// ends the recursion.
bool finite(const Track& t) {
  if (!std::isfinite(t.value) || !finite(t.calc)) return false;
  for (const Track& inner : t.tracks) {
    if (!finite(inner)) return false;
  }
  return true;
}

bool finite(const visual::BoxShadow& s) {
  return std::isfinite(s.offset_x) && std::isfinite(s.offset_y) && std::isfinite(s.blur) && std::isfinite(s.spread);
}

// The unqualified call to finite finds the overloads in this namespace only if they are declared
// above this template, so an overload for a new element type must go before it. An empty list
// counts as finite.
template <class T>
bool all_finite(const std::vector<T>& list) {
  for (const T& item : list) {
    if (!finite(item)) return false;
  }
  return true;
}

bool finite_edges(const Edges<Length>& e) { return finite(e.top) && finite(e.right) && finite(e.bottom) && finite(e.left); }

// Unset optional numbers are replaced by a finite 1 or 0 and so pass. Besides being finite,
// font_size must be above zero.
bool finite(const ComputedStyle& s) {
  const float numbers[] = {
      s.border_width.top, s.border_width.right, s.border_width.bottom, s.border_width.left, s.border_radius,
      s.opacity, s.flex_grow, s.flex_shrink, s.outline_width, s.outline_offset, s.range_thumb_width,
      s.range_thumb_height, s.range_thumb_radius, s.range_track_height, s.range_track_offset_y, s.font_size,
      s.letter_spacing, s.line_height.value, s.scrollbar.width, s.scrollbar.hit_width, s.scrollbar.radius,
      s.scrollbar.inset, s.select_popup.radius, s.select_popup.max_height, s.select_popup.border_width,
      s.select_popup.offset_x, s.select_popup.offset_y, s.select_popup.padding_left, s.select_popup.padding_right,
      s.select_popup.separator_width, s.aspect_ratio.value_or(1), s.range_track_inset.value_or(0),
      s.select_popup.width.value_or(0), s.select_popup.row_height.value_or(0)};
  for (const float v : numbers) {
    if (!std::isfinite(v)) return false;
  }
  return std::isfinite(s.scrollbar.hide_delay) && finite_edges(s.inset) && finite_edges(s.margin) &&
         finite_edges(s.padding) && finite(s.width) && finite(s.height) && finite(s.min_width) &&
         finite(s.min_height) && finite(s.max_width) && finite(s.max_height) && finite(s.flex_basis) &&
         finite(s.row_gap) && finite(s.column_gap) && finite(s.text_indent) && all_finite(s.grid_template_columns) &&
         all_finite(s.grid_template_rows) && all_finite(s.box_shadow) && all_finite(s.range_thumb_shadow) &&
         all_finite(s.select_popup.shadow) && s.font_size > 0;
}

// Starts from a default style and applies the list in order. Results are dropped because a
// declaration with a var reference may be refused here, which is no failure.
ComputedStyle apply_all(const std::vector<p::Declaration>& declarations, const custom::Customs& customs,
                        const p::ApplyContext& context) {
  ComputedStyle style;
  for (const p::Declaration& d : declarations) (void)p::apply_declaration(style, d, customs, context);
  return style;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  // For "--w: 3px\ncolor: red" the line feed is at 8, so custom_text is the first 8 bytes and
  // block_text starts at 9. Without a line feed the whole input is the block and no custom
  // properties are declared.
  const std::string_view custom_text = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  const std::string_view block_text = newline == std::string_view::npos ? input : input.substr(newline + 1);

  // The element's custom properties, resolved against a parent that defines one.
  const p::Block custom_block = p::block(custom_text);
  // Holds only views of names and values, so custom_block must stay alive until resolve_element
  // has run.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  for (const p::Declaration& d : custom_block.declarations) {
    if (d.name.starts_with("--")) pairs.emplace_back(d.name, d.value);
  }
  const custom::Customs parent = {{"--parent", "1px"}};
  const custom::Customs customs = custom::resolve_element(parent, pairs, [](std::string_view, std::string_view) {});
  // After resolving, no value may still contain a var reference, and the size limit is inclusive.
  for (const auto& [name, value] : customs) {
    require(custom::is_custom_name(name));
    require(!custom::find_var(value));
    require(value.size() <= custom::MAX_SUBSTITUTION_BYTES);
  }

  const p::Block block = p::block(block_text);
  for (const p::DeclError& e : block.errors) {
    // The comparison is strict, so an error must point at an existing byte, and an empty block may
    // report no errors at all.
    require(e.offset < block_text.size());
    require(e.message.size() > 0);
  }
  const p::ApplyContext empty;
  for (const p::Declaration& d : block.declarations) {
    require(!d.value.empty() || d.name.starts_with("--"));
    // Whether these apply can depend on the custom properties, so success is not demanded of them;
    // apply_all still runs them below.
    if (d.has_var || d.name.starts_with("--")) continue;
    // A new style for each declaration, so that a failure comes from that declaration and not from
    // an earlier one.
    ComputedStyle scratch;
    require(p::apply_declaration(scratch, d, customs, empty).has_value());
    require(finite(scratch));
  }

  p::ApplyContext context;
  context.parent_font_size = 20;
  context.root_font_size = 10;
  context.viewport = {{800, 600}};
  ComputedStyle first = apply_all(block.declarations, customs, context);
  const ComputedStyle second = apply_all(block.declarations, customs, context);
  require(first == second);
  // Needed besides the comparison above, since an infinity equals itself and would pass there.
  require(finite(first));
  const ComputedStyle copy = first;
  require(copy == first);
  require(change::classify(first, copy) == change::EQUAL);
  // Runs after the comparisons with copy because it may alter first. The self-comparison that
  // follows would fail on a NaN among the compared numbers.
  first.finish();
  require(first == first);
  return 0;
}
