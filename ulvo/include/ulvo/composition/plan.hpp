#pragma once
// The composition plan: a frame painted for the GPU presenter as an ordered list of operations —
// raster layers, UI draw batches, canvas-surface layers and opacity groups — with the byte budget
// that every GPU-bound allocation is charged against, the process-wide id counter, and the plan's
// hand-over state (0 built, 3 reserved, 1 submitted, 2 retired) moved only by compare-and-swap.
//
// A plan is built on the renderer's thread and then only read: the compositor holds it through
// shared handles from another thread, so only the state byte and the budget counter change.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/paint/rect.hpp"
#include "ulvo/style/diagnostic.hpp"

namespace ulvo::surfaces::pixels {
struct FrameData;
}

namespace ulvo::composition {

namespace ui {
struct Batch;
}

using paint::IntRect;

// One byte; shown as "composition: " and the variant's name.
enum class Error : std::uint8_t {
  LimitExceeded = 0,         // a size, count, depth or budget limit, or the id counter exhausted
  PlansInFlight = 1,         // two plans are already in flight
  AllocationFailed = 2,      // an allocation of GPU-bound data failed
  PlanRetired = 3,           // the plan was already retired
  InvalidRetirement = 4,     // retire from a state other than the expected one
  AlreadySubmitted = 5,      // the plan was already submitted
  SubmissionInProgress = 6,  // a hand-over of the plan is already under way
};

// "composition: LimitExceeded", ...
std::string_view display(Error error) noexcept;

// The state byte of builders and recorders while they record; otherwise it holds their first Error.
inline constexpr std::uint8_t RECORDING = 255;

// ---- Budget and charges ----

// Bytes charged at once by all plans, layers, batches and recorders of one renderer.
inline constexpr std::uint64_t BUDGET_BYTES = 268435456;

using Budget = std::shared_ptr<std::atomic<std::uint64_t>>;
Budget make_budget();

// Bytes held against a budget for exactly as long as the charge lives.
class Charge {
 public:
  // Adds bytes to the budget unless the total would overflow or pass BUDGET_BYTES (a total of
  // exactly BUDGET_BYTES is taken); none when refused.
  static std::optional<Charge> take(const Budget& budget, std::uint64_t bytes);

  Charge(Charge&& other) noexcept;
  Charge& operator=(Charge&& other) noexcept;
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge();

  std::uint64_t bytes() const { return bytes_; }

 private:
  Charge(Budget budget, std::uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
  void release() noexcept;
  Budget budget_;
  std::uint64_t bytes_ = 0;
};

// ---- Identifiers ----

// One counter for plans, raster layers and UI batches: no two share an id, and 0 is none.
extern std::atomic<std::uint64_t> NEXT_ID;
// The next id; none once the counter holds the largest value.
std::optional<std::uint64_t> next_id();

// A list of length elements equal to fill, or AllocationFailed.
platform::Result<std::vector<std::uint8_t>, Error> buffer(std::size_t length, std::uint8_t fill);
platform::Result<std::vector<std::uint32_t>, Error> buffer(std::size_t length, std::uint32_t fill);

// ---- Operations ----

// Pixels the software rasteriser produced, uploaded as one texture: rows top to bottom of
// 4 × (x1 − x0) bytes R, G, B, A, premultiplied.
struct RasterLayer {
  std::vector<std::uint8_t> bytes;
  Charge charge;
  std::uint64_t id = 0;
  IntRect rect;
};

// How one visible column (or row) of a surface layer samples the frame. Handed to the GPU as raw
// memory in exactly this layout.
struct Axis {
  std::uint32_t low = 0;     // first source pixel, clamped to 0 .. size − 1
  std::uint32_t high = 0;    // second source pixel (= low without smoothing)
  std::uint32_t weight = 0;  // weight of high, 16.16 fixed point, 0 .. 65536
  std::uint32_t inside = 0;  // 1 when the sample lies inside the view's source rectangle
  friend bool operator==(const Axis&, const Axis&) = default;
};
static_assert(sizeof(Axis) == 16 && alignof(Axis) == 4);

// Draw the layer's pixels at its rectangle, source-over.
struct Raster {
  std::shared_ptr<const RasterLayer> layer;
};

// Run the batch's commands over its bounds.
struct Ui {
  std::shared_ptr<const ui::Batch> batch;
};

// A canvas frame resampled into the visible rectangle, times the mask and the opacity; a pixel
// whose column or row is not inside is left untouched.
struct Surface {
  std::vector<Axis> columns;      // one per visible column
  std::vector<Axis> rows;         // one per visible row
  std::vector<std::uint8_t> mask; // one coverage byte per visible pixel, rows of the visible width
  std::shared_ptr<const surfaces::pixels::FrameData> frame;
  Charge charge;
  IntRect visible;
  std::uint8_t opacity = 255;
};

// Save the content under the rectangle; the following operations draw the group.
struct BeginGroup {
  IntRect rect;
};

// Blend the group over the saved content: per channel (group·opacity + saved·(255 − opacity) + 127) / 255.
struct EndGroup {
  IntRect rect;
  std::uint8_t opacity = 255;
};

using Operation = std::variant<Raster, Ui, Surface, BeginGroup, EndGroup>;

inline constexpr std::size_t MAX_OPERATIONS = 256;
inline constexpr std::uint32_t MAX_GROUP_DEPTH = 16;
inline constexpr std::size_t MAX_RASTER_LAYERS = 128;
inline constexpr std::uint32_t MAX_SIDE = 16384;
inline constexpr std::uint64_t MAX_PIXELS = 16777216;

// ---- The plan and its hand-over ----

inline constexpr std::uint8_t BUILT = 0;
inline constexpr std::uint8_t SUBMITTED = 1;
inline constexpr std::uint8_t RETIRED = 2;
inline constexpr std::uint8_t RESERVED = 3;

struct PlanData {
  std::vector<Operation> operations;  // at most 256, back to front
  std::vector<style::StyleDiagnostic> diagnostics;
  std::vector<Charge> charges;  // the group backdrops
  std::uint64_t id = 0;
  std::uint64_t renderer_id = 0;
  std::uint64_t frame_serial = 0;
  std::uint64_t document_id = 0;
  std::uint64_t document_revision = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::atomic<std::uint8_t> state{BUILT};
};

class Submission;

// A shared handle to plan data; copies share. Dropping a handle never retires the plan.
class CompositionPlan {
 public:
  explicit CompositionPlan(std::shared_ptr<PlanData> data) : data_(std::move(data)) {}

