// SVG text: pieces and white space, chunks, bidirectional controls, shaping with the Noto fonts,
// anchors, baselines and rotation, the retained text tree, textLength fitting and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/support/fs.hpp"
#include "svg_scene_helpers.hpp"
#include "ulvo/svg/scene_text.hpp"
#include "ulvo/svg/text.hpp"
#include "ulvo/text/system.hpp"

namespace {

using namespace ulvo::svg::scene;
using svg_scene_testing::build;
using svg_scene_testing::build_with;
namespace tx = ulvo::svg::scene::text;

std::unique_ptr<ulvo::text::TextSystem> noto() {
  auto ts = std::make_unique<ulvo::text::TextSystem>();
  auto bytes = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20);
  EXPECT_TRUE(bytes);
  EXPECT_TRUE(ts->add_font(std::move(*bytes)));
  return ts;
}

const tx::TextTree* tree_of(const Scene& scene) {
  std::function<const tx::TextTree*(const std::vector<Item>&)> find = [&](const std::vector<Item>& items) -> const tx::TextTree* {
    for (const Item& i : items) {
      if (const auto* t = std::get_if<TextItem>(&i.kind)) return t->tree.get();
      if (const auto* g = std::get_if<Group>(&i.kind))
        if (const auto* t = find(g->children)) return t;
    }
    return nullptr;
  };
  return find(scene.items);
}

// The processed texts of the runs, depth first.
void runs(const tx::TextTree& t, std::vector<std::string>& out) {
  for (const auto& c : t.children) {
    if (const auto* r = std::get_if<tx::TextRun>(&c.kind)) {
      out.push_back(r->text);
    } else {
      runs(*std::get<1>(c.kind), out);
    }
  }
}

std::vector<std::string> run_texts(std::string_view body) {
  auto b = build(body);
  EXPECT_TRUE(b);
  EXPECT_TRUE(b->diagnostics().empty()) << (b->diagnostics().empty() ? "" : b->diagnostics().front());
  const tx::TextTree* t = tree_of(b->scene);
  std::vector<std::string> out;
  if (t) runs(*t, out);
  return out;
}

TEST(SvgTextPieces, WhiteSpaceAcrossPiecesAndChunks) {
  using V = std::vector<std::string>;
  EXPECT_EQ(run_texts("<text>  a   b  </text>"), V{"a b"});
  EXPECT_EQ(run_texts("<text>a <tspan> b</tspan></text>"), (V{"a ", "b"}));
  EXPECT_EQ(run_texts("<text xml:space=\"preserve\">a\n b</text>"), V{"a  b"});
  EXPECT_EQ(run_texts("<text xml:space=\"preserve\" style=\"white-space: normal\">a\n b</text>"), V{"a b"});
  EXPECT_EQ(run_texts("<text>a <tspan x=\"5\"> b</tspan></text>"), (V{"a", "b"}));
  // Bidirectional controls pass through and leave the collapsing state alone.
  EXPECT_EQ(run_texts("<text>a \u200F b</text>"), V{"a \u200Fb"});
  // A tspan without text never reads its attributes; desc and title are skipped.
  EXPECT_EQ(run_texts("<text>a<tspan x=\"zz\"/><desc>d</desc><title>t</title></text>"), V{"a"});
  // A tspan with display none contributes nothing, not even a tree child.
  auto b = build("<text>a<tspan display=\"none\">b</tspan></text>");
  ASSERT_TRUE(tree_of(b->scene));
  EXPECT_EQ(tree_of(b->scene)->children.size(), 1u);
}

