#pragma once
// A renderer that records what the host feeds it, and an application over a small document.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ulvo/document/op.hpp"
#include "ulvo_host/seam.hpp"

namespace host_fixture {

using ulvo::document::Document;
using ulvo::document::NodeId;

struct Renderer final : ulvo_host::HostRenderer {
  std::vector<std::string> calls;
  std::vector<std::string> resources;  // fonts, images and sheets in the order added
  // Handed out by poll_event from the front, one a call; an empty queue ends the polling with
  // nullopt.
  std::deque<ulvo_host::SemanticEvent> events;
  std::optional<double> next_timer;
  std::optional<ulvo_host::FrameMarker> marker;
  std::optional<NodeId> hit;
  std::optional<ulvo::input::TextInputState> input_state;
  std::optional<ulvo::input::TextInputHint> hint;
  std::optional<std::string> selection;
  bool control_drag = false;
  float current_scale = 1;
  std::uint8_t cursor_keyword = 1;
  std::uint32_t colour = 0xFF336699;
  // A member, so that the buffer put into a Frame outlives the render call. The next successful
  // render overwrites it.
  std::vector<std::uint32_t> pixels;
  std::optional<std::string> render_error;
  std::function<void()> before_render;
  std::function<void()> on_advance;
  int advances = 0;
  int fonts = 0;
  int frames = 0;

  void add_font(std::span<const std::uint8_t>) override {
    ++fonts;
    resources.push_back("font");
  }
  void add_static_font(std::span<const std::uint8_t> bytes) override {
    ++fonts;
    // The address is kept, not the content, so a test can tell whether the bytes arrived without
    // being copied.
    static_fonts.push_back(bytes.data());
    resources.push_back("static font");
  }
  std::vector<const std::uint8_t*> static_fonts;  // where each static font's bytes lie
  void add_image(std::string name, std::vector<std::uint8_t> bytes) override {
    // Empty bytes change the recorded name, so a resource that was added without content fails a
    // comparison of names.
    resources.push_back(bytes.empty() ? "empty " + name : name);
  }
  std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) override {
    resources.push_back(text.empty() ? "empty sheet" : "sheet");
    return {};
  }
  bool set_scale(float s) override {
    current_scale = s;
    return true;
  }
  float scale() const override { return current_scale; }
  // The hook runs before next_timer is read, so it can set the timer that this very call returns.
  std::optional<double> advance_time(double) override {
    ++advances;
    if (on_advance) on_advance();
    return next_timer;
  }
  // The renderer never asks for a redraw itself, so the frames counted come from other causes.
  bool needs_redraw() const override { return false; }
  std::optional<ulvo_host::SemanticEvent> poll_event() override {
    if (events.empty()) return std::nullopt;
    // Copied before the pop, which would leave a reference to the front dangling.
    auto e = events.front();
    events.pop_front();
    return e;
  }
  std::optional<ulvo_host::FrameMarker> frame_marker(const Document&) const override { return marker; }
  // The order matters: the frame is counted, then the hook runs, then the error is looked at. A
  // hook can therefore test which frame this is and make that same frame fail. A failed frame is
  // counted too but leaves pixels as they were.
  platform::Result<ulvo_host::Frame, std::string> render(const Document&, std::uint32_t w, std::uint32_t h) override {
    ++frames;
    if (before_render) before_render();
    if (render_error) return platform::unexpected(*render_error);
    // One factor is widened first, so the product is computed in size_t and not in 32 bits.
    pixels.assign(static_cast<std::size_t>(w) * h, colour);
    return ulvo_host::Frame{pixels, w, h};
  }
  // Reads "pointer button phase x y", with "-" for no button: a left press at 10, 10 gives
  // "pointer 0 0 10 10". The tests see phase 0 for a press, 1 for a move, 2 for a release and 3
  // for a cancel. Shift is the only modifier recorded, and the time is dropped.
  void feed_pointer_with(std::optional<std::uint8_t> button, std::uint8_t phase, ulvo_host::native::Modifiers m,
                         float x, float y, double) override {
    calls.push_back(fmt::format("pointer {} {} {} {}{}", button ? std::to_string(*button) : "-", phase, x, y,
                                m.shift ? " shift" : ""));
  }
  void pointer_leave() override { calls.push_back("leave"); }
  void feed_scroll(float x, float y, float dx, float dy) override {
    calls.push_back(fmt::format("scroll {} {} {} {}", x, y, dx, dy));
  }
  // Of the modifiers only meta is recorded, so a test can't see here that control, alt or shift
  // was down.
  void feed_key_at(std::string_view key, std::uint8_t state, ulvo_host::native::Modifiers m, bool repeat,
                   double) override {
    calls.push_back(fmt::format("key {} {}{}{}", key, state, m.meta ? " meta" : "", repeat ? " repeat" : ""));
  }
  void feed_text(std::string_view text) override { calls.push_back(fmt::format("text {}", text)); }
  std::optional<platform::WipingString> selected_text() override {
    if (!selection) return std::nullopt;
    return platform::WipingString(*selection);
  }
  void cut() override { calls.push_back("cut"); }
  void select_all() override { calls.push_back("select_all"); }
  std::optional<ulvo::input::TextInputState> text_input_state() override { return input_state; }
  void apply_text_input_state(ulvo::input::TextInputState state) override {
    // Recorded before the move below empties the argument. The stored state is what
    // text_input_state returns next, so a commit builds on the preedit before it.
    calls.push_back(fmt::format("state {}", state.text.view()));
    input_state = std::move(state);
  }
  std::optional<NodeId> edit_host() const override { return std::nullopt; }
  std::optional<NodeId> focused() const override { return std::nullopt; }
  std::optional<ulvo::input::TextInputHint> text_input_hint() const override { return hint; }
  std::uint8_t cursor() const override { return cursor_keyword; }
  std::optional<NodeId> hit_test(float, float) const override { return hit; }
  bool touch_starts_control_drag(const Document&, float, float) const override { return control_drag; }
  void paste(std::string_view text) override { calls.push_back(fmt::format("paste {}", text)); }
  std::optional<ulvo::accessibility::AccessibilitySnapshot> tree;
  std::vector<ulvo::accessibility::AccessibilityRequest> requests;
  std::function<void()> on_tree;  // runs when the host asks for the tree
  std::optional<ulvo::accessibility::AccessibilitySnapshot> accessibility_snapshot(const Document&) const override {
    // Runs before the tree is copied out, so the hook may still replace it.
    if (on_tree) on_tree();
    return tree;
  }
  bool accessibility_action(const Document&, const ulvo::accessibility::AccessibilityRequest& request) override {
    requests.push_back(request);
    return true;
  }
};

