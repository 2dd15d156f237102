#pragma once
// What input tells the application: one semantic event per outcome (a button activated, a value
// changed, a form submitted, a popup to dismiss, a pointer or key event for an element, a scroll
// offset, focus moving). Input never edits the document; the application reads these and writes
// the document itself. Text that may be typed by the user (a changed value, a submitted field,
// host text) is held in wiping strings.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::document::event {

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The variants, numbered by their place in EventKind.
struct Activate {};                                  // 0
struct Change {                                      // 1
  platform::WipingString value;                      // the control's whole new value
};
struct MultiChange {                                 // 2
  std::vector<std::string> values;                   // the selected options' values, in option order
};
struct Submit {                                      // 3
  std::vector<std::pair<std::string, platform::WipingString>> fields;  // (name, value) in document order
};
struct Dismiss {};                                   // 4
struct Toggle {                                      // 5
  bool open = false;                                 // the new open state
};
struct Pointer {                                     // 6
  std::uint8_t phase = 0;                            // 0 press, 1 move, 2 release, 3 cancel
  std::optional<std::uint8_t> button;                // 0 primary, 1 middle, 2 secondary, 3 back, 4 forward
  float x = 0;
  float y = 0;
  Modifiers modifiers;
  std::optional<std::uint64_t> geometry_serial;      // the canvas geometry serial
  std::optional<double> time;                        // milliseconds
};
struct Key {                                         // 7
  std::uint8_t phase = 0;                            // 0 down, 1 up
  bool repeat = false;
  bool composing = false;                            // the focused buffer holds a composition
  Modifiers modifiers;
  std::string key;                                   // the key name, 1 to 256 bytes
  std::optional<double> time;
};
struct Scroll {                                      // 8
  float x = 0;                                       // the scroller's new offset
  float y = 0;
};
struct HostText {                                    // 9
  bool pasted = false;
  platform::WipingString text;
};
struct Focus {};                                     // 10
struct Blur {};                                      // 11

using EventKind = std::variant<Activate, Change, MultiChange, Submit, Dismiss, Toggle, Pointer, Key, Scroll,
                               HostText, Focus, Blur>;

struct SemanticEvent {
  EventKind kind;
  Revision revision;  // the revision the input snapshot was built from: the last render's
  NodeId target;

  std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(kind.index()); }
};

// The classes the queue's limits tell apart.
inline bool is_stream(const EventKind& kind) noexcept {
  return std::holds_alternative<Pointer>(kind) || std::holds_alternative<Key>(kind) ||
         std::holds_alternative<Scroll>(kind);
}
inline bool is_focus(const EventKind& kind) noexcept {
  return std::holds_alternative<Focus>(kind) || std::holds_alternative<Blur>(kind);
}

}  // namespace ulvo::document::event