TEST(SvgTextPieces, Errors) {
  struct Case {
    const char* body;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"<text id=\"t\" rotate=\"10 20\">a</text>", "svg_unsupported_value scalar text rotate #t"},
      {"<text id=\"t\" rotate=\"1e13\">a</text>", "svg_invalid_value geometry #t"},
      {"<text id=\"t\" textLength=\"-1\">a</text>", "svg_invalid_value geometry #t"},
      {"<text id=\"t\" lengthAdjust=\"glyphs\">a</text>", "svg_invalid_value geometry #t"},
      {"<text id=\"t\">a<rect/></text>", "svg_unsupported_element text content #t"},
      {"<text id=\"t\" x=\"1 2\">a</text>", "svg_invalid_value geometry #t"},
  };
  for (const Case& c : cases) {
    auto b = build(c.body);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->diagnostics(), std::vector<std::string>{c.diagnostic}) << c.body;
    EXPECT_FALSE(tree_of(b->scene)) << c.body;
  }
}

TEST(SvgTextLimits, TextBytesAndGlyphs) {
  ulvo::svg::SvgLimits limits;
  limits.max_text_bytes = 4;
  auto b = build("<text>abcde</text>", 100, 100, limits);
  EXPECT_EQ(b->diagnostics(), std::vector<std::string>{"svg_limit_exceeded max_text_bytes #root"});
  auto ts = noto();
  limits = {};
  limits.max_glyphs = 3;
  b = build_with("<text>abcd</text>", {}, ts.get(), 100, 100, limits);
  EXPECT_EQ(b->diagnostics(), std::vector<std::string>{"svg_limit_exceeded max_glyphs #root"});
}

TEST(SvgTextBidi, ControlsPerScope) {
  std::vector<tx::Piece> pieces(3);
  const NodeId text = NodeId{1}, span = NodeId{2};
  pieces[0].text = "a";
  pieces[0].path = {text};
  pieces[1].text = "b";
  pieces[1].path = {text, span};
  pieces[2].text = "c";
  pieces[2].path = {text};
  tx::Scopes scopes;
  scopes[text] = tx::TextScope{};
  scopes[span] = tx::TextScope{std::nullopt, "isolate", 1, true, false};
  EXPECT_EQ(tx::layout::bidi_text(pieces, 0, 3, scopes),
            (std::vector<std::string>{"\u200Ea", "\u2067b", "\u2069c"}));
  scopes[text].rtl = true;
  scopes[span].bidi_value = "isolate-override";
  scopes[span].rtl = false;
  EXPECT_EQ(tx::layout::bidi_text(pieces, 1, 2, scopes), (std::vector<std::string>{"\u200F\u2068\u202Db\u202C\u2069"}));
  scopes[text].bidi_value = "plaintext";
  EXPECT_EQ(tx::layout::bidi_text(pieces, 0, 1, scopes), (std::vector<std::string>{"\u2068a\u2069"}));
}

TEST(SvgTextShaping, SpansWithoutFontsSizesAndControls) {
  ulvo::text::TextSystem empty;
  ulvo::style::ComputedStyle s16;
  s16.font_size = 16;
  ulvo::style::ComputedStyle s0;
  s0.font_size = 0;
  const ulvo::svg::text::Span one[] = {{"abc", &s16}};
  auto r = ulvo::svg::text::shape_spans(empty, one, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->glyphs.empty());
  EXPECT_EQ(r->width, 0);

  auto ts = noto();
  const ulvo::svg::text::Span mixed[] = {{"xx", &s0}, {"ab", &s16}};
  r = ulvo::svg::text::shape_spans(*ts, mixed, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->glyphs.size(), 2u);
  EXPECT_EQ(r->glyphs[0].metadata, 1u);
  EXPECT_EQ(r->glyphs[0].x, 0);
  EXPECT_EQ(r->glyphs[0].font_size, 16);
  EXPECT_EQ(r->text, "ab");

  const ulvo::svg::text::Span controls[] = {{"\u200E\u2067\u2069", &s16}};
  r = ulvo::svg::text::shape_spans(*ts, controls, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->glyphs.empty());

  // Letter spacing 2 at 16 px widens the line by 2 per character.
  const ulvo::svg::text::Span plain[] = {{"ab", &s16}};
  ulvo::style::ComputedStyle spaced = s16;
  spaced.letter_spacing = 2;
  const ulvo::svg::text::Span wide[] = {{"ab", &spaced}};
  const auto a = ulvo::svg::text::shape_spans(*ts, plain, {}), c = ulvo::svg::text::shape_spans(*ts, wide, {});
  EXPECT_NEAR(c->width - a->width, 4, 1e-3);

  ulvo::svg::SvgLimits tight;
  tight.max_render_work_steps = 1;
  const auto refused = ulvo::svg::text::shape_spans(*ts, plain, tight);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ulvo::svg::limit("max_render_work_steps"));
}

