/*
 * Turns document trees and batches of ops into plain strings that tests compare whole, and
 * supplies what drives a window without a host. A message built here goes to a controller, which
 * changes the window's state; the window must then be flushed before its document shows the
 * change. Mounted keeps a window and its document together and does the first flush, while
 * op_kinds sums up the batch that a flush wrote. The dumps read the document and not the window's
 * state, so without a flush they still show the old tree.
 */
#pragma once
// Helpers of the window face's tests: a document written out node by node, offers to prepare,
// and a window mounted into a document of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "installer/core/flow.hpp"
#include "installer/gui/msg.hpp"
#include "installer/gui/window.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"
#include "installer/gui/controller.hpp"
#include "ulvo_host/seam.hpp"

namespace gui_fixture {
namespace types = pelmoric_installer::gui::ui::types;

using ulvo::document::Document;
using ulvo::document::NodeId;
namespace core = pelmoric_installer::core;
namespace gui = pelmoric_installer::gui;
namespace window = pelmoric_installer::gui::ui::window;

// One node per line, two spaces deeper per level: an element's name and attributes in their
// order, a text node in quotes with line feeds as \n. The window stylesheet shows as <sheet>.
inline std::string dump(const Document& document, NodeId id, int depth = 0) {
  // The id must name a node of this document, since the pointer is used without a check.
  const auto* node = document.node(id);
  std::string out(static_cast<std::size_t>(depth) * 2, ' ');
  if (const auto* text = node->text()) {
    // A text counts as the sheet only when it equals the whole stylesheet; the short mark keeps
    // expected trees readable and free of its contents.
    if (text->text == window::stylesheet()) return out + "<sheet>\n";
    out += '"';
    // Only line feeds are escaped, so a node of one line feed and four spaces prints as "\n    "
    // on a single line. Quotes inside a text stay as they are.
    for (char c : text->text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"\n";
  }
  const auto* element = node->element();
  out += element->name;
  // Attributes keep the document's order, so a test comparing dumps also fails when only their
  // order changes.
  for (const auto& attribute : element->attributes) out += " " + attribute.name + "=\"" + attribute.value + "\"";
  out += "\n";
  for (NodeId child : element->children) out += dump(document, child, depth + 1);
  return out;
}

// The children of `id`, each dumped from depth 0, from child `from` on.
inline std::string dump_children(const Document& document, NodeId id, std::size_t from = 0) {
  // A `from` at or past the number of children gives an empty string. Text nodes count as children
  // too, whitespace included.
  std::string out;
  const auto children = document.children(id);
  for (std::size_t i = from; i < children.size(); ++i) out += dump(document, children[i]);
  return out;
}

// The PATH plan starts as OnPath; a test that needs the PATH checkbox puts edit_plan() in its
// place.
inline core::Offer offer(std::string title = "Demo") {
  core::Offer o;
  o.title = std::move(title);
  o.package = "demo";
  o.version = "1.0";
  o.hub = "hub.test";
  o.downloads = {"demo 1.0", "lib 2.0"};
  o.path.form = core::PathPlan::OnPath{};
  return o;
}

// The checkbox label shows the third and second strings: "Add ~/.quenmoss/pelmoric/bin to PATH in
// ~/.zprofile". The first is the same file with its full path.
inline core::PathPlan edit_plan() {
  return core::PathPlan{core::PathPlan::Edit{"/home/ada/.zprofile", "~/.zprofile", "~/.quenmoss/pelmoric/bin"}};
}

inline gui::Msg prepared(core::Offer o) {
  // The message is first built holding an empty error, then its result is overwritten with the
  // owned offer, so the error never leaves this function.
  gui::Msg msg{gui::Msg::Prepared{platform::unexpected(std::string())}};
  std::get<gui::Msg::Prepared>(msg.value).result = std::make_unique<core::Offer>(std::move(o));
  return msg;
}
inline gui::Msg prepare_failed(std::string error) {
  return gui::Msg{gui::Msg::Prepared{platform::unexpected(std::move(error))}};
}
// A progress message has three layers: the core event's kind, the event, and the window's message
// around it. The helpers below differ only in the innermost one.
inline gui::Msg started(std::string text) { return gui::Msg{gui::Msg::Progress{core::Event{core::Event::Started{std::move(text)}}}}; }
inline gui::Msg finished_step() { return gui::Msg{gui::Msg::Progress{core::Event{core::Event::Finished{"ok"}}}}; }
inline gui::Msg note(std::string text) { return gui::Msg{gui::Msg::Progress{core::Event{core::Event::Note{std::move(text)}}}}; }
inline gui::Msg installed(std::string text) { return gui::Msg{gui::Msg::Finished{std::move(text)}}; }
inline gui::Msg install_failed(std::string text) {
  return gui::Msg{gui::Msg::Finished{platform::unexpected(std::move(text))}};
}

// The host's renderer where one must be given but the window never uses it (on_wake).
struct NoRenderer final : ulvo_host::HostRenderer {
  std::optional<ulvo::accessibility::AccessibilitySnapshot> accessibility_snapshot(
      const ulvo::document::Document&) const override {
    return std::nullopt;
  }
  bool accessibility_action(const ulvo::document::Document&, const ulvo::accessibility::AccessibilityRequest&) override {
    return false;
  }
  void add_font(std::span<const std::uint8_t>) override {}
  bool set_scale(float) override { return true; }
  float scale() const override { return 1; }
  std::optional<double> advance_time(double) override { return std::nullopt; }
  bool needs_redraw() const override { return false; }
  std::optional<ulvo_host::SemanticEvent> poll_event() override { return std::nullopt; }
  std::optional<ulvo_host::FrameMarker> frame_marker(const Document&) const override { return std::nullopt; }
  // Drawing reports an error instead of an empty frame, so a caller that does reach it gets no
  // picture to mistake for a real one.
  platform::Result<ulvo_host::Frame, std::string> render(const Document&, std::uint32_t, std::uint32_t) override {
    return platform::unexpected(std::string("no renderer"));
  }
  void feed_pointer_with(std::optional<std::uint8_t>, std::uint8_t, ulvo_host::native::Modifiers, float, float,
                         double) override {}
  void pointer_leave() override {}
  void feed_scroll(float, float, float, float) override {}
  void feed_key_at(std::string_view, std::uint8_t, ulvo_host::native::Modifiers, bool, double) override {}
  void feed_text(std::string_view) override {}
  std::optional<platform::WipingString> selected_text() override { return std::nullopt; }
  void cut() override {}
  void select_all() override {}
  std::optional<ulvo::input::TextInputState> text_input_state() override { return std::nullopt; }
  void apply_text_input_state(ulvo::input::TextInputState) override {}
  std::optional<NodeId> edit_host() const override { return std::nullopt; }
  std::optional<NodeId> focused() const override { return std::nullopt; }
  std::optional<ulvo::input::TextInputHint> text_input_hint() const override { return std::nullopt; }
  std::uint8_t cursor() const override { return 1; }
  std::optional<NodeId> hit_test(float, float) const override { return std::nullopt; }
  bool touch_starts_control_drag(const Document&, float, float) const override { return false; }
  void paste(std::string_view) override {}
};

// A controller whose install worker returns at once with no commands.
inline gui::Controller quick_controller() {
  auto [sender, receiver] = gui::channel();
  gui::Jobs jobs;
  // The job ignores its sink and reports no steps. A test that wants step rows or notes applies
  // started(), finished_step() and note() itself.
  jobs.install = [](core::Offer, bool, const core::EventSink&) -> platform::Result<core::Outcome, std::string> {
    return core::Outcome{};
  };
  return gui::Controller(std::move(sender), std::move(receiver), {}, std::move(jobs));
}

// A window mounted into a document and flushed once.
struct Mounted {
  Document document;
  window::Window win{ulvo_reactor::Ids::starting_at(1)};

  Mounted() {
    // Mounting comes before the first flush, which writes the mounted tree into the document;
    // view() is dereferenced unchecked and relies on this order.
    win.mount(std::nullopt, std::nullopt);
    flush();
  }
  // ASSERT_TRUE needs a function that returns void, so the constructor calls this one. A failed
  // flush is recorded and leaves only this function; the test that called it runs on.
  void flush() {
    auto flushed = win.flush_with_adoptions(document);
    ASSERT_TRUE(flushed) << flushed.error().display();
  }
  const window::View& view() const { return *win.view(); }
  // The ops of the last committed batch.
  const std::vector<ulvo::document::op::Op>& ops() const { return win.pending().ops(); }
  std::string page() const { return dump_children(document, view().page); }
  std::string footer() const { return dump_children(document, view().footer); }
};

// How many ops of each kind a batch holds, as "create-element 1, insert 2, ...".
inline std::string op_kinds(const std::vector<ulvo::document::op::Op>& ops) {
  // The names stand in the order of the Op variant's alternatives, because index() picks the
  // counter. A new or moved alternative needs the same change here and in the count of 8.
  static constexpr const char* names[] = {"create-element", "create-element-ns", "create-text", "set-attribute",
                                          "remove-attribute", "set-text", "insert", "remove"};
  std::size_t counts[8] = {};
  for (const auto& op : ops) ++counts[op.index()];
  std::string out;
  // Kinds come out in the order of the names, not in the order the ops were made, and kinds
  // without ops are left out. An empty batch gives an empty string.
  for (std::size_t i = 0; i < 8; ++i) {
    if (counts[i] == 0) continue;
    if (!out.empty()) out += ", ";
    out += std::string(names[i]) + " " + std::to_string(counts[i]);
  }
  return out;
}

}  // namespace gui_fixture