  const PlanData& data() const { return *data_; }
  const std::shared_ptr<PlanData>& shared() const { return data_; }
  std::uint64_t id() const { return data_->id; }
  std::uint32_t width() const { return data_->width; }
  std::uint32_t height() const { return data_->height; }
  std::span<const Operation> operations() const { return data_->operations; }
  // The state byte, read with acquire ordering.
  std::uint8_t state() const { return data_->state.load(std::memory_order_acquire); }

  // 0 → 3; PlanRetired, SubmissionInProgress or AlreadySubmitted from 2, 3 or 1.
  platform::Result<Submission, Error> reserve_submission() const;
  // expected → 2; PlanRetired when already retired, else InvalidRetirement.
  platform::Result<void, Error> retire(std::uint8_t expected) const;

 private:
  std::shared_ptr<PlanData> data_;
};

// One hand-over of a reserved plan. Dropped while still reserved, it retires the plan.
class Submission {
 public:
  Submission(Submission&& other) noexcept : data_(std::move(other.data_)) {}
  Submission& operator=(Submission&& other) noexcept;
  Submission(const Submission&) = delete;
  Submission& operator=(const Submission&) = delete;
  ~Submission();

  const PlanData& data() const { return *data_; }
  // 3 → 1; PlanRetired when retired meanwhile, else AlreadySubmitted.
  platform::Result<void, Error> mark_submitted();

 private:
  friend class CompositionPlan;
  explicit Submission(std::shared_ptr<PlanData> data) : data_(std::move(data)) {}
  void drop() noexcept;
  std::shared_ptr<PlanData> data_;
};

// ---- The renderer's composition state ----

class Builder;

// What the rendered frame was, for the plan's record.
struct FrameInfo {
  std::vector<style::StyleDiagnostic> diagnostics;
  std::uint64_t renderer_id = 0;
  std::uint64_t frame_serial = 0;
  std::uint64_t document_id = 0;
  std::uint64_t document_revision = 0;
};

struct State {
  std::vector<std::shared_ptr<PlanData>> plans;                // in flight: not yet retired
  std::vector<std::shared_ptr<const RasterLayer>> layers;      // of the last plan, for reuse
  std::vector<std::shared_ptr<const ui::Batch>> batches;       // of the last plan, for reuse
  Budget budget = make_budget();

  // Before a frame: drops the retired plans, then PlansInFlight with two still in flight, and
  // LimitExceeded for a target side of 0 or above 16384 or more than 16777216 pixels.
  platform::Result<void, Error> admit(std::uint32_t width, std::uint32_t height);
  // After painting: the builder's error, or the plan (state 0) of its operations; the state then
  // keeps the builder's layers and batches and counts the plan in flight. On an error nothing of
  // the state changes and every charge of the builder is returned.
  platform::Result<CompositionPlan, Error> finish(Builder&& builder, FrameInfo frame, std::uint32_t width,
                                                  std::uint32_t height);
};

}  // namespace ulvo::composition
