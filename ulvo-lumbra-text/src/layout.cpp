/*
 * Turns a shaped paragraph into positioned lines of glyphs. Wrapper first cuts the spans into
 * visual lines, which are lists of word and glyph ranges with a measured width and a count of
 * blanks. layout_to_buffer_indented then orders each line's ranges for display, aligns them and
 * writes the glyphs of all lines into one shared list that the lines view. The scratch buffer
 * lends the visual lines and takes them back at the end, so their storage serves the next call.
 * LayoutGlyph::physical later maps a placed glyph to a pixel and a cache key.
 */
#include "lumbra_text/layout.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "lumbra_text/bidi_para.hpp"
#include "lumbra_text/shape.hpp"
#include "platform/support/result.hpp"
#include "shape_native.hpp"

namespace lumbra_text::layout {

static_assert(sizeof(LayoutGlyph) <= 64, "a laid-out glyph is kept for every character");

// Offsets are in units of the font size, so they are multiplied by it before scaling. y_offset is
// subtracted because it points up while y grows downwards. py is cut to a whole pixel, so the
// key's y phase is always Zero and only x takes subpixel positions.
glyph_cache::CacheKey::Placed LayoutGlyph::physical(float offset_x, float offset_y, float scale) const {
  float px = (x + font_size * x_offset) * scale + offset_x;
  float py = (y - font_size * y_offset) * scale + offset_y;
  // Inside the int range the conversion truncates as trunc does (beyond 2^23 every float is whole).
  py = py > -2147483648.0f && py < 2147483520.0f ? static_cast<float>(static_cast<std::int32_t>(py)) : std::trunc(py);
  auto placed = glyph_cache::CacheKey::make(font_id, glyph_id, font_weight, cache_key_flags, font_size * scale, px, py);
  // The key's font size includes the scale, but the instance size stays the layout size, so the
  // rasteriser asks for the same font instance at every scale.
  placed.key.instance_size_bits = std::bit_cast<std::uint32_t>(font_size);
  return placed;
}

}  // namespace lumbra_text::layout

namespace lumbra_text::shape {

using buffer::Align;
using buffer::Wrap;
using layout::LayoutGlyph;
using layout::LayoutLine;
using layout::VisualLine;
using layout::VlRange;
using layout::WordGlyph;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Clamps to 0..FLT_MAX; a NaN becomes 0, since fmax returns its other argument.
float cap(float v) { return std::fmin(std::fmax(v, 0.0f), FLT_MAX); }

// Takes a spare line with its storage if there is one; the caller gets it cleared.
VisualLine take_line(ShapeBuffer& scratch) {
  if (scratch.cached_visual_lines.empty()) return VisualLine{};
  VisualLine vl = std::move(scratch.cached_visual_lines.back());
  scratch.cached_visual_lines.pop_back();
  vl.clear();
  return vl;
}

// The wrapping of one paragraph into visual lines.
class Wrapper {
 public:
  Wrapper(const ShapeLine& line, ShapeBuffer& scratch, float font_size, Wrap wrap, float first_limit,
          float limit, bool cluster_safe)
      : line_(line),
        scratch_(scratch),
        font_size_(font_size),
        wrap_(wrap),
        full_limit_(limit),
        limit_(first_limit),
        cluster_safe_(cluster_safe),
        cur_(take_line(scratch)) {}

  // Placement puts a range's words down from low index to high along the paragraph's direction. In
  // a span running against that direction the text read first is therefore at the end, so such
  // spans are filled from their last word. cur_ stays open from one span to the next, and a last
  // line without ranges goes back to the spares.
  void run() {
    for (std::size_t s = 0; s < line_.spans.size(); ++s) {
      const ShapeSpan& span = line_.spans[s];
      if ((((span.level & 1) != 0) == line_.rtl)) forward(s, span);
      else backward(s, span);
    }
    if (!cur_.ranges.empty()) scratch_.visual_lines.push_back(std::move(cur_));
    else scratch_.cached_visual_lines.push_back(std::move(cur_));
  }

