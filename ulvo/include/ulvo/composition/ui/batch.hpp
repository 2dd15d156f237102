#pragma once
// UI draw batches: the binary format the GPU's UI kernel reads. A batch is fixed-size draw
// commands, the rounded clips they refer to, one byte pool of corner masks, coverage masks and
// images, and a 16 × 16 pixel tile index that lists, per tile and in paint order, the commands
// touching it. The records are handed to the GPU as raw memory: little-endian, packed, 32-bit
// aligned, laid out exactly as below.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ulvo/composition/plan.hpp"

namespace ulvo::composition::ui {

static_assert(std::endian::native == std::endian::little, "the GPU records are little-endian in memory");

// The command kinds.
inline constexpr std::uint32_t KIND_RECT = 0;          // plain rectangle, shape 255
inline constexpr std::uint32_t KIND_ROUNDED = 1;       // one rounded rectangle (outer)
inline constexpr std::uint32_t KIND_RING = 2;          // outer minus inner (a border)
inline constexpr std::uint32_t KIND_FRACTIONAL = 3;    // anti-aliased fractional rectangle
inline constexpr std::uint32_t KIND_MASK = 4;          // 8-bit coverage mask in the colour
inline constexpr std::uint32_t KIND_IMAGE = 5;         // premultiplied RGBA image
inline constexpr std::uint32_t KIND_COLOUR_GLYPH = 6;  // RGBA colour glyph, not premultiplied

// A rounded rectangle with its top-left corner mask (n × n bytes in the pool, mirrored for the
// other corners). GPU name UiRound.
struct Round {
  std::array<std::int32_t, 4> rect{};  // x0, y0, x1, y1 in target pixels
  std::uint32_t size = 0;              // side n of the corner mask
  std::uint32_t data = 0;              // pool offset of the mask
  friend bool operator==(const Round&, const Round&) = default;
};

// One draw command. GPU name UiCommand.
struct Command {
  std::uint32_t kind = 0;
  std::array<std::int32_t, 4> rect{};    // clipped, x1 and y1 exclusive
  std::array<std::uint32_t, 4> color{};  // R, G, B, A, 0 .. 255, not premultiplied
  std::array<std::int32_t, 2> origin{};  // kinds 4–6: the image's top-left; kind 3: the target's offset
  std::array<std::uint32_t, 2> extent{}; // kinds 4–6: image width and height
  std::uint32_t data = 0;                // kinds 4–6: pool offset of the image
  std::uint32_t rounds_start = 0;        // first Round clipping the command
  std::uint32_t rounds_count = 0;        // 0 .. 32
  Round outer;                           // kinds 1 and 2
  Round inner;                           // kind 2
  std::array<float, 4> area{};           // kind 3: the exact rectangle before rounding and offset
  friend bool operator==(const Command&, const Command&) = default;
};

// The commands of one 16 × 16 tile: order[start .. start + count). GPU name UiTile.
struct Tile {
  std::uint32_t start = 0;
  std::uint32_t count = 0;  // 0 .. 1024
  friend bool operator==(const Tile&, const Tile&) = default;
};

static_assert(sizeof(Round) == 24 && alignof(Round) == 4);
static_assert(offsetof(Round, rect) == 0 && offsetof(Round, size) == 16 && offsetof(Round, data) == 20);
static_assert(sizeof(Command) == 128 && alignof(Command) == 4);
static_assert(offsetof(Command, kind) == 0 && offsetof(Command, rect) == 4 && offsetof(Command, color) == 20 &&
              offsetof(Command, origin) == 36 && offsetof(Command, extent) == 44 && offsetof(Command, data) == 52 &&
              offsetof(Command, rounds_start) == 56 && offsetof(Command, rounds_count) == 60 &&
              offsetof(Command, outer) == 64 && offsetof(Command, inner) == 88 && offsetof(Command, area) == 112);
static_assert(sizeof(Tile) == 8 && offsetof(Tile, start) == 0 && offsetof(Tile, count) == 4);

inline constexpr std::uint32_t TILE_SIDE = 16;
inline constexpr std::size_t MAX_COMMANDS = 65536;
inline constexpr std::size_t MAX_ROUNDS = 131072;
inline constexpr std::uint32_t MAX_COMMAND_ROUNDS = 32;
inline constexpr std::size_t MAX_POOL = 67108864;
inline constexpr std::uint64_t MAX_REQUESTED = 268435456;
inline constexpr std::uint32_t MAX_TILE_COMMANDS = 1024;
inline constexpr std::size_t MAX_ORDER = 1048576;

// A finished recording; immutable and shared once made. Its charges stay with it.
struct Batch {
  std::vector<Command> commands;
  std::vector<Round> rounds;
  std::vector<std::uint8_t> pool;
  std::vector<Tile> tiles;           // row-major, columns × ceil(height / 16)
  std::vector<std::uint32_t> order;  // command indices, each tile's entries in paint order
  std::vector<Charge> charges;
  std::uint64_t id = 0;
  IntRect bounds;            // the union of the command rectangles
  std::uint32_t columns = 0;  // ceil(width / 16)
};

// A text form of a batch for small goldens: one line per command, round and non-empty tile,
// and the pool's size (not its bytes, nor the id).
std::string dump(const Batch& batch);

}  // namespace ulvo::composition::ui