// <div 1 data-window-drag=true><span 2/><input 3/><button 4 data-window-action=close/></div>
inline Document chrome_document() {
  namespace o = ulvo::document::op;
  Document doc;
  const auto id = [](std::uint64_t v) { return NodeId{v}; };
  // The elements are created before they are inserted. Node 1 goes in with no parent and becomes
  // the root; the other three go under it. Only node 1 carries the drag attribute, so a hit on
  // node 2 finds its region through the parent.
  std::vector<o::Op> ops = {
      o::CreateElement{id(1), "div"},    o::SetAttribute{id(1), "data-window-drag", "true"},
      o::CreateElement{id(2), "span"},   o::CreateElement{id(3), "input"},
      o::CreateElement{id(4), "button"}, o::SetAttribute{id(4), "data-window-action", "close"},
      o::Insert{id(1), {}, {}},          o::Insert{id(2), id(1), {}},
      o::Insert{id(3), id(1), {}},       o::Insert{id(4), id(1), {}},
  };
  // The batch is applied against the document's own current revision. A refusal stops the process,
  // because the tests depend on the ids 1 to 4 and this header has no test assertions.
  if (!doc.apply(doc.revision(), ops)) std::abort();
  return doc;
}

struct App final : ulvo_host::HostApp {
  Document doc = chrome_document();
  // Empty until the host hands a waker over. It is kept after the run, so a test can check that
  // waking then fails.
  std::optional<ulvo_host::wake::HostWaker> waker;
  std::vector<ulvo_host::SemanticEvent> dispatched;
  std::vector<ulvo_host::FileDropEvent> drops;
  // Its result is passed on to the host; without a function on_wake returns false.
  std::function<bool(ulvo_host::HostServices&)> wake_work;
  int wakes = 0;
  bool close = false;

  void on_waker_ready(ulvo_host::wake::HostWaker w) override { waker = std::move(w); }
  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices& services) override {
    ++wakes;
    return wake_work ? wake_work(services) : false;
  }
  void dispatch(const ulvo_host::SemanticEvent& event) override { dispatched.push_back(event); }
  const Document& document() const override { return doc; }
  bool close_requested() const override { return close; }
  // Close requests the application turns down before it lets one end the loop.
  int refuse_closes = 0;
  int close_asks = 0;
  // Counts the request first and then compares. With refuse_closes at 1 the first ask is 1 > 1,
  // refused, and the second 2 > 1, accepted; at the default 0 the first is already accepted.
  bool on_close_requested() override { return ++close_asks > refuse_closes; }
  void on_file_drop(const ulvo_host::FileDropEvent& event) override { drops.push_back(event); }
};

}  // namespace host_fixture
