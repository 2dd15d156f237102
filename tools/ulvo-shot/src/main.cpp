// ulvo-shot: draws what the painter computes into a PNG, so that a person can look at it.
//   ulvo-shot --fixture NAME [--font F]... [--scale S] -o FILE   a built-in drawing (shapes, images) or page
//                                                 (boxes, controls, shadows, text) at scale S (default 1)
//   ulvo-shot DOC SHEET... [--viewport WxH] [--font F]... [--image NAME=FILE]... [--scale S] -o FILE
//                                                 a document laid out and painted
//   ... --damage-overlay NEXT [--scroll ID=X,Y]...   the change to NEXT repainted incrementally, outlined
//   ... --state FILE    laid out under the interaction state the file describes
//   ulvo-shot DOC... --each DIR [--viewport WxH] [--font F]... [--scale S]   each document alone to DIR/NAME.png
//   ... --open ID[:N]   with the drop-down select ID open, option N highlighted
//   ... --script FILE   a frame after each line of FILE (changes and input), FILE-N.png each
//   ... --composition   drawn through a composition plan and the GPU presenter on the CPU compositor
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "document.hpp"
#include "fixtures.hpp"
#include "script.hpp"
#include "platform/support/quote.hpp"
#include "tools_support/png.hpp"
#include "ulvo/svg/style.hpp"

namespace {

// Printed to stdout by --help and appended to some error messages on stderr. The option list and
// the exclusions are written out again in main's parser and checks, so a new option has to be
// added in each place.
constexpr std::string_view kUsage =
    "Usage: ulvo-shot --fixture NAME [--font FILE]... [--scale S] [--composition] -o FILE\n"
    "       ulvo-shot DOC [SHEET...] [--viewport WxH] [--font FILE]... [--image NAME=FILE]... [--scale S] -o FILE\n"
    "                 [--damage-overlay NEXT [--scroll ID=X,Y]... | [--state FILE] [--open ID[:N]] | --script FILE]\n"
    "                 [--composition]\n"
    "       ulvo-shot DOC... --each DIR [--viewport WxH] [--font FILE]... [--scale S] [--composition]\n"
    "\n"
    "  DOC             an XML document, styled by the SHEETs in cascade order, laid out at the\n"
    "                  viewport (CSS pixels, default 800x600) and painted\n"
    "  --font FILE     a font file to register (repeatable)\n"
    "  --image NAME=FILE\n"
    "                  a PNG or JPEG file that img elements show as src NAME (repeatable)\n"
    "  --fixture NAME  a built-in drawing: shapes (fills, rounded rectangles, rings, borders),\n"
    "                  images (decoded images with each fit, smoothing and opacity; a canvas frame)\n"
    "                  or a built-in page drawn as a document: boxes (backgrounds, borders, radii,\n"
    "                  outlines, opacity, clips), controls (checkboxes, radios, a range, selects, a\n"
    "                  list box, fields, a details summary, scroll bars), shadows, text (needs --font)\n"
    "  --scale S       device pixels per CSS pixel, above 0 and at most 8 (default 1)\n"
    "  --damage-overlay NEXT\n"
    "                  paint DOC, change to the document NEXT (DOC itself for a scroll only), repaint\n"
    "                  by scroll blits or damage rectangles, outline what was repainted in magenta\n"
    "                  and print the path, the rectangles and the painter's statistics\n"
    "  --scroll ID=X,Y scroll the element with that id to (X, Y) CSS pixels in the changed frame\n"
    "  --state FILE    lay out under the interaction state in FILE: one directive a line, focus ID,\n"
    "                  edit ID CARET ANCHOR TEXT, scroll ID X Y, open ID HIGHLIGHT, popup-scroll Y,\n"
    "                  current N, selection/highlight/edit-range ID OFF ID OFF\n"
    "  --open ID[:N]   open the drop-down select with that id, its option N (default 0) highlighted\n"
    "  --script FILE   render the document, then a frame after each line of FILE, one renderer\n"
    "                  throughout; frame N is written to FILE-N.png of -o and described on a line.\n"
    "                  Lines: hover ID | leave | click ID | key NAME [shift] [control] [alt] [meta] |\n"
    "                  type TEXT | wheel ID DX DY | wait MS | frame | scale S | set ID NAME VALUE |\n"
    "                  unset ID NAME | append ID XML | remove ID (# starts a comment)\n"
    "  --composition   draw each frame the GPU way: painted into a composition plan that the\n"
    "                  presenter draws on the CPU reference compositor (not with --damage-overlay)\n"
    "  -o FILE         the PNG to write\n"
    "  --each DIR      draw every DOC alone (no sheets) into DIR/NAME.png, NAME the DOC's file name\n"
    "                  without its extension\n";

// Returns the exit status so that main can report and leave in one statement. Messages go to
// stderr, which keeps stdout for the reports.
int fail(const std::string& message) {
  fmt::print(stderr, "ulvo-shot: {}\n", message);
  return 1;
}

}  // namespace

