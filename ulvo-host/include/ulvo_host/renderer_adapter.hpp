/*
 * Lets the host loop drive a concrete ulvo::Renderer through the abstract HostRenderer interface.
 * The adapter's one field is a reference to that renderer, so fonts, input, timers, frames and
 * accessibility requests that pass through it share the state of one object. The two accessibility
 * calls are forwarded inline; the other overrides are only declared here.
 */
#pragma once
// The renderer behind the host's seam: each call goes to the renderer or its input state.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/renderer.hpp"
#include "ulvo_host/seam.hpp"

namespace ulvo_host {

class RendererAdapter : public HostRenderer {
 public:
  // Borrows the renderer without owning it, so the renderer must outlive the adapter and every
  // copy of it.
  explicit RendererAdapter(ulvo::Renderer& renderer) : renderer_(renderer) {}

  ulvo::Renderer& renderer() { return renderer_; }

  void add_font(std::span<const std::uint8_t> bytes) override;
  // Replaces the base version, which falls back to add_font; the bytes must outlive the renderer,
  // not just this adapter.
  void add_static_font(std::span<const std::uint8_t> bytes) override;
  // Without this override and the next, the base defaults would silently drop images and
  // stylesheets.
  void add_image(std::string name, std::vector<std::uint8_t> bytes) override;
  std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) override;
  bool set_scale(float scale) override;
  float scale() const override;
  std::optional<double> advance_time(double now) override;
  bool needs_redraw() const override;
  std::optional<SemanticEvent> poll_event() override;
  std::optional<FrameMarker> frame_marker(const ulvo::document::Document& document) const override;
  platform::Result<Frame, std::string> render(const ulvo::document::Document& document, std::uint32_t width,
                                              std::uint32_t height) override;
  void prepare(const ulvo::document::Document& document, std::uint32_t width, std::uint32_t height) override;

  void feed_pointer_with(std::optional<std::uint8_t> button, std::uint8_t phase, native::Modifiers modifiers,
                         float x, float y, double time) override;
  void pointer_leave() override;
  void feed_scroll(float x, float y, float dx, float dy) override;
  void feed_key_at(std::string_view key, std::uint8_t state, native::Modifiers modifiers, bool repeat,
                   double time) override;
  void feed_text(std::string_view text) override;
  std::optional<platform::WipingString> selected_text() override;
  void cut() override;
  void select_all() override;
  std::optional<ulvo::input::TextInputState> text_input_state() override;
  void apply_text_input_state(ulvo::input::TextInputState state) override;
  std::optional<ulvo::document::NodeId> edit_host() const override;
  std::optional<ulvo::document::NodeId> focused() const override;
  std::optional<ulvo::input::TextInputHint> text_input_hint() const override;
  std::uint8_t cursor() const override;
  // Takes logical pixels, unlike feed_pointer_with: at scale 2, a pointer fed at (300, 120) is
  // looked up here as (150, 60).
  std::optional<ulvo::document::NodeId> hit_test(float x, float y) const override;
  bool touch_starts_control_drag(const ulvo::document::Document& document, float x, float y) const override;
  void paste(std::string_view text) override;
  std::optional<ulvo::accessibility::AccessibilitySnapshot> accessibility_snapshot(
      const ulvo::document::Document& document) const override {
    return renderer_.accessibility_snapshot(document);
  }
  bool accessibility_action(const ulvo::document::Document& document,
                            const ulvo::accessibility::AccessibilityRequest& request) override {
    return renderer_.accessibility_action(document, request);
  }

 private:
  // Being a reference, it cannot be reseated, which rules out assigning adapters, and the const
  // methods above can still reach non-const renderer members through it.
  ulvo::Renderer& renderer_;
};

}  // namespace ulvo_host
