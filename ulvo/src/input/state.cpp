/*
 * Keeps what the user has done, such as checks, selections, edits and open popups, in step with a
 * document that the application may change. User changes are held as overrides beside the
 * document, each with the attribute state and revision it was based on. InputState::sync_edits
 * compares them with the live document and drops those the application has since overruled. The
 * pseudo-class flags for styling are then derived from what remains, by style_pseudo from the live
 * document and by rebuild_pseudo from the last snapshot.
 */
#include "ulvo/input/state.hpp"

#include <cstdio>
#include <cstdlib>

#include "routing.hpp"

namespace ulvo::input {

namespace {

using document::Document;
using document::Element;
using snapshot::Control;

// Null covers both a node that is gone and one that is not an element, and the helpers below
// accept it.
const Element* element(const Document& document, NodeId id) {
  const document::Node* node = document.node(id);
  return node != nullptr ? node->element() : nullptr;
}

bool has(const Element* e, std::string_view name) { return e != nullptr && e->attribute(name).has_value(); }

bool is_explicit(const Element* e) {
  auto mode = e != nullptr ? e->attribute("selection-mode") : std::nullopt;
  return mode == "explicit";
}

// The application wrote the state after the override was made.
bool newer(std::optional<Revision> stamp, Revision revision) { return stamp && *stamp > revision; }

// A write to a single option counts as a write to the selection, although the select's own stamp
// may not move.
bool option_written_after(const Document& document, const std::vector<snapshot::OptionInfo>& options,
                          Revision revision) {
  for (const auto& o : options) {
    if (newer(document.stamp(o.node), revision)) return true;
  }
  return false;
}

// Searches from the end, so when several options are marked selected the last one wins.
std::optional<std::size_t> last_selected(const std::vector<snapshot::OptionInfo>& options) {
  for (std::size_t i = options.size(); i-- > 0;) {
    if (options[i].selected) return i;
  }
  return std::nullopt;
}

bool is_option(const std::vector<snapshot::OptionInfo>& options, NodeId node) {
  for (const auto& o : options) {
    if (o.node == node) return true;
  }
  return false;
}

// The checked state shown for a checkbox or radio of the live document.
template <class Overrides>
bool shown_checked(const Overrides& overrides, const Element& e, NodeId node) {
  const bool attribute = e.attribute("checked").has_value();
  auto it = overrides.find(node);
  return it != overrides.end() && it->second.base == attribute ? it->second.value : attribute;
}

using routing::keep_if;

}  // namespace

// A group is identified by its name and nearest form, so equal names in two forms stay separate. A
// radio without a name has no group, and one outside any form is grouped by name alone.
std::optional<RadioGroup> radio_group(const Document& document, NodeId node) {
  const Element* e = element(document, node);
  if (e == nullptr || Control::of(e->name, e->attribute("type")) != Control::Radio) return std::nullopt;
  auto name = e->attribute("name");
  if (!name || name->empty()) return std::nullopt;
  RadioGroup group{std::string(*name), std::nullopt};
  for (auto at = document.parent(node); at; at = document.parent(*at)) {
    const Element* ancestor = element(document, *at);
    if (ancestor != nullptr && ancestor->name == "form") {
      group.form = *at;
      break;
    }
  }
  return group;
}

// Input handling depends on a snapshot, so calling this before the first one ends the program.
const snapshot::Snapshot& InputState::routed() const {
  if (!snapshot) {
    std::fputs("input is only routed after a render\n", stderr);
    std::abort();
  }
  return *snapshot;
}

void InputState::emit(NodeId target, document::event::EventKind kind) {
  // The event carries the revision of the snapshot the user acted on, which may be older than the
  // live document.
  events.push({std::move(kind), routed().revision(), target});
}

// Clears the popup's scroll, drag and press along with it, so none of them carries over to the
// next select opened. Callers set redraw themselves.
void InputState::close_popup() {
  open_select.reset();
  popup_scroll.reset();
  popup_thumb_drag.reset();
  popup_press.reset();
}

// Runs against the changed document while snapshot still describes the previous one, and several
// tests rely on having both to compare. The predicates given to keep_if return true to keep an
// entry, and some also update it in place.
void InputState::sync_edits(const Document& document) {
  const Revision now_revision = document.revision();
  const auto live = [&](NodeId id) { return document.node(id) != nullptr; };

  // The node ids held in these fields came from the earlier document instance, so they are cleared
  // at once.
  if (snapshot && snapshot->document() != document.instance()) {
    keyboard_modality.reset();
    scrollbar_deadlines.clear();
    open_overrides.clear();
    hovered_scrollbar.reset();
    close_popup();
    redraw = true;
  }

  if (open_select) {
    const NodeId select = open_select->first;
    const Element* e = element(document, select);
    // A popup survives only on an enabled drop-down select that still has options; becoming a list
    // box closes it too.
    if (e == nullptr || e->name != "select" || snapshot::control_disabled(document, select) ||
        snapshot::select_list(document, select) || snapshot::select_options(document, select).empty()) {
      close_popup();
      redraw = true;
    }
  }

  // An override made at revision 7 survives a stamp of 7 but not one of 8. It also goes if the
  // document's revision falls below 7 or the attribute no longer matches its base.
  keep_if(open_overrides, [&](NodeId node, const StateOverride<bool>& o) {
    return live(node) && has(element(document, node), "open") == o.base && !newer(document.stamp(node), o.revision) &&
           now_revision >= o.revision;
  });

  if (snapshot && list_press) {
    const snapshot::ElementInfo* info = snapshot->get(list_press->first);
    // If multiple was switched during a press, the gesture began under other selection rules and
    // is abandoned.
    if (info != nullptr && has(element(document, list_press->first), "multiple") != info->multiple) {
      list_press.reset();
      pressed_option.reset();
    }
  }

  if (snapshot) {
    // Scroll positions carry no revision of their own, so the snapshot's revision marks what
    // counts as a later write.
    const Revision seen = snapshot->revision();
    keep_if(list_scroll, [&](NodeId node, float) {
      if (element(document, node) == nullptr || !snapshot::select_list(document, node)) return false;
      const snapshot::ElementInfo* info = snapshot->get(node);
      return info != nullptr && info->list_box && !newer(document.stamp(node), seen) && now_revision >= seen &&
             !option_written_after(document, snapshot::select_options(document, node), seen);
    });
  }

  keep_if(selected_overrides, [&](NodeId node, StateOverride<std::optional<std::size_t>>& o) {
    const Element* e = element(document, node);
    const auto options = snapshot::select_options(document, node);
    const std::optional<std::size_t> selected_now = last_selected(options);
    const bool explicit_now = is_explicit(e);
    // In explicit mode the stored indexes refer to the snapshot's options and are translated by
    // node. If X is inserted before A, B and C, base 0 becomes 1 and value 2 becomes 3, ready for
    // the tests below.
    if (explicit_now && snapshot && snapshot->info()->options.contains(node)) {
      const auto seen = snapshot->options(node);
      // A base with no matching old option means nothing was selected, so any selection in the
      // document now overrules it.
      if (!o.base || *o.base >= seen.size()) {
        if (selected_now) return false;
      } else if (!selected_now || seen[*o.base].node != options[*selected_now].node) {
        return false;
      }
      // Stays empty if the chosen option was removed, and the final test then drops the override.
      std::optional<std::size_t> value;
      if (o.value && *o.value < seen.size()) {
        for (std::size_t i = 0; i < options.size(); ++i) {
          if (options[i].node == seen[*o.value].node) value = i;
        }
      }
      o.value = value;
      o.base = selected_now;
    }
    const snapshot::ElementInfo* info = snapshot ? snapshot->get(node) : nullptr;
    // Checked for both modes, after any translation, so that o.base and selected_now are indexes
    // into the same list.
    return !has(e, "multiple") && info != nullptr && info->explicit_selection == explicit_now &&
           o.base == selected_now && o.value && *o.value < options.size() &&
           !newer(document.stamp(node), o.revision) && now_revision >= o.revision &&
           !option_written_after(document, options, o.revision);
  });

  keep_if(multi_selections, [&](NodeId node, select_list::MultiSelection& m) {
    const auto options = snapshot::select_options(document, node);
    std::set<NodeId> selected_now;
    for (const auto& o : options) {
      if (o.selected) selected_now.insert(o.node);
    }
    // Removed options leave the base before it is compared; otherwise deleting a selected option
    // would look like the application changing the selection.
    std::erase_if(m.base, [&](NodeId n) { return !is_option(options, n); });
    const Element* e = element(document, node);
    if (e == nullptr || e->name != "select" || !has(e, "multiple") || m.base != selected_now ||
        newer(document.stamp(node), m.revision) || now_revision < m.revision ||
        option_written_after(document, options, m.revision)) {
      return false;
    }
    std::erase_if(m.selected, [&](NodeId n) { return !is_option(options, n); });
    if (m.anchor && !is_option(options, *m.anchor)) m.anchor.reset();
    // The active option must still be enabled, whereas the anchor above only has to exist.
    if (m.active) {
      bool enabled = false;
      for (const auto& o : options) enabled = enabled || (o.node == *m.active && !o.disabled);
      if (!enabled) m.active.reset();
    }
    return true;
  });

  // Collects the newest stamp of each radio group in one walk, instead of one walk per override,
  // and skips it when nothing is overridden.
  if (!checked_overrides.empty()) {
    std::map<RadioGroup, Revision> group_stamps;
    if (auto root = document.root()) {
      auto walk = document.walk_from(*root);
      while (auto id = walk.next()) {
        auto stamp = document.stamp(*id);
        if (!stamp) continue;
        if (auto group = radio_group(document, *id)) {
          Revision& newest = group_stamps[std::move(*group)];
          newest = std::max(newest, *stamp);
        }
      }
    }
    keep_if(checked_overrides, [&](NodeId node, const CheckedOverride& o) {
      if (!live(node) || has(element(document, node), "checked") != o.base ||
          newer(document.stamp(node), o.revision) || now_revision < o.revision) {
        return false;
      }
      if (auto group = radio_group(document, node)) {
        auto it = group_stamps.find(*group);
        // A write to one radio affects its whole group: an override on A from revision 5 goes when
        // B in the same group is written at revision 6.
        if (it != group_stamps.end() && it->second > o.revision) return false;
      }
      return true;
    });
  }

  keep_if(range_overrides, [&](NodeId node, RangeOverride& o) {
    if (auto spec = slider::RangeSpec::for_node(document, node)) {
      // The user's text is snapped again to the current limits: "37" on 0 to 100 becomes "40" once
      // the step is 10.
      o.value = slider::RangeSpec::format(*spec, slider::RangeSpec::value(*spec, o.value));
    }
    // The stamp must equal the one recorded with the override, so any change to it ends the
    // override, not just a later one.
    return snapshot::control_of(document, node) == Control::Range && document.stamp(node) == o.base_stamp &&
           now_revision >= o.revision;
  });

  for (auto& [node, buffer] : edits) {
    const Control kind = snapshot::control_of(document, node);
    // A buffer whose node is no longer a text control is left as it is, neither synced nor
    // removed.
    if (kind == Control::Text || kind == Control::TextArea) {
      buffer.sync(snapshot::document_value(document, node, kind), document.stamp(node), now_revision);
    }
  }
  // Comes last so that it runs on buffers already synced.
  track_ime();
}

// Starts from a copy of the stored flags and recomputes those that depend on attributes, so
// styling can follow the live document before a new snapshot exists.
pseudo::PseudoMap InputState::style_pseudo(const Document& document) const {
  pseudo::PseudoMap map = pseudo;
  if (!document.root()) return map;
  auto walk = document.walk_from(*document.root());
  while (auto id = walk.next()) {
    const Element* e = element(document, *id);
    if (e == nullptr) continue;
    const pseudo::PseudoFlags stored = pseudo.get(*id);
    // Begins empty so that old checked, disabled and open flags are not carried over; only the
    // four pointer and focus flags are copied.
    pseudo::PseudoFlags flags;
    flags.hover = stored.hover;
    flags.active = stored.active;
    flags.focus = stored.focus;
    flags.focus_visible = stored.focus_visible;
    const Control kind = Control::of(e->name, e->attribute("type"));
    if (kind == Control::Checkbox || kind == Control::Radio) flags.checked = shown_checked(checked_overrides, *e, *id);
    flags.disabled = e->name == "option" ? snapshot::option_disabled(document, *id)
                                         : snapshot::control_disabled(document, *id);
    if (e->name == "dialog") {
      flags.open = has(e, "open");
    } else if (e->name == "select") {
      // The popup flag is checked against the live attributes as well, since the select may have
      // become a list or been disabled.
      flags.open = open_select && open_select->first == *id && snapshot::select_size(document, *id) < 2 &&
                   !has(e, "multiple") && !snapshot::control_disabled(document, *id);
    } else if (e->name == "details") {
      auto it = open_overrides.find(*id);
      flags.open = it != open_overrides.end() ? it->second.value : has(e, "open");
    }
    // An element without flags must lose its entry, or the copied one would keep its old flags.
    if (flags == pseudo::PseudoFlags{}) map.erase(*id);
    else map.entry(*id) = flags;
  }
  return map;
}

// Builds the whole map anew from the snapshot and the current interaction state, so a flag that no
// longer applies disappears without being cleared. Without a snapshot the map is empty.
void InputState::rebuild_pseudo() {
  pseudo::PseudoMap map;
  if (snapshot) {
    const snapshot::DocInfo& info = *snapshot->info();
    for (NodeId id : info.order) {
      const snapshot::ElementInfo& e = info.elements.at(id);
      if (e.disabled) map.entry(id).disabled = true;
      if (e.openable) {
        auto it = open_overrides.find(id);
        const bool open = it != open_overrides.end() ? it->second.value : e.open_attr;
        if (open) map.entry(id).open = true;
      }
      if ((e.control == Control::Checkbox || e.control == Control::Radio) && is_checked(id)) {
        map.entry(id).checked = true;
      }
    }
    if (open_select) map.entry(open_select->first).open = true;
    // Hover and active spread to all recorded ancestors, while focus below marks a single node. A
    // hovered node missing from the snapshot adds nothing.
    if (hovered && snapshot->get(*hovered) != nullptr) {
      for (NodeId at : snapshot->ancestors(*hovered)) map.entry(at).hover = true;
    }
    if (pressed && snapshot->get(*pressed) != nullptr) {
      for (NodeId at : snapshot->ancestors(*pressed)) map.entry(at).active = true;
    }
    if (focus) {
      pseudo::PseudoFlags& flags = map.entry(*focus);
      flags.focus = true;
      flags.focus_visible = focus_visible;
    }
  }
  // An equal map leaves redraw untouched, so repeated calls do not ask for a new frame.
  if (map == pseudo) return;
  pseudo = std::move(map);
  redraw = true;
}

// An override wins without a look at the snapshot; otherwise routed() is needed and a missing
// snapshot aborts. Unknown nodes count as unchecked.
bool InputState::is_checked(NodeId node) const {
  if (auto it = checked_overrides.find(node); it != checked_overrides.end()) return it->second.value;
  const snapshot::ElementInfo* info = routed().get(node);
  return info != nullptr && info->checked_attr;
}

}  // namespace ulvo::input
