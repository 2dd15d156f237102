// One frame: input state for styling, the cascade, the first layout pass kept, restyled in place or
// rebuilt, the second pass, canvases, damage, the stamp, the input snapshot and paint. A frame
// whose inputs did not change is handed back without any of it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <utility>

#include "seams.hpp"
#include "state.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/damage.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/raster.hpp"
#include "ulvo/svg/export.hpp"
#include "ulvo/text/checks.hpp"
#include "ulvo/text/control.hpp"

namespace ulvo {
namespace {

using document::NodeId;

// What the painter's warm-up may rasterise ahead in one frame.
constexpr std::size_t PREWARM_GLYPHS = 12;

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

struct Counters {
  std::uint64_t shaped_hits = 0, shaped_misses = 0, control_misses = 0, control_hits = 0, glyphs_rasterised = 0;

  static Counters of(text::TextSystem& text) {
    return {text.shape_cache().hits(), text.shape_cache().misses(), text.control_cache().misses,
            text.control_cache().hits, text.glyph_cache().misses()};
  }
};

std::uint32_t pack(const pseudo::PseudoFlags& f) {
  return std::uint32_t{f.hover} | std::uint32_t{f.active} << 1 | std::uint32_t{f.focus} << 2 |
         std::uint32_t{f.focus_visible} << 3 | std::uint32_t{f.checked} << 4 | std::uint32_t{f.disabled} << 5 |
         std::uint32_t{f.open} << 6;
}

// The styling flags the frame reads, packed into the control state the frame key is made of.
void add_pseudo(layout::ControlState& control, const pseudo::PseudoMap& pseudo) {
  control.pseudo.clear();
  for (const auto& [node, flags] : pseudo.entries()) {
    if (const std::uint32_t bits = pack(flags)) control.pseudo[node] = bits;
  }
}

RenderKey key_of(const Renderer::State& s, const document::Document& document, const layout::ControlState& control,
                 std::uint32_t width, std::uint32_t height) {
  const float vw = static_cast<float>(width) / s.scale;
  const float vh = static_cast<float>(height) / s.scale;
  return {layout::reuse::FrameKey::of(control, document.instance(), document.revision().value, vw, vh),
          s.resource_generation, width, height, std::bit_cast<std::uint32_t>(s.scale)};
}

// After input's end of frame: the key the frame is remembered by, and whether input now asks for
// another. The frame was laid out with the scroll offsets the tree holds (a request clamped to the
// scroller's range lands where it can), so those stand in the key for the ones asked for. What
// input holds after the frame (a new snapshot's flags, focus moved, a hover under a box that moved)
// asks for another frame only when it makes a different key: input's own redraw flag also
// rises when the flags it rebuilt from the snapshot differ from its old ones, which happens after
// every first frame of a document with checked, disabled or open elements.
RenderKey settle(Renderer::State& s, const document::Document& document, RenderKey rendered, std::uint32_t width,
                 std::uint32_t height) {
  layout::ControlState now = frame_seams::control_state(s.input, document);
  add_pseudo(now, s.input.style_pseudo(document));
  RenderKey after = key_of(s, document, now, width, height);
  rendered.frame.control.scroll = after.frame.control.scroll;
  s.input.redraw = !(after == rendered);
  return rendered;
}

// Every scroll offset the interaction state asks for is the one the tree was laid out with.
bool offsets_laid_out(const layout::ControlState& control, const layout::LayoutTree& tree) {
  for (const auto& [node, offset] : control.scroll) {
    const layout::ScrollInfo* info = tree.scroll_info(node);
    if (info != nullptr && info->offset != offset) return false;
  }
  return true;
}

text::Rgba rgba(std::uint32_t w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}

// Paint-only style changes written into the kept first pass: the boxes' styles and the text
// colours of placed glyphs and underlines. False when the change needs the text finished again
// (an underline came or went): the caller then builds the pass anew.
bool restyle_in_place(layout::base::BaseLayout& base, const style::StyleMap& styles,
                      const std::vector<NodeId>& restyled) {
  if (restyled.empty()) return true;
  const document::IdSet changed(restyled.begin(), restyled.end());
  const auto& infos = base.infos;
  std::vector<std::optional<std::pair<std::uint32_t, bool>>> paint(infos.size());
  const auto paint_of = [&](std::size_t entry) {
    auto& p = paint.at(entry);
    if (!p) p = layout::base::text_paint(infos, styles, entry);
    return *p;
  };
  for (const layout::base::Context& c : base.contexts) {
    for (const text::inline_::Piece& p : c.content.pieces) {
      if (p.kind == text::inline_::Piece::Kind::Text && paint_of(p.entry).second != p.underline) return false;
    }
  }
  for (std::size_t i = 0; i < infos.size() && i < base.tree.boxes.size(); ++i) {
    if (changed.contains(infos[i].node))
      base.tree.boxes.edit(i).set_style(layout::base::generated_shared(styles, infos[i].node, infos[i].pseudo));
  }
  for (layout::base::Context& c : base.contexts) {
    const layout::base::BoxInfo& first = infos.at(c.content.entry);
    const style::Color colour = layout::base::generated_style(styles, first.node, first.pseudo).color;
    c.content.restyle({colour.r, colour.g, colour.b, colour.a}, [&](unsigned entry) {
      const auto [w, underline] = paint_of(entry);
      return text::inline_::TextPaint{rgba(w), underline};
    });
  }
  const auto stale = [&](const text::PlacedGlyph& g) {
    return g.entry < infos.size() && g.colour != rgba(paint_of(g.entry).first);
  };
  const auto stale_run = [&](const text::UnderlineRun& u) {
    return u.entry < infos.size() && u.colour != rgba(paint_of(u.entry).first);
  };
  const auto stale_line = [&](const text::LineBox& line) {
    return (line.glyphs && std::any_of(line.glyphs->begin(), line.glyphs->end(), stale)) ||
           std::any_of(line.underlines.begin(), line.underlines.end(), stale_run);
  };
  // Only the text boxes whose paint changed are written (the rest stay shared with old frames).
  for (std::size_t k = 0; k < base.tree.text_boxes.size(); ++k) {
    const std::vector<text::LineBox>& seen = base.tree.text_boxes[k].lines;
    if (std::none_of(seen.begin(), seen.end(), stale_line)) continue;
    for (text::LineBox& line : base.tree.text_boxes.edit(k).lines) {
      if (line.glyphs) {
        if (std::any_of(line.glyphs->begin(), line.glyphs->end(), stale)) {
          auto glyphs = std::make_shared<std::vector<text::PlacedGlyph>>(*line.glyphs);  // shared with old frames
          for (text::PlacedGlyph& g : *glyphs) {
            if (stale(g)) g.colour = rgba(paint_of(g.entry).first);
          }
          line.glyphs = std::move(glyphs);
        }
      }
      for (text::UnderlineRun& u : line.underlines) {
        if (u.entry < infos.size()) u.colour = rgba(paint_of(u.entry).first);
      }
    }
  }
  return true;
}

// Since the first pass's revision only styling attributes (class, style) changed, whose effect the
// cascade reports, or text areas the pass knows, with the attributes it was built with, were
// touched: their text comes from the interaction state. Either way the pass still holds.
bool first_pass_holds(const document::Document& doc, const layout::base::BaseLayout& base, std::uint64_t since) {
  const auto touched = doc.touched_since(document::Revision{since});
  if (!touched || touched->restyle_all || touched->removed) return false;
  const auto known = [&](NodeId node) {
    const document::Node* n = doc.node(node);
    if (n == nullptr || !n->is_element() || n->element()->name != "textarea") return false;
    auto it = base.field_attrs.find(node);
    if (it == base.field_attrs.end()) return false;
    static constexpr std::string_view names[4] = {"type", "size", "cols", "rows"};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto now = doc.attribute(node, names[k]);
      const auto& then = it->second[k];
      if (now.has_value() != then.has_value() || (now && *now != *then)) return false;
    }
    return true;
  };
  return (!touched->beyond_styling || std::all_of(touched->attributes.begin(), touched->attributes.end(), known)) &&
         std::all_of(touched->children.begin(), touched->children.end(), known);
}

// The text nodes whose text changed since `since`, when no element, attribute or child did.
std::optional<std::vector<NodeId>> changed_texts(const document::Document& doc, std::uint64_t since) {
  auto touched = doc.touched_since(document::Revision{since});
  if (!touched || touched->restyle_all || touched->removed || touched->inserted || !touched->attributes.empty())
    return std::nullopt;
  return std::move(touched->texts);
}

// The frames differ at most in scroll offsets, the selections of multiple selects and the
// pseudo-classes: what scrolled can be moved in the target instead of painted.
bool only_scrolled(const RenderKey& before, const RenderKey& now) {
  const auto without = [](RenderKey k) {
    k.frame.control.scroll.clear();
    k.frame.control.selected.clear();
    k.frame.control.highlighted.clear();
    k.frame.pseudo.clear();
    return k;
  };
  return without(before) == without(now);
}

// The frames agree in everything the diagnostics depend on.
bool same_sources(const RenderKey& a, const RenderKey& b) {
  return a.resources == b.resources && a.frame.document == b.frame.document && a.frame.revision == b.frame.revision &&
         a.frame.width_bits == b.frame.width_bits && a.frame.height_bits == b.frame.height_bits &&
         a.frame.open == b.frame.open;
}

void fill_counters(text::TextSystem& text, FrameReport& report, const Counters& before) {
  const Counters now = Counters::of(text);
  report.text_counter_a = now.shaped_hits - before.shaped_hits;
  report.text_counter_b = now.shaped_misses - before.shaped_misses;
  report.control_text_misses = now.control_misses - before.control_misses;
  report.control_text_hits = now.control_hits - before.control_hits;
  const std::uint64_t rasterised = now.glyphs_rasterised - before.glyphs_rasterised;
  report.text_counter_c = rasterised > report.painted_d ? rasterised - report.painted_d : 0;
}

// The canvas-only path: a copy of the previous layout, its canvases latched anew, repainted where
// they changed.
RenderOutput repaint_surfaces(Renderer::State& s, const document::Document& document, std::uint32_t width,
                              std::uint32_t height, const Counters& before) {
  std::vector<style::StyleDiagnostic> diagnostics = s.last_render->diagnostics;
  std::erase_if(diagnostics, [](const style::StyleDiagnostic& d) { return d.code == style::code::SURFACE; });
  const std::shared_ptr<const layout::LayoutTree> previous = s.layout;
  s.layout = std::make_shared<const layout::LayoutTree>(previous->clone());
  const auto slots = frame_seams::canvas_slots(*s.layout);
  auto latched = surfaces::canvas::latch(s.surfaces, s.canvas_views, document, slots,
                                         {0, 0, static_cast<float>(width) / s.scale,
                                          static_cast<float>(height) / s.scale});
  diagnostics.insert(diagnostics.end(), latched.begin(), latched.end());
  const auto damage = frame_seams::damage(s.scale, *previous, *s.layout, width, height);
  if (s.snapshot_serial == std::numeric_limits<std::uint64_t>::max()) stop("geometry snapshot serial exhausted");
  ++s.snapshot_serial;
  if (s.frame_stamp) s.frame_stamp->serial = s.snapshot_serial;
  frame_seams::after_render(s.input, document, s.layout, s.snapshot_serial);
  s.last_render->key = settle(s, document, std::move(s.last_render->key), width, height);
  FrameReport report;
  if (width != 0 && height != 0 && !s.composing && s.base_layout && s.paint_geom) {
    const paint::FrameSource source{s.base_layout->second, *s.paint_geom,
                                    s.paint_index ? &*s.paint_index : nullptr};
    const paint::PaintStats painted =
        paint::paint_target(*s.layout, &source, &s.text, s.target->pixels, width, height, s.corner_masks,
                            damage ? &*damage : nullptr, s.scale, PREWARM_GLYPHS);
    report.painted_a = painted.pixels;
    report.painted_b = painted.glyphs;
    report.painted_c = painted.shadow_bands;
    report.painted_d = painted.prewarmed;
  }
  s.last_render->diagnostics = diagnostics;
  s.last_render->scale = s.scale;
  report.boxes = s.layout->boxes.size();
  report.damage_rects = damage ? damage->size() : 1;
  report.repaint = damage ? 2 : 4;
  report.layout_path = 2;
  fill_counters(s.text, report, before);
  surfaces::canvas::consume_damage(s.surfaces, slots);
  s.last_report = report;
  return {s.layout, std::move(diagnostics), report, s.target->pixels, width, height};
}

RenderOutput full_frame(Renderer::State& s, const document::Document& document, std::uint32_t width,
                        std::uint32_t height, bool target_kept, RenderKey key, layout::ControlState control,
                        pseudo::PseudoMap pseudo, const Counters& before) {
  const float scale = s.scale;
  const float vw = static_cast<float>(width) / scale;
  const float vh = static_cast<float>(height) / scale;
  FrameReport report;

  // Cascade.
  s.cascade.set_font_bindings(s.text.bindings());
  style::cascade::CascadeInputs inputs;
  inputs.host_sheets = s.host_styles.sheets;
  inputs.pseudo = std::move(pseudo);
  inputs.fonts = &s.text;
  const style::cascade::StyleUpdate update = s.cascade.update_at(
      document, inputs, static_cast<std::size_t>(s.resource_generation), style::cascade::Viewport{vw, vh});
  report.styles_computed = update.computed;
  const bool paint_only = !update.change || *update.change <= 1;

  // The first pass still holds when only styling attributes or text areas' text changed since it
  // was built.
  const layout::reuse::LayoutKey layout_key = layout::reuse::LayoutKey::of(
      control, document.instance(), document.revision().value, vw, vh, s.resource_generation);
  bool base_matches = false;
  if (paint_only && s.base_layout) {
    auto& [kept_key, base] = *s.base_layout;
    layout::reuse::LayoutKey but_revision = kept_key;
    but_revision.revision = layout_key.revision;
    if (kept_key == layout_key) {
      base_matches = true;
    } else if (but_revision == layout_key && base.doc_stamp == document.instance() &&
               first_pass_holds(document, base, kept_key.revision)) {
      kept_key.revision = layout_key.revision;
      base.doc_revision = layout_key.revision;
      base_matches = true;
    }
  }

  // Diagnostics: kept while nothing they depend on changed.
  std::vector<style::StyleDiagnostic> diagnostics;
  if (s.last_render && (same_sources(s.last_render->key, key) || base_matches) && paint_only &&
      !update.diagnostics_changed) {
    diagnostics = s.last_render->diagnostics;
  } else {
    diagnostics = s.cascade.map().diagnostics;
    text::check_font_families(document, s.cascade.map(), diagnostics, s.text);
    text::check_no_font(document, s.cascade.map(), diagnostics, s.text);
    assets::check_images(document, diagnostics, s.images);
  }

  // Layout: restyled in place; after a change of texts or of the viewport alone, the kept first
  // pass laid out again in place; or the first pass built anew. The second pass always.
  std::uint8_t path = 3;
  if (base_matches && restyle_in_place(s.base_layout->second, s.cascade.map(), update.changed)) path = 2;
  const document::IdMap<bool> open(control.open.begin(), control.open.end());
  bool relaid = false;
  if (path == 3 && !base_matches && paint_only && s.base_layout) {
    auto& [kept_key, base] = *s.base_layout;
    layout::reuse::LayoutKey but_revision_and_viewport = kept_key;
    but_revision_and_viewport.revision = layout_key.revision;
    but_revision_and_viewport.width_bits = layout_key.width_bits;
    but_revision_and_viewport.height_bits = layout_key.height_bits;
    if (but_revision_and_viewport == layout_key && base.doc_stamp == document.instance())
      if (const auto texts = changed_texts(document, kept_key.revision))
        if (restyle_in_place(base, s.cascade.map(), update.changed) &&
            layout::base::relayout(base, document, s.cascade.map(), &s.text, open, &s.images, vw, vh, *texts)) {
          kept_key = layout_key;
          relaid = true;
        }
  }
  if (path == 3 && !relaid) {
    if (s.base_layout) {
      for (layout::base::Context& c : s.base_layout->second.contexts) c.content.release(&s.text);
      s.base_layout.reset();
    }
    s.base_layout.emplace(layout_key, layout::base::build_base(document, s.cascade.map(), &s.text, open, &s.images,
                                                               vw, vh));
  }
  s.layout_path = path;
  const layout::base::BaseLayout& base = s.base_layout->second;
  // A document refused by layout says why, once.
  if (!base.refusal.empty() && std::none_of(diagnostics.begin(), diagnostics.end(), [&](const style::StyleDiagnostic& d) {
        return d.code == style::code::STRUCTURE && d.message == base.refusal;
      })) {
    style::StyleDiagnostic d = style::StyleDiagnostic::make(document.root().value_or(NodeId{}), "document", base.refusal);
    d.code = style::code::STRUCTURE;
    diagnostics.push_back(std::move(d));
  }
  // The storage of a tree two frames old is taken over when nothing holds the tree any more.
  layout::LayoutTree spare;
  layout::LayoutTree* recycled = nullptr;
  if (s.retired_layout && s.retired_layout.use_count() == 1) {
    spare = std::move(*s.retired_layout);
    recycled = &spare;
  }
  s.retired_layout.reset();
  auto [tree, geom] =
      layout::base::finish_layout(base, document, s.cascade.map(), &s.text, control, true, scale, recycled);
  // The carets as the application wants them drawn, in the tree damage compares and the geometry
  // paint reads (canvases, latched next, do not touch them).
  if (s.caret_presentation) s.caret_presentation->decorate(tree, geom);
  auto own_layout = std::make_shared<layout::LayoutTree>(std::move(tree));
  std::shared_ptr<const layout::LayoutTree> layout = own_layout;

  // Canvases.
  std::erase_if(diagnostics, [](const style::StyleDiagnostic& d) { return d.code == style::code::SURFACE; });
  const auto slots = frame_seams::canvas_slots(*layout);
  auto latched = surfaces::canvas::latch(s.surfaces, s.canvas_views, document, slots, {0, 0, vw, vh});
  diagnostics.insert(diagnostics.end(), latched.begin(), latched.end());

  // Damage against the previous frame, when the target still holds it: scrolled viewports moved
  // in the target and what the move cannot give repainted, or the two trees compared.
  std::optional<std::vector<paint::IntRect>> damage;
  std::optional<paint::damage::ScrollShift> shift;
  if (target_kept && s.input.snapshot && s.layout && s.last_render && s.last_render->scale == scale) {
    if (path == 2 && s.paint_geom && slots.empty() && only_scrolled(s.last_render->key, key)) {
      shift = paint::damage::scroll_shift(base, *s.layout, *s.paint_geom, *layout, geom, update.changed, width,
                                          height, scale);
      if (shift) {
        damage = paint::damage::merge(shift->rects, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                                      static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX)));
        if (!damage) shift.reset();
      }
    }
    if (!shift) damage = frame_seams::damage(scale, *s.layout, *layout, width, height);
  }

  // The stamp.
  if (s.snapshot_serial == std::numeric_limits<std::uint64_t>::max()) stop("SVG snapshot serial exhausted");
  ++s.snapshot_serial;
  s.frame_stamp = FrameStamp{document.revision().value, s.snapshot_serial, s.resource_generation, vw, vh, scale};

  // The retained SVG source, kept while it covers every scene drawn from the document (SVG
  // images are drawn from their assets).
  std::vector<NodeId> scene_roots;
  for (const auto& [node, scene] : layout->scenes)
    if (!layout->image_scenes.count(node)) scene_roots.push_back(node);
  if (scene_roots.empty()) {
    s.captured_source.reset();
  } else {
    const auto covers = [&](const CapturedSource& c) {
      if (c.document != document.instance() || c.revision != document.revision() || !c.source.root()) return false;
      return std::all_of(scene_roots.begin(), scene_roots.end(),
                         [&](NodeId n) { return c.source.node(n) != nullptr; });
    };
    if (!s.captured_source || !covers(*s.captured_source))
      s.captured_source = CapturedSource{svg::export_::capture_source(document), document.instance(), document.revision()};
  }

  // The end of the frame for input.
  const std::shared_ptr<const input::snapshot::DocInfo> old_table =
      s.input.snapshot ? s.input.snapshot->info() : nullptr;
  frame_seams::after_render(s.input, document, layout, s.snapshot_serial);
  key = settle(s, document, std::move(key), width, height);
  report.elements_rebuilt = old_table && s.input.snapshot && s.input.snapshot->info() != old_table ? 1 : 0;
  s.layout = layout;
  s.retired_layout = std::move(s.layout_own);
  s.layout_own = std::move(own_layout);

  // Paint, from the index of the new tree.
  {
    const paint::FrameSource source{base, geom};
    if (s.paint_index) paint::index_frame(*s.paint_index, *layout, &source, scale);
    else s.paint_index = paint::index_frame(*layout, &source, scale);
  }
  if (!target_kept) s.target = Target{decltype(Target::pixels)(std::size_t{width} * height, 0), width, height};
  if (width != 0 && height != 0 && !s.composing) {
    if (damage && shift) {
      for (const paint::damage::Blit& blit : shift->shifts)
        paint::shift_pixels(s.target->pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                            blit.rect, blit.dx, blit.dy);
      report.scroll_blits = shift->shifts.size();
    }
    const paint::FrameSource source{base, geom, &*s.paint_index};
    const paint::PaintStats painted =
        paint::paint_target(*layout, &source, &s.text, s.target->pixels, width, height, s.corner_masks,
                            damage ? &*damage : nullptr, scale, PREWARM_GLYPHS);
    report.painted_a = painted.pixels;
    report.painted_b = painted.glyphs;
    report.painted_c = painted.shadow_bands;
    report.painted_d = painted.prewarmed;
  }
  surfaces::canvas::consume_damage(s.surfaces, slots);

  report.boxes = layout->boxes.size();
  report.damage_rects = damage ? damage->size() : 1;
  report.repaint = !damage ? 4 : shift ? 3 : 2;
  report.layout_path = path;
  fill_counters(s.text, report, before);
  s.last_render = LastRender{std::move(key), diagnostics, scale};
  s.paint_geom = std::move(geom);
  s.last_report = report;
  return {std::move(layout), std::move(diagnostics), report, s.target->pixels, width, height};
}

}  // namespace