 private:
  // In these modes the blank at a break is left out of both lines; the keep-blanks modes leave it
  // in the range.
  bool word_mode() const { return wrap_ == Wrap::Word || wrap_ == Wrap::WordOrGlyph; }
  // Words wider than a line are broken by glyphs.
  bool glyph_fallback() const { return wrap_ == Wrap::WordOrGlyph || wrap_ == Wrap::WordOrGlyphKeepBlanks; }
  bool keep_blanks() const { return wrap_ == Wrap::WordKeepBlanks || wrap_ == Wrap::WordOrGlyphKeepBlanks; }

  // (w, len of w) and (w + 1, 0) name the same place.
  static WordGlyph normal(const ShapeSpan& span, WordGlyph p) {
    while (p.first < span.words.size() && p.second >= span.words[p.first].count) p = {p.first + 1, 0};
    return p;
  }
  // Compares normalised places, so from the end of word 2 to the start of word 3 counts as empty,
  // as does a reversed range.
  static bool empty(const ShapeSpan& span, WordGlyph a, WordGlyph b) { return !(normal(span, a) < normal(span, b)); }

  // Moves the open range into the current line along with its pending blanks. The width is added
  // even if the range is empty. range_w_ is left as it was, so the callers must set it for the
  // range they open next.
  void commit(const ShapeSpan& span, std::size_t s, WordGlyph start, WordGlyph end, float width) {
    if (!empty(span, start, end)) cur_.ranges.push_back(VlRange{start, end, s, span.level});
    cur_.w += width;
    cur_.spaces += blanks_;
    blanks_ = 0;
  }
  // Only the first line has its own limit; after it the full one holds.
  void finish_line() {
    scratch_.visual_lines.push_back(std::move(cur_));
    cur_ = take_line(scratch_);
    limit_ = full_limit_;
  }
  // A blank may hang over the edge as long as what precedes it fits: with a limit of 100 and 98
  // used, a blank of 5 is still taken. The width is summed in the same grouping as in commit, so
  // the test sees the same rounding as the line's final width.
  bool fits(const ShapeWord& word, float ww) const {
    return cur_.w + (range_w_ + ww) <= limit_ || (word.blank && cur_.w + range_w_ <= limit_);
  }
  bool glyph_fits(float gw) const { return cur_.w + (range_w_ + gw) <= limit_; }
  static bool same_cluster(const ShapeGlyph& a, const ShapeGlyph& b) { return a.start == b.start && a.end == b.end; }

