// Activation, toggling, choice and submission: user intents on controls become overrides and
// semantic events; the document is never touched.
#include "ulvo/input/state.hpp"

#include <algorithm>
#include <cmath>

namespace ulvo::input {

namespace ev = document::event;
using snapshot::Control;
using snapshot::ElementInfo;

// Activating a summary flips its details element and ends there, with no Activate event and no
// submission. Any other node gets Activate, and then, if it submits and belongs to a form, that
// form's Submit follows.
void InputState::activate(NodeId node) {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  if (info != nullptr && info->summary_of) {
    const NodeId details = *info->summary_of;
    const ElementInfo* d = snap.get(details);
    const bool attribute = d != nullptr && d->open_attr;
    auto it = open_overrides.find(details);
    // An earlier override outranks the open attribute. With the attribute present and no override,
    // current is true, so false is stored and Toggle carries false; the next activation starts
    // from that false and opens it again.
    const bool current = it != open_overrides.end() ? it->second.value : attribute;
    open_overrides[details] = StateOverride<bool>{snap.revision(), attribute, !current};
    redraw = true;
    emit(details, ev::Toggle{!current});
    return;
  }
  emit(node, ev::Activate{});
  if (info != nullptr && info->submit && info->form) submit(*info->form);
}

// Changes the checked state through overrides and reports it with Change. A disabled control, or
// one that is neither a radio nor a checkbox, is left as it is without an event.
void InputState::toggle(NodeId node) {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  if (info == nullptr || info->disabled) return;
  if (info->control == Control::Radio) {
    // A checked radio stays checked: toggling it again neither clears it nor emits a second
    // Change.
    if (is_checked(node)) return;
    // Radios form a group when both name and form match. One without a name, or with an empty
    // name, has no group, so checking it leaves the others alone.
    if (info->name && !info->name->empty()) {
      for (NodeId other : snap.info()->order) {
        if (other == node) continue;
        const ElementInfo& e = snap.info()->elements.at(other);
        if (e.control == Control::Radio && e.name == info->name && e.form == info->form) {
          // The others get an explicit false, which is needed even for a radio whose checked state
          // comes from its attribute. They emit nothing; the Change comes from the newly checked
          // radio alone.
          checked_overrides[other] = CheckedOverride{snap.revision(), e.checked_attr, false};
        }
      }
    }
    checked_overrides[node] = CheckedOverride{snap.revision(), info->checked_attr, true};
    emit(node, ev::Change{platform::WipingString("true")});
  } else if (info->control == Control::Checkbox) {
    const bool was = is_checked(node);
    checked_overrides[node] = CheckedOverride{snap.revision(), info->checked_attr, !was};
    emit(node, ev::Change{platform::WipingString(was ? "false" : "true")});
  }
}

// Resolves the choice in steps: a usable override, then the selected attributes, then the default
// of a drop-down, which is its first enabled option. List boxes and selects with
// explicit_selection have no default and may yield nothing.
std::optional<std::size_t> InputState::selected_index(NodeId select) const {
  const snapshot::Snapshot& snap = routed();
  const auto options = snap.options(select);
  if (auto it = selected_overrides.find(select); it != selected_overrides.end()) {
    // An override that holds no index, or one past the end of the present list, is passed over.
    // Index 4 with three options left falls through to the attributes.
    if (it->second.value && *it->second.value < options.size()) return it->second.value;
  }
  // Searching from the end lets the last selected option win: with options 1 and 3 marked, the
  // result is 3. The test runs before the decrement, so the unsigned index never wraps inside the
  // body.
  for (std::size_t i = options.size(); i-- > 0;) {
    if (options[i].selected) return i;
  }
  const ElementInfo* info = snap.get(select);
  if (options.empty() || (info != nullptr && (info->list_box || info->explicit_selection))) return std::nullopt;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (!options[i].disabled) return i;
  }
  // Reached when the list has options but all are disabled. The first one is still the answer, so
  // callers check the option's disabled flag themselves.
  return 0;
}

// A recorded selection replaces the selected attributes as a whole, so an empty recorded set means
// nothing is selected, not a return to the attributes.
std::set<NodeId> InputState::multi_selected(NodeId select) const {
  if (auto it = multi_selections.find(select); it != multi_selections.end()) return it->second.selected;
  std::set<NodeId> selected;
  for (const auto& o : routed().options(select)) {
    if (o.selected) selected.insert(o.node);
  }
  return selected;
}

void InputState::choose(NodeId select, std::size_t index) {
  const snapshot::Snapshot& snap = routed();
  // The popup closes before the index is checked, so picking the current option or a disabled one
  // still closes the drop-down, though no event follows.
  if (open_select && open_select->first == select) {
    close_popup();
    redraw = true;
  }
  const auto options = snap.options(select);
  if (index >= options.size() || options[index].disabled || selected_index(select) == index) return;
  // base is what the attributes select, found by the same last-one-wins search as in
  // selected_index. It is not the choice currently in effect, which may come from an earlier
  // override.
  std::optional<std::size_t> base;
  for (std::size_t i = options.size(); i-- > 0;) {
    if (options[i].selected) {
      base = i;
      break;
    }
  }
  selected_overrides[select] = StateOverride<std::optional<std::size_t>>{snap.revision(), base, index};
  redraw = true;
  const ElementInfo* info = snap.get(select);
  // With explicit_selection the choice is reported as a MultiChange list holding one value;
  // otherwise it is a plain Change.
  if (info != nullptr && info->explicit_selection) {
    emit(select, ev::MultiChange{{options[index].value}});
  } else {
    emit(select, ev::Change{platform::WipingString(options[index].value)});
  }
}