// Works in three stages: collect the arguments, refuse combinations that do not go together, then
// draw by one of three routes (built-in page, painter scene, document). These leave one picture
// for the write at the end, except --each and --script, which write their own files and return
// early.
int main(int argc, char** argv) {
  ulvo::svg::style::install();  // SVG presentation values parse on every path, as a renderer parses them
  std::string fixture, output, each;
  std::vector<std::string> positional, fonts, images;
  // Kept as text until the document route parses it, so a malformed value is reported there.
  std::string viewport = "800x600";
  std::optional<ulvo_shot::ChangeJob> change;
  std::vector<std::string> scrolls;
  std::optional<std::string> open, state;
  std::optional<std::string> script;
  float scale = 1;
  bool composition = false;
  // Fonts, images, scrolls and positional arguments accumulate in the order given; for the other
  // options that take a value, the last one wins.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    }
    // Takes no value, so it is handled before the step that consumes the next argument.
    if (arg == "--composition") {
      composition = true;
      continue;
    }
    // An empty argument is not taken as a document: it falls through and is refused as unknown.
    if (!arg.empty() && arg[0] != '-') {
      positional.emplace_back(arg);
      continue;
    }
    // This list and the chain below must name the same options. The chain's last branch takes
    // whatever is left as --scale, so an option added only here would have its value parsed as a
    // scale.
    if (arg != "--fixture" && arg != "--scale" && arg != "-o" && arg != "--font" && arg != "--viewport" &&
        arg != "--damage-overlay" && arg != "--scroll" && arg != "--open" && arg != "--state" && arg != "--each" &&
        arg != "--script" && arg != "--image")
      return fail(fmt::format("unknown argument {}\n\n{}", platform::quoted(arg), kUsage));
    // The next argument is taken as the value whatever it looks like: after -o, even --scale would
    // become the file name.
    if (i + 1 >= argc) return fail(fmt::format("{} needs a value", arg));
    const std::string_view value = argv[++i];
    if (arg == "--fixture") {
      fixture = value;
    } else if (arg == "-o") {
      output = value;
    } else if (arg == "--font") {
      fonts.emplace_back(value);
    } else if (arg == "--viewport") {
      viewport = value;
    } else if (arg == "--damage-overlay") {
      change.emplace();
      change->next = value;
    } else if (arg == "--scroll") {
      scrolls.emplace_back(value);
    } else if (arg == "--open") {
      open = std::string(value);
    } else if (arg == "--state") {
      state = std::string(value);
    } else if (arg == "--each") {
      each = value;
    } else if (arg == "--image") {
      images.emplace_back(value);
    } else if (arg == "--script") {
      script = std::string(value);
    } else {
      // The whole value must be a number: "2x" stops at the x and is refused. Writing the test as
      // !(scale > 0) also catches "nan", which from_chars accepts and which would pass a plain
      // scale <= 0 test; "inf" fails the upper limit.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), scale);
      if (ec != std::errc() || end != value.data() + value.size() || !(scale > 0) || scale > 8)
        return fail(fmt::format("invalid scale {}: a number above 0 and at most 8", platform::quoted(value)));
    }
  }
  // The checks from here to the drawing code let the routes below assume a consistent set of
  // options. For instance, change never occurs together with open, state or script, so the order
  // in which the routes are tried decides nothing.
  if (change && !fixture.empty()) return fail("--damage-overlay needs a document");
  if (change && composition) return fail("--composition draws whole frames: not with --damage-overlay");
  if (open && (change || !fixture.empty())) return fail("--open needs a document and no --damage-overlay");
  if (state && (change || !fixture.empty())) return fail("--state needs a document and no --damage-overlay");
  // Output names come from the documents themselves here, which is why -o is refused as well.
  if (!each.empty() && (change || open || state || script || !fixture.empty() || !output.empty()))
    return fail("--each takes documents only, without -o, --fixture, --damage-overlay, --state, --open or --script");
  if (script && (change || open || state || !fixture.empty()))
    return fail("--script needs a document and neither --damage-overlay, --state nor --open");
  // The two empty() results are equal when both or neither of --fixture and a document are given,
  // so exactly one of them has to be present.
  if ((output.empty() && each.empty()) || fixture.empty() == positional.empty())
    return fail(fmt::format("-o and either --fixture or a document are required\n\n{}", kUsage));
  // Each route that reaches the final write has filled this; the others have returned or failed
  // before it.
  std::optional<ulvo_shot::Picture> picture;
  // Painter scenes such as shapes have no page, so they give no value here and go on to the next
  // branch.
  if (const auto page = fixture.empty() ? std::nullopt : ulvo_shot::fixture_page(fixture)) {
    if (fixture == "text" && fonts.empty()) return fail("the text fixture needs --font");
    ulvo_shot::DocumentJob job;
    // Only a label for error messages, since the text comes from job.xml.
    job.document = fixture;
    job.xml = std::string(*page);
    job.fonts = fonts;
    job.scale = scale;
    // Built-in pages are laid out on the same 360 × 240 sheet as the painter scenes.
    job.width = 360;
    job.height = 240;
    job.composition = composition;
    auto drawn = ulvo_shot::draw_document(job);
    if (!drawn) return fail(drawn.error());
    picture = std::move(*drawn);
  } else if (!fixture.empty()) {
    auto drawn = ulvo_shot::draw_fixture(fixture, scale, composition);
    if (!drawn) return fail(drawn.error());
    picture = std::move(*drawn);
  } else {
    ulvo_shot::DocumentJob job;
    job.document = positional[0];
    // The first positional argument is the document and the rest are its sheets in cascade order.
    // Under --each they are all documents, and the loop below clears this list again.
    job.sheets.assign(positional.begin() + 1, positional.end());
    job.fonts = fonts;
    for (const std::string& spec : images) {
      // Splits at the first '=', so the file name may contain more of them: "a=b=c.png" is the
      // name a and the file b=c.png. An empty name or an empty file is refused.
      const auto eq = spec.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size())
        return fail(fmt::format("invalid image {}: NAME=FILE", platform::quoted(spec)));
      job.images.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
    }
    // draw_damage and draw_open lay documents out without an image store, so images given to them
    // would be left out of the picture without a word.
    if (!job.images.empty() && (change || open || state))
      return fail("--image needs a document and neither --damage-overlay, --state nor --open");
    job.scale = scale;
    job.composition = composition;
    // Stays 0 when nothing follows the first number, which makes the separator test below fail for
    // a value such as "800".
    char x = 0;
    // For "1024x768" the first parse stops at the x, rest steps over it and the second parse reads
    // 768 up to the end.
    const auto [end, ec] = std::from_chars(viewport.data(), viewport.data() + viewport.size(), job.width);
    const char* rest = end;
    if (ec == std::errc() && rest < viewport.data() + viewport.size()) x = *rest++;
    const auto [end2, ec2] = std::from_chars(rest, viewport.data() + viewport.size(), job.height);
    // The end test refuses trailing text, and the negated comparisons also refuse "nan". With the
    // scale capped at 8, a side of 4096 gives at most 32768 device pixels.
    if (ec != std::errc() || x != 'x' || ec2 != std::errc() || end2 != viewport.data() + viewport.size() ||
        !(job.width > 0) || !(job.height > 0) || job.width > 4096 || job.height > 4096)
      return fail(fmt::format("invalid viewport {}: WxH, each above 0 and at most 4096", platform::quoted(viewport)));
    if (!each.empty()) {
      // One process for many pages: each drawn as it would be alone.
      for (const std::string& doc : positional) {
        job.document = doc;
        // Makes each page independent of the others on the command line; fonts, viewport, scale
        // and composition stay the same for all of them.
        job.sheets.clear();
        auto drawn = ulvo_shot::draw_document(job);
        // The first document that fails ends the run. Pictures already written stay on disk.
        if (!drawn) return fail(drawn.error());
        // Only the stem is kept: pages/list.xml goes to list.png directly in the directory.
        // Documents that share a stem share an output file, and the later one replaces the
        // earlier.
        const std::string out = (std::filesystem::path(each) / std::filesystem::path(doc).stem()).string() + ".png";
        if (auto written = tools_support::write_png(out, drawn->pixels, drawn->width, drawn->height,
                                                    tools_support::PngAlpha::Opaque);
            !written)
          return fail(written.error().display());
      }
      return 0;
    }
    if (!scrolls.empty() && !change) return fail("--scroll needs --damage-overlay");
    for (const std::string& spec : scrolls) {
      // The comma is searched for from the '=' on, so an id may contain one: "a,b=10,20" scrolls
      // a,b to (10, 20).
      const auto eq = spec.find('='), comma = spec.find(',', eq == std::string::npos ? 0 : eq);
      float x = 0, y = 0;
      const char* end = spec.data() + spec.size();
      bool ok = eq != std::string::npos && eq > 0 && comma != std::string::npos;
      if (ok) {
        // The first number must end exactly at the comma and the second at the end of the text,
        // which leaves no room for units or spaces. from_chars also reads "inf" and "nan", hence
        // the isfinite tests.
        const auto rx = std::from_chars(spec.data() + eq + 1, spec.data() + comma, x);
        const auto ry = std::from_chars(spec.data() + comma + 1, end, y);
        ok = rx.ec == std::errc() && rx.ptr == spec.data() + comma && ry.ec == std::errc() && ry.ptr == end &&
             std::isfinite(x) && std::isfinite(y);
      }
      if (!ok) return fail(fmt::format("invalid scroll {}: ID=X,Y in CSS pixels", platform::quoted(spec)));
      // change is set here: the check above the loop has already refused scrolls without it.
      change->scrolls.push_back({spec.substr(0, eq), {x, y}});
    }
    std::optional<ulvo_shot::OpenJob> open_job;
    if (open) {
      open_job.emplace();
      // Without a colon, find gives npos and substr takes the whole text, so "menu" is the id with
      // option 0, while "menu:2" highlights option 2.
      const auto colon = open->find(':');
      open_job->id = open->substr(0, colon);
      bool ok = !open_job->id.empty();
      if (ok && colon != std::string::npos) {
        const char* first = open->data() + colon + 1;
        const char* last = open->data() + open->size();
        // The index is unsigned, so "menu:-1" fails to parse, and "menu:" fails because there are
        // no digits to read.
        const auto [end, ec] = std::from_chars(first, last, open_job->highlight);
        ok = ec == std::errc() && end == last && first != last;
      }
      if (!ok) return fail(fmt::format("invalid --open {}: ID or ID:N", platform::quoted(*open)));
    }
    // Filled by draw_script and draw_damage only. For the other routes it stays empty and printing
    // it writes nothing.
    std::string report;
    if (script) {
      // All frames are drawn before the first file is written, so a script that fails part way
      // leaves no pictures. The report is printed ahead of the writes and is therefore seen even
      // if one of them fails.
      auto frames = ulvo_shot::draw_script(job, *script, &report);
      if (!frames) return fail(frames.error());
      fmt::print("{}", report);
      for (std::size_t n = 0; n < frames->size(); ++n) {
        const ulvo_shot::Picture& p = (*frames)[n].picture;
        if (auto written = tools_support::write_png(ulvo_shot::numbered(output, n), p.pixels, p.width, p.height,
                                                    tools_support::PngAlpha::Opaque);
            !written)
          return fail(written.error().display());
      }
      return 0;
    }
    // A state file and an open select may be given together or alone; either one selects
    // draw_open, which takes both as optional.
    auto drawn = change    ? ulvo_shot::draw_damage(job, *change, &report)
                 : open_job || state ? ulvo_shot::draw_open(job, state, open_job)
                            : ulvo_shot::draw_document(job);
    if (!drawn) return fail(drawn.error());
    picture = std::move(*drawn);
    fmt::print("{}", report);
  }
  if (auto written = tools_support::write_png(output, picture->pixels, picture->width, picture->height,
                                              tools_support::PngAlpha::Opaque);
      !written)
    return fail(written.error().display());
  return 0;
}