  // Fills lines from the first word on. The open range runs from fit up to the current word, with
  // its width in range_w_ and its blanks in blanks_; nothing of it is in cur_ until commit. Words
  // are added while they fit, and otherwise the range is committed and a new one opened.
  void forward(std::size_t s, const ShapeSpan& span) {
    WordGlyph fit{0, 0};
    range_w_ = 0;
    blanks_ = 0;
    float before_blank = 0;
    for (std::size_t i = 0; i < span.words.size(); ++i) {
      const ShapeWord& word = span.words[i];
      float ww = span.width(word, font_size_);
      if (fits(word, ww)) {
        if (word.blank) {
          ++blanks_;
          // The width up to the latest blank is what remains if the line breaks right after that
          // blank.
          before_blank = range_w_;
        }
        range_w_ += ww;
        continue;
      }
      bool glyphs = wrap_ == Wrap::Glyph || (glyph_fallback() && ww > limit_);
      if (!glyphs) {
        // Break before the word. Words of no width alone on the line go on with this word
        // rather than fill a line of their own or be lost.
        if (range_w_ == 0 && cur_.ranges.empty() && !empty(span, fit, {i, 0})) {
          range_w_ = ww;
          continue;
        }
        if (!empty(span, fit, {i, 0}) || range_w_ > 0) {
          // Ends the range before the blank and stops counting it for justification. With words of
          // 20, a blank of 5 and a limit of 40, the second word would reach 45, so the line is
          // committed with width 20 and the next starts at that word. Of several blank words in a
          // row, just the last is left out.
          if (word_mode() && i > 0 && span.words[i - 1].blank) {
            if (blanks_ > 0) --blanks_;
            commit(span, s, fit, {i - 1, 0}, before_blank);
          } else {
            commit(span, s, fit, {i, 0}, range_w_);
          }
        }
        // Without ranges there is nothing to end, and the word goes on the line that is still
        // empty.
        if (!cur_.ranges.empty()) finish_line();
        // A blank that causes the break is skipped, so the next line doesn't begin with it.
        if (word.blank && !keep_blanks()) {
          fit = {i + 1, 0};
          range_w_ = 0;
          continue;
        }
        fit = {i, 0};
        range_w_ = ww;
        // A first line wider than the others (a negative indent) may have let the word through
        // that the new line cannot hold: it is broken by glyphs there.
        if (!glyph_fallback() || word.blank || ww <= limit_) continue;
        range_w_ = 0;
      }
      // Modes other than Wrap::Glyph start a word that must be broken on a line of its own;
      // Wrap::Glyph goes on filling the current line. The test on fit.first below makes sure the
      // blank still belongs to the open range; otherwise the range would end before it starts.
      if (wrap_ != Wrap::Glyph && (range_w_ > 0 || !empty(span, fit, {i, 0}))) {
        // As before a word that moves whole, the blank before the broken word stays on neither line.
        if (word_mode() && i > 0 && span.words[i - 1].blank && fit.first < i) {
          if (blanks_ > 0) --blanks_;
          commit(span, s, fit, {i - 1, 0}, before_blank);
        } else {
          commit(span, s, fit, {i, 0}, range_w_);
        }
        if (!cur_.ranges.empty()) finish_line();
        fit = {i, 0};
        range_w_ = 0;
      }
      std::size_t cs = 0;  // first glyph of the current cluster
      float cw = 0;        // width of that cluster taken so far
      const auto word_glyphs = span.glyphs_of(word);
      for (std::size_t g = 0; g < word_glyphs.size(); ++g) {
        float gw = word_glyphs[g].width(font_size_);
        if (g == 0 || !same_cluster(word_glyphs[g], word_glyphs[g - 1])) {
          cs = g;
          cw = 0;
        }
        // With cluster_safe_ the first glyph on an empty line is taken even if it is too wide, so
        // the line isn't left without content.
        if (glyph_fits(gw) || (cluster_safe_ && cur_.w == 0 && range_w_ == 0)) {
          range_w_ += gw;
          cw += gw;
          continue;
        }
        if (cluster_safe_ && g > cs) {
          // A cluster is never split: alone on its line it overhangs, else it moves whole.
          if (cur_.ranges.empty() && empty(span, fit, {i, cs})) {
            range_w_ += gw;
            cw += gw;
            continue;
          }
          // Ends the line before the cluster and takes its glyphs along. With a limit of 48, 40
          // used and a cluster of glyphs 6 and 3, the second glyph would reach 49: the line is
          // committed at 46 - 6 = 40 and the next opens with 9.
          commit(span, s, fit, {i, cs}, range_w_ - cw);
          finish_line();
          fit = {i, cs};
          cw += gw;
          range_w_ = cw;
          continue;
        }
        // Breaks right before this glyph, which opens the next range with its own width.
        commit(span, s, fit, {i, g}, range_w_);
        finish_line();
        fit = {i, g};
        range_w_ = gw;
        cw = gw;
      }
    }
    // The rest joins the current line without ending it, so the next span can continue there.
    commit(span, s, fit, {span.words.size(), 0}, range_w_);
    range_w_ = 0;
  }