// The bounds of the fill geometry of the element with that id.
ulvo::svg::geometry::Bounds bounds(const svg_scene_testing::Built& b, std::string_view id) {
  const auto it = b.scene.geometry.find(b.id(id));
  EXPECT_NE(it, b.scene.geometry.end()) << id;
  const auto r = it->second.fill_geometry(b.scene).bounds();
  EXPECT_TRUE(r) << id;
  return r.value_or(ulvo::svg::geometry::Bounds{});
}

TEST(SvgTextPlacement, AnchorsBaselinesShiftsAndRotation) {
  auto ts = noto();
  auto b = build_with(R"X(
    <text id="start" x="100" y="20" font-size="20">Hd</text>
    <text id="end" x="100" y="50" font-size="20" text-anchor="end">Hd</text>
    <text id="middle" x="100" y="80" font-size="20" text-anchor="middle">Hd</text>
    <text id="rtl" x="100" y="110" font-size="20" text-anchor="end" direction="rtl">Hd</text>
    <text id="sup" x="10" y="140" font-size="20"><tspan id="s1" baseline-shift="super">H</tspan><tspan id="s2">H</tspan><tspan id="s3" baseline-shift="5">H</tspan></text>
    <text id="edge" x="10" y="170" font-size="20" dominant-baseline="text-before-edge">H</text>
    <text id="plain" x="10" y="170" font-size="20">H</text>
    <text id="rot" x="50" y="190" font-size="20" rotate="90">H<tspan id="rs">H</tspan></text>
  )X",
                      {}, ts.get(), 200, 200);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->diagnostics().empty()) << b->diagnostics().front();
  const auto start = bounds(*b, "start"), end = bounds(*b, "end"), middle = bounds(*b, "middle"),
             rtl = bounds(*b, "rtl");
  EXPECT_NEAR(start.x, 100, 3);  // the H's left bearing
  EXPECT_NEAR(end.x + end.width, 100, 3);
  EXPECT_NEAR(middle.x + middle.width / 2, 100, 3);
  EXPECT_NEAR(rtl.x, 100, 3);  // end with rtl puts the chunk's left edge at the anchor
  EXPECT_NEAR(start.y + start.height, 20, 0.5);
  EXPECT_NEAR(start.width, end.width, 1e-6);

  const auto s1 = bounds(*b, "s1"), s2 = bounds(*b, "s2"), s3 = bounds(*b, "s3");
  EXPECT_NEAR(s2.y - s1.y, 8, 1e-6);  // super at 20: 0.4 × 20 up
  EXPECT_NEAR(s2.y - s3.y, 5, 1e-6);

  // text-before-edge moves the glyph down by the ascent (1.069 em in Noto Sans).
  EXPECT_NEAR(bounds(*b, "edge").y - bounds(*b, "plain").y, 1.069 * 20, 0.05);

  // rotate on the text element turns the tspan's glyphs as well: both H lie on their side.
  const auto rs = bounds(*b, "rs");
  EXPECT_GT(rs.width, rs.height);
  EXPECT_GT(rs.x, 50);
}

