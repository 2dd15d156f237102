/*
 * Keeps a text as paragraphs that each cache their shaping and their layouts, and brings up to
 * date those a scrolled view needs. Setters change the text or record dirty bits;
 * shape_until_scroll turns the bits into stale caches, settles the scroll position and lays out
 * paragraphs down to the end of the view. LayoutRunIter then only reads the caches and stops at
 * the first paragraph that is not ready, so that pass must come before it. Layouts are made from
 * the shaping, so reshaping a paragraph also drops its layouts.
 */
#include "lumbra_text/buffer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "lumbra_text/bidi_para.hpp"
#include "lumbra_text/font/system.hpp"
#include "lumbra_text/line_ending.hpp"
#include "platform/support/result.hpp"

namespace lumbra_text::buffer_line {

using cached::Cached;

namespace {

// The width of a paragraph on a line of unbounded width, summed as the wrapping sums it; none
// when a word's width is negative or undefined. A line at least this wide takes every word
// without a break (each width the wrapping compares is a partial sum of it).
std::optional<float> one_line_width(const shape::ShapeLine& line, float font_size) {
  float total = 0;
  for (const auto& span : line.spans) {
    // A span that runs with the paragraph is summed from its first word, one that runs against it
    // from its last: level 1 in a left-to-right paragraph goes backwards. The order matters
    // because float sums round differently in another order.
    const bool forward = ((span.level & 1) != 0) == line.rtl;
    const std::size_t n = span.words.size();
    float range = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const float w = span.width(span.words[forward ? k : n - 1 - k], font_size);
      // Written as a negation so that NaN is refused along with negative widths.
      if (!(w >= 0.0f)) return std::nullopt;
      range += w;
    }
    total += range;
  }
  return total;
}

}  // namespace

BufferLine::BufferLine(std::string text, line_ending::LineEnding ending, attrs::AttrsList attrs_list,
                       shape::Shaping shaping)
    : text_(std::move(text)), attrs_list_(std::move(attrs_list)), shaping_(shaping), ending_(ending) {}

BufferLine BufferLine::empty() {
  return BufferLine(std::string(), line_ending::LineEnding::None, attrs::AttrsList(attrs::Attrs{}),
                    shape::Shaping::Advanced);
}

void BufferLine::reset_new(std::string text, line_ending::LineEnding ending, attrs::AttrsList attrs_list,
                           shape::Shaping shaping) {
  text_ = std::move(text);
  ending_ = ending;
  attrs_list_ = std::move(attrs_list);
  align_.reset();
  metadata_.reset();
  shaping_ = shaping;
  // The caches are marked stale, not emptied, so that shape and layout can rebuild in their
  // storage. Forgetting the layouts also sets the count of sizes to 0, which tells layout that the
  // stale lines come from other shaping and must not be kept for reuse.
  shape_opt_.set_stale();
  layout_opt_.set_stale();
  forget_layouts();
}

void BufferLine::forget_layouts() {
  layout_sizes_ = Sizes{};
  kept_.clear();
  unwrapped_.reset();
}

bool BufferLine::Sizes::has(const LayoutSize& size) const {
  for (std::size_t i = 0; i < count; ++i)
    if (at[i] == size) return true;
  return false;
}

void BufferLine::Sizes::add(const LayoutSize& size) {
  // When the list is full the newest size replaces the last one; a size lost this way can only
  // cost a repeated layout.
  if (count < at.size()) at[count++] = size;
  else at.back() = size;
}

// The paragraph must be shaped already, since the width is read from the cached shaping. One font
// size is remembered, by its bits, and an answer of none is remembered too.
std::optional<float> BufferLine::unwrapped_width(float font_size) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(font_size);
  if (!unwrapped_ || unwrapped_->first != bits) unwrapped_.emplace(bits, one_line_width(shape_opt_.get(), font_size));
  return unwrapped_->second;
}

