// Requests of assistive technology: checked against the frame they were made from and the
// actions the node advertises, then performed through the ordinary input operations, so that
// each has the effects and events of the equivalent user input.

#include "routing.hpp"
#include "ulvo/input/edit.hpp"
#include "ulvo/input/state.hpp"

namespace ulvo::input {

namespace {

namespace a11y = ulvo::accessibility;
using a11y::AccessibilityActionKind;
using snapshot::Control;

}  // namespace

void InputState::replace_text(NodeId node, std::string_view text) {
  const auto ime = ime_focus();
  if (!ime || ime->first != node) return;
  TextInputState state;
  state.text.assign(text);
  state.anchor = state.caret = text.size();
  apply_text_input_state(std::move(state));
}

bool InputState::accessibility_action(const document::Document& document, const a11y::AccessibilityRequest& request,
                                      std::uint64_t serial) {
  if (request.document != document.instance() || request.revision != document.revision() || request.serial != serial)
    return false;
  const std::optional<a11y::AccessibilitySnapshot> tree = accessibility_snapshot(document, serial);
  if (!tree) return false;
  const a11y::AccessibilityNode* node = tree->find(request.target);
  if (node == nullptr || !node->accepts(request.action.kind)) return false;
  const NodeId target = request.target;

  switch (request.action.kind) {
    case AccessibilityActionKind::Focus: set_focus_with(target, true, true); break;
    case AccessibilityActionKind::SetValue:
      if (request.action.text.size() > edit::TEXT_LIMIT) return false;
      set_focus_with(target, false, false);
      replace_text(target, request.action.text.view());
      break;
    case AccessibilityActionKind::Dismiss: emit(target, document::event::Dismiss{}); break;
    case AccessibilityActionKind::Click: {
      const snapshot::Snapshot& snap = routed();
      const auto& popup = snap.tree().open_popup;
      std::optional<std::size_t> option;
      if (popup) {
        const auto options = snap.options(popup->node);
        for (std::size_t i = 0; i < options.size(); ++i) {
          if (options[i].node == target) option = i;
        }
      }
      if (option) {
        const NodeId select = popup->node;
        set_focus_with(select, false, false);
        // A multiple select is always a list box, never a drop-down: one option is chosen.
        choose(select, *option);
        break;
      }
      if (node->focusable) set_focus_with(target, false, false);
      const snapshot::ElementInfo* info = snap.get(target);
      if (info != nullptr && (info->control == Control::Checkbox || info->control == Control::Radio)) toggle(target);
      else activate(target);
      break;
    }
  }
  pending_scrolls.clear();
  rebuild_pseudo();
  track_ime();
  return true;
}

}  // namespace ulvo::input
