/*
 * Turns a composition plan into calls on a compositor table and keeps track of which contents the
 * compositor already holds. A submission is reserved first, then each raster, UI batch and surface
 * frame of the plan gets a 64-bit key, old or new. The compositor is told which keys to keep,
 * receives the contents it lacks, and finally renders one record per operation. The resident table
 * links one frame to the next and has to agree with what the native side holds, so a failed
 * submission empties both.
 */
#include "ulvo_bitmap_metal/compositor.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include "platform/support/utf8.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/surfaces/pixels.hpp"

namespace ulvo_bitmap_metal {

namespace native {
Error error(std::string_view buffer) {
  // Without a terminator find gives npos, which min cuts down to the buffer size, so the whole
  // buffer becomes the text.
  return Error{platform::utf8::lossy(buffer.substr(0, std::min(buffer.find('\0'), buffer.size())))};
}
}  // namespace native

namespace compositor {
namespace {

namespace comp = ulvo::composition;

// The plan's records and the compositor's are the same bytes.
static_assert(sizeof(comp::ui::Command) == sizeof(ulvo_metal_ui_command));
static_assert(sizeof(comp::ui::Round) == sizeof(ulvo_metal_ui_round));
static_assert(sizeof(comp::ui::Tile) == sizeof(ulvo_metal_ui_tile));
static_assert(sizeof(comp::Axis) == sizeof(ulvo_metal_axis));

constexpr std::size_t message_size = 1024;

Error composition_error(comp::Error e) { return Error{std::string(comp::display(e))}; }

// A copy of records of the same layout under the compositor's type.
template <class To, class From>
std::vector<To> as_records(const std::vector<From>& from) {
  static_assert(sizeof(To) == sizeof(From));
  std::vector<To> to(from.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!from.empty()) std::memcpy(to.data(), from.data(), from.size() * sizeof(From));
  return to;
}

// What an operation draws, as opposed to where it draws it. The kind stands beside the id, so
// raster 7 and UI batch 7 are told apart. Group begin and end carry no contents and have no
// identity.
std::optional<Identity> identity_of(const comp::Operation& op) {
  if (const auto* r = std::get_if<comp::Raster>(&op)) return Identity{Identity::Kind::Raster, {r->layer->id, 0, 0, 0}};
  if (const auto* u = std::get_if<comp::Ui>(&op)) return Identity{Identity::Kind::Ui, {u->batch->id, 0, 0, 0}};
  if (const auto* s = std::get_if<comp::Surface>(&op)) return Identity{Identity::Kind::Surface, s->frame->source_stamp};
  return std::nullopt;
}

// The pointer leads into the table itself and is good only until that vector changes.
const std::uint64_t* key_of(const std::vector<std::pair<Identity, std::uint64_t>>& table, const Identity& id) {
  for (const auto& [known, key] : table) {
    if (known == id) return &key;
  }
  return nullptr;
}

// The operation record of a rectangle: all four 0 when it is empty.
ulvo_metal_operation record(std::uint32_t kind, const comp::IntRect& r) {
  ulvo_metal_operation op{};
  op.kind = kind;
  op.opacity = 255;
  if (!r.empty()) {
    op.x = r.x0, op.y = r.y0;
    // The subtraction is done in 64 bits, because the distance between two far apart 32-bit edges
    // may not fit a signed 32-bit value. Edges 10 and 50 give a width of 40.
    op.width = static_cast<std::uint32_t>(std::int64_t{r.x1} - r.x0);
    op.height = static_cast<std::uint32_t>(std::int64_t{r.y1} - r.y0);
  }
  return op;
}

}  // namespace

platform::Result<MetalCompositor, Error> MetalCompositor::create(const native::Table& table) {
  // Zero-filled, so a call that fails without writing a message reads as an empty text.
  char message[message_size] = {};
  ulvo_metal_compositor* handle = table.create(message, sizeof message);
  if (handle == nullptr) return platform::unexpected(native::error({message, sizeof message}));
  return MetalCompositor(table, handle);
}

MetalCompositor::MetalCompositor(MetalCompositor&& other) noexcept
    : table_(other.table_),
      native_(std::exchange(other.native_, nullptr)),
      resident_(std::move(other.resident_)),
      next_key_(other.next_key_) {}

MetalCompositor& MetalCompositor::operator=(MetalCompositor&& other) noexcept {
  if (this != &other) {
    // The old handle has to go back through the table that made it, so this comes before table_ is
    // replaced.
    if (native_ != nullptr) table_->free(native_);
    table_ = other.table_;
    native_ = std::exchange(other.native_, nullptr);
    resident_ = std::move(other.resident_);
    next_key_ = other.next_key_;
  }
  return *this;
}

MetalCompositor::~MetalCompositor() {
  if (native_ != nullptr) table_->free(native_);
}

platform::Result<void, Error> MetalCompositor::attach_view(void* view) {
  // The attach entry takes no message buffer, hence one fixed text for every failure.
  if (table_->attach(native_, view) != 0) return platform::unexpected(Error{"Cannot attach Metal layer"});
  return {};
}

platform::Result<std::optional<Stats>, Error> MetalCompositor::present(const comp::CompositionPlan& plan) {
  return submit(plan, nullptr, std::nullopt);
}

// Wraps submit_reserved so that its many early returns share one recovery path. An empty optional
// is a success here and leaves the resident contents in place.
platform::Result<std::optional<Stats>, Error> MetalCompositor::submit(const comp::CompositionPlan& plan,
                                                                      const RectangleSource* source,
                                                                      std::optional<std::span<std::uint8_t>> capture) {
  auto submission = plan.reserve_submission();
  if (!submission) return platform::unexpected(composition_error(submission.error()));
  auto result = submit_reserved(plan, *submission, source, capture);
  if (!result) {
    // Whatever the compositor holds may no longer match the table: start again from nothing.
    resident_.clear();
    // No keys means nothing is kept. The key counter is not reset, so the next attempt hands
    // everything over again under new keys.
    table_->retain(native_, nullptr, 0);
  }
  return result;  // a submission still reserved retires the plan as it goes
}

platform::Result<std::optional<Stats>, Error> MetalCompositor::submit_reserved(
    const comp::CompositionPlan& plan, comp::Submission& submission, const RectangleSource* source,
    std::optional<std::span<std::uint8_t>> capture) {
  const auto ops = plan.operations();
  // Four bytes per pixel without row padding: a 100 by 50 plan needs at least 20000 bytes.
  if (capture) PEL_ASSERT(capture->size() >= std::size_t{4} * plan.width() * plan.height());
  if (source != nullptr) {
    const bool present = std::any_of(ops.begin(), ops.end(), [&](const comp::Operation& op) {
      const auto* s = std::get_if<comp::Surface>(&op);
      return s != nullptr && s->frame->source_stamp == source->stamp;
    });
    if (!present) return platform::unexpected(Error{"GPU source stamp is absent from this plan"});
  }

  // The keys of this frame, one per distinct identity. With A resident under key 5 and next_key_
  // at 9, the operations A, B, A give A the 5 and B the 9, and the second A is skipped.
  std::vector<std::pair<Identity, std::uint64_t>> table;
  for (const comp::Operation& op : ops) {
    const auto id = identity_of(op);
    if (!id || key_of(table, *id) != nullptr) continue;
    if (const std::uint64_t* key = key_of(resident_, *id)) {
      table.emplace_back(*id, *key);
      continue;
    }
    // Stopping at the largest value keeps the counter from wrapping round to keys already handed
    // out.
    if (next_key_ == std::numeric_limits<std::uint64_t>::max()) {
      return platform::unexpected(Error{"Texture identities exhausted"});
    }
    table.emplace_back(*id, next_key_++);
  }
  std::vector<std::uint64_t> keys;
  keys.reserve(table.size());
  for (const auto& entry : table) keys.push_back(entry.second);
  // Done before the uploads so that contents this plan no longer uses give their bytes back to the
  // budget first.
  table_->retain(native_, keys.data(), keys.size());

  char message[message_size] = {};
  auto c_error = [&] { return platform::unexpected(native::error({message, sizeof message})); };
  std::vector<ulvo_metal_operation> records;
  records.reserve(ops.size());
  std::vector<std::vector<ulvo_metal_axis>> axes;  // alive until render
  axes.reserve(2 * ops.size());
  std::vector<std::uint64_t> uploaded;
  // Whether the contents under this key must be handed over now (and notes that they are).
  auto needs_upload = [&](const Identity& id, std::uint64_t key) {
    // resident_ still describes the previous frame at this point; the uploaded list catches
    // contents used twice within this one.
    if (key_of(resident_, id) != nullptr || std::find(uploaded.begin(), uploaded.end(), key) != uploaded.end()) {
      return false;
    }
    uploaded.push_back(key);
    return true;
  };
  for (const comp::Operation& op : ops) {
    const auto id = identity_of(op);
    // The first pass gave every identity in the plan an entry, so the lookup cannot come back
    // null.
    const std::uint64_t key = id ? *key_of(table, *id) : 0;
    if (const auto* r = std::get_if<comp::Raster>(&op)) {
      ulvo_metal_operation rec = record(ULVO_METAL_OP_RASTER, r->layer->rect);
      rec.key = key;
      if (needs_upload(*id, key) && table_->upload(native_, key, rec.width, rec.height, r->layer->bytes.data(),
                                                   message, sizeof message) != 0) {
        return c_error();
      }
      records.push_back(rec);
    } else if (const auto* u = std::get_if<comp::Ui>(&op)) {
      const comp::ui::Batch& batch = *u->batch;
      ulvo_metal_operation rec = record(ULVO_METAL_OP_UI, batch.bounds);
      rec.key = key;
      if (needs_upload(*id, key)) {
        const auto commands = as_records<ulvo_metal_ui_command>(batch.commands);
        const auto rounds = as_records<ulvo_metal_ui_round>(batch.rounds);
        const auto tiles = as_records<ulvo_metal_ui_tile>(batch.tiles);
        // The batch is handed over with the size of the whole plan, not of its bounds, because its
        // tile grid spans the viewport.
        if (table_->ui(native_, key, plan.width(), plan.height(), commands.data(), commands.size(), rounds.data(),
                       rounds.size(), batch.pool.data(), batch.pool.size(), tiles.data(), tiles.size(),
                       batch.order.data(), batch.order.size(), message, sizeof message) != 0) {
          return c_error();
        }
      }
      records.push_back(rec);
    } else if (const auto* s = std::get_if<comp::Surface>(&op)) {
      const ulvo::surfaces::pixels::FrameData& frame = *s->frame;
      ulvo_metal_operation rec = record(ULVO_METAL_OP_SURFACE, s->visible);
      rec.key = key;
      rec.opacity = s->opacity;
      // The record holds bare pointers into the axis copies and into the plan's own mask, so both
      // must outlive the render call.
      rec.xs = axes.emplace_back(as_records<ulvo_metal_axis>(s->columns)).data();
      rec.ys = axes.emplace_back(as_records<ulvo_metal_axis>(s->rows)).data();
      rec.mask = s->mask.data();
      if (needs_upload(*id, key)) {
        // The frame with the source's stamp is drawn from rectangles, so its own pixels are not
        // read.
        if (source != nullptr && frame.source_stamp == source->stamp) {
          if (table_->rects(native_, key, frame.width, frame.height, source->rects.data(), source->rects.size(),
                            message, sizeof message) != 0) {
            return c_error();
          }
        } else {
          // Frames keep 0xAARRGGBB words; the compositor takes R, G, B, A bytes, so every frame is
          // read out as a bitmap (charged against its budgets while it exists).
          auto bitmap = ulvo::surfaces::pixels::BitmapFrame(s->frame).read_bitmap(ulvo::surfaces::SurfaceLimits{});
          if (!bitmap) return platform::unexpected(Error{std::string(ulvo::surfaces::display(bitmap.error()))});
          if (table_->upload(native_, key, frame.width, frame.height, bitmap->data.get(), message, sizeof message) !=
              0) {
            return c_error();
          }
        }
      }
      records.push_back(rec);
    } else if (const auto* b = std::get_if<comp::BeginGroup>(&op)) {
      records.push_back(record(ULVO_METAL_OP_GROUP_BEGIN, b->rect));
    } else if (const auto* e = std::get_if<comp::EndGroup>(&op)) {
      ulvo_metal_operation rec = record(ULVO_METAL_OP_GROUP_END, e->rect);
      // The group's opacity travels on the end record; the begin record keeps 255.
      rec.opacity = e->opacity;
      records.push_back(rec);
    }
  }
  // Everything in the table has been handed over by now. Replacing resident_ before the render
  // means that a frame that finds no drawable need not upload again on the next try.
  resident_ = std::move(table);

  Stats stats{};
  std::int32_t submitted = 0;
  const std::int32_t result =
      table_->render(native_, plan.width(), plan.height(), records.data(), records.size(),
                     capture ? capture->data() : nullptr, &stats, &submitted, message, sizeof message);
  // Looked at before the result, so that a frame that was handed over is marked and the plan
  // retired even if render also reports a failure.
  if (submitted != 0) {
    if (auto marked = submission.mark_submitted(); !marked) return platform::unexpected(composition_error(marked.error()));
    if (auto retired = plan.retire(comp::SUBMITTED); !retired) {
      return platform::unexpected(composition_error(retired.error()));
    }
  }
  // Result 2 means no drawable was to be had: not an error, just no stats.
  if (result == 2) return std::optional<Stats>{};
  if (result != 0) return c_error();
  return std::optional<Stats>{stats};
}

}  // namespace compositor
}  // namespace ulvo_bitmap_metal