// Takes the attributes out for reuse and leaves defaults behind. Neither this nor reclaim_text
// marks the caches stale, so reset_new has to follow, as it does in set_text and
// set_rich_text_impl.
attrs::AttrsList BufferLine::reclaim_attrs() {
  attrs::AttrsList out = std::move(attrs_list_);
  attrs_list_ = attrs::AttrsList(attrs::Attrs{});
  return out;
}

std::string BufferLine::reclaim_text() {
  std::string out = std::move(text_);
  text_ = std::string();
  return out;
}

void BufferLine::reset_shaping() {
  shape_opt_.set_stale();
  layout_opt_.set_stale();
  forget_layouts();
}

bool BufferLine::set_align(std::optional<buffer::Align> align) {
  if (align == align_) return false;
  align_ = align;
  // Alignment affects the layout but not the shaping, which stays. The kept layouts go as well,
  // because their sizes do not record the alignment they were made with.
  layout_opt_.set_stale();
  forget_layouts();
  return true;
}

const shape::ShapeLine& BufferLine::shape(font::system::FontSystem& fonts, std::uint16_t tab_width) {
  // Shaping in use is returned whatever the tab width given; after a change of tab width the
  // caller must first call reset_shaping, as shape_until_scroll does for paragraphs with a tab.
  if (shape_opt_.is_used()) return shape_opt_.get();
  shape::ShapeLine line = shape_opt_.take_unused().value_or(shape::ShapeLine{});
  shape::ShapeLine::build(line, fonts, text_, attrs_list_, shaping_, tab_width);
  shape_opt_.set_used(std::move(line));
  layout_opt_.set_stale();
  forget_layouts();
  return shape_opt_.get();
}

std::span<const layout::LayoutLine> BufferLine::layout(font::system::FontSystem& fonts, float font_size,
                                                       std::optional<float> width_opt, buffer::Wrap wrap,
                                                       std::uint16_t tab_width, bool snap_to_pixels) {
  // A layout in use is returned without comparing the arguments, so whoever changes a size, the
  // wrapping or the snapping must mark it stale first.
  if (layout_opt_.is_used()) return layout_opt_.get().lines();
  // Shaping comes before the stale layout is taken: if the paragraph is shaped anew, the sizes are
  // forgotten and the old lines serve below only as storage.
  const shape::ShapeLine& shaped = shape(fonts, tab_width);
  LayoutSize size{std::bit_cast<std::uint32_t>(font_size), std::nullopt, wrap, snap_to_pixels};
  if (width_opt) size.width_bits = std::bit_cast<std::uint32_t>(*width_opt);
  // The stale layout joins the kept ones while the shaping it was made from stays.
  std::optional<layout::Lines> stale = layout_opt_.take_unused();
  if (stale && layout_sizes_.count > 0) {
    // Room for one more than the maximum, as the stale layout is added before the oldest is taken
    // out.
    if (kept_.capacity() == 0) kept_.reserve(KEPT_LAYOUTS_MAX + 1);
    kept_.push_back(KeptLayout{layout_sizes_, std::move(*stale)});
    stale.reset();
  }
  layout_sizes_ = Sizes{};
  // Moves a kept layout back into use and removes its entry, so that the same lines are never both
  // current and kept.
  auto reuse = [&](std::size_t i) {
    layout_opt_.set_used(std::move(kept_[i].lines));
    layout_sizes_ = kept_[i].sizes;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (!kept_[i].sizes.has(size)) continue;
    reuse(i);
    return layout_opt_.get().lines();
  }
  // A paragraph that fits on one line is laid out at a width as on an unbounded line, when
  // nothing there depends on the width (left-aligned left-to-right text): a kept layout that
  // did not wrap it either is the same.
  if (width_opt && !shaped.rtl && (!align_ || *align_ == buffer::Align::Left)) {
    // Without wrapping the width breaks nothing, so 0 stands for the paragraph's width and fits
    // any width from 0 up. Otherwise a paragraph 180 wide that was laid out at 300 is reused at
    // 250, since 180 fits both, but not at 150.
    const std::optional<float> one_line = wrap == buffer::Wrap::None ? 0.0f : unwrapped_width(font_size);
    auto unwrapped = [&](const LayoutSize& k) {
      return k.font_size_bits == size.font_size_bits && k.wrap == wrap && k.snap_to_pixels == snap_to_pixels &&
             (!k.width_bits || *one_line <= std::bit_cast<float>(*k.width_bits));
    };
    for (std::size_t i = 0; one_line && *one_line <= *width_opt && i < kept_.size(); ++i) {
      const Sizes& sizes = kept_[i].sizes;
      if (!std::any_of(sizes.at.begin(), sizes.at.begin() + static_cast<std::ptrdiff_t>(sizes.count), unwrapped))
        continue;
      reuse(i);
      // Recording the new size lets the exact search above find this layout next time.
      layout_sizes_.add(size);
      return layout_opt_.get().lines();
    }
  }
  layout::Lines lines;
  // Layouts are added at the back as they go stale, so the front one is the oldest; it gives up
  // its storage to the new layout.
  if (kept_.size() > KEPT_LAYOUTS_MAX) {
    lines = std::move(kept_.front().lines);
    kept_.erase(kept_.begin());
  } else if (stale) {
    lines = std::move(*stale);
  }  // else the layout reserves room for as many lines as it makes
  shaped.layout_to_buffer_indented(fonts.shape_buffer(), font_size, width_opt, wrap, align_, lines, 0.0f,
                                   snap_to_pixels);
  layout_opt_.set_used(std::move(lines));
  layout_sizes_.add(size);
  return layout_opt_.get().lines();
}

}  // namespace lumbra_text::buffer_line

