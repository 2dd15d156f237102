// UI batches of arbitrary bytes through the CPU compositor: each is refused with one of the
// checks' texts, or accepted and then drawn without reading outside its buffers (the sanitizers
// watch the kernel), and the frame succeeds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ulvo_bitmap_metal/cpu.hpp"

namespace {

// Takes n bytes from the input into out (zeros once it runs dry).
void take(const std::uint8_t*& data, std::size_t& size, void* out, std::size_t n) {
  if (n == 0) return;
  const std::size_t k = n < size ? n : size;
  std::memset(out, 0, n);
  if (k != 0) std::memcpy(out, data, k);
  data += k;
  size -= k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> texts = {
      "Invalid UI batch or owner thread", "UI batch limits exceeded", "Invalid UI tile grid",        "Invalid rounded clip asset",
      "Invalid UI command bounds", "Invalid UI color",           "Invalid UI shape asset",
      "Invalid UI inner shape",    "Invalid fractional UI rectangle", "Invalid UI image asset",
      "Invalid UI tile range",     "Invalid UI paint order"};
  std::uint8_t head[8];
  take(data, size, head, sizeof head);
  const std::uint32_t width = head[0] % 48 + 1, height = head[1] % 48 + 1;
  std::vector<ulvo_metal_ui_command> commands(head[2] % 6 + 1);
  std::vector<ulvo_metal_ui_round> rounds(head[3] % 4);
  std::vector<std::uint8_t> pool(head[4] * 4u);
  const std::size_t grid = std::size_t{(width + 15) / 16} * ((height + 15) / 16);
  std::vector<ulvo_metal_ui_tile> tiles(head[5] % 16 == 0 ? head[5] / 16 : grid);
  std::vector<std::uint32_t> indices(head[6] % 24);
  // Small numbers make sound records likely: most fields are reduced modulo a size near the target.
  const bool raw = head[7] & 1;
  auto small = [&](auto& field, std::uint32_t mod) {
    if (!raw) field = static_cast<std::remove_reference_t<decltype(field)>>(static_cast<std::uint32_t>(field) % mod);
  };
  for (auto& c : commands) {
    take(data, size, &c, sizeof c);
    small(c.kind, 7);
    if (!raw) {  // a non-empty rect inside the target
      const auto x0 = static_cast<std::uint32_t>(c.rect[0]) % width, y0 = static_cast<std::uint32_t>(c.rect[1]) % height;
      c.rect[0] = static_cast<std::int32_t>(x0), c.rect[1] = static_cast<std::int32_t>(y0);
      c.rect[2] = static_cast<std::int32_t>(x0 + 1 + static_cast<std::uint32_t>(c.rect[2]) % (width - x0));
      c.rect[3] = static_cast<std::int32_t>(y0 + 1 + static_cast<std::uint32_t>(c.rect[3]) % (height - y0));
    }
    for (auto& v : c.color) small(v, 256);
    for (auto& v : c.origin) small(v, 50);
    for (auto& v : c.extent) small(v, 50);
    small(c.data, 1024);
    small(c.rounds_start, 4);
    small(c.rounds_count, 4);
    for (auto* r : {&c.outer, &c.inner}) {
      for (auto& v : r->rect) small(v, 50);
      small(r->size, 20);
      small(r->data, 1024);
    }
  }
  for (auto& r : rounds) {
    take(data, size, &r, sizeof r);
    for (auto& v : r.rect) small(v, 50);
    small(r.size, 20);
    small(r.data, 1024);
  }
  for (auto& t : tiles) {
    take(data, size, &t, sizeof t);
    small(t.start, 24);
    small(t.count, 8);
  }
  for (auto& i : indices) {
    take(data, size, &i, sizeof i);
    small(i, 8);
  }
  take(data, size, pool.data(), pool.size());
  if (head[7] & 2) {
    // The tile index the recorder would make: every command in the tiles its rect touches.
    const std::uint32_t columns = (width + 15) / 16;
    tiles.assign(grid, {});
    indices.clear();
    for (std::size_t t = 0; t < grid; ++t) {
      const std::int64_t tx = std::int64_t(t % columns) * 16, ty = std::int64_t(t / columns) * 16;
      tiles[t].start = static_cast<std::uint32_t>(indices.size());
      for (std::uint32_t i = 0; i < commands.size(); ++i) {
        const auto& r = commands[i].rect;
        if (r[0] < tx + 16 && r[2] > tx && r[1] < ty + 16 && r[3] > ty) indices.push_back(i);
      }
      tiles[t].count = static_cast<std::uint32_t>(indices.size() - tiles[t].start);
    }
  }

  const auto& cpu = ulvo_bitmap_metal::cpu::table();
  ulvo_metal_compositor* c = cpu.create(nullptr, 0);
  char error[1024] = {};
  const int r = cpu.ui(c, 1, width, height, commands.data(), commands.size(), rounds.data(), rounds.size(), pool.data(),
                       pool.size(), tiles.data(), tiles.size(), indices.data(), indices.size(), error, sizeof error);
  if (r != 0 && !texts.contains(error)) std::abort();
  if (r == 0) {
    ulvo_metal_operation op{};
    op.kind = ULVO_METAL_OP_UI, op.width = width, op.height = height, op.key = 1, op.opacity = 255;
    std::vector<std::uint8_t> capture(std::size_t{4} * width * height);
    ulvo_metal_render_stats stats;
    std::int32_t submitted = 0;
    if (cpu.render(c, width, height, &op, 1, capture.data(), &stats, &submitted, error, sizeof error) != 0) std::abort();
  }
  cpu.free(c);
  return 0;
}
