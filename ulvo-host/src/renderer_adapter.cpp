/*
 * Passes the host's calls on to the one renderer it holds, converting types where the two sides
 * differ. The renderer keeps the state between calls, such as fonts, focus, scale and the last
 * frame, so input fed here shows in later queries and renders. Most methods only forward; the
 * decisions made here are when a frame has a marker and whether a touch belongs to a control.
 */
#include "ulvo_host/renderer_adapter.hpp"

#include <utility>
#include <vector>

#include "ulvo/input/state.hpp"
#include "ulvo/layout/tree.hpp"

namespace ulvo_host {
namespace {

// The fields are filled by position, so this order has to match the target struct: shift, control,
// alt, meta.
ulvo::document::event::Modifiers modifiers_of(native::Modifiers m) { return {m.shift, m.control, m.alt, m.meta}; }

}  // namespace

// The bytes are copied into a vector, so the caller may release its own after the call.
void RendererAdapter::add_font(std::span<const std::uint8_t> bytes) {
  // A face the text system refuses leaves the renderer as it was; text falls back to the others.
  (void)renderer_.add_font(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Unlike add_font, this hands over the caller's span itself and makes no copy here.
void RendererAdapter::add_static_font(std::span<const std::uint8_t> bytes) { (void)renderer_.add_static_font(bytes); }

// An image the store refuses is left out; an element naming it shows nothing.
void RendererAdapter::add_image(std::string name, std::vector<std::uint8_t> bytes) {
  (void)renderer_.add_image(name, std::move(bytes));
}

// What the renderer finds wrong in the sheet goes back to the caller, while the results of adding
// fonts and images are dropped.
std::vector<ulvo::style::StyleDiagnostic> RendererAdapter::add_stylesheet(std::string_view text) {
  return renderer_.add_stylesheet(text);
}

bool RendererAdapter::set_scale(float scale) { return renderer_.set_scale(scale); }
float RendererAdapter::scale() const { return renderer_.scale(); }
std::optional<double> RendererAdapter::advance_time(double now) { return renderer_.advance_time(now); }
bool RendererAdapter::needs_redraw() const { return renderer_.needs_redraw(); }
std::optional<SemanticEvent> RendererAdapter::poll_event() { return renderer_.poll_event(); }

// Gives nothing while the renderer has no current frame for this document. The instance and
// revision go beside the serial, so the marker also tells which document, and which state of it,
// the frame belongs to.
std::optional<FrameMarker> RendererAdapter::frame_marker(const ulvo::document::Document& document) const {
  const auto serial = renderer_.current_frame_serial(document);
  if (!serial) return std::nullopt;
  return FrameMarker{document.instance(), document.revision(), *serial};
}

// The Result returned here always holds a Frame. Its size is the one the renderer reports, not the
// width and height asked for.
platform::Result<Frame, std::string> RendererAdapter::render(const ulvo::document::Document& document,
                                                             std::uint32_t width, std::uint32_t height) {
  const ulvo::RenderOutput out = renderer_.render(document, width, height);
  return Frame{out.pixels, out.width, out.height};
}

// The renderer keeps its last frame by the page, the size and the scale: a render() of the same
// page then starts from it (at best returns it unchanged).
void RendererAdapter::prepare(const ulvo::document::Document& document, std::uint32_t width, std::uint32_t height) {
  (void)renderer_.render(document, width, height);
}

// The renderer takes the position first, so the arguments are reordered here. The position itself
// is passed on unscaled.
void RendererAdapter::feed_pointer_with(std::optional<std::uint8_t> button, std::uint8_t phase,
                                        native::Modifiers modifiers, float x, float y, double time) {
  renderer_.feed_pointer_with(x, y, button, phase, modifiers_of(modifiers), time);
}

void RendererAdapter::pointer_leave() { renderer_.pointer_leave(); }

void RendererAdapter::feed_scroll(float x, float y, float dx, float dy) { renderer_.feed_scroll(x, y, dx, dy); }

// Only state 1 reaches the renderer as true; 0, 2 and any other value become false.
void RendererAdapter::feed_key_at(std::string_view key, std::uint8_t state, native::Modifiers modifiers, bool repeat,
                                  double time) {
  renderer_.feed_key_at(key, state == 1, modifiers_of(modifiers), repeat, time);
}

void RendererAdapter::feed_text(std::string_view text) { renderer_.feed_text(text); }
std::optional<platform::WipingString> RendererAdapter::selected_text() { return renderer_.selected_text(); }
void RendererAdapter::cut() { renderer_.cut(); }
// The state read here is of the type ime::with_commit and ime::with_preedit take, and what they
// return can go back through apply_text_input_state.
std::optional<ulvo::input::TextInputState> RendererAdapter::text_input_state() { return renderer_.text_input_state(); }
void RendererAdapter::apply_text_input_state(ulvo::input::TextInputState state) {
  renderer_.apply_text_input_state(std::move(state));
}
std::optional<ulvo::input::TextInputHint> RendererAdapter::text_input_hint() const {
  return renderer_.text_input_hint();
}
void RendererAdapter::paste(std::string_view text) { renderer_.paste(text); }
void RendererAdapter::select_all() { renderer_.select_all(); }

std::optional<ulvo::document::NodeId> RendererAdapter::edit_host() const { return renderer_.edit_host(); }
std::optional<ulvo::document::NodeId> RendererAdapter::focused() const { return renderer_.focused(); }
// The cast gives the plain byte that cursor::icon takes as its keyword.
std::uint8_t RendererAdapter::cursor() const { return static_cast<std::uint8_t>(renderer_.cursor()); }

// Coordinates are not divided by the scale here, as they are in touch_starts_control_drag, so the
// caller does that first.
std::optional<ulvo::document::NodeId> RendererAdapter::hit_test(float x, float y) const {
  return renderer_.hit_test(x, y);
}

// Decides whether a touch is for the control under it. A captured pointer or a tracked button
// settles it first; otherwise the touch must hit the focused control, and that control must be
// editable.
bool RendererAdapter::touch_starts_control_drag(const ulvo::document::Document& document, float x, float y) const {
  const ulvo::input::InputState& in = renderer_.input();
  // The snapshot's tree is read further down, so without one the answer is no.
  if (!in.snapshot) return false;
  const float scale = renderer_.scale();
  // The touch comes in physical pixels and the hit test wants unscaled ones: x = 300 at scale 2 is
  // looked up at 150.
  const auto hit = renderer_.hit_test(x / scale, y / scale);
  if (!hit) return false;
  if (in.ui_capture) {
    // Walks from the hit node up through its parents, so a touch on a descendant of the capturing
    // element counts too. It ends when a node has no parent.
    for (std::optional<ulvo::document::NodeId> at = hit; at; at = document.parent(*at)) {
      if (*at == *in.ui_capture) return true;
    }
  }
  // While a button is tracked, a touch on any node will do, focused or not.
  if (in.button_tracking) return true;
  // The hit is known to hold a node here, so having no focus also fails this comparison.
  if (in.focus != hit) return false;
  const ulvo::layout::LayoutBox* box = in.snapshot->tree().get(*hit);
  // A focused node may have no layout box, hence the null test before its control is read. Having
  // either attribute refuses the drag, whatever its value.
  return box != nullptr && box->control.kind == 1 && !document.attribute(*hit, "disabled") &&
         !document.attribute(*hit, "readonly");
}

}  // namespace ulvo_host