namespace lumbra_text::buffer {

using buffer_line::BufferLine;

Buffer Buffer::new_empty(Metrics metrics) {
  if (metrics.line_height == 0.0f) ::platform::invariant_failed("line height cannot be 0", __FILE__, __LINE__);
  return Buffer(metrics);
}

void Buffer::set_scroll(Scroll scroll) {
  if (scroll == scroll_) return;
  scroll_ = scroll;
  redraw_ = true;
}

void Buffer::set_size(std::optional<float> width_opt, std::optional<float> height_opt) {
  // Comparing bits makes a NaN equal to itself, so setting the same one again does not ask for a
  // new layout; an absent size differs from any present one.
  auto same = [](std::optional<float> a, std::optional<float> b) {
    return a.has_value() == b.has_value() && (!a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b));
  };
  if (same(width_opt, width_opt_) && same(height_opt, height_opt_)) return;
  width_opt_ = width_opt;
  height_opt_ = height_opt;
  dirty_ |= dirty::NEEDS_RELAYOUT;
  redraw_ = true;
}

void Buffer::set_wrap(Wrap wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  dirty_ |= dirty::NEEDS_RELAYOUT;
  redraw_ = true;
}

void Buffer::set_tab_width(std::uint16_t tab_width) {
  if (tab_width == tab_width_) return;
  tab_width_ = tab_width;
  dirty_ |= dirty::NEEDS_TAB_RESHAPE;
  redraw_ = true;
}

void Buffer::set_text(std::string_view text, const attrs::Attrs& attrs, shape::Shaping shaping,
                      std::optional<Align> alignment) {
  std::size_t k = 0;
  auto install = [&](std::string_view piece, line_ending::LineEnding ending) {
    // Paragraphs already there are refilled in place with their own string and attribute list,
    // which saves allocations when a text is replaced.
    if (k < lines_.size()) {
      BufferLine& line = lines_[k];
      std::string s = line.reclaim_text();
      s.assign(piece);
      attrs::AttrsList list = std::move(line.reclaim_attrs()).reset(attrs);
      line.reset_new(std::move(s), ending, std::move(list), shaping);
    } else {
      lines_.emplace_back(std::string(piece), ending, attrs::AttrsList(attrs), shaping);
    }
    ++k;
  };
  line_ending::LineIter it(text);
  line_ending::LineEnding last = line_ending::LineEnding::None;
  bool any = false;
  while (auto l = it.next()) {
    install(text.substr(l->start, l->end - l->start), l->ending);
    last = l->ending;
    any = true;
  }
  // A text whose last line has an ending is followed by an empty paragraph, and an empty text
  // still gets one, so there is always a first paragraph.
  if (!any || last != line_ending::LineEnding::None) install({}, line_ending::LineEnding::None);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k), lines_.end());
  // Without an alignment no pass is needed, as reset_new has already cleared the old ones.
  if (alignment)
    for (auto& line : lines_) line.set_align(alignment);
  scroll_ = Scroll{};
  dirty_ |= dirty::TEXT_REPLACED;
  redraw_ = true;
}

