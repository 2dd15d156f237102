#pragma once
// Incremental repainting: which device rectangles of the target changed between two frames.
// The collector turns CSS rectangles into inflated device rectangles and simplifies the set; the
// frame comparison reads two layout trees (never pixels); the scroll-blit finder moves the
// retained pixels of scrolled viewports and names what the move cannot produce. An absent result
// always means: repaint the whole target.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ulvo/document/ids.hpp"
#include "ulvo/layout/shared_list.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::layout {
struct LayoutBox;
struct LayoutTree;
namespace base {
struct BaseLayout;
struct PaintGeom;
}  // namespace base
}  // namespace ulvo::layout
namespace ulvo::text {
struct Rect;
struct TextBox;
}  // namespace ulvo::text

namespace ulvo::paint::damage {

// Rectangles to repaint; none: the whole target. An empty list: nothing.
using Damage = std::optional<std::vector<IntRect>>;

// The damage of one frame comparison.
struct Collector {
  std::vector<IntRect> rects;  // in the order added
  std::int32_t width = 0;      // the target, device pixels
  std::int32_t height = 0;
  float scale = 1;  // device pixels per CSS pixel

  // The pixel cover of the CSS rectangle with 2 device pixels of margin, cut to the target;
  // dropped when empty.
  void add(const text::Rect& rect);
  // What the box can paint (its ink rectangle) grown by its font size.
  void add_box(const layout::LayoutBox& box);
  // The lines' ink, the control geometry's rectangles and the marks of the text.
  void add_text(const text::TextBox& text);
  // Touching rectangles united, 7 or more become their bounding rectangle, more than three
  // quarters of the target becomes none; sorted.
  Damage finish() &&;
};

// Unites touching rectangles (closed intervals: a shared edge or corner touches) until no two
// touch. The result does not depend on the order of the input; it comes back sorted.
std::vector<IntRect> unite_touching(std::vector<IntRect> rects);
// The same fixed point by the plain method (restart the pair scan after every join), kept as
// the reference that tests and the benchmark hold the fast one against.
std::vector<IntRect> unite_touching_plain(std::vector<IntRect> rects);

// Clips to the target and joins the pairs that waste least until at most 12 remain and no pair
// wastes at most an eighth of its area; none when more than three quarters are covered.
Damage merge(std::vector<IntRect> rects, std::int32_t width, std::int32_t height);

// [floor(x·s) − 2, floor(y·s) − 2, ceil((x + w)·s) + 2, ceil((y + h)·s) + 2], unclamped.
IntRect touch(const text::Rect& rect, float scale);

// The painted extent of a text box in CSS pixels; none without lines, marks and control
// rectangles.
std::optional<text::Rect> text_bounds(const text::TextBox& text);

// The damage between the previous and the current frame at one scale.
Damage damage(const layout::LayoutTree& previous, const layout::LayoutTree& current, std::uint32_t width,
              std::uint32_t height, float scale);

// One blit: the pixels of rect move so that the pixel at (x + dx, y + dy) lands at (x, y).
struct Blit {
  IntRect rect;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const Blit&, const Blit&) = default;
};

struct ScrollShift {
  std::vector<Blit> shifts;    // applied in order before painting
  std::vector<IntRect> rects;  // repainted after the blits
  std::uint64_t moved = 0;     // device pixels moved
};

using Offsets = std::span<const std::pair<std::int32_t, std::int32_t>>;

// Blits for a frame whose only change is the scroll position of some scrollers; none when a
// blit would be wrong or not worth it. repaint: nodes whose painting must be refreshed anyway.
std::optional<ScrollShift> scroll_shift(const layout::base::BaseLayout& base, const layout::LayoutTree& previous,
                                        const layout::base::PaintGeom& previous_geom,
                                        const layout::LayoutTree& current, const layout::base::PaintGeom& current_geom,
                                        std::span<const document::NodeId> repaint, std::uint32_t width,
                                        std::uint32_t height, float scale);

// The scroll viewport of a box in device pixels (its padding box for a text area or a box that
// does not scroll), less its current device offset.
IntRect port(float scale, const layout::base::BaseLayout& base, Offsets offsets, std::size_t box);
// Where the ancestors' child clips (collector rule) cut a box; the box's own clip not included.
IntRect clipped_by(float scale, const layout::LayoutTree& tree, std::size_t box);
// The text's extent by the collector rule, unclamped.
std::optional<IntRect> text_touch(float scale, const text::TextBox& text);
// The box paints a visible outline.
bool is_outlined(const layout::SharedList<layout::LayoutBox>& boxes, std::size_t box);
// The parts of scroller b's clip painted by what does not scroll with b's content; none when they
// cover half the clip or more.
std::optional<std::vector<IntRect>> backdrop_spots(float scale, const layout::SharedList<layout::LayoutBox>& base_boxes,
                                                   std::size_t count, const layout::LayoutTree& current,
                                                   Offsets offsets, std::size_t b, const IntRect& clip);

}  // namespace ulvo::paint::damage
