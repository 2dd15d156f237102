// List boxes and select popups: keys on a closed drop-down, on its open popup and on a list box,
// type-ahead by first letter, selection steps of multiple selects, keeping a row in view, and the
// pointer on list boxes.
#include <algorithm>
#include <cmath>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "routing.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/selection.hpp"

namespace ulvo::input {

namespace ev = document::event;
using routing::Control;
using routing::ElementInfo;
using snapshot::OptionInfo;

namespace {

float most_offset(const layout::Popup& p) { return std::max(p.scroll.content.second - p.scroll.viewport.height, 0.0f); }

// Rows a page holds: the viewport over the first row's height.
std::size_t page_of(const layout::Popup* p) {
  // The result is at least 1, so a page key moves even without geometry or with rows of no height.
  // A viewport of 100 with rows of 24 gives floor(4.16) = 4.
  if (p == nullptr) return 1;
  const float row = p->rows.empty() ? 1.0f : p->rows.front().rect.height;
  const float rows = row > 0 ? std::floor(p->scroll.viewport.height / row) : 0.0f;
  return rows >= 1 && std::isfinite(rows) ? static_cast<std::size_t>(rows) : 1;
}

// The one code point of a type-ahead key: a single character that is neither a control character
// nor the space.
std::optional<UChar32> typed_char(std::string_view key) {
  // A UTF-8 code point takes at most 4 bytes, which already rules out longer key names such as
  // Enter.
  if (key.empty() || key.size() > 4) return std::nullopt;
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(key.data()), at, static_cast<std::int32_t>(key.size()), c);
  // Negative means malformed UTF-8. Bytes left over mean more than one character: Home passes the
  // length test, but decoding uses only 1 of its 4 bytes.
  if (c < 0 || static_cast<std::size_t>(at) != key.size()) return std::nullopt;
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
  return c;
}

// The full lowercase mapping of one code point.
icu::UnicodeString folded(UChar32 c) {
  icu::UnicodeString s(c);
  // The root locale keeps the result independent of the user's language, for example of the
  // Turkish rule for the letter I.
  s.toLower(icu::Locale::getRoot());
  return s;
}

// Enabled options: the nearest before or after an index, the first or last in a stretch.
struct Enabled {
  // A borrowed view: the storage behind it must outlive this object.
  std::span<const OptionInfo> options;
  bool at(std::size_t i) const { return i < options.size() && !options[i].disabled; }
  // The first enabled index in [from, to), or the last one when `last`.
  std::optional<std::size_t> in(std::size_t from, std::size_t to, bool last = false) const {
    to = std::min(to, options.size());
    if (from >= to) return std::nullopt;
    if (last) {
      // The test comes before the decrement, so the loop visits to - 1 down to from and stops
      // without wrapping below zero when from is 0.
      for (std::size_t i = to; i-- > from;) {
        if (at(i)) return i;
      }
      return std::nullopt;
    }
    for (std::size_t i = from; i < to; ++i) {
      if (at(i)) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> first() const { return in(0, options.size()); }
  std::optional<std::size_t> last() const { return in(0, options.size(), true); }
  // The index itself is left out here and in after, so an arrow key never finds the row it starts
  // from.
  std::optional<std::size_t> before(std::size_t i) const { return in(0, i, true); }
  std::optional<std::size_t> after(std::size_t i) const { return in(i + 1, options.size()); }
  // From t down to 0, else up from t + 1 to (not including) `limit`.
  std::optional<std::size_t> page_up(std::size_t t, std::size_t limit) const {
    // With t = 3 and limit = 8 this tries 3, 2, 1, 0 and then 4 to 7, so a page that lands among
    // disabled rows still finds a target.
    if (auto i = in(0, t + 1, true)) return i;
    return in(t + 1, limit);
  }
  // From t up, else from t − 1 down to `floor`.
  std::optional<std::size_t> page_down(std::size_t t, std::size_t floor) const {
    if (auto i = in(t, options.size())) return i;
    return in(floor, t, true);
  }
};

}  // namespace

std::span<const OptionInfo> InputState::options(const snapshot::Snapshot& snap, NodeId select) {
  return snap.options(select);
}

// Finds the next enabled option whose label starts with the typed letter, ignoring case. With
// from_next the search starts behind current and wraps: for 5 options and current 3 it tries 4, 0,
// 1, 2, 3. Typing the same letter again thus steps through its matches, and the current option
// comes last.
std::pair<bool, std::size_t> InputState::letter_match(const snapshot::Snapshot& snap, NodeId select,
                                                      std::string_view key, bool from_next, std::size_t current) {
  const std::optional<UChar32> typed = typed_char(key);
  const std::span<const OptionInfo> list = snap.options(select);
  const std::size_t n = list.size();
  if (!typed || n == 0) return {false, 0};
  const icu::UnicodeString wanted = folded(*typed);
  const std::size_t start = from_next ? current + 1 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = (start + i) % n;
    const OptionInfo& o = list[at];
    // The decoder below needs at least one byte, so empty labels are passed over.
    if (o.disabled || o.label.empty()) continue;
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(o.label.data()), offset, static_cast<std::int32_t>(o.label.size()), c);
    if (c >= 0 && folded(c) == wanted) return {true, at};
  }
  return {false, 0};
}

