// Drives the input state of a small laid-out form through random sequences of user operations
// (activate, toggle, choose, slider keys and pointer, submit, pointer streams, key presses and
// pointer events routed through the whole dispatch, the wheel, Tab, focus changes, typed text,
// platform text-input states, copy, cut, paste and select all) and application patches between
// frames, checking after each frame that the overrides that survived still describe the document
// (slider values canonical and on the grid), that focus changes are told with Blur and Focus, that
// focus and captures name elements the frame knows, that edit buffers and the host-edit state stay
// well formed, that scroll offsets stay in their scrollers' ranges and are all reported by the end
// of each input call, and that the event queue keeps its bounds and its class lists.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ulvo/css/sheet.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/input/focus.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/style/cascade.hpp"
#include "platform/support/utf8.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace ev = ulvo::document::event;
namespace op = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::input::InputState;
using ulvo::input::snapshot::Control;

// Fuzz bytes are spent one at a time as choices: each round of the loop draws an element from the
// last frame's order, then an operation, and applies it to one long-lived InputState and Document.
// Patches change only the document; render() then reconciles the state, lays the document out
// again and hands the state a new snapshot, so a first render must come before the loop. The
// queue, focus events and scroll offsets are checked after each operation, but overrides only
// inside render(), because a patch may leave them outdated until then. A broken rule aborts, which
// the fuzzer records as a crash.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "input invariant broken: %s\n", what);
    std::abort();
  }
}

// Several parts exist for one edge each: a radio named g stands outside the form as well as
// inside, one slider starts at 0.5 with step 0.25 while the other runs right to left, and the
// nested scrollers hold content taller than themselves (90px in 30px, 60px and more in 40px), so
// both have room to move.
constexpr const char* FORM =
    "<body><form id='f'>"
    "<input type='checkbox' name='c'/><input type='checkbox' checked='' value='v'/>"
    "<input type='radio' name='g' checked=''/><input type='radio' name='g'/><input type='radio' name='h'/>"
    "<input type='range' min='0.5' max='10' step='0.25' name='r'/><input type='range' max='9' step='3' dir='rtl'/>"
    "<input name='t' value='text'/><input type='password' name='p' value='pw'/><textarea name='a'>x</textarea>"
    "<select name='s'><option>1</option><option selected=''>2</option><option disabled=''>3</option></select>"
    "<select name='m' multiple=''><option>1</option><optgroup><option selected=''>2</option></optgroup></select>"
    "<select selection-mode='explicit'><option>e1</option><option>e2</option></select>"
    "<button>go</button><fieldset disabled=''><legend><input name='l'/></legend><input name='d'/></fieldset>"
    "</form><input type='radio' name='g'/>"
    "<details><summary>s</summary><summary>t</summary></details><dialog open=''/>"
    "<div button-tracking='horizontal' style='display: flex'><button type='button'>l</button>"
    "<button type='button'>r</button></div><div pointer-capture='primary' tabindex='0'>c</div>"
    "<div selection-navigation='horizontal'><button>1</button><button aria-pressed='true'>2</button></div>"
    "<div editable='tab' tabindex='1'>e</div><a href='x'>link</a><label>l<input type='checkbox'/></label>"
    "<div style='overflow: auto; height: 40px'><div style='overflow: auto; height: 30px'><button>in</button>"
    "<div style='height: 90px; width: 900px'/></div><div style='height: 60px'/></div>"
    "<select size='3'><option>a</option><option disabled=''>b</option><option>c</option><option>d</option>"
    "<option>e</option></select></body>";

// Gives the listed elements a real box, so that random pointer positions and rect centres can land
// on them.
constexpr const char* SHEET =
    "button, input, select, textarea, a, label, div, summary { display: block; min-height: 16px; width: 120px }";

constexpr const char* KEYS[] = {"Tab",  "Enter",    "Escape",   " ",         "Home",      "End",        "PageUp",
                                "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Shift",    "Control",
                                "Alt",  "Meta",     "a",        "Backspace", "Delete",    "F10",        "ContextMenu",
                                "x", "c", "d"};

// Names and values are drawn independently, so ill-fitting pairs such as type="g" or
// min="explicit" come up as well as sensible ones.
constexpr const char* ATTRIBUTES[] = {"checked", "open",  "selected", "value", "multiple", "selection-mode",
                                      "min",     "max",   "step",     "type",  "name",     "disabled", "size",
                                      "tabindex", "inert", "hidden", "focus-target", "id", "style"};
