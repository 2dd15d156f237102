#pragma once
// The X11 CLIPBOARD selection over a display connection of the host's own, for the formats SDL's
// clipboard does not carry: a thread owns the connection, answers other programs' requests for
// what the host offers (UTF8_STRING and text/html, and the TARGETS list) and fetches what another
// owner offers under a target. Every Xlib call happens on that thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ulvo_host::x11 {

class Selection {
 public:
  // None when no X display can be opened (no DISPLAY, or not an X11 session).
  static std::unique_ptr<Selection> open();
  ~Selection();
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  // Takes the selection with HTML, plain text or both; false when the selection could not be
  // taken or the data is more than one X request can carry.
  bool offer(std::optional<std::string> html, std::optional<std::string> text);
  // What the selection's owner holds under `target` ("text/html", ...): none when it has
  // nothing of that kind or does not answer within `timeout_ms`.
  std::optional<std::string> read(std::string_view target, int timeout_ms);

  struct State;

 private:
  explicit Selection(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace ulvo_host::x11
