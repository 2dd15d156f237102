// The end of a frame: the frame just laid out becomes the reference for input. Every piece of
// interaction state is checked against the new snapshot; what no longer applies is dropped for
// good, focus moves where the document now asks for it, and the events this causes are queued.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "routing.hpp"
#include "style/text.hpp"
#include "ulvo/layout/finish.hpp"

namespace ulvo::input {

namespace ev = document::event;
using document::Document;
using routing::Control;
using routing::ElementInfo;

namespace {

// The elements of the document that carry an id, for looking one up when it is unique.
class UniqueIds {
 public:
  // The keys are views of attribute text, so the index must not outlive the document or a change
  // to it. A repeated id is marked instead of erased; erasing it would let a third element with
  // that id pass as unique.
  explicit UniqueIds(const Document& document) {
    if (!document.root()) return;
    auto walk = document.walk_from(*document.root());
    while (auto id = walk.next()) {
      auto value = document.attribute(*id, "id");
      if (!value) continue;
      auto [it, fresh] = ids_.try_emplace(*value, Entry{*id, false});
      if (!fresh) it->second.shared = true;
    }
  }
  std::optional<NodeId> find(std::string_view value) const {
    if (value.empty()) return std::nullopt;
    auto it = ids_.find(value);
    // A shared id is treated like a missing one, so focus does not go to an arbitrary element
    // among several.
    if (it == ids_.end() || it->second.shared) return std::nullopt;
    return it->second.node;
  }

