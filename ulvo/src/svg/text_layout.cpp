// SVG text layout: a text element and its tspans collected into pieces, white space processed
// across pieces, chunks shaped with bidirectional controls, textLength applied, anchored and
// placed as glyph outlines, then drawn per text node with a retained text tree.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "builder.hpp"
#include "lumbra_text/raster.hpp"
#include "platform/support/utf8.hpp"
#include "text_chars.hpp"
#include "ulvo/svg/text.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::svg::scene {

using ::ulvo::style::ComputedStyle;
using platform::unexpected;

namespace text {

// Copies the listed properties alone; the others in t.svg keep their defaults and so play no part
// when two text trees are compared. The clip and mask are held by the tree itself.
TextStyle TextStyle::from(const ComputedStyle& c) {
  TextStyle t;
  const style::Style& s = style::of(c);
  style::Style& o = t.svg;
  o.stroke_dasharray = s.stroke_dasharray;
  o.paint_order = s.paint_order;
  o.text_anchor = s.text_anchor;
  o.direction = s.direction;
  o.bidi_mode = s.bidi_mode;
  o.dominant_baseline = s.dominant_baseline;
  o.baseline_shift = s.baseline_shift;
  o.stroke_width = s.stroke_width;
  o.stroke_dashoffset = s.stroke_dashoffset;
  o.stroke_miterlimit = s.stroke_miterlimit;
  o.fill_opacity = s.fill_opacity;
  o.stroke_opacity = s.stroke_opacity;
  o.fill_evenodd = s.fill_evenodd;
  o.non_scaling_stroke = s.non_scaling_stroke;
  o.stroke_linecap = s.stroke_linecap;
  o.stroke_linejoin = s.stroke_linejoin;
  t.font_size = c.font_size;
  t.letter_spacing = c.letter_spacing;
  t.opacity = c.opacity;
  t.font_weight = c.font_weight;
  t.font_style = static_cast<std::uint8_t>(c.font_style);
  t.visibility = static_cast<std::uint8_t>(c.visibility);
  return t;
}

bool operator==(const TextChild& a, const TextChild& b) {
  // Differing alternatives are unequal, and this check has to come first because the std::get on b
  // below relies on both holding the same one.
  if (a.kind.index() != b.kind.index()) return false;
  if (const auto* r = std::get_if<TextRun>(&a.kind)) return *r == std::get<TextRun>(b.kind);
  const auto& x = std::get<1>(a.kind);
  const auto& y = std::get<1>(b.kind);
  // The same pointer settles it at once, otherwise the subtrees are compared by value; null equals
  // only null.
  return x == y || (x && y && *x == *y);
}

// The mask and family name are compared by content behind their pointers, so trees from separate
// builds can still be equal. Comparing children recurses into nested trees.
bool operator==(const TextTree& a, const TextTree& b) {
  const bool masks = a.mask == b.mask || (a.mask && b.mask && *a.mask == *b.mask);
  const bool families =
      a.font_family == b.font_family || (a.font_family && b.font_family && *a.font_family == *b.font_family);
  return masks && families && a.clip == b.clip && a.style == b.style && a.attributes == b.attributes &&
         a.children == b.children && a.node == b.node && a.transform == b.transform &&
         a.reference_width == b.reference_width && a.reference_height == b.reference_height;
}

namespace layout {

namespace {

// The controls that open a scope in either direction, and those that end it.
struct Controls {
  const char* open_ltr;
  const char* open_rtl;
  const char* close;
};

// The plaintext value has the same opener for both directions because U+2068 takes its direction
// from the content. With isolate-override two controls are opened, so the closer ends them in
// reverse order. Other values yield empty strings.
Controls controls(std::string_view v) {
  if (v == "embed") return {"\u202A", "\u202B", "\u202C"};
  if (v == "bidi-override") return {"\u202D", "\u202E", "\u202C"};
  if (v == "isolate") return {"\u2066", "\u2067", "\u2069"};
  if (v == "plaintext") return {"\u2068", "\u2068", "\u2069"};
  if (v == "isolate-override") return {"\u2068\u202D", "\u2068\u202E", "\u202C\u2069"};
  return {"", "", ""};
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// Returns one string for each piece in [first, last), in order, which text_items indexes by piece
// minus first. Controls stay open across neighbouring pieces that share a scope, so a scope split
// over several pieces still acts as one.
std::vector<std::string> bidi_text(const std::vector<Piece>& pieces, std::size_t first, std::size_t last,
                                   const Scopes& scopes) {
  std::vector<std::string> out;
  // Lists the scopes on the piece's path that need controls, outermost first. It yields only nodes
  // found in scopes, which the at() calls below depend on.
  auto open_of = [&](const Piece& p) {
    std::vector<NodeId> o;
    for (const NodeId n : p.path) {
      const auto it = scopes.find(n);
      if (it != scopes.end() && it->second.bidi_value != "normal") o.push_back(n);
    }
    return o;
  };
  std::vector<NodeId> previous;
  for (std::size_t i = first; i < last; ++i) {
    std::string s;
    const std::vector<NodeId> open = open_of(pieces[i]);
    // A leading mark of the outermost element's direction sets the base direction even if the text
    // starts with digits or spaces. For plaintext it is omitted so that the content decides.
    if (i == first && !pieces[i].path.empty()) {
      const auto it = scopes.find(pieces[i].path.front());
      if (it != scopes.end() && it->second.bidi_value != "plaintext") s += it->second.rtl ? "\u200F" : "\u200E";
    }
    std::size_t common = 0;
    while (common < open.size() && common < previous.size() && open[common] == previous[common]) ++common;
    // Scopes left since the previous piece close innermost first, ahead of any new opener. Going
    // from [A, B] to [A, C] closes B, opens C and leaves A open.
    for (std::size_t k = previous.size(); k-- > common;) s += controls(scopes.at(previous[k]).bidi_value).close;
    for (std::size_t k = common; k < open.size(); ++k) {
      const TextScope& sc = scopes.at(open[k]);
      const Controls c = controls(sc.bidi_value);
      s += sc.rtl ? c.open_rtl : c.open_ltr;
    }
    s += pieces[i].text;
    // The last piece closes whatever is still open, so the controls of a chunk balance.
    if (i + 1 == last)
      for (std::size_t k = open.size(); k-- > 0;) s += controls(scopes.at(open[k]).bidi_value).close;
    previous = open;
    out.push_back(std::move(s));
  }
  return out;
}

// Applies textLength by changing x, advance and x_scale in place. Scopes are handled one at a
// time, and each sees the positions left by those before it. It runs after all chunks are shaped,
// since one element can span several chunks.
platform::Result<void, Error> adjust_lengths(std::vector<TextGlyph>& glyphs, const std::vector<Piece>& pieces,
                                             const Scopes& scopes, const SvgLimits& limits, std::uint64_t& work) {
  std::vector<std::pair<NodeId, const TextScope*>> adjusted;
  for (const auto& [node, scope] : scopes)
    if (scope.text_length) adjusted.emplace_back(node, &scope);
  if (adjusted.empty()) return {};
  // Deepest first, so that an outer scope measures inner text that already has its final width.
  std::stable_sort(adjusted.begin(), adjusted.end(),
                   [](const auto& a, const auto& b) { return a.second->depth > b.second->depth; });
  auto on_path = [&](std::size_t piece, NodeId node) {
    const auto& path = pieces[piece].path;
    return std::find(path.begin(), path.end(), node) != path.end();
  };
  for (const auto& [node, scope] : adjusted) {
    const std::uint64_t cost = static_cast<std::uint64_t>(glyphs.size());
    const std::uint64_t factor = scope->depth + 1;
    // Charges the glyph count times the path depth for the searches below. The product is tested
    // by division first, so it saturates instead of wrapping.
    work = add_saturating(work, factor != 0 && cost > UINT64_MAX / factor ? UINT64_MAX : cost * factor);
    if (work > limits.max_render_work_steps) return unexpected(limit("max_render_work_steps"));
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
      if (on_path(glyphs[i].piece, node)) own.push_back(i);
    // An element that produced no glyphs has no extent to stretch.
    if (own.empty()) continue;
    double lo = INFINITY, hi = -INFINITY;
    for (const std::size_t i : own) {
      lo = std::fmin(lo, glyphs[i].x);
      hi = std::fmax(hi, glyphs[i].x + glyphs[i].advance);
    }
    const double extent = hi - lo, target = *scope->text_length;
    const bool rtl = scope->rtl;
    // The nearest deeper adjusted scope of each glyph: its segment keeps its width here.
    std::map<NodeId, std::vector<std::size_t>> segments;
    std::vector<std::optional<NodeId>> protector(glyphs.size());
    for (const std::size_t i : own) {
      const auto& path = pieces[glyphs[i].piece].path;
      // Every glyph in own has this node on its path, so the search succeeds and stepping past the
      // result is valid. The first adjusted scope found below it is the nearest one.
      auto it = std::find(path.begin(), path.end(), node);
      for (++it; it != path.end(); ++it) {
        const auto s = scopes.find(*it);
        if (s != scopes.end() && s->second.text_length) {
          protector[i] = *it;
          segments[*it].push_back(i);
          break;
        }
      }
    }
    // The leftmost and rightmost edges of a group of glyphs. Members must not be empty, or the
    // result is an inverted infinite range.
    auto interval = [&](const std::vector<std::size_t>& members) {
      double a = INFINITY, b = -INFINITY;
      for (const std::size_t i : members) {
        a = std::fmin(a, glyphs[i].x);
        b = std::fmax(b, glyphs[i].x + glyphs[i].advance);
      }
      return std::pair{a, b};
    };
    double new_width = extent;
    if (scope->spacing_and_glyphs) {
      // Overlapping segments are merged so that shared width counts once: [0, 10] and [8, 20]
      // become [0, 20], a protected width of 20 and not 22.
      std::vector<std::pair<double, double>> merged;
      {
        std::vector<std::pair<double, double>> spans;
        for (const auto& [n, members] : segments) spans.push_back(interval(members));
        std::sort(spans.begin(), spans.end());
        for (const auto& sp : spans) {
          if (!merged.empty() && sp.first <= merged.back().second) {
            merged.back().second = std::fmax(merged.back().second, sp.second);
          } else {
            merged.push_back(sp);
          }
        }
      }
      double protected_width = 0;
      for (const auto& m : merged) protected_width += m.second - m.first;
      const double scalable = std::fmax(extent - protected_width, 0.0);
      double w = 1, scalable_width = scalable;
      // When nearly everything is protected, the remainder is rounding residue, and dividing by it
      // would give an enormous factor. It is treated as zero and w stays 1.
      if (!segments.empty() && scalable <= std::fmax(std::fabs(extent), 1.0) * 3.552713678800501e-15) {
        scalable_width = 0;
      } else if (scalable > 0) {
        // Only unprotected width is scaled. With extent 100, 40 of it protected, and target 160, w
        // is 120 / 60 = 2. A target below the protected width gives w = 0, and the new width is
        // then the protected 40.
        w = std::fmax(target - protected_width, 0.0) / scalable;
      } else {
        scalable_width = 0;
      }
      new_width = protected_width + scalable_width * w;
      // The starting edge stays put: the right one for right-to-left text, the left one otherwise.
      const double start = rtl ? hi - new_width : lo;
      // The protected width lying to the left of x, counting part of an interval that x falls
      // inside. With [10, 30] and [50, 60], x = 55 gives 20 + 5 = 25.
      auto protected_left = [&](double x) {
        double p = 0;
        std::size_t last = merged.size();
        for (std::size_t k = 0; k < merged.size(); ++k)
          if (merged[k].first < x) last = k;
        if (last == merged.size()) return 0.0;
        for (std::size_t k = 0; k < last; ++k) p += merged[k].second - merged[k].first;
        return p + std::fmin(x - merged[last].first, merged[last].second - merged[last].first);
      };
      for (const std::size_t i : own) {
        TextGlyph& g = glyphs[i];
        const double p = protected_left(g.x);
        // Protected distance is carried over unscaled and the rest is multiplied. With lo and
        // start 0, w = 2 and [10, 30] protected, a glyph at 40 has p = 20 and moves to 20 + 2 * 20
        // = 60, while glyphs at 10 and 15 move to 20 and 25, still 5 apart.
        g.x = p + start + w * (g.x - lo - p);
        // A protected glyph moves but keeps the size that its own scope gave it.
        if (!protector[i]) {
          g.advance *= w;
          g.x_scale *= w;
        }
      }
      // With nothing left to scale, only the distance between segments can change, which takes at
      // least two of them.
      if (scalable_width == 0 && segments.size() >= 2) {
        std::vector<std::pair<double, const std::vector<std::size_t>*>> order;
        double widest = 0;
        for (const auto& [n, members] : segments) {
          const auto iv = interval(members);
          order.emplace_back(iv.first, &members);
          widest = std::fmax(widest, iv.second - iv.first);
        }
        // strong_order is a total order even for signed zeros and NaN, so the comparator meets
        // what the sort requires.
        std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
          return rtl ? std::strong_order(a.first, b.first) > 0 : std::strong_order(a.first, b.first) < 0;
        });
        // Segments of 30 and 50 side by side with target 100 give a gap of 20. A smaller target
        // gives a negative gap that overlaps them, and the use of widest stops the shrinking at
        // the widest segment.
        const double gap = (std::fmax(target, widest) - extent) / static_cast<double>(order.size() - 1);
        for (std::size_t k = 0; k < order.size(); ++k)
          for (const std::size_t i : *order[k].second) glyphs[i].x += (rtl ? -1.0 : 1.0) * static_cast<double>(k) * gap;
        // Measured again because overlapping segments need not end where the formula puts them.
        const auto after = interval(own);
        new_width = after.second - after.first;
      }
    } else {
      // Glyphs with the same piece and start belong to one cluster and must move together, such as
      // a letter and its combining mark.
      std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> clusters;
      std::vector<const std::vector<std::size_t>*> units;
      for (const auto& [n, members] : segments) units.push_back(&members);
      for (const std::size_t i : own)
        if (!protector[i]) clusters[{glyphs[i].piece, glyphs[i].glyph.start}].push_back(i);
      for (const auto& [k, members] : clusters) units.push_back(&members);
      // A single unit has no gap to widen, so the text keeps its width and what follows it does
      // not move.
      if (units.size() < 2) continue;
      std::vector<std::pair<double, const std::vector<std::size_t>*>> order;
      for (const auto* u : units) order.emplace_back(interval(*u).first, u);
      std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return rtl ? std::strong_order(a.first, b.first) > 0 : std::strong_order(a.first, b.first) < 0;
      });
      const double delta = target - extent;
      const double n = static_cast<double>(order.size() - 1);
      // The difference is spread evenly over the gaps: four units and a delta of 30 move by 0, 10,
      // 20 and 30. Advances are left alone.
      for (std::size_t k = 0; k < order.size(); ++k)
        for (const std::size_t i : *order[k].second)
          glyphs[i].x += (rtl ? -1.0 : 1.0) * delta * static_cast<double>(k) / n;
      new_width = target;
    }
    // The position of the scope's last glyph in reading order. What follows is chosen by this
    // order and not by x, since bidirectional text may put later glyphs on either side.
    std::pair<std::size_t, std::size_t> greatest{0, 0};
    for (const std::size_t i : own) greatest = std::max(greatest, std::pair{glyphs[i].piece, std::size_t{glyphs[i].glyph.start}});
    // Text after the scope is pushed along by the growth, to the left for right-to-left. This
    // reaches later chunks too; text_items cancels it for a chunk that has its own x.
    const double move = (new_width - extent) * (rtl ? -1.0 : 1.0);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      if (on_path(glyphs[i].piece, node)) continue;
      if (std::pair{glyphs[i].piece, std::size_t{glyphs[i].glyph.start}} > greatest) glyphs[i].x += move;
    }
  }
  return {};
}

}  // namespace layout
}  // namespace text