// Gathers the name and value pairs for Submit in the snapshot's element order, using the user's
// state before the document's. Disabled elements and those without a name contribute nothing.
std::vector<std::pair<std::string, platform::WipingString>> InputState::form_values(NodeId form) const {
  const snapshot::Snapshot& snap = routed();
  std::vector<std::pair<std::string, platform::WipingString>> fields;
  const auto add = [&](const std::string& name, std::string_view value) {
    fields.emplace_back(name, platform::WipingString(value));
  };
  for (NodeId node : snap.info()->order) {
    const ElementInfo& e = snap.info()->elements.at(node);
    if (e.form != form || e.disabled || !e.name || e.name->empty()) continue;
    const std::string& name = *e.name;
    switch (e.control) {
      case Control::Checkbox:
      case Control::Radio:
        if (is_checked(node)) add(name, e.value);
        break;
      case Control::File:
        // A file control with no value is left out, whereas an empty text control is still sent
        // with an empty value.
        if (!e.value.empty()) add(name, e.value);
        break;
      case Control::Text:
      case Control::TextArea: {
        auto buffer = edits.find(node);
        add(name, buffer != edits.end() ? buffer->second.text() : e.value.view());
        break;
      }
      case Control::Range: {
        auto set = range_overrides.find(node);
        add(name, set != range_overrides.end() ? std::string_view(set->second.value) : e.value.view());
        break;
      }
      default: {
        const auto options = snap.options(node);
        // A multiple select adds one pair per selected, enabled option, all under the same name.
        // Otherwise there is at most one pair; the index can be used directly because
        // selected_index keeps it within the same option list.
        if (e.control == Control::Select && e.multiple) {
          const std::set<NodeId> selected = multi_selected(node);
          for (const auto& o : options) {
            if (selected.contains(o.node) && !o.disabled) add(name, o.value);
          }
        } else if (auto index = selected_index(node); index && !options[*index].disabled) {
          add(name, options[*index].value);
        }
        break;
      }
    }
  }
  return fields;
}

void InputState::submit(NodeId form) { emit(form, ev::Submit{form_values(form)}); }

// Turns a pointer position into a value on the step grid. The thumb's centre follows the pointer,
// so the usable travel is the track width less one thumb. With a track at 10, width 110 and thumb
// 10, x = 65 gives (65 - 15) / 100 = 0.5.
void InputState::range_pointer(NodeId node, float x) {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  if (info == nullptr || info->disabled || info->readonly || !info->range) return;
  const std::optional<snapshot::RangeTrack> track = snap.layout().range_track(node);
  if (!track) return;
  const float thumb = std::min(track->thumb_width, track->width);
  const float travel = track->width - thumb;
  // A track no wider than its thumb has no travel, and t is set to 0 to avoid dividing by zero.
  // Mirroring for right-to-left comes after this, so there it becomes 1.
  double t = travel > 0 ? (static_cast<double>(x) - (static_cast<double>(track->x) + thumb / 2.0)) / travel : 0.0;
  if (info->rtl) t = 1.0 - t;
  t = std::clamp(t, 0.0, 1.0);
  const slider::RangeSpec& spec = *info->range;
  // last is the highest whole step that fits. For 0 to 11 in steps of 3 it is 3; the far end
  // rounds 3.67 up to 4, and the min below brings it back to 3, giving 9 instead of 12.
  const std::int64_t last = (spec.max - spec.min) / spec.step;
  const auto steps = static_cast<std::int64_t>(
      std::round(t * static_cast<double>(spec.max - spec.min) / static_cast<double>(spec.step)));
  range_set(node, *info, spec.min + std::min(steps, last) * spec.step);
}

void InputState::range_set(NodeId node, const ElementInfo& info, std::int64_t value) {
  if (!info.range) return;
  const snapshot::Snapshot& snap = routed();
  auto existing = range_overrides.find(node);
  const std::string_view current_text = existing != range_overrides.end() ? std::string_view(existing->second.value)
                                                                          : info.value.view();
  // Compares parsed values, not texts, so a drag that stays within one step writes no override and
  // emits no Change.
  if (slider::RangeSpec::value(*info.range, current_text) == value) return;
  std::string text = slider::RangeSpec::format(*info.range, value);
  range_overrides[node] = RangeOverride{text, info.value_stamp, snap.revision()};
  emit(node, ev::Change{platform::WipingString(text)});
  redraw = true;
}

}  // namespace ulvo::input
