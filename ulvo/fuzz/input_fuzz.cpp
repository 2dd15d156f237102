// Drives the input state of a small form through random sequences of user operations (activate,
// toggle, choose, slider keys and pointer, submit, pointer streams) and application patches
// between frames, checking after each frame that the overrides that survived still describe the
// document (slider values canonical and on the grid), and that the event queue keeps its bounds
// and its class lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ulvo/document/op.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo_testing/input_frame.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace ev = ulvo::document::event;
namespace op = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::input::InputState;
using ulvo::input::snapshot::Control;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "input invariant broken: %s\n", what);
    std::abort();
  }
}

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
    "<details><summary>s</summary><summary>t</summary></details><dialog open=''/></body>";

constexpr const char* ATTRIBUTES[] = {"checked", "open",  "selected", "value", "multiple", "selection-mode",
                                      "min",     "max",   "step",     "type",  "name",     "disabled", "size"};
constexpr const char* VALUES[] = {"", "explicit", "3", "0.5", "-1", "radio", "checkbox", "range", "g", "password", "x"};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }
};

void check_queue(const ulvo::input::queue::EventQueue& queue) {
  check(queue.size() <= ulvo::input::queue::HARD_LIMIT, "queue over its cap");
  std::size_t streams = 0, focus = 0;
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < queue.events().size(); ++i) {
    const auto& [serial, e] = queue.events()[i];
    check(i == 0 || serial > last, "serials increase");
    last = serial;
    if (ev::is_stream(e.kind)) check(queue.stream_serials().at(streams++) == serial, "stream list");
    if (ev::is_focus(e.kind)) check(queue.focus_serials().at(focus++) == serial, "focus list");
  }
  check(streams == queue.stream_serials().size() && focus == queue.focus_serials().size(), "class list sizes");
}

// After a frame's reconciliation, what every surviving override must still match.
void check_overrides(const InputState& state, const Document& doc) {
  for (const auto& [node, o] : state.checked_overrides) {
    check(doc.node(node) != nullptr, "checked override of a vanished node");
    check(doc.attribute(node, "checked").has_value() == o.base, "checked override whose base went");
    check(!doc.stamp(node) || *doc.stamp(node) <= o.revision, "checked override older than a write");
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
    check(doc.stamp(node) == o.base_stamp, "range override after a write");
    if (auto spec = ulvo::input::slider::RangeSpec::for_node(doc, node)) {
      const std::int64_t v = ulvo::input::slider::RangeSpec::value(*spec, o.value);
      check(ulvo::input::slider::RangeSpec::format(*spec, v) == o.value, "range override not in canonical form");
      check(v >= spec->min && v <= spec->last() && (v - spec->min) % spec->step == 0, "range value off the grid");
    }
  }
  for (const auto& [node, o] : state.selected_overrides) {
    check(o.value && *o.value < ulvo::input::snapshot::select_options(doc, node).size(), "selected override index");
  }
  for (const auto& [node, m] : state.multi_selections) {
    check(doc.attribute(node, "multiple").has_value(), "multi selection without multiple");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto built = ulvo_testing::xml_document(FORM);
  check(built.has_value(), "the form parses");
  Document doc = std::move(*built);
  InputState state;
  const auto render = [&] {
    state.sync_edits(doc);
    check_overrides(state, doc);
    (void)state.style_pseudo(doc);
    auto frame = std::make_unique<ulvo_testing::InputFrame>();
    for (const auto& [id, slot] : doc.live()) frame->tracks[id] = {10, 0, 100, 16, 12, 12};
    state.snapshot = ulvo::input::snapshot::Snapshot::build(doc, std::move(frame));
    state.rebuild_pseudo();
  };
  render();
  Input in{data, size};
  while (!in.done()) {
    const auto& order = state.snapshot->info()->order;
    const NodeId node = order[in.pick(order.size())];
    const ulvo::input::snapshot::ElementInfo& info = *state.snapshot->get(node);
    switch (in.pick(10)) {
      case 0: render(); break;
      case 1: state.activate(node); break;
      case 2: state.toggle(node); break;
      case 3: state.choose(node, in.pick(5)); break;
      case 4: {
        if (!info.range) break;
        static constexpr const char* KEYS[] = {"Home", "End", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                                               "PageUp", "PageDown"};
        auto it = state.range_overrides.find(node);
        const std::string_view text = it != state.range_overrides.end() ? std::string_view(it->second.value)
                                                                        : info.value.view();
        const auto current = ulvo::input::slider::RangeSpec::value(*info.range, text);
        if (auto next = ulvo::input::slider::RangeSpec::key(*info.range, current, KEYS[in.pick(8)], info.rtl)) {
          check(*next >= info.range->min && *next <= info.range->last(), "slider key off the grid");
          state.range_set(node, info, *next);
        }
        break;
      }
      case 5: {
        std::vector<op::Op> ops;
        const std::uint8_t kind = in.byte();
        const char* name = ATTRIBUTES[in.pick(std::size(ATTRIBUTES))];
        if (kind % 4 == 0) ops.push_back(op::RemoveAttribute{node, name});
        else if (kind % 4 == 3 && node != *doc.root()) ops.push_back(op::Remove{node});
        else ops.push_back(op::SetAttribute{node, name, VALUES[in.pick(std::size(VALUES))]});
        (void)doc.apply(doc.revision(), ops);
        break;
      }
      case 6: {
        if (auto form = ulvo_testing::by_id(doc, "f")) {
          if (state.snapshot->get(*form) != nullptr) state.submit(*form);
        }
        (void)state.form_values(node);
        break;
      }
      case 7:
        for (std::size_t i = in.pick(64); i-- > 0;) (void)state.events.poll();
        break;
      case 9: state.range_pointer(node, static_cast<float>(in.byte()) - 20.0f); break;
      case 8: {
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
  }
  render();
  check_queue(state.events);
  return 0;
}