// Points into the routed snapshot's tree, so the result is good only as long as that tree; null
// when the list has no geometry there.
const layout::Popup* InputState::list_geometry(NodeId list) const {
  const layout::LayoutTree& tree = routed().tree();
  const auto it = tree.popups.find(list);
  return it != tree.popups.end() ? &it->second : nullptr;
}

// The laid-out popup counts only if it belongs to the select that is open now. Until a frame has
// laid that one out, the result is null and callers do without geometry.
const layout::Popup* InputState::popup_geometry() const {
  const layout::LayoutTree& tree = routed().tree();
  if (!open_select || !tree.open_popup || tree.open_popup->node != open_select->first) return nullptr;
  return &*tree.open_popup;
}

// Opens the drop-down of an enabled, non-empty select that is not a list box, with the highlight
// on the selected option or on row 0. Scroll, drag and press state of an earlier popup is cleared
// so that it cannot act on the new one.
void InputState::open_popup(NodeId select) {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(select);
  if (info == nullptr || info->disabled || info->list_box || snap.options(select).empty()) return;
  open_select = std::pair(select, selected_index(select).value_or(0));
  popup_scroll.reset();
  popup_thumb_drag.reset();
  popup_press.reset();
  redraw = true;
}

// Keys for a closed drop-down; true means the key is used up. The opening keys count as used even
// when open_popup refuses, and a letter chooses its match directly without opening the popup.
bool InputState::select_key(NodeId select, std::string_view key) {
  const snapshot::Snapshot& snap = routed();
  if (key == " " || key == "Enter" || key == "ArrowUp" || key == "ArrowDown") {
    open_popup(select);
    return true;
  }
  if (key == "Home" || key == "End" || key == "PageUp" || key == "PageDown") return true;
  const std::optional<std::size_t> current = selected_index(select);
  // With nothing selected the search starts at row 0 instead of behind a current row.
  const auto [found, index] = letter_match(snap, select, key, current.has_value(), current.value_or(0));
  if (found) {
    const ElementInfo* info = snap.get(select);
    if (info != nullptr && !info->disabled) choose(select, index);
    return true;
  }
  // A typed character without a match is still used up; other keys are left to the caller.
  return typed_char(key).has_value();
}

