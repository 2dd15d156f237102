// PNG through libspng: palettes, low bit depths and tRNS expanded to RGBA, 16-bit samples
// reduced to their high byte, no gamma conversion, first frame only. The decoder's own
// allocations are counted through its allocator hooks and refused past the limit.
#include <spng.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "assets/decode.hpp"

namespace ulvo::assets::detail {
namespace {

// libspng's allocator hooks carry no context: the budget of the decode running on this thread.
struct Budget {
  std::size_t used = 0;
  bool exceeded = false;
};
thread_local Budget* budget = nullptr;

// Each block carries its size in front, so that free and realloc can return it to the budget.
constexpr std::size_t header = alignof(std::max_align_t);

void* take(std::size_t size, bool zero) {
  if (budget == nullptr || size > png_allocation_limit - budget->used) {
    if (budget != nullptr) budget->exceeded = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(zero ? std::calloc(1, size + header) : std::malloc(size + header));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + header;
}

std::size_t size_of(void* ptr) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<unsigned char*>(ptr) - header, sizeof size);
  return size;
}

void* hook_malloc(std::size_t size) { return take(size, false); }

void* hook_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return take(count * size, true);
}

void hook_free(void* ptr) {
  if (ptr == nullptr) return;
  budget->used -= size_of(ptr);
  std::free(static_cast<unsigned char*>(ptr) - header);
}

void* hook_realloc(void* ptr, std::size_t size) {
  if (ptr == nullptr) return take(size, false);
  const std::size_t old = size_of(ptr);
  if (size > old && size - old > png_allocation_limit - budget->used) {
    budget->exceeded = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(ptr) - header, size + header));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used = budget->used - old + size;
  return block + header;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Installs the budget for the decode's lifetime; the context is freed before it goes.
struct Scope {
  Budget state;
  Budget* previous = budget;
  Scope() { budget = &state; }
  ~Scope() { budget = previous; }
};

}  // namespace

platform::Result<Decoded, ImageError> decode_png(std::span<const std::uint8_t> bytes) {
  Scope scope;
  auto failure = [&](int err) {
    if (scope.state.exceeded || err == SPNG_ECHUNK_LIMITS) return ImageError::limit("PNG decoder allocation limit");
    return ImageError::decode(fmt::format("PNG: {}", spng_strerror(err)));
  };
  spng_alloc hooks{hook_malloc, hook_realloc, hook_calloc, hook_free};
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new2(&hooks, 0));
  if (!ctx) return platform::unexpected(failure(SPNG_EMEM));
  int err = spng_set_chunk_limits(ctx.get(), png_allocation_limit, png_allocation_limit);
  if (err == 0) err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (err == 0) err = spng_get_ihdr(ctx.get(), &ihdr);
  if (err != 0) return platform::unexpected(failure(err));
  if (auto ok = check_size(ihdr.width, ihdr.height); !ok) return platform::unexpected(ok.error());

  // 16-bit samples come out as RGBA16 and keep their high byte, as 8-bit output would.
  const bool wide = ihdr.bit_depth == 16;
  const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  std::size_t size = 0;
  err = spng_decoded_image_size(ctx.get(), format, &size);
  if (err != 0) return platform::unexpected(failure(err));
  const std::size_t pixels = std::size_t{ihdr.width} * ihdr.height;
  if (size != pixels * (wide ? 8 : 4)) return platform::unexpected(ImageError::decode("decoded size mismatch"));

  Decoded out;
  // Reads the chunks before the image data; a failure there is the decode's failure.
  spng_trns trns{};
  err = spng_get_trns(ctx.get(), &trns);
  if (err != 0 && err != SPNG_ECHUNKAVAIL) return platform::unexpected(failure(err));
  out.opaque = err == SPNG_ECHUNKAVAIL && (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
                                           ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ||
                                           ihdr.color_type == SPNG_COLOR_TYPE_INDEXED);
  out.width = ihdr.width;
  out.height = ihdr.height;
  out.rgba.assign(pixels * 4, 0);
  if (!wide) {
    err = spng_decode_image(ctx.get(), out.rgba.data(), out.rgba.size(), format, SPNG_DECODE_TRNS);
    if (err != 0) return platform::unexpected(failure(err));
    return out;
  }
  // Row by row, so that no 8-byte-a-pixel image is ever held. An interlaced image hands back
  // the rows of each pass in turn, its pixels in place in a full-width row: the row buffer is
  // refilled from what earlier passes gave that row before each one.
  err = spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  if (err != 0) return platform::unexpected(failure(err));
  std::vector<std::uint16_t> row(std::size_t{ihdr.width} * 4);
  for (;;) {
    spng_row_info info{};
    err = spng_get_row_info(ctx.get(), &info);
    if (err == SPNG_EOI) break;
    if (err != 0) return platform::unexpected(failure(err));
    if (info.row_num >= ihdr.height) return platform::unexpected(ImageError::decode("PNG frame size mismatch"));
    std::uint8_t* dst = out.rgba.data() + std::size_t{info.row_num} * ihdr.width * 4;
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint16_t>(dst[i] << 8);
    err = spng_decode_row(ctx.get(), row.data(), row.size() * 2);
    if (err != 0 && err != SPNG_EOI) return platform::unexpected(failure(err));
    for (std::size_t i = 0; i < row.size(); ++i) dst[i] = static_cast<std::uint8_t>(row[i] >> 8);
    if (err == SPNG_EOI) break;
  }
  return out;
}

}  // namespace ulvo::assets::detail
