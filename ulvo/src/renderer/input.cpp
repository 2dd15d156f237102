// The renderer's forwards of pointer, wheel, key and clock input to its input state, and the questions
// the host asks about the last frame's layout. Pointer positions come in device pixels and are
// divided by the scale of the frame on screen.
#include "state.hpp"
#include "ulvo/layout/finish.hpp"

namespace ulvo {

void Renderer::feed_pointer_with(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase,
                                 std::optional<document::event::Modifiers> modifiers, double time) {
  const float scale = frame_scale();
  s_->input.feed_pointer(x / scale, y / scale, button, phase, modifiers, time, true);
}

void Renderer::feed_key_at(std::string_view key, bool released, document::event::Modifiers modifiers, bool repeat,
                           double time) {
  s_->input.feed_key(key, released, modifiers, repeat, time);
}

// Position and delta alike: a wheel or pan measured in device pixels scrolls by CSS pixels.
void Renderer::feed_scroll(float x, float y, float dx, float dy) {
  const float scale = frame_scale();
  s_->input.feed_scroll(x / scale, y / scale, dx / scale, dy / scale);
}

std::optional<double> Renderer::advance_time(double now_ms) { return s_->input.advance_time(now_ms); }

style::Cursor Renderer::cursor() const { return s_->input.cursor(); }

std::optional<document::NodeId> Renderer::hit_test(float x, float y) const {
  if (!s_->input.snapshot) return std::nullopt;
  return layout::hit_test(s_->input.snapshot->tree(), x, y);
}

}  // namespace ulvo