namespace {

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Characters that are expected to draw nothing: white space, control and format characters and
// variation selectors. A missing outline for them is not worth reporting.
bool not_ink(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         c == 0xAD || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// True if at least one character in the byte range should leave a mark. An empty or out-of-range
// span, or a decoding failure before such a character, gives false.
bool inked(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end || end > text.size()) return false;
  for (std::size_t i = start; i < end;) {
    char32_t c = 0;
    const std::size_t n = platform::utf8::decode(text, i, c);
    if (n == 0) return false;
    if (!not_ink(c)) return true;
    i += n;
  }
  return false;
}

// Testing single bytes is enough because the collapsible characters are ASCII and bytes of longer
// UTF-8 sequences are 0x80 or above. Empty text is blank.
bool blank(std::string_view text) {
  for (const char c : text)
    if (!svg::text::chars::collapsible(static_cast<unsigned char>(c))) return false;
  return true;
}

// The shortest decimal that reads back as the same value; "0" for both zeros.
std::string shortest(double v) { return v == 0 ? std::string("0") : fmt::format("{}", v); }

// Half-open ranges of glyphs and of pieces, plus the pen and the starting edge recorded before
// textLength is applied. Placement compares that edge with the later one.
struct Chunk {
  std::size_t glyph_begin = 0, glyph_end = 0;
  std::size_t first = 0, last = 0;
  double pen_x = 0, pen_y = 0, start_edge = 0;
};

// The logically first glyph of [begin, end): least piece, then least cluster start.
std::size_t logical_first(const std::vector<text::TextGlyph>& glyphs, std::size_t begin, std::size_t end) {
  std::size_t best = begin;
  for (std::size_t i = begin + 1; i < end; ++i) {
    const auto a = std::pair{glyphs[i].piece, glyphs[i].glyph.start};
    const auto b = std::pair{glyphs[best].piece, glyphs[best].glyph.start};
    // The strict comparison keeps the earliest glyph when several share a cluster.
    if (a < b) best = i;
  }
  return best;
}

// An odd bidirectional level runs right to left, so the glyph's starting edge is its right side.
double logical_edge(const text::TextGlyph& g) { return g.x + (g.glyph.level % 2 == 1 ? g.advance : 0.0); }

}  // namespace

