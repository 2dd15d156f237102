/*
 * Builds the installer window as a document tree and then keeps that tree in step with the
 * window's state by small edits. mount builds everything once and stores the node ids in view_;
 * each later flush runs update, which compares the state and its dirty bits with view_ and
 * inserts, removes or rewrites the blocks that differ. Events come back through dispatch, which
 * matches their target with the stored ids and then changes the state or calls a handler. Optional
 * blocks keep a fixed order on the page, because each is inserted before the next block present.
 * The step list records its own changes, so rows can be matched by key.
 */
#include "installer/gui/window.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "ulvo_reactor/fmt.hpp"

namespace pelmoric_installer::gui::ui::types {

// Finds the common head and tail of the two lists and touches the middle alone. Old [a,b,c] with
// new [a,x,c] gives prefix 1 and suffix 1, so one item is rewritten in place. Old [a,b,c] with new
// [a,b,c,d] gives prefix 3 and suffix 0, so d is spliced in at 3. Returns whether the list
// changed.
bool StepListExt::update_from(ulvo_reactor::list::ListMut<Step> list, std::span<const Step> steps) {
  const auto items = list.items();
  const std::size_t n = items.size();
  const std::size_t m = steps.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && items[prefix] == steps[prefix]) ++prefix;
  // The bounds keep the suffix from overlapping the prefix. With old [a,a] and new [a] the prefix
  // is 1 and the suffix stays 0, so index 1 is removed; counting the last a again would put
  // new_end before prefix and make the subtraction below wrap.
  std::size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && items[n - 1 - suffix] == steps[m - 1 - suffix]) ++suffix;
  // Both sums are needed: when one list is used up, the other may still hold items to remove or
  // insert.
  if (prefix + suffix == n && prefix + suffix == m) return false;

  const std::size_t old_end = n - suffix;
  const std::size_t new_end = m - suffix;
  // As many new items as old ones in the middle: they are assigned field by field, so the mark of
  // an item names what changed and its row can keep its nodes.
  if (old_end - prefix == new_end - prefix) {
    bool any = false;
    for (std::size_t i = prefix; i < old_end; ++i) {
      Step& item = list.at(i);
      const Step& step = steps[i];
      // An item in the middle can be equal after all: from [a,b,c] to [x,b,z] the item b ends with
      // no bits.
      std::uint64_t bits = 0;
      if (item.key != step.key) {
        item.key = step.key;
        bits |= STEP_KEY;
      }
      if (item.text != step.text) {
        item.text = step.text;
        bits |= STEP_TEXT;
      }
      if (item.done != step.done) {
        item.done = step.done;
        bits |= STEP_DONE;
      }
      list.mark(i, bits);
      any = any || bits != 0;
    }
    return any;
  }
  // The counts differ, so the old range from prefix up to old_end is replaced as a whole, with no
  // bits per field.
  list.splice(prefix, old_end, steps.subspan(prefix, new_end - prefix));
  return true;
}

}  // namespace pelmoric_installer::gui::ui::types