constexpr const char* VALUES[] = {"", "explicit", "3", "0.5", "-1", "radio", "checkbox", "range", "g", "password", "x",
                                  "visibility: hidden", "display: none"};

// A cursor over the fuzz bytes. It borrows the data, and `at` stops at `size`.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  // Past the end it yields zeros, so an operation begun on the last byte still finishes; the main
  // loop then stops at its next done() test.
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // One byte decides, so the result is at most 255 even for a larger bound. A bound of 0 gives 0
  // and uses up no byte.
  std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }
  // A short text of pieces that editing treats specially: line breaks, tabs, controls, combining
  // marks, a flag, right-to-left letters, a broken sequence.
  std::string text() {
    static constexpr const char* PIECES[] = {"a", " ", "\n", "\r", "\r\n", "\t", "\x01", "\xC3\xA9", "e\xCC\x81",
                                             "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xD7\xA9", "\xFF", "\xE3\x81"};
    std::string out;
    // Zero to seven pieces: the count is drawn once, when the loop starts, then one byte for each
    // piece.
    for (std::size_t n = pick(8); n-- > 0;) out += PIECES[pick(std::size(PIECES))];
    return out;
  }
};

void check_queue(const ulvo::input::queue::EventQueue& queue) {
  check(queue.size() <= ulvo::input::queue::HARD_LIMIT, "queue over its cap");
  std::size_t streams = 0, focus = 0;
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < queue.events().size(); ++i) {
    const auto& [serial, e] = queue.events()[i];
    // Only a strict increase is asked for. Gaps are fine, since events can be dropped or polled.
    check(i == 0 || serial > last, "serials increase");
    last = serial;
    // The class list is walked in step with the queue, so the nth stream event must carry the nth
    // stream serial. If the list is too short, at() throws, which ends the run as well.
    if (ev::is_stream(e.kind)) check(queue.stream_serials().at(streams++) == serial, "stream list");
    if (ev::is_focus(e.kind)) check(queue.focus_serials().at(focus++) == serial, "focus list");
  }
  // The loop shows that no event is absent from its list; equal sizes show that the lists hold no
  // leftover serials of events that have gone.
  check(streams == queue.stream_serials().size() && focus == queue.focus_serials().size(), "class list sizes");
}

// After a frame's reconciliation, what every surviving override must still match.
void check_overrides(const InputState& state, const Document& doc) {
  for (const auto& [node, o] : state.checked_overrides) {
    check(doc.node(node) != nullptr, "checked override of a vanished node");
    // The presence of the attribute counts, not its value: checked='' is a base of true. Once a
    // patch adds or removes it, the user's override must have been dropped by sync_edits.
    check(doc.attribute(node, "checked").has_value() == o.base, "checked override whose base went");
    // A stamp newer than the override means the application wrote the node after the user acted,
    // and the write wins. With o.revision 5, a stamp of 5 passes and 7 fails; a node without a
    // stamp passes.
    check(!doc.stamp(node) || *doc.stamp(node) <= o.revision, "checked override older than a write");
    // Radios of one group depend on each other, so a newer write to any member must end the
    // override too. The whole document is walked to find the members.
    if (auto group = ulvo::input::radio_group(doc, node)) {
      auto walk = doc.walk_from(*doc.root());
      while (auto at = walk.next()) {
        if (ulvo::input::radio_group(doc, *at) == group) {
          check(!doc.stamp(*at) || *doc.stamp(*at) <= o.revision, "radio override older than a write to its group");
        }
      }
    }
  }
  for (const auto& [node, o] : state.open_overrides) {
    check(doc.attribute(node, "open").has_value() == o.base, "open override whose base went");
  }
  for (const auto& [node, o] : state.range_overrides) {
    check(ulvo::input::snapshot::control_of(doc, node) == Control::Range, "range override on a non-slider");
    // Stricter than for checkboxes: the stamp must be the very one seen when the override was
    // made, so a write to the slider drops it.
    check(doc.stamp(node) == o.base_stamp, "range override after a write");
    if (auto spec = ulvo::input::slider::RangeSpec::for_node(doc, node)) {
      // The text is turned into an integer and back; a canonical value survives the round trip
      // unchanged.
      const std::int64_t v = ulvo::input::slider::RangeSpec::value(*spec, o.value);
      check(ulvo::input::slider::RangeSpec::format(*spec, v) == o.value, "range override not in canonical form");
      // Integers make the remainder exact. With min 0.5 and step 0.25, 0.75 is one step up and
      // passes, while 0.6 lies between steps and fails.
      check(v >= spec->min && v <= spec->last() && (v - spec->min) % spec->step == 0, "range value off the grid");
    }
  }
  for (const auto& [node, o] : state.selected_overrides) {
    // A patch can remove options, so an index that was good when chosen must be checked against
    // the present list.
    check(o.value && *o.value < ulvo::input::snapshot::select_options(doc, node).size(), "selected override index");
  }
  for (const auto& [node, m] : state.multi_selections) {
    check(doc.attribute(node, "multiple").has_value(), "multi selection without multiple");
  }
}

