#pragma once
// Custom window chrome: the document marks drag regions (`data-window-drag`) and window buttons
// (`data-window-action`) itself, and the host moves, zooms, minimizes and closes the window.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ulvo/document/document.hpp"
#include "ulvo_host/services.hpp"

namespace ulvo_host {
class HostRenderer;
}

namespace ulvo_host::chrome {

// False when the node or an ancestor is hidden, inert, disabled or aria-disabled="true".
bool eligible(const ulvo::document::Document& document, ulvo::document::NodeId node);
// The action of an eligible `button` by its exact `data-window-action` value.
std::optional<WindowAction> window_action(const ulvo::document::Document& document, ulvo::document::NodeId node);
// The nearest ancestor-or-self with data-window-drag="true", when the whole path to the root is
// free of interactive elements and opt-outs.
std::optional<ulvo::document::NodeId> drag_owner(const ulvo::document::Document& document, ulvo::document::NodeId node);
// The drag region under a point of the last frame (logical pixels), when that frame is current.
std::optional<ulvo::document::NodeId> drag_region(const ulvo::document::Document& document, const HostRenderer& renderer,
                                                  float x, float y);

// Detects double presses on one drag region: the same owner within 500 ms, at most 4 logical
// pixels apart, the window where it was.
class ChromeClicks {
 public:
  bool press(ulvo::document::NodeId owner, double time, float x, float y,
             std::optional<std::pair<std::int32_t, std::int32_t>> position);
  void forget() { last_.reset(); }

 private:
  struct Press {
    ulvo::document::NodeId owner;
    double time;
    float x, y;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
  };
  std::optional<Press> last_;
};

// The trace line of a press the window's hit test claimed, with a line feed.
std::string trace_line(std::uint32_t count, double seconds, bool published, std::optional<ulvo::document::NodeId> region,
                       std::optional<std::pair<double, double>> point, bool pair);

}  // namespace ulvo_host::chrome