namespace pelmoric_installer::gui::ui::window {

using ulvo_reactor::Cx;

// The kit rules ask for data-uc or data-uh beside the class, so an element built without those
// attributes misses them. The checkbox input is laid over its control at full size, which puts it
// on top of the drawn box.
std::string_view stylesheet() {
  // The page's scroll bar thumb takes the muted text colour: the default, half the text colour,
  // stands out from its track by less than the 3:1 a control needs.
  static constexpr std::string_view sheet =
    ".window { height: 100vh; overflow-y: auto; background-color: var(--kit-bg); color: var(--kit-fg); font-size: var(--kit-fs-body); -ulvo-scrollbar-thumb-color: var(--kit-fg-muted); }\n"
    ".page { min-height: 100vh; display: flex; flex-direction: column; gap: 16px; padding: 28px; }\n"
    ".head { display: flex; align-items: flex-start; gap: 16px; }\n"
    ".head__text { display: flex; flex-direction: column; gap: 6px; flex-shrink: 1; }\n"
    ".head__text h1 { font-size: 20px; font-weight: bold; }\n"
    ".mark { width: 52px; height: 52px; line-height: 52px; flex-shrink: 0; border-radius: 14px; background-color: var(--kit-btn1-bg); color: #ffffff; font-size: 26px; font-weight: bold; text-align: center; }\n"
    ".muted { color: var(--kit-fg-muted); }\n"
    ".small { font-size: var(--kit-fs-small); }\n"
    ".steps { display: flex; flex-direction: column; gap: 6px; }\n"
    ".step { color: var(--kit-fg-muted); }\n"
    ".step--done { color: var(--kit-fg); }\n"
    ".grow { flex-grow: 1; }\n"
    ".actions { display: flex; justify-content: flex-end; gap: 10px; }\n"
    "[data-uh=\"kit-checkbox\"] { display: inline-block; position: relative; }\n"
    ".check__row[data-uc=\"kit-checkbox\"] { display: flex; flex-direction: row; align-items: center; }\n"
    ".check__box[data-uc=\"kit-checkbox\"] { display: flex; align-items: center; justify-content: center; flex-shrink: 0; }\n"
    ".check__input[data-uc=\"kit-checkbox\"] { display: block; position: absolute; left: 0; top: 0; width: 100%; height: 100%; margin: 0; }\n"
    ".check__control[data-uc=\"kit-checkbox\"] { display: inline-block; position: relative; flex-shrink: 0; }\n"
    "[data-uh=\"kit-alert\"] { display: flex; flex-direction: row; align-items: flex-start; width: 100%; }\n"
    ".alert__content[data-uc=\"kit-alert\"] { display: flex; flex-direction: column; flex-grow: 1; min-width: 0; }\n"
    ".alert__tone[data-uc=\"kit-alert\"], .alert__title[data-uc=\"kit-alert\"], .alert__body[data-uc=\"kit-alert\"] { display: block; }\n"
    ".alert__body[data-uc=\"kit-alert\"] { white-space: pre-wrap; }\n"
    ".alert__actions[data-uc=\"kit-alert\"] { display: flex; flex-direction: row; flex-wrap: wrap; align-items: center; }\n"
    ".alert__dismiss[data-uc=\"kit-alert\"] { display: block; flex-shrink: 0; }\n";
  // The view points into a string literal, so it stays valid for the whole run.
  return sheet;
}

namespace {

// A step row is written with one of these, chosen by done: "Done: Downloading demo 1.0". The
// choice is made at run time, so the calls use fmt::runtime and a bad placeholder would throw
// instead of failing the build.
constexpr std::string_view WORKING = "Working: {}";
constexpr std::string_view DONE = "Done: {}";

// An element of a kit component: its classes, then the component it belongs to.
NodeId kit_part(Cx& cx, std::string_view tag, std::string_view classes, std::string_view component) {
  const NodeId node = cx.element(tag);
  cx.attr(node, "class", classes);
  cx.attr(node, "data-uc", component);
  return node;
}

// Adds a text node of a line break and spaces: 4 gives a line break and four spaces. The count
// must not be negative, since the cast would turn it into a huge length.
void indent(Cx& cx, NodeId parent, int spaces) {
  cx.append(parent, cx.text("\n" + std::string(static_cast<std::size_t>(spaces), ' ')));
}

// An element with a class holding one text node; not yet placed.
TextBlock text_element(Cx& cx, std::string_view tag, std::string_view classes, std::string_view text) {
  const NodeId top = cx.element(tag);
  cx.attr(top, "class", classes);
  const NodeId node = cx.text(text);
  cx.append(top, node);
  return {top, node};
}

// A notice of the kit's alert: "Success" or "Error", then the text; not yet placed.
TextBlock notice(Cx& cx, bool success, std::string_view text) {
  const NodeId alert = cx.element("div");
  cx.attr(alert, "class", success ? "alert alert--success" : "alert alert--danger");
  // An error is announced at once, a success when the user is idle.
  cx.attr(alert, "role", success ? "status" : "alert");
  cx.attr(alert, "aria-live", "polite");
  cx.attr(alert, "data-uc", "kit-alert");
  cx.attr(alert, "data-uh", "kit-alert");
  const NodeId content = kit_part(cx, "div", "alert__content", "kit-alert");
  cx.append(alert, content);
  indent(cx, content, 4);
  const NodeId tone = kit_part(cx, "strong", "alert__tone", "kit-alert");
  cx.append(tone, cx.text(success ? "Success" : "Error"));
  cx.append(content, tone);
  const NodeId body = kit_part(cx, "div", "alert__body", "kit-alert");
  // This node is returned beside the alert, so a new message replaces the text alone and the
  // "Success" or "Error" above it stays.
  const NodeId node = cx.text(text);
  cx.append(body, node);
  cx.append(content, body);
  return {alert, node};
}

// A kit button; returns the button and its label's text node. Not yet placed.
std::pair<NodeId, NodeId> button(Cx& cx, std::string_view id, std::string_view classes, bool pending,
                                 std::string_view label) {
  const NodeId node = cx.element("button");
  cx.attr(node, "type", "button");
  cx.attr(node, "aria-label", "");
  cx.attr(node, "id", id);
  cx.attr(node, "class", classes);
  // The mere presence of disabled turns a button off, whatever its value, so it is left out for an
  // active button. aria-busy is different and needs its value spelled out.
  if (pending) cx.attr(node, "disabled", "");
  cx.attr(node, "aria-busy", pending ? "true" : "false");
  cx.attr(node, "aria-describedby", "");
  cx.attr(node, "data-uc", "kit-button");
  cx.attr(node, "data-uh", "kit-button");
  const NodeId span = kit_part(cx, "span", "btn__label", "kit-button");
  const NodeId text = cx.text(label);
  cx.append(span, text);
  cx.append(node, span);
  return {node, text};
}

// Exactly one of check--on and check--off applies at a time. The full class string is built anew
// for each change, so the old state cannot linger in the attribute.
std::string check_class(bool checked) {
  std::string classes = "check checkbox";
  ulvo_reactor::fmt::toggle_class(classes, "check--on", checked);
  ulvo_reactor::fmt::toggle_class(classes, "check--off", !checked);
  return classes;
}

// Shared by the first build and by update_checkbox, so a label that appears later has the same
// shape as one made with the checkbox.
TextBlock check_label(Cx& cx, std::string_view text) {
  const NodeId span = kit_part(cx, "span", "check__label", "kit-checkbox");
  cx.attr(span, "role", "none");
  const NodeId node = cx.text(text);
  cx.append(span, node);
  return {span, node};
}

// The PATH checkbox, not yet placed.
Checkbox checkbox(Cx& cx, const State& state) {
  // The label names the checkbox; it and the spans around the box are layout only, so the text
  // reaches assistive technology once, as the checkbox's name.
  const NodeId label = kit_part(cx, "label", check_class(state.path_checked), "kit-checkbox");
  cx.attr(label, "data-uh", "kit-checkbox");
  cx.attr(label, "role", "none");
  const NodeId row = kit_part(cx, "span", "check__row", "kit-checkbox");
  cx.attr(row, "role", "none");
  cx.append(label, row);
  indent(cx, row, 4);
  const NodeId control = kit_part(cx, "span", "check__control", "kit-checkbox");
  cx.attr(control, "role", "none");
  cx.append(row, control);
  const NodeId box = kit_part(cx, "span", "check__box", "kit-checkbox");
  cx.attr(box, "role", "none");
  cx.append(control, box);
  // Both ticks go into the tree, told apart by class and source. The empty alt marks them as
  // decoration, so they add nothing to the checkbox's name.
  for (const bool light : {true, false}) {
    const NodeId img = cx.element("img");
    cx.attr(img, "class", light ? "check__tick check__tick--light" : "check__tick check__tick--dark");
    cx.attr(img, "src", light ? "kit-tick-light" : "kit-tick-dark");
    cx.attr(img, "alt", "");
    cx.attr(img, "data-uc", "kit-checkbox");
    cx.append(box, img);
  }
  const NodeId input = cx.element("input");
  cx.attr(input, "aria-invalid", "false");
  cx.attr(input, "aria-busy", "false");
  cx.attr(input, "aria-describedby", "");
  cx.attr(input, "class", "check__input");
  cx.attr(input, "type", "checkbox");
  cx.attr(input, "data-uc", "kit-checkbox");
  // Like disabled, checked counts by its presence, so an unticked box has no such attribute.
  if (state.path_checked) cx.attr(input, "checked", "");
  cx.append(control, input);
  // The fourth value records the tick just written to the input; update_checkbox hands it to
  // flag_write later. The label starts out absent and is filled in below if there is text for it.
  Checkbox made{label, row, input, state.path_checked, std::nullopt};
  if (!state.path_label.empty()) {
    made.label_text = check_label(cx, state.path_label);
    cx.append(row, made.label_text->top);
  }
  cx.append(label, cx.text("\n"));
  return made;
}

// A text block shown while `text` is not empty: removed, created before `before` or rewritten.
void text_block(Cx& cx, std::optional<TextBlock>& block, std::string_view text, bool dirty, NodeId parent,
                std::optional<NodeId> before, const auto& make) {
  // Presence is compared first, and dirty matters just for a block that stays. From "" to "x" the
  // block is made from the current text and inserted, from "x" to "y" its text node is rewritten,
  // and from "x" to "" it is removed and forgotten.
  const bool wanted = !text.empty();
  if (block.has_value() != wanted) {
    if (block) cx.remove(block->top);
    block.reset();
    if (wanted) {
      block = make(cx, text);
      cx.insert(parent, block->top, before);
    }
  } else if (block && dirty) {
    cx.set_text(block->text, text);
  }
}

// The button that takes focus when nothing holds it: Close once the install has ended.
std::optional<std::string_view> primary_of(std::uint8_t branch) {
  // This is the id that update_buttons gives the Close button; the two must agree, because the
  // root's focus-target refers to the button by it.
  if (branch == 3) return "close";
  return std::nullopt;
}

// Maps the phase to the set of buttons: 0 has none, 1 has Cancel and Install, 2 has the busy
// button and 3 has Close. A phase not named here counts as ended and gets Close, so a new phase
// that needs other buttons must be added.
std::uint8_t branch_of(std::string_view phase) {
  if (phase == "offer") return 1;
  if (phase == "running") return 2;
  if (phase == "loading") return 0;
  return 3;
}

template <class T>
std::optional<NodeId> top_of(const std::optional<T>& block) {
  // An absent block has no node, which lets the anchor functions go on to the next one. The step
  // list keeps its outer node in div where the other blocks use top, hence the split by type.
  if (!block) return std::nullopt;
  if constexpr (std::is_same_v<T, Steps32>) {
    return block->div;
  } else {
    return block->top;
  }
}

}  // namespace

// --- step rows ------------------------------------------------------------------------------

Row34 If35::create(Cx& cx, const Step& step, NodeId parent, std::optional<NodeId> before) {
  const NodeId p = cx.element("p");
  cx.attr(p, "class", step.done ? "step step--done" : "step");
  cx.attr(p, "role", "listitem");
  const NodeId text = cx.text(fmt::format(fmt::runtime(step.done ? DONE : WORKING), step.text));
  cx.append(p, text);
  cx.insert(parent, p, before);
  // Branch 1 is a finished step and 2 a working one; Row34::update compares against the same
  // numbers.
  return Row34{static_cast<std::uint8_t>(step.done ? 1 : 2), p, text};
}

// Keeps the paragraph while done stays the same. When done flips, both the class and the leading
// word change, so the paragraph is removed and a new one is made at the same place. The row then
// holds the new ids.
void Row34::update(Cx& cx, const Step& step, std::uint64_t mask, NodeId parent, std::optional<NodeId> before) {
  const std::uint8_t wanted = step.done ? 1 : 2;
  if (branch == wanted) {
    // The leading word cannot have changed here, so without the text bit there is nothing to
    // write.
    if ((mask & types::STEP_TEXT) != 0 && text)
      cx.set_text(*text, fmt::format(fmt::runtime(step.done ? DONE : WORKING), step.text));
    return;
  }
  if (p) cx.remove(*p);
  *this = If35::create(cx, step, parent, before);
}

// Matches rows to steps by key, so a step that keeps its key keeps its row. The same call fills an
// empty list and updates a filled one. The callbacks read items by index, so the step list must
// not change while this runs, and clearing the recorded changes is left to the caller.
void flush_for34(Cx& cx, const State& state, Rows& rows, NodeId parent) {
  const auto items = state.steps.items();
  rows.reconcile_by(
      cx, parent, items.size(), [&](std::size_t i) { return items[i].key; }, "steps", state.steps.changes(),
      [&](Cx& c, std::size_t i, NodeId under, std::optional<NodeId> before) {
        return If35::create(c, items[i], under, before);
      },
      [&](Cx& c, Row34& row, std::size_t i, std::uint64_t mask, NodeId under, std::optional<NodeId> before) {
        row.update(c, items[i], mask, under, before);
      });
}

// --- the window -----------------------------------------------------------------------------

Window::Window(ulvo_reactor::Ids ids) : ids_(std::move(ids)) {}

void Window::mount(std::optional<NodeId> parent, std::optional<NodeId> before) {
  (void)ulvo_reactor::mount_pass(flush_, ids_, [&](Cx& cx) { create(cx, parent, before); });
}

void Window::create(Cx& cx, std::optional<NodeId> parent, std::optional<NodeId> before) {
  // A second mount does nothing, since the ids of the first tree are already in view_.
  if (view_) return;
  View v{};
  v.root = cx.element("main");
  cx.attr(v.root, "class", "window");
  cx.attr(v.root, "data-theme", "auto");
  cx.attr(v.root, "data-scheme", "auto");
  cx.attr(v.root, "aria-label", state_.title);
  const NodeId style = cx.element("style");
  cx.append(style, cx.text(stylesheet()));
  cx.append(v.root, style);
  v.page = cx.element("div");
  cx.attr(v.page, "class", "page");
  cx.append(v.root, v.page);

  indent(cx, v.page, 4);
  const NodeId header = cx.element("header");
  cx.attr(header, "class", "head");
  cx.append(v.page, header);
  indent(cx, header, 6);
  const NodeId mark = cx.element("span");
  cx.attr(mark, "class", "mark");
  cx.attr(mark, "aria-hidden", "true");  // the letter tile repeats the heading's first letter
  v.mark_text = cx.text(state_.mark);
  cx.append(mark, v.mark_text);
  cx.append(header, mark);
  indent(cx, header, 6);
  v.head_text = cx.element("div");
  cx.attr(v.head_text, "class", "head__text");
  cx.append(header, v.head_text);
  indent(cx, v.head_text, 8);
  const NodeId h1 = cx.element("h1");
  v.heading_text = cx.text(state_.heading);
  cx.append(h1, v.heading_text);
  cx.append(v.head_text, h1);
  // An empty subtitle gets no element at all, not an empty paragraph; text_block keeps to the same
  // rule in later updates.
  if (!state_.subtitle.empty()) {
    v.subtitle = text_element(cx, "p", "muted", state_.subtitle);
    cx.append(v.head_text, v.subtitle->top);
  }
  indent(cx, header, 4);

  // From here to the spacer the blocks are appended in page order: offer, steps, note, success,
  // failure. The anchor functions walk the same order, so a block moved here must be moved there
  // too.
  if (state_.phase == "offer") {
    Offer16 offer{text_element(cx, "p", "small muted", state_.plan), std::nullopt};
    cx.append(v.page, offer.plan.top);
    if (state_.path_offered) {
      offer.checkbox = checkbox(cx, state_);
      cx.append(v.page, offer.checkbox->label);
    }
    v.offer = std::move(offer);
  }
  if (!state_.steps.empty()) {
    v.steps.emplace();
    v.steps->div = cx.element("div");
    cx.attr(v.steps->div, "class", "steps");
    cx.attr(v.steps->div, "role", "list");
    // The rows are made while the list is still outside the page; with no rows yet, each step gets
    // a new one.
    flush_for34(cx, state_, v.steps->rows, v.steps->div);
    cx.append(v.page, v.steps->div);
  }
  if (!state_.note.empty()) {
    v.note = text_element(cx, "p", "small muted", state_.note);
    cx.append(v.page, v.note->top);
  }
  if (!state_.outcome.empty()) {
    v.success = notice(cx, true, state_.outcome);
    cx.append(v.page, v.success->top);
  }
  if (!state_.error.empty()) {
    v.failure = notice(cx, false, state_.error);
    cx.append(v.page, v.failure->top);
  }
  // The spacer takes the free height and so pushes the footer to the bottom of a short page. It is
  // there in every phase, which makes it the last resort of the anchor functions.
  v.grow = cx.element("div");
  cx.attr(v.grow, "class", "grow");
  cx.attr(v.grow, "aria-hidden", "true");  // an empty spacer
  cx.append(v.page, v.grow);
  indent(cx, v.page, 4);
  v.footer = cx.element("footer");
  cx.attr(v.footer, "class", "actions");
  cx.append(v.page, v.footer);
  indent(cx, v.page, 2);
  cx.append(v.root, cx.text("\n"));
  cx.insert(parent, v.root, before);

  // The view is stored before the buttons are made, because update_buttons reads the footer and
  // the current buttons from it.
  view_ = std::move(v);
  update_buttons(cx);
  // The tree was just built from the whole state, so the marks gathered up to now are spent.
  dirty_ = 0;
  state_.steps.clear_changes();
}

// The anchor functions give the node that a block placed after the named one must go before. Each
// tries the next block and otherwise passes the question on. With no note and no success but a
// failure shown, anchor_after_steps goes through all three and returns the failure's alert; with
// none of them it returns the spacer. They need view_ to be set.
std::optional<NodeId> Window::anchor_after_success() const {
  if (auto top = top_of(view_->failure)) return top;
  return view_->grow;
}

std::optional<NodeId> Window::anchor_after_note() const {
  if (auto top = top_of(view_->success)) return top;
  return anchor_after_success();
}

std::optional<NodeId> Window::anchor_after_steps() const {
  if (auto top = top_of(view_->note)) return top;
  return anchor_after_note();
}

// update_offer asks this before the steps are brought up to date, so the answer may be a list that
// the same pass removes later. It is still in the tree when it is used, and that is enough.
std::optional<NodeId> Window::anchor_after_offer() const {
  if (auto top = top_of(view_->steps)) return top;
  return anchor_after_steps();
}

// Runs down the page from top to bottom. A removed block must be cleared from the view at once,
// since a later anchor would otherwise name a node that is gone. Before the first mount there is
// nothing to update.
void Window::update(Cx& cx) {
  if (!view_) return;
  View& v = *view_;
  if (changed(TITLE)) cx.attr(v.root, "aria-label", state_.title);
  if (changed(MARK)) cx.set_text(v.mark_text, state_.mark);
  if (changed(HEADING)) cx.set_text(v.heading_text, state_.heading);
  // No anchor is given because the subtitle comes last in its parent, after the heading.
  text_block(cx, v.subtitle, state_.subtitle, changed(SUBTITLE), v.head_text, std::nullopt,
             [](Cx& c, std::string_view text) { return text_element(c, "p", "muted", text); });
  update_offer(cx);

  const bool steps_wanted = !state_.steps.empty();
  // A list that appears is built from all steps, so the changed bit is looked at just for a list
  // that was already there and stays.
  if (v.steps.has_value() != steps_wanted) {
    if (v.steps) cx.remove(v.steps->div);
    v.steps.reset();
    if (steps_wanted) {
      v.steps.emplace();
      v.steps->div = cx.element("div");
      cx.attr(v.steps->div, "class", "steps");
      cx.attr(v.steps->div, "role", "list");
      flush_for34(cx, state_, v.steps->rows, v.steps->div);
      cx.insert(v.page, v.steps->div, anchor_after_steps());
    }
  } else if (v.steps && changed(STEPS)) {
    flush_for34(cx, state_, v.steps->rows, v.steps->div);
  }

  // The anchor can be the note's own node, but then the note exists and text_block does not use
  // it. When the note is absent, the anchor is the first block after it. The same holds for the
  // two notices below.
  text_block(cx, v.note, state_.note, changed(NOTE), v.page, anchor_after_steps(),
             [](Cx& c, std::string_view text) { return text_element(c, "p", "small muted", text); });
  text_block(cx, v.success, state_.outcome, changed(OUTCOME), v.page, anchor_after_note(),
             [](Cx& c, std::string_view text) { return notice(c, true, text); });
  text_block(cx, v.failure, state_.error, changed(ERROR), v.page, anchor_after_success(),
             [](Cx& c, std::string_view text) { return notice(c, false, text); });
  update_buttons(cx);

  // After a failure the dirty bits and the step changes are kept, so the next update still sees
  // what changed.
  if (!cx.failure()) {
    dirty_ = 0;
    state_.steps.clear_changes();
  }
}

// The plan text and the checkbox are both direct children of the page with no element around them,
// so each is inserted and removed on its own.
void Window::update_offer(Cx& cx) {
  View& v = *view_;
  const bool wanted = state_.phase == "offer";
  if (v.offer.has_value() != wanted) {
    if (v.offer) {
      cx.remove(v.offer->plan.top);
      if (v.offer->checkbox) cx.remove(v.offer->checkbox->label);
    }
    v.offer.reset();
    if (wanted) {
      // Both nodes go before the same anchor, the plan first, which leaves the checkbox between
      // the plan and the next block.
      const auto anchor = anchor_after_offer();
      Offer16 offer{text_element(cx, "p", "small muted", state_.plan), std::nullopt};
      cx.insert(v.page, offer.plan.top, anchor);
      if (state_.path_offered) {
        offer.checkbox = checkbox(cx, state_);
        cx.insert(v.page, offer.checkbox->label, anchor);
      }
      v.offer = std::move(offer);
    }
    // The offer was either removed or just built from the current state, so no single field is
    // left to write.
    return;
  }
  if (!v.offer) return;
  if (changed(PLAN)) cx.set_text(v.offer->plan.text, state_.plan);
  update_checkbox(cx, *v.offer, anchor_after_offer());
}

// Works in three steps: whether the checkbox exists, whether it is ticked, and its label. A
// checkbox that appears is built whole from the state, so that case returns early.
void Window::update_checkbox(Cx& cx, Offer16& offer, std::optional<NodeId> anchor) {
  if (offer.checkbox.has_value() != state_.path_offered) {
    if (offer.checkbox) cx.remove(offer.checkbox->label);
    offer.checkbox.reset();
    if (state_.path_offered) {
      offer.checkbox = checkbox(cx, state_);
      cx.insert(view_->page, offer.checkbox->label, anchor);
    }
    return;
  }
  if (!offer.checkbox) return;
  Checkbox& box = *offer.checkbox;
  // dispatch sets this bit after the user's own click, so this runs for those ticks as well as for
  // changes made from code. last_checked takes the new value unless choice_acknowledged reports
  // true for the input.
  if (changed(PATH_CHECKED)) {
    cx.attr(box.label, "class", check_class(state_.path_checked));
    cx.flag_write(box.input, "checked", state_.path_checked, box.last_checked);
    if (!cx.choice_acknowledged(box.input, "checked")) box.last_checked = state_.path_checked;
  }
  const bool label_wanted = !state_.path_label.empty();
  if (box.label_text.has_value() != label_wanted) {
    if (box.label_text) cx.remove(box.label_text->top);
    box.label_text.reset();
    if (label_wanted) {
      box.label_text = check_label(cx, state_.path_label);
      // Appending puts the label after the control, the same order as in a checkbox built with its
      // label.
      cx.append(box.row, box.label_text->top);
    }
  } else if (box.label_text && changed(PATH_LABEL)) {
    cx.set_text(box.label_text->text, state_.path_label);
  }
}

// Replaces the buttons as a set when the branch changes. From offer to running, Cancel, the gap
// and Install go and the single busy button comes. Within a branch just the Install label can
// change; it is rewritten in place, so the button keeps the id that dispatch compares.
void Window::update_buttons(Cx& cx) {
  View& v = *view_;
  Buttons62& shown = v.buttons;
  const std::uint8_t wanted = branch_of(state_.phase);
  if (wanted == shown.branch) {
    if (wanted == 1 && changed(ACTION) && shown.install_label) cx.set_text(*shown.install_label, state_.action);
    return;
  }
  // nodes lists the text between the buttons too, so no stray gap stays in the footer.
  for (const NodeId node : shown.nodes) cx.remove(node);
  Buttons62 made{wanted, {}, {}, {}, {}, {}};
  switch (wanted) {
    case 1: {
      const auto [cancel, cancel_text] = button(cx, "cancel", "btn btn--secondary btn--regular", false, "Cancel");
      (void)cancel_text;
      const NodeId gap = cx.text("\n        ");
      const auto [install, install_text] = button(cx, "install", "btn btn--primary btn--regular", false, state_.action);
      // The order here is the order in the footer, because the nodes are appended one by one
      // below.
      made.nodes = {cancel, gap, install};
      made.cancel = cancel;
      made.install = install;
      made.install_label = install_text;
      break;
    }
    // This button reuses the id "install" but is disabled, and dispatch has no case for branch 2,
    // so activating it would start nothing.
    case 2: {
      const auto [install, install_text] =
          button(cx, "install", "btn btn--primary btn--regular btn--pending", true, "Working\u2026");
      (void)install_text;
      made.nodes = {install};
      made.install = install;
      break;
    }
    case 3: {
      const auto [close, close_text] = button(cx, "close", "btn btn--primary btn--regular", false, "Close");
      (void)close_text;
      made.nodes = {close};
      made.close = close;
      break;
    }
    default: break;
  }
  for (const NodeId node : made.nodes) cx.append(v.footer, node);
  // The focused button may have gone with the old branch: the root names where focus goes.
  if (const auto primary = primary_of(wanted)) {
    cx.attr(v.root, "focus-target", *primary);
  } else if (primary_of(shown.branch)) {
    // shown still describes the old branch here, so the attribute goes when branch 3 is left,
    // while a change from 1 to 2 touches nothing. For that reason shown is replaced last.
    cx.remove_attr(v.root, "focus-target");
  }
  shown = std::move(made);
}

// Brings the state into the document. A tick taken by dispatch sets a field and a dirty bit, and
// it is this pass that writes them to the tree.
platform::Result<ulvo::document::Revision, ulvo_reactor::FlushError> Window::flush_with_adoptions(
    ulvo::document::Document& document, ulvo_reactor::Adoptions adoptions) {
  return ulvo_reactor::flush_pass(flush_, ids_, document, std::move(adoptions), [this](Cx& cx) { update(cx); });
}

// Returns whether the window used the event. The checkbox is tested first because it answers to
// Change, while the buttons answer to Activate. Targets are compared with the ids of the current
// view, so a node that is not part of it gives false.
bool Window::dispatch(WindowHandlers& handlers, const ulvo::document::event::SemanticEvent& event) {
  namespace ev = ulvo::document::event;
  if (!view_) return false;
  const View& v = *view_;
  if (v.offer && v.offer->checkbox && event.target == v.offer->checkbox->input) {
    const auto* change = std::get_if<ev::Change>(&event.kind);
    if (!change) return false;
    // The value arrives as text: "true" means ticked and anything else unticked.
    state_.path_checked = change->value.view() == "true";
    mark(PATH_CHECKED);
    return true;
  }
  if (!std::holds_alternative<ev::Activate>(event.kind)) return false;
  const Buttons62& b = v.buttons;
  // The stored ids are optional, and an empty one equals no target, so a button that is not shown
  // cannot match.
  if (b.branch == 3 && event.target == b.close) {
    handlers.on_close();
    return true;
  }
  if (b.branch == 1) {
    // Cancel ends in the same handler as Close; nothing has been started in this branch that would
    // need stopping.
    if (event.target == b.cancel) {
      handlers.on_close();
      return true;
    }
    if (event.target == b.install) {
      handlers.on_install(*this);
      return true;
    }
  }
  return false;
}

}  // namespace pelmoric_installer::gui::ui::window