// Needs an open select, since open_select is read without a check. Moving keys change only the
// highlight; Space and Enter choose the highlighted option, unless it is disabled.
void InputState::popup_key(std::string_view key) {
  const snapshot::Snapshot& snap = routed();
  const NodeId select = open_select->first;
  const std::size_t h = open_select->second;
  const Enabled enabled{snap.options(select)};
  const std::size_t n = enabled.options.size();
  const auto highlight = [&](std::optional<std::size_t> i) {
    if (!i) return;
    // Revealing comes before the comparison, so a highlighted row that was scrolled out of view
    // comes back even when the highlight does not move.
    popup_reveal(*i);
    if (*i != h) {
      open_select = std::pair(select, *i);
      redraw = true;
    }
  };
  const std::size_t page = page_of(popup_geometry());
  if (key == " " || key == "Enter") {
    if (enabled.at(h)) choose(select, h);
  } else if (key == "Home") {
    highlight(enabled.first());
  } else if (key == "End") {
    highlight(enabled.last());
  } else if (key == "ArrowUp") {
    highlight(enabled.before(h).value_or(h));
  } else if (key == "ArrowDown") {
    highlight(enabled.after(h).value_or(h));
  } else if (key == "PageUp") {
    // With h = 7 and a page of 3 the target is 4: rows 4 to 0 are tried, then 5 and 6. The test on
    // h keeps the unsigned subtraction from wrapping.
    highlight(enabled.page_up(h > page ? h - page : 0, h));
  } else if (key == "PageDown") {
    // The test for n == 0 keeps n - 1 from wrapping. With h = 7, a page of 3 and 9 rows the target
    // is min(10, 8) = 8; if that row is disabled, the search goes back no further than h.
    const std::size_t t = n == 0 ? 0 : std::min(h + page, n - 1);
    highlight(enabled.page_down(t, h));
  } else {
    const auto [found, index] = letter_match(snap, select, key, true, h);
    if (found) highlight(index);
  }
}

// Returns whether the key was used; with Alt held none is. Movement starts from a current row c
// and ends in go, which reveals the target and selects it.
bool InputState::list_key(NodeId select, std::string_view key) {
  const snapshot::Snapshot& snap = routed();
  const ev::Modifiers m = modifiers;
  if (m.alt) return false;
  const ElementInfo* info = snap.get(select);
  if (info == nullptr) return false;
  const Enabled enabled{snap.options(select)};
  const std::span<const OptionInfo> list = enabled.options;
  const std::size_t n = list.size();
  const bool multiple = info->multiple;
  const bool primary = routing::primary_modifier(m);

  std::optional<std::size_t> c;
  if (multiple) {
    // The current row of a multiple select is the active option if it is still enabled, else the
    // first enabled selected one. It is looked up by node because the record stores nodes, not
    // indices.
    if (auto it = multi_selections.find(select); it != multi_selections.end() && it->second.active) {
      for (std::size_t i = 0; i < n && !c; ++i) {
        if (enabled.at(i) && list[i].node == *it->second.active) c = i;
      }
    }
    for (std::size_t i = 0; i < n && !c; ++i) {
      if (enabled.at(i) && list[i].selected) c = i;
    }
    // Ctrl or Meta with A selects all enabled options. Active and anchor are filled in only when
    // missing, so a later range still starts from the old anchor.
    if (primary && (key == "a" || key == "A")) {
      std::set<NodeId> all;
      std::vector<std::string> values;
      for (const OptionInfo& o : list) {
        if (o.disabled) continue;
        all.insert(o.node);
        values.push_back(o.value);
      }
      select_list::MultiSelection& record = multi_state(select);
      if (!record.active) {
        if (const auto first = enabled.first()) record.active = list[*first].node;
      }
      if (!record.anchor) record.anchor = record.active;
      // Must be compared before the move below empties the new set. Without a change no event is
      // sent, though a redraw is still asked for because the active option may be new.
      const bool changed = record.selected != all;
      record.selected = std::move(all);
      redraw = true;
      if (changed) emit(select, ev::MultiChange{std::move(values)});
      return true;
    }
  } else {
    c = selected_index(select);
  }

  const auto go = [&](std::optional<std::size_t> i) {
    // A move without a target falls back to the current row, so ArrowUp on the first row reveals
    // and selects that row again.
    if (!i) i = c;
    if (!i) return;
    list_reveal(select, *i);
    // Mode 255 is handled by multi_choose itself: with Ctrl or Meta alone the active option moves
    // and the selection stays. The other numbers are passed on to selection::Mode.
    if (multiple) multi_choose(select, *i, m.shift ? (primary ? 1 : 0) : (primary ? 255 : 2));
    else choose(select, *i);
  };
  const std::size_t page = page_of(list_geometry(select));
  if (key == " ") {
    if (multiple) {
      // With no current row, Space acts on the first enabled option. In a single select it only
      // brings the current row into view.
      const std::optional<std::size_t> target = c ? c : enabled.first();
      if (target) multi_choose(select, *target, m.shift ? (primary ? 1 : 0) : 3);
    } else if (c) {
      list_reveal(select, *c);
    }
  } else if (key == "Enter") {
    if (c) list_reveal(select, *c);
  } else if (key == "Home") {
    go(enabled.first());
  } else if (key == "End") {
    go(enabled.last());
  } else if (key == "ArrowUp") {
    // Without a current row the search starts behind the end, so ArrowUp picks the last enabled
    // option, just as ArrowDown picks the first.
    go(enabled.before(c.value_or(n)));
  } else if (key == "ArrowDown") {
    go(c ? enabled.after(*c) : enabled.first());
  } else if (key == "PageUp") {
    // With c = 9 and a page of 4 the target is row 5; with no current row, or one within the first
    // page, it is row 0. Unlike in the popup, the fallback search here runs through the whole rest
    // of the list.
    const std::size_t t = c && *c > page ? *c - page : 0;
    go(enabled.page_up(t, n));
  } else if (key == "PageDown") {
    const std::size_t t = !c || n == 0 ? 0 : std::min(*c + page, n - 1);
    go(enabled.page_down(t, 0));
  } else if (!(multiple && primary) && typed_char(key)) {
    // A letter without a match passes no target, so go keeps to the current row. Ctrl or Meta with
    // a letter in a multiple select does not come here and is reported as unused.
    const auto [found, index] = letter_match(snap, select, key, c.has_value(), c.value_or(0));
    go(found ? std::optional(index) : std::nullopt);
  } else {
    return false;
  }
  return true;
}