 private:
  struct Entry {
    NodeId node;
    bool shared = false;
  };
  std::unordered_map<std::string_view, Entry> ids_;
};

// The elements of the document carrying focus-target, with its value, in pre-order.
std::vector<std::pair<NodeId, std::string_view>> focus_target_elements(const Document& document) {
  // The values are views into the document. after_render turns them into strings before it keeps
  // them for the next frame.
  std::vector<std::pair<NodeId, std::string_view>> found;
  if (!document.root()) return found;
  auto walk = document.walk_from(*document.root());
  while (auto id = walk.next()) {
    if (auto value = document.attribute(*id, "focus-target")) found.emplace_back(*id, *value);
  }
  return found;
}

TextInputHint hint_of(const Document& document, NodeId node, Control control) {
  if (control == Control::TextArea) return TextInputHint::Multiline;
  const std::optional<std::string_view> raw = document.attribute(node, "type");
  if (!raw) return TextInputHint::Text;
  // Case and surrounding space do not matter, so " EMail " gives Email. A type not listed below
  // gives Text.
  const std::string type = style::text::lower_ascii(style::text::trim(*raw));
  if (type == "password") return TextInputHint::Password;
  if (type == "email") return TextInputHint::Email;
  if (type == "number") return TextInputHint::Number;
  if (type == "url") return TextInputHint::Url;
  if (type == "search") return TextInputHint::Search;
  if (type == "tel") return TextInputHint::Tel;
  return TextInputHint::Text;
}

// An element missing on either side counts as different, which ends the tracking of a button that
// was removed.
bool same_info(const ElementInfo* a, const ElementInfo* b) {
  return a != nullptr && b != nullptr && a->disabled == b->disabled && a->readonly == b->readonly &&
         a->value_stamp == b->value_stamp;
}

}  // namespace

// The previous snapshot is kept until the end so that old and new can be compared. Focus is
// settled in stages: loss, modal roots, anchored popups, then focus targets. Each stage sees the
// result of the one before and may move focus again, so their order decides who wins.
void InputState::after_render(const Document& document, std::shared_ptr<const layout::LayoutTree> layout,
                              std::uint64_t serial) {
  std::optional<snapshot::Snapshot> old = std::move(snapshot);
  // Moving out of an optional leaves it holding a moved-from value, so it is emptied explicitly.
  snapshot.reset();
  const bool had_old = old.has_value();
  // Node ids mean something only within one document. This guards the lookups of live elements in
  // the old snapshot.
  const bool old_same_as_live = had_old && old->document() == document.instance();

  // Focus containers: the focus-target elements that held the focused element.
  const std::vector<std::pair<NodeId, std::string_view>> target_elements = focus_target_elements(document);
  // Asked of the old snapshot, because the focused element may be gone or elsewhere in the new
  // one. The focus-target step further down uses the answer.
  std::vector<NodeId> containers;
  if (focus && old_same_as_live) {
    for (const auto& [element, value] : target_elements) {
      if (old->is_within(*focus, element)) containers.push_back(element);
    }
  }

  // The new snapshot. A frame that kept the previous layout tree keeps its table slot, so the
  // table is reused while document and revision stay; a tree laid out anew may have boxes the
  // old table did not see.
  const bool same_tree = had_old && old->layout().tree() == layout.get();
  // The layout pointer is given away here, so the comparison with the old tree has to come first.
  auto frame = std::make_unique<snapshot::LayoutFrame>(std::move(layout));
  if (same_tree) frame->table_slot() = old->layout().table_slot();
  snapshot = snapshot::Snapshot::build(document, std::move(frame));
  const snapshot::Snapshot& snap = *snapshot;
  const layout::LayoutTree& tree = snap.tree();
  const bool same = had_old && old->document() == snap.document();

  if (button_tracking) {
    const ButtonTracking& t = *button_tracking;
    // Tracking goes on only if the container still yields the same pair and key, and both buttons
    // have unchanged state and value stamp. The old snapshot is read only while keep holds, which
    // implies that there is one.
    bool keep = same && tracking_pair(snap, t.container) == t.pair && snap.get(t.container)->tracking_key == t.key;
    for (NodeId b : {t.pair.first, t.pair.second}) keep = keep && same_info(old->get(b), snap.get(b));
    if (!keep) cancel_button_tracking();
  }

  if (ui_capture) {
    const ElementInfo* e = snap.get(*ui_capture);
    // Having no previous snapshot is no reason to end the capture; a change of document is.
    const bool keep = e != nullptr && e->pointer_capture && focus::candidate(e) &&
                      snapshot::displayed(tree, *ui_capture) && focus::outside_inert(snap, *ui_capture) &&
                      (!had_old || same) && focus::inside_modal(snap, *ui_capture) &&
                      !canvas_capture_lost(snap, had_old ? &*old : nullptr, *ui_capture);
    if (!keep) cancel_ui_capture();
  }

  // Focus and where Tab starts from.
  const bool lost = focus && ((had_old && !same) || !focus::eligible_unscoped(snap, *focus, true));
  if (had_old && !same) {
    nav_start.reset();
    nav_start_after = false;
  } else if (had_old && (nav_start || lost)) {
    // Without a nav_start this branch is reached only through `lost`, so focus is set and can be
    // read.
    const NodeId c = nav_start ? *nav_start : *focus;
    const auto usable = [&](NodeId n) {
      return focus::eligible_unscoped(snap, n, false) && focus::inside_modal(snap, n);
    };
    if (usable(c)) {
      nav_start = c;
    } else {
      nav_start_after = true;
      nav_start.reset();
      // Looks backwards through the old order for the nearest element still usable in the new
      // snapshot. With A, B, C, D, where C was removed and B is now disabled, the start becomes A.
      // If C was not in the old order, or nothing before it is usable, nav_start stays empty.
      const std::vector<NodeId>& order = old->info()->order;
      const auto at = std::find(order.begin(), order.end(), c);
      for (auto it = at; at != order.end() && it != order.begin();) {
        --it;
        if (usable(*it)) {
          nav_start = *it;
          break;
        }
      }
    }
  }

  if (pressed && snap.get(*pressed) == nullptr) pressed.reset();
  // The pointer may rest while the layout moves under it, so what it is over is found again after
  // each frame.
  hovered = pointer ? layout::hit_test(tree, pointer->first, pointer->second) : std::nullopt;

  routing::keep_if(edits, [&](NodeId node, edit::EditBuffer& buffer) {
    const ElementInfo* e = snap.get(node);
    if (e == nullptr || !routing::is_text(*e)) return false;
    // sync decides whether the document's value replaces the typed text, by the stamp of the node
    // and the revision.
    buffer.sync(e->value.view(), document.stamp(node), document.revision());
    return true;
  });
  // An override lasts while the checked attribute is still the one it was made against. Once the
  // document changes the attribute, the document wins.
  routing::keep_if(checked_overrides, [&](NodeId node, const CheckedOverride& o) {
    const ElementInfo* e = snap.get(node);
    return e != nullptr && (e->control == Control::Checkbox || e->control == Control::Radio) &&
           e->checked_attr == o.base;
  });

  scroll_offsets.clear();
  textarea_generations.clear();
  for (const auto& [node, info] : tree.scroll_infos) {
    scroll_offsets[node] = info.offset;
    const ElementInfo* e = snap.get(node);
    if (e != nullptr && e->control == Control::TextArea) {
      // Notes which state of the text the offset belongs to. control_state compares it and holds
      // back the offset if the text was edited since.
      auto buffer = edits.find(node);
      textarea_generations[node] = buffer != edits.end() ? buffer->second.generation() : 0;
    }
  }

  if (scrollbar_drag && tree.scroll_info(scrollbar_drag->node) == nullptr) scrollbar_drag.reset();
  if (text_drag && snap.get(*text_drag) == nullptr) text_drag.reset();
  if (last_press && snap.get(last_press->node) == nullptr) last_press.reset();

  routing::keep_if(open_overrides, [&](NodeId node, auto&) { return snap.get(node) != nullptr; });
  routing::keep_if(selected_overrides, [&](NodeId node, auto&) { return snap.get(node) != nullptr; });
  routing::keep_if(multi_selections, [&](NodeId node, auto&) {
    const ElementInfo* e = snap.get(node);
    return e != nullptr && e->multiple;
  });
  routing::keep_if(list_scroll, [&](NodeId node, auto&) {
    const ElementInfo* e = snap.get(node);
    return e != nullptr && e->list_box;
  });
  // Dragging or pressing in a list ends when the list is no longer usable, or when a modal element
  // now shuts it out.
  const auto list_usable = [&](NodeId node) {
    const ElementInfo* e = snap.get(node);
    return e != nullptr && e->list_box && focus::candidate(e) && focus::inside_modal(snap, node);
  };
  if (list_thumb_drag && !list_usable(list_thumb_drag->first)) list_thumb_drag.reset();
  if (list_press && !list_usable(list_press->first)) list_press.reset();

  std::vector<NodeId> new_modal_roots;
  for (layout::BoxIndex index : tree.top_layer) {
    if (auto node = routing::box_node(tree, index)) new_modal_roots.push_back(*node);
  }

  if (range_drag) {
    const ElementInfo* e = snap.get(*range_drag);
    if (!focus::candidate(e) || e->readonly || e->control != Control::Range || !e->range) {
      // The press capture belongs to the drag and has to end with it.
      range_drag.reset();
      press_capture.reset();
    }
  }

  routing::keep_if(scrollbar_deadlines, [&](NodeId node, double) { return tree.scroll_info(node) != nullptr; });
  if (hovered_scrollbar && tree.scroll_info(*hovered_scrollbar) == nullptr) hovered_scrollbar.reset();

  // The new snapshot is in place: the overlay bar under the pointer that shows while hovered.
  const std::optional<NodeId> hover_bar = pointer ? hover_scrollbar_at(pointer->first, pointer->second) : std::nullopt;
  if (hover_bar) {
    // Redraws only when the bar under the pointer is another one than before, so a resting pointer
    // does not cause a redraw each frame.
    if (hovered_scrollbar != hover_bar) redraw = true;
    hovered_scrollbar = hover_bar;
  } else if (hovered_scrollbar) {
    hovered_scrollbar.reset();
    redraw = true;
  }

  if (lost) {
    // The node is saved before focus is cleared, as the event has to name it. Clearing before the
    // modal step also keeps a lost element from being remembered as the place to return to.
    const NodeId was = *focus;
    focus.reset();
    focus_visible = false;
    emit(was, ev::Blur{});
  }

  if (open_select) {
    const NodeId select = open_select->first;
    const ElementInfo* e = snap.get(select);
    const auto options = snap.options(select);
    if (focus == select && !options.empty() && focus::candidate(e) && !e->list_box) {
      // Options may have been removed while the popup was open: index 4 with three options left
      // becomes 2. The list is known to be non-empty here, so the subtraction cannot wrap.
      open_select->second = std::min(open_select->second, options.size() - 1);
    } else {
      close_popup();
    }
  }

  if (!new_modal_roots.empty() &&
      std::find(modal_roots.begin(), modal_roots.end(), new_modal_roots.back()) == modal_roots.end()) {
    // Saved only when the first modal opens. If button X opens A and A opens B, X stays
    // remembered; closing B alone does not restore it, only the end of the last modal does.
    if (modal_roots.empty()) focus_before_modal = focus;
    const NodeId root = new_modal_roots.back();
    std::optional<NodeId> first;
    // The first tab stop inside the root gets focus, not the root itself. With none inside, focus
    // is set to nothing, so it does not stay behind the modal.
    for (NodeId node : snap.info()->order) {
      if (node != root && snap.is_within(node, root) && selection_tab_stop(node)) {
        first = node;
        break;
      }
    }
    set_focus_with(first, false, true);
  } else if (new_modal_roots.empty() && !modal_roots.empty()) {
    const std::optional<NodeId> saved = focus_before_modal;
    focus_before_modal.reset();
    // The saved element gets focus back only if nothing else has it and it can still take it.
    if (!focus && saved && focus::candidate(snap.get(*saved))) set_focus_with(saved, false, true);
  }
  // Stored after both comparisons above, which need the roots of the previous frame.
  modal_roots = std::move(new_modal_roots);

  if (svg_capture) {
    if (svg_capture->document == snap.document() && svg_eligible(svg_capture->node)) {
      // A capture that goes on is moved to the new frame, so later events carry the current
      // revision and serial.
      svg_capture->revision = snap.revision();
      svg_capture->geometry_serial = serial;
    } else {
      ev::Pointer cancel;
      cancel.phase = 3;
      std::tie(cancel.x, cancel.y) = pointer.value_or(std::pair(0.0f, 0.0f));
      cancel.modifiers = modifiers;
      // The cancel event goes out with the revision and serial the capture last had, because it
      // ends a gesture that belongs to that frame.
      cancel.geometry_serial = svg_capture->geometry_serial;
      events.push({cancel, svg_capture->revision, svg_capture->node});
      svg_capture.reset();
      pressed.reset();
      pressed_buttons = 0;
    }
  }
  frame_geometry_serial = serial;

  // Built once per frame and shared by the popup, focus-target and combo box lookups below.
  const UniqueIds ids(document);

  // Anchored popups: focus follows the topmost one as it opens, and returns as it closes.
  std::optional<TopAnchored> top;
  if (!tree.anchored.empty()) {
    // The last anchored entry is the topmost, and only a change of that one moves focus below.
    const auto& last = tree.anchored.back();
    if (auto popup = routing::box_node(tree, last.box_index)) top = TopAnchored{*popup, last.anchor, last.kind};
  }
  const auto same_top = [](const std::optional<TopAnchored>& a, const std::optional<TopAnchored>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->popup == b->popup && a->anchor == b->anchor && a->kind == b->kind;
  };
  if (!same_top(top, top_anchored)) {
    // True when an anchor of the earlier chain lies inside the popup now on top. This happens when
    // a submenu closes and the menu holding its anchor is on top again.
    const bool chain_hit = top && std::any_of(chain_anchors.begin(), chain_anchors.end(),
                                              [&](NodeId a) { return snap.is_within(a, top->popup); });
    // Focus leaves the popup that was on top only if it was inside it or nowhere; focus the user
    // has moved elsewhere stays.
    if (top_anchored && (!focus || snap.is_within(*focus, top_anchored->popup))) {
      std::optional<NodeId> back;
      // The first anchor of the old chain that can still take focus is used, then the old popup's
      // own anchor. One outside the current modal is given up, and focus is then set to nothing.
      for (NodeId a : chain_anchors) {
        if (focus::candidate(snap.get(a))) {
          back = a;
          break;
        }
      }
      if (!back && focus::candidate(snap.get(top_anchored->anchor))) back = top_anchored->anchor;
      if (back && !focus::inside_modal(snap, *back)) back.reset();
      set_focus_with(back, false, true);
    }
    if (top) {
      const NodeId popup = top->popup;
      std::optional<NodeId> target;
      const auto first_stop = [&]() -> std::optional<NodeId> {
        for (NodeId node : snap.info()->order) {
          if (snap.is_within(node, popup) && selection_tab_stop(node)) return node;
        }
        return std::nullopt;
      };
      if (top->kind == 0) {
        // Focus already on a usable element in the popup is kept, so a popup that comes back on
        // top does not jump to its first stop.
        if (focus && snap.is_within(*focus, popup) && focus::candidate(snap.get(*focus))) target = focus;
        else target = first_stop();
      } else if (top->kind == 1) {
        // For this kind the keyboard stays with the anchor instead of entering the popup. The
        // combo box step below looks for a popup of the same kind anchored to the focused element.
        if (focus::candidate(snap.get(top->anchor))) target = top->anchor;
      } else {
        // A focus-target inside the popup comes before its first tab stop, provided its id is
        // unique and names a displayed element within the one carrying it.
        for (const auto& [element, value] : target_elements) {
          if (!snap.is_within(element, popup)) continue;
          const std::optional<NodeId> t = ids.find(value);
          if (t && snap.is_within(*t, element) && focus::candidate(snap.get(*t)) && snapshot::displayed(tree, *t)) {
            target = t;
            break;
          }
        }
        if (!target) target = first_stop();
      }
      // A popup that is merely on top again does not pull focus away from an element outside it.
      if (!(chain_hit && focus && !snap.is_within(*focus, popup))) set_focus_with(target, top->kind != 1, true);
    }
    // Recorded for the next change of the top popup, when these popups may no longer be in the
    // layout.
    chain_anchors.clear();
    for (const TopAnchored& entry : anchored_chain()) chain_anchors.push_back(entry.anchor);
    top_anchored = top;
  }

  // Focus targets: a focus-target that changed moves focus inside the container holding it, or
  // into its container when nothing holds focus (so that replacing the focused control, or
  // showing the first one, leaves the keyboard somewhere).
  decltype(focus_targets) table;
  // The table is built anew, so entries of removed elements disappear. Its key includes the
  // document instance, so an equal node id in another document counts as new.
  for (const auto& [element, value] : target_elements) {
    const auto key = std::pair(document.instance(), element);
    auto it = focus_targets.find(key);
    const bool changed = it == focus_targets.end() || it->second != value;
    table.emplace(key, std::string(value));
    if (!changed) continue;
    // The containers noted before the new snapshot cover a focused control that was replaced and
    // can no longer be found inside its element.
    const bool holds = !focus || std::find(containers.begin(), containers.end(), element) != containers.end() ||
                       snap.is_within(*focus, element);
    if (!holds) continue;
    const std::optional<NodeId> t = ids.find(value);
    if (t && snap.is_within(*t, element) && focus::candidate(snap.get(*t)) && snapshot::displayed(tree, *t) &&
        focus::inside_modal(snap, *t)) {
      // Pre-order puts an outer container before those nested in it, so when both changed and hold
      // focus, the nested one is applied last and wins.
      set_focus_with(t, keyboard_modality != false, true);
    }
  }
  focus_targets = std::move(table);

  // The active option of a suggestion list shown for the focused combo box.
  std::optional<std::tuple<std::uint64_t, NodeId, NodeId>> descendant;
  if (focus) {
    const auto attr = [&](NodeId n, std::string_view name) { return document.attribute(n, name); };
    const auto is = [&](NodeId n, std::string_view name, std::string_view value) { return attr(n, name) == value; };
    const NodeId f = *focus;
    if (is(f, "role", "combobox") && is(f, "aria-expanded", "true")) {
      const std::optional<NodeId> list = ids.find(attr(f, "aria-controls").value_or(""));
      const std::optional<NodeId> option = ids.find(attr(f, "aria-activedescendant").value_or(""));
      const ElementInfo* o = option ? snap.get(*option) : nullptr;
      bool shown = false;
      if (list && o != nullptr) {
        // It is not enough that the list exists: it has to be the popup now laid out and anchored
        // to the focused combo box.
        for (const auto& popup : tree.anchored) {
          shown = shown || (popup.kind == 1 && popup.anchor == f && routing::box_node(tree, popup.box_index) == list);
        }
      }
      if (shown && is(*list, "role", "listbox") && is(*option, "role", "option") &&
          snapshot::displayed(tree, *option) && snap.is_within(*option, *list) && o->rendered && !o->disabled) {
        descendant = std::tuple(snap.document(), f, *option);
      }
    }
  }
  // Scrolls only when the option changes. Doing so each frame would undo the user's own scrolling
  // of the list.
  if (descendant && descendant != active_descendant) scroll_into_view(std::get<2>(*descendant));
  active_descendant = descendant;

  // Text ranges whose nodes left the document or the layout.
  const auto valid = [&](const range::TextRange& r) {
    // Both ends must still be in the document and have a box or text box; a range with one end
    // gone is dropped whole.
    const auto placed = [&](NodeId n) {
      return document.node(n) != nullptr && (tree.box_of.contains(n) || tree.text_box_of.contains(n));
    };
    return placed(r.anchor_node) && placed(r.focus_node);
  };
  if (document_selection && !valid(*document_selection)) {
    if (!document_selection->collapsed()) redraw = true;
    document_selection.reset();
    document_dragging = false;
  }
  const auto prune = [&](std::vector<range::TextRange>& ranges, std::optional<std::size_t>& current) {
    std::vector<range::TextRange> kept;
    std::optional<std::size_t> moved;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (!valid(ranges[i])) continue;
      // The current index follows its range. With three ranges, current 2 and the first one
      // dropped, it becomes 1. If the current range itself is dropped, it becomes empty.
      if (current == i) moved = kept.size();
      kept.push_back(ranges[i]);
    }
    const bool changed = kept.size() != ranges.size();
    ranges = std::move(kept);
    current = moved;
    return changed;
  };
  if (prune(highlights, current_highlight)) redraw = true;
  routing::keep_if(editable_ranges, [&](NodeId node, std::pair<std::vector<range::TextRange>, std::size_t>& entry) {
    std::optional<std::size_t> index = entry.second;
    if (prune(entry.first, index)) redraw = true;
    // An editable element needs some index, so losing the current range falls back to the first
    // one.
    entry.second = index.value_or(0);
    const ElementInfo* e = snap.get(node);
    const bool keep = e != nullptr && e->editable != 0 && !entry.first.empty();
    if (!keep) redraw = true;
    return keep;
  });

