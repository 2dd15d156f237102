#pragma once
// The four GPU functions of the compositor as plain loops over RGBA bytes: rectangle sources,
// compose (raster layers, sampled surfaces, group ends), the group backdrop copy, and the UI
// kernel. All blending is premultiplied 8-bit with mul8(a, b) = (a·b + 127) / 255.
#include <cstdint>
#include <vector>

#include "ulvo_bitmap_metal/native.h"

namespace ulvo_bitmap_metal::kernels {

struct Texture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows of 4 × width bytes, R, G, B, A
};

struct UiBuffers {
  std::vector<ulvo_metal_ui_command> commands;
  std::vector<ulvo_metal_ui_round> rounds;
  std::vector<std::uint8_t> data;
  std::vector<ulvo_metal_ui_tile> tiles;
  std::vector<std::uint32_t> indices;
  std::uint32_t columns = 0, width = 0, height = 0;
};

constexpr std::uint32_t mul8(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

void clear(Texture& t, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// Solid premultiplied rectangles drawn source-over, in order, clipped to the texture.
void draw_rects(Texture& t, const std::vector<ulvo_metal_rect>& rects);
// The texel at each position of the operation's rectangle drawn source-over.
void compose_raster(Texture& target, const ulvo_metal_operation& op, const Texture& source);
// The source sampled through the operation's axis tables, times opacity, under its mask.
void compose_surface(Texture& target, const ulvo_metal_operation& op, const Texture& source);
// The target under the operation's rectangle (a group's backdrop).
Texture copy_region(const Texture& target, const ulvo_metal_operation& op);
// The group (now in the target) mixed with its saved backdrop by the operation's opacity.
void compose_group(Texture& target, const ulvo_metal_operation& op, const Texture& saved);
// The batch's commands over the operation's rectangle, each pixel visiting its tile's list.
void draw_ui(Texture& target, const ulvo_metal_operation& op, const UiBuffers& ui);

}  // namespace ulvo_bitmap_metal::kernels