// Lets xml:space choose the white-space mode, unless the element itself declares white-space.
// Values other than default and preserve change nothing.
ComputedStyle Builder::text_style_copy(NodeId node, const ComputedStyle& style) const {
  ComputedStyle copy = style;
  bool declared = false;
  for (const auto& d : style.svg.declarations) declared = declared || d.name == "white-space";
  if (!declared) {
    if (const auto space = doc.attribute(node, "xml:space")) {
      if (*space == "default") copy.white_space = ::ulvo::style::WhiteSpace::Normal;
      if (*space == "preserve") copy.white_space = ::ulvo::style::WhiteSpace::Pre;
    }
  }
  return copy;
}

// Collects text nodes in document order, depth first, into pieces and records a scope for each
// element visited. The path holds the open elements, outermost first, and is copied into each
// piece. After an error the path is left unbalanced, so the caller must give up.
R<void> Builder::text_pieces(NodeId node, const ComputedStyle& style, std::vector<NodeId>& path,
                             std::vector<text::Piece>& pieces, std::uint64_t depth, text::Scopes& scopes, double vw,
                             double vh, double rotation, double shift) {
  if (depth >= limits.max_depth) return unexpected(limit("max_depth"));
  const ComputedStyle copy = text_style_copy(node, style);
  const style::Style& s = style::of(copy);
  if (in_resource() &&
      (s.mask || s.marker_start || s.marker_mid || s.marker_end || is_pattern(s.fill) || is_pattern(s.stroke)))
    return unexpected(Error{"svg_unsupported_value", "restricted resource text content"});
  // Leaves before a scope or piece is recorded. text_tree_items skips hidden tspans in the same
  // way, which keeps both walks in step.
  if (copy.display == ::ulvo::style::Display::None) return {};
  const double fs = copy.font_size;
  text::TextScope scope;
  if (const auto tl = doc.attribute(node, "textLength")) {
    auto v = geometry::length(*tl, limits, vw, fs);
    if (!v) return unexpected(v.error());
    if (*v < 0) return unexpected(invalid_geometry());
    scope.text_length = *v;
  }
  const std::string_view adjust = attr(node, "lengthAdjust", "spacing");
  if (adjust != "spacing" && adjust != "spacingAndGlyphs") return unexpected(invalid_geometry());
  scope.spacing_and_glyphs = adjust == "spacingAndGlyphs";
  scope.bidi_value = s.bidi_mode;
  // Read before the node is pushed, so the outermost element has depth 0.
  scope.depth = path.size();
  scope.rtl = s.direction == "rtl";
  scopes[node] = scope;
  path.push_back(node);
  if (const auto r = doc.attribute(node, "rotate")) {
    const auto v = platform::svgsyntax::decimal(*r);
    if (!v) return unexpected(Error{"svg_unsupported_value", "scalar text rotate"});
    if (!std::isfinite(*v) || std::fabs(*v) > limits.max_number) return unexpected(invalid_geometry());
    // Replaces the inherited angle and does not add to it; without the attribute the parent's
    // angle carries on.
    rotation = *v;
  }
  const std::size_t first = pieces.size();
  for (const NodeId child : doc.children(node)) {
    const document::Node* n = doc.node(child);
    if (!n) continue;
    if (const auto* t = n->text()) {
      text::Piece p;
      p.text = t->text;
      p.style = copy;
      p.path = path;
      p.node = node;
      p.rotate = rotation;
      // Holds the shifts of the ancestors alone. The element's own baseline-shift is added by
      // baseline() at placement and would count twice if included here.
      p.shift = shift;
      pieces.push_back(std::move(p));
      continue;
    }
    const document::Element* el = n->element();
    if (el->svg && el->name == "tspan") {
      const ComputedStyle child_style =
          ::ulvo::style::svg_instance(style_of(child).svg.declarations, copy, text_system);
      auto own_shift = svg::text::baseline_shift(copy, limits);
      if (!own_shift) return unexpected(own_shift.error());
      auto r = text_pieces(child, child_style, path, pieces, depth + 1, scopes, vw, vh, rotation, shift + *own_shift);
      if (!r) return r;
    } else if (!(el->svg && (el->name == "desc" || el->name == "title"))) {
      // Content other than tspan, desc and title fails the whole text, while those last two are
      // passed over silently.
      return unexpected(Error{"svg_unsupported_element", "text content"});
    }
  }
  // Position attributes go to the first piece of the whole subtree, which may belong to a nested
  // tspan. An element that yielded no pieces does not have them parsed.
  if (pieces.size() > first) {
    text::Piece& p = pieces[first];
    auto len = [&](std::string_view name, double base) -> R<std::optional<double>> {
      const auto v = doc.attribute(node, name);
      if (!v) return std::optional<double>{};
      auto l = geometry::length(*v, limits, base, fs);
      if (!l) return unexpected(l.error());
      return std::optional<double>{*l};
    };
    auto x = len("x", vw);
    if (!x) return unexpected(x.error());
    auto y = len("y", vh);
    if (!y) return unexpected(y.error());
    auto dx = len("dx", vw);
    if (!dx) return unexpected(dx.error());
    auto dy = len("dy", vh);
    if (!dy) return unexpected(dy.error());
    // Children have already run, so an inner x or y wins over the outer one. Offsets add up
    // instead: dx 5 on the text and 3 on a tspan at its start give 8.
    if (!p.x && *x) p.x = **x;
    if (!p.y && *y) p.y = **y;
    p.dx += dx->value_or(0);
    p.dy += dy->value_or(0);
  }
  path.pop_back();
  return {};
}