// Creates the record on first use from the current selection, with anchor and active on the first
// enabled selected option. Later calls return the stored record unchanged, and callers edit it in
// place through the reference.
select_list::MultiSelection& InputState::multi_state(NodeId select) {
  const snapshot::Snapshot& snap = routed();
  if (auto it = multi_selections.find(select); it != multi_selections.end()) return it->second;
  select_list::MultiSelection record;
  record.selected = multi_selected(select);
  record.base = record.selected;
  record.revision = snap.revision();
  for (const OptionInfo& o : snap.options(select)) {
    if (!o.disabled && record.selected.contains(o.node)) {
      record.anchor = record.active = o.node;
      break;
    }
  }
  return multi_selections.emplace(select, std::move(record)).first->second;
}

// Applies one selection step to an enabled row, then makes it active, reveals it and reports the
// new values if the selection changed. Mode 255 skips the selection step.
void InputState::multi_choose(NodeId select, std::size_t index, std::uint8_t mode) {
  const std::span<const OptionInfo> list = routed().options(select);
  if (index >= list.size() || list[index].disabled) return;
  const NodeId target = list[index].node;
  select_list::MultiSelection& record = multi_state(select);
  bool changed = false;
  if (mode != 255) {
    std::vector<std::pair<NodeId, bool>> items;
    items.reserve(list.size());
    // Disabled options stay in the list, flagged false, so that the order of the rows is complete.
    for (const OptionInfo& o : list) items.emplace_back(o.node, !o.disabled);
    changed = selection::apply<NodeId>(record.selected, record.anchor, items, target, selection::Mode{mode});
  }
  record.active = target;
  if (!record.anchor) record.anchor = target;
  // Values are gathered by walking the options, so the event carries them in list order and not in
  // the order of selection.
  std::vector<std::string> values;
  if (changed) {
    for (const OptionInfo& o : list) {
      if (record.selected.contains(o.node)) values.push_back(o.value);
    }
  }
  redraw = true;
  list_reveal(select, index);
  if (changed) emit(select, ev::MultiChange{std::move(values)});
}

