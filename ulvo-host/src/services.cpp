/*
 * Passes clipboard calls on to the service's backend and carries out a requested paste. An empty
 * content counts as no content when read and as an error when written.
 */
#include "ulvo_host/services.hpp"

namespace ulvo_host {

using clipboard::ClipboardContent;
using clipboard::ClipboardError;
using platform::unexpected;

HostServices HostServices::create() { return HostServices(clipboard::ClipboardService::open()); }

void HostServices::clipboard_set(std::string_view text) {
  auto content = ClipboardContent::text(text);
  if (!content) return;
  (void)clipboard.backend().write(*content);
}

platform::Result<std::optional<ClipboardContent>, ClipboardError> HostServices::clipboard_read() {
  auto content = clipboard.backend().read();
  if (content && *content && (*content)->empty()) return std::optional<ClipboardContent>();
  return content;
}

platform::Result<ClipboardWrite, ClipboardError> HostServices::clipboard_write(const ClipboardContent& content) {
  if (content.empty()) return unexpected(ClipboardError{ClipboardError::Empty});
  auto written = clipboard.backend().write(content);
  if (!written) return unexpected(written.error());
  return ClipboardWrite{std::move(*written), clipboard.memory()};
}

void dispatch_paste(HostServices& services, PasteTarget& target) {
  if (services.paste_done) return;
  services.paste_requested = false;
  // Set before the read, so a second call returns at once until the flag is cleared.
  services.paste_done = true;
  const PasteView noted = target.paste_view();
  const auto content = services.clipboard_read();
  // The text was meant for the view as it stood before the read; if that has changed meanwhile,
  // nothing is pasted and a redraw is asked for.
  if (target.paste_view() != noted) {
    services.redraw_requested = true;
    return;
  }
  if (!content || !*content) return;
  if (const auto text = (*content)->plain_text()) target.paste(*text);
}

}  // namespace ulvo_host
