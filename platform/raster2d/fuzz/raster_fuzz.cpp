// Builds a path from arbitrary numbers (NaN, infinities, 1e30, degenerate curves), strokes it and
// fills path and outline into a small pixmap and masks, with every kind of shader. Checks that
// even-odd coverage never exceeds non-zero coverage and that every pixel stays premultiplied
// (no channel above alpha); the sanitizers catch any write outside the buffers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/raster2d/draw.hpp"

using namespace platform::raster2d;

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  float number() {
    static const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    1e30f,
                                    -1e30f,
                                    0.0f,
                                    -0.0f,
                                    1e-30f,
                                    std::numeric_limits<float>::max(),
                                    16.0f,
                                    32.0f,
                                    0.5f};
    const std::uint8_t tag = byte();
    if (tag < sizeof(special) / sizeof(special[0])) return special[tag];
    if (tag < 200) {
      // A coordinate around the pixmap, in 1/64 steps.
      const std::int16_t v = static_cast<std::int16_t>(byte() | byte() << 8);
      return v / 64.0f - 100.0f;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

void check_premultiplied(const Pixmap& p) {
  const auto d = p.data();
  for (std::size_t i = 0; i < d.size(); i += 4)
    for (int k = 0; k < 3; ++k) check(d[i + k] <= d[i + 3]);
}

// An upper bound of the path's length: its control polygon.
double polygon_length(const Path& path) {
  double len = 0;
  const auto pts = path.points();
  for (std::size_t i = 1; i < pts.size(); ++i)
    len += std::hypot(double{pts[i].x} - pts[i - 1].x, double{pts[i].y} - pts[i - 1].y);
  return len;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // Numbers are read one statement at a time: the order in which a call's arguments are
  // evaluated differs between compilers.
  auto numbers = [&](int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(in.number());
    return v;
  };
  PathBuilder b;
  const int elements = in.byte() % 24;
  for (int i = 0; i < elements && !in.empty(); ++i) {
    const int verb = in.byte() % 5;
    const std::vector<float> v = numbers(verb == 0 || verb == 1 ? 2 : verb == 2 ? 4 : verb == 3 ? 6 : 0);
    switch (verb) {
      case 0: b.move_to(v[0], v[1]); break;
      case 1: b.line_to(v[0], v[1]); break;
      case 2: b.quad_to(v[0], v[1], v[2], v[3]); break;
      case 3: b.cubic_to(v[0], v[1], v[2], v[3], v[4], v[5]); break;
      default: b.close(); break;
    }
  }
  const auto path = std::move(b).finish();
  if (!path) return 0;
  const std::vector<float> t = numbers(6);
  const Transform ts{t[0], t[1], t[2], t[3], t[4], t[5]};
  const Transform identity = Transform::identity();
  const Transform& used = in.byte() % 2 ? ts : identity;

  Mask nonzero = *Mask::create(24, 20), evenodd = *Mask::create(24, 20);
  fill_mask(nonzero, *path, FillRule::NonZero, used);
  fill_mask(evenodd, *path, FillRule::EvenOdd, used);
  for (std::size_t i = 0; i < nonzero.data().size(); ++i) check(evenodd.data()[i] <= nonzero.data()[i]);

  static const std::uint8_t image[] = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 10, 20, 30, 40};
  const std::vector<float> at = numbers(2);
  const std::vector<GradientStop> stops = {{at[0], {1, 0, 0, 1}}, {at[1], {0, 0, 1, 0.5f}}};
  const auto spread = static_cast<SpreadMode>(in.byte() % 3);
  std::optional<Shader> shader;
  const int kind = in.byte() % 4;
  const std::vector<float> g = numbers(kind == 1 ? 4 : kind == 2 ? 6 : kind == 3 ? 1 : 0);
  switch (kind) {
    case 0: shader = Shader::solid({0.2f, 0.4f, 0.6f, 0.8f}); break;
    case 1: shader = Shader::linear_gradient({g[0], g[1]}, {g[2], g[3]}, stops, spread, ts); break;
    case 2:
      shader = Shader::radial_gradient({g[0], g[1]}, std::abs(g[2]), {g[3], g[4]}, std::abs(g[5]), stops, spread, ts);
      break;
    default: {
      const FilterQuality quality = in.byte() % 2 ? FilterQuality::Bilinear : FilterQuality::Nearest;
      shader = Shader::pattern({image, 2, 2}, spread, quality, g[0], ts);
      break;
    }
  }
  if (!shader) shader = Shader::solid({1, 1, 1, 1});
  Pixmap pixmap = *Pixmap::create(24, 20);
  fill_path(pixmap, *path, *shader, in.byte() % 2 ? FillRule::EvenOdd : FillRule::NonZero, used, &nonzero);
  check_premultiplied(pixmap);

  Stroke style;
  style.width = in.number();
  style.miter_limit = in.number();
  style.cap = static_cast<LineCap>(in.byte() % 3);
  style.join = static_cast<LineJoin>(in.byte() % 3);
  const int dashes = in.byte() % 5;
  double dash_sum = 0;
  for (int i = 0; i < dashes; ++i) {
    style.dash_pattern.push_back(in.number());
    dash_sum += std::abs(style.dash_pattern.back());
  }
  style.dash_offset = in.number();
  const float resolution = (in.byte() % 9) / 2.0f;  // 0 (taken as 1) to 4
  // Callers bound the number of dashes before stroking (the SVG layer by its subdivision
  // limit); so does this harness, to keep each run short. It also keeps the pen below 1000 and
  // draws the outline untransformed: a pen a million times the target makes thousands of pieces
  // that all overlap it, which costs time in proportion, not a fault.
  if (!(dash_sum > 0) || !(polygon_length(*path) / dash_sum < 1e4)) style.dash_pattern.clear();
  if (!(std::abs(style.width) <= 1000)) style.width = 1;
  if (const auto outline = stroke(*path, style, resolution)) {
    fill_path(pixmap, *outline, *shader, FillRule::NonZero, identity);
    check_premultiplied(pixmap);
    const std::int32_t x = static_cast<std::int32_t>(in.byte()) - 128;
    const std::int32_t y = static_cast<std::int32_t>(in.byte()) - 128;
    draw_pixmap(pixmap, x, y, pixmap.view(), in.number());
    check_premultiplied(pixmap);
  }
  return 0;
}