void Buffer::set_rich_text(std::span<const std::pair<std::string_view, attrs::Attrs>> spans,
                           const attrs::Attrs& default_attrs, shape::Shaping shaping, std::optional<Align> alignment) {
  set_rich_text_impl(spans, default_attrs, shaping, alignment);
  dirty_ |= dirty::TEXT_REPLACED;
  redraw_ = true;
}

void Buffer::set_rich_text_impl(std::span<const std::pair<std::string_view, attrs::Attrs>> spans,
                                const attrs::Attrs& default_attrs, shape::Shaping shaping,
                                std::optional<Align> alignment) {
  // The pieces are joined before the split because a paragraph may run across several of them.
  std::string joined;
  std::size_t total = 0;
  for (const auto& span : spans) total += span.first.size();
  joined.reserve(total);
  for (const auto& span : spans) joined += span.first;
  bidi_para::BidiParagraphs paragraphs(joined);
  std::size_t k = 0;
  // One paragraph [ps, pe) of the joined text; `whole`: the only one, over all of it (the usual
  // case), which takes the joined text itself.
  auto paragraph = [&](std::size_t ps, std::size_t pe, bool whole) {
    attrs::AttrsList list(default_attrs);
    std::string text;
    if (k < lines_.size()) {
      list = std::move(lines_[k].reclaim_attrs()).reset(default_attrs);
      text = lines_[k].reclaim_text();
      text.clear();
    }
    // Each paragraph walks all the pieces and clips them to its range. Pieces "ab" and "c", line
    // feed, "d" join to 5 bytes: paragraph [0, 3) takes [0, 2) and [2, 3), and paragraph [4, 5)
    // takes its byte from the second piece and places it at 0.
    std::size_t piece_start = 0;  // the spans follow each other in the joined text
    for (const auto& [piece_text, piece_attrs] : spans) {
      const std::size_t piece_end = piece_start + piece_text.size();
      const std::size_t s = std::max(piece_start, ps), e = std::min(piece_end, pe);
      const bool outside = piece_end < ps || piece_start > pe;
      piece_start = piece_end;
      if (outside) continue;
      if (s >= e) {
        // A piece with no text in a paragraph still empty gives it its line height.
        if (text.empty() && piece_attrs.metrics_opt) list = std::move(list).reset(piece_attrs);
        continue;
      }
      // A whole text's piece starts where the copied text would have ended.
      std::size_t at = whole ? s : text.size();
      if (!whole) text.append(joined, s, e - s);
      // A piece with the default attributes needs no span, since lookups outside the spans give
      // the defaults anyway.
      if (!(piece_attrs == list.defaults())) list.add_span(at, at + (e - s), piece_attrs);
    }
    if (whole) text = std::move(joined);
    if (k < lines_.size()) lines_[k].reset_new(std::move(text), line_ending::LineEnding::Lf, std::move(list), shaping);
    else lines_.emplace_back(std::move(text), line_ending::LineEnding::Lf, std::move(list), shaping);
    ++k;
  };
  // Empty text is one empty paragraph, as in set_text.
  const std::size_t count = paragraphs.paragraphs().size();
  if (count == 0) paragraph(0, 0, joined.empty());
  // The paragraphs are all read before the last one can take the joined text.
  while (auto p = paragraphs.next_range())
    paragraph(p->paragraph.start, p->text_end, count == 1 && p->paragraph.start == 0 && p->text_end == joined.size());
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k), lines_.end());
  for (auto& line : lines_) line.set_align(alignment);
  scroll_ = Scroll{};
}

