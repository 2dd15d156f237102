// The scene build: the id pass, the walk, shapes, strokes, clips and masks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "builder.hpp"
#include "platform/geom/stroke.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::svg::scene {

using ::ulvo::style::ComputedStyle;
using platform::unexpected;

namespace {

// Leaves out text and image, although shape gives geometry for both. The id pass counts these
// names to reserve room for draws.
bool is_shape_name(std::string_view n) {
  return n == "path" || n == "rect" || n == "line" || n == "circle" || n == "ellipse" || n == "polygon" ||
         n == "polyline";
}

// These elements draw nothing where they stand. visit skips them, and the ones that matter are
// reached by reference instead, as clip and mask_instance do.
bool is_resource_name(std::string_view n) {
  return n == "defs" || n == "desc" || n == "title" || n == "style" || n == "mask" || n == "marker" ||
         n == "pattern" || n == "clipPath" || n == "linearGradient" || n == "radialGradient" || n == "stop";
}

// The basis for percentages that belong to neither axis, such as a circle's radius or a stroke
// width. For 300 by 400 it is 500 / 1.414, about 353.6.
double diagonal(double w, double h) { return std::sqrt(w * w + h * h) / std::sqrt(2.0); }

Item group(std::optional<ClipPath> clip, std::shared_ptr<const MaskLayer> mask, Items children, float opacity) {
  return Item{Group{std::move(clip), std::move(mask), std::move(children), opacity}};
}

// The rectangle is transformed as a path, so under rotation or skew the clip keeps its true
// outline and does not grow to a bounding box.
ClipPath rect_clip(double x, double y, double w, double h, const Affine& m) {
  ClipPath c;
  c.shapes.push_back({Geometry::rectangle(x, y, w, h, 0, 0).transformed(m), false});
  return c;
}

// Walks groups and text down to their draws and appends each outline in scene coordinates. Clips,
// masks and opacity on the way are ignored, and items of other kinds add nothing.
void append_geometry(const Scene& scene, const Items& items, bool stroke, std::vector<platform::geom::PathEl>& out) {
  for (const Item& item : items) {
    if (const auto* g = std::get_if<Group>(&item.kind)) {
      append_geometry(scene, g->children, stroke, out);
    } else if (const auto* t = std::get_if<TextItem>(&item.kind)) {
      append_geometry(scene, t->children, stroke, out);
    } else if (const auto* d = std::get_if<DrawRef>(&item.kind)) {
      const Geometry g = stroke ? scene.draws[d->index].stroke_geometry() : scene.draws[d->index].fill_geometry();
      const auto els = g.path.elements();
      out.insert(out.end(), els.begin(), els.end());
    }
  }
}

// The indices of the draws reachable from items through groups and text items, in order, as
// runs of consecutive indices.
void collect_draws(const Items& items, std::vector<NodeGeometry::Run>& out) {
  for (const Item& item : items) {
    if (const auto* g = std::get_if<Group>(&item.kind)) {
      collect_draws(g->children, out);
    } else if (const auto* t = std::get_if<TextItem>(&item.kind)) {
      collect_draws(t->children, out);
    } else if (const auto* d = std::get_if<DrawRef>(&item.kind)) {
      // Draws 3, 4 and 5 end up in one run from 3 to 6, the end being exclusive. A following 7
      // opens a new run from 7 to 8.
      if (!out.empty() && out.back().end == d->index) {
        ++out.back().end;
      } else {
        out.push_back({d->index, d->index + 1});
      }
    }
  }
}

// Bounds around everything a draw's fill and stroke outline can cover, in scene coordinates:
// the user-space control points, widened by the farthest a join, cap or curve approximation
// reaches from the path, then mapped into the scene. None when the geometry is empty or a
// number is not finite (such a draw is never skipped).
std::optional<geometry::Bounds> ink_bounds(const Draw& draw) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const platform::geom::Point& p : draw.geometry.points()) {
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  // With no points the minimum is still infinity and the maximum minus infinity, so the test fails
  // and there are no bounds.
  if (!(x0 <= x1) || !(y0 <= y1)) return std::nullopt;
  double reach = 0;
  if (draw.pen) {
    const platform::geom::Stroke& st = draw.pen->stroke;
    // The corner of a square cap lies half a width times the square root of 2 from the end of the
    // path, and a miter can reach further, up to its limit. A width of 10 with miter limit 4 gives
    // 5 × 4 × 1.01 + 0.05 = 20.25; the small additions cover the approximation of curves.
    double factor = std::sqrt(2.0);
    if (st.join == platform::geom::Join::Miter) factor = std::fmax(factor, st.miter_limit);
    reach = std::fabs(st.width) / 2 * factor * 1.01 + 0.05;
  }
  auto corners = [](const Affine& m, double ax, double ay, double bx, double by) {
    double out[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    // All four corners are mapped, because a rotation can make any of them the outermost.
    for (const platform::geom::Point p : {m * platform::geom::Point{ax, ay}, m * platform::geom::Point{bx, ay},
                                          m * platform::geom::Point{ax, by}, m * platform::geom::Point{bx, by}}) {
      out[0] = std::fmin(out[0], p.x);
      out[1] = std::fmin(out[1], p.y);
      out[2] = std::fmax(out[2], p.x);
      out[3] = std::fmax(out[3], p.y);
    }
    return std::array<double, 4>{out[0], out[1], out[2], out[3]};
  };
  // A non-scaling stroke has its width in scene units, so its reach is added after the transform.
  // An ordinary one is widened before, so that the transform scales the reach along with the
  // stroke.
  const bool scene_reach = draw.pen && draw.pen->non_scaling;
  const double ur = scene_reach ? 0 : reach, sr = scene_reach ? reach : 0;
  auto b = corners(draw.transform, x0 - ur, y0 - ur, x1 + ur, y1 + ur);
  // Rounding on the way into the scene and on to the rasteriser's f32.
  const double slack = sr + 1e-7 + 1e-9 * std::fmax(std::fmax(std::fabs(b[0]), std::fabs(b[1])),
                                             std::fmax(std::fabs(b[2]), std::fabs(b[3])));
  b = {b[0] - slack, b[1] - slack, b[2] + slack, b[3] + slack};
  for (double v : b)
    if (!std::isfinite(v)) return std::nullopt;
  return geometry::Bounds{b[0], b[1], b[2] - b[0], b[3] - b[1]};
}

}  // namespace

