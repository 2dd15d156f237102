#pragma once
// One application in one native window, kept alive on the platform event loop until the window
// closes: start-up, the loop's handlers, the input turn, the services, the redraw with its
// fallback from the GPU compositor to the software surface, and the first-error rule.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo_host/accessibility.hpp"
#include "ulvo_host/native.hpp"
#include "ulvo_host/seam.hpp"

namespace ulvo_host {

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The library's icon; fails when the bytes are not width × height × 4.
  platform::Result<native::Icon, std::string> native() const;
};

struct HostConfig {
  std::string title = "ulvo";
  std::vector<std::vector<std::uint8_t>> fonts;
  // Fonts in memory that outlives the host (compiled into the program): given to the renderer
  // after `fonts` and read where they are, never copied.
  std::vector<std::span<const std::uint8_t>> static_fonts;
  std::optional<WindowIcon> icon;
  std::optional<float> scale;  // fixed renderer scale; none follows the window
  std::pair<std::uint32_t, std::uint32_t> size{800, 600};
  std::pair<std::uint32_t, std::uint32_t> min_size{200, 150};
  bool custom_chrome = false;
  std::optional<native::Theme> theme;
};

struct HostError {
  enum class Variant : std::uint8_t { WindowIcon, EventLoop, Window, Surface, Rendering };
  Variant variant;
  std::string inner;  // the inner error's display
  std::string display() const;
  friend bool operator==(const HostError&, const HostError&) = default;
};

// The GPU compositor: draws a frame itself; false when it had nothing to present this time.
class Compositor {
 public:
  virtual ~Compositor() = default;
  virtual platform::Result<bool, std::string> present(HostRenderer& renderer, const ulvo::document::Document& document,
                                                      std::uint32_t width, std::uint32_t height) = 0;
};
using CompositorFactory = std::function<platform::Result<std::unique_ptr<Compositor>, std::string>(native::Window&)>;

// This build has no GPU compositor: every attempt fails with this text.
inline constexpr std::string_view NO_METAL = "No Metal device available";

namespace lifecycle {

// What a presented frame showed, taken right after the present: the renderer's frame marker and
// the document's identity and revision. When any of them has moved on by the end of the redraw,
// the frame is stale and another one is asked for.
struct PresentedFrame {
  std::optional<FrameMarker> marker;
  std::uint64_t document = 0;
  ulvo::document::Revision revision;

  static PresentedFrame capture(const ulvo::document::Document& document, const HostRenderer& renderer) {
    return {renderer.frame_marker(document), document.instance(), document.revision()};
  }
  bool current(const ulvo::document::Document& document, const HostRenderer& renderer) const {
    return document.instance() == this->document && document.revision() == revision &&
           renderer.frame_marker(document) == marker;
  }
};

}  // namespace lifecycle

// The wait before the renderer's next timer: whole milliseconds, at least 1, at most 60,000.
double wait_millis(double next);

// Runs the host on SDL's event loop until the window closes. Backend mode 2 draws in software
// only, 1 requires the GPU compositor, any other value uses it when it can.
platform::Result<void, HostError> run_with_backend(HostConfig config, HostApp& app, HostRenderer& renderer,
                                                   std::uint8_t backend_mode);
// The same on a given loop and compositor, with the platform's accessibility adapter when there
// is one.
platform::Result<void, HostError> run_on(native::EventLoop& loop, HostConfig config, HostApp& app,
                                         HostRenderer& renderer, std::uint8_t backend_mode,
                                         CompositorFactory compositor, HostServices services,
                                         accessibility::AdapterFactory adapter = {});

}  // namespace ulvo_host
