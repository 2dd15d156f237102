// Recording draw commands: clipping, limits and charges, the de-duplicated byte pool, and the
// tile index made at finish.
#include "ulvo/composition/ui/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/support/numeric.hpp"

namespace ulvo::composition::ui {
namespace {

using paint::IntRect;

std::array<std::int32_t, 4> lanes(const IntRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Adds in 64 bits and clamps at the top: 2147483000 + 1000 gives 2147483647 instead of wrapping to
// a negative edge. No lower clamp is needed, since `b` cannot be negative.
std::int32_t add_u32(std::int32_t a, std::uint32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  return s > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                      : static_cast<std::int32_t>(s);
}

std::array<std::uint32_t, 4> colour_of(paint::raster::Colour c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

// The 64-bit FNV-1a hash; the product wraps modulo 2^64. It only picks candidates in the pool
// index, so a collision costs a comparison and not a wrong match.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

Recorder::Recorder(std::uint32_t width, std::uint32_t height, Budget budget)
    : budget_(std::move(budget)), width_(width), height_(height) {
  PEL_ASSERT(budget_ != nullptr);
}

// The first error wins: once `state_` has left RECORDING, later calls change nothing. The error's
// numeric value is the state itself, and `finish` casts it back, so no Error may share the value
// of RECORDING.
void Recorder::off(Error error) {
  if (state_ == RECORDING) state_ = static_cast<std::uint8_t>(error);
}

void Recorder::switch_off() { off(Error::LimitExceeded); }

// Takes `bytes` from the shared budget and keeps the Charge, which `finish` hands on to the batch.
// A refusal switches the recorder off, so callers only need to stop.
bool Recorder::charge(std::uint64_t bytes) {
  if (!on()) return false;
  auto taken = Charge::take(budget_, bytes);
  if (!taken) {
    off(Error::LimitExceeded);
    return false;
  }
  charges_.push_back(std::move(*taken));
  return true;
}

// Returns the offset of `run` in the pool, adding it only if the same bytes are not there yet. The
// 0 returned on failure is also a valid offset, so a caller that keeps the result must check
// `on()` first.
std::uint32_t Recorder::bytes(std::span<const std::uint8_t> run) {
  if (!on()) return 0;
  const std::uint64_t length = run.size();
  // Counts the bytes asked for, including those later found in the pool, so repeated runs also use
  // up MAX_REQUESTED. The sum sticks at the maximum instead of wrapping below the limit.
  requested_ = length > std::numeric_limits<std::uint64_t>::max() - requested_ ? std::numeric_limits<std::uint64_t>::max()
                                                                               : requested_ + length;
  if (requested_ > MAX_REQUESTED) {
    off(Error::LimitExceeded);
    return 0;
  }
  const std::uint64_t hash = fnv1a(run);
  auto& same = pool_index_[hash];
  // Equal hashes do not prove equal bytes, so length and content are compared as well.
  for (const auto& [offset, len] : same) {
    if (len == length && std::equal(run.begin(), run.end(), pool_.begin() + offset)) return offset;
  }
  // Tested before the charge, so a run that does not fit takes nothing from the budget. The 32-bit
  // offsets below depend on MAX_POOL staying within their range.
  if (pool_.size() + length > MAX_POOL) {
    off(Error::LimitExceeded);
    return 0;
  }
  if (!charge(length)) return 0;
  const auto offset = static_cast<std::uint32_t>(pool_.size());
  try {
    pool_.insert(pool_.end(), run.begin(), run.end());
  } catch (const std::bad_alloc&) {
    off(Error::AllocationFailed);
    return 0;
  }
  // Indexed only after the insert succeeded, so an entry refers to bytes that are really in the
  // pool.
  same.emplace_back(offset, static_cast<std::uint32_t>(length));
  return offset;
}

// Converts a rounded rectangle, pooling its corner bytes. A rectangle without a corner keeps the
// default size and offset. Corners already seen are found by address, which saves hashing their
// bytes again.
Round Recorder::round(const paint::clip::RoundRect& rect) {
  Round out;
  out.rect = lanes(rect.rect);
  if (!rect.corner) return out;
  out.size = rect.corner->n;
  const auto it = corner_index_.find(rect.corner.get());
  if (it != corner_index_.end()) {
    out.data = it->second.second;
    return out;
  }
  out.data = bytes(rect.corner->bytes);
  // The stored copy of the pointer keeps the corner alive, so its address cannot come to mean
  // another corner. After a failure the offset is a meaningless 0 and must not be remembered.
  if (on()) corner_index_.emplace(rect.corner.get(), std::make_pair(rect.corner, out.data));
  return out;
}

// The common end of the drawing calls: clips the record, checks limits, charges and stores. A
// record clipped to nothing is dropped without an error. `clip.rect` must lie inside the target,
// because `finish` asserts that for the stored rectangles.
void Recorder::command(const paint::clip::Clip& clip, Command record) {
  const IntRect r = IntRect{record.rect[0], record.rect[1], record.rect[2], record.rect[3]}.intersect(clip.rect);
  record.rect = lanes(r);
  if (r.empty() || !on()) return;
  const std::size_t n = clip.rounds.size();
  if (n > MAX_COMMAND_ROUNDS || commands_.size() >= MAX_COMMANDS || rounds_.size() + n > MAX_ROUNDS) {
    off(Error::LimitExceeded);
    return;
  }
  // A flat 128 bytes per command plus 24 per clip round, so a command with 2 rounds costs 176.
  if (!charge(128 + 24 * std::uint64_t{n})) return;
  record.rounds_start = static_cast<std::uint32_t>(rounds_.size());
  record.rounds_count = static_cast<std::uint32_t>(n);
  // `round` may switch the recorder off halfway. The command is still stored, but `finish` then
  // returns the error, so the partial record never reaches a batch.
  for (const auto& rr : clip.rounds) rounds_.push_back(round(rr));
  commands_.push_back(record);
}

void Recorder::fill(const paint::clip::Clip& clip, const IntRect& rect, const paint::raster::FillShape& shape,
                    paint::raster::Colour colour) {
  // Invisible fills leave here, before `round` can put corner bytes into the pool for a command
  // that would be dropped.
  if (colour.a == 0 || !on() || rect.intersect(clip.rect).empty()) return;
  using Kind = paint::raster::FillShape::Kind;
  Command c;
  c.rect = lanes(rect);
  c.color = colour_of(colour);
  switch (shape.kind) {
    case Kind::Plain: c.kind = KIND_RECT; break;
    case Kind::Rounded:
      c.kind = KIND_ROUNDED;
      c.outer = round(shape.outer);
      break;
    case Kind::Ring:
      c.kind = KIND_RING;
      c.outer = round(shape.outer);
      c.inner = round(shape.inner);
      break;
  }
  command(clip, c);
}

void Recorder::aa_rect(const paint::clip::Clip& clip, std::array<float, 4> area, std::int32_t ox, std::int32_t oy,
                       paint::raster::Colour colour) {
  // Written as negated comparisons so that a NaN edge is rejected too.
  if (!on() || colour.a == 0 || !(area[2] > area[0]) || !(area[3] > area[1])) return;
  using platform::saturating_add;
  Command c;
  c.kind = KIND_FRACTIONAL;
  // Rounds outwards so that partly covered pixels are included, then moves by the origin: an area
  // from 10.25 to 12.5 with `ox` 10 gives 0 to 3. `area` itself is stored unmoved, next to the
  // origin.
  c.rect = {saturating_add(platform::saturating_floor<std::int32_t>(area[0]), -ox),
            saturating_add(platform::saturating_floor<std::int32_t>(area[1]), -oy),
            saturating_add(platform::saturating_ceil<std::int32_t>(area[2]), -ox),
            saturating_add(platform::saturating_ceil<std::int32_t>(area[3]), -oy)};
  c.color = colour_of(colour);
  c.origin = {ox, oy};
  c.area = area;
  command(clip, c);
}

void Recorder::image(const paint::clip::Clip& clip, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                     std::span<const std::uint8_t> bytes_in, paint::raster::Colour colour, std::uint32_t kind) {
  if (w == 0 || h == 0 || !on() || colour.a == 0) return;
  PEL_ASSERT(kind == KIND_MASK || kind == KIND_IMAGE || kind == KIND_COLOUR_GLYPH);
  const IntRect r{x, y, add_u32(x, w), add_u32(y, h)};
  if (r.intersect(clip.rect).empty()) return;
  // A mask has one byte per pixel, the other kinds four: 100x50 needs 5000 or 20000 bytes. Longer
  // input is cut to this size before pooling.
  const std::uint64_t size = std::uint64_t{w} * h * (kind == KIND_MASK ? 1 : 4);
  PEL_ASSERT(bytes_in.size() >= size);
  Command c;
  c.kind = kind;
  c.data = bytes(bytes_in.first(static_cast<std::size_t>(size)));
  // Origin and extent describe the whole image, while `command` clips only `rect`; the difference
  // between the two tells which part of the pixels is visible.
  c.origin = {x, y};
  c.extent = {w, h};
  c.rect = lanes(r);
  c.color = colour_of(colour);
  command(clip, c);
}

// Builds the tile index and moves the recording into a batch, so the recorder is used up
// afterwards. An empty recording succeeds with a null pointer, and a recorder that was switched
// off returns its first error.
platform::Result<std::shared_ptr<const Batch>, Error> Recorder::finish(const std::shared_ptr<const Batch>& previous) && {
  if (!on()) return platform::unexpected(static_cast<Error>(state_));
  if (commands_.empty()) return std::shared_ptr<const Batch>();
  // Rounds up, so a partly covered tile at the right or bottom edge counts as a full one.
  const std::uint32_t columns = (width_ + TILE_SIDE - 1) / TILE_SIDE;
  const std::uint32_t rows = (height_ + TILE_SIDE - 1) / TILE_SIDE;
  const std::size_t tile_count = std::size_t{columns} * rows;
  // The tile index follows from the commands and the grid alone, so equal content means an equal
  // index. Returning the old batch keeps its id and skips the tile charges and allocations.
  if (previous && previous->columns == columns && previous->tiles.size() == tile_count &&
      previous->commands == commands_ && previous->rounds == rounds_ && previous->pool == pool_)
    return previous;

  if (!charge(8 * std::uint64_t{tile_count})) return platform::unexpected(Error::LimitExceeded);
  std::vector<Tile> tiles;
  try {
    tiles.assign(tile_count, Tile{});
  } catch (const std::bad_alloc&) {
    return platform::unexpected(Error::AllocationFailed);
  }

  // The tiles a command touches; its rectangle lies inside the target.
  const auto span = [&](const Command& c) {
    PEL_ASSERT(c.rect[0] >= 0 && c.rect[1] >= 0 && c.rect[2] > c.rect[0] && c.rect[3] > c.rect[1] &&
               static_cast<std::uint32_t>(c.rect[2]) <= width_ && static_cast<std::uint32_t>(c.rect[3]) <= height_);
    // The right and bottom edges are exclusive, hence the -1: a rectangle ending exactly on a tile
    // border does not reach into the next tile.
    return std::array<std::uint32_t, 4>{static_cast<std::uint32_t>(c.rect[0]) / TILE_SIDE,
                                        static_cast<std::uint32_t>(c.rect[1]) / TILE_SIDE,
                                        static_cast<std::uint32_t>(c.rect[2] - 1) / TILE_SIDE,
                                        static_cast<std::uint32_t>(c.rect[3] - 1) / TILE_SIDE};
  };
  // Starts inside out, so the first command's rectangle replaces it; there is at least one command
  // here.
  IntRect bounds{static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_), 0, 0};
  std::uint64_t entries = 0;
  // First pass: only counts the commands per tile, which fixes the size of `order` and applies
  // both limits before it is allocated.
  for (const Command& c : commands_) {
    const auto [c0, r0, c1, r1] = span(c);
    for (std::uint32_t row = r0; row <= r1; ++row) {
      for (std::uint32_t col = c0; col <= c1; ++col) {
        Tile& t = tiles[std::size_t{row} * columns + col];
        if (++t.count > MAX_TILE_COMMANDS || ++entries > MAX_ORDER) return platform::unexpected(Error::LimitExceeded);
      }
    }
    bounds = {std::min(bounds.x0, c.rect[0]), std::min(bounds.y0, c.rect[1]), std::max(bounds.x1, c.rect[2]),
              std::max(bounds.y1, c.rect[3])};
  }

  if (!charge(4 * entries)) return platform::unexpected(Error::LimitExceeded);
  std::vector<std::uint32_t> order;
  try {
    order.assign(static_cast<std::size_t>(entries), 0);
  } catch (const std::bad_alloc&) {
    return platform::unexpected(Error::AllocationFailed);
  }
  // Turns counts into start positions: counts 2, 0, 3 give starts 0, 2, 2. The counts go back to
  // zero because the second pass uses them as write positions and so restores them.
  std::uint32_t start = 0;
  for (Tile& t : tiles) {
    t.start = start;
    start += t.count;
    t.count = 0;
  }
  // Second pass: commands are visited in recording order, so the indices in a tile ascend and keep
  // the drawing order.
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    const auto [c0, r0, c1, r1] = span(commands_[i]);
    for (std::uint32_t row = r0; row <= r1; ++row) {
      for (std::uint32_t col = c0; col <= c1; ++col) {
        Tile& t = tiles[std::size_t{row} * columns + col];
        order[t.start + t.count++] = static_cast<std::uint32_t>(i);
      }
    }
  }

  // Taken after the other steps that can return an error, so neither those nor a reused batch
  // consume an id.
  const auto id = next_id();
  if (!id) return platform::unexpected(Error::LimitExceeded);
  auto batch = std::make_shared<Batch>();
  batch->commands = std::move(commands_);
  batch->rounds = std::move(rounds_);
  batch->pool = std::move(pool_);
  batch->tiles = std::move(tiles);
  batch->order = std::move(order);
  batch->charges = std::move(charges_);
  batch->id = *id;
  batch->bounds = bounds;
  batch->columns = columns;
  return std::shared_ptr<const Batch>(std::move(batch));
}

}  // namespace ulvo::composition::ui
