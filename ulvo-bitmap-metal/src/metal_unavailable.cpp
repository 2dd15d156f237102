// The Metal compositor's entry points where no Metal device code is built: there is no device,
// so no compositor is ever made and every other call meets a null handle.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ulvo_bitmap_metal/table.hpp"

#if !defined(__APPLE__)

namespace {
// Gives back the failure code so that an entry point can report and return in one statement. Text
// too long for the buffer is cut and still terminated; a null or zero-sized buffer is left alone.
std::int32_t fail(char* error, std::size_t size, const char* text) {
  if (error != nullptr && size != 0) std::snprintf(error, size, "%s", text);
  return 1;
}
}  // namespace

extern "C" {

ulvo_metal_compositor* ulvo_metal_compositor_new(char* error, size_t error_size) {
  // The code from fail is dropped here, because a null handle is what signals the failure.
  fail(error, error_size, "No Metal device available");
  return nullptr;
}

// Nothing is ever allocated, so there is nothing to release.
void ulvo_metal_compositor_free(ulvo_metal_compositor*) {}

int32_t ulvo_metal_compositor_attach(ulvo_metal_compositor*, void*) { return 1; }

void ulvo_metal_compositor_retain(ulvo_metal_compositor*, const uint64_t*, size_t) {}

int32_t ulvo_metal_compositor_upload(ulvo_metal_compositor*, uint64_t, uint32_t, uint32_t, const uint8_t*, char*,
                                     size_t) {
  // Fails without writing to the error buffer, unlike the rectangle, UI and render calls; a caller
  // that prints the buffer must have cleared it first.
  return 1;
}

int32_t ulvo_metal_compositor_rects(ulvo_metal_compositor*, uint64_t, uint32_t, uint32_t, const ulvo_metal_rect*,
                                    size_t, char* error, size_t error_size) {
  return fail(error, error_size, "Invalid rectangle source or thread");
}

int32_t ulvo_metal_compositor_ui(ulvo_metal_compositor*, uint64_t, uint32_t, uint32_t, const ulvo_metal_ui_command*,
                                 size_t, const ulvo_metal_ui_round*, size_t, const uint8_t*, size_t,
                                 const ulvo_metal_ui_tile*, size_t, const uint32_t*, size_t, char* error,
                                 size_t error_size) {
  return fail(error, error_size, "Invalid UI batch or owner thread");
}

int32_t ulvo_metal_compositor_render(ulvo_metal_compositor*, uint32_t, uint32_t, const ulvo_metal_operation*, size_t,
                                     uint8_t*, ulvo_metal_render_stats* stats, int32_t* submitted, char* error,
                                     size_t error_size) {
  // Both outputs are reset before the failure is returned, so a caller that reads them anyway
  // finds no stale figures and no submitted frame.
  if (stats != nullptr) *stats = ulvo_metal_render_stats{};
  if (submitted != nullptr) *submitted = 0;
  return fail(error, error_size, "Invalid compositor argument or thread");
}

}  // extern "C"

#endif

namespace ulvo_bitmap_metal::native {

const Table& metal() {
  // Built on the first call and shared from then on. The initialiser is positional, so its order
  // must follow the members of Table. It stands outside the platform guard and is compiled
  // everywhere.
  static const Table t{ulvo_metal_compositor_new,    ulvo_metal_compositor_free,  ulvo_metal_compositor_attach,
                       ulvo_metal_compositor_retain, ulvo_metal_compositor_upload, ulvo_metal_compositor_rects,
                       ulvo_metal_compositor_ui,     ulvo_metal_compositor_render};
  return t;
}

}  // namespace ulvo_bitmap_metal::native
