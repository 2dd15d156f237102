// ulvo-style-dump: cascades a document written as XML with host stylesheets and prints each
// element's computed style (the fields that differ from the initial style, or all of them) and
// the document's style diagnostics.
//
//   ulvo-style-dump page.xml kit.css app.css
//   ulvo-style-dump --all --viewport 400x300 page.xml
//   ulvo-style-dump --font NotoSans-Regular.ttf page.xml   (font-relative units such as ch)
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/style/describe.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

// Gathers its inputs in a fixed order, then cascades once and prints. Fonts are registered first,
// then the document is parsed, then the sheets are appended, and a failure in reading or parsing
// ends the run before any style is computed. Errors go to stderr with exit code 1, or 2 for a bad
// viewport, while style diagnostics go to stdout beside the styles and leave the exit code at 0.
constexpr std::uint64_t MAX_FILE = 16 * 1024 * 1024;

// The type of out picks the overload: bytes for fonts, a string for the document and sheets. On
// failure the message is already printed and out is left untouched, so callers just return 1.
bool read(const std::string& path, std::vector<std::uint8_t>& out) {
  // Asks for one byte more than is allowed, so that a result of 16777217 bytes can reveal an
  // oversized file below; exactly 16777216 bytes still passes.
  auto bytes = platform::fs::read_file(path, MAX_FILE + 1);
  if (!bytes) {
    fmt::print(stderr, "ulvo-style-dump: cannot read {}: {}\n", path, bytes.error().display());
    return false;
  }
  if (bytes->size() > MAX_FILE) {
    fmt::print(stderr, "ulvo-style-dump: {} is larger than {} bytes\n", path, MAX_FILE);
    return false;
  }
  out = std::move(*bytes);
  return true;
}

bool read(const std::string& path, std::string& out) {
  auto bytes = platform::fs::read_file(path, MAX_FILE + 1);
  if (!bytes) {
    fmt::print(stderr, "ulvo-style-dump: cannot read {}: {}\n", path, bytes.error().display());
    return false;
  }
  if (bytes->size() > MAX_FILE) {
    fmt::print(stderr, "ulvo-style-dump: {} is larger than {} bytes\n", path, MAX_FILE);
    return false;
  }
  out = std::string(platform::as_text(*bytes));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ulvo::svg::style::install();  // SVG presentation values parse as every renderer parses them
  CLI::App app("Cascade an XML document with stylesheets and print the computed styles", "ulvo-style-dump");
  std::string doc_path;
  std::vector<std::string> sheet_paths;
  std::vector<std::string> font_paths;
  std::string viewport_text = "800x600";
  bool all = false;
  app.add_option("document", doc_path, "the document, as XML")->required();
  app.add_option("sheets", sheet_paths, "host stylesheets, in cascade order");
  app.add_option("--viewport", viewport_text, "viewport width and height in CSS px, as WxH, or none");
  app.add_option("--font", font_paths, "a font file to register (repeatable), for font-relative units");
  app.add_flag("--all", all, "print every computed value, not only those that differ from the initial style");
  CLI11_PARSE(app, argc, argv);

  // Stays empty for "none", and the cascade is then run with no viewport.
  std::optional<ulvo::style::cascade::Viewport> viewport;
  if (viewport_text != "none") {
    float w = 0;
    float h = 0;
    // "400x300" converts two numbers, while "400" converts one and is refused. Writing !(w >= 0)
    // rather than w < 0 also refuses NaN, which %f can read; zero passes.
    if (std::sscanf(viewport_text.c_str(), "%fx%f", &w, &h) != 2 || !(w >= 0) || !(h >= 0)) {
      fmt::print(stderr, "ulvo-style-dump: --viewport takes WxH or none, got {}\n", viewport_text);
      return 2;
    }
    viewport = ulvo::style::cascade::Viewport{w, h};
  }

  // The cascade inputs hold a pointer to this, so it is declared before the cascade and outlives
  // it.
  ulvo::text::TextSystem text;
  for (const std::string& path : font_paths) {
    std::vector<std::uint8_t> bytes;
    if (!read(path, bytes)) return 1;
    if (auto added = text.add_font(std::move(bytes)); !added) {
      fmt::print(stderr, "ulvo-style-dump: {}: {}\n", path, ulvo::text::display(added.error()));
      return 1;
    }
  }

  std::string xml;
  if (!read(doc_path, xml)) return 1;
  auto document = ulvo_testing::xml_document(xml);
  if (!document) {
    fmt::print(stderr, "ulvo-style-dump: {}: {}\n", doc_path, document.error());
    return 1;
  }
  ulvo::resources::HostStyles host;
  // Appending follows the command line, which sets the cascade order of the sheets.
  for (const std::string& path : sheet_paths) {
    // Hides the font system of the same name inside this loop only; inputs.fonts below takes the
    // outer one.
    std::string text;
    if (!read(path, text)) return 1;
    for (const auto& d : host.append(text)) fmt::print("sheet {}: {}\n", path, ulvo::style::display(d));
  }

  ulvo::style::cascade::Cascade cascade;
  cascade.set_font_bindings(text.bindings());
  ulvo::style::cascade::CascadeInputs inputs;
  inputs.host_sheets = host.sheets;
  inputs.fonts = &text;
  cascade.update_at(*document, inputs, 1, viewport);

  const auto& doc = *document;
  for (ulvo::document::Walk walk = doc.walk_from(*doc.root()); auto id = walk.next();) {
    const ulvo::style::ComputedStyle* style = cascade.map().get(*id);
    // Nodes with no computed style are skipped, and the element pointer below relies on styled
    // nodes being elements.
    if (!style) continue;
    const auto* element = doc.node(*id)->element();
    std::string label = element->name;
    if (auto attr = element->attribute("id")) label += "#" + std::string(*attr);
    // The class attribute is added whole after a single dot: a div with id "s" and class "row
    // wide" gives "div#s .row wide".
    if (auto attr = element->attribute("class")) label += " ." + std::string(*attr);
    fmt::print("node {} <{}>\n", id->value, label);
    for (const auto& [name, value] : ulvo::style::describe(*style, all)) fmt::print("  {}: {}\n", name, value);
  }
  for (const auto& d : cascade.map().diagnostics) fmt::print("diagnostic {}\n", ulvo::style::display(d));
  return 0;
}