TEST(SvgTextPlacement, ChunksContinueAndTreeRecordsPositions) {
  auto ts = noto();
  auto b = build_with(R"X(<text id="t" x="10" y="30" dx="2"><tspan id="w" textLength="60" lengthAdjust="spacing">ab<tspan id="u" dy="5">c</tspan></tspan><tspan x="100">d</tspan>e</text>)X",
                      {}, ts.get(), 200, 200);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->diagnostics().empty()) << b->diagnostics().front();
  const tx::TextTree* tree = tree_of(b->scene);
  ASSERT_TRUE(tree);
  EXPECT_EQ(*tree->font_family, "Noto Sans");
  ASSERT_EQ(tree->children.size(), 3u);
  const auto& w = *std::get<1>(tree->children[0].kind);
  EXPECT_EQ(w.attributes, (std::vector<std::pair<std::string, std::string>>{{"textLength", "60"},
                                                                           {"lengthAdjust", "spacing"}}));
  const auto& first = std::get<tx::TextRun>(w.children[0].kind);
  EXPECT_EQ(first.start_x, 12);
  EXPECT_EQ(first.resolved_y, 30);
  const auto& u = *std::get<1>(w.children[1].kind);
  EXPECT_EQ(std::get<tx::TextRun>(u.children[0].kind).resolved_y, 35);
  const auto& d = *std::get<1>(tree->children[1].kind);
  EXPECT_EQ(std::get<tx::TextRun>(d.children[0].kind).start_x, 100);
  // textLength 60 spreads a, b and c over 60 units from x 12: c ends near 72.
  const auto c = bounds(*b, "u");
  EXPECT_NEAR(c.x + c.width, 72, 2);
  // e continues the chunk of d, on the baseline that d's chunk took (dy stays).
  const auto& e = std::get<tx::TextRun>(tree->children[2].kind);
  EXPECT_EQ(e.resolved_y, 35);
  EXPECT_FALSE(e.start_x);
}

TEST(SvgTextFonts, MissingFontAndMissingGlyphs) {
  ulvo::text::TextSystem empty;
  auto b = build_with(R"X(<text id="t">a<tspan id="blank"> </tspan><tspan id="h" visibility="hidden">b</tspan></text>)X",
                      {}, &empty, 100, 100);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->scene.text_without_font, (std::set<NodeId>{b->id("t")}));
  ASSERT_TRUE(tree_of(b->scene));
  EXPECT_EQ(tree_of(b->scene)->children.size(), 3u);

  auto ts = noto();
  b = build_with("<text id=\"t\">a</text>", {}, ts.get(), 100, 100);
  EXPECT_TRUE(b->scene.text_missing_glyphs.empty());
  EXPECT_TRUE(b->scene.text_without_font.empty());
}

// Glyphs for the textLength cases: one glyph per cluster, in pen space.
struct Glyphs {
  std::vector<tx::Piece> pieces;
  std::vector<tx::TextGlyph> glyphs;
  tx::Scopes scopes;

  void add(std::size_t piece, double x, double w) {
    tx::TextGlyph g;
    g.piece = piece;
    g.x = x;
    g.advance = w;
    g.glyph.start = glyphs.size();
    glyphs.push_back(g);
  }
  std::vector<double> xs() const {
    std::vector<double> out;
    for (const auto& g : glyphs) out.push_back(g.x);
    return out;
  }
};

const NodeId T = NodeId{1}, S1 = NodeId{2},
             S2 = NodeId{3};