RenderOutput Renderer::render(const document::Document& document, std::uint32_t width, std::uint32_t height) {
  State& s = *s_;
  // A frame painted the other way cannot be reused.
  if (s.composing != s.last_composing) {
    s.last_render.reset();
    s.last_composing = s.composing;
  }
  s.input.redraw = false;
  s.scale_changed = false;
  const Counters before = Counters::of(s.text);

  s.input.sync_edits(document);
  pseudo::PseudoMap pseudo = s.input.style_pseudo(document);
  layout::ControlState control = frame_seams::control_state(s.input, document);
  add_pseudo(control, pseudo);
  RenderKey key = key_of(s, document, control, width, height);

  const bool target_kept = s.target && s.target->width == width && s.target->height == height;
  if (target_kept && s.last_render && s.last_render->key == key && s.input.snapshot && s.layout &&
      offsets_laid_out(control, *s.layout)) {
    const auto slots = frame_seams::canvas_slots(*s.layout);
    if (!surfaces::canvas::changed(s.surfaces, slots, s.canvas_views)) {
      // Nothing changed: the previous frame as it was; no serial, no stamp, no input pass.
      s.layout_path = 1;
      FrameReport report;
      report.boxes = s.layout->boxes.size();
      report.repaint = 1;
      report.layout_path = 1;
      s.last_report = report;
      return {s.layout, s.last_render->diagnostics, report, s.target->pixels, width, height};
    }
    return repaint_surfaces(s, document, width, height, before);
  }
  return full_frame(s, document, width, height, target_kept, std::move(key), std::move(control), std::move(pseudo),
                    before);
}


}  // namespace ulvo
