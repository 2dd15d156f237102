// ulvo-layout-dump: cascades a document written as XML with host stylesheets, runs the first
// layout pass and prints the box tree (rectangles, borders, fragments, controls), the text
// boxes (lines, baselines, spans) and the scroll containers. With --rects it prints only one
// line per element that has an id and a box: "<id> <x> <y> <width> <height>", the border box
// (for an inline element the bounds of its fragments) relative to the viewport. With --state it
// also runs the second pass under the interaction state the file describes (the directives of
// ulvo_testing/state_file.hpp) and prints the snapped scroll offsets, the carets, the marks, the
// popups and the anchored popups of the finished tree.
//
//   ulvo-layout-dump page.xml kit.css --font NotoSans-Regular.ttf --viewport 400x300
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/state_file.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

// 64 MiB, the most that read accepts for a single document, stylesheet, font or state file.
constexpr std::uint64_t MAX_FILE = 64 * 1024 * 1024;

// Prints its own message on failure, so callers only have to return 1. out is changed only on
// success.
bool read(const std::string& path, std::vector<std::uint8_t>& out) {
  // Asks for one byte past the limit: a file of exactly MAX_FILE bytes passes, and a longer result
  // shows that the file is too large.
  auto bytes = platform::fs::read_file(path, MAX_FILE + 1);
  if (!bytes) {
    fmt::print(stderr, "ulvo-layout-dump: cannot read {}: {}\n", path, bytes.error().display());
    return false;
  }
  if (bytes->size() > MAX_FILE) {
    fmt::print(stderr, "ulvo-layout-dump: {} is larger than {} bytes\n", path, MAX_FILE);
    return false;
  }
  out = std::move(*bytes);
  return true;
}

// Builds names such as p#p::before. Only pseudo 0 and 1 add a suffix; any other value leaves the
// plain element. A node that is absent or is no element gives "?".
std::string label(const ulvo::document::Document& doc, ulvo::document::NodeId node, std::uint8_t pseudo) {
  const auto* n = doc.node(node);
  if (!n || !n->element()) return "?";
  std::string out = n->element()->name;
  if (auto id = n->element()->attribute("id")) out += "#" + std::string(*id);
  if (pseudo == 0) out += "::before";
  if (pseudo == 1) out += "::after";
  return out;
}

// The order is x, y, width, height with two decimals. The golden dumps are compared as exact text,
// so a change here changes the expected files too.
std::string rect(const ulvo::layout::Rect& r) { return fmt::format("{:.2f} {:.2f} {:.2f} {:.2f}", r.x, r.y, r.width, r.height); }

void print_caret(const char* what, const ulvo::layout::Caret& c) {
  fmt::print("{} box {} {}\n", what, c.box_index, rect({c.x, c.y, c.width, c.height}));
}

// The newline is printed last so that the optional highlight stays on the popup's own line. Rows
// and groups appear only as counts.
void print_popup(const char* what, const ulvo::layout::Popup& p) {
  fmt::print("{} box {} rect {} rows {} groups {} offset {:.2f}", what, p.box_index, rect(p.rect), p.rows.size(),
             p.groups.size(), p.scroll.offset.second);
  if (p.highlight) fmt::print(" highlight {}", *p.highlight);
  fmt::print("\n");
}

// The second pass's results: snapped offsets, carets, marks, popups, anchored popups.
void print_finished(const ulvo::layout::LayoutTree& tree) {
  // Sorting by box index makes the output independent of the order in which scroll_infos is
  // iterated. The list holds pointers into the tree, which is const here, so they stay valid while
  // it is printed.
  std::vector<std::pair<std::size_t, const ulvo::layout::ScrollInfo*>> scrollers;
  for (const auto& [node, info] : tree.scroll_infos) scrollers.emplace_back(info.box_index, &info);
  std::sort(scrollers.begin(), scrollers.end());
  for (const auto& [index, info] : scrollers)
    fmt::print("scrolled box {} offset {:.2f} {:.2f}\n", index, info->offset.first, info->offset.second);
  if (tree.caret) print_caret("caret", *tree.caret);
  for (const auto& c : tree.carets) print_caret("edit caret", c);
  for (std::size_t i = 0; i < tree.text_boxes.size(); ++i)
    for (const auto& m : tree.text_boxes[i].marks)
      fmt::print("mark text {} box {} {} colour {} {} {} {}\n", i, m.owner, rect(m.rect), m.colour[0], m.colour[1],
                 m.colour[2], m.colour[3]);
  if (tree.open_popup) print_popup("open popup", *tree.open_popup);
  // Put in box order for the same reason as the scrollers.
  std::vector<const ulvo::layout::Popup*> lists;
  for (const auto& [node, popup] : tree.popups) lists.push_back(&popup);
  std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->box_index < b->box_index; });
  for (const auto* p : lists) print_popup("list", *p);
  // An index past the end of boxes prints "none" and does not read outside the vector.
  for (const auto& a : tree.anchored)
    fmt::print("anchored box {} kind {} rect {}\n", a.box_index, a.kind,
               a.box_index < tree.boxes.size() ? rect(tree.boxes[a.box_index].rect) : std::string("none"));
}

}  // namespace