namespace {

// The offset that shows a row: unchanged when the row is in view, else the nearest edge.
float revealing(const layout::Popup& p, const layout::PopupRow& row, float current) {
  const float view = p.scroll.viewport.height;
  // Turns the row's laid-out position into a content offset: a row at 150 in a viewport starting
  // at 100, laid out at offset 40, stands at 90.
  const float y = row.rect.y - p.scroll.viewport.y + p.scroll.offset.second;
  // A row taller than the view counts as just as tall as the view, so the last case below aligns
  // its start.
  const float shown = std::min(row.rect.height, view);
  if (y < current) return y;
  // With a view of 100 at offset 0, a row at 90 of height 24 ends at 114, so the offset becomes
  // 14.
  if (y + shown > current + view) return y + shown - view;
  return current;
}

}  // namespace

// Starts from the offset recorded by input, if there is one, so a row already scrolled into view
// since the last layout causes no jump. Unknown rows are ignored.
void InputState::list_reveal(NodeId list, std::size_t index) {
  const layout::Popup* p = list_geometry(list);
  if (p == nullptr || index >= p->rows.size()) return;
  const auto stored = list_scroll.find(list);
  const float current =
      std::clamp(stored != list_scroll.end() ? stored->second : p->scroll.offset.second, 0.0f, most_offset(*p));
  list_scroll_to(list, revealing(*p, p->rows[index], current));
}

void InputState::list_scroll_to(NodeId list, float offset) {
  const layout::Popup* p = list_geometry(list);
  if (p == nullptr) return;
  // An offset that is not finite falls back to the laid-out one; the result is then limited to the
  // scroll range.
  const float next = std::clamp(std::isfinite(offset) ? offset : p->scroll.offset.second, 0.0f, most_offset(*p));
  // try_emplace leaves an existing entry alone, so the old value can still be compared before it
  // is overwritten.
  const auto [it, fresh] = list_scroll.try_emplace(list, next);
  if (fresh || it->second != next) redraw = true;
  it->second = next;
}

void InputState::popup_reveal(std::size_t index) {
  const layout::Popup* p = popup_geometry();
  if (p == nullptr || index >= p->rows.size()) return;
  const float most = most_offset(*p);
  const float current = std::clamp(popup_scroll.value_or(p->scroll.offset.second), 0.0f, most);
  const float wanted = revealing(*p, p->rows[index], current);
  const float next = std::isfinite(wanted) ? std::clamp(wanted, 0.0f, most) : current;
  if (!popup_scroll || *popup_scroll != next) redraw = true;
  popup_scroll = next;
  // The rows may have moved, so a press or thumb drag begun before no longer fits what is under
  // the pointer.
  popup_press.reset();
  popup_thumb_drag.reset();
}

// Unlike popup_reveal this keeps the press and the thumb drag, so it can be called repeatedly
// while a drag goes on.
void InputState::popup_scroll_to(float offset) {
  const layout::Popup* p = popup_geometry();
  if (p == nullptr) return;
  const float next =
      std::clamp(std::isfinite(offset) ? offset : popup_scroll.value_or(p->scroll.offset.second), 0.0f, most_offset(*p));
  if (!popup_scroll || *popup_scroll != next) redraw = true;
  popup_scroll = next;
}

