// The renderer's construction, resources and the queries the host asks between frames.
#include <cmath>
#include <utility>

#include "seams.hpp"
#include "state.hpp"
#include "ulvo/svg/style.hpp"

namespace ulvo {

Renderer::Renderer() : s_(std::make_unique<State>()) {
  // SVG presentation properties parse through the SVG module's value parser.
  svg::style::install();
  s_->input.text_positions = frame_seams::text_positions();
}
// Defaulted here, where state.hpp has made State complete: destroying or replacing the owned State
// needs its full definition.
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

std::uint64_t Renderer::renderer_id() const { return s_->surfaces.renderer; }

platform::Result<std::uint32_t, text::AddFontError> Renderer::add_font(std::vector<std::uint8_t> bytes) {
  auto added = s_->text.add_font(std::move(bytes));
  if (added) {
    // Only a font that was accepted drops the kept first pass, which was laid out without it. The
    // new generation goes into the next RenderKey, so render cannot hand back the old frame.
    s_->base_layout.reset();
    ++s_->resource_generation;
  }
  return added;
}

platform::Result<std::uint32_t, text::AddFontError> Renderer::add_static_font(std::span<const std::uint8_t> bytes) {
  auto added = s_->text.add_static_font(bytes);
  if (added) {
    s_->base_layout.reset();
    ++s_->resource_generation;
  }
  return added;
}

std::vector<style::StyleDiagnostic> Renderer::add_stylesheet(std::string_view text) {
  auto diagnostics = s_->host_styles.append(text);
  // Rises whatever the diagnostics say, so the next frame runs the cascade with the appended
  // sheet.
  ++s_->resource_generation;
  return diagnostics;
}

platform::Result<assets::Size, assets::ImageError> Renderer::add_image(std::string_view name,
                                                                       std::vector<std::uint8_t> bytes) {
  const std::vector<std::uint8_t> consumed = std::move(bytes);
  auto inserted = s_->images.insert(name, consumed);
  // A refused image leaves the generation alone, and the last frame stays reusable.
  if (inserted) ++s_->resource_generation;
  return inserted;
}

std::uint64_t Renderer::resource_generation() const { return s_->resource_generation; }

platform::Result<std::uint64_t, surfaces::SurfaceError> Renderer::publish_surface(
    std::string_view key, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> pixels,
    std::vector<surfaces::pixels::PixelRect> damage) {
  auto frame = std::make_shared<surfaces::pixels::FrameData>();
  frame->width = width;
  frame->height = height;
  frame->base = std::make_shared<const std::vector<surfaces::pixels::Pixel>>(std::move(pixels));
  // The resource generation is not touched: render and needs_redraw learn of new canvas content
  // from canvas::changed, which lets a frame take the canvas-only path instead of a full one.
  return s_->surfaces.publish(key, std::move(frame), std::move(damage));
}

void Renderer::set_caret_presentation(std::optional<caret::CaretPresentation> presentation) {
  // The last frame shows the carets the old way: it can be neither reused nor compared against.
  s_->caret_presentation = presentation;
  s_->last_render.reset();
  s_->input.redraw = true;
}

void Renderer::set_mask_font(std::optional<text::MaskFont> font) {
  // Setting the same font again must not raise the generation, or an unchanged frame would be
  // rendered in full.
  if (font == s_->text.mask_font()) return;
  s_->text.set_mask_font(std::move(font));
  ++s_->resource_generation;  // every frame key misses: the fields are finished anew
}

bool Renderer::set_scale(float scale) {
  // Zero, negative, infinite and NaN scales are refused and the old scale stays. Others are
  // clamped and accepted: 0.1 becomes 0.25 and 20 becomes 8, both returning true.
  if (!std::isfinite(scale) || !(scale > 0)) return false;
  const float clamped = std::fmin(std::fmax(scale, 0.25f), 8.0f);
  if (clamped != s_->scale) {
    s_->scale = clamped;
    // Stays set until the next render clears it; meanwhile needs_redraw is true and
    // current_frame_serial gives nothing.
    s_->scale_changed = true;
  }
  return true;
}

float Renderer::scale() const { return s_->scale; }

bool Renderer::needs_redraw() const {
  if (s_->scale_changed) return true;
  if (s_->input.redraw) return true;
  // Before the first frame there are no canvases to compare, so only the two flags above can ask
  // for one.
  if (!s_->input.snapshot || !s_->layout) return false;
  return surfaces::canvas::changed(s_->surfaces, frame_seams::canvas_slots(*s_->layout), s_->canvas_views);
}

std::optional<document::event::SemanticEvent> Renderer::poll_event() { return s_->input.events.poll(); }

std::optional<document::NodeId> Renderer::edit_host() const {
  const input::InputState& in = s_->input;
  if (!in.focus || !in.snapshot) return std::nullopt;
  const input::snapshot::ElementInfo* info = in.snapshot->get(*in.focus);
  // Focus alone is not enough: the focused node must be in the last frame's snapshot and marked
  // editable there.
  if (info == nullptr || info->editable == 0) return std::nullopt;
  return in.focus;
}

std::optional<std::uint64_t> Renderer::current_frame_serial(const document::Document& document) const {
  const State& s = *s_;
  if (!s.frame_stamp || !s.input.snapshot) return std::nullopt;
  // The serial is given only while the last frame still matches the document's instance and
  // revision, the resources and the scale.
  if (s.input.snapshot->document() != document.instance() || s.input.snapshot->revision() != document.revision())
    return std::nullopt;
  if (s.frame_stamp->resources != s.resource_generation || s.scale_changed) return std::nullopt;
  return s.frame_stamp->serial;
}

const std::optional<FrameStamp>& Renderer::frame_stamp() const { return s_->frame_stamp; }
const FrameReport& Renderer::last_report() const { return s_->last_report; }
std::uint64_t Renderer::snapshot_serial() const { return s_->snapshot_serial; }

// Pointer input refers to the frame on screen, so a new scale counts only once a frame is stamped
// with it. With a frame at scale 2 and set_scale(1) just called, x = 100 still maps to 50.
float Renderer::frame_scale() const { return s_->frame_stamp ? s_->frame_stamp->scale : s_->scale; }

void Renderer::pointer_leave() {
  input::InputState& in = s_->input;
  in.pointer.reset();
  in.hovered.reset();
  if (in.hovered_scrollbar) {
    in.hovered_scrollbar.reset();
    in.redraw = true;
  }
  // Comes after the resets, so the flags are rebuilt with the hover already gone.
  in.rebuild_pseudo();
}

input::InputState& Renderer::input() { return s_->input; }
const input::InputState& Renderer::input() const { return s_->input; }

}  // namespace ulvo