// Lays the paragraph out if its layout is stale and sums its visual lines. With a buffer line
// height of 20, three lines of which one has its own height of 32 give 72.
float Buffer::layout_height(font::system::FontSystem& fonts, std::size_t line_i) {
  if (line_i >= lines_.size()) ::platform::invariant_failed("shape_until_scroll invalid line", __FILE__, __LINE__);
  auto layout = lines_[line_i].layout(fonts, metrics_.font_size, width_opt_, wrap_, tab_width_, snap_to_pixels_);
  if (layout.empty()) ::platform::invariant_failed("shape_until_scroll invalid line", __FILE__, __LINE__);
  float h = 0;
  for (const auto& l : layout) h += l.line_height_opt.value_or(metrics_.line_height);
  return h;
}

void Buffer::shape_until_scroll(font::system::FontSystem& fonts, bool prune) {
  if (dirty_ == 0) {
    // A scroll moved since the last pass may show paragraphs never shaped.
    bool stale = !(scroll_ == settled_scroll_);
    for (const auto& line : lines_)
      if (line.shape_opt().is_stale() || line.layout_opt().is_stale()) {
        stale = true;
        break;
      }
    if (!stale) return;
    redraw_ = true;
  } else {
    // Replaced text has gone through reset_new or new paragraphs, so no cache is left for the
    // other bits to mark.
    if (!(dirty_ & dirty::TEXT_REPLACED)) {
      // Only paragraphs with a tab depend on the tab width; the others keep their shaping. This
      // runs before the relayout step, which then passes over the paragraphs made stale here.
      if (dirty_ & dirty::NEEDS_TAB_RESHAPE)
        for (auto& line : lines_)
          if (line.shape_opt().is_used() && line.text().find('\t') != std::string::npos) line.reset_shaping();
      if (dirty_ & dirty::NEEDS_RELAYOUT)
        for (auto& line : lines_)
          if (line.shape_opt().is_used() && line.layout_opt().is_used()) line.layout_opt().set_stale();
    }
    redraw_ = true;
    dirty_ = 0;
  }

  if (scroll_.line >= lines_.size()) {
    scroll_.line = lines_.empty() ? 0 : lines_.size() - 1;
    scroll_.vertical = 0;
  }
  const Scroll before = scroll_;

  auto make_stale = [&](std::size_t i) {
    lines_[i].shape_opt().set_stale();
    lines_[i].layout_opt().set_stale();
  };
  // Once the walk back has reached the first paragraph there is nothing left to scroll up to;
  // one more pass settles the view (paragraphs of no height could otherwise bounce for ever).
  bool at_top = false;
  for (;;) {
    // A negative offset lies above the scroll paragraph, so walk back, adding heights. At
    // paragraph 3 with offset -30, a paragraph 2 of height 50 gives paragraph 2 with offset 20.
    while (scroll_.vertical < 0) {
      if (scroll_.line == 0) {
        scroll_.vertical = 0;
        at_top = true;
        break;
      }
      scroll_.vertical += layout_height(fonts, scroll_.line - 1);
      --scroll_.line;
    }
    // Measured from the top of the scroll paragraph, as total is. With offset 20, height 100 and
    // paragraphs of 50, the end is 120 and three are laid out, reaching 150. Without a height
    // every paragraph from here down is laid out.
    const float scroll_end = scroll_.vertical + height_opt_.value_or(std::numeric_limits<float>::infinity());
    if (prune)
      for (std::size_t i = 0; i < scroll_.line; ++i) make_stale(i);
    float total = 0;
    for (std::size_t i = scroll_.line; i < lines_.size(); ++i) {
      if (total > scroll_end) {
        if (prune)
          for (std::size_t j = i; j < lines_.size(); ++j) make_stale(j);
        break;
      }
      float h = layout_height(fonts, i);
      total += h;
      // A paragraph wholly above the view hands the scroll on to the next: offset 70 over heights
      // of 50 becomes the next paragraph with offset 20. total and scroll_end still count from the
      // old start, so their comparison holds.
      if (i == scroll_.line && h <= scroll_.vertical) {
        scroll_.line = i + 1;
        scroll_.vertical -= h;
      }
    }
    // A view reaching below the last paragraph scrolls back up.
    if (total < scroll_end && scroll_.line > 0 && !at_top) {
      // If the paragraphs end at 150 and the view at 200, the view moves up by 50; a new pass then
      // walks back if the offset has become negative.
      scroll_.vertical -= scroll_end - total;
      continue;
    }
    break;
  }
  if (scroll_.line != before.line || scroll_.vertical != before.vertical || scroll_.horizontal != scroll_.horizontal)
    redraw_ = true;
  // Stored after the adjustments, so an unchanged scroll lets the next call return early when no
  // cache is stale.
  settled_scroll_ = scroll_;
}

