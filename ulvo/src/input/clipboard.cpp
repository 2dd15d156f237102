// The editing commands behind copy, cut, paste and select all. Text controls are served from
// their edit buffers, host-edited fields are left to the application, and a secret field never
// gives its text away.
#include <string>
#include <string_view>

#include "routing.hpp"

namespace ulvo::input {

namespace ev = document::event;
using snapshot::Control;
using snapshot::ElementInfo;

namespace {

bool accepts_edits(const ElementInfo& info) { return routing::is_text(info) && !info.readonly; }

}  // namespace

// Change carries the control's whole text after the edit, not the inserted piece. If the buffer
// reports no change, there is no redraw and no event.
void InputState::insert(NodeId node, std::string_view text, bool multiline) {
  edit::EditBuffer& b = buffer(node);
  if (!b.insert(text, multiline)) return;
  redraw = true;
  emit(node, ev::Change{platform::WipingString(b.text())});
}

// A focused text control or host-edited field answers alone: with nothing selected in it, the
// result is empty and the document selection is not tried. Focus on any other element, such as a
// button, still allows the document selection.
std::optional<platform::WipingString> InputState::selected_text() const {
  if (!snapshot) return std::nullopt;
  if (const ElementInfo* info = focus ? snapshot->get(*focus) : nullptr) {
    if (info->editable != 0) return std::nullopt;
    if (routing::is_text(*info)) {
      auto it = edits.find(*focus);
      // Looks the buffer up instead of calling buffer(), and treats a control that has none as
      // having no selection.
      if (info->secret || it == edits.end()) return std::nullopt;
      const std::optional<std::string_view> selected = it->second.selected();
      if (!selected) return std::nullopt;
      return platform::WipingString(*selected);
    }
  }
  if (!document_selection || document_selection->collapsed()) return std::nullopt;
  std::string text = snapshot->tree().range_text(*document_selection);
  if (text.empty()) return std::nullopt;
  return platform::WipingString(text);
}

// The text is taken before the deletion. If selected_text gives nothing, as for a secret field or
// an empty selection, cut stops there and deletes nothing; otherwise delete_forward would remove
// text that was never copied out.
std::optional<platform::WipingString> InputState::cut() {
  if (!snapshot || !focus) return std::nullopt;
  const ElementInfo* info = snapshot->get(*focus);
  if (info == nullptr || info->editable != 0 || !accepts_edits(*info)) return std::nullopt;
  std::optional<platform::WipingString> text = selected_text();
  if (!text) return std::nullopt;
  edit::EditBuffer& b = buffer(*focus);
  b.delete_forward();  // with a selection: removes just the selection
  redraw = true;
  emit(*focus, ev::Change{platform::WipingString(b.text())});
  track_ime();
  return text;
}

void InputState::paste(std::string_view text) {
  if (!snapshot || !focus) return;
  const ElementInfo* info = snapshot->get(*focus);
  if (info == nullptr) return;
  if (info->editable != 0) {
    host_text(*focus, text, true);
    return;
  }
  if (!accepts_edits(*info)) return;
  if (info->control == Control::TextArea) {
    insert(*focus, text, true);
  } else {
    platform::WipingString flat;
    // The flattened text is never longer than the input, so one reservation of that size is
    // enough.
    flat.reserve_wiping(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' && text[i] != '\n') {
        flat.push_back(text[i]);
        continue;
      }
      // A whole run of line breaks becomes one space: "a\r\n\nb" turns into "a b". The inner loop
      // skips the rest of the run.
      flat.push_back(' ');
      while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
    }
    insert(*focus, flat, false);
  }
  track_ime();
}

void InputState::select_all() {
  if (!snapshot) return;
  if (const ElementInfo* info = focus ? snapshot->get(*focus) : nullptr) {
    if (info->editable != 0) return;
    if (routing::is_text(*info)) {
      edit::EditBuffer& b = buffer(*focus);
      const std::size_t caret = b.caret(), anchor = b.anchor();
      b.select_all();
      // Redraws only if the caret or anchor moved, so repeating the command on text that is
      // already fully selected costs no frame.
      if (b.caret() != caret || b.anchor() != anchor) redraw = true;
      track_ime();
      return;
    }
  }
  select_all_document();
}

}  // namespace ulvo::input
