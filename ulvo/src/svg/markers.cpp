// Marker placements on a path, and marker instances: a marker's content built at each vertex
// under the marker's transform and clipped to its viewport.
#include "ulvo/svg/markers.hpp"

#include <cmath>
#include <numbers>

#include "builder.hpp"

namespace ulvo::svg::markers {

using geometry::Point;
using platform::geom::PathEl;
using platform::geom::Verb;

namespace {

// Gives a unit vector, or nothing when the points coincide. The offset (3, 4) becomes (0.6, 0.8).
// The negated comparison also turns NaN away.
std::optional<Point> direction(Point from, Point to) {
  const Point d = to - from;
  const double len2 = d.x * d.x + d.y * d.y;
  if (!(len2 > 0)) return std::nullopt;
  const double len = std::sqrt(len2);
  return Point{d.x / len, d.y / len};
}

// Gives the angle halfway between the two directions, the only one present, or 0 when there is
// none.
double angle_of(std::optional<Point> in, std::optional<Point> out) {
  if (!in && !out) return 0;
  if (!in) return std::atan2(out->y, out->x);
  if (!out) return std::atan2(in->y, in->x);
  const double a = std::atan2(in->y, in->x);
  // Brings the turn into the half circle either side of zero so that the bisector lies on the
  // shorter side. For 170 and -170 degrees the difference -340 becomes 20 and the result is 180,
  // where a plain average would give 0.
  double d = std::fmod(std::atan2(out->y, out->x) - a, 2 * std::numbers::pi);
  if (d < 0) d += 2 * std::numbers::pi;
  if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  return a + d / 2;
}

// The vertex angles of one subpath.
std::vector<double> angles(const Subpath& s) {
  const std::size_t n = s.points.size();
  std::vector<std::optional<Point>> fin(n), bout(n), in(n), out(n);
  for (std::size_t i = 0; i + 1 < n; ++i) fin[i + 1] = s.segments[i].end ? s.segments[i].end : fin[i];
  // Counts down from n - 2 to 0. It needs at least one point, which holds because placements opens
  // each subpath with its move point.
  for (std::size_t i = n - 1; i-- > 0;) bout[i] = s.segments[i].start ? s.segments[i].start : bout[i + 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // A zero-length segment borrows a direction: its start looks back first and its end looks
    // ahead first. For points A, B, B, C the first B takes the direction of AB and the second that
    // of BC.
    out[i] = s.segments[i].start ? s.segments[i].start : (fin[i] ? fin[i] : bout[i]);
    in[i + 1] = s.segments[i].end ? s.segments[i].end : (bout[i + 1] ? bout[i + 1] : fin[i + 1]);
  }
  // On a closed subpath the first and last vertices are the same point, so both get the angle
  // between the closing segment and the first one.
  if (s.closed && n > 1) {
    in[0] = in[n - 1];
    out[n - 1] = out[0];
  }
  std::vector<double> result(n);
  for (std::size_t i = 0; i < n; ++i) result[i] = angle_of(in[i], out[i]);
  return result;
}

}  // namespace

std::vector<Placement> placements(const geometry::Geometry& geometry) {
  const auto els = geometry.path.elements();
  std::vector<std::uint64_t> ends;
  if (geometry.command_ends) {
    ends = *geometry.command_ends;
  } else {
    // Without recorded ends, each element counts as a command.
    for (std::size_t i = 1; i <= els.size(); ++i) ends.push_back(i);
  }
  std::vector<Subpath> subpaths;
  std::optional<Subpath> open;
  Point current, start;
  std::size_t begin = 0;
  for (const std::uint64_t end_index : ends) {
    const std::size_t e = std::min<std::size_t>(end_index, els.size());
    if (e <= begin) continue;
    const std::size_t b = begin;
    begin = e;
    if (els[b].verb == Verb::Move) {
      if (open) subpaths.push_back(std::move(*open));
      open = Subpath{};
      current = start = els[b].p[0];
      open->points.push_back(current);
      continue;
    }
    // Drawing commands before the first move belong to no subpath and are dropped.
    if (!open) continue;
    Subpath::Segment seg;
    // All elements of one command make one segment: the start direction comes from the first that
    // has one, the end direction from the last, and only the final point becomes a vertex.
    for (std::size_t k = b; k < e; ++k) {
      const PathEl& el = els[k];
      Point pts[3];
      int count = el.point_count();
      for (int j = 0; j < count; ++j) pts[j] = el.p[j];
      if (el.verb == Verb::Close) {
        // A close is handled as a line back to the start, so it adds a vertex there.
        pts[0] = start;
        count = 1;
        open->closed = true;
      } else if (el.verb == Verb::Move) {
        continue;
      }
      if (!seg.start) {
        for (int j = 0; j < count && !seg.start; ++j) seg.start = direction(current, pts[j]);
      }
      const Point end = pts[count - 1];
      std::optional<Point> end_dir;
      // Looks back through the control points for the nearest one that differs from the end, and
      // falls back to the segment's start. A cubic whose second control point sits on its end thus
      // still has a direction.
      for (int j = count - 2; j >= 0 && !end_dir; --j) end_dir = direction(pts[j], end);
      if (!end_dir) end_dir = direction(current, end);
      if (end_dir) seg.end = end_dir;
      current = end;
    }
    open->segments.push_back(seg);
    open->points.push_back(current);
  }
  if (open && !open->points.empty()) subpaths.push_back(std::move(*open));

  std::size_t total = 0;
  for (const Subpath& s : subpaths) total += s.points.size();
  std::vector<Placement> out;
  std::size_t g = 0;
  for (const Subpath& s : subpaths) {
    const auto a = angles(s);
    for (std::size_t i = 0; i < s.points.size(); ++i, ++g) {
      // g counts across all subpaths, so only the very first vertex is a start and the very last
      // an end. The first vertex of a second subpath is a middle one, unless it is also the last.
      const std::uint8_t kind = g == 0 ? 0 : (g + 1 == total ? 2 : 1);
      out.push_back({s.points[i].x, s.points[i].y, a[i], kind});
    }
  }
  // A lone vertex was recorded as a start above, and this adds the end, so that both markers are
  // drawn on it.
  if (total == 1) out.push_back({out[0].x, out[0].y, 0, 2});
  return out;
}

}  // namespace ulvo::svg::markers

