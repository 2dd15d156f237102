// SVG image assets and the intrinsic sizing of SVG roots.
#include "ulvo/svg/assets.hpp"

#include <cmath>

#include "platform/support/utf8.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::svg {

namespace {

// The intrinsic size from optional width, height and ratio.
template <class F>
std::pair<F, F> intrinsic(std::optional<F> w, std::optional<F> h, std::optional<F> ratio) {
  // Missing sides follow from the ratio or from a 300 by 150 default. A width of 200 with ratio 2
  // gives height 100. With a ratio alone the size is the largest that fits 300 by 150: ratio 4
  // gives 300 by 75, ratio 1 gives 150 by 150.
  if (w && h) return {*w, *h};
  if (w) return {*w, ratio ? *w / *ratio : F(150)};
  if (h) return {ratio ? *h * *ratio : F(300), *h};
  if (ratio) {
    if (*ratio > 2) return {F(300), F(300) / *ratio};
    return {F(150) * *ratio, F(150)};
  }
  return {F(300), F(150)};
}

}  // namespace

namespace assets {

std::pair<float, float> AssetInfo::size() const {
  const auto [w, h] = intrinsic<double>(width, height, ratio);
  return {static_cast<float>(w), static_cast<float>(h)};
}

// Builds the asset's document as a scene of its own and wraps it in a scene the size of the box,
// whose single group holds the clip, the root's opacity and the embedded scene. What can be blamed
// on a node is blamed on owner.
scene::Scene SvgAsset::scene(document::NodeId owner, ::ulvo::style::visual::ObjectFit fit,
                             ::ulvo::text::TextSystem* text_system, double box_width, double box_height) const {
  using ::ulvo::style::visual::ObjectFit;
  ::ulvo::style::cascade::CascadeInputs inputs;
  inputs.fonts = text_system;
  const ::ulvo::style::FontBindingNames bindings =
      text_system ? text_system->bindings() : ::ulvo::style::FontBindingNames{};
  // Styles are computed anew on each call from the asset's own document, so the styles of the page
  // around it do not reach in.
  const ::ulvo::style::StyleMap styles = ::ulvo::style::cascade::compute_document_with_bindings(document, inputs, bindings);
  const auto [w, h] = info.size();
  double vw = box_width, vh = box_height;
  // A 100 by 50 image in a 200 by 200 box becomes 200 by 100 with Contain and 400 by 200 with
  // every other fit except Fill. Fill keeps the box size, and so does an image with a zero side,
  // which would otherwise divide by zero.
  if (fit != ObjectFit::Fill && w > 0 && h > 0) {
    const double sx = box_width / w, sy = box_height / h;
    const double s = fit == ObjectFit::Contain ? std::fmin(sx, sy) : std::fmax(sx, sy);
    vw = s * w;
    vh = s * h;
  }
  auto inner = std::make_shared<scene::Scene>(
      scene::Scene::build_with_assets(document, styles, root, limits, text_system, images, vw, vh));
  // Centres the image. The offset is negative when the image is larger than the box: (200 − 400) /
  // 2 = −100.
  const double dx = (box_width - vw) / 2, dy = (box_height - vh) / 2;
  const ::ulvo::style::ComputedStyle* rs = styles.get(root);
  // The build treats the root's opacity as 1, so it has to be applied here to the outer group.
  const float opacity = rs ? rs->opacity : 1.0f;
  scene::Scene out;
  out.root = owner;
  out.width = box_width;
  out.height = box_height;
  for (scene::Diagnostic d : inner->diagnostics) {
    // The inner node ids belong to the asset's document and mean nothing to the caller.
    d.node = owner;
    out.diagnostics.push_back(std::move(d));
  }
  out.text_without_font = inner->text_without_font;
  out.text_missing_glyphs = inner->text_missing_glyphs;
  scene::ClipPath clip;
  // Clips to the fitted image, not to the box, so a covering image still reaches past the box
  // here. The inner size has to be read before inner is moved away below.
  clip.shapes.push_back({geometry::Geometry::rectangle(dx, dy, inner->width, inner->height, 0, 0), false});
  scene::Group g{std::move(clip), nullptr, {}, opacity};
  g.children.push_back(scene::Item{scene::Embedded{std::move(inner), geometry::Affine::translate(dx, dy), owner}});
  out.items.push_back(scene::Item{std::move(g)});
  return out;
}

// Spaces are allowed inside a key but not at its ends, and '#', ':', '\\' and control characters
// are refused anywhere. So "icons/a b.svg" passes while "a:b" does not.
bool valid_key(std::string_view text) {
  if (text.empty()) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  if (space(text.front()) || space(text.back())) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t n = platform::utf8::decode(text, i, cp);
    if (n == 0) return false;
    if (cp == '#' || cp == ':' || cp == '\\' || cp < 32 || (cp >= 127 && cp <= 159)) return false;
    i += n;
  }
  return true;
}

}  // namespace assets

