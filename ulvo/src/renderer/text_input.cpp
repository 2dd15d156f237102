// The renderer's forwards of text input and of the clipboard commands to its input state.
#include <utility>

#include "state.hpp"

namespace ulvo {

// Returns a copy of the field, so a value kept by the caller does not follow later focus changes.
std::optional<document::NodeId> Renderer::focused() const { return s_->input.focus; }

void Renderer::feed_text(std::string_view text) { s_->input.feed_text(text); }

std::optional<input::TextInputState> Renderer::text_input_state() const { return s_->input.text_input_state(); }

void Renderer::apply_text_input_state(input::TextInputState state) {
  // The parameter is already this method's own copy, so it is moved on instead of copied again.
  s_->input.apply_text_input_state(std::move(state));
}

std::optional<input::TextInputHint> Renderer::text_input_hint() const {
  // Only the second half of the pair, the hint, is passed on; without an IME focus there is none.
  if (auto ime = s_->input.ime_focus()) return ime->second;
  return std::nullopt;
}

std::optional<platform::WipingString> Renderer::selected_text() const { return s_->input.selected_text(); }

std::optional<platform::WipingString> Renderer::cut() { return s_->input.cut(); }

void Renderer::paste(std::string_view text) { s_->input.paste(text); }

void Renderer::select_all() { s_->input.select_all(); }

}  // namespace ulvo