  // The mirror of forward: fit is the exclusive end of the open range and its start moves down
  // from the last word. Committed ranges still run from the lower place to the higher one, so
  // placement need not know which walk made them.
  void backward(std::size_t s, const ShapeSpan& span) {
    std::size_t n = span.words.size();
    WordGlyph fit{n, 0};  // the end reached so far
    range_w_ = 0;
    blanks_ = 0;
    float before_blank = 0;
    for (std::size_t i = n; i-- > 0;) {
      const ShapeWord& word = span.words[i];
      float ww = span.width(word, font_size_);
      if (fits(word, ww)) {
        if (word.blank) {
          ++blanks_;
          before_blank = range_w_;
        }
        range_w_ += ww;
        continue;
      }
      bool glyphs = wrap_ == Wrap::Glyph || (glyph_fallback() && ww > limit_);
      if (!glyphs) {
        // Words without width on an empty line stay with this word, as in forward.
        if (range_w_ == 0 && cur_.ranges.empty() && !empty(span, {i + 1, 0}, fit)) {
          range_w_ = ww;
          continue;
        }
        if (!empty(span, {i + 1, 0}, fit) || range_w_ > 0) {
          // The word taken just before this one is i + 1; if it is blank, starting the range at i
          // + 2 leaves it out.
          if (word_mode() && i + 1 < n && span.words[i + 1].blank) {
            if (blanks_ > 0) --blanks_;
            commit(span, s, {i + 2, 0}, fit, before_blank);
          } else {
            commit(span, s, {i + 1, 0}, fit, range_w_);
          }
        }
        if (!cur_.ranges.empty()) finish_line();
        if (word.blank && !keep_blanks()) {
          fit = {i, 0};
          range_w_ = 0;
          continue;
        }
        // The end is exclusive, so this opens a range that holds word i alone.
        fit = {i + 1, 0};
        range_w_ = ww;
        if (!glyph_fallback() || word.blank || ww <= limit_) continue;
        range_w_ = 0;
      }
      if (wrap_ != Wrap::Glyph && (range_w_ > 0 || !empty(span, {i + 1, 0}, fit))) {
        // The blank at i + 1 can be left out only while the open range still reaches past its
        // start.
        if (word_mode() && i + 1 < n && span.words[i + 1].blank && fit.first > i + 1) {
          if (blanks_ > 0) --blanks_;
          commit(span, s, {i + 2, 0}, fit, before_blank);
        } else {
          commit(span, s, {i + 1, 0}, fit, range_w_);
        }
        if (!cur_.ranges.empty()) finish_line();
        fit = {i + 1, 0};
        range_w_ = 0;
      }
      std::size_t cs = 0;  // last glyph of the current cluster (the first one met)
      float cw = 0;
      const auto word_glyphs = span.glyphs_of(word);
      for (std::size_t g = word_glyphs.size(); g-- > 0;) {
        float gw = word_glyphs[g].width(font_size_);
        if (g + 1 == word_glyphs.size() || !same_cluster(word_glyphs[g], word_glyphs[g + 1])) {
          cs = g;
          cw = 0;
        }
        if (glyph_fits(gw) || (cluster_safe_ && cur_.w == 0 && range_w_ == 0)) {
          range_w_ += gw;
          cw += gw;
          continue;
        }
        // The walk meets a cluster at its highest glyph cs, so {i, cs + 1} is the boundary that
        // keeps all of it off the old line. For glyphs 4 and 5 of one cluster, cs is 5 and the
        // line's range starts at glyph 6.
        if (cluster_safe_ && g < cs) {
          if (cur_.ranges.empty() && empty(span, {i, cs + 1}, fit)) {
            range_w_ += gw;
            cw += gw;
            continue;
          }
          commit(span, s, {i, cs + 1}, fit, range_w_ - cw);
          finish_line();
          fit = {i, cs + 1};
          cw += gw;
          range_w_ = cw;
          continue;
        }
        commit(span, s, {i, g + 1}, fit, range_w_);
        finish_line();
        fit = {i, g + 1};
        range_w_ = gw;
        cw = gw;
      }
    }
    // Whatever is left reaches down to the start of the span.
    commit(span, s, {0, 0}, fit, range_w_);
    range_w_ = 0;
  }

