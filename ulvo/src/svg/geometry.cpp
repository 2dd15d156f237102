/*
 * Turns SVG path data, point lists, basic shapes, lengths, viewBox and transform text into Bezier
 * paths and affine matrices, and answers bounds, hit and length queries on the paths. Text that
 * exceeds a size or count limit gives a limit error, while bad syntax and numbers out of range
 * give invalid_geometry. Shapes without a positive size are not errors but empty geometries, and a
 * viewBox of zero size gives an empty optional. PackedPath holds the same elements as two flat
 * arrays and is expanded to a BezPath again for use.
 */
#include "ulvo/svg/geometry.hpp"

#include <cmath>

#include <fmt/format.h>

#include "platform/geom/arc.hpp"

namespace ulvo::svg::geometry {

namespace syn = platform::svgsyntax;
using platform::unexpected;
using platform::geom::PathEl;
using platform::geom::Verb;

namespace {

// Radians in one degree, so 90 becomes about 1.5708.
constexpr double DEG = 0.017453292519943295;

// The bound itself passes, while NaN and both infinities fail.
bool bounded(double v, double bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Reads one command at a time and turns each into absolute elements, tracking the current point,
// the start of the subpath and the last control point. Empty data gives an empty path.
platform::Result<Geometry, Error> Geometry::parse(std::string_view data, const SvgLimits& limits) {
  if (data.size() > limits.max_attribute_bytes) return unexpected(limit("max_attribute_bytes"));
  // The elements and command ends gather in buffers kept from one path to the next and are
  // copied out at their size: no growth steps per path, and no spare capacity in the scene.
  thread_local std::vector<PathEl> els;
  // Holds the element count after each command that added elements. A move, a line and an arc made
  // of two cubics give 1, 2, 4, which lets marker placement see the arc as one segment with one
  // vertex at its end.
  thread_local std::vector<std::uint64_t> ends;
  struct Release {
    // Runs on every way out, error returns included, so the next parse on this thread starts with
    // empty buffers. clear keeps the capacity, so a buffer that grew past 4096 entries is swapped
    // with an empty one to give its memory back.
    ~Release() {
      els.clear();
      ends.clear();
      if (els.capacity() > 4096) std::vector<PathEl>().swap(els);
      if (ends.capacity() > 4096) std::vector<std::uint64_t>().swap(ends);
    }
  } release;
  Geometry g;
  Point current{}, start{};
  // The previous command's family and its last control point, for the smooth forms.
  enum class Last { Other, Cubic, Quad } last = Last::Other;
  Point last_control{};
  syn::PathReader reader(data);
  std::uint64_t count = 0;
  while (!reader.at_end()) {
    // Counted before the command is read: with a limit of 3, the fourth command fails unread.
    if (++count > limits.max_path_commands_per_path) return unexpected(limit("max_path_commands_per_path"));
    const auto cmd = reader.next();
    if (!cmd) return unexpected(invalid_geometry());
    for (int i = 0; i < cmd->count; ++i)
      if (!bounded(cmd->args[i], limits.max_number)) return unexpected(invalid_geometry());
    // In ASCII the lower-case letters come after the upper-case ones, so this one comparison picks
    // out the relative commands.
    const bool rel = cmd->letter >= 'a';
    const char up = upper(cmd->letter);
    const double* a = cmd->args;
    // Captures current by reference, so the points of a command must all be taken before current
    // is moved. Otherwise the later points of a relative curve would be offset from the wrong
    // place.
    auto pt = [&](double x, double y) { return rel ? Point{current.x + x, current.y + y} : Point{x, y}; };
    const std::size_t before = els.size();
    Last now = Last::Other;
    switch (up) {
      case 'M':
        current = pt(a[0], a[1]);
        start = current;
        els.push_back(PathEl::move_to(current));
        break;
      case 'L':
        current = pt(a[0], a[1]);
        els.push_back(PathEl::line_to(current));
        break;
      case 'H':
        current = {rel ? current.x + a[0] : a[0], current.y};
        els.push_back(PathEl::line_to(current));
        break;
      case 'V':
        current = {current.x, rel ? current.y + a[0] : a[0]};
        els.push_back(PathEl::line_to(current));
        break;
      case 'C': {
        const Point c1 = pt(a[0], a[1]), c2 = pt(a[2], a[3]), end = pt(a[4], a[5]);
        els.push_back(PathEl::curve_to(c1, c2, end));
        last_control = c2;
        current = end;
        now = Last::Cubic;
        break;
      }
      case 'S': {
        // The first control point mirrors the previous one about the current point: current (10,
        // 0) and last control (8, 3) give (12, -3). After anything but a cubic there is nothing to
        // mirror and the current point itself is used.
        const Point c1 = last == Last::Cubic ? current * 2.0 - last_control : current;
        const Point c2 = pt(a[0], a[1]), end = pt(a[2], a[3]);
        els.push_back(PathEl::curve_to(c1, c2, end));
        last_control = c2;
        current = end;
        now = Last::Cubic;
        break;
      }
      case 'Q': {
        const Point c = pt(a[0], a[1]), end = pt(a[2], a[3]);
        els.push_back(PathEl::quad_to(c, end));
        last_control = c;
        current = end;
        now = Last::Quad;
        break;
      }
      case 'T': {
        const Point c = last == Last::Quad ? current * 2.0 - last_control : current;
        const Point end = pt(a[0], a[1]);
        els.push_back(PathEl::quad_to(c, end));
        // The mirrored control point is stored, so a chain of these keeps alternating. After a
        // quad with control (5, 10) ending at (10, 0), a smooth one to (20, 0) uses (15, -10), and
        // the next uses (25, 10).
        last_control = c;
        current = end;
        now = Last::Quad;
        break;
      }
      case 'A': {
        if (a[0] < 0 || a[1] < 0) return unexpected(invalid_geometry());
        const Point end = pt(a[5], a[6]);
        // An arc that ends where it starts adds no element, and so no command end either.
        if (end == current) break;
        const platform::geom::SvgArc svg_arc{current, end, {a[0], a[1]}, a[2] * DEG, a[3] != 0, a[4] != 0};
        if (const auto arc = platform::geom::Arc::from_svg_arc(svg_arc)) {
          const std::uint64_t n = arc->cubic_count(1e-7);
          // The limit applies to the elements of the whole path so far, not to this arc alone. The
          // loop stops as soon as it is reached, and the check below then fails the path, so a
          // path containing an arc must stay below the limit once the arc is added.
          for (std::uint64_t i = 0; i < n && els.size() < limits.max_subdivisions; ++i) {
            const auto c = arc->cubic(i, n);
            els.push_back(PathEl::curve_to(c[0], c[1], c[2]));
          }
          if (els.size() >= limits.max_subdivisions) return unexpected(limit("max_subdivisions"));
        } else {
          els.push_back(PathEl::line_to(end));
        }
        current = end;
        break;
      }
      case 'Z':
        els.push_back(PathEl::close());
        // A relative command after the close is measured from the start of the subpath.
        current = start;
        break;
      default:
        return unexpected(invalid_geometry());
    }
    last = now;
    // Each argument was already held to max_number, but relative steps add up, so the resulting
    // position is checked on its own after every command.
    if (!bounded(current.x, limits.max_length) || !bounded(current.y, limits.max_length))
      return unexpected(invalid_geometry());
    // Skips commands that added nothing, which keeps the ends strictly rising.
    if (els.size() != before) ends.push_back(els.size());
  }
  // Control points are not held to max_length as the current point is. They only have to be
  // finite.
  for (const PathEl& el : els)
    for (int i = 0; i < el.point_count(); ++i)
      if (!platform::geom::is_finite(el.p[i])) return unexpected(invalid_geometry());
  g.path = BezPath(std::vector<PathEl>(els.begin(), els.end()));
  g.command_ends.emplace(ends.begin(), ends.end());
  return g;
}

// An empty list gives an empty geometry, while an odd count such as "1,2 3,4 5" is an error.
// command_ends stays unset, so marker placement takes each element as a command of its own.
platform::Result<Geometry, Error> Geometry::polyline(std::string_view points, bool closed, const SvgLimits& limits) {
  syn::NumberListReader reader(points);
  std::vector<double> nums;
  while (true) {
    const auto n = reader.next();
    if (!n) break;
    // Checked before the push: with a limit of 2 pairs, the fifth number fails.
    if (nums.size() >= 2 * limits.max_point_pairs) return unexpected(limit("max_point_pairs"));
    if (!bounded(*n, limits.max_number)) return unexpected(invalid_geometry());
    nums.push_back(*n);
  }
  // The reader returns nothing both at the end and on bad text, and failed() tells the two apart.
  if (reader.failed() || nums.size() % 2 != 0) return unexpected(invalid_geometry());
  Geometry g;
  for (std::size_t i = 0; i < nums.size(); i += 2) {
    if (i == 0) g.path.move_to({nums[0], nums[1]});
    else g.path.line_to({nums[i], nums[i + 1]});
  }
  if (closed && !nums.empty()) g.path.close_path();
  return g;
}

Geometry Geometry::rectangle(double x, double y, double w, double h, double rx, double ry) {
  Geometry g;
  // Written as a negated comparison so that NaN is turned away along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return g;
  // A NaN radius stands for half the side, and larger radii are cut to that. With a width of 10,
  // both NaN and 8 give 5.
  rx = std::isnan(rx) ? w / 2 : std::fmin(rx, w / 2);
  ry = std::isnan(ry) ? h / 2 : std::fmin(ry, h / 2);
  // One zero radius is enough to make all the corners square.
  if (rx == 0 || ry == 0) {
    g.path.move_to({x, y});
    g.path.line_to({x + w, y});
    g.path.line_to({x + w, y + h});
    g.path.line_to({x, y + h});
    g.path.close_path();
    return g;
  }
  // Starts after the top left corner and goes round by the right side. For a 10 by 10 box at the
  // origin with radii 2 it begins "M2 0H8A2 2 0 0 1 10 2V8". Going through parse also records the
  // command ends, so each corner counts as one segment.
  const std::string d = fmt::format("M{} {}H{}A{} {} 0 0 1 {} {}V{}A{} {} 0 0 1 {} {}H{}A{} {} 0 0 1 {} {}V{}A{} {} 0 0 1 {} {}Z",
                                    x + rx, y, x + w - rx, rx, ry, x + w, y + ry, y + h - ry, rx, ry, x + w - rx,
                                    y + h, x + rx, rx, ry, x, y + h - ry, y + ry, rx, ry, x + rx, y);
  // Uses default limits, not a caller's, and a failed parse turns into an empty geometry, not an
  // error.
  auto parsed = parse(d, SvgLimits{});
  if (!parsed) return Geometry{};
  return std::move(*parsed);
}

Geometry Geometry::circle(double cx, double cy, double r) {
  Geometry g;
  if (!(r > 0)) return g;
  g.path = platform::geom::circle({cx, cy}, r, 1e-7);
  return g;
}

Geometry Geometry::ellipse(double cx, double cy, double rx, double ry) {
  Geometry g;
  if (!(rx > 0) || !(ry > 0)) return g;
  g.path = platform::geom::ellipse({cx, cy}, {rx, ry}, 1e-7);
  return g;
}

std::optional<Bounds> Geometry::bounds() const {
  const auto r = path.bounding_box();
  if (!r) return std::nullopt;
  return Bounds{r->x0, r->y0, r->width(), r->height()};
}

// Filling treats each subpath as closed, so a close is added before a move that follows an open
// subpath, and at the end if the last one is open. The stored path is left as it is, because
// strokes and markers depend on which subpaths are open.
BezPath Geometry::fill_path() const {
  BezPath out;
  out.reserve(path.size() + 2);
  bool after_other = false;
  for (const PathEl& el : path.elements()) {
    if (el.verb == Verb::Move && after_other) out.close_path();
    out.push(el);
    // After a close the flag is false, so a subpath that is already closed gets no second close.
    after_other = el.verb != Verb::Close;
  }
  if (!path.empty() && path.elements().back().verb != Verb::Close) out.close_path();
  return out;
}

// Rejects by bounding box first, then uses the winding number, and last the distance to the
// outline, so the costlier tests run only for points near the shape.
bool Geometry::contains(bool even_odd, double x, double y) const {
  if (path.empty()) return false;
  // Nothing beyond the bounds (and the 1e-8 of the outline test) can be inside.
  const auto box = path.bounding_box();
  if (!box || x < box->x0 - 1e-8 || x > box->x1 + 1e-8 || y < box->y0 - 1e-8 || y > box->y1 + 1e-8) return false;
  const BezPath fill = fill_path();
  const Point q{x, y};
  const int w = fill.winding(q);
  // A winding of 2 is inside under the nonzero rule and outside under even-odd. The remainder of a
  // negative odd number is -1, so comparing with zero works for both directions.
  if (even_odd ? (w % 2 != 0) : (w != 0)) return true;
  auto segs = fill.segments();
  // Points on the outline count as inside whatever their winding. Distances come squared, so 1e-16
  // here matches the 1e-8 margin of the bounds check.
  while (const auto s = segs.next())
    if (s->nearest(q, 1e-9).distance_sq <= 1e-16) return true;
  return false;
}

// Measures the stored path and not fill_path, so an open subpath does not gain the length of a
// closing line.
double Geometry::path_length() const {
  double total = 0;
  auto segs = path.segments();
  while (const auto s = segs.next()) total += s->arclen(1e-7);
  return total;
}

// The command ends are element counts, and a transform keeps the number and order of elements, so
// they carry over unchanged.
Geometry Geometry::transformed(const Affine& m) const { return {path.transformed(m), command_ends}; }

// The first pass counts the points so that both arrays are reserved once. A move, a line, a cubic
// and a close become four verbs and five points. No counts are stored, since each verb tells how
// many points it takes.
PackedPath::PackedPath(const BezPath& path) {
  const auto els = path.elements();
  verbs_.reserve(els.size());
  std::size_t points = 0;
  for (const PathEl& el : els) points += static_cast<std::size_t>(el.point_count());
  points_.reserve(points);
  for (const PathEl& el : els) {
    verbs_.push_back(el.verb);
    for (int i = 0; i < el.point_count(); ++i) points_.push_back(el.p[i]);
  }
}

namespace {

// The elements of verbs and points, each point passed through map.
template <class Map>
BezPath unpack(std::span<const Verb> verbs, std::span<const Point> points, Map&& map) {
  std::vector<PathEl> els;
  els.reserve(verbs.size());
  std::size_t at = 0;
  for (const Verb v : verbs) {
    PathEl el{v, {}};
    // point_count is asked before any point is filled in, so it must depend on the verb alone. at
    // runs on across elements, and points must therefore hold exactly what the verbs call for.
    for (int i = 0; i < el.point_count(); ++i) el.p[i] = map(points[at++]);
    els.push_back(el);
  }
  return BezPath(std::move(els));
}

}  // namespace

BezPath PackedPath::unpacked() const {
  return unpack(verbs_, points_, [](const Point& p) { return p; });
}

BezPath PackedPath::transformed(const Affine& m) const {
  return unpack(verbs_, points_, [&](const Point& p) { return m * p; });
}

// Expands the whole path on every call, so repeated callers pay for it each time.
std::optional<Bounds> PackedPath::bounds() const { return Geometry{unpacked(), std::nullopt}.bounds(); }

// Counts reserved capacity and leaves out the object itself.
std::size_t PackedPath::heap_bytes() const {
  return verbs_.capacity() * sizeof(Verb) + points_.capacity() * sizeof(Point);
}

// Coordinates are narrowed to float, which represents whole numbers exactly only up to 16777216.
// The result can be empty, so callers must check it.
std::optional<platform::raster2d::Path> Geometry::to_raster_path() const {
  platform::raster2d::PathBuilder b;
  auto f = [](double v) { return static_cast<float>(v); };
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::Move: b.move_to(f(el.p[0].x), f(el.p[0].y)); break;
      case Verb::Line: b.line_to(f(el.p[0].x), f(el.p[0].y)); break;
      case Verb::Quad: b.quad_to(f(el.p[0].x), f(el.p[0].y), f(el.p[1].x), f(el.p[1].y)); break;
      case Verb::Cubic:
        b.cubic_to(f(el.p[0].x), f(el.p[0].y), f(el.p[1].x), f(el.p[1].y), f(el.p[2].x), f(el.p[2].y));
        break;
      case Verb::Close: b.close(); break;
    }
  }
  return std::move(b).finish();
}

// base matters only for percentages: 50% of 200 is 100, and 2em at font size 16 is 32. Both the
// written number and the product are checked, because a small number can still grow too large
// through its unit or a large base.
platform::Result<double, Error> resolve_length(const Length& l, double base, double font_size, double max_number,
                                               double max_length) {
  if (!bounded(l.number, max_number)) return unexpected(invalid_geometry());
  double factor = 1;
  switch (l.unit) {
    case syn::Unit::None:
    case syn::Unit::Px: factor = 1; break;
    case syn::Unit::Em: factor = font_size; break;
    case syn::Unit::Ex: factor = font_size * 0.5; break;
    case syn::Unit::In: factor = 96; break;
    // Absolute units rest on 96 pixels to the inch, so a centimetre is 96 / 2.54 and a point is 96
    // / 72.
    case syn::Unit::Cm: factor = 37.79527559055118; break;
    case syn::Unit::Mm: factor = 3.7795275590551185; break;
    case syn::Unit::Pt: factor = 1.3333333333333333; break;
    case syn::Unit::Pc: factor = 16; break;
    case syn::Unit::Percent: factor = base / 100; break;
  }
  const double v = l.number * factor;
  if (!bounded(v, max_length)) return unexpected(invalid_geometry());
  return v;
}

platform::Result<double, Error> length(std::string_view text, const SvgLimits& limits, double base, double font_size) {
  const auto l = syn::length(text);
  if (!l) return unexpected(invalid_geometry());
  return resolve_length(*l, base, font_size, limits.max_number, limits.max_length);
}

// Does no range or sign checks. marker_instance calls it only after viewbox has accepted the same
// text.
std::optional<Bounds> viewbox_rect(std::string_view text) {
  const auto nums = syn::number_list(text);
  if (!nums || nums->size() != 4) return std::nullopt;
  return Bounds{(*nums)[0], (*nums)[1], (*nums)[2], (*nums)[3]};
}

// Has three outcomes: an error for bad input, an empty optional when either box has a zero side
// and nothing can be shown, or the matrix from viewBox units into the vw by vh box.
platform::Result<std::optional<Affine>, Error> viewbox(std::string_view text, std::string_view preserve,
                                                       const SvgLimits& limits, double vw, double vh) {
  if (text.size() > limits.max_attribute_bytes) return unexpected(limit("max_attribute_bytes"));
  syn::NumberListReader reader(text);
  double n[4];
  int count = 0;
  while (const auto v = reader.next()) {
    // The count is tested before the store, so a fifth number is an error and cannot run past the
    // array.
    if (!bounded(*v, limits.max_number) || count == 4) return unexpected(invalid_geometry());
    n[count++] = *v;
  }
  if (reader.failed() || count != 4) return unexpected(invalid_geometry());
  if (!std::isfinite(vw) || !std::isfinite(vh) || vw < 0 || vh < 0 || n[2] < 0 || n[3] < 0)
    return unexpected(invalid_geometry());
  // Comes after the sign checks, so a negative size is an error and only a zero one is empty. It
  // also keeps the divisions below from dividing by zero.
  if (n[2] == 0 || n[3] == 0 || vw == 0 || vh == 0) return std::optional<Affine>{};
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < preserve.size()) {
    while (i < preserve.size() && (preserve[i] == ' ' || preserve[i] == '\t' || preserve[i] == '\n' || preserve[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < preserve.size() && !(preserve[j] == ' ' || preserve[j] == '\t' || preserve[j] == '\n' || preserve[j] == '\r')) ++j;
    if (j > i) words.push_back(preserve.substr(i, j - i));
    i = j;
  }
  if (words.size() > 2) return unexpected(invalid_geometry());
  const std::string_view align = words.empty() ? "xMidYMid" : words[0];
  const std::string_view mode = words.size() == 2 ? words[1] : "meet";
  if (mode != "meet" && mode != "slice") return unexpected(invalid_geometry());
  double sx = vw / n[2], sy = vh / n[3];
  double fx = 0, fy = 0;
  if (align == "none") {
    if (words.size() == 2) return unexpected(invalid_geometry());
  } else {
    // A valid alignment is x, three letters, Y and three letters, as in xMidYMid, so the two
    // factors are read at offsets 1 and 5.
    if (align.size() != 8 || align[0] != 'x' || align[4] != 'Y') return unexpected(invalid_geometry());
    auto factor = [](std::string_view w) -> std::optional<double> {
      if (w == "Min") return 0.0;
      if (w == "Mid") return 0.5;
      if (w == "Max") return 1.0;
      return std::nullopt;
    };
    const auto ax = factor(align.substr(1, 3));
    const auto ay = factor(align.substr(5, 3));
    if (!ax || !ay) return unexpected(invalid_geometry());
    fx = *ax;
    fy = *ay;
    const double s = mode == "meet" ? std::fmin(sx, sy) : std::fmax(sx, sy);
    sx = sy = s;
  }
  // Spreads the spare room by the alignment factor and cancels the viewBox origin. A "0 0 100 50"
  // box in 200 by 200 with xMidYMid meet scales by 2 and leaves 100 spare in height, so ty is 50.
  // With slice the scale is 4 and tx is -100.
  const double tx = fx * (vw - n[2] * sx) - sx * n[0];
  const double ty = fy * (vh - n[3] * sy) - sy * n[1];
  return std::optional<Affine>{Affine{sx, 0, 0, sy, tx, ty}};
}

platform::Result<Affine, Error> transform(std::string_view text, const SvgLimits& limits) {
  Affine m;
  syn::TransformReader reader(text);
  std::uint64_t taken = 0;
  using K = syn::TransformItem::Kind;
  while (!reader.at_end()) {
    // Tested before reading, so exactly max_transforms items are accepted and one more is a limit
    // error.
    if (taken == limits.max_transforms) return unexpected(limit("max_transforms"));
    const auto item = reader.next();
    if (!item) return unexpected(invalid_geometry());
    ++taken;
    const double* a = item->args;
    Affine it;
    switch (item->kind) {
      case K::Matrix: it = {a[0], a[1], a[2], a[3], a[4], a[5]}; break;
      case K::Translate: it = Affine::translate(a[0], a[1]); break;
      case K::Scale: it = Affine::scale(a[0], a[1]); break;
      case K::Rotate: {
        const double th = a[0] * DEG;
        it = {std::cos(th), std::sin(th), -std::sin(th), std::cos(th), 0, 0};
        break;
      }
      case K::SkewX: it = {1, 0, std::tan(a[0] * DEG), 1, 0, 0}; break;
      case K::SkewY: it = {1, std::tan(a[0] * DEG), 0, 1, 0, 0}; break;
    }
    // A single item is held to max_number and the running product to max_length. This also turns
    // away skews whose tangent grows too large near 90 degrees.
    for (double v : {it.a, it.b, it.c, it.d, it.e, it.f})
      if (!bounded(v, limits.max_number)) return unexpected(invalid_geometry());
    // Items multiply on the right, so the last one written acts on a point first. "translate(10 0)
    // scale(2)" takes (1, 0) to (2, 0) and then to (12, 0).
    m = m * it;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
      if (!bounded(v, limits.max_length)) return unexpected(invalid_geometry());
  }
  return m;
}

}  // namespace ulvo::svg::geometry
