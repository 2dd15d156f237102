/* The compositor's C interface: what the presenter hands the GPU side (or the CPU reference
 * compositor, which implements the same contract). Records are little-endian with natural
 * alignment and no hidden padding; every size and offset is asserted below, because the
 * Metal shaders read the same bytes. Calls are synchronous and owner-thread only; failures
 * return 1 (render: 2 for "no drawable") and write a text into the caller's buffer. */
#ifndef ULVO_BITMAP_METAL_NATIVE_H
#define ULVO_BITMAP_METAL_NATIVE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ulvo_metal_compositor ulvo_metal_compositor;

/* A solid rectangle of a rectangle source; rgba is premultiplied, R in the low byte. */
typedef struct ulvo_metal_rect {
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t rgba;
} ulvo_metal_rect;

/* A rounded rectangle: its rect (x0, y0, x1, y1) and the top-left corner mask of size × size
 * coverage bytes at `data` in the batch's byte pool (the other corners mirror it). */
typedef struct ulvo_metal_ui_round {
  int32_t rect[4];
  uint32_t size;
  uint32_t data;
} ulvo_metal_ui_round;

/* One UI draw command (kinds 0 fill, 1 rounded fill, 2 ring, 3 fractional rectangle,
 * 4 coverage mask, 5 premultiplied image, 6 colour glyph image). */
typedef struct ulvo_metal_ui_command {
  uint32_t kind;
  int32_t rect[4];
  uint32_t color[4];
  int32_t origin[2];
  uint32_t extent[2];
  uint32_t data;
  uint32_t rounds_start;
  uint32_t rounds_count;
  ulvo_metal_ui_round outer;
  ulvo_metal_ui_round inner;
  float area[4];
} ulvo_metal_ui_command;

/* A range of the paint-order index for one 16 × 16 tile. */
typedef struct ulvo_metal_ui_tile {
  uint32_t start;
  uint32_t count;
} ulvo_metal_ui_tile;

/* What the UI kernel is handed per dispatch. */
typedef struct ulvo_metal_ui_params {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t columns;
} ulvo_metal_ui_params;

/* One axis entry of a sampled surface: the two source texels, the weight of `high` in
 * 1/65536 and whether the destination pixel lies inside the source (0: left untouched). */
typedef struct ulvo_metal_axis {
  uint32_t low;
  uint32_t high;
  uint32_t weight;
  uint32_t inside;
} ulvo_metal_axis;

enum {
  ULVO_METAL_OP_RASTER = 0,
  ULVO_METAL_OP_SURFACE = 1,
  ULVO_METAL_OP_GROUP_BEGIN = 2,
  ULVO_METAL_OP_GROUP_END = 3,
  ULVO_METAL_OP_UI = 4
};

/* One composition operation; xs has `width` entries, ys `height`, mask width × height bytes. */
typedef struct ulvo_metal_operation {
  uint32_t kind;
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t padding0;
  uint64_t key;
  const ulvo_metal_axis* xs;
  const ulvo_metal_axis* ys;
  const uint8_t* mask;
  uint32_t opacity;
  uint32_t padding1;
} ulvo_metal_operation;

/* What render reports: times in milliseconds (NaN where unusable) and byte counts. */
typedef struct ulvo_metal_render_stats {
  double gpu_ms;
  double present_ms;
  double wait_ms;
  double total_ms;
  uint64_t staged_bytes;
  uint64_t capture_bytes;
  uint64_t gpu_bytes;
} ulvo_metal_render_stats;

ulvo_metal_compositor* ulvo_metal_compositor_new(char* error, size_t error_size);
void ulvo_metal_compositor_free(ulvo_metal_compositor* compositor);
int32_t ulvo_metal_compositor_attach(ulvo_metal_compositor* compositor, void* view);
void ulvo_metal_compositor_retain(ulvo_metal_compositor* compositor, const uint64_t* keys, size_t count);
int32_t ulvo_metal_compositor_upload(ulvo_metal_compositor* compositor, uint64_t key, uint32_t width,
                                     uint32_t height, const uint8_t* rgba, char* error, size_t error_size);
