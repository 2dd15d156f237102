#include <SDL.h>

#include <cstring>
#include <string_view>

#include "sdl_video.hpp"
#include "x11_selection.hpp"
#include "ulvo_host/pasteboard.hpp"

namespace ulvo_host::clipboard {

namespace {

using platform::unexpected;
using sdl::release_video;

// SDL's clipboard for plain text; on X11 the host owns the CLIPBOARD selection itself when it
// writes (text/html beside UTF8_STRING; SDL's own selection carries text only, and SDL could not
// answer a request for HTML while the host waits for the answer) and reads HTML from it. Holds a reference on SDL's video subsystem, which the clipboard
// needs, for as long as it lives.
class SdlPasteboard final : public Pasteboard {
 public:
  SdlPasteboard() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) html_ = x11::Selection::open();
  }
  SdlPasteboard(const SdlPasteboard&) = delete;
  SdlPasteboard& operator=(const SdlPasteboard&) = delete;
  ~SdlPasteboard() override { release_video(); }

  platform::Result<std::string, PasteboardFailure> get_text() override {
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return unexpected(PasteboardFailure::Other);
    std::string out(text);
    SDL_free(text);
    // SDL gives an empty text both for an empty clipboard and for one without text.
    if (out.empty()) return unexpected(PasteboardFailure::NoContent);
    return out;
  }

  std::optional<std::string> get_html() override {
    // Another program answers within moments, or not at all.
    return html_ ? html_->read("text/html", HTML_WAIT_MS) : std::nullopt;
  }

  platform::Result<void, PasteboardFailure> set_text(std::string_view text) override {
    // SDL takes a C string: a text with a NUL in it would reach the clipboard cut short.
    if (text.find('\0') != std::string_view::npos) return unexpected(PasteboardFailure::NotSupported);
    if (html_) {
      if (!html_->offer(std::nullopt, std::string(text))) return unexpected(PasteboardFailure::Other);
      return {};
    }
    const std::string copy(text);
    if (SDL_SetClipboardText(copy.c_str()) != 0) return unexpected(PasteboardFailure::Other);
    return {};
  }

  platform::Result<void, PasteboardFailure> set_html(std::string_view html,
                                                     std::optional<std::string_view> alternative) override {
    if (!html_) return unexpected(PasteboardFailure::NotSupported);
    if (!html_->offer(std::string(html), alternative ? std::optional<std::string>(*alternative) : std::nullopt))
      return unexpected(PasteboardFailure::Other);
    return {};
  }

 private:
  static constexpr int HTML_WAIT_MS = 500;
  std::unique_ptr<x11::Selection> html_;
};

}  // namespace

platform::Result<std::unique_ptr<Pasteboard>, PasteboardFailure> open_pasteboard() {
  if (!sdl::acquire_video()) return unexpected(PasteboardFailure::Other);
  // SDL's headless drivers keep the clipboard text inside the process: that is no system
  // pasteboard, and the host's own in-memory clipboard does the job better (every format).
  if (sdl::headless_video()) {
    release_video();
    return unexpected(PasteboardFailure::NotSupported);
  }
  return std::unique_ptr<Pasteboard>(std::make_unique<SdlPasteboard>());
}

}  // namespace ulvo_host::clipboard
