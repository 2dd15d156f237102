// The plan's budget charges, ids, fallible buffers and hand-over states, and the renderer's
// composition state around one frame.
#include "ulvo/composition/plan.hpp"

#include <limits>
#include <new>

#include "ulvo/composition/builder.hpp"
#include "ulvo/composition/ui/batch.hpp"

namespace ulvo::composition {

// The switch has no default, so a compiler can warn about an unnamed error; the last return serves
// values outside the enumeration.
std::string_view display(Error error) noexcept {
  switch (error) {
    case Error::LimitExceeded: return "composition: LimitExceeded";
    case Error::PlansInFlight: return "composition: PlansInFlight";
    case Error::AllocationFailed: return "composition: AllocationFailed";
    case Error::PlanRetired: return "composition: PlanRetired";
    case Error::InvalidRetirement: return "composition: InvalidRetirement";
    case Error::AlreadySubmitted: return "composition: AlreadySubmitted";
    case Error::SubmissionInProgress: return "composition: SubmissionInProgress";
  }
  return "composition: LimitExceeded";
}

Budget make_budget() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

// Reserves bytes in the shared total, or returns nothing and leaves the total as it was. The
// returned Charge gives them back when it is destroyed.
std::optional<Charge> Charge::take(const Budget& budget, std::uint64_t bytes) {
  PEL_ASSERT(budget != nullptr);
  std::uint64_t now = budget->load(std::memory_order_seq_cst);
  for (;;) {
    // Testing bytes first keeps the subtraction from wrapping, and subtracting avoids a sum that
    // could overflow.
    if (bytes > BUDGET_BYTES || now > BUDGET_BYTES - bytes) return std::nullopt;
    // A failed exchange loads the current total into now, so the limit is tested again against
    // what other threads have taken.
    if (budget->compare_exchange_weak(now, now + bytes, std::memory_order_seq_cst)) return Charge(budget, bytes);
  }
}

Charge::Charge(Charge&& other) noexcept : budget_(std::move(other.budget_)), bytes_(other.bytes_) {
  // Zeroed so that the moved-from charge cannot return the same bytes a second time.
  other.bytes_ = 0;
}

Charge& Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    // The bytes held so far go back first; overwriting them would leave them counted for good.
    release();
    budget_ = std::move(other.budget_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

Charge::~Charge() { release(); }

void Charge::release() noexcept {
  if (budget_ && bytes_ != 0) budget_->fetch_sub(bytes_, std::memory_order_seq_cst);
  budget_.reset();
  bytes_ = 0;
}

std::atomic<std::uint64_t> NEXT_ID{1};

// Layers and plans draw from this one counter, so their ids do not collide. At the maximum it
// refuses, since wrapping round would repeat ids.
std::optional<std::uint64_t> next_id() {
  std::uint64_t now = NEXT_ID.load(std::memory_order_seq_cst);
  for (;;) {
    if (now == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    if (NEXT_ID.compare_exchange_weak(now, now + 1, std::memory_order_seq_cst)) return now;
  }
}

namespace {

template <class T>
platform::Result<std::vector<T>, Error> filled(std::size_t length, T fill) {
  try {
    return std::vector<T>(length, fill);
  } catch (const std::bad_alloc&) {
    return platform::unexpected(Error::AllocationFailed);
  } catch (const std::length_error&) {
    return platform::unexpected(Error::AllocationFailed);
  }
}

}  // namespace

platform::Result<std::vector<std::uint8_t>, Error> buffer(std::size_t length, std::uint8_t fill) {
  return filled(length, fill);
}

platform::Result<std::vector<std::uint32_t>, Error> buffer(std::size_t length, std::uint32_t fill) {
  return filled(length, fill);
}

// Moves the plan from BUILT to RESERVED in one atomic step, so of several callers at once just one
// gets the Submission.
platform::Result<Submission, Error> CompositionPlan::reserve_submission() const {
  std::uint8_t expected = BUILT;
  if (data_->state.compare_exchange_strong(expected, RESERVED, std::memory_order_seq_cst)) return Submission(data_);
  // The failed exchange has put the state it found into expected, which selects the error.
  switch (expected) {
    case RETIRED: return platform::unexpected(Error::PlanRetired);
    case RESERVED: return platform::unexpected(Error::SubmissionInProgress);
    default: return platform::unexpected(Error::AlreadySubmitted);
  }
}

// Works only from the state the caller names, so a plan that has moved on in the meantime is not
// retired by mistake.
platform::Result<void, Error> CompositionPlan::retire(std::uint8_t expected) const {
  std::uint8_t now = expected;
  if (data_->state.compare_exchange_strong(now, RETIRED, std::memory_order_seq_cst)) return {};
  return platform::unexpected(now == RETIRED ? Error::PlanRetired : Error::InvalidRetirement);
}

Submission& Submission::operator=(Submission&& other) noexcept {
  if (this != &other) {
    drop();
    data_ = std::move(other.data_);
  }
  return *this;
}

Submission::~Submission() { drop(); }

// Giving up a reservation that was not submitted retires the plan, which frees its place in
// State::admit. After mark_submitted the exchange fails and the plan stays SUBMITTED.
void Submission::drop() noexcept {
  if (!data_) return;
  std::uint8_t expected = RESERVED;
  data_->state.compare_exchange_strong(expected, RETIRED, std::memory_order_seq_cst);
  data_.reset();
}

platform::Result<void, Error> Submission::mark_submitted() {
  PEL_ASSERT(data_ != nullptr);
  std::uint8_t expected = RESERVED;
  if (data_->state.compare_exchange_strong(expected, SUBMITTED, std::memory_order_seq_cst)) return {};
  return platform::unexpected(expected == RETIRED ? Error::PlanRetired : Error::AlreadySubmitted);
}

platform::Result<void, Error> State::admit(std::uint32_t width, std::uint32_t height) {
  // Retired plans are removed before counting, so they do not hold up a new frame; at most two
  // others may exist at a time.
  std::erase_if(plans, [](const std::shared_ptr<PlanData>& p) {
    return p->state.load(std::memory_order_acquire) == RETIRED;
  });
  if (plans.size() >= 2) return platform::unexpected(Error::PlansInFlight);
  if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE ||
      std::uint64_t{width} * height > MAX_PIXELS)
    return platform::unexpected(Error::LimitExceeded);
  return {};
}

platform::Result<CompositionPlan, Error> State::finish(Builder&& builder, FrameInfo frame, std::uint32_t width,
                                                       std::uint32_t height) {
  // Moved into a local so that whatever is not handed on, such as the charges of a failed frame,
  // is released on return.
  Builder done = std::move(builder);
  if (done.error_ != RECORDING) return platform::unexpected(static_cast<Error>(done.error_));
  const auto id = next_id();
  if (!id) return platform::unexpected(Error::LimitExceeded);
  auto data = std::make_shared<PlanData>();
  data->operations = std::move(done.operations_);
  data->diagnostics = std::move(frame.diagnostics);
  data->charges = std::move(done.group_charges_);
  data->id = *id;
  data->renderer_id = frame.renderer_id;
  data->frame_serial = frame.frame_serial;
  data->document_id = frame.document_id;
  data->document_revision = frame.document_revision;
  data->width = width;
  data->height = height;
  // Replaced only once nothing above has failed, so a failed frame leaves the earlier layers and
  // batches for the next builder to compare with.
  layers = std::move(done.new_layers_);
  batches = std::move(done.new_batches_);
  // The state and the returned plan share the same data, which is how admit later sees that the
  // plan was retired.
  plans.push_back(data);
  return CompositionPlan(std::move(data));
}

}  // namespace ulvo::composition