// Turns a text element into one item: collect pieces, collapse white space, form chunks, shape,
// apply textLength, place outlines, then build items and tree. Vectors made per piece share the
// index of pieces, so pieces must not be reordered or removed between steps.
R<Items> Builder::text_items(NodeId node, const ComputedStyle& style, const Affine& m, std::uint64_t depth,
                             bool content, NodeId owner, double vw, double vh) {
  if (!doc.node(node)) return unexpected(invalid_geometry());
  std::vector<text::Piece> pieces;
  text::Scopes scopes;
  std::vector<NodeId> path;
  if (auto r = text_pieces(node, style, path, pieces, depth, scopes, vw, vh, 0, 0); !r) return unexpected(r.error());

  std::uint64_t raw = 0;
  for (const auto& p : pieces) raw = add_saturating(raw, p.text.size());
  if (raw > limits.max_text_bytes) return unexpected(limit("max_text_bytes"));

  // An absolute x or y begins a new chunk. The first piece always does, so chunks.back() below has
  // something to refer to.
  auto starts_chunk = [&](std::size_t i) { return i == 0 || pieces[i].x || pieces[i].y; };

  // White space, across the pieces of each chunk.
  {
    std::vector<std::string> out(pieces.size());
    bool seen = false;
    // Where a collapsed space would go: the piece and the byte offset in its output. It is
    // recorded at the first space of a run, so the space takes that piece's style.
    std::optional<std::pair<std::size_t, std::size_t>> pending;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (starts_chunk(i)) {
        seen = false;
        pending.reset();
      }
      const bool preserve = pieces[i].style.white_space == ::ulvo::style::WhiteSpace::Pre ||
                            pieces[i].style.white_space == ::ulvo::style::WhiteSpace::PreWrap;
      const std::string& t = pieces[i].text;
      for (std::size_t k = 0; k < t.size();) {
        char32_t c = 0;
        const std::size_t n = platform::utf8::decode_lossy(t, k, c);
        const std::string_view bytes(t.data() + k, n);
        k += n;
        // Controls are copied without touching seen or pending, so spaces on both sides of one
        // still collapse together.
        if (svg::text::chars::bidi_control(c)) {
          out[i] += bytes;
          continue;
        }
        const bool space = svg::text::chars::collapsible(c);
        if (space && !preserve) {
          if (!pending) pending = std::pair{i, out[i].size()};
          continue;
        }
        // The space is written once something follows it, and only if something came before, so
        // spaces at the chunk's ends vanish. Pieces "a " and " b" become "a " and "b".
        if (pending && seen) out[pending->first].insert(pending->second, 1, ' ');
        if (space) {
          // In preserved text, tabs and line breaks each become one space.
          out[i] += ' ';
        } else {
          out[i] += bytes;
        }
        seen = true;
        pending.reset();
      }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].text = std::move(out[i]);
  }

  // Chunk values.
  std::vector<Chunk> chunks;
  {
    std::string anchor, direction;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (starts_chunk(i)) {
        const style::Style& s = style::of(pieces[i].style);
        // The anchor and direction of the chunk's first piece apply to all of it, whatever later
        // pieces declare.
        anchor = s.text_anchor;
        direction = s.direction;
        // The glyph range stays empty here and is filled in after shaping.
        chunks.push_back(Chunk{0, 0, i, i + 1});
      } else {
        chunks.back().last = i + 1;
      }
      pieces[i].chunk_anchor = anchor;
      pieces[i].chunk_direction = direction;
    }
  }

  std::vector<text::TextGlyph> glyphs;
  std::vector<double> cum_dx(pieces.size(), 0), cum_y(pieces.size(), 0);
  std::vector<std::string> cluster_texts(chunks.size());
  std::uint64_t work = 0;
  // Without a text system there are no glyphs and the paths stay empty, but the items and tree are
  // still built.
  if (text_system) {
    if (text_system->fonts().empty()) {
      // With no fonts at all, nodes whose visible text would have drawn something are recorded.
      for (const auto& p : pieces)
        if (p.style.visibility != ::ulvo::style::Visibility::Hidden && p.style.font_size > 0 && !blank(p.text))
          scene.text_without_font.insert(p.node);
    }
    double current_x = 0, dx_sum = 0, y_sum = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      Chunk& chunk = chunks[c];
      const auto strings = text::layout::bidi_text(pieces, chunk.first, chunk.last, scopes);
      for (const auto& s : strings) work = add_saturating(work, s.size());
      if (work > limits.max_render_work_steps) return unexpected(limit("max_render_work_steps"));
      std::vector<svg::text::Span> spans;
      for (std::size_t i = chunk.first; i < chunk.last; ++i)
        spans.push_back({strings[i - chunk.first], &pieces[i].style});
      auto shaped = svg::text::shape_spans(*text_system, spans, limits);
      if (!shaped) return unexpected(shaped.error());
      const auto& first_path = pieces[chunk.first].path;
      const bool rtl = !first_path.empty() && scopes[first_path.front()].rtl;
      // Right-to-left chunks extend left from the pen: at pen 0 and width 50 the glyphs start at
      // -50, and the pen then moves to -50.
      const double x0 = current_x - (rtl ? shaped->width : 0);
      for (std::size_t i = chunk.first; i < chunk.last; ++i) {
        // The offsets run on through later pieces and chunks: dx of 5 and then 3 gives totals of 5
        // and 8.
        dx_sum += pieces[i].dx;
        y_sum += pieces[i].dy;
        cum_dx[i] = dx_sum;
        cum_y[i] = y_sum;
      }
      chunk.glyph_begin = glyphs.size();
      for (const auto& g : shaped->glyphs) {
        text::TextGlyph tg;
        tg.glyph = g;
        // Metadata counts spans within this chunk, so the chunk's first piece is added to get an
        // index into pieces.
        tg.piece = chunk.first + g.metadata;
        tg.x = cum_dx[tg.piece] + x0 + g.x;
        tg.y = cum_y[tg.piece];
        tg.advance = g.w;
        // Looked up in the shaped text, which contains the added controls, because the glyph's
        // offsets count from there and not from the piece's text.
        tg.inked = inked(shaped->text, g.start, g.end);
        glyphs.push_back(std::move(tg));
      }
      // shape_spans limits one chunk; this limits the element as a whole.
      if (glyphs.size() > limits.max_glyphs) return unexpected(limit("max_glyphs"));
      chunk.glyph_end = glyphs.size();
      chunk.pen_x = current_x + cum_dx[chunk.first];
      chunk.pen_y = cum_y[chunk.first];
      // Recorded before adjust_lengths moves glyphs. A chunk without glyphs uses its pen.
      chunk.start_edge = chunk.glyph_begin == chunk.glyph_end
                             ? chunk.pen_x
                             : logical_edge(glyphs[logical_first(glyphs, chunk.glyph_begin, chunk.glyph_end)]);
      current_x += rtl ? -shaped->width : shaped->width;
    }
  }

  if (auto r = text::layout::adjust_lengths(glyphs, pieces, scopes, limits, work); !r) return unexpected(r.error());

  // Placement.
  std::vector<geometry::BezPath> paths(pieces.size());
  {
    lumbra_text::raster::RasterCache raster;
    // Kept from chunk to chunk, so a chunk that sets only y follows on horizontally from the one
    // before.
    double shift_x = 0, shift_y = 0;
    for (const Chunk& chunk : chunks) {
      const bool any = chunk.glyph_begin < chunk.glyph_end;
      // How far textLength moved the chunk's logical start, whether by its own scope or by growth
      // earlier in the text.
      const double displacement =
          any ? logical_edge(glyphs[logical_first(glyphs, chunk.glyph_begin, chunk.glyph_end)]) - chunk.start_edge : 0;
      const double logical_start = chunk.pen_x + displacement;
      text::Piece& head = pieces[chunk.first];
      // Chosen so that the logical start lands on x + dx. With x 100, dx 5, a pen at 40 and an
      // earlier dx of 3, logical_start is 48 and the shift 57, which puts the anchor at 105. The
      // earlier offsets cancel out and the chunk's own dx survives.
      if (head.x) shift_x = *head.x + head.dx - logical_start;
      if (head.y) shift_y = *head.y + head.dy - chunk.pen_y;
      const double anchor_x = shift_x + logical_start;
      head.start_x = anchor_x;
      double o = 0;
      if (any) {
        // Anchoring uses the extent after textLength, so the adjusted width is what gets centred
        // or aligned.
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = chunk.glyph_begin; i < chunk.glyph_end; ++i) {
          lo = std::fmin(lo, shift_x + glyphs[i].x);
          hi = std::fmax(hi, shift_x + glyphs[i].x + glyphs[i].advance);
        }
        const style::Style& hs = style::of(head.style);
        const bool rtl = hs.direction == "rtl";
        const std::string& anchor = hs.text_anchor;
        // Both cases align the right edge: end means right in left-to-right text, and start means
        // right in right-to-left text.
        if ((anchor == "end" && !rtl) || (anchor == "start" && rtl)) {
          o = anchor_x - hi;
        } else if (anchor == "middle") {
          // Glyphs from 100 to 140 with the anchor at 100 give -20 and so run from 80 to 120.
          o = anchor_x - 0.5 * (lo + hi);
        } else {
          o = anchor_x - lo;
        }
      }
      for (std::size_t i = chunk.first; i < chunk.last; ++i) pieces[i].resolved_y = shift_y + cum_y[i];
      for (std::size_t i = chunk.glyph_begin; i < chunk.glyph_end; ++i) {
        const text::TextGlyph& g = glyphs[i];
        const text::Piece& p = pieces[g.piece];
        // Asked per glyph because font fallback can give neighbouring glyphs different metrics. A
        // glyph exists only if text_system is set, so the dereference holds.
        auto b = svg::text::baseline(text_system->font_system(), g.glyph, p.style, limits);
        if (!b) return unexpected(b.error());
        const double x = o + shift_x + g.x, y = *b + p.shift + shift_y + g.y;
        // Applied from right to left: the glyph's shaped x, already in its outline, is taken out,
        // then the outline is stretched, turned about its own origin and moved into place. Leaving
        // that x in would scale and rotate the position as well.
        const Affine t = Affine::translate(x, y) * Affine::rotate(p.rotate * 0.017453292519943295) *
                         Affine::scale(g.x_scale, 1) * Affine::translate(-g.glyph.x, 0);
        const auto outline = svg::text::checked_glyph_outline(text_system->font_system(), raster, g.glyph);
        if (!outline || outline->empty()) {
          // Spaces and format characters lack outlines as a matter of course, so only visible
          // characters that should have drawn are reported.
          if (g.inked && p.style.visibility != ::ulvo::style::Visibility::Hidden)
            scene.text_missing_glyphs.insert(p.node);
          continue;
        }
        paths[g.piece].append(outline->path.transformed(t));
      }
    }
  }

  std::vector<Geometry> geometries;
  geometries.reserve(paths.size());
  for (auto& p : paths) geometries.push_back(Geometry{std::move(p), std::nullopt});
  std::size_t cursor = 0;
  auto built = text_tree_items(node, text_style_copy(node, style), pieces, geometries, cursor, vw, vh, m, depth,
                               content, owner, true);
  if (!built) return unexpected(built.error());
  Items out;
  out.push_back(Item{TextItem{std::move(built->items), std::move(built->tree)}});
  return out;
}