TEST(SvgTextLength, SpacingAndSpacingAndGlyphs) {
  std::uint64_t work = 0;
  // Spacing on three clusters from 0 to 30 fitted to 60; the piece after the scope moves by 30.
  Glyphs g;
  g.pieces.resize(2);
  g.pieces[0].path = {T, S1};
  g.pieces[1].path = {T};
  for (int i = 0; i < 3; ++i) g.add(0, i * 10.0, 10);
  g.add(1, 30, 10);
  g.scopes[T] = {};
  g.scopes[S1] = {60.0, "normal", 1, false, false};
  ASSERT_TRUE(tx::layout::adjust_lengths(g.glyphs, g.pieces, g.scopes, {}, work));
  EXPECT_EQ(g.xs(), (std::vector<double>{0, 25, 50, 60}));

  // A single cluster changes nothing, not even what follows.
  Glyphs one;
  one.pieces = g.pieces;
  one.add(0, 0, 10);
  one.add(1, 10, 10);
  one.scopes = g.scopes;
  ASSERT_TRUE(tx::layout::adjust_lengths(one.glyphs, one.pieces, one.scopes, {}, work));
  EXPECT_EQ(one.xs(), (std::vector<double>{0, 10}));

  // Spacing and glyphs from 0 to 50 fitted to 100 doubles everything.
  Glyphs sg;
  sg.pieces = g.pieces;
  sg.add(0, 0, 20);
  sg.add(0, 20, 30);
  sg.add(1, 50, 10);
  sg.scopes = g.scopes;
  sg.scopes[S1] = {100.0, "normal", 1, false, true};
  ASSERT_TRUE(tx::layout::adjust_lengths(sg.glyphs, sg.pieces, sg.scopes, {}, work));
  EXPECT_EQ(sg.xs(), (std::vector<double>{0, 40, 100}));
  EXPECT_EQ(sg.glyphs[1].advance, 60);
  EXPECT_EQ(sg.glyphs[1].x_scale, 2);
  EXPECT_EQ(sg.glyphs[2].x_scale, 1);

  // The same right to left keeps the right edge at 50; what follows moves by −50.
  Glyphs rtl = sg;
  rtl.glyphs.clear();
  rtl.add(0, 0, 20);
  rtl.add(0, 20, 30);
  rtl.add(1, -10, 10);
  rtl.scopes[S1].rtl = true;
  ASSERT_TRUE(tx::layout::adjust_lengths(rtl.glyphs, rtl.pieces, rtl.scopes, {}, work));
  EXPECT_EQ(rtl.xs(), (std::vector<double>{-50, -10, -60}));
}

TEST(SvgTextLength, NestedScopesKeepTheirWidth) {
  std::uint64_t work = 0;
  // An adjusted tspan inside adjusted text: the tspan is fitted first, then kept rigid.
  Glyphs g;
  g.pieces.resize(2);
  g.pieces[0].path = {T};
  g.pieces[1].path = {T, S1};
  g.add(0, 0, 10);
  g.add(1, 10, 10);
  g.add(1, 20, 10);
  g.scopes[T] = {60.0, "normal", 0, false, true};
  g.scopes[S1] = {40.0, "normal", 1, false, true};
  ASSERT_TRUE(tx::layout::adjust_lengths(g.glyphs, g.pieces, g.scopes, {}, work));
  // The tspan doubles to 40 (from 10 to 50); the outer 10 units of a scale to 20.
  EXPECT_EQ(g.xs(), (std::vector<double>{0, 20, 40}));
  EXPECT_EQ(g.glyphs[1].advance, 20);

  // Two adjusted tspans filling the outer text: nothing scales, the second moves by the rest.
  Glyphs two;
  two.pieces.resize(2);
  two.pieces[0].path = {T, S1};
  two.pieces[1].path = {T, S2};
  two.add(0, 0, 10);
  two.add(1, 10, 10);
  two.scopes[T] = {50.0, "normal", 0, false, true};
  two.scopes[S1] = {10.0, "normal", 1, false, false};
  two.scopes[S2] = {10.0, "normal", 1, false, false};
  ASSERT_TRUE(tx::layout::adjust_lengths(two.glyphs, two.pieces, two.scopes, {}, work));
  EXPECT_EQ(two.xs(), (std::vector<double>{0, 40}));

  ulvo::svg::SvgLimits tight;
  tight.max_render_work_steps = 5;
  work = 0;
  const auto refused = tx::layout::adjust_lengths(two.glyphs, two.pieces, two.scopes, tight, work);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ulvo::svg::limit("max_render_work_steps"));
}

}  // namespace