// Fonts, document and stylesheets are loaded first, then one cascade feeds the layout. Status 2
// means an unusable --viewport; status 1 means an input that could not be read, parsed or laid
// out. Messages for these failures go to standard error, apart from the dump.
int main(int argc, char** argv) {
  ulvo::svg::style::install();  // SVG presentation values parse as every renderer parses them
  CLI::App app("Lay out an XML document with stylesheets and print the layout tree", "ulvo-layout-dump");
  std::string doc_path;
  std::vector<std::string> sheet_paths;
  std::vector<std::string> font_paths;
  std::string viewport_text = "800x600";
  bool rects_only = false;
  std::string state_path;
  float scale = 1;
  app.add_option("document", doc_path, "the document, as XML")->required();
  app.add_option("sheets", sheet_paths, "host stylesheets, in cascade order");
  app.add_option("--viewport", viewport_text, "viewport width and height in CSS px, as WxH");
  app.add_option("--font", font_paths, "a font file to register (repeatable)");
  app.add_flag("--rects", rects_only, "print only the border box of every element with an id");
  app.add_option("--state", state_path, "an interaction state file: run the second pass under it");
  // Zero and negative scales are refused while the options are parsed, since neither gives a pixel
  // grid to snap to.
  app.add_option("--scale", scale, "device pixels per CSS px for snapping scroll offsets")->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);

  float width = 0;
  float height = 0;
  // sscanf also accepts "nan" and "inf". Writing the test as !(width >= 0) refuses NaN along with
  // negative numbers, because every comparison with NaN is false, and isfinite stops infinity.
  // Zero is allowed. A text such as 12 converts only one number and is refused.
  if (std::sscanf(viewport_text.c_str(), "%fx%f", &width, &height) != 2 || !(width >= 0) || !(height >= 0) ||
      !std::isfinite(width) || !std::isfinite(height)) {
    fmt::print(stderr, "ulvo-layout-dump: --viewport takes WxH, got {}\n", viewport_text);
    return 2;
  }

  // Passed on by pointer to the cascade inputs and to both layout passes, so it is declared here
  // and lives until main ends. The fonts are added before the cascade takes its bindings.
  ulvo::text::TextSystem text;
  for (const std::string& path : font_paths) {
    std::vector<std::uint8_t> bytes;
    if (!read(path, bytes)) return 1;
    if (auto added = text.add_font(std::move(bytes)); !added) {
      fmt::print(stderr, "ulvo-layout-dump: {}: {}\n", path, ulvo::text::display(added.error()));
      return 1;
    }
  }

  std::vector<std::uint8_t> xml;
  if (!read(doc_path, xml)) return 1;
  auto document = ulvo_testing::xml_document(platform::as_text(xml));
  if (!document) {
    fmt::print(stderr, "ulvo-layout-dump: {}: {}\n", doc_path, document.error());
    return 1;
  }
  ulvo::resources::HostStyles host;
  for (const std::string& path : sheet_paths) {
    std::vector<std::uint8_t> bytes;
    if (!read(path, bytes)) return 1;
    // Problems in a stylesheet are not fatal. They are printed with the dump, and left out under
    // --rects so that standard output holds only box lines.
    for (const auto& d : host.append(platform::as_text(bytes)))
      if (!rects_only) fmt::print("sheet {}: {}\n", path, ulvo::style::display(d));
  }

  // Bindings, stylesheets and fonts have to be in place before update_at runs; both layout passes
  // then take the styles from cascade.map().
  ulvo::style::cascade::Cascade cascade;
  cascade.set_font_bindings(text.bindings());
  ulvo::style::cascade::CascadeInputs inputs;
  inputs.host_sheets = host.sheets;
  inputs.fonts = &text;
  cascade.update_at(*document, inputs, 1, ulvo::style::cascade::Viewport{width, height});

  const auto& doc = *document;
  const ulvo::layout::base::BaseLayout base =
      ulvo::layout::base::build_base(doc, cascade.map(), &text, {}, nullptr, width, height);
  // A reference into base, which therefore has to outlive every use of tree.
  const ulvo::layout::LayoutTree& tree = base.tree;
  // A document that layout declines, such as one nested too deeply, comes back with the reason in
  // refusal. It is tested before anything is printed from the tree.
  if (!base.refusal.empty()) {
    fmt::print(stderr, "ulvo-layout-dump: {}: {}\n", doc_path, base.refusal);
    return 1;
  }

  // Walks the document and not the boxes, so the lines come in document order. An element with an
  // id but no box, as with display:none, is passed over, and a document without a root prints
  // nothing and succeeds.
  if (rects_only) {
    if (!doc.root()) return 0;
    for (ulvo::document::Walk walk = doc.walk_from(*doc.root()); auto id = walk.next();) {
      const auto name = doc.attribute(*id, "id");
      const auto* box = tree.get(*id);
      if (!name || !box) continue;
      fmt::print("{} {}\n", *name, rect(box->rect));
    }
    return 0;
  }

  // base.infos runs parallel to tree.boxes: the same index describes the same box in both.
  for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
    const auto& b = tree.boxes[i];
    const auto& info = base.infos[i];
    std::string depth;
    // Adds two spaces for each ancestor by following the parent links. The loop ends at an absent
    // parent and not at index 0, so children of box 0 are indented as well.
    for (auto p = b.parent; p; p = tree.boxes[*p].parent) depth += "  ";
    fmt::print("{}box {} <{}> kind {} rect {} border {:.2f} {:.2f} {:.2f} {:.2f}", depth, i,
               label(doc, b.node, info.pseudo), info.kind, rect(b.rect), b.border[0], b.border[1], b.border[2],
               b.border[3]);
    // Control details are printed only for a kind other than 0, which keeps the lines of other
    // boxes short.
    if (b.control.kind != 0)
      fmt::print(" control {} checked {} open {} rtl {}", b.control.kind, b.control.checked, b.control.open,
                 b.control.rtl);
    fmt::print("\n");
    for (const auto& f : b.fragments) fmt::print("{}  fragment {}\n", depth, rect(f));
  }
  for (std::size_t i = 0; i < tree.text_boxes.size(); ++i) {
    const auto& t = tree.text_boxes[i];
    fmt::print("text {} box {} rect {} \"{}\"\n", i, t.entry, rect(t.rect), t.text);
    for (const auto& line : t.lines) {
      fmt::print("  line {:.2f} {:.2f} {:.2f} {:.2f} baseline {:.2f} bytes {}..{}\n", line.x, line.y, line.width,
                 line.height, line.baseline, line.start, line.end);
      // A line may carry no spans. Each span's x is shifted by the line's glyph_offset, so a span
      // at 2 on a line offset by 3 prints as 5.00.
      if (line.spans)
        for (const auto& s : *line.spans)
          fmt::print("    span {}..{} x {:.2f} width {:.2f}{}\n", s.start, s.end, s.x + line.glyph_offset.first, s.width,
                     s.rtl ? " rtl" : "");
    }
  }
  // Listed in box order, which keeps the text the same from run to run, as the golden comparison
  // needs.
  std::vector<std::pair<std::size_t, const ulvo::layout::ScrollInfo*>> scrollers;
  for (const auto& [node, info] : tree.scroll_infos) scrollers.emplace_back(info.box_index, &info);
  std::sort(scrollers.begin(), scrollers.end());
  for (const auto& [index, info] : scrollers) {
    fmt::print("scroll box {} viewport {} content {:.2f} {:.2f} vertical {} horizontal {}\n", index,
               rect(info->viewport), info->content.first, info->content.second, info->vertical, info->horizontal);
    // A bar has its own line only when vertical_bar returns one; the flags on the line above are
    // printed either way.
    if (auto v = info->vertical_bar()) fmt::print("  vertical track {} thumb {}\n", rect(v->track), rect(v->thumb));
    if (auto h = info->horizontal_bar()) fmt::print("  horizontal track {} thumb {}\n", rect(h->track), rect(h->thumb));
  }
  // list_items is looked up during a document walk, so the order is that of the document. The 2
  // passed to label means no pseudo-element suffix.
  if (doc.root())
    for (ulvo::document::Walk walk = doc.walk_from(*doc.root()); auto id = walk.next();)
      if (auto it = tree.list_items.find(*id); it != tree.list_items.end())
        fmt::print("list item {} ordinal {} index {}/{} marker {}\n", label(doc, *id, 2), it->second.ordinal,
                   it->second.index, it->second.count, it->second.marker.value_or("none"));
  // Kept in the tree's own order and not sorted like the lists above.
  for (std::size_t i : tree.top_layer) fmt::print("top layer box {}\n", i);

  // Reached only without --rects, which has already returned. The dump of the first pass stays on
  // standard output even if the state file then turns out to be faulty.
  if (!state_path.empty()) {
    std::vector<std::uint8_t> bytes;
    if (!read(state_path, bytes)) return 1;
    ulvo::layout::ControlState state;
    // Here a returned value means failure: it is the finished message, with the file and the line
    // in it.
    if (auto fault = ulvo_testing::read_state(doc, state_path, platform::as_text(bytes), state)) {
      fmt::print(stderr, "ulvo-layout-dump: {}\n", *fault);
      return 1;
    }
    // Builds on the first pass's result and the same styles, and returns a pair whose first part
    // is the finished tree. base is left as printed above, so both passes can be compared in one
    // output.
    const auto finished = ulvo::layout::base::finish_layout(base, doc, cascade.map(), &text, state, true, scale);
    print_finished(finished.first);
  }
  return 0;
}