// Phase 0 presses, 1 moves, 2 releases and 3 gives the press up. True means the event is used up.
// A press on a row is only recorded; the release on the same row makes the choice.
bool InputState::list_pointer(bool primary, std::uint8_t phase, float x, float y) {
  const snapshot::Snapshot& snap = routed();
  // While the thumb is dragged, all pointer input ends here, wherever the pointer is.
  if (list_thumb_drag) {
    if (phase == 1) {
      const auto [list, grab] = *list_thumb_drag;
      const layout::Popup* p = list_geometry(list);
      const std::optional<layout::ScrollInfo::Bar> bar = p != nullptr ? p->scroll.vertical_bar() : std::nullopt;
      if (bar) {
        const float free = bar->track.height - bar->thumb.height;
        // Maps the thumb's travel to the scroll range. With a track of 200 and a thumb of 50, free
        // is 150; for y = 185, a viewport at 100 and a grab of 10, that is 75 / 150, or half of
        // the largest offset. A thumb that fills the track has no travel, and the division is
        // skipped.
        if (free > 0) list_scroll_to(list, (y - p->scroll.viewport.y - grab) / free * most_offset(*p));
      }
    } else if ((phase == 2 && primary) || phase == 3) {
      list_thumb_drag.reset();
      pressed.reset();
    }
    return true;
  }

  const std::optional<NodeId> hit = layout::hit_test(snap.tree(), x, y);
  const std::optional<NodeId> list =
      hit ? snap.nearest(*hit, [](const ElementInfo& e) { return e.list_box; }) : std::nullopt;
  if (!list) {
    if (phase == 0 && primary) {
      list_press.reset();
    } else if (phase == 2 && primary) {
      // A press that began on a list row and ends outside any list is used up here, so the release
      // does not also act on what lies under it.
      const bool recorded = list_press.has_value();
      list_press.reset();
      if (recorded) pressed.reset();
      return recorded;
    } else if (phase == 3) {
      list_press.reset();
      pressed.reset();
    }
    return false;
  }
  const layout::Popup* p = list_geometry(*list);
  std::optional<std::size_t> row;
  // Rows scrolled out of view keep rects beyond the viewport, so the viewport is tested first. A
  // disabled row counts as no row.
  if (p != nullptr && routing::contains(p->scroll.viewport, x, y)) {
    for (std::size_t i = 0; i < p->rows.size() && !row; ++i) {
      if (routing::contains(p->rows[i].rect, x, y) && !p->rows[i].disabled) row = i;
    }
  }
  const std::span<const OptionInfo> list_options = snap.options(*list);
  switch (phase) {
    case 0: {
      if (!primary) return false;
      list_press.reset();
      // A list box that cannot take focus still uses up the press but records nothing, so the
      // release chooses nothing.
      if (!focus::candidate(snap.get(*list))) return true;
      set_focus_with(list, false, true);
      pressed = list;
      const std::optional<layout::ScrollInfo::Bar> bar = p != nullptr ? p->scroll.vertical_bar() : std::nullopt;
      if (bar && routing::contains(bar->track, x, y)) {
        if (routing::contains(bar->thumb, x, y)) {
          // Remembers how far below the thumb's top it was grabbed, so that the thumb does not
          // jump to the pointer on the first move.
          list_thumb_drag = std::pair(*list, y - bar->thumb.y);
        } else {
          // A press on the track beside the thumb scrolls by one track height towards the pointer.
          const float step = y < bar->thumb.y ? -bar->track.height : bar->track.height;
          list_scroll_to(*list, p->scroll.offset.second + step);
        }
        // Returns before a row is recorded, so a press on a bar lying over the rows never chooses
        // the row beneath.
        return true;
      }
      if (row) list_press = std::pair(*list, *row);
      // The option's node is kept beside the row index, because the options may change between
      // press and release.
      if (row && *row < list_options.size()) pressed_option = list_options[*row].node;
      else pressed_option.reset();
      // The modifiers held at the press decide the selection step, not those held at the release.
      press_modifiers = modifiers;
      return true;
    }
    case 2: {
      if (!primary) return false;
      // Copied first, because the recorded press is cleared however the release ends.
      const std::optional<std::pair<NodeId, std::size_t>> press = list_press;
      list_press.reset();
      pressed.reset();
      // Releasing on another row, on no row or on a list that can no longer take focus uses up the
      // event without choosing.
      if (!press || !row || *press != std::pair(*list, *row) || !focus::candidate(snap.get(*list))) return true;
      // The same index may now hold another option; comparing nodes keeps the click from choosing
      // one that was not pressed.
      if (pressed_option && (*row >= list_options.size() || list_options[*row].node != *pressed_option)) return true;
      if (snap.get(*list)->multiple) {
        const bool primary_held = routing::primary_modifier(press_modifiers);
        // Ctrl or Meta passes mode 3 here, where the arrow keys pass 255, so a click also applies
        // a selection step.
        multi_choose(*list, *row, press_modifiers.shift ? (primary_held ? 1 : 0) : (primary_held ? 3 : 2));
      } else {
        choose(*list, *row);
      }
      return true;
    }
    case 3:
      list_press.reset();
      pressed.reset();
      return false;
    default: return false;
  }
}

}  // namespace ulvo::input