// Every change of focus by one operation is told: a Blur for the element that lost it and a Focus
// for the one that has it (unless the queue had to drop events).
void check_focus_events(const InputState& state, std::optional<NodeId> before, std::uint64_t first_serial,
                        std::uint64_t dropped) {
  // Only the net change counts: focus that leaves and returns within one operation ends here. If
  // events were dropped meanwhile, the Blur or Focus may be among them, so nothing can be
  // concluded.
  if (state.focus == before || state.events.dropped() != dropped) return;
  // With no earlier focus nobody has to be told of a loss, and with no present focus nobody of a
  // gain, so that half starts out satisfied.
  bool blur = !before, focused = !state.focus;
  for (const auto& [serial, e] : state.events.events()) {
    // The queue may still hold events of earlier operations; an old Blur of the same element must
    // not count for this change.
    if (serial < first_serial) continue;
    if (std::holds_alternative<ev::Blur>(e.kind) && e.target == before) blur = true;
    if (std::holds_alternative<ev::Focus>(e.kind) && e.target == state.focus) focused = true;
  }
  check(blur, "focus left without a Blur");
  check(focused, "focus came without a Focus");
}

bool on_boundary(std::string_view text, std::size_t at) {
  // A UTF-8 continuation byte has the form 10xxxxxx. In "\xC3\xA9" offsets 0 and 2 are boundaries
  // and 1 is not. The end of the text is accepted before text[at] is read.
  return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// `settled`: the text-input state was last brought up to date after the focus last changed.
void check_text_input(const InputState& state, bool settled) {
  for (const auto& [node, buffer] : state.edits) {
    const std::string_view text = buffer.text();
    // Validity comes first, because the boundary tests below mean little on a broken sequence.
    check(platform::utf8::valid(text), "edit buffer text not UTF-8");
    check(on_boundary(text, buffer.caret()) && on_boundary(text, buffer.anchor()), "caret off a boundary");
    if (const auto& c = buffer.composition()) {
      // A composition covers at least one byte; an empty one must be held as none.
      check(c->first < c->second && on_boundary(text, c->first) && on_boundary(text, c->second), "composition range");
    }
  }
  if (state.host_edit) {
    // Between frames an operation may have moved the focus without the host-edit state following
    // yet, so those callers pass false and skip this rule.
    check(!settled || state.host_edit->node == state.focus, "host-edit state of an unfocused field");
    const auto& s = state.host_edit->state;
    // The order guards the reads: `s` may be null or empty, and text[0] needs a non-empty text.
    // The caret must lie behind the leading line break.
    check(s && !s->text.empty() && s->text[0] == '\n' && s->caret != 0 && s->text.size() <= 4096,
          "host-edit state the stand-in cannot become");
  }
}

// Offsets input holds lie in the ranges of the last layout; after an input call nothing waits to
// be reported.
void check_scrolls(const InputState& state, bool input_call) {
  const auto& tree = state.snapshot->tree();
  for (const auto& [node, offset] : state.scroll_offsets) {
    const auto* info = tree.scroll_info(node);
    check(info != nullptr, "offset of a node that is no scroller");
    // Content 90 high in a viewport 30 high allows 0 to 60. Content smaller than its viewport
    // allows only 0, which is what the max with 0 is for. A NaN offset fails as well, since its
    // comparisons are false.
    check(offset.first >= 0 && offset.first <= std::max(info->content.first - info->viewport.width, 0.0f) &&
              offset.second >= 0 && offset.second <= std::max(info->content.second - info->viewport.height, 0.0f),
          "scroll offset out of range");
  }
  for (const auto& [node, offset] : state.list_scroll) {
    auto it = tree.popups.find(node);
    // A list without a popup in the last layout may keep its offset; there is no range to hold it
    // against.
    check(it == tree.popups.end() || (offset >= 0 && offset <= std::max(it->second.scroll.content.second -
                                                                             it->second.scroll.viewport.height, 0.0f)),
          "list offset out of range");
  }
  if (state.popup_scroll) check(std::isfinite(*state.popup_scroll) && *state.popup_scroll >= 0, "popup offset");
  // Other operations may leave changes waiting, so the caller says whether this one was an input
  // call.
  check(!input_call || state.pending_scrolls.empty(), "a changed offset left unreported");
}

void check_frame(const InputState& state, const Document& doc) {
  const auto& snap = *state.snapshot;
  check(!state.focus || snap.get(*state.focus) != nullptr, "focus on an element the frame does not know");
  check(!state.focus_visible || state.focus, "focus shown without focus");
  check(!(state.button_tracking && state.ui_capture), "tracking and a capture at once");
  check(!state.open_select || state.focus == state.open_select->first, "an open popup without focus on its select");
  if (state.document_selection) {
    // The selection is held against the document, while focus and edit buffers are held against
    // the snapshot.
    check(doc.node(state.document_selection->anchor_node) != nullptr &&
              doc.node(state.document_selection->focus_node) != nullptr,
          "selection on a vanished node");
  }
  for (const auto& [node, buffer] : state.edits) {
    check(snap.get(node) != nullptr, "edit buffer of an unknown element");
  }
  check_text_input(state, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto built = ulvo_testing::xml_document(FORM);
  check(built.has_value(), "the form parses");
  Document doc = std::move(*built);
  InputState state;
  ulvo::resources::HostStyles host;
  host.append(SHEET);
  ulvo::style::cascade::Cascade cascade;
  std::uint64_t serial = 0;
  // One frame, in an order that matters: reconcile the state with the document, read
  // pseudo-classes and control state from it, cascade, lay out, then give the tree back to the
  // state.
  const auto render = [&] {
    // Must come before check_overrides and before the state is read for styling, or overrides that
    // a patch has outdated would be reported and drawn.
    state.sync_edits(doc);
    check_overrides(state, doc);
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    inputs.pseudo = state.style_pseudo(doc);
    const ulvo::layout::ControlState control = state.control_state(doc);
    cascade.update_at(doc, inputs, 1, ulvo::style::cascade::Viewport{400, 300});
    const auto base = ulvo::layout::base::build_base(doc, cascade.map(), nullptr, control.open, nullptr, 400, 300);
    auto [tree, geom] = ulvo::layout::base::finish_layout(base, doc, cascade.map(), nullptr, control, true, 1);
    // Taken just before after_render, which may move the focus when the new frame no longer has
    // the focused element; that change must be told too.
    const std::optional<NodeId> before = state.focus;
    const std::uint64_t first = state.events.next_serial(), dropped = state.events.dropped();
    // The tree moves into shared, constant ownership, so `tree` must not be used after this. Frame
    // serials start at 1.
    state.after_render(doc, std::make_shared<const ulvo::layout::LayoutTree>(std::move(tree)), ++serial);
    check_focus_events(state, before, first, dropped);
    check_frame(state, doc);
  };
  // Operations read state.snapshot, which has to exist before the first of them.
  render();
  Input in{data, size};
  // Event time only moves forward or stands still, across keys and pointer alike.
  double clock = 0;
  while (!in.done()) {
    const std::optional<NodeId> focus_before = state.focus;
    const std::uint64_t first_serial = state.events.next_serial(), dropped = state.events.dropped();
    // `order` and `info` refer into the current snapshot. Case 0 replaces that snapshot, so
    // nothing may use them after its render().
    const auto& order = state.snapshot->info()->order;
    const NodeId node = order[in.pick(order.size())];
    const ulvo::input::snapshot::ElementInfo& info = *state.snapshot->get(node);
    // The bound must match the cases below, which run from 0 to 16 out of numeric order; a new
    // case stays unreachable until it is raised.
    const std::size_t operation = in.pick(17);
    switch (operation) {
      case 0: render(); break;
      case 10: {
        // The low four bits are the modifiers and the next two the flags of feed_key: 0x11 sets
        // the first modifier and the third argument.
        const std::uint8_t flags = in.byte();
        const ev::Modifiers m{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
        state.feed_key(KEYS[in.pick(std::size(KEYS))], (flags & 16) != 0, m, (flags & 32) != 0, clock += in.byte());
        break;
      }
      case 11: {
        // A pointer event over an element or anywhere, with a time that may repeat a press.
        float x = static_cast<float>(in.byte()) * 1.6f, y = static_cast<float>(in.byte()) * 1.2f;
        // Half the time the element's centre replaces the random point, since blind points seldom
        // hit a small control. Blind points reach 408 by 306, a little beyond the 400 by 300
        // viewport.
        if (auto r = state.snapshot->tree().rect(node); r && in.byte() % 2 == 0) {
          x = r->x + r->width / 2;
          y = r->y + r->height / 2;
        }
        const std::uint8_t b = in.byte();
        // For b = 4 the button is 1, for 14 it is the odd value 40, and for 7 there is none. b =
        // 15 has no button either and also makes the last argument of feed_pointer false.
        const std::optional<std::uint8_t> button = b % 8 == 7 ? std::nullopt : std::optional<std::uint8_t>(b % 8 == 6 ? 40 : b % 3);
        // A quarter of the draws jump by 600 and set presses far apart; the others add 0 to 255,
        // where 0 repeats the time.
        clock += in.byte() % 4 == 0 ? 600 : in.byte();
        state.feed_pointer(x, y, button, static_cast<std::uint8_t>(in.pick(4)), std::nullopt, clock, b % 16 != 15);
        break;
      }
      case 14: {
        // The platform's text input, often in the element just focused: the state it was given,
        // edited at random offsets.
        if (in.byte() % 2 == 0 && ulvo::input::focus::candidate(&info)) {
          state.set_focus_with(node, false, false);
          // Brings the host-edit state to the field just focused, so that text_input_state() below
          // can describe it.
          state.track_ime();
        }
        if (auto current = state.text_input_state(); current && in.byte() % 2 == 0) {
          const std::string piece = in.text();
          // Can be one past the end. The test below then skips the insertion, because
          // std::string::insert throws for such an offset.
          const std::size_t at = in.pick(current->text.size() + 2);
          if (at <= current->text.size()) current->text.insert(at, piece);
          // Anchor and caret may lie up to two past the end or inside a character; applying the
          // state has to bring them back to boundaries.
          current->anchor = in.pick(current->text.size() + 3);
          current->caret = in.pick(current->text.size() + 3);
          // The pair may be reversed, empty or past the end, while the buffer may keep only a
          // forward, non-empty range.
          if (in.byte() % 3 == 0) current->composition = std::pair(in.pick(current->text.size() + 2), in.pick(current->text.size() + 2));
          state.apply_text_input_state(std::move(*current));
        } else {
          // A state made from nothing, with no regard to what the field holds; its offsets often
          // exceed its text.
          ulvo::input::TextInputState given;
          given.text.assign(in.text());
          given.anchor = in.pick(16);
          given.caret = in.pick(16);
          state.apply_text_input_state(std::move(given));
        }
        check_text_input(state, false);
        break;
      }
      case 15: {
        switch (in.pick(5)) {
          case 0: state.feed_text(in.text()); break;
          case 1: state.paste(in.text()); break;
          case 2: (void)state.cut(); break;
          case 3: state.select_all(); break;
          case 4: {
            const auto* focused = state.focus ? state.snapshot->get(*state.focus) : nullptr;
            // No copy is made here; it is enough that a focused secret field yields no selected
            // text, even after a select all.
            if (focused != nullptr && focused->secret) check(!state.selected_text(), "a secret field's text was copied");
            break;
          }
        }
        check_text_input(state, false);
        break;
      }
      case 16: {
        // The wheel somewhere, now and then with a delta that is not finite.
        constexpr float DELTAS[] = {0, 15, -15, 120, -1e6f, 1e30f, NAN, INFINITY};
        const float x = static_cast<float>(in.byte()) * 1.6f, y = static_cast<float>(in.byte()) * 1.2f;
        // The huge deltas overshoot any range here and the last two are not finite; check_scrolls
        // then demands that the offsets still lie within their limits.
        state.feed_scroll(x, y, DELTAS[in.pick(std::size(DELTAS))], DELTAS[in.pick(std::size(DELTAS))]);
        break;
      }
      case 12: state.tab(in.byte() % 2 == 0); break;
      case 13:
        // An element that cannot take focus clears the focus instead, so losing it without a
        // successor is tried too.
        if (ulvo::input::focus::candidate(state.snapshot->get(node))) state.set_focus_with(node, in.byte() % 2 == 0, true);
        else state.set_focus_with(std::nullopt, false, false);
        break;
      case 1: state.activate(node); break;
      case 2: state.toggle(node); break;
      // Indices 0 to 4 fit the five-option select but run past the shorter ones, and some name
      // disabled options.
      case 3: state.choose(node, in.pick(5)); break;
      case 4: {
        if (!info.range) break;
        // Hides the outer KEYS on purpose of this case: only slider keys, and pick(8) below relies
        // on there being eight.
        static constexpr const char* KEYS[] = {"Home", "End", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                                               "PageUp", "PageDown"};
        auto it = state.range_overrides.find(node);
        // What the user last set comes before the document's value. The view may point into the
        // override itself, so it is read into `current` before range_set can replace that string.
        const std::string_view text = it != state.range_overrides.end() ? std::string_view(it->second.value)
                                                                        : info.value.view();
        const auto current = ulvo::input::slider::RangeSpec::value(*info.range, text);
        if (auto next = ulvo::input::slider::RangeSpec::key(*info.range, current, KEYS[in.pick(8)], info.rtl)) {
          // Only the range is tested here; that the value sits on a step is checked by
          // check_overrides in the next frame.
          check(*next >= info.range->min && *next <= info.range->last(), "slider key off the grid");
          state.range_set(node, info, *next);
        }
        break;
      }
      case 5: {
        std::vector<op::Op> ops;
        const std::uint8_t kind = in.byte();
        const char* name = ATTRIBUTES[in.pick(std::size(ATTRIBUTES))];
        // Of four kinds, 0 removes an attribute, 3 removes the node and the rest set an attribute.
        // The root is never removed, as other code here dereferences doc.root(). The snapshot
        // keeps showing removed nodes until the next render, so later operations also meet stale
        // elements, and a patch may be refused.
        if (kind % 4 == 0) ops.push_back(op::RemoveAttribute{node, name});
        else if (kind % 4 == 3 && node != *doc.root()) ops.push_back(op::Remove{node});
        else ops.push_back(op::SetAttribute{node, name, VALUES[in.pick(std::size(VALUES))]});
        (void)doc.apply(doc.revision(), ops);
        break;
      }
      case 6: {
        // Looked up afresh because a patch may have removed the form or changed its id; the frame
        // must know it as well before it is submitted.
        if (auto form = ulvo_testing::by_id(doc, "f")) {
          if (state.snapshot->get(*form) != nullptr) state.submit(*form);
        }
        (void)state.form_values(node);
        break;
      }
      case 7:
        // Polls up to 63 events, so the class lists must also stay right when the queue shrinks
        // from the front.
        for (std::size_t i = in.pick(64); i-- > 0;) (void)state.events.poll();
        break;
      // Runs from -20 to 235, so positions before and beyond a slider 120px wide occur.
      case 9: state.range_pointer(node, static_cast<float>(in.byte()) - 20.0f); break;
      case 8: {
        // Bursts of 1, 701, 1401 or 2101 events press on the queue's cap; alternating phases keep
        // neighbours from being alike.
        const std::size_t count = 1 + in.pick(4) * 700;
        for (std::size_t i = 0; i < count; ++i) {
          ev::Pointer p;
          p.phase = static_cast<std::uint8_t>(i % 2);
          state.emit(order[i % order.size()], p);
        }
        break;
      }
    }
    check_queue(state.events);
    check_focus_events(state, focus_before, first_serial, dropped);
    // Keys, pointer events and the wheel are the input calls that must have reported their scrolls
    // by now.
    check_scrolls(state, operation == 10 || operation == 11 || operation == 16);
  }
  // The last operation may have been a patch or an edit; one more frame puts its result through
  // the frame checks.
  render();
  check_queue(state.events);
  return 0;
}
