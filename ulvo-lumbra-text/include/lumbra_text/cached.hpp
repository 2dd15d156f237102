#pragma once
// A three-state cache slot. `Empty` never held a value; `Stale` holds an out-of-date value kept
// only so its storage can be cleared and refilled; `Used` holds the current value. Readers only
// ever see a `Used` value.
#include <optional>
#include <utility>

#include "platform/support/result.hpp"

namespace lumbra_text::cached {

template <class T>
class Cached {
 public:
  enum class State : unsigned char { Empty, Stale, Used };

  Cached() = default;
  static Cached used(T value) {
    Cached c;
    c.value_ = std::move(value);
    c.state_ = State::Used;
    return c;
  }

  State state() const { return state_; }
  bool is_empty() const { return state_ == State::Empty; }
  bool is_stale() const { return state_ == State::Stale; }
  bool is_used() const { return state_ == State::Used; }

  // The current value; a slot that is not `Used` is an interface misuse.
  const T& get() const {
    if (state_ != State::Used || !value_) ::platform::invariant_failed("cached value should be used", __FILE__, __LINE__);
    return *value_;
  }
  T& get_mut() {
    if (state_ != State::Used || !value_) ::platform::invariant_failed("cached value should be used", __FILE__, __LINE__);
    return *value_;
  }

  // `Used` → `Stale`; other states stay as they are.
  void set_stale() {
    if (state_ == State::Used) state_ = State::Stale;
  }
  void set_used(T value) {
    value_ = std::move(value);
    state_ = State::Used;
  }
  // The value of a slot that is not `Used` (a stale one to refill, or none), leaving it `Empty`.
  std::optional<T> take_unused() {
    if (state_ == State::Used) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    state_ = State::Empty;
    return out;
  }

 private:
  std::optional<T> value_;
  State state_ = State::Empty;
};

}  // namespace lumbra_text::cached