namespace {

// A width or height attribute as px: a whole-text length with an absolute or font-relative unit,
// bounded, not negative; percentages and anything else give none.
std::optional<float> attribute_length(std::optional<std::string_view> text, float font_size, const SvgLimits& limits) {
  if (!text) return std::nullopt;
  const auto l = platform::svgsyntax::length(*text);
  if (!l || l->unit == platform::svgsyntax::Unit::Percent) return std::nullopt;
  // The basis is 0 because percentages, which would need one, have already been turned away.
  const auto v = geometry::resolve_length(*l, 0, font_size, limits.max_number, limits.max_length);
  if (!v || *v < 0) return std::nullopt;
  return static_cast<float>(*v);
}

std::optional<float> percent_attribute(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto l = platform::svgsyntax::length(*text);
  if (!l || l->unit != platform::svgsyntax::Unit::Percent || !std::isfinite(l->number)) return std::nullopt;
  // Stays on the 0 to 100 scale, so "50%" gives 50; size_root divides by 100 when it passes the
  // value on.
  return static_cast<float>(l->number);
}

}  // namespace

// Sets the layout engine's size for an SVG root from CSS first, then from the attributes, then
// from the viewBox ratio. When both sides are given in px the engine's values are left alone.
std::pair<float, float> size_root(const document::Node& node, const ::ulvo::style::ComputedStyle& style,
                                  platform::boxlayout::Style& engine) {
  using ::ulvo::style::Length;
  using platform::boxlayout::Dimension;
  const SvgLimits limits;
  const auto width_attr = node.attribute("width");
  const auto height_attr = node.attribute("height");
  const auto w = attribute_length(width_attr, style.font_size, limits);
  const auto h = attribute_length(height_attr, style.font_size, limits);
  std::optional<float> ratio;
  if (const auto vb = node.attribute("viewBox")) {
    if (const auto r = geometry::viewbox_rect(*vb)) {
      // A viewBox that fails any of these tests is treated as having no ratio, which keeps zero,
      // infinite and huge values out of the divisions below.
      const bool ok = r->width > 0 && r->height > 0 && std::isfinite(r->x) && std::isfinite(r->y) &&
                      std::fabs(r->x) <= limits.max_number && std::fabs(r->y) <= limits.max_number &&
                      r->width <= limits.max_number && r->height <= limits.max_number;
      if (ok) {
        const float q = static_cast<float>(r->width / r->height);
        if (std::isfinite(q) && q > 0) ratio = q;
      }
    }
  }
  const auto [iw, ih] = intrinsic<float>(w, h, ratio);
  Length cw = style.width, ch = style.height;
  // A percentage in the attribute stands in only where CSS left the side auto, so CSS wins.
  if (cw.is_auto())
    if (const auto p = percent_attribute(width_attr)) cw = Length::Percent(*p);
  if (ch.is_auto())
    if (const auto p = percent_attribute(height_attr)) ch = Length::Percent(*p);
  if (cw.is_percent()) engine.size.width = Dimension::percent(cw.value / 100);
  if (ch.is_percent()) engine.size.height = Dimension::percent(ch.value / 100);
  std::optional<float> aspect = ratio;
  // Without a viewBox the intrinsic size supplies the ratio: 200 by 100 gives 2. A zero side
  // leaves none.
  if (!aspect && iw > 0 && ih > 0) aspect = iw / ih;
  // Padding that is not in px counts as 0, since there is no basis here to resolve it against.
  auto absolute = [](const Length& l) { return l.is_px() ? l.value : 0.0f; };
  const float ph = style.border_width.left + style.border_width.right + absolute(style.padding.left) +
                   absolute(style.padding.right);
  const float pv = style.border_width.top + style.border_width.bottom + absolute(style.padding.top) +
                   absolute(style.padding.bottom);
  const bool border_box = style.box_sizing == ::ulvo::style::BoxSizing::BorderBox;
  if (cw.is_auto() && ch.is_auto()) {
    // Under border-box sizing the engine's width includes border and padding, so they are added to
    // keep the content at its intrinsic size: 300 with 20 of border and padding becomes 320.
    engine.size.width = Dimension::length(iw + (border_box ? ph : 0));
    engine.size.height = Dimension::length(ih + (border_box ? pv : 0));
  } else if (cw.is_auto() && ch.is_px()) {
    // The ratio applies to the content, so border and padding come off before and go back on
    // after. A border-box height of 100 with pv 20, ratio 2 and ph 20 gives 80 × 2 + 20 = 180.
    const float hh = border_box ? std::fmax(ch.value - pv, 0.0f) : ch.value;
    engine.size.width = Dimension::length((aspect ? *aspect * hh : iw) + (border_box ? ph : 0));
  } else if (cw.is_px() && ch.is_auto()) {
    // The same in the other direction, dividing by the ratio.
    const float ww = border_box ? std::fmax(cw.value - ph, 0.0f) : cw.value;
    engine.size.height = Dimension::length((aspect ? ww / *aspect : ih) + (border_box ? pv : 0));
  } else if ((cw.is_auto() && ch.is_percent()) || (cw.is_percent() && ch.is_auto())) {
    // A percentage has no px value yet, so the engine gets the ratio and derives the auto side
    // itself once the other is known.
    engine.aspect_ratio = aspect;
  }
  // The intrinsic size is returned without border or padding.
  return {iw, ih};
}

}  // namespace ulvo::svg
