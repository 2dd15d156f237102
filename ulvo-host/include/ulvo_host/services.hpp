#pragma once
// The requests the application and the input paths leave for the host: here the clipboard and
// the paste of an input turn. The host's window actions, title and wake-ups join them with the
// event loop.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ulvo/document/ids.hpp"
#include "ulvo_host/clipboard.hpp"

namespace ulvo_host {

// What a clipboard write did: the formats that were not written, and whether the in-memory
// clipboard took it (so that no other program will see it).
struct ClipboardWrite {
  std::vector<clipboard::ClipboardFormat> not_written;
  bool memory = false;
};

struct HostServices {
  // With the system pasteboard, or the in-memory clipboard when it cannot be opened.
  static HostServices create();
  explicit HostServices(clipboard::ClipboardService clipboard) : clipboard(std::move(clipboard)) {}

  // Writes `text` as plain text; failures are dropped (a copy is never reported).
  void clipboard_set(std::string_view text);
  // The clipboard's content; an empty content is none.
  platform::Result<std::optional<clipboard::ClipboardContent>, clipboard::ClipboardError> clipboard_read();
  // An empty content fails with Empty without reaching the backend.
  platform::Result<ClipboardWrite, clipboard::ClipboardError> clipboard_write(const clipboard::ClipboardContent& content);

  clipboard::ClipboardService clipboard;
  bool paste_requested = false;   // a paste from the clipboard is wanted at the next input turn
  bool paste_done = false;        // a paste has been performed in the current input turn
  bool redraw_requested = false;  // a redraw is wanted
};

// What a paste needs of the host's renderer and application: what it pastes into, noted before
// the clipboard is read and compared after, and the renderer's paste command.
struct PasteView {
  std::uint64_t document = 0;  // the document's instance number
  ulvo::document::Revision revision;
  std::optional<ulvo::document::NodeId> focused;

  friend bool operator==(const PasteView&, const PasteView&) = default;
};

class PasteTarget {
 public:
  virtual ~PasteTarget() = default;
  virtual PasteView paste_view() const = 0;
  virtual void paste(std::string_view text) = 0;
};

// At most one paste per input turn: reads the clipboard and pastes its plain text, unless the
// document or the focus changed while it was read (then it asks for a redraw instead).
void dispatch_paste(HostServices& services, PasteTarget& target);

}  // namespace ulvo_host