  if (press_capture) {
    const ElementInfo* e = snap.get(*press_capture);
    if (e == nullptr || e->editable == 0) press_capture.reset();
  }
  pending_scrolls.clear();
  rebuild_pseudo();

  const auto hints_key = std::tuple(snap.info()->root, document.revision(), snap.info()->elements.size());
  // Filling the table visits the whole order, so it is done again only when the root, the revision
  // or the number of elements differs.
  if (input_hints_key != hints_key) {
    input_hints_key = hints_key;
    input_hints.clear();
    for (NodeId node : snap.info()->order) {
      const ElementInfo& e = snap.info()->elements.at(node);
      const document::Node* live = document.node(node);
      // Read-only and disabled fields get no entry. The live node is checked because the hint is
      // read from its attributes.
      if (!routing::is_text(e) || e.readonly || e.disabled || live == nullptr || !live->is_element()) continue;
      input_hints[node] = hint_of(document, node, e.control);
    }
  }
  // Comes last, when focus, the edit buffers and the input hints are settled for this frame.
  track_ime();
}

// Hides scrollbars whose time is over and returns how long until the next one is due, or nothing
// when none is pending. At 10 with deadlines 10.5 and 12 the result is 0.5.
std::optional<double> InputState::advance_time(double at) {
  // A time that is not finite or lies before the current one is ignored, so the clock does not run
  // backwards; the wait is then counted from the time already held.
  if (std::isfinite(at) && at >= now) {
    now = at;
    const std::size_t before = scrollbar_deadlines.size();
    routing::keep_if(scrollbar_deadlines, [&](NodeId, double deadline) { return deadline > now; });
    if (scrollbar_deadlines.size() != before) redraw = true;
  }
  std::optional<double> wait;
  for (const auto& [node, deadline] : scrollbar_deadlines) {
    const double left = std::max(deadline - now, 0.0);
    if (!wait || left < *wait) wait = left;
  }
  return wait;
}