  const ShapeLine& line_;
  ShapeBuffer& scratch_;
  float font_size_;
  Wrap wrap_;
  float full_limit_;
  // The limit of the line being filled: the first line's until finish_line puts full_limit_ here.
  float limit_;
  bool cluster_safe_;
  // The line being filled; it holds committed ranges only.
  VisualLine cur_;
  // Width of the open range, not yet part of cur_.w.
  float range_w_ = 0;
  // Blank words in the open range, moved to cur_.spaces by commit.
  std::uint32_t blanks_ = 0;
};

float round_half_away(float v) { return std::round(v); }

}  // namespace

// Takes every span whole, for text that is not wrapped. It adds to the line's width and blanks, so
// the line must come in cleared.
void ShapeLine::layout_line(VisualLine& line, float font_size) const {
  for (std::size_t s = 0; s < spans.size(); ++s) {
    const ShapeSpan& span = spans[s];
    line.ranges.push_back(VlRange{{0, 0}, {span.words.size(), 0}, s, span.level});
    for (const auto& w : span.words) {
      line.w += span.width(w, font_size);
      if (w.blank) ++line.spaces;
    }
  }
}

// Wraps, then places. An indent shortens the first line and a negative one lengthens it. Without a
// width the lines are not limited, and alignment uses the widest of them. The output always has at
// least one line, and the glyph views in it point into out's own list.
void ShapeLine::layout_to_buffer_indented(ShapeBuffer& scratch, float font_size, std::optional<float> width_opt,
                                          Wrap wrap, std::optional<Align> align, layout::Lines& out,
                                          float indent, bool snap_to_pixels) const {
  // Preparation: everything from the last call becomes spare storage.
  for (auto& vl : scratch.visual_lines) {
    vl.clear();
    scratch.cached_visual_lines.push_back(std::move(vl));
  }
  scratch.visual_lines.clear();
  // The lists keep their storage for the new lines.
  out.glyphs_.clear();
  out.lines_.clear();

  // With a width of 100, an indent of 20 leaves 80 and one of -20 gives 120; an indent beyond the
  // width leaves 0.
  float first_limit = width_opt ? cap(*width_opt - indent) : INF;
  float limit = width_opt ? *width_opt : INF;
  // In the other cases a cluster may be divided between two lines.
  bool cluster_safe = indent != 0 || wrap == Wrap::WordOrGlyphKeepBlanks;

  if (wrap == Wrap::None) {
    VisualLine vl = take_line(scratch);
    layout_line(vl, font_size);
    if (!vl.ranges.empty()) scratch.visual_lines.push_back(std::move(vl));
    else scratch.cached_visual_lines.push_back(std::move(vl));
  } else {
    Wrapper(*this, scratch, font_size, wrap, first_limit, limit, cluster_safe).run();
  }

  Align alignment = align ? *align : (rtl ? Align::Right : Align::Left);
  float lw = 0;
  if (width_opt) {
    lw = *width_opt;
  } else {
    for (std::size_t i = 0; i < scratch.visual_lines.size(); ++i) {
      float w = scratch.visual_lines[i].w;
      // The first line takes up its indent as well: lines of 50 and 40 with an indent of 20 give a
      // common width of 70.
      if (i == 0) w = std::fmax(w + indent, 0.0f);
      lw = std::fmax(lw, w);
    }
  }

  auto& levels = scratch.native().levels;
  auto& order = scratch.native().order;
  const std::size_t count = scratch.visual_lines.size();
  // Room for every line and every glyph once (a min-content layout has a line a word).
  std::size_t total_glyphs = 0;
  for (const VisualLine& vl : scratch.visual_lines) {
    for (const VlRange& r : vl.ranges) {
      if (r.span >= spans.size()) continue;
      const ShapeSpan& span = spans[r.span];
      // An end of {3, 0} stops before word 3, while {3, 2} takes in its first two glyphs. The
      // placement loop below uses the same bounds, so the two must change together.
      std::size_t last_word = std::min(r.end.second > 0 ? r.end.first + 1 : r.end.first, span.words.size());
      for (std::size_t wi = r.start.first; wi < last_word; ++wi) {
        const std::size_t n = span.words[wi].count;
        const std::size_t g0 = wi == r.start.first ? std::min(r.start.second, n) : 0;
        const std::size_t g1 = wi == r.end.first ? std::min(r.end.second, n) : n;
        if (g1 > g0) total_glyphs += g1 - g0;
      }
    }
  }
  out.lines_.reserve(std::max<std::size_t>(count, 1));
  out.glyphs_.reserve(std::max<std::size_t>(total_glyphs, 1));
  auto& all_glyphs = out.glyphs_;
  for (std::size_t li = 0; li < count; ++li) {
    const VisualLine& vl = scratch.visual_lines[li];
    // A glyph too wide for a fresh line can leave a visual line without ranges before it; such a
    // line gives no output.
    if (vl.ranges.empty()) continue;
    float avail = li == 0 ? cap(lw - indent) : lw;

    levels.clear();
    for (const auto& r : vl.ranges) levels.push_back(r.level);
    bidi_para::visual_order(levels, order);
    // A right-to-left line is placed from its right edge leftwards, so the visual order is walked
    // backwards.
    if (rtl) std::reverse(order.begin(), order.end());

    float free = std::fmax(avail - vl.w, 0.0f);
    float offset = 0;
    switch (alignment) {
      // The offset is measured from the edge where the line starts, which is the right one for
      // rtl. With 100 available and a line of 60, Left in an rtl paragraph gives an offset of 40,
      // so x starts at 60 and runs down to 0.
      case Align::Left: offset = rtl ? free : 0; break;
      case Align::Right: offset = rtl ? 0 : free; break;
      case Align::Center: offset = free / 2; break;
      case Align::Justified: offset = 0; break;
      case Align::End: offset = free; break;
    }
    float x = rtl ? avail - offset : offset;
    if (snap_to_pixels) x = round_half_away(x);
    float y = 0;
    bool last = li + 1 == count;
    float expansion = 0;
    // The last line keeps its natural spacing. With 100 available, a width of 88 and 3 blanks,
    // each blank grows by 4. The difference isn't clamped as free is, so blanks shrink on a line
    // that is too wide.
    if (alignment == Align::Justified && !last && vl.spaces > 0)
      expansion = (avail - vl.w) / static_cast<float>(vl.spaces);

    LayoutLine ll;
    const std::size_t first_glyph = all_glyphs.size();
    for (std::size_t oi : order) {
      const VlRange& r = vl.ranges[oi];
      if (r.span >= spans.size()) ::platform::invariant_failed("span index out of range", __FILE__, __LINE__);
      const ShapeSpan& span = spans[r.span];
      std::size_t deco = 0;
      std::size_t last_word = std::min(r.end.second > 0 ? r.end.first + 1 : r.end.first, span.words.size());
      for (std::size_t wi = r.start.first; wi < last_word; ++wi) {
        const ShapeWord& word = span.words[wi];
        std::size_t g0 = wi == r.start.first ? r.start.second : 0;
        const auto glyphs = span.glyphs_of(word);
        std::size_t g1 = wi == r.end.first ? std::min(r.end.second, glyphs.size()) : glyphs.size();
        for (std::size_t gi = g0; gi < g1; ++gi) {
          const ShapeGlyph& g = glyphs[gi];
          float s = g.font_size(font_size);
          float a = std::fma(s, g.x_advance, word.blank ? expansion : 0.0f);
          // Rounding every advance, after the start was rounded above, keeps each x on a whole
          // pixel.
          if (snap_to_pixels) a = round_half_away(a);
          // lg.x is the glyph's left edge, so an rtl line moves before placing and the others move
          // after.
          if (rtl) x -= a;
          LayoutGlyph lg;
          if (g.metrics_opt)
            ll.line_height_opt = ll.line_height_opt ? std::fmax(*ll.line_height_opt, g.metrics_opt->line_height)
                                                    : g.metrics_opt->line_height;
          lg.color_opt = g.color_opt;
          lg.font_id = g.font_id;
          lg.start = g.start;
          lg.end = g.end;
          lg.metadata = g.metadata;
          lg.font_size = s;
          lg.x = x;
          lg.y = y;
          lg.w = a;
          lg.x_offset = g.x_offset;
          lg.y_offset = g.y_offset;
          lg.cache_key_flags = g.cache_key_flags;
          lg.font_weight = g.font_weight;
          lg.glyph_id = g.glyph_id;
          lg.level = r.level;
          if (!rtl) x += a;
          y += s * g.y_advance;
          ll.max_ascent = std::fmax(ll.max_ascent, s * g.ascent);
          ll.max_descent = std::fmax(ll.max_descent, s * g.descent);
          // Decoration runs count glyphs from the start of their line, not of the shared list.
          std::size_t index = all_glyphs.size() - first_glyph;
          all_glyphs.push_back(lg);

          // Decoration runs.
          if (!span.decorations.empty()) {
            // deco remembers the last match, as neighbouring glyphs mostly share one. Text
            // positions may also fall from glyph to glyph, so a glyph before the remembered span
            // restarts the search from the first.
            if (deco >= span.decorations.size() || g.start < span.decorations[deco].start) deco = 0;
            while (deco < span.decorations.size() && span.decorations[deco].end <= g.start) ++deco;
            if (deco < span.decorations.size() && span.decorations[deco].start <= g.start) {
              const auto& entry = span.decorations[deco];
              // A glyph right after a run with equal data extends it: a run over glyphs 3..5
              // becomes 3..6 at index 5.
              if (!ll.decorations.empty() && ll.decorations.back().data == entry.data &&
                  ll.decorations.back().glyph_end == index) {
                ll.decorations.back().glyph_end = index + 1;
              } else {
                ll.decorations.push_back(layout::DecorationSpan{entry.data, g.color_opt, index, index + 1, s});
              }
            } else {
              deco = 0;
            }
          }
        }
      }
    }
    // A justified line reports how far x really moved, with widened blanks; the others report the
    // measured width.
    ll.w = alignment == Align::Justified ? (rtl ? avail - x : x) : vl.w;
    // The view is set once the list holds every line's glyphs (below): only its length now.
    ll.glyphs = {all_glyphs.data(), all_glyphs.size() - first_glyph};
    out.lines_.push_back(std::move(ll));
  }

  // An empty paragraph still gets a line, with the height from its metrics if it has them.
  if (out.lines_.empty()) {
    LayoutLine ll;
    if (metrics_opt) ll.line_height_opt = metrics_opt->line_height;
    out.lines_.push_back(std::move(ll));
  }
  std::size_t at = 0;
  for (LayoutLine& l : out.lines_) {
    // The lines' glyphs lie one after another in the list, so a running sum of lengths finds where
    // each view begins.
    l.glyphs = {all_glyphs.data() + at, l.glyphs.size()};
    at += l.glyphs.size();
  }
  for (auto& vl : scratch.visual_lines) {
    vl.clear();
    scratch.cached_visual_lines.push_back(std::move(vl));
  }
  scratch.visual_lines.clear();
}

}  // namespace lumbra_text::shape
