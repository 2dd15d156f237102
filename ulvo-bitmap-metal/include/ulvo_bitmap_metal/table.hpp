#pragma once
// The compositor's eight entry points as a table, so that the presenter drives either the Metal
// compositor (on a Mac) or the portable CPU reference compositor that implements the same
// contract bit for bit.
#include "ulvo_bitmap_metal/native.h"

namespace ulvo_bitmap_metal::native {

struct Table {
  decltype(&ulvo_metal_compositor_new) create;
  decltype(&ulvo_metal_compositor_free) free;
  decltype(&ulvo_metal_compositor_attach) attach;
  decltype(&ulvo_metal_compositor_retain) retain;
  decltype(&ulvo_metal_compositor_upload) upload;
  decltype(&ulvo_metal_compositor_rects) rects;
  decltype(&ulvo_metal_compositor_ui) ui;
  decltype(&ulvo_metal_compositor_render) render;
};

// The ulvo_metal_compositor_* functions. Where no Metal device code is built (every platform
// but Apple's), new reports "No Metal device available" and the others fail as for a null handle.
const Table& metal();

}  // namespace ulvo_bitmap_metal::native