namespace ulvo::svg::scene {

using ::ulvo::style::ComputedStyle;
using platform::unexpected;

R<Items> Builder::build_markers(const Draw& draw, const Geometry& geometry, std::uint64_t depth, double vw,
                                double vh) {
  const style::Style& s = style::of(*draw.style);
  if (!s.marker_start && !s.marker_mid && !s.marker_end) return Items{};
  const auto user = markers::placements(geometry);
  std::optional<std::vector<markers::Placement>> scene_space;
  // The second list is matched to the first by index, which works while both geometries split into
  // the same commands. The bounds test in the loop covers a shorter list.
  if (s.non_scaling_stroke) scene_space = markers::placements(draw.fill_geometry());
  Items out;
  for (std::size_t i = 0; i < user.size(); ++i) {
    const std::optional<std::string>& ref =
        user[i].kind == 0 ? s.marker_start : (user[i].kind == 1 ? s.marker_mid : s.marker_end);
    if (!ref) continue;
    const markers::Placement* scene_placement =
        scene_space && i < scene_space->size() ? &(*scene_space)[i] : nullptr;
    auto instance = marker_instance(*ref, draw, user[i], scene_placement, depth, vw, vh);
    if (!instance) {
      // A limit error ends the build, while other errors cost only this one marker.
      if (is_limit(instance.error())) return unexpected(instance.error());
      diagnose(instance.error(), draw.owner);
      continue;
    }
    for (Item& item : *instance) out.push_back(std::move(item));
  }
  return out;
}

R<Items> Builder::marker_instance(std::string_view id, const Draw& draw, const markers::Placement& placement,
                                  const markers::Placement* scene_placement, std::uint64_t depth, double vw,
                                  double vh) {
  if (scene.draws.size() >= limits.max_instances_and_draw_records)
    return unexpected(limit("max_instances_and_draw_records"));
  const auto node = lookup(id);
  if (!node) return unexpected(Error{"svg_missing_reference", "marker"});
  const document::Node* n = doc.node(*node);
  if (!n) return unexpected(invalid_geometry());
  const document::Element* el = n->element();
  if (!el || !el->svg || el->name != "marker") return unexpected(Error{"svg_invalid_reference", "marker"});
  if (refs.size() >= limits.max_reference_depth) return unexpected(limit("max_reference_depth"));
  const ComputedStyle& mstyle = style_of(*node);
  if (mstyle.display == ::ulvo::style::Display::None) return Items{};
  const double fs = mstyle.font_size;
  auto mw = geometry::length(attr(*node, "markerWidth", "3"), limits, vw, fs);
  if (!mw) return unexpected(mw.error());
  auto mh = geometry::length(attr(*node, "markerHeight", "3"), limits, vh, fs);
  if (!mh) return unexpected(mh.error());
  if (*mw < 0 || *mh < 0) return unexpected(invalid_geometry());
  if (*mw == 0 || *mh == 0) return Items{};

  markers::Placement at = placement;
  Affine base = draw.transform;
  double scale = 1;
  const std::string_view units = attr(*node, "markerUnits", "strokeWidth");
  if (units == "strokeWidth") {
    // A percentage stroke width resolves against the viewport diagonal divided by the square root
    // of 2, so 300 by 400 gives about 353.55. The font size is that of the shape, not of the
    // marker.
    const double diag = std::sqrt(vw * vw + vh * vh) / std::sqrt(2.0);
    auto sw = geometry::resolve_length(style::of(*draw.style).stroke_width, diag, draw.style->font_size,
                                       limits.max_number, limits.max_length);
    if (!sw) return unexpected(sw.error());
    scale = *sw;
    if (scale == 0) return Items{};
    // This placement is already in scene space, so the draw's transform must not be applied again.
    // Dropping it also keeps the marker from scaling with the shape, as its stroke does not.
    if (scene_placement) {
      at = *scene_placement;
      base = Affine{};
    }
  } else if (units != "userSpaceOnUse") {
    return unexpected(invalid_geometry());
  }

  double angle = 0;
  const std::string_view orient = attr(*node, "orient", "0");
  if (orient == "auto") {
    angle = at.angle;
  } else if (orient == "auto-start-reverse") {
    // Only the first vertex is turned by half a circle, so one arrowhead can point outwards at
    // both ends.
    angle = at.angle + (at.kind == 0 ? std::numbers::pi : 0.0);
  } else {
    const auto degrees = platform::svgsyntax::angle(orient);
    const auto raw = platform::svgsyntax::scan_number(orient);
    // The number as written is held to max_number, apart from the check that the converted angle
    // is finite.
    if (!degrees || !raw || !std::isfinite(raw->value) || std::fabs(raw->value) > limits.max_number ||
        !std::isfinite(*degrees))
      return unexpected(invalid_geometry());
    angle = *degrees * 0.017453292519943295;
  }

  Affine v;
  // The viewport for the content: the marker's size, or the viewBox size when there is one. The
  // reference point and the lengths of the children resolve against it.
  double cvw = *mw, cvh = *mh;
  if (const auto vb = doc.attribute(*node, "viewBox")) {
    const auto t = geometry::viewbox(*vb, attr(*node, "preserveAspectRatio", "xMidYMid meet"), limits, *mw, *mh);
    if (!t) return unexpected(t.error());
    if (!*t) return Items{};
    v = **t;
    const auto r = geometry::viewbox_rect(*vb);
    cvw = r->width;
    cvh = r->height;
  }
  auto ref_x = geometry::length(attr(*node, "refX", "0"), limits, cvw, fs);
  if (!ref_x) return unexpected(ref_x.error());
  auto ref_y = geometry::length(attr(*node, "refY", "0"), limits, cvh, fs);
  if (!ref_y) return unexpected(ref_y.error());
  // Taken through the viewBox fit first, because w works in the marker's own size units and not in
  // viewBox units.
  const geometry::Point ref = v * geometry::Point{*ref_x, *ref_y};
  // Read from the right: the reference point goes to the origin, then come scale, rotation and the
  // move to the vertex. With scale 2, reference (5, 5), vertex (100, 50), no rotation and no draw
  // transform, the point (10, 5) lands on (110, 50).
  const Affine w = base * Affine::translate(at.x, at.y) * Affine::rotate(angle) * Affine::scale(scale, scale) *
                   Affine::translate(-ref.x, -ref.y);
  const auto own = geometry::transform(attr(*node, "transform", ""), limits);
  if (!own) return unexpected(own.error());
  // The viewBox fit and the marker's own transform reach the content only. The viewport clip below
  // uses w alone.
  const Affine content_m = w * v * *own;

  const style::Style& ms = style::of(mstyle);
  if (ms.mask || ms.marker_start || ms.marker_mid || ms.marker_end)
    return unexpected(Error{"svg_unsupported_value", "marker content reference"});

  const std::optional<MarkerContext> saved_context = marker_context;
  const bool saved_resource = resource_content;
  marker_context = MarkerContext{draw.fill_paint, draw.stroke_paint, draw.fill_pattern_context.optional(),
                                 draw.stroke_pattern_context.optional(), style::of(*draw.style).pointer_events};
  refs.push_back(*node);
  Items content;
  // The error is kept and returned after the loop, so that refs and both saved members are
  // restored on failure too. Returning from inside the loop would leave the marker on the stack.
  std::optional<Error> failure;
  for (const NodeId child : doc.children(*node)) {
    auto sub = visit(child, content_m, depth + 1, false, &mstyle, draw.owner, cvw, cvh);
    if (!sub) {
      failure = sub.error();
      break;
    }
    for (Item& i : *sub) content.push_back(std::move(i));
  }
  refs.pop_back();
  marker_context = saved_context;
  resource_content = saved_resource;
  if (failure) return unexpected(*failure);

  if (ms.clip_path) {
    auto cp = clip(*ms.clip_path, content, content_m, depth + 1, cvw, cvh);
    if (!cp) return unexpected(cp.error());
    Items wrapped;
    // This inner group has opacity 1, since the marker's opacity goes on the outer group and would
    // otherwise apply twice.
    wrapped.push_back(Item{Group{std::move(*cp), nullptr, std::move(content), 1}});
    content = std::move(wrapped);
  }
  bool overflow_visible = false;
  // Each match overwrites the one before, so the last overflow declaration decides. Any value but
  // visible clips.
  for (const auto& d : mstyle.svg.declarations)
    if (d.name == "overflow") overflow_visible = d.value == "visible";
  std::optional<ClipPath> viewport;
  if (!overflow_visible) {
    viewport = ClipPath{};
    // The clip is the marker's width and height under w, so it turns and scales with the marker.
    viewport->shapes.push_back({Geometry::rectangle(0, 0, *mw, *mh, 0, 0).transformed(w), false});
  }
  Items out;
  out.push_back(Item{Group{std::move(viewport), nullptr, std::move(content), mstyle.opacity}});
  return out;
}

}  // namespace ulvo::svg::scene
