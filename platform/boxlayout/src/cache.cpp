#include "platform/boxlayout/tree.hpp"

namespace platform::boxlayout {

namespace {

// Whether a stored entry answers `want`: the same constraints, and every axis asked for.
bool answers(const LayoutInput& have, const LayoutInput& want) {
  if (have.sizing_mode != want.sizing_mode || have.known_dimensions != want.known_dimensions ||
      have.parent_size != want.parent_size || have.available_space != want.available_space ||
      have.vertical_margins_are_collapsible != want.vertical_margins_are_collapsible) {
    return false;
  }
  if (want.needs_baseline && !have.needs_baseline && have.run_mode != RunMode::PerformLayout) return false;
  return have.axis == RequestedAxis::Both || have.axis == want.axis;
}

}  // namespace

std::optional<LayoutOutput> Cache::get(const LayoutInput& input) const {
  if (input.run_mode == RunMode::PerformHiddenLayout) return std::nullopt;
  if (layout_.used && answers(layout_.input, input)) return layout_.output;
  if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
  for (const Entry& e : sizes_) {
    if (e.used && answers(e.input, input)) return e.output;
  }
  return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
  switch (input.run_mode) {
    case RunMode::PerformHiddenLayout: return;
    case RunMode::PerformLayout:
      layout_ = {input, output, true};
      layout_.input.axis = RequestedAxis::Both;
      return;
    case RunMode::ComputeSize:
      for (Entry& e : sizes_) {
        if (e.used && e.input == input) {
          e.output = output;
          return;
        }
      }
      sizes_[next_] = {input, output, true};
      next_ = static_cast<unsigned char>((next_ + 1) % size_slots);
      return;
  }
}

void Cache::clear() {
  layout_.used = false;
  for (Entry& e : sizes_) e.used = false;
  next_ = 0;
}

bool Cache::is_empty() const {
  if (layout_.used) return false;
  for (const Entry& e : sizes_) {
    if (e.used) return false;
  }
  return true;
}

}  // namespace platform::boxlayout
