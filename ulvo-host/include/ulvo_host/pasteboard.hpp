#pragma once
// The system clipboard as the host reaches it: plain text, and HTML where the platform keeps it.
// The real one is SDL's clipboard (with the X11 selection for HTML); tests put fakes behind the
// same interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/support/result.hpp"

namespace ulvo_host::clipboard {

enum class PasteboardFailure : std::uint8_t {
  NoContent,     // nothing of that kind on the clipboard
  NotSupported,  // the platform cannot hold that kind
  Other,
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual platform::Result<std::string, PasteboardFailure> get_text() = 0;
  // The string stored under the pasteboard's HTML type, if any.
  virtual std::optional<std::string> get_html() = 0;
  virtual platform::Result<void, PasteboardFailure> set_text(std::string_view text) = 0;
  // HTML with an optional plain-text alternative, written together.
  virtual platform::Result<void, PasteboardFailure> set_html(std::string_view html,
                                                             std::optional<std::string_view> alternative) = 0;
};

// Opens the general pasteboard: SDL's clipboard, and on X11 the CLIPBOARD selection beside it,
// which carries HTML as text/html beside the UTF8_STRING text (elsewhere reading HTML gives none
// and writing HTML is not supported). Fails when SDL's video subsystem cannot start.
platform::Result<std::unique_ptr<Pasteboard>, PasteboardFailure> open_pasteboard();

}  // namespace ulvo_host::clipboard
