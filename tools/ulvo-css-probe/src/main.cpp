// ulvo-css-probe: parses declaration blocks as a rule body or style attribute would be, and
// prints what the declaration parser keeps, what it refuses and the computed values the kept
// declarations give an element.
//
//   ulvo-css-probe 'margin:1px 2px; colr:red'
//   ulvo-css-probe --var '--gap=4px' --parent-font-size 20 'padding: var(--gap) 1em'
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ulvo/style/describe.hpp"
#include "ulvo/style/parse.hpp"
#include "ulvo/svg/style.hpp"

namespace {

namespace p = ulvo::style::parse;

// There is no default case, so a compiler can warn when DiagnosticKind gains a value; a number
// outside the enum ends at "?". These names are part of the output that the tests compare.
const char* kind_name(p::DiagnosticKind kind) {
  switch (kind) {
    case p::DiagnosticKind::Syntax:
      return "Syntax";
    case p::DiagnosticKind::UnknownProperty:
      return "UnknownProperty";
    case p::DiagnosticKind::InvalidValue:
      return "InvalidValue";
    case p::DiagnosticKind::Unsupported:
      return "Unsupported";
    case p::DiagnosticKind::Substitution:
      return "Substitution";
  }
  return "?";
}

}  // namespace

// One ComputedStyle is shared by all blocks, so a later block builds on what the earlier ones set.
// Status 2 means a --viewport or --var in the wrong form; a refused declaration is only reported
// and the status stays 0.
int main(int argc, char** argv) {
  ulvo::svg::style::install();  // SVG presentation values parse as every renderer parses them
  CLI::App app("Parse CSS declaration blocks and show the computed values they give", "ulvo-css-probe");
  std::vector<std::string> blocks;
  std::vector<std::string> vars;
  std::string viewport;
  // Empty when the option is absent, which keeps "not given" apart from a size of 0.
  std::optional<float> parent_font_size;
  std::optional<float> root_font_size;
  bool is_root = false;
  bool all = false;
  app.add_option("blocks", blocks, "declaration blocks, applied one after the other")->required();
  app.add_option("--var", vars, "a custom property value of the element, as --name=value");
  app.add_option("--viewport", viewport, "viewport width and height in px, as WxH (default: none, 100x100)");
  app.add_option("--parent-font-size", parent_font_size, "the parent's font size in px");
  app.add_option("--root-font-size", root_font_size, "the root element's font size in px");
  app.add_flag("--root", is_root, "the element is the document root");
  app.add_flag("--all", all, "print every computed value, not only the changed ones");
  // The macro returns from main itself for --help or a bad command line, so nothing below runs
  // then.
  CLI11_PARSE(app, argc, argv);

  p::ApplyContext context;
  context.parent_font_size = parent_font_size;
  context.root_font_size = root_font_size;
  context.is_root = is_root;
  if (!viewport.empty()) {
    float w = 0, h = 0;
    // sscanf returns how many numbers it converted: 1000x500 gives 2, while 1000 alone gives 1 and
    // is refused.
    if (std::sscanf(viewport.c_str(), "%fx%f", &w, &h) != 2) {
      fmt::print(stderr, "ulvo-css-probe: --viewport needs WxH, got {}\n", viewport);
      return 2;
    }
    context.viewport = {{w, h}};
  }
  ulvo::style::custom::Customs customs;
  for (const std::string& var : vars) {
    const std::size_t eq = var.find('=');
    // npos is tested first, because substr(0, npos) would take the whole text as the name. The
    // split is at the first '=', so --gap=4px gives --gap and 4px, and a value may contain further
    // '=' signs.
    if (eq == std::string::npos || !ulvo::style::custom::is_custom_name(var.substr(0, eq))) {
      fmt::print(stderr, "ulvo-css-probe: --var needs --name=value, got {}\n", var);
      return 2;
    }
    // When a name is repeated, the last --var wins.
    customs.insert_or_assign(var.substr(0, eq), var.substr(eq + 1));
  }

  ulvo::style::ComputedStyle style;
  // The element starts from its parent's font size, as inheritance would have it. With
  // --parent-font-size 20 the output therefore lists font_size 20 even when no block sets it.
  if (parent_font_size) style.font_size = *parent_font_size;
  for (const std::string& text : blocks) {
    const p::Block block = p::block(text);
    for (const p::Declaration& d : block.declarations) {
      fmt::print("declaration {}: {}{}\n", d.name, d.value, d.has_var ? " (var)" : "");
    }
    for (const p::DeclError& e : block.errors) {
      fmt::print("error at {} {} ({}): {}\n", e.offset, e.property, kind_name(e.kind), e.message);
    }
    // Applying waits until the whole block is listed, so its apply errors follow its declarations
    // and parse errors.
    for (const p::Declaration& d : block.declarations) {
      // Custom properties in a block are listed above but not applied; var() is answered from
      // customs, which --var fills.
      if (d.name.starts_with("--")) continue;
      // A failure is printed and the loop goes on, so one undefined variable does not hold back
      // the declarations after it.
      auto applied = p::apply_declaration(style, d, customs, context);
      if (!applied) {
        fmt::print("apply error {} ({}): {}\n", d.name, kind_name(applied.error().kind), applied.error().message);
      }
    }
  }
  // Called once, after the last block, because any block can still change the style; describe then
  // reads the finished values.
  style.finish();
  for (const auto& [name, value] : ulvo::style::describe(style, all)) fmt::print("computed {}: {}\n", name, value);
  return 0;
}
