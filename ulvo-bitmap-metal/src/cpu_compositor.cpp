// The CPU reference compositor. Every entry point follows the Metal compositor's contract step
// for step: the same checks in the same order with the same texts, the same byte accounting and
// the same integer arithmetic as its kernels, with plain memory for textures and buffers.
#include "ulvo_bitmap_metal/cpu.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "kernels.hpp"

namespace ulvo_bitmap_metal::cpu {
namespace {

constexpr std::uint64_t resident_budget = 268435456;  // textures and buffers kept between frames
constexpr std::uint64_t frame_budget = 536870912;     // one frame's staging, capture and resident
constexpr std::uint32_t max_side = 16384;
// Equal to 4096 by 4096. A side of 16384 is allowed too, but then the other may be at most 1024.
constexpr std::uint64_t max_pixels = 16777216;

// What one key stands for: either a texture, with a rectangle buffer beside it until it is drawn,
// or a UI batch. The bytes field is exactly what the entry adds to the state's resident_bytes, and
// the two have to change together.
struct Entry {
  std::optional<kernels::Texture> texture;
  std::uint64_t bytes = 0;
  std::optional<std::vector<ulvo_metal_rect>> rect_buffer;  // drawn by the next render, then gone
  std::uint64_t rect_count = 0;
  std::shared_ptr<const kernels::UiBuffers> ui;
};

// The object behind the opaque handle. resident_bytes is the sum of the bytes of the entries,
// while staged_bytes gathers what was handed over since the last completed render.
struct State {
  pthread_t owner{};
  std::unordered_map<std::uint64_t, Entry> entries;
  void* view = nullptr;
  std::uint64_t resident_bytes = 0;
  std::uint64_t staged_bytes = 0;
  bool drawable_available = true;
  Counters counts;
  std::vector<std::uint8_t> presented;
};

// The handle is the State pointer under another type, so a null handle stays null and the entry
// points test for it after the cast.
State* state(ulvo_metal_compositor* handle) { return reinterpret_cast<State*>(handle); }
const State* state(const ulvo_metal_compositor* handle) { return reinterpret_cast<const State*>(handle); }

// The entry points of the table work only on the thread that created the compositor, which is why
// State needs no lock.
bool on_owner(const State* s) { return pthread_equal(s->owner, pthread_self()) != 0; }

std::int32_t fail(char* error, std::size_t size, const char* text) {
  // snprintf cuts a long text to the buffer and still terminates it. The fixed result 1 lets
  // callers return this call directly.
  if (error != nullptr && size != 0) std::snprintf(error, size, "%s", text);
  return 1;
}

bool side_ok(std::uint32_t v) { return v >= 1 && v <= max_side; }

double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The byte size of a rectangle buffer (one element at least).
std::uint64_t rect_buffer_bytes(std::uint64_t count) { return 20 * std::max<std::uint64_t>(count, 1); }

ulvo_metal_compositor* compositor_new(char* error, std::size_t size) {
  State* s = new (std::nothrow) State;
  if (s == nullptr) {
    fail(error, size, "Compositor allocation failed");
    return nullptr;
  }
  s->owner = pthread_self();
  return reinterpret_cast<ulvo_metal_compositor*>(s);
}

void compositor_free(ulvo_metal_compositor* handle) {
  State* s = state(handle);
  // A call from another thread does nothing, as for a null handle.
  if (s == nullptr || !on_owner(s)) return;
  delete s;
}

std::int32_t compositor_attach(ulvo_metal_compositor* handle, void* view) {
  State* s = state(handle);
  // A view can be attached once and not replaced. The pointer is only compared with null here,
  // never followed.
  if (s == nullptr || view == nullptr || s->view != nullptr || !on_owner(s)) return 1;
  s->view = view;
  return 0;
}

void compositor_retain(ulvo_metal_compositor* handle, const std::uint64_t* keys, std::size_t count) {
  State* s = state(handle);
  if (s == nullptr || !on_owner(s)) return;
  // A null list counts as an empty one, so it drops every entry.
  if (keys == nullptr) count = 0;
  for (auto it = s->entries.begin(); it != s->entries.end();) {
    if (std::find(keys, keys + count, it->first) == keys + count) {
      // The charge is given back while the entry still exists; erase then returns the next valid
      // iterator.
      s->resident_bytes -= it->second.bytes;
      it = s->entries.erase(it);
    } else {
      ++it;
    }
  }
  // Dropping everything also forgets the uploads not yet reported, so the next frame's stats do
  // not include them.
  if (count == 0) s->staged_bytes = 0;
}

std::int32_t compositor_upload(ulvo_metal_compositor* handle, std::uint64_t key, std::uint32_t width,
                               std::uint32_t height, const std::uint8_t* rgba, char* error, std::size_t size) {
  State* s = state(handle);
  // These failures return 1 without a text and leave the error buffer as it was.
  if (s == nullptr || rgba == nullptr || !side_ok(width) || !side_ok(height) || !on_owner(s)) return 1;
  // Contents under a key do not change: a second upload succeeds without reading the pixels. New
  // contents need a new key, or the old one must first be dropped through retain.
  if (s->entries.contains(key)) return 0;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > max_pixels || s->resident_bytes + 4 * pixels > resident_budget) {
    return fail(error, size, "Composition texture budget exceeded");
  }
  // The entry is complete before it enters the map and the counters move only afterwards, so a
  // failed allocation leaves the accounting as it was.
  try {
    Entry entry;
    entry.texture = kernels::Texture{width, height, std::vector<std::uint8_t>(rgba, rgba + 4 * pixels)};
    entry.bytes = 4 * pixels;
    s->entries.emplace(key, std::move(entry));
  } catch (const std::bad_alloc&) {
    return fail(error, size, "Composition texture allocation failed");
  }
  s->resident_bytes += 4 * pixels;
  s->staged_bytes += 4 * pixels;
  ++s->counts.uploads;
  return 0;
}

std::int32_t compositor_rects(ulvo_metal_compositor* handle, std::uint64_t key, std::uint32_t width,
                              std::uint32_t height, const ulvo_metal_rect* rects, std::size_t count, char* error,
                              std::size_t size) {
  State* s = state(handle);
  if (s == nullptr || (rects == nullptr && count > 0) || !on_owner(s)) {
    return fail(error, size, "Invalid rectangle source or thread");
  }
  // Computed ahead of the side checks, but used only together with them: a side beyond the limit
  // is refused whatever this product came to.
  const std::uint64_t texture_bytes = 4 * std::uint64_t{width} * height;
  if (count > 65536 || !side_ok(width) || !side_ok(height) || texture_bytes > 67108864) {
    return fail(error, size, "Rectangle source limits exceeded");
  }
  // The rectangles are checked before the key is looked up, so bad input fails even when the key
  // is already held.
  for (std::size_t i = 0; i < count; ++i) {
    const ulvo_metal_rect& r = rects[i];
    const std::uint32_t a = r.rgba >> 24;
    // No color channel may exceed the alpha in the top byte. 0x80402010 passes with alpha 128 over
    // 64, 32 and 16; 0x40800000 fails because 128 exceeds 64.
    const bool premultiplied = (r.rgba & 255) <= a && (r.rgba >> 8 & 255) <= a && (r.rgba >> 16 & 255) <= a;
    if (!side_ok(r.width) || !side_ok(r.height) || r.x < -16384 || r.x > 16384 || r.y < -16384 || r.y > 16384 ||
        !premultiplied) {
      return fail(error, size, "Invalid rectangle or premultiplied color");
    }
  }
  if (s->entries.contains(key)) return 0;
  const std::uint64_t buffer_bytes = rect_buffer_bytes(count);
  if (buffer_bytes + texture_bytes + s->resident_bytes > resident_budget) {
    return fail(error, size, "Rectangle texture budget exceeded");
  }
  try {
    Entry entry;
    // The texture starts out fully transparent. The rectangles are only copied here and drawn into
    // it by the next render.
    entry.texture = kernels::Texture{width, height, std::vector<std::uint8_t>(texture_bytes, 0)};
    entry.rect_buffer.emplace(rects, rects + count);
    entry.rect_count = count;
    // Ten rectangles for a 100 by 50 texture are charged 200 + 20000 = 20200 bytes, of which the
    // 200 are given back after the render.
    entry.bytes = buffer_bytes + texture_bytes;
    s->entries.emplace(key, std::move(entry));
  } catch (const std::bad_alloc&) {
    return fail(error, size, "Rectangle source allocation failed");
  }
  s->resident_bytes += buffer_bytes + texture_bytes;
  // Only the rectangles count as staged, since no pixels are handed over for the texture.
  s->staged_bytes += 20 * std::uint64_t{count};
  ++s->counts.rect_sources;
  return 0;
}

// Whether the n × n corner mask at `data` lies inside a pool of `length` bytes.
bool mask_inside(const ulvo_metal_ui_round& r, std::uint64_t length) {
  // The size limit is tested first and the sum is done in 64 bits, so it cannot wrap. A mask of
  // size 8 at offset 100 needs a pool of at least 164 bytes.
  return r.size <= max_side && std::uint64_t{r.data} + std::uint64_t{r.size} * r.size <= length;
}

// The checks of a UI batch, in the order the GPU side makes them; nullptr when it is sound.
const char* check_ui(std::uint32_t width, std::uint32_t height, const ulvo_metal_ui_command* commands,
                     std::size_t command_count, const ulvo_metal_ui_round* rounds, std::size_t round_count,
                     std::size_t data_length, const ulvo_metal_ui_tile* tiles, std::size_t tile_count,
                     const std::uint32_t* indices, std::size_t index_count) {
  if (!side_ok(width) || !side_ok(height) || std::uint64_t{width} * height > max_pixels || command_count < 1 ||
      command_count > 65536 || round_count > 131072 || data_length > 67108864 || index_count > 1048576) {
    return "UI batch limits exceeded";
  }
  // Tiles are 16 pixels square and partial ones at the right and bottom count: 100 by 50 takes 7
  // columns and 4 rows, so exactly 28 tiles.
  const std::uint64_t columns = (width + 15) / 16;
  if (tile_count != columns * ((height + 15) / 16)) return "Invalid UI tile grid";
  for (std::size_t i = 0; i < round_count; ++i) {
    if (!mask_inside(rounds[i], data_length)) return "Invalid rounded clip asset";
  }
  for (std::size_t i = 0; i < command_count; ++i) {
    const ulvo_metal_ui_command& c = commands[i];
    // Commands must be non-empty and lie inside the viewport. Negative corners are refused before
    // the casts to unsigned, which would otherwise turn them into large numbers.
    if (c.kind > 6 || c.rect[0] < 0 || c.rect[1] < 0 || c.rect[0] >= c.rect[2] || c.rect[1] >= c.rect[3] ||
        static_cast<std::uint32_t>(c.rect[2]) > width || static_cast<std::uint32_t>(c.rect[3]) > height ||
        c.rounds_count > 32 || std::uint64_t{c.rounds_start} + c.rounds_count > round_count) {
      return "Invalid UI command bounds";
    }
    if (std::any_of(std::begin(c.color), std::end(c.color), [](std::uint32_t v) { return v > 255; })) {
      return "Invalid UI color";
    }
    // Kinds 1 and 2 both need the outer mask, and kind 2 an inner one as well.
    if ((c.kind == 1 || c.kind == 2) && !mask_inside(c.outer, data_length)) return "Invalid UI shape asset";
    if (c.kind == 2 && !mask_inside(c.inner, data_length)) return "Invalid UI inner shape";
    // A NaN or an infinity in the area would make the coordinates computed from it meaningless.
    if (c.kind == 3 && !std::all_of(std::begin(c.area), std::end(c.area), [](float v) { return std::isfinite(v); })) {
      return "Invalid fractional UI rectangle";
    }
    if (c.kind >= 4) {
      // Kind 4 takes one byte per pixel from the pool, kinds 5 and 6 take four.
      const std::uint64_t per_pixel = c.kind == 4 ? 1 : 4;
      const std::int64_t ox = c.origin[0], oy = c.origin[1];
      // The image has to cover the whole command rectangle, so that no pixel of it reads outside
      // the image. With origin -5 and extent 20 it reaches to 15: a rectangle from 0 to 15 passes,
      // one to 16 does not.
      if (!side_ok(c.extent[0]) || !side_ok(c.extent[1]) ||
          std::uint64_t{c.data} + std::uint64_t{c.extent[0]} * c.extent[1] * per_pixel > data_length ||
          ox > c.rect[0] || oy > c.rect[1] || ox + c.extent[0] < c.rect[2] || oy + c.extent[1] < c.rect[3]) {
        return "Invalid UI image asset";
      }
    }
  }
  for (std::size_t t = 0; t < tile_count; ++t) {
    const ulvo_metal_ui_tile& tile = tiles[t];
    // Tested before the loop below, which reads the indices of this range.
    if (tile.count > 1024 || std::uint64_t{tile.start} + tile.count > index_count) return "Invalid UI tile range";
    // Each tile lists the commands that touch it in paint order; an entry at or past the command
    // count would send the kernel outside the command buffer.
    for (std::uint32_t k = 0; k < tile.count; ++k) {
      const std::uint32_t index = indices[tile.start + k];
      // Indices must rise strictly, which also rules out duplicates: 2, 5, 9 passes, 2, 5, 5 does
      // not.
      if (index >= command_count || (k > 0 && index <= indices[tile.start + k - 1])) return "Invalid UI paint order";
    }
  }
  return nullptr;
}

std::int32_t compositor_ui(ulvo_metal_compositor* handle, std::uint64_t key, std::uint32_t width,
                           std::uint32_t height, const ulvo_metal_ui_command* commands, std::size_t command_count,
                           const ulvo_metal_ui_round* rounds, std::size_t round_count, const std::uint8_t* data,
                           std::size_t data_length, const ulvo_metal_ui_tile* tiles, std::size_t tile_count,
                           const std::uint32_t* indices, std::size_t index_count, char* error, std::size_t size) {
  State* s = state(handle);
  if (s == nullptr || tiles == nullptr || commands == nullptr || (rounds == nullptr && round_count > 0) ||
      (data == nullptr && data_length > 0) || (indices == nullptr && index_count > 0) || !on_owner(s)) {
    return fail(error, size, "Invalid UI batch or owner thread");
  }
  // The whole batch is checked before the key lookup, so a broken batch fails even under a key
  // already held.
  if (const char* text = check_ui(width, height, commands, command_count, rounds, round_count, data_length, tiles,
                                  tile_count, indices, index_count)) {
    return fail(error, size, text);
  }
  if (s->entries.contains(key)) return 0;
  // The bytes of the five arrays. Two commands, no rounds, no data, 28 tiles and no indices make
  // 256 + 224 = 480.
  const std::uint64_t payload = 128 * std::uint64_t{command_count} + 24 * std::uint64_t{round_count} + data_length +
                                8 * std::uint64_t{tile_count} + 4 * std::uint64_t{index_count};
  // An empty array is still charged as one element, as its buffer would be: the 480 bytes above
  // become 480 + 24 + 1 + 4 = 509. The staged count takes the payload alone.
  const std::uint64_t charged = payload + (round_count == 0 ? 24 : 0) + (data_length == 0 ? 1 : 0) +
                                (index_count == 0 ? 4 : 0);
  if (s->resident_bytes + charged > resident_budget) return fail(error, size, "UI resource budget exceeded");
  try {
    auto buffers = std::make_shared<kernels::UiBuffers>();
    // The arrays are copied, so the caller may release its own as soon as the call returns.
    buffers->commands.assign(commands, commands + command_count);
    buffers->rounds.assign(rounds, rounds + round_count);
    buffers->data.assign(data, data + data_length);
    buffers->tiles.assign(tiles, tiles + tile_count);
    buffers->indices.assign(indices, indices + index_count);
    buffers->columns = (width + 15) / 16;
    buffers->width = width;
    buffers->height = height;
    Entry entry;
    entry.bytes = charged;
    entry.ui = std::move(buffers);
    s->entries.emplace(key, std::move(entry));
  } catch (const std::bad_alloc&) {
    return fail(error, size, "UI buffer allocation failed");
  }
  s->resident_bytes += charged;
  s->staged_bytes += payload;
  ++s->counts.ui_batches;
  return 0;
}

// The checks of one frame's operations; nullptr when they can be drawn. Adds the staging bytes
// of groups and sampled surfaces.
const char* check_operations(const State& s, std::uint32_t width, std::uint32_t height,
                             const ulvo_metal_operation* operations, std::size_t count, std::uint64_t& staging,
                             std::size_t& open_groups) {
  // The groups begun and not yet ended, innermost last.
  std::vector<const ulvo_metal_operation*> open;
  for (std::size_t i = 0; i < count; ++i) {
    const ulvo_metal_operation& op = operations[i];
    // The signs are tested before the casts, and the sums are made in 64 bits so that a large
    // width cannot wrap back into range.
    if (op.kind > 4 || op.opacity > 255 || op.x < 0 || op.y < 0 ||
        static_cast<std::uint64_t>(op.x) + op.width > width || static_cast<std::uint64_t>(op.y) + op.height > height) {
      return "Invalid composition operation";
    }
    const std::uint64_t area = std::uint64_t{op.width} * op.height;
    const auto found = s.entries.find(op.key);
    const Entry* entry = found == s.entries.end() ? nullptr : &found->second;
    switch (op.kind) {
      case ULVO_METAL_OP_RASTER:
      case ULVO_METAL_OP_SURFACE:
        // An entry without a texture (a UI batch under this key) has nothing to sample.
        if (entry == nullptr || !entry->texture) return "Missing immutable texture";
        if (op.kind == ULVO_METAL_OP_RASTER) {
          if (entry->texture->width != op.width || entry->texture->height != op.height) return "Raster extent mismatch";
        } else {
          if (op.xs == nullptr || op.ys == nullptr || op.mask == nullptr) return "Missing sample/clip data";
          // One mask byte per pixel and 16 bytes for each column and row: 100 by 50 adds 5000 +
          // 2400 = 7400.
          staging += area + 16 * (std::uint64_t{op.width} + op.height);
        }
        break;
      case ULVO_METAL_OP_UI:
        // A batch can be drawn only at the viewport size it was handed over with, since its tile
        // grid was laid out for that size.
        if (entry == nullptr || !entry->ui || entry->ui->width != width || entry->ui->height != height) {
          return "Missing UI batch or viewport mismatch";
        }
        break;
      case ULVO_METAL_OP_GROUP_BEGIN:
        // Sixteen groups may be open at once; the seventeenth is refused.
        if (open.size() == 16) return "Group nesting limit";
        open.push_back(&op);
        // Room for the copy of the region that render takes. It is added for each group, including
        // those that are closed before the next one begins.
        staging += 4 * area;
        break;
      case ULVO_METAL_OP_GROUP_END: {
        if (open.empty()) return "Unbalanced opacity group";
        const ulvo_metal_operation& begin = *open.back();
        open.pop_back();
        // The end must repeat the rectangle of its begin, because render applies it to the copy
        // taken with the begin's rectangle.
        if (begin.x != op.x || begin.y != op.y || begin.width != op.width || begin.height != op.height) {
          return "Group bounds mismatch";
        }
        break;
      }
    }
  }
  // A group left open is no error here; the caller gets the count and refuses the frame.
  open_groups = open.size();
  return nullptr;
}

std::int32_t compositor_render(ulvo_metal_compositor* handle, std::uint32_t width, std::uint32_t height,
                               const ulvo_metal_operation* operations, std::size_t count, std::uint8_t* capture,
                               ulvo_metal_render_stats* stats, std::int32_t* submitted, char* error,
                               std::size_t size) {
  const auto start = std::chrono::steady_clock::now();
  // The outputs are cleared before any check, so an early failure leaves submitted at 0 and the
  // caller does not take the frame as handed over.
  if (stats != nullptr) *stats = ulvo_metal_render_stats{};
  if (submitted != nullptr) *submitted = 0;
  State* s = state(handle);
  if (s == nullptr || stats == nullptr || submitted == nullptr || (operations == nullptr && count > 0) ||
      !on_owner(s)) {
    return fail(error, size, "Invalid compositor argument or thread");
  }
  const std::uint64_t target_bytes = 4 * std::uint64_t{width} * height;
  if (count > 256 || !side_ok(width) || !side_ok(height) || target_bytes > 67108864) {
    return fail(error, size, "Composition limits exceeded");
  }
  std::uint64_t staging = 0;
  std::size_t open_groups = 0;
  if (const char* text = check_operations(*s, width, height, operations, count, staging, open_groups)) {
    return fail(error, size, text);
  }
  // Capture rows are padded the way a GPU buffer copy wants them: to a multiple of 256 bytes.
  const std::uint64_t row_bytes = (4 * std::uint64_t{width} + 255) / 256 * 256;
  // At width 100 a row of 400 bytes takes 512, so 50 rows take 25600 bytes; without a capture it
  // is 0.
  const std::uint64_t capture_bytes = capture != nullptr ? row_bytes * height : 0;
  if (open_groups != 0 || staging + capture_bytes + s->resident_bytes > frame_budget) {
    return fail(error, size, "Composition staging budget exceeded");
  }
  kernels::Texture target;
  std::vector<std::uint8_t> capture_buffer;
  // Both buffers are allocated before anything is drawn, so running out of memory here leaves the
  // entries and counts untouched.
  try {
    target = kernels::Texture{width, height, std::vector<std::uint8_t>(target_bytes)};
    capture_buffer.resize(capture_bytes);
  } catch (const std::bad_alloc&) {
    return fail(error, size, "Composition target allocation failed");
  }
  // A capture takes precedence over the view. With neither, the frame is still drawn and counted
  // as a render, but kept nowhere.
  const bool presenting = capture == nullptr && s->view != nullptr;
  // Leaves before any state changes: the rectangle buffers and staged bytes wait for the next
  // render, and submitted stays 0.
  if (presenting && !s->drawable_available) {
    fail(error, size, "Metal drawable temporarily unavailable");
    return 2;
  }

  const auto gpu_start = std::chrono::steady_clock::now();
  // Pending rectangles are drawn first, whether or not an operation uses them, so their textures
  // are ready for the surfaces below.
  for (auto& [key, entry] : s->entries) {
    if (entry.rect_buffer) kernels::draw_rects(*entry.texture, *entry.rect_buffer);
  }
  kernels::clear(target, 30, 30, 30, 255);
  std::vector<kernels::Texture> groups;
  for (std::size_t i = 0; i < count; ++i) {
    const ulvo_metal_operation& op = operations[i];
    // An empty group skips both its begin and its end, as their sizes are known to match, so the
    // groups stack stays balanced.
    if (op.width == 0 || op.height == 0) continue;
    switch (op.kind) {
      case ULVO_METAL_OP_RASTER:
        // The lookups in this switch cannot miss: check_operations has already found each entry
        // with the texture or batch its kind needs.
        kernels::compose_raster(target, op, *s->entries.at(op.key).texture);
        break;
      case ULVO_METAL_OP_SURFACE:
        kernels::compose_surface(target, op, *s->entries.at(op.key).texture);
        break;
      case ULVO_METAL_OP_GROUP_BEGIN:
        // Saves the pixels as they were before the group. What follows is drawn straight into the
        // target, and the matching end hands this copy to compose_group along with the group's
        // opacity.
        groups.push_back(kernels::copy_region(target, op));
        break;
      case ULVO_METAL_OP_GROUP_END:
        kernels::compose_group(target, op, groups.back());
        groups.pop_back();
        break;
      case ULVO_METAL_OP_UI:
        kernels::draw_ui(target, op, *s->entries.at(op.key).ui);
        break;
    }
  }
  if (capture != nullptr) {
    for (std::uint32_t y = 0; y < height; ++y) {
      // From the target's tight rows into the padded ones.
      std::memcpy(capture_buffer.data() + y * row_bytes, target.pixels.data() + std::uint64_t{y} * 4 * width,
                  4 * std::uint64_t{width});
    }
  }
  *submitted = 1;
  const auto gpu_end = std::chrono::steady_clock::now();

  for (auto& [key, entry] : s->entries) {
    if (!entry.rect_buffer) continue;
    // Must be the same formula that compositor_rects charged, or resident_bytes would drift from
    // the entries. An empty source gives back 20 bytes, since it was charged for one element.
    const std::uint64_t bytes = rect_buffer_bytes(entry.rect_count);
    // With the buffer gone later renders skip this entry, but its drawn texture stays resident
    // under the same key.
    entry.rect_buffer.reset();
    entry.bytes -= bytes;
    s->resident_bytes -= bytes;
  }
  if (capture != nullptr) {
    for (std::uint32_t y = 0; y < height; ++y) {
      // The padding is dropped again: the caller receives rows of exactly 4 bytes per pixel.
      std::memcpy(capture + std::uint64_t{y} * 4 * width, capture_buffer.data() + y * row_bytes,
                  4 * std::uint64_t{width});
    }
  }
  std::uint64_t sampled = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ulvo_metal_operation& op = operations[i];
    // The same sum that check_operations made for the surface, here without the group copies,
    // which are not handed over by the caller.
    if (op.kind == ULVO_METAL_OP_SURFACE) sampled += std::uint64_t{op.width} * op.height + 16 * (std::uint64_t{op.width} + op.height);
  }
  ++s->counts.renders;
  if (presenting) {
    // The pixels can be moved out, as nothing reads the target after this.
    s->presented = std::move(target.pixels);
    ++s->counts.presents;
  }
  stats->staged_bytes = s->staged_bytes + sampled;
  // Reset only once a frame is complete, so uploads made before a refused render are reported by
  // the next one that succeeds.
  s->staged_bytes = 0;
  stats->capture_bytes = capture_bytes;
  // The rectangle buffers have already left resident_bytes here, so this can be less than the sum
  // tested against frame_budget.
  stats->gpu_bytes = staging + capture_bytes + s->resident_bytes;
  stats->gpu_ms = elapsed_ms(gpu_start, gpu_end);
  // NaN marks a captured frame, for which there was no present to time.
  stats->present_ms = capture != nullptr ? std::numeric_limits<double>::quiet_NaN() : 0.0;
  stats->wait_ms = 0.0;  // the work is done on the calling thread: nothing is waited for
  stats->total_ms = elapsed_ms(start, std::chrono::steady_clock::now());
  return 0;
}

}  // namespace

const native::Table& table() {
  // The initializer is positional, so the order has to follow the members of native::Table.
  // Several entries differ in type, but the order is what ties each function to its role.
  static const native::Table t{compositor_new,    compositor_free,  compositor_attach, compositor_retain,
                               compositor_upload, compositor_rects, compositor_ui,     compositor_render};
  return t;
}

// The running counts are copied, and the byte sums and entry count are filled in from the state as
// it is now. The handle must be a live one from this table; it is not tested for null.
Counters counters(const ulvo_metal_compositor* handle) {
  const State& s = *state(handle);
  Counters c = s.counts;
  c.resident_bytes = s.resident_bytes;
  c.staged_bytes = s.staged_bytes;
  c.entries = s.entries.size();
  return c;
}

// A copy of the last presented frame, empty until there has been one. Captured frames do not
// change it.
std::vector<std::uint8_t> presented(const ulvo_metal_compositor* handle) { return state(handle)->presented; }

void set_drawable_available(ulvo_metal_compositor* handle, bool available) {
  // While this is false, a render to the view returns 2; captures are not affected.
  state(handle)->drawable_available = available;
}

}  // namespace ulvo_bitmap_metal::cpu
