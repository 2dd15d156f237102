/*
 * Keeps layout results by the input that produced them, so a repeated request can be answered
 * without computing again. One entry holds the last full layout, is tried first and may answer
 * size requests too; size results rotate through a ring of slots. An entry counts only while its
 * bit in `used_` is set.
 */
#include "platform/boxlayout/tree.hpp"

#include <memory>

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
  // A result for one axis may hold 0 for the other, as block layout's width-only answers do.
  return have.axis == RequestedAxis::Both || have.axis == want.axis;
}

}  // namespace

Cache::Cache(const Cache& other)
    : layout_(other.layout_),
      near_(other.near_),
      far_(other.far_ ? std::make_unique<FarSlots>(*other.far_) : nullptr),
      used_(other.used_),
      next_(other.next_) {}

Cache& Cache::operator=(const Cache& other) {
  if (this != &other) *this = Cache(other);
  return *this;
}

std::optional<LayoutOutput> Cache::get(const LayoutInput& input) const {
  if (input.run_mode == RunMode::PerformHiddenLayout) return std::nullopt;
  if ((used_ & LAYOUT_BIT) && answers(layout_.entry.input, input)) return layout_.entry.output;
  // A size entry can't stand in for a full layout, which also has to place the children.
  if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
  for (std::size_t i = 0; i < size_slots; ++i) {
    if (used(i) && answers(size_slot(i).entry.input, input)) return size_slot(i).entry.output;
  }
  return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
  switch (input.run_mode) {
    case RunMode::PerformHiddenLayout: return;
    case RunMode::PerformLayout:
      std::construct_at(&layout_.entry, Entry{input, output});
      // Stored as covering both axes, so it can answer a request for either.
      layout_.entry.input.axis = RequestedAxis::Both;
      used_ |= LAYOUT_BIT;
      return;
    case RunMode::ComputeSize:
      for (std::size_t i = 0; i < size_slots; ++i) {
        if (used(i) && size_slot(i).entry.input == input) {
          size_slot(i).entry.output = output;
          return;
        }
      }
      // Must come before the entry is built, since later slots live in this block.
      if (next_ >= near_slots && !far_) far_ = std::make_unique<FarSlots>();
      std::construct_at(&size_slot(next_).entry, Entry{input, output});
      used_ |= static_cast<unsigned char>(1u << next_);
      // After the last slot this wraps to 0, so the oldest result is overwritten next.
      next_ = static_cast<unsigned char>((next_ + 1) % size_slots);
      return;
  }
}

void Cache::clear() {
  used_ = 0;
  next_ = 0;
}

bool Cache::is_empty() const { return used_ == 0; }

}  // namespace platform::boxlayout