// Walks the document again in the order text_pieces used and matches text nodes to pieces through
// the shared cursor. It returns the items to draw and a tree of runs and nested tspans. The style
// passed in must already have been through text_style_copy.
R<Builder::TextOut> Builder::text_tree_items(NodeId node, const ComputedStyle& style,
                                             const std::vector<text::Piece>& pieces,
                                             const std::vector<Geometry>& geometries, std::size_t& cursor, double vw,
                                             double vh, const Affine& m, std::uint64_t depth, bool content,
                                             NodeId owner, bool top) {
  auto tree = std::make_shared<text::TextTree>();
  Items items;
  for (const NodeId child : doc.children(node)) {
    const document::Node* n = doc.node(child);
    if (!n) continue;
    if (n->text()) {
      // Looks ahead for the next piece belonging to this element. If there is none, as when a root
      // with display none yielded no pieces, the text node is skipped and the cursor stays where
      // it is.
      std::size_t k = cursor;
      while (k < pieces.size() && pieces[k].node != node) ++k;
      if (k == pieces.size()) continue;
      cursor = k + 1;
      const text::Piece& p = pieces[k];
      auto item = draw_geometry(p.node, geometries[k], p.style, m, depth, content, vw, vh, content ? owner : p.node,
                                nullptr);
      if (!item) return unexpected(item.error());
      const bool single = std::holds_alternative<DrawRef>(item->kind);
      items.push_back(std::move(*item));
      // Only a result that is a single DrawRef gets a run in the tree; anything else is still
      // drawn but adds no run and no bytes.
      if (!single) continue;
      // This count is not reset here, so it builds up over several text elements, unlike the raw
      // check in text_items.
      text_bytes = add_saturating(text_bytes, p.text.size());
      if (text_bytes > limits.max_text_bytes) return unexpected(limit("max_text_bytes"));
      tree->children.push_back(
          {text::TextRun{p.start_x, p.chunk_anchor, p.chunk_direction, p.text, p.resolved_y, p.dx, p.dy, p.rotate}});
      continue;
    }
    const document::Element* el = n->element();
    if (!el->svg || el->name != "tspan") continue;
    // Derived as in text_pieces, so both walks agree on which tspans are hidden.
    const ComputedStyle child_style =
        text_style_copy(child, ::ulvo::style::svg_instance(style_of(child).svg.declarations, style, text_system));
    if (child_style.display == ::ulvo::style::Display::None) continue;
    auto sub = text_tree_items(child, child_style, pieces, geometries, cursor, vw, vh, m, depth + 1, content, owner,
                               false);
    if (!sub) return unexpected(sub.error());
    for (Item& i : sub->items) items.push_back(std::move(i));
    tree->children.push_back({std::move(sub->tree)});
  }
  // Done before the items are wrapped in a group below, so the geometry registered is that of the
  // plain items.
  if (!content) register_geometry(node, items, m);
  if (const auto tl = doc.attribute(node, "textLength")) {
    auto v = geometry::length(*tl, limits, vw, style.font_size);
    if (!v) return unexpected(v.error());
    // Stores the resolved number and not the source text, so different spellings of one length
    // compare equal.
    tree->attributes.emplace_back("textLength", shortest(*v));
  }
  if (const auto la = doc.attribute(node, "lengthAdjust")) tree->attributes.emplace_back("lengthAdjust", *la);
  if (text_system) {
    const auto* face = text_system->font_bindings().face_for(style.font_family, text_system->fonts());
    const std::string name = face ? face->family : std::string();
    // Names are interned, so trees with the same family share one string and the pointer test in
    // the tree comparison succeeds at once. No matching face gives the empty name.
    auto it = family_names.find(name);
    if (it == family_names.end()) it = family_names.emplace(name, std::make_shared<const std::string>(name)).first;
    tree->font_family = it->second;
  } else {
    auto it = family_names.find(std::string_view{});
    if (it == family_names.end()) it = family_names.emplace("", std::make_shared<const std::string>()).first;
    tree->font_family = it->second;
  }
  tree->style = text::TextStyle::from(style);
  tree->node = node;
  tree->transform = m;
  tree->reference_width = vw;
  tree->reference_height = vh;
  // For the root element, clip, mask and opacity are not applied here; a nested tspan gets them
  // around its own items.
  if (!top) {
    const style::Style& s = style::of(style);
    std::optional<ClipPath> clip_path;
    if (s.clip_path) {
      auto c = clip(*s.clip_path, items, m, depth, vw, vh);
      if (!c) return unexpected(c.error());
      clip_path = std::move(*c);
    }
    std::shared_ptr<const MaskLayer> mask;
    if (s.mask) {
      auto layer = mask_instance(*s.mask, items, m, vw, vh, content ? owner : node, depth + 1);
      if (!layer) return unexpected(layer.error());
      mask = std::make_shared<const MaskLayer>(std::move(*layer));
    }
    // Copied into the tree before the group below takes clip_path and mask by move; after that
    // they would be empty.
    tree->clip = clip_path;
    tree->mask = mask;
    // A tspan with full opacity and neither clip nor mask needs no group, so its items stay
    // directly in the parent's list.
    if (clip_path || mask || style.opacity < 1) {
      Items wrapped;
      wrapped.push_back(Item{Group{std::move(clip_path), std::move(mask), std::move(items), style.opacity}});
      items = std::move(wrapped);
    }
  }
  return TextOut{std::move(items), std::move(tree)};
}

}  // namespace ulvo::svg::scene
