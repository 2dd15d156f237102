// The text form of a batch.
#include "ulvo/composition/ui/batch.hpp"

#include <fmt/format.h>

namespace ulvo::composition::ui {
namespace {

std::string round_text(const Round& r) {
  return fmt::format("[{} {} {} {}] n {} @{}", r.rect[0], r.rect[1], r.rect[2], r.rect[3], r.size, r.data);
}

}  // namespace

std::string dump(const Batch& b) {
  // The row count is not stored, so it is derived from the tile total. The test on columns avoids
  // a division by zero and prints 0 rows for a batch without a grid.
  std::string out = fmt::format("batch bounds [{} {} {} {}] tiles {}x{} pool {}\n", b.bounds.x0, b.bounds.y0,
                                b.bounds.x1, b.bounds.y1, b.columns, b.columns ? b.tiles.size() / b.columns : 0,
                                b.pool.size());
  for (std::size_t i = 0; i < b.commands.size(); ++i) {
    const Command& c = b.commands[i];
    out += fmt::format("{}: kind {} rect [{} {} {} {}] color {} {} {} {}", i, c.kind, c.rect[0], c.rect[1], c.rect[2],
                       c.rect[3], c.color[0], c.color[1], c.color[2], c.color[3]);
    // Only these two kinds have `outer` set by the recorder, and only a ring has `inner` as well.
    if (c.kind == KIND_ROUNDED || c.kind == KIND_RING) out += " outer " + round_text(c.outer);
    if (c.kind == KIND_RING) out += " inner " + round_text(c.inner);
    if (c.kind == KIND_FRACTIONAL)
      out += fmt::format(" origin {} {} area {} {} {} {}", c.origin[0], c.origin[1], c.area[0], c.area[1], c.area[2],
                         c.area[3]);
    // This is an ordering test: each kind numbered from KIND_MASK up is printed as an image, so
    // the numeric order of the kinds matters here.
    if (c.kind >= KIND_MASK)
      out += fmt::format(" image {} {} {}x{} @{}", c.origin[0], c.origin[1], c.extent[0], c.extent[1], c.data);
    if (c.rounds_count != 0) out += fmt::format(" rounds {}+{}", c.rounds_start, c.rounds_count);
    out += '\n';
  }
  for (std::size_t i = 0; i < b.rounds.size(); ++i) out += fmt::format("round {}: {}\n", i, round_text(b.rounds[i]));
  for (std::size_t t = 0; t < b.tiles.size(); ++t) {
    const Tile& tile = b.tiles[t];
    if (tile.count == 0) continue;
    // Tiles are stored row by row and printed as column,row: with 4 columns, index 6 prints as
    // 2,1.
    out += fmt::format("tile {},{}:", t % b.columns, t / b.columns);
    // `at` throws if a tile's run reaches past the end of `order`.
    for (std::uint32_t k = 0; k < tile.count; ++k) out += fmt::format(" {}", b.order.at(tile.start + k));
    out += '\n';
  }
  return out;
}

}  // namespace ulvo::composition::ui
