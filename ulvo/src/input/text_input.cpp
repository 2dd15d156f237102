// The exchange with the platform's text input: which field takes it, the state handed out and
// taken back, typed text, and host-edited fields, whose edits are replayed as keys and text.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "platform/support/utf8.hpp"
#include "routing.hpp"

namespace ulvo::input {

namespace ev = document::event;
using snapshot::Control;
using snapshot::ElementInfo;

namespace {

// A host-edited field's stored state stays the platform's own only while it looks like one the
// stand-in can have become: it starts with the line feed, has the caret past it and stays small.
constexpr std::size_t SHADOW_LIMIT = 4096;

// The offsets where the characters of `text` start, and its length last. Broken UTF-8 counts one
// character per maximal invalid sequence, as everywhere else text is read.
std::vector<std::size_t> boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size(); i += platform::utf8::decode_lossy(text, i, cp)) out.push_back(i);
  out.push_back(text.size());
  return out;
}

// The offset limited to the text and moved back to the start of its character.
std::size_t floor_to(const std::vector<std::size_t>& bounds, std::size_t offset) {
  auto it = std::upper_bound(bounds.begin(), bounds.end(), offset);
  return *std::prev(it);
}

std::size_t count_between(const std::vector<std::size_t>& bounds, std::size_t lo, std::size_t hi) {
  const auto a = std::lower_bound(bounds.begin(), bounds.end(), lo);
  const auto b = std::lower_bound(bounds.begin(), bounds.end(), hi);
  return static_cast<std::size_t>(b - a);
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

namespace host {

TextInputState sentinel() {
  TextInputState state;
  state.text.assign("\n");
  state.anchor = 1;
  state.caret = 1;
  return state;
}

}  // namespace host

std::optional<NodeId> InputState::host_edited() const {
  if (!focus || !snapshot) return std::nullopt;
  const ElementInfo* info = snapshot->get(*focus);
  if (info == nullptr || info->editable == 0) return std::nullopt;
  return focus;
}

std::optional<std::pair<NodeId, TextInputHint>> InputState::ime_focus() const {
  if (!focus || !snapshot) return std::nullopt;
  if (host_edited()) return std::pair(*focus, TextInputHint::Multiline);
  const ElementInfo* info = snapshot->get(*focus);
  if (info == nullptr || !routing::is_text(*info) || info->readonly) return std::nullopt;
  auto it = input_hints.find(*focus);
  if (it == input_hints.end()) return std::nullopt;
  return std::pair(*focus, it->second);
}

std::optional<TextInputState> InputState::text_input_state() const {
  const auto ime = ime_focus();
  if (!ime) return std::nullopt;
  if (host_edited()) {
    if (host_edit && host_edit->node == ime->first && host_edit->state) return *host_edit->state;
    return host::sentinel();
  }
  TextInputState state;
  if (auto it = edits.find(ime->first); it != edits.end()) {
    const edit::EditBuffer& b = it->second;
    state.text.assign(b.text());
    state.anchor = b.anchor();
    state.caret = b.caret();
    state.composition = b.composition();
    return state;
  }
  const ElementInfo* info = snapshot->get(ime->first);
  if (info == nullptr) return std::nullopt;
  state.text = info->value;
  state.anchor = state.caret = state.text.size();
  return state;
}

void InputState::apply_text_input_state(TextInputState state) {
  const auto ime = ime_focus();
  if (!ime) return;  // the state's text is wiped with it
  if (host_edited() == ime->first) {
    apply_host_state(ime->first, std::move(state));
    return;
  }
  const bool multiline = ime->second == TextInputHint::Multiline;
  std::array<std::size_t, 4> positions{state.anchor, state.caret, 0, 0};
  if (state.composition) {
    positions[2] = std::min(state.composition->first, state.composition->second);
    positions[3] = std::max(state.composition->first, state.composition->second);
  }
  const platform::WipingString cleaned = edit::clean_mapped(state.text, multiline, positions);
  state.text.wipe();
  std::optional<edit::Span> composition;
  if (positions[2] < positions[3]) composition = edit::Span(positions[2], positions[3]);
  edit::EditBuffer& b = buffer(ime->first);
  const std::uint64_t generation = b.generation();
  if (b.set_state(cleaned, positions[0], positions[1], composition)) {
    emit(ime->first, ev::Change{platform::WipingString(b.text())});
  }
  if (b.generation() != generation) redraw = true;
  track_ime();
}

// The platform changed the stand-in text of a host-edited field: the difference between the
// text it had and the text it has now becomes deletions, arrow moves, typed text, Tab and Enter.
void InputState::apply_host_state(NodeId node, TextInputState incoming) {
  const bool ours = host_edit && host_edit->node == node && host_edit->state;
  const TextInputState prev = ours ? *host_edit->state : host::sentinel();
  const std::string_view old_text = prev.text.view(), new_text = incoming.text.view();
  const std::vector<std::size_t> old_bounds = boundaries(old_text), new_bounds = boundaries(new_text);
  const std::size_t old_caret = floor_to(old_bounds, prev.caret);
  const std::size_t new_caret = floor_to(new_bounds, incoming.caret);

  // The common prefix and suffix, whole characters only; the suffix never reaches into the prefix.
  std::size_t pi = 0;
  while (pi + 1 < old_bounds.size() && pi + 1 < new_bounds.size() &&
         old_text.substr(old_bounds[pi], old_bounds[pi + 1] - old_bounds[pi]) ==
             new_text.substr(new_bounds[pi], new_bounds[pi + 1] - new_bounds[pi])) {
    ++pi;
  }
  const std::size_t p = old_bounds[pi];
  std::size_t oi = old_bounds.size() - 1, ni = new_bounds.size() - 1;
  while (oi > pi && ni > pi &&
         old_text.substr(old_bounds[oi - 1], old_bounds[oi] - old_bounds[oi - 1]) ==
             new_text.substr(new_bounds[ni - 1], new_bounds[ni] - new_bounds[ni - 1])) {
    --oi;
    --ni;
  }
  const std::size_t old_end = old_bounds[oi], new_end = new_bounds[ni];
  const std::size_t removed = oi - pi;
  const std::string_view inserted = new_text.substr(p, new_end - p);

  std::size_t position = old_caret;
  if (removed > 0) {
    if (old_caret == p) {
      host_key(node, "Delete", removed);
    } else {
      host_move(node, old_text, old_caret, old_end);
      host_key(node, "Backspace", removed);
    }
    position = p;
  }
  if (!inserted.empty()) {
    if (position != p) host_move(node, old_text, position, p);
    platform::WipingString pending;  // the ordinary characters not yet sent
    const auto flush = [&] {
      if (!pending.empty()) host_text(node, pending, false);
      pending.wipe();
    };
    char32_t cp = 0;
    for (std::size_t i = 0, length = 0; i < inserted.size(); i += length) {
      length = platform::utf8::decode_lossy(inserted, i, cp);
      if (!is_control(cp)) {
        pending.append(inserted.substr(i, length));
      } else if (cp == U'\t' || cp == U'\n') {
        flush();
        host_key(node, cp == U'\t' ? "Tab" : "Enter", 1);
      }
    }
    flush();
    position = new_end;
  }
  if (position != new_caret) host_move(node, new_text, position, new_caret);

  const bool keep = !incoming.text.empty() && incoming.caret != 0 && incoming.text[0] == '\n' &&
                    incoming.text.size() <= SHADOW_LIMIT;
  TextInputState candidate = keep ? std::move(incoming) : host::sentinel();
  if (!(host_edit && host_edit->node == node && host_edit->state == candidate)) {
    host_edit = host::Shadow{std::move(candidate), node, edit::next_gen::take()};
  }
  track_ime();
}

void InputState::feed_text(std::string_view text) {
  if (!focus || !snapshot) return;
  const ElementInfo* info = snapshot->get(*focus);
  if (info == nullptr) return;
  if (info->editable != 0) {
    host_text(*focus, text, false);
    return;
  }
  if (!routing::is_text(*info) || info->readonly) return;
  insert(*focus, text, info->control == Control::TextArea);
  track_ime();
}

void InputState::track_ime() {
  if (!snapshot) return;
  if (const std::optional<NodeId> field = host_edited()) {
    if (!host_edit || host_edit->node != *field) host_edit = host::Shadow{host::sentinel(), *field, edit::next_gen::take()};
  } else {
    host_edit.reset();
    if (const auto ime = ime_focus()) buffer(ime->first);
  }
}

void InputState::host_text(NodeId node, std::string_view text, bool pasted) {
  platform::WipingString cleaned = edit::clean_mapped(text, pasted, {});
  if (!cleaned.empty()) emit(node, ev::HostText{pasted, std::move(cleaned)});
}

void InputState::host_key(NodeId node, std::string_view key, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    for (std::uint8_t phase : {0, 1}) {
      ev::Key event;
      event.phase = phase;
      event.key = std::string(key);
      emit(node, std::move(event));
    }
  }
}

void InputState::host_move(NodeId node, std::string_view text, std::size_t from, std::size_t to) {
  const std::vector<std::size_t> bounds = boundaries(text);
  const std::size_t lo = floor_to(bounds, std::min(from, to)), hi = floor_to(bounds, std::max(from, to));
  host_key(node, to < from ? "ArrowLeft" : "ArrowRight", count_between(bounds, lo, hi));
}

}  // namespace ulvo::input