// Gathers what the user has changed into the form layout takes. It may run after the document
// changed but before after_render has dropped what no longer applies, so some entries are checked
// here again.
layout::ControlState InputState::control_state(const Document& document) const {
  layout::ControlState state;
  state.focus = focus;
  if (open_select) state.open_select = layout::OpenSelect{open_select->first, open_select->second};
  state.popup_scroll = popup_scroll;
  // A collapsed selection is only a position and has nothing to mark.
  if (document_selection && !document_selection->collapsed()) state.marks.selection = document_selection;
  state.marks.highlights = highlights;
  state.marks.current = current_highlight;
  if (focus && document.attribute(*focus, "editable")) {
    if (auto it = editable_ranges.find(*focus); it != editable_ranges.end()) state.marks.edit_ranges = it->second.first;
  }
  for (const auto& [node, buffer] : edits) {
    state.edits[node] = layout::TextEdit{platform::WipingString(buffer.text()), buffer.caret(), buffer.anchor()};
  }
  for (const auto& [node, o] : checked_overrides) {
    const document::Node* n = document.node(node);
    if (n == nullptr || !n->is_element()) continue;
    const bool attribute = document.attribute(node, "checked").has_value();
    // The override counts only while the attribute is what it was made against. With base and
    // value both false, an attribute added since gives true.
    state.checked[node] = o.base == attribute ? o.value : attribute;
  }
  // A bar is shown for any of three reasons: its deadline is still pending, the pointer is over
  // it, or it is being dragged.
  for (const auto& [node, deadline] : scrollbar_deadlines) state.bars_shown.insert(node);
  if (hovered_scrollbar) state.bars_shown.insert(*hovered_scrollbar);
  if (scrollbar_drag) state.bars_shown.insert(scrollbar_drag->node);
  for (const auto& [node, offset] : scroll_offsets) {
    if (auto g = textarea_generations.find(node); g != textarea_generations.end()) {
      auto buffer = edits.find(node);
      const std::uint64_t now_generation = buffer != edits.end() ? buffer->second.generation() : 0;
      // The text was edited after this offset was measured, so the offset is left out instead of
      // putting the area back where it was before the edit.
      if (now_generation != g->second) continue;
    }
    state.scroll[node] = offset;
  }
  for (const auto& [node, o] : open_overrides) state.open[node] = o.value;
  for (const auto& [node, o] : selected_overrides) {
    // An override may hold no index; the node then gets no entry.
    if (o.value) state.selected_index[node] = *o.value;
  }
  for (const auto& [node, m] : multi_selections) {
    state.selected[node] = m.selected;
    if (m.active) state.highlighted[node] = *m.active;
  }
  for (const auto& [node, o] : range_overrides) state.values[node] = o.value;
  state.list_scroll = list_scroll;
  return state;
}

}  // namespace ulvo::input