int32_t ulvo_metal_compositor_rects(ulvo_metal_compositor* compositor, uint64_t key, uint32_t width,
                                    uint32_t height, const ulvo_metal_rect* rects, size_t count, char* error,
                                    size_t error_size);
int32_t ulvo_metal_compositor_ui(ulvo_metal_compositor* compositor, uint64_t key, uint32_t width, uint32_t height,
                                 const ulvo_metal_ui_command* commands, size_t command_count,
                                 const ulvo_metal_ui_round* rounds, size_t round_count, const uint8_t* data,
                                 size_t data_length, const ulvo_metal_ui_tile* tiles, size_t tile_count,
                                 const uint32_t* indices, size_t index_count, char* error, size_t error_size);
int32_t ulvo_metal_compositor_render(ulvo_metal_compositor* compositor, uint32_t width, uint32_t height,
                                     const ulvo_metal_operation* operations, size_t count, uint8_t* capture,
                                     ulvo_metal_render_stats* stats, int32_t* submitted, char* error,
                                     size_t error_size);

#ifdef __cplusplus
}  /* extern "C" */
#define ULVO_METAL_ASSERT(cond, what) static_assert(cond, what)
#else
#define ULVO_METAL_ASSERT(cond, what) _Static_assert(cond, what)
#endif

ULVO_METAL_ASSERT(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are little-endian");
ULVO_METAL_ASSERT(sizeof(void*) == 8, "operations hold 64-bit pointers");
ULVO_METAL_ASSERT(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_rect) == 20, "rect size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_rect, x) == 0, "rect.x");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_rect, y) == 4, "rect.y");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_rect, width) == 8, "rect.width");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_rect, height) == 12, "rect.height");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_rect, rgba) == 16, "rect.rgba");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_ui_round) == 24, "round size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_round, rect) == 0, "round.rect");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_round, size) == 16, "round.size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_round, data) == 20, "round.data");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_ui_command) == 128, "command size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, kind) == 0, "command.kind");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, rect) == 4, "command.rect");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, color) == 20, "command.color");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, origin) == 36, "command.origin");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, extent) == 44, "command.extent");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, data) == 52, "command.data");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, rounds_start) == 56, "command.rounds_start");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, rounds_count) == 60, "command.rounds_count");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, outer) == 64, "command.outer");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, inner) == 88, "command.inner");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_command, area) == 112, "command.area");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_ui_tile) == 8, "tile size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_tile, start) == 0, "tile.start");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_tile, count) == 4, "tile.count");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_ui_params) == 20, "params size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_params, x) == 0, "params.x");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_params, y) == 4, "params.y");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_params, width) == 8, "params.width");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_params, height) == 12, "params.height");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_ui_params, columns) == 16, "params.columns");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_axis) == 16, "axis size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_axis, low) == 0, "axis.low");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_axis, high) == 4, "axis.high");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_axis, weight) == 8, "axis.weight");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_axis, inside) == 12, "axis.inside");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_operation) == 64, "operation size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, kind) == 0, "operation.kind");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, x) == 4, "operation.x");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, y) == 8, "operation.y");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, width) == 12, "operation.width");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, height) == 16, "operation.height");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, key) == 24, "operation.key");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, xs) == 32, "operation.xs");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, ys) == 40, "operation.ys");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, mask) == 48, "operation.mask");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_operation, opacity) == 56, "operation.opacity");

ULVO_METAL_ASSERT(sizeof(ulvo_metal_render_stats) == 56, "stats size");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, gpu_ms) == 0, "stats.gpu_ms");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, present_ms) == 8, "stats.present_ms");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, wait_ms) == 16, "stats.wait_ms");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, total_ms) == 24, "stats.total_ms");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, staged_bytes) == 32, "stats.staged_bytes");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, capture_bytes) == 40, "stats.capture_bytes");
ULVO_METAL_ASSERT(offsetof(ulvo_metal_render_stats, gpu_bytes) == 48, "stats.gpu_bytes");

#undef ULVO_METAL_ASSERT

#endif /* ULVO_BITMAP_METAL_NATIVE_H */
