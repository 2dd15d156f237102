// Paint servers: colours, linear and radial gradients with href chains, and pattern tiles.
#include "ulvo/svg/resources.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builder.hpp"

namespace ulvo::svg::resources {

// Coordinates are compared exactly, with no tolerance. A linear gradient writes 0 to its unused
// fifth slot, so looping over five slots works for both kinds.
bool operator==(const GradientKey& a, const GradientKey& b) {
  for (int i = 0; i < 5; ++i)
    if (a.coords[i] != b.coords[i]) return false;
  return a.node == b.node && a.radial == b.radial && a.transform == b.transform && a.spread == b.spread &&
         a.stops == b.stops;
}

bool operator==(const ResolvedPaint& a, const ResolvedPaint& b) {
  // Unequal variant indexes mean one side is a plain colour and the other holds a gradient key.
  // Checking this first lets the std::get calls below assume both sides hold the same alternative.
  if (a.identity.index() != b.identity.index()) return false;
  if (const auto* c = std::get_if<style::Color>(&a.identity)) {
    if (*c != std::get<style::Color>(b.identity)) return false;
  } else {
    const auto& ka = std::get<1>(a.identity);
    const auto& kb = std::get<1>(b.identity);
    // The same key object, or two null keys, match at once. Otherwise both must be non-null and
    // equal by value, so gradients resolved separately can still compare equal.
    if (ka != kb && !(ka && kb && *ka == *kb)) return false;
  }
  if (a.shader == b.shader) return true;
  return a.shader && b.shader && *a.shader == *b.shader;
}

namespace {
std::uint8_t channel(float c) {
  // Adding 0.5 before truncating rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. Values
  // outside 0 to 1 are clamped on the next line.
  const double v = std::trunc(static_cast<double>(c) * 255 + 0.5);
  return v >= 255 ? 255 : (v <= 0 ? 0 : static_cast<std::uint8_t>(v));
}
}  // namespace

ResolvedPaint resolved(platform::raster2d::Shader shader, std::shared_ptr<const GradientKey> key) {
  ResolvedPaint out;
  // The shader's own kind picks the identity, not the caller, so a key passed along with a solid
  // shader is dropped. The colour has to be read here, before the shader is moved into the shared
  // pointer below.
  if (shader.kind() == platform::raster2d::Shader::Kind::Solid) {
    const auto c = shader.solid_color();
    out.identity = style::Color{channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
  } else {
    out.identity = std::move(key);
  }
  out.shader = std::make_shared<const platform::raster2d::Shader>(std::move(shader));
  return out;
}

}  // namespace ulvo::svg::resources

namespace ulvo::svg::scene {

using ::ulvo::style::ComputedStyle;
using platform::unexpected;
using resources::ResolvedPaint;
namespace rs = platform::raster2d;

namespace {

using Paint = R<std::optional<ResolvedPaint>>;

Paint none() { return std::optional<ResolvedPaint>{}; }

ResolvedPaint solid(style::Color c) {
  return resources::resolved(rs::Shader::solid({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}), nullptr);
}

}  // namespace

bool Builder::is_pattern(const style::Paint& paint) const {
  if (paint.kind != style::Paint::Kind::Reference) return false;
  const auto node = lookup(paint.id);
  // A missing target, or one that is not an element, just means "not a pattern"; no error is
  // raised here.
  if (!node) return false;
  const document::Element* el = element(*node);
  return el && el->name == "pattern";
}

// Follows href links from start and returns the nodes nearest first, so the list has at least one
// entry on success. The gradient flag picks both the element types accepted and the error codes.
// Those codes matter: shader() uses the paint's fallback only for svg_missing_reference.
R<std::vector<NodeId>> Builder::chain(NodeId start, bool gradient) {
  std::vector<NodeId> out;
  NodeId next = start;
  while (true) {
    // The cycle test comes before the depth test, so a loop whose length equals the limit is still
    // reported as a cycle. With A linking to B and B back to A, out is [A, B] when A turns up
    // again.
    for (const NodeId n : out)
      if (n == next) return unexpected(Error{"svg_reference_cycle", gradient ? "gradient" : "pattern"});
    if (out.size() >= limits.max_reference_depth) return unexpected(limit("max_reference_depth"));
    out.push_back(next);
    const document::Node* n = doc.node(next);
    if (!n) return unexpected(gradient ? Error{"svg_invalid_value", "paint server"} : invalid_geometry());
    const document::Element* el = n->element();
    // Linear and radial gradients may link to each other, since a template only supplies
    // attributes and stops. The type that gets painted is decided later from the first link.
    if (gradient) {
      if (!el || (el->name != "linearGradient" && el->name != "radialGradient"))
        return unexpected(Error{"svg_invalid_reference", "paint server type"});
    } else if (!el || !el->svg || el->name != "pattern") {
      return unexpected(Error{"svg_invalid_reference", "pattern template"});
    }
    const auto href = el->attribute("href");
    if (!href) return out;
    // Only fragments of the same document are followed. For a gradient this is an invalid value,
    // which does not trigger the fallback colour, unlike the missing target below.
    if (href->empty() || (*href)[0] != '#')
      return unexpected(gradient ? Error{"svg_invalid_value", "paint server"}
                                 : Error{"svg_missing_reference", "pattern template"});
    const auto target = lookup(href->substr(1));
    if (!target)
      return unexpected(gradient ? Error{"svg_missing_reference", "gradient"}
                                 : Error{"svg_missing_reference", "pattern template"});
    next = *target;
  }
}

namespace {

// The value of an attribute on the first chain element that has it.
std::optional<std::string_view> first(const document::Document& doc, const std::vector<NodeId>& chain,
                                      std::string_view name) {
  // The nearest element wins even if its value is invalid; the search does not go on to a template
  // with a better one.
  for (const NodeId n : chain)
    if (const auto v = doc.attribute(n, name)) return v;
  return std::nullopt;
}

}  // namespace

Paint Builder::shader(const style::Paint& paint, style::Color current, const Geometry& geometry, const Affine& m,
                      double vw, double vh) {
  if (paint.kind != style::Paint::Kind::Reference) {
    if (const auto c = style::Paint::solid(paint, current)) return std::optional<ResolvedPaint>{solid(*c)};
    return none();
  }
  // Paint::solid returns the fallback colour when given a reference, so the same call serves here.
  // A fallback of none ends as an empty paint.
  auto fallback = [&]() -> Paint {
    if (!paint.fallback) return none();
    if (const auto c = style::Paint::solid(paint, current)) return std::optional<ResolvedPaint>{solid(*c)};
    return none();
  };
  const auto node = lookup(paint.id);
  if (!node) return fallback();
  // Every input of the resolution but the document: the element, the frame, the box and the
  // viewport. Draws that share them share one resolved gradient.
  const auto b = geometry.bounds();
  // Without bounds the box fields are zero, and the final flag keeps that case apart from a real
  // box of zeros. The current colour is left out because stops take currentColor from their own
  // style, and the fallback, which does use it, is applied after the cache.
  const GradientCacheKey key{node->value, m.a, m.b, m.c, m.d, m.e, m.f, b ? b->x : 0, b ? b->y : 0,
                             b ? b->width : 0, b ? b->height : 0, vw, vh, b.has_value()};
  auto cached = gradients_.find(key);
  if (cached == gradients_.end()) {
    auto links = chain(*node, true);
    // Errors are cached as well, so a broken gradient used by many draws is resolved only once per
    // key.
    Paint result = links ? gradient(*links, *node, geometry, m, vw, vh) : Paint(unexpected(links.error()));
    cached = gradients_.emplace(key, std::move(result)).first;
  }
  const Paint& result = cached->second;
  // Only a missing reference along the chain turns into the fallback. Cycles, bad values and
  // exceeded limits go back to the caller as errors.
  if (!result && std::strcmp(result.error().code, "svg_missing_reference") == 0) return fallback();
  return result;
}

Paint Builder::gradient(const std::vector<NodeId>& links, NodeId referred, const Geometry& geometry, const Affine& m,
                        double vw, double vh) {
  const Error bad{"svg_invalid_value", "paint server"};
  const std::string_view units = first(doc, links, "gradientUnits").value_or("objectBoundingBox");
  if (units != "userSpaceOnUse" && units != "objectBoundingBox") return unexpected(bad);
  const bool obb = units == "objectBoundingBox";
  Affine t = m;
  if (obb) {
    const auto b = geometry.bounds();
    // A box with no width or height would make the scale below singular, so nothing is painted.
    if (!b || b->width == 0 || b->height == 0) return none();
    // The rightmost factor acts first: unit coordinates are scaled to the box, moved to its
    // corner, then mapped by m. With x = 10 and width = 200, 0.5 becomes 110. The
    // gradientTransform is appended after this, so it acts before all of them.
    t = t * Affine::translate(b->x, b->y) * Affine::scale(b->width, b->height);
  }
  const auto gt = geometry::transform(first(doc, links, "gradientTransform").value_or(""), limits);
  if (!gt) return unexpected(gt.error());
  t = t * *gt;
  const std::string_view spread = first(doc, links, "spreadMethod").value_or("pad");
  rs::SpreadMode mode;
  if (spread == "pad") mode = rs::SpreadMode::Pad;
  else if (spread == "reflect") mode = rs::SpreadMode::Reflect;
  else if (spread == "repeat") mode = rs::SpreadMode::Repeat;
  else return unexpected(bad);
  // The bases that percentages resolve against. In bounding-box units 50% must mean 0.5, because t
  // already carries the box size.
  const double xb = obb ? 1 : vw, yb = obb ? 1 : vh;
  // Stops: from the first chain element with a stop child.
  std::optional<NodeId> source;
  // Stops are taken from a single element and never merged along the chain, so one stop on a
  // nearer element hides all the stops of its templates.
  for (const NodeId n : links) {
    for (const NodeId c : doc.children(n)) {
      const document::Element* e = element(c);
      if (e && e->name == "stop") {
        source = n;
        break;
      }
    }
    if (source) break;
  }
  if (!source) return none();
  std::vector<rs::GradientStop> stops;
  auto key = std::make_shared<resources::GradientKey>();
  float previous = 0;
  for (const NodeId c : doc.children(*source)) {
    const document::Element* e = element(c);
    if (!e || e->name != "stop") continue;
    if (stops.size() >= limits.max_gradient_stops) return unexpected(limit("max_gradient_stops"));
    const std::string_view text = e->attribute("offset").value_or("0");
    std::optional<double> off;
    if (!text.empty() && text.back() == '%') {
      off = platform::svgsyntax::decimal(text.substr(0, text.size() - 1));
      if (off) *off /= 100;
    } else {
      off = platform::svgsyntax::decimal(text);
    }
    // The range is checked before clamping: an offset of 150% is accepted and becomes 1, while one
    // beyond max_number is refused.
    if (!off || !std::isfinite(*off) || std::fabs(*off) > limits.max_number) return unexpected(bad);
    float o = static_cast<float>(std::fmin(std::fmax(*off, 0.0), 1.0));
    // Offsets may not decrease, so a lower one is raised to its predecessor: 0.6, 0.3 becomes 0.6,
    // 0.6.
    if (o < previous) o = previous;
    previous = o;
    const ComputedStyle& ss = style_of(c);
    const style::Style& sv = style::of(ss);
    const style::Color own{ss.color.r, ss.color.g, ss.color.b, ss.color.a};
    style::Color col = style::Paint::solid(sv.stop_color, own).value_or(style::Color{0, 0, 0, 255});
    // stop-opacity scales the alpha the colour already has: 255 at opacity 0.5 gives 127.5,
    // rounded to 128.
    const double a = std::round(col.a * static_cast<double>(sv.stop_opacity));
    col.a = static_cast<std::uint8_t>(a >= 255 ? 255 : (a <= 0 ? 0 : a));
    const rs::Color rc{col.r / 255.0f, col.g / 255.0f, col.b / 255.0f, col.a / 255.0f};
    stops.push_back({o, rc});
    auto pack = [](float ch) -> std::uint32_t {
      const double v = std::trunc(static_cast<double>(ch) * 255 + 0.5);
      return v >= 255 ? 255u : static_cast<std::uint32_t>(v);
    };
    // The key records offsets after clamping and colours packed with red in the lowest byte, so
    // two gradients written differently can hold equal stops.
    key->stops.emplace_back(static_cast<double>(o),
                            pack(rc.r) | pack(rc.g) << 8 | pack(rc.b) << 16 | pack(rc.a) << 24);
  }
  // The referenced element itself decides between linear and radial, whatever its templates are.
  const document::Element* head = element(links.front());
  // The last argument is the font size for relative units, fixed at 16 here, whereas pattern_paint
  // passes its context's size.
  auto len = [&](std::string_view name, std::string_view fallback, double base) {
    return geometry::length(first(doc, links, name).value_or(fallback), limits, base, 16);
  };
  key->node = referred;
  key->transform = t;
  key->spread = std::string(spread);
  const rs::Transform rt = geometry::to_raster(t);
  auto f = [](double v) { return static_cast<float>(v); };
  if (head->name == "linearGradient") {
    auto x1 = len("x1", "0%", xb);
    if (!x1) return unexpected(x1.error());
    auto y1 = len("y1", "0%", yb);
    if (!y1) return unexpected(y1.error());
    auto x2 = len("x2", "100%", xb);
    if (!x2) return unexpected(x2.error());
    auto y2 = len("y2", "0%", yb);
    if (!y2) return unexpected(y2.error());
    auto sh = rs::Shader::linear_gradient({f(*x1), f(*y1)}, {f(*x2), f(*y2)}, std::move(stops), mode, rt);
    if (!sh) return none();
    key->radial = false;
    const double coords[5] = {*x1, *y1, *x2, *y2, 0};
    std::copy(coords, coords + 5, key->coords);
    return std::optional<ResolvedPaint>{resources::resolved(std::move(*sh), std::move(key))};
  }
  auto cx = len("cx", "50%", xb);
  if (!cx) return unexpected(cx.error());
  auto cy = len("cy", "50%", yb);
  if (!cy) return unexpected(cy.error());
  // Percentage radii use the viewport diagonal divided by the square root of 2. A 300 by 400
  // viewport gives 500 / 1.414, about 353.6; bounding-box units give exactly the unit base of 1.
  auto r = len("r", "50%", std::sqrt(xb * xb + yb * yb) / std::sqrt(2.0));
  if (!r) return unexpected(r.error());
  if (*r < 0) return unexpected(bad);
  // A zero radius paints the last stop's colour everywhere. stops cannot be empty here, because
  // source was chosen for having a stop child.
  if (*r == 0) {
    const rs::Color last = stops.back().color;
    return std::optional<ResolvedPaint>{resources::resolved(rs::Shader::solid(last), nullptr)};
  }
  // The focal point follows the centre unless fx or fy appears somewhere in the chain. Each axis
  // is decided separately, so one may be set without the other.
  double fx = *cx, fy = *cy;
  if (first(doc, links, "fx")) {
    auto v = len("fx", "", xb);
    if (!v) return unexpected(v.error());
    fx = *v;
  }
  if (first(doc, links, "fy")) {
    auto v = len("fy", "", yb);
    if (!v) return unexpected(v.error());
    fy = *v;
  }
  auto sh = rs::Shader::radial_gradient({f(fx), f(fy)}, 0, {f(*cx), f(*cy)}, f(*r), std::move(stops), mode, rt);
  if (!sh) return none();
  key->radial = true;
  const double coords[5] = {*cx, *cy, *r, fx, fy};
  std::copy(coords, coords + 5, key->coords);
  return std::optional<ResolvedPaint>{resources::resolved(std::move(*sh), std::move(key))};
}

R<std::optional<Items>> Builder::pattern_paint(const PatternContext& ctx, const Draw& draw, std::uint64_t depth) {
  // An empty list means the pattern legitimately paints nothing; an error means it could not be
  // used. The code after the lambda treats the two differently.
  auto run = [&]() -> R<Items> {
    const auto node = lookup(ctx.id);
    if (!node) return Items{};
    auto links = chain(*node, false);
    if (!links) return unexpected(links.error());
    const std::string_view units = first(doc, *links, "patternUnits").value_or("objectBoundingBox");
    const std::string_view content_units = first(doc, *links, "patternContentUnits").value_or("userSpaceOnUse");
    for (std::string_view u : {units, content_units})
      if (u != "userSpaceOnUse" && u != "objectBoundingBox") return unexpected(invalid_geometry());
    if (!ctx.bbox) return Items{};
    const geometry::Bounds box = *ctx.bbox;
    const bool obb = units == "objectBoundingBox";
    if ((obb || content_units == "objectBoundingBox") && (box.width == 0 || box.height == 0)) return Items{};
    auto len = [&](std::string_view name, double base) {
      return geometry::length(first(doc, *links, name).value_or("0"), limits, obb ? 1 : base, ctx.font_size);
    };
    auto x = len("x", ctx.viewport_width);
    if (!x) return unexpected(x.error());
    auto y = len("y", ctx.viewport_height);
    if (!y) return unexpected(y.error());
    auto w = len("width", ctx.viewport_width);
    if (!w) return unexpected(w.error());
    auto h = len("height", ctx.viewport_height);
    if (!h) return unexpected(h.error());
    if (*w < 0 || *h < 0) return unexpected(invalid_geometry());
    // Besides painting nothing, a zero-sized tile must stop here because the cell range below
    // divides by pw and ph.
    if (*w == 0 || *h == 0) return Items{};
    double px = *x, py = *y, pw = *w, ph = *h;
    // Turns box fractions into user units: with box x = 10 and width = 200, x = 0.1 and width =
    // 0.25 give px = 30 and pw = 50.
    if (obb) {
      px = box.x + px * box.width;
      py = box.y + py * box.height;
      pw *= box.width;
      ph *= box.height;
    }
    const auto pt = geometry::transform(first(doc, *links, "patternTransform").value_or(""), limits);
    if (!pt) return unexpected(pt.error());
    const Affine pm = ctx.transform * *pt;
    if (pm.determinant() == 0) return Items{};
    const auto inv = pm.inverse();
    if (!inv) return Items{};
    std::vector<platform::geom::PathEl> els;
    // Fill and stroke outlines are joined and taken back into pattern space, so the bounds cover
    // whatever part of the draw the tiles may have to reach.
    for (const Geometry& g : {draw.fill_geometry(), draw.stroke_geometry()}) {
      const auto e = g.path.elements();
      els.insert(els.end(), e.begin(), e.end());
    }
    const auto area = Geometry{geometry::BezPath(std::move(els)), std::nullopt}.transformed(*inv).bounds();
    if (!area) return Items{};
    // The range of cells touching the area, end exclusive. With px = 0, pw = 20 and an area from
    // 25 to 95, i0 = 1 and i1 = 5, giving columns 1 to 4.
    const double i0 = std::floor((area->x - px) / pw), i1 = std::ceil((area->x + area->width - px) / pw);
    const double j0 = std::floor((area->y - py) / ph), j1 = std::ceil((area->y + area->height - py) / ph);
    const double cells = (i1 - i0) * (j1 - j0);
    // pattern_cells adds up over successive patterns, so the limit is a shared budget. The test
    // avoids unsigned wraparound, and comparing as double catches infinite or huge counts before
    // the cast and before any tile is built.
    const double left = pattern_cells >= limits.max_pattern_cells
                            ? 0.0
                            : static_cast<double>(limits.max_pattern_cells - pattern_cells);
    if (!std::isfinite(cells) || cells > left) return unexpected(limit("max_pattern_cells"));
    pattern_cells += static_cast<std::uint64_t>(cells);
    std::optional<NodeId> content;
    for (const NodeId n : *links) {
      for (const NodeId c : doc.children(n)) {
        const document::Element* e = element(c);
        if (e && e->name != "desc" && e->name != "title") {
          content = n;
          break;
        }
      }
      if (content) break;
    }
    if (!content) return Items{};
    // Children inherit from the referenced pattern, even when the content comes from a template
    // further along the chain.
    const ComputedStyle& pstyle = style_of(links->front());
    const style::Style& ps = style::of(pstyle);
    if (ps.mask || ps.marker_start || ps.marker_mid || ps.marker_end)
      return unexpected(Error{"svg_unsupported_value", "pattern content reference"});
    Affine c;
    double cvw = ctx.viewport_width, cvh = ctx.viewport_height;
    // A viewBox takes precedence over patternContentUnits. Its size also becomes the viewport for
    // percentages inside the tile.
    if (const auto vb = first(doc, *links, "viewBox")) {
      const auto t = geometry::viewbox(*vb, first(doc, *links, "preserveAspectRatio").value_or("xMidYMid meet"),
                                       limits, pw, ph);
      if (!t) return unexpected(t.error());
      if (!*t) return Items{};
      c = **t;
      const auto r = geometry::viewbox_rect(*vb);
      cvw = r->width;
      cvh = r->height;
    } else if (content_units == "objectBoundingBox") {
      c = Affine::scale(box.width, box.height);
      cvw = cvh = 1;
    }
    // The old value is restored rather than cleared, since visiting content can happen while the
    // flag is already set. Errors are therefore kept in failure instead of returned from inside
    // the loops, which would skip the restore.
    const bool saved = resource_content;
    resource_content = true;
    Items tiles;
    std::optional<Error> failure;
    for (double j = j0; j < j1 && !failure; ++j) {
      for (double i = i0; i < i1 && !failure; ++i) {
        const Affine tile = pm * Affine::translate(px + i * pw, py + j * ph);
        Items cell;
        for (const NodeId child : doc.children(*content)) {
          auto sub = visit(child, tile * c, depth + 1, false, &pstyle, draw.owner, cvw, cvh);
          if (!sub) {
            failure = sub.error();
            break;
          }
          for (Item& it : *sub) cell.push_back(std::move(it));
        }
        ClipPath clip;
        // The clip uses tile without the content transform c, so it is exactly one cell however
        // the viewBox scales the content.
        clip.shapes.push_back({Geometry::rectangle(0, 0, pw, ph, 0, 0).transformed(tile), false});
        tiles.push_back(Item{Group{std::move(clip), nullptr, std::move(cell), 1}});
      }
    }
    resource_content = saved;
    if (failure) return unexpected(*failure);
    return tiles;
  };
  auto result = run();
  if (result) return std::optional<Items>{std::move(*result)};
  // Exceeded limits stop the caller. Other errors are reported against the draw's owner and yield
  // an empty optional, which the caller can tell apart from an empty item list.
  if (is_limit(result.error())) return unexpected(result.error());
  diagnose(result.error(), draw.owner);
  return std::optional<Items>{};
}

}  // namespace ulvo::svg::scene