const shape::ShapeLine* Buffer::line_shape(font::system::FontSystem& fonts, std::size_t line_i) {
  if (line_i >= lines_.size()) return nullptr;
  return &lines_[line_i].shape(fonts, tab_width_);
}

// Shapes the paragraphs but lays none out, and stops at the first that fails. Right-to-left or
// otherwise aligned text is refused even when narrow, because its position depends on the width.
bool Buffer::fits_unwrapped(font::system::FontSystem& fonts, float width) {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const shape::ShapeLine* shaped = line_shape(fonts, i);
    if (!shaped || shaped->rtl) return false;
    if (const auto align = lines_[i].align(); align && *align != Align::Left) return false;
    const std::optional<float> one_line = lines_[i].unwrapped_width(metrics_.font_size);
    // An undefined width on either side also counts as not fitting.
    if (!one_line || !(*one_line <= width)) return false;
  }
  return true;
}

// The height, scroll and line height are copied here, but the paragraphs are read through the
// pointer, so the buffer must outlive the iterator.
LayoutRunIter::LayoutRunIter(const Buffer& buffer)
    : buffer_(&buffer),
      height_opt_(buffer.height_opt_),
      line_i_(buffer.scroll_.line),
      line_height_(buffer.metrics_.line_height),
      scroll_vertical_(buffer.scroll_.vertical) {}

std::optional<LayoutRun> LayoutRunIter::next() {
  const auto& lines = buffer_->lines_;
  while (line_i_ < lines.size()) {
    const BufferLine& line = lines[line_i_];
    if (!line.shape_opt().is_used() || !line.layout_opt().is_used()) return std::nullopt;
    const auto& layout = line.layout_opt().get();
    while (layout_i_ < layout.size()) {
      const layout::LayoutLine& l = layout[layout_i_++];
      float lh = l.line_height_opt.value_or(line_height_);
      total_height_ += lh;
      float top = line_top_ - scroll_vertical_;
      // The space left over in the line height is split evenly above and below the text: ascent 12
      // and descent 4 in a height of 20 leave 4, so from top 0 the baseline is at 14.
      float line_y = l.max_ascent + (top + (lh - (l.max_ascent + l.max_descent)) / 2);
      // The first line whose text starts below the view ends the iteration.
      if (height_opt_ && line_y - l.max_ascent > *height_opt_) return std::nullopt;
      line_top_ += lh;
      // Lines wholly above the view are passed over, but only after line_top_ has moved on, so
      // that later lines keep their place.
      if (line_y + l.max_descent < 0) continue;
      return LayoutRun{line_i_, line.text(), line.shape_opt().get().rtl, l.glyphs, l.decorations, line_y, top, lh, l.w};
    }
    ++line_i_;
    layout_i_ = 0;
  }
  return std::nullopt;
}

}  // namespace lumbra_text::buffer