Geometry Draw::user_geometry() const { return Geometry{geometry.unpacked(), std::nullopt}; }

Geometry Draw::fill_geometry() const { return Geometry{geometry.transformed(transform), std::nullopt}; }

// The order of stroking and transforming decides whether the width scales. Under a scale of 3, a
// pen of width 2 covers 6 scene units when stroked first and 2 when the path is transformed first.
// No pen, or a path that cannot be stroked, gives an empty outline.
Geometry Draw::stroke_geometry() const {
  Geometry out;
  if (!pen) return out;
  if (pen->non_scaling) {
    if (auto o = platform::geom::stroke(geometry.transformed(transform), pen->stroke, 0.01))
      out.path = std::move(*o);
  } else if (auto o = platform::geom::stroke(geometry.unpacked(), pen->stroke, 0.01)) {
    out.path = o->transformed(transform);
  }
  return out;
}

namespace {

// Runs that reach past the end of the draws are cut short and do not fail.
Geometry concatenated(const Scene& scene, const std::vector<NodeGeometry::Run>& runs, bool stroke) {
  std::vector<platform::geom::PathEl> els;
  for (const NodeGeometry::Run& r : runs)
    for (std::size_t i = r.begin; i < r.end && i < scene.draws.size(); ++i) {
      const Geometry g = stroke ? scene.draws[i].stroke_geometry() : scene.draws[i].fill_geometry();
      const auto e = g.path.elements();
      els.insert(els.end(), e.begin(), e.end());
    }
  return Geometry{geometry::BezPath(std::move(els)), std::nullopt};
}

}  // namespace

// A shape that made exactly one draw is answered from that draw; groups, text and the rest are put
// together from their runs.
Geometry NodeGeometry::fill_geometry(const Scene& scene) const {
  if (shape && draws.size() == 1 && draws[0].begin < scene.draws.size())
    return scene.draws[draws[0].begin].fill_geometry();
  return concatenated(scene, draws, false);
}

Geometry NodeGeometry::stroke_geometry(const Scene& scene) const {
  if (shape && draws.size() == 1 && draws[0].begin < scene.draws.size())
    return scene.draws[draws[0].begin].stroke_geometry();
  return concatenated(scene, draws, true);
}

// For anything but a single shape, the scene outlines are taken back through the inverse of the
// node's transform. A transform that flattens everything has no inverse, so the result is empty.
Geometry NodeGeometry::geometry(const Scene& scene) const {
  if (shape && draws.size() == 1 && draws[0].begin < scene.draws.size())
    return scene.draws[draws[0].begin].user_geometry();
  if (const auto inv = transform.inverse(); inv && transform.determinant() != 0)
    return fill_geometry(scene).transformed(*inv);
  return {};
}

// A node without a computed style gets the shared default, so callers always have a style to read.
const ComputedStyle& Builder::style_of(NodeId node) const {
  if (const ComputedStyle* s = styles.get(node)) return *s;
  return ComputedStyle::shared_default();
}

const document::Element* Builder::element(NodeId node) const {
  const document::Node* n = doc.node(node);
  return n ? n->element() : nullptr;
}

// An id used by several elements is not in the map, so a reference to it fails as if the id did
// not exist.
std::optional<NodeId> Builder::lookup(std::string_view id) const {
  const auto it = ids.find(id);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

std::string_view Builder::attr(NodeId node, std::string_view name, std::string_view fallback) const {
  const auto v = doc.attribute(node, name);
  return v ? *v : fallback;
}

void Builder::diagnose(const Error& e, NodeId node) { scene.diagnostics.push_back({e.code, e.detail, node}); }

Geometry Builder::item_geometry(const Items& items) const {
  std::vector<platform::geom::PathEl> els;
  append_geometry(scene, items, false, els);
  return Geometry{geometry::BezPath(std::move(els)), std::nullopt};
}

// Records which draws an element produced together with its transform, replacing any earlier entry
// for the node. An element that drew nothing still gets an entry, with no runs.
void Builder::register_geometry(NodeId node, const Items& items, const Affine& m) {
  NodeGeometry ng;
  collect_draws(items, ng.draws);
  ng.transform = m;
  scene.geometry[node] = std::move(ng);
}

Geometry Builder::item_stroke(const Items& items) const {
  std::vector<platform::geom::PathEl> els;
  append_geometry(scene, items, true, els);
  return Geometry{geometry::BezPath(std::move(els)), std::nullopt};
}

// Decides whether an element is drawn and how far an error spreads; build_element does the
// drawing. An ordinary failure costs only that element and leaves a diagnostic. A limit error, or
// any error within resource content, goes up to the caller, so a mask is never drawn with a part
// missing.
R<Items> Builder::visit(NodeId node, const Affine& parent, std::uint64_t depth, bool root,
                        const ComputedStyle* instance, NodeId owner, double vw, double vh) {
  if (depth >= limits.max_depth) return unexpected(limit("max_depth"));
  // Counts visits, not nodes: content repeated through use counts each time. This bounds a small
  // document that grows large through nested references.
  if (++work > limits.max_nodes) return unexpected(limit("max_nodes"));
  const document::Node* n = doc.node(node);
  if (!n || !n->is_element()) return Items{};
  const document::Element& el = *n->element();
  const bool in_res = in_resource();
  // Content reached by reference is blamed on the element that referred to it, not on the shared
  // target.
  const NodeId blame = instance ? owner : node;
  if (!el.svg) {
    const Error e{"svg_unsupported_element", "foreign namespace"};
    if (in_res) return unexpected(e);
    diagnose(e, blame);
    return Items{};
  }
  ComputedStyle instanced;
  const ComputedStyle* style = &style_of(node);
  if (instance) {
    // Instanced content inherits from the place of use, so the element's own declarations are
    // applied again on top of the instance's style. The result lives only for this call, which is
    // why draw_geometry copies it.
    instanced = ::ulvo::style::svg_instance(style->svg.declarations, *instance, text_system);
    style = &instanced;
  }
  if (style->display == ::ulvo::style::Display::None) return Items{};
  // A symbol is drawn only when something refers to it; in its own place it gives nothing.
  if (is_resource_name(el.name) || (el.name == "symbol" && !instance)) return Items{};
  // Masks, markers and patterns may not be used by the content of a resource, which stops
  // resources from nesting in one another. It is an error, not a skip, so the whole resource
  // fails. A clip path is still allowed.
  if (in_res) {
    const style::Style& s = style::of(*style);
    if (s.mask || s.marker_start || s.marker_mid || s.marker_end || is_pattern(s.fill) || is_pattern(s.stroke))
      return unexpected(Error{"svg_unsupported_value", "restricted resource content"});
  }
  auto built = build_element(node, el, *style, parent, depth, root, instance, owner, vw, vh);
  if (!built) {
    if (is_limit(built.error()) || in_res) return unexpected(built.error());
    diagnose(built.error(), blame);
    return Items{};
  }
  return built;
}

// Works from the inside out: transform and viewport first, then the content, then the clip of the
// viewport, and last the group with clip path, mask and opacity. Each later step needs the items
// of the one before, so the order matters.
R<Items> Builder::build_element(NodeId node, const document::Element& el, const ComputedStyle& style,
                                const Affine& parent, std::uint64_t depth, bool root, const ComputedStyle* instance,
                                NodeId owner, double vw, double vh) {
  const auto own = geometry::transform(attr(node, "transform", ""), limits);
  if (!own) return unexpected(own.error());
  // The element's own transform applies to its points first and the parent's after it.
  Affine m = parent * *own;
  const std::string_view name = el.name;
  const bool viewport_element = name == "svg" || (name == "symbol" && instance);
  std::optional<ClipPath> viewport_clip;
  if (viewport_element) {
    // A nested svg reads its own position and size against the viewport around it. The root and a
    // symbol keep the vw and vh passed in, which for a symbol come from the use element.
    if (name == "svg" && !root) {
      const double fs = style.font_size;
      auto x = geometry::length(attr(node, "x", "0"), limits, vw, fs);
      auto y = geometry::length(attr(node, "y", "0"), limits, vh, fs);
      auto w = geometry::length(attr(node, "width", "100%"), limits, vw, fs);
      auto h = geometry::length(attr(node, "height", "100%"), limits, vh, fs);
      if (!x || !y || !w || !h) return unexpected(invalid_geometry());
      m = m * Affine::translate(*x, *y);
      vw = *w;
      vh = *h;
    }
    if (vw < 0 || vh < 0) return unexpected(invalid_geometry());
    if (!root) {
      bool visible = false;
      // The last overflow declaration wins, and only the exact value "visible" removes the clip.
      // The clip is made before the viewBox is applied, because vw and vh are still in the outer
      // units here.
      for (const auto& d : style.svg.declarations)
        if (d.name == "overflow") visible = d.value == "visible";
      if (!visible) viewport_clip = rect_clip(0, 0, vw, vh, m);
    }
    if (const auto vb = doc.attribute(node, "viewBox")) {
      const auto t = geometry::viewbox(*vb, attr(node, "preserveAspectRatio", "xMidYMid meet"), limits, vw, vh);
      if (!t) return unexpected(t.error());
      // No error but no transform either means there is nothing to show, so the element draws
      // nothing.
      if (!*t) return Items{};
      m = m * **t;
      // viewbox has just accepted this text, so the rectangle can be read without a test.
      // Percentages below now refer to the viewBox: in "0 0 100 50" a width of 50% is 50.
      const auto r = geometry::viewbox_rect(*vb);
      vw = r->width;
      vh = r->height;
    }
  }
  Items items;
  // Text comes first, because shape would turn it into a single outline. After that shape sorts
  // the rest: it gives an error for unknown elements, geometry for those that draw, and none for
  // use and the containers.
  if (name == "text") {
    auto content = text_items(node, style, m, depth, instance != nullptr, instance ? owner : node, vw, vh);
    if (!content) return unexpected(content.error());
    items = std::move(*content);
  } else if (auto geometry = shape(node, style, vw, vh); !geometry) {
    return unexpected(geometry.error());
  } else if (*geometry) {
    auto item = draw_geometry(node, std::move(**geometry), style, m, depth, instance != nullptr, vw, vh,
                              instance ? owner : node, nullptr);
    if (!item) return unexpected(item.error());
    items.push_back(std::move(*item));
  } else if (name == "use") {
    // use changes m, adding its x and y, so the geometry, clip and mask worked out below include
    // that offset.
    auto content = use(node, style, m, depth, instance, owner, vw, vh);
    if (!content) return unexpected(content.error());
    items = std::move(*content);
  } else {
    for (const NodeId child : doc.children(node)) {
      // Within an instance the children inherit from this element's instanced style; otherwise
      // each child takes its style from the map.
      auto sub = visit(child, m, depth + 1, false, instance ? &style : nullptr, owner, vw, vh);
      if (!sub) return unexpected(sub.error());
      for (Item& i : *sub) items.push_back(std::move(i));
    }
  }
  // An instance is drawn away from the element's own place, so it must not replace the element's
  // entry.
  if (!instance) register_geometry(node, items, m);
  const style::Style& s = style::of(style);
  std::optional<ClipPath> clip_path;
  if (s.clip_path) {
    // The clip is worked out from the plain items, as a clip in bounding box units needs their
    // outline.
    auto c = clip(*s.clip_path, items, m, depth, vw, vh);
    if (!c) return unexpected(c.error());
    clip_path = std::move(*c);
  }
  if (viewport_clip) {
    Items wrapped;
    // The viewport's clip goes innermost, so the clip path, mask and opacity then act on content
    // already cut to the viewport.
    wrapped.push_back(group(std::move(viewport_clip), nullptr, std::move(items), 1));
    items = std::move(wrapped);
  }
  std::shared_ptr<const MaskLayer> mask;
  if (s.mask) {
    auto layer = mask_instance(*s.mask, items, m, vw, vh, instance ? owner : node, depth + 1);
    if (!layer) return unexpected(layer.error());
    mask = std::make_shared<const MaskLayer>(std::move(*layer));
  }
  // The root's opacity is left to whoever embeds the scene; applying it here as well would fade
  // the content twice.
  const float opacity = root ? 1.0f : style.opacity;
  if (mask || clip_path || opacity < 1) {
    Items wrapped;
    wrapped.push_back(group(std::move(clip_path), std::move(mask), std::move(items), opacity));
    return wrapped;
  }
  return items;
}

// Moves m by the element's x and y, then visits the target as an instance styled from here. Errors
// come back to visit, which drops just this use unless a limit was hit or it is part of a
// resource.
R<Items> Builder::use(NodeId node, const ComputedStyle& style, Affine& m, std::uint64_t depth,
                      const ComputedStyle* instance, NodeId owner, double vw, double vh) {
  const auto href = doc.attribute(node, "href");
  // Only references within the document are taken, in the form "#id".
  if (!href || href->empty() || (*href)[0] != '#') return unexpected(Error{"svg_invalid_reference", "use href"});
  const auto target = lookup(href->substr(1));
  if (!target) return unexpected(Error{"svg_missing_reference", "use"});
  // refs holds the targets being expanded right now, so a group containing a use of that same
  // group is caught. Using one target twice side by side is allowed, since it has been popped by
  // then.
  for (const NodeId r : refs)
    if (r == *target) return unexpected(Error{"svg_reference_cycle", "use"});
  if (refs.size() >= limits.max_reference_depth) return unexpected(limit("max_reference_depth"));
  const double fs = style.font_size;
  auto x = geometry::length(attr(node, "x", "0"), limits, vw, fs);
  if (!x) return unexpected(x.error());
  auto y = geometry::length(attr(node, "y", "0"), limits, vh, fs);
  if (!y) return unexpected(y.error());
  m = m * Affine::translate(*x, *y);
  const document::Element* t = element(*target);
  // A use cannot point straight at another use, though it may point at a group that contains one.
  static constexpr std::string_view TARGETS[] = {"g",       "svg",     "symbol",   "path", "rect",  "line", "circle",
                                                 "ellipse", "polygon", "polyline", "text", "image"};
  bool ok = false;
  if (t)
    for (std::string_view n : TARGETS) ok = ok || t->name == n;
  if (!ok) return unexpected(Error{"svg_invalid_reference", "use target"});
  // Only these two have a viewport, so only they take the width and height of the use element.
  // Other targets keep the viewport around them.
  if (t->name == "svg" || t->name == "symbol") {
    auto w = geometry::length(attr(node, "width", "100%"), limits, vw, fs);
    if (!w) return unexpected(w.error());
    auto h = geometry::length(attr(node, "height", "100%"), limits, vh, fs);
    if (!h) return unexpected(h.error());
    vw = *w;
    vh = *h;
  }
  // Nothing returns between the push and the pop, so the stack stays balanced even when the visit
  // fails.
  refs.push_back(*target);
  // In nested uses the owner stays the outermost one, since that is the element that stands in the
  // drawn tree.
  auto content = visit(*target, m, depth + 1, false, &style, instance ? owner : node, vw, vh);
  refs.pop_back();
  return content;
}

// Has three outcomes: an error, geometry in the element's own units, or none for a container whose
// children the caller should visit. Transforms are left to the caller.
R<std::optional<Geometry>> Builder::shape(NodeId node, const ComputedStyle& style, double vw, double vh) {
  const document::Element* el = element(node);
  if (!el) return unexpected(invalid_geometry());
  const std::string_view n = el->name;
  const double fs = style.font_size;
  auto len = [&](std::string_view name, std::string_view fallback, double base) {
    return geometry::length(attr(node, name, fallback), limits, base, fs);
  };
  const double diag = diagonal(vw, vh);
  // Containers have no outline of their own. build_element and clip_child tell them apart from
  // shapes by this empty result.
  if (n == "g" || n == "svg" || n == "use" || n == "symbol") return std::optional<Geometry>{};
  if (n == "path") {
    auto g = Geometry::parse(attr(node, "d", ""), limits);
    if (!g) return unexpected(g.error());
    return std::optional<Geometry>{std::move(*g)};
  }
  if (n == "rect") {
    auto x = len("x", "0", vw), y = len("y", "0", vh), w = len("width", "0", vw), h = len("height", "0", vh);
    if (!x || !y || !w || !h) return unexpected(invalid_geometry());
    double rx = 0, ry = 0;
    const bool has_rx = doc.attribute(node, "rx").has_value(), has_ry = doc.attribute(node, "ry").has_value();
    if (has_rx) {
      auto v = len("rx", "", vw);
      if (!v) return unexpected(v.error());
      rx = *v;
    }
    if (has_ry) {
      auto v = len("ry", "", vh);
      if (!v) return unexpected(v.error());
      ry = *v;
    }
    // A radius given for one axis serves both: rx 5 alone gives 5 and 5. Attributes that are
    // absent altogether leave square corners.
    if (has_rx && !has_ry) ry = rx;
    if (has_ry && !has_rx) rx = ry;
    if (*w < 0 || *h < 0 || rx < 0 || ry < 0) return unexpected(invalid_geometry());
    return std::optional<Geometry>{Geometry::rectangle(*x, *y, *w, *h, rx, ry)};
  }
  if (n == "circle") {
    auto r = len("r", "0", diag), cx = len("cx", "0", vw), cy = len("cy", "0", vh);
    if (!r || !cx || !cy) return unexpected(invalid_geometry());
    if (*r < 0) return unexpected(invalid_geometry());
    return std::optional<Geometry>{Geometry::circle(*cx, *cy, *r)};
  }
  if (n == "ellipse") {
    auto rx = len("rx", "0", vw), ry = len("ry", "0", vh), cx = len("cx", "0", vw), cy = len("cy", "0", vh);
    if (!rx || !ry || !cx || !cy) return unexpected(invalid_geometry());
    if (*rx < 0 || *ry < 0) return unexpected(invalid_geometry());
    return std::optional<Geometry>{Geometry::ellipse(*cx, *cy, *rx, *ry)};
  }
  if (n == "line") {
    auto x1 = len("x1", "0", vw), y1 = len("y1", "0", vh), x2 = len("x2", "0", vw), y2 = len("y2", "0", vh);
    if (!x1 || !y1 || !x2 || !y2) return unexpected(invalid_geometry());
    // The line goes through the path parser, so it meets the same limits as any path: ends at 0,0
    // and 10,5 become "M0 0L10 5".
    auto g = Geometry::parse(fmt::format("M{} {}L{} {}", *x1, *y1, *x2, *y2), limits);
    if (!g) return unexpected(g.error());
    return std::optional<Geometry>{std::move(*g)};
  }
  if (n == "polyline" || n == "polygon") {
    auto g = Geometry::polyline(attr(node, "points", ""), n == "polygon", limits);
    if (!g) return unexpected(g.error());
    return std::optional<Geometry>{std::move(*g)};
  }
  if (n == "text") {
    // Serves callers that need text as one outline, such as clip_child. It is laid out without a
    // transform because the caller applies its own, and as an instance so that it does not count
    // as the element's regular drawing.
    auto items = text_items(node, style, Affine{}, 0, true, node, vw, vh);
    if (!items) return unexpected(items.error());
    return std::optional<Geometry>{item_geometry(*items)};
  }
  if (n == "image") {
    auto x = len("x", "0", vw), y = len("y", "0", vh), w = len("width", "0", vw), h = len("height", "0", vh);
    if (!x || !y || !w || !h) return unexpected(invalid_geometry());
    if (*w < 0 || *h < 0) return unexpected(invalid_geometry());
    return std::optional<Geometry>{Geometry::rectangle(*x, *y, *w, *h, 0, 0)};
  }
  return unexpected(Error{"svg_unsupported_element", "element"});
}

// Turns one outline into a draw record and returns an item that refers to it by index. The pen is
// settled first, then plain paints, style and image, then patterns and markers, which read the
// unfinished draw. The record is stored last, so an error on the way adds no record for this
// element.
R<Item> Builder::draw_geometry(NodeId node, Geometry user, const ComputedStyle& style, const Affine& m,
                               std::uint64_t depth, bool instantiated, double vw, double vh, NodeId owner,
                               const Geometry* reference) {
  const document::Element* el = element(node);
  if (!el) return unexpected(invalid_geometry());
  const style::Style& s = style::of(style);
  const double diag = diagonal(vw, vh);
  const double fs = style.font_size;
  // Percentages in stroke width, dashes and offset all refer to the viewport's diagonal.
  auto resolve = [&](const style::Length& l) {
    return geometry::resolve_length(l, diag, fs, limits.max_number, limits.max_length);
  };
  auto width = resolve(s.stroke_width);
  if (!width) return unexpected(width.error());
  std::vector<double> dashes;
  for (const style::Length& l : s.stroke_dasharray) {
    auto d = resolve(l);
    if (!d) return unexpected(d.error());
    dashes.push_back(*d);
  }
  auto offset = resolve(s.stroke_dashoffset);
  if (!offset) return unexpected(offset.error());
  if (const auto pl = doc.attribute(node, "pathLength")) {
    const auto v = platform::svgsyntax::number(*pl);
    if (!v || !std::isfinite(*v) || *v <= 0 || *v > limits.max_number) return unexpected(invalid_geometry());
    // pathLength gives the length the author counts in. If the path is 200 long and pathLength is
    // 100, k is 2 and a dash of 5 becomes 10. The offset is scaled along with the dashes.
    const double k = user.path_length() / *v;
    for (double& d : dashes) d *= k;
    *offset *= k;
  }
  if (dashes.size() % 2 == 1) {
    // An odd list is doubled so that dashes and gaps alternate properly: 5, 3, 2 becomes 5, 3, 2,
    // 5, 3, 2. The size is taken beforehand because it grows in the loop.
    const std::size_t n = dashes.size();
    for (std::size_t i = 0; i < n; ++i) dashes.push_back(dashes[i]);
  }
  // Stays 0 when the list is empty or has no positive entry, and the stroke is then solid.
  double smallest = 0;
  for (double d : dashes)
    if (d > 0 && (smallest == 0 || d < smallest)) smallest = d;
  const bool dashed = smallest > 0;
  // Bounds the number of dashes before any are made: a path 1000 long with a smallest entry of 0.5
  // counts as 2000.
  if (dashed && user.path_length() / smallest > static_cast<double>(limits.max_subdivisions))
    return unexpected(limit("max_subdivisions"));
  const bool is_image = el->name == "image";
  Draw draw;
  draw.geometry = geometry::PackedPath(user.path);
  draw.transform = m;
  // Without a pen the draw has no stroke outline. This covers a zero width and images.
  if (*width != 0 && !is_image) {
    Pen pen;
    platform::geom::Stroke& st = pen.stroke;
    st.width = *width;
    st.miter_limit = s.stroke_miterlimit;
    st.join = s.stroke_linejoin == style::Join::Round   ? platform::geom::Join::Round
              : s.stroke_linejoin == style::Join::Bevel ? platform::geom::Join::Bevel
                                                        : platform::geom::Join::Miter;
    st.cap = s.stroke_linecap == style::Cap::Round    ? platform::geom::Cap::Round
             : s.stroke_linecap == style::Cap::Square ? platform::geom::Cap::Square
                                                      : platform::geom::Cap::Butt;
    if (dashed) {
      st.dash_pattern = dashes;
      st.dash_offset = *offset;
    }
    pen.non_scaling = s.non_scaling_stroke;
    draw.pen = std::move(pen);
  }
  // Has to follow the pen, because the stroke widens the bounds.
  draw.ink = ink_bounds(draw);
  // Stops before the costly paint work. The test is made again below, since patterns and markers
  // may add draws of their own in between.
  if (scene.draws.size() >= limits.max_instances_and_draw_records)
    return unexpected(limit("max_instances_and_draw_records"));
  const style::Color current{style.color.r, style.color.g, style.color.b, style.color.a};
  // Paints measured against a bounding box use the reference outline if the caller gives one,
  // otherwise the shape itself.
  const Geometry& box = reference ? *reference : user;
  using K = style::Paint::Kind;
  // Pass 0 is the fill and pass 1 the stroke. Patterns wait for the second loop, which needs the
  // draw with its style and transform in place.
  for (int which = 0; which < 2 && !is_image; ++which) {
    const style::Paint& paint = which == 0 ? s.fill : s.stroke;
    if (is_pattern(paint)) continue;
    auto resolved = context_paint(owner, shader(paint, current, box, m, vw, vh), paint, current);
    if (!resolved) return unexpected(resolved.error());
    (which == 0 ? draw.fill_paint : draw.stroke_paint) = std::move(*resolved);
  }
  // Content of a marker answers pointer events the way the marked shape does, so it needs its own
  // copy of the style. The shared style must not be changed.
  if (marker_context) {
    auto copy = std::make_shared<::ulvo::style::ComputedStyle>(style);
    auto svg = std::make_unique<style::Style>(s);
    svg->pointer_events = marker_context->pointer_events;
    copy->svg.reset(std::move(svg));
    draw.style = std::move(copy);
  } else if (const auto* shared = styles.shared(node); shared && shared->get() == &style) {
    draw.style = *shared;  // the element's own style, as the cascade made it
  } else {
    // An instanced style is a local of visit and would be gone once the draw is used, so it is
    // copied.
    draw.style = std::make_shared<const ::ulvo::style::ComputedStyle>(style);
  }
  draw.owner = owner;
  if (is_image) {
    auto image = image_paint(node, owner, m, fs, vw, vh);
    if (!image) return unexpected(image.error());
    draw.image = std::move(*image);
  }
  for (int which = 0; which < 2 && !is_image; ++which) {
    const style::Paint& paint = which == 0 ? s.fill : s.stroke;
    std::optional<PatternContext> context;
    // Inside a marker, context paint takes over the pattern context of the marked shape, so the
    // tiles keep that shape's bounds and transform, not the marker's.
    if (marker_context && paint.kind == K::ContextFill) {
      context = marker_context->fill_pattern;
    } else if (marker_context && paint.kind == K::ContextStroke) {
      context = marker_context->stroke_pattern;
    } else if (is_pattern(paint)) {
      // Keeps the bounds, transform, viewport and font size that apply here, as the pattern's own
      // lengths are resolved against them.
      context = PatternContext{box.bounds(), paint.id, m, vw, vh, fs};
    }
    if (!context) continue;
    PatternContext ctx = std::move(*context);
    auto tiles = pattern_paint(ctx, draw, depth);
    if (!tiles) return unexpected(tiles.error());
    if (*tiles) {
      (which == 0 ? draw.fill_pattern_context : draw.stroke_pattern_context) = std::move(ctx);
      (which == 0 ? draw.fill_pattern_items : draw.stroke_pattern_items) = std::move(**tiles);
    } else {
      // The pattern failed: the reference's fallback colour, or no paint.
      std::optional<resources::ResolvedPaint> p;
      if (const auto c = style::Paint::solid(paint, current)) {
        auto r = shader(style::Paint::of(*c), current, box, m, vw, vh);
        if (r) p = std::move(*r);
      }
      (which == 0 ? draw.fill_paint : draw.stroke_paint) = std::move(p);
    }
  }
  // Markers are left out in resource content, where they are refused, and for text and images.
  // They come after the paints because context paint in a marker refers to those of this draw.
  if (!in_resource() && el->name != "text" && el->name != "tspan" && !is_image) {
    auto marks = build_markers(draw, user, depth, vw, vh);
    if (!marks) return unexpected(marks.error());
    draw.markers = std::move(*marks);
  }
  if (scene.draws.size() >= limits.max_instances_and_draw_records)
    return unexpected(limit("max_instances_and_draw_records"));
  draw.shape = is_shape_name(el->name) && !instantiated;
  // The index is the one the push below will give this draw. Draws made for its patterns or
  // markers are already stored, so they have lower indices.
  if (!instantiated) scene.geometry[node] = {{{scene.draws.size(), scene.draws.size() + 1}}, m, true};
  scene.draws.push_back(std::move(draw));
  return Item{DrawRef{scene.draws.size() - 1}};
}

// Settles what to paint with when shader's answer may be an error. Context paint comes from the
// marker's surroundings and ignores that answer. A limit error is passed on, while any other
// becomes a diagnostic and the paint falls back to its solid colour, or to none.
R<std::optional<resources::ResolvedPaint>> Builder::context_paint(NodeId node,
                                                                  R<std::optional<resources::ResolvedPaint>> resolved,
                                                                  const style::Paint& paint, style::Color current) {
  using K = style::Paint::Kind;
  if (paint.kind == K::ContextFill || paint.kind == K::ContextStroke) {
    if (marker_context) return paint.kind == K::ContextFill ? marker_context->fill : marker_context->stroke;
    diagnose(Error{"svg_invalid_value", "context paint outside marker"}, node);
    return std::optional<resources::ResolvedPaint>{};
  }
  if (resolved) return resolved;
  if (is_limit(resolved.error())) return resolved;
  diagnose(resolved.error(), node);
  // A solid colour depends on no box or transform, so empty ones are passed.
  if (const auto c = style::Paint::solid(paint, current)) return shader(style::Paint::of(*c), current, {}, {}, 0, 0);
  return std::optional<resources::ResolvedPaint>{};
}

// Collects the outlines of a clipPath's children in scene coordinates. An error in one child fails
// the whole clip, so the element is not drawn with a clip that is partly missing.
R<ClipPath> Builder::clip(std::string_view id, const Items& items, const Affine& m0, std::uint64_t depth, double vw,
                          double vh) {
  const auto node = lookup(id);
  if (!node) return unexpected(Error{"svg_missing_reference", "clipPath"});
  const document::Element* el = element(*node);
  if (!doc.node(*node)) return unexpected(invalid_geometry());
  if (!el || el->name != "clipPath") return unexpected(Error{"svg_invalid_reference", "clipPath"});
  Affine m = m0;
  const std::string_view units = attr(*node, "clipPathUnits", "userSpaceOnUse");
  if (units == "objectBoundingBox") {
    // Items are in scene coordinates, but the box must be the one in the element's own units, so
    // they go back through the inverse before it is measured. For a box at 10,20 of 100 by 50, the
    // point 0.5,0.5 of the clip lands at 60,45. Without an inverse or a box the result is a clip
    // with no shapes, which is not the same as no clip.
    const auto inv = m.inverse();
    if (!inv || m.determinant() == 0) return ClipPath{*node, {}};
    const auto b = item_geometry(items).transformed(*inv).bounds();
    if (!b) return ClipPath{*node, {}};
    m = m * Affine::translate(b->x, b->y) * Affine::scale(b->width, b->height);
  } else if (units != "userSpaceOnUse") {
    return unexpected(invalid_geometry());
  }
  const auto own = geometry::transform(attr(*node, "transform", ""), limits);
  if (!own) return unexpected(own.error());
  m = m * *own;
  ClipPath out{*node, {}};
  for (const NodeId child : doc.children(*node)) {
    auto r = clip_child(child, m, depth + 1, out.shapes, vw, vh);
    if (!r) return unexpected(r.error());
  }
  return out;
}

R<void> Builder::clip_child(NodeId node, const Affine& m, std::uint64_t depth, std::vector<ClipShape>& shapes,
                            double vw, double vh) {
  if (depth >= limits.max_depth) return unexpected(limit("max_depth"));
  // Shares its counter with visit but is held to a different limit, so nodes visited earlier count
  // here as well.
  if (++work > limits.max_render_work_steps) return unexpected(limit("max_render_work_steps"));
  const document::Node* n = doc.node(node);
  if (!n) return unexpected(invalid_geometry());
  if (n->text()) return {};
  if (!n->element()->svg) return unexpected(invalid_geometry());
  const ComputedStyle& style = style_of(node);
  if (style.display == ::ulvo::style::Display::None) return {};
  const auto own = geometry::transform(attr(node, "transform", ""), limits);
  if (!own) return unexpected(own.error());
  const Affine mm = m * *own;
  auto g = shape(node, style, vw, vh);
  if (!g) return unexpected(g.error());
  if (!*g) {
    // A use inside a clipPath adds no shape and is not followed. Other containers are walked down
    // to their shapes, with their transforms carried along.
    if (n->element()->name == "use") return {};
    for (const NodeId child : doc.children(node)) {
      auto r = clip_child(child, mm, depth + 1, shapes, vw, vh);
      if (!r) return r;
    }
    return {};
  }
  // A hidden shape is left out only after its geometry has been read, so bad attributes on it
  // still fail the clip.
  if (style.visibility != ::ulvo::style::Visibility::Hidden)
    shapes.push_back({(*g)->transformed(mm), style::of(style).clip_evenodd});
  return {};
}

// Builds a mask layer for the items of one element: a region that bounds it and the mask's content
// drawn as an instance. The region and the content each have their own units, so two matrices are
// kept. The content is built afresh for each element that uses the mask.
R<MaskLayer> Builder::mask_instance(std::string_view id, const Items& items, const Affine& m, double vw, double vh,
                                    NodeId owner, std::uint64_t depth) {
  const auto node = lookup(id);
  if (!node) return unexpected(Error{"svg_missing_reference", "mask"});
  const document::Node* n = doc.node(*node);
  if (!n) return unexpected(invalid_geometry());
  const document::Element* el = n->element();
  if (!el || !el->svg || el->name != "mask") return unexpected(Error{"svg_invalid_reference", "mask"});
  const ComputedStyle& mstyle = style_of(*node);
  const style::Style& ms = style::of(mstyle);
  // Refused on the mask element itself, just as visit refuses them on the elements inside.
  if (ms.mask || ms.marker_start || ms.marker_mid || ms.marker_end)
    return unexpected(Error{"svg_unsupported_value", "mask content reference"});
  const std::string_view units = attr(*node, "maskUnits", "objectBoundingBox");
  const std::string_view content_units = attr(*node, "maskContentUnits", "userSpaceOnUse");
  for (std::string_view u : {units, content_units})
    if (u != "userSpaceOnUse" && u != "objectBoundingBox") return unexpected(invalid_geometry());
  // Starts as the zero matrix, so without a box anything in bounding box units collapses to a
  // point and has no area. The items go back through the inverse first, to measure the box in the
  // element's own units.
  Affine b{0, 0, 0, 0, 0, 0};
  if (m.determinant() != 0) {
    if (const auto inv = m.inverse()) {
      if (const auto box = item_geometry(items).transformed(*inv).bounds())
        b = Affine::translate(box->x, box->y) * Affine::scale(box->width, box->height);
    }
  }
  const bool obb = units == "objectBoundingBox";
  const Affine region_m = obb ? m * b : m;
  // In bounding box units the base is 1, so the defaults are −0.1 and 1.2. For a box at 50 that is
  // 100 wide, the region starts at 40 and is 120 wide.
  const double bx = obb ? 1 : vw, by = obb ? 1 : vh;
  const double fs = mstyle.font_size;
  auto len = [&](std::string_view name, std::string_view fallback, double base) {
    return geometry::length(attr(*node, name, fallback), limits, base, fs);
  };
  auto x = len("x", "-10%", bx);
  if (!x) return unexpected(x.error());
  auto y = len("y", "-10%", by);
  if (!y) return unexpected(y.error());
  auto w = len("width", "120%", bx);
  if (!w) return unexpected(w.error());
  auto h = len("height", "120%", by);
  if (!h) return unexpected(h.error());
  if (*w < 0 || *h < 0) return unexpected(invalid_geometry());
  MaskLayer layer;
  layer.region = rect_clip(*x, *y, *w, *h, region_m);
  // A zero-sized region still clips everything away.
  layer.mask = *node;
  layer.luminance = ms.mask_luminance;
  const bool content_obb = content_units == "objectBoundingBox";
  // The content follows maskContentUnits, whatever maskUnits says about the region.
  Affine c = content_obb ? m * b : m;
  const auto own = geometry::transform(attr(*node, "transform", ""), limits);
  if (!own) return unexpected(own.error());
  c = c * *own;
  const double cvw = content_obb ? 1 : vw, cvh = content_obb ? 1 : vh;
  if (refs.size() >= limits.max_reference_depth) return unexpected(limit("max_reference_depth"));
  // The mask takes a place on the same stack as use targets, so both count towards the reference
  // depth.
  refs.push_back(*node);
  const bool saved = resource_content;
  // Has to be set before the children are visited. The earlier value is put back afterwards, not
  // simply false, in case this runs within other resource content.
  resource_content = true;
  Items content;
  std::optional<Error> failure;
  if (mstyle.display != ::ulvo::style::Display::None) {
    for (const NodeId child : doc.children(*node)) {
      auto sub = visit(child, c, depth, false, &mstyle, owner, cvw, cvh);
      if (!sub) {
        // Kept instead of returned at once, so that the flag and the reference stack are restored
        // first.
        failure = sub.error();
        break;
      }
      for (Item& i : *sub) content.push_back(std::move(i));
    }
  }
  resource_content = saved;
  refs.pop_back();
  if (failure) return unexpected(*failure);
  // The mask's own clip path and opacity act on its content, with the clip inside and the opacity
  // around it. They come after refs and the flag are restored.
  if (ms.clip_path) {
    auto cp = clip(*ms.clip_path, content, c, depth, cvw, cvh);
    if (!cp) return unexpected(cp.error());
    Items wrapped;
    wrapped.push_back(group(std::move(*cp), nullptr, std::move(content), 1));
    content = std::move(wrapped);
  }
  if (mstyle.opacity < 1) {
    Items wrapped;
    wrapped.push_back(group(std::nullopt, nullptr, std::move(content), mstyle.opacity));
    content = std::move(wrapped);
  }
  layer.content = std::move(content);
  return layer;
}

// Runs in two passes. The first collects ids, so that references can point forward in the
// document, and checks node count and depth. The second draws from the root. A failure does not
// throw: the scene comes back without items and with a diagnostic that says why.
Scene Scene::build_with_assets(const document::Document& document, const ::ulvo::style::StyleMap& styles,
                               NodeId root, const SvgLimits& limits, ::ulvo::text::TextSystem* text_system,
                               const ImageAssets& images, double width, double height) {
  Scene scene;
  scene.root = root;
  scene.width = width;
  scene.height = height;
  // NaN and infinity fail as well, so the build starts with a usable viewport. Zero is allowed.
  auto ok_side = [&](double v) { return std::isfinite(v) && v >= 0 && v <= limits.max_length; };
  if (!ok_side(width) || !ok_side(height)) {
    scene.diagnostics.push_back({"svg_invalid_value", "geometry", root});
    return scene;
  }
  std::map<std::string, NodeId, std::less<>> ids;
  std::set<std::string, std::less<>> duplicates;
  // An explicit stack keeps the depth of the document off the call stack.
  std::vector<std::pair<NodeId, std::uint64_t>> stack{{root, 0}};
  std::uint64_t count = 0, shapes = 0;
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (++count > limits.max_nodes) {
      scene.diagnostics.push_back({"svg_limit_exceeded", "max_nodes", node});
      return scene;
    }
    if (depth >= limits.max_depth) {
      scene.diagnostics.push_back({"svg_limit_exceeded", "max_depth", node});
      return scene;
    }
    const document::Node* n = document.node(node);
    if (!n || !n->is_element()) continue;
    if (is_shape_name(n->element()->name)) ++shapes;
    // A repeated id is withdrawn altogether, so that no reference picks one of its elements at
    // random. With three elements called "a", the second removes the entry and is reported, and
    // the third is passed over in silence.
    if (const auto id = n->element()->attribute("id"); id && !duplicates.count(*id)) {
      const auto [it, fresh] = ids.emplace(std::string(*id), node);
      if (!fresh) {
        duplicates.emplace(*id);
        ids.erase(it);
        scene.diagnostics.push_back({"svg_duplicate_id", "id", node});
      }
    }
    const auto children = document.children(node);
    // Pushed in reverse, so nodes are popped in document order and the duplicate reported is the
    // later one.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  // Room for a draw per shape up front: a draw record is large, and growing the list moves
  // every record made so far into fresh memory.
  scene.draws.reserve(static_cast<std::size_t>(std::min(shapes, limits.max_instances_and_draw_records)));
  Builder builder(document, styles, limits, scene, text_system, images, std::move(ids));
  auto items = builder.visit(root, Affine{}, 0, true, nullptr, root, width, height);
  if (items) {
    scene.items = std::move(*items);
  } else {
    // What arrives here is a limit error, as visit turns others into diagnostics on its own. A
    // half-built scene is not shown: draws, geometry and items go together, since the latter two
    // hold indices into the draws. Diagnostics gathered so far stay.
    scene.draws.clear();
    scene.geometry.clear();
    scene.items.clear();
    scene.diagnostics.push_back({items.error().code, items.error().detail, root});
  }
  return scene;
}

}  // namespace ulvo::svg::scene
