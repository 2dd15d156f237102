// ulvo-view: shows a document in a window through the renderer and the window host.
//   ulvo-view DOC [SHEET...] [--font FILE]... [--size WxH] [--scale S] [--title T] [--frame-out FILE]
// The application behind it keeps what the user changes on checkboxes, radio buttons, details and
// text fields in the document, and prints every event it gets on standard output.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "tools_support/png.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_host/host.hpp"
#include "ulvo_host/renderer_adapter.hpp"
#include "ulvo_testing/xml_doc.hpp"

// SDL's X11 driver opens D-Bus (for input methods), whose memory D-Bus frees only when it is shut
// down, which SDL 2.26 never does: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace ev = ulvo::document::event;
namespace op = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;

// Reads a document, its sheets and fonts from the command line and runs them in a window until the
// host returns. main checks the arguments and loads the files first, so a bad one ends the tool
// before the host starts. ViewApp then owns the document: the host reads it from there and sends
// events to dispatch, which writes the user's changes back into it. Recording stands between host
// and renderer and saves each drawn frame when a path was given. Both print to standard output and
// flush after each line.
constexpr std::uint64_t MAX_FILE = 64 * 1024 * 1024;

constexpr std::string_view kUsage =
    "Usage: ulvo-view DOC [SHEET...] [--font FILE]... [--size WxH] [--scale S] [--title T]\n"
    "                 [--frame-out FILE]\n"
    "\n"
    "  DOC             an XML document, styled by the SHEETs in cascade order\n"
    "  --font FILE     a font file to register (repeatable)\n"
    "  --size WxH      the window's size in logical pixels (default 800x600)\n"
    "  --scale S       device pixels per CSS pixel (default: the window's)\n"
    "  --title T       the window title (default: ulvo-view)\n"
    "  --frame-out F   write every frame drawn to the PNG F (as the window shows it: opaque) and\n"
    "                  print \"frame N WxH\" after it\n"
    "\n"
    "Every event the document sends is printed as \"event KIND TARGET [VALUE]\", TARGET being the\n"
    "element's id (#id) or its node number.\n";

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
  fmt::print(stderr, "ulvo-view: {}\n", message);
  return 1;
}

// Asks for one byte more than the limit: a result longer than MAX_FILE shows that the file is too
// large, while one of exactly that size passes.
tl::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path) {
  auto bytes = platform::fs::read_file(path, MAX_FILE + 1);
  if (!bytes) return tl::unexpected(fmt::format("cannot read {}: {}", path, bytes.error().display()));
  if (bytes->size() > MAX_FILE) return tl::unexpected(fmt::format("{} is larger than {} bytes", path, MAX_FILE));
  return std::move(*bytes);
}

// dispatch indexes this with event.number(), so the order has to follow the numbers of the event
// kinds, and a new kind needs its name at the matching place.
constexpr std::string_view KINDS[] = {"activate", "change", "multi-change", "submit", "dismiss", "toggle",
                                      "pointer",  "key",    "scroll",       "host-text", "focus", "blur"};

// The application has no background work and does not ask to close; its state is the document
// alone.
class ViewApp final : public ulvo_host::HostApp {
 public:
  explicit ViewApp(Document document) : doc_(std::move(document)) {}

  void on_waker_ready(ulvo_host::wake::HostWaker) override {}
  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices&) override { return false; }
  const Document& document() const override { return doc_; }
  bool close_requested() const override { return false; }

  // Changes and toggles are stored in the document before the line is printed. A line reads "event
  // change #city Rome", or "event activate 4" for an element without an id and a kind without a
  // value.
  void dispatch(const ulvo_host::SemanticEvent& event) override {
    const std::string target = name(event.target);
    std::string value;
    if (const auto* change = std::get_if<ev::Change>(&event.kind)) {
      value = std::string(change->value.view());
      keep_change(event.target, change->value.view());
    } else if (const auto* toggle = std::get_if<ev::Toggle>(&event.kind)) {
      value = toggle->open ? "open" : "closed";
      set(event.target, "open", toggle->open);
    } else if (const auto* key = std::get_if<ev::Key>(&event.kind)) {
      value = fmt::format("{} {}", key->key, key->phase == 0 ? "down" : "up");
    } else if (std::holds_alternative<ev::Pointer>(event.kind)) {
      return;  // too many to be worth printing
    }
    fmt::print("event {} {}{}{}\n", KINDS[event.number()], target, value.empty() ? "" : " ", value);
    // Standard output is buffered in blocks when it goes to a pipe; without the flush a reader
    // would get the events late.
    std::fflush(stdout);
  }

 private:
  std::string name(NodeId node) const {
    if (auto id = doc_.attribute(node, "id")) return "#" + std::string(*id);
    return std::to_string(node.value);
  }
  // Patches are made against the document's current revision. One that fails is reported, and the
  // tool goes on.
  void apply(std::vector<op::Op> ops) {
    if (auto done = doc_.apply(doc_.revision(), ops); !done) fmt::print(stderr, "ulvo-view: a patch failed\n");
  }
  void set(NodeId node, const char* attribute, bool on) {
    // Presence alone means on, whatever the attribute's value, so nothing is patched when the
    // state already matches.
    if (doc_.attribute(node, attribute).has_value() == on) return;
    if (on) apply({op::SetAttribute{node, attribute, ""}});
    else apply({op::RemoveAttribute{node, attribute}});
  }
  // Checkboxes and radio buttons keep their checked state, other controls their value.
  void keep_change(NodeId node, std::string_view value) {
    // A control without a type counts as one that keeps its value.
    const std::string type(doc_.attribute(node, "type").value_or(""));
    if (type == "checkbox" || type == "radio") {
      set(node, "checked", value == "true");
    } else if (doc_.attribute(node, "value") != value) {
      // A missing attribute differs even from the empty text, so an emptied field without a value
      // attribute gets value="".
      apply({op::SetAttribute{node, "value", std::string(value)}});
    }
  }

  Document doc_;
};

// The renderer as the host sees it, writing out each frame it draws.
class Recording final : public ulvo_host::RendererAdapter {
 public:
  Recording(ulvo::Renderer& renderer, std::string path) : RendererAdapter(renderer), path_(std::move(path)) {}

  // Hands the frame on unchanged after saving it. A failed render, an empty path or a frame
  // without pixels skips the writing, and a PNG that cannot be written turns the render into an
  // error.
  platform::Result<ulvo_host::Frame, std::string> render(const Document& document, std::uint32_t width,
                                                         std::uint32_t height) override {
    auto frame = RendererAdapter::render(document, width, height);
    if (!frame || path_.empty() || frame->width == 0 || frame->height == 0) return frame;
    if (auto written =
            tools_support::write_png(path_, frame->pixels, frame->width, frame->height, tools_support::PngAlpha::Opaque);
        !written)
      return platform::unexpected(fmt::format("{}: {}", path_, written.error().display()));
    // Printed after the PNG is written, so whoever waits for "frame 1 800x600" finds that frame in
    // the file. Each later frame goes to the same path.
    fmt::print("frame {} {}x{}\n", ++frames_, frame->width, frame->height);
    std::fflush(stdout);
    return frame;
  }

 private:
  std::string path_;
  // Counts the frames written, starting at 1 with the first.
  std::uint64_t frames_ = 0;
};

// Splits at the first x: "800x600" gives 800 and 600, while "10x20x30" fails because "20x30" is no
// number. On failure w may already be set.
bool parse_size(std::string_view text, std::uint32_t& w, std::uint32_t& h) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  // The number must take up the whole text and lie between 1 and 16384; from_chars itself refuses
  // an empty text, a sign or a leading space.
  const auto number = [](std::string_view t, std::uint32_t& out) {
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc{} && end == t.data() + t.size() && out > 0 && out <= 16384;
  };
  return number(text.substr(0, x), w) && number(text.substr(x + 1), h);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional, fonts;
  std::string frame_out;
  ulvo_host::HostConfig config;
  config.title = "ulvo-view";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    }
    // An empty argument is not taken as a path; it goes on to the check below and is refused as
    // unknown.
    if (!arg.empty() && arg[0] != '-') {
      positional.emplace_back(arg);
      continue;
    }
    // Checked before the value is looked for, so an unknown option at the end is reported as
    // unknown and not as lacking a value.
    if (arg != "--font" && arg != "--size" && arg != "--scale" && arg != "--title" && arg != "--frame-out")
      return fail(fmt::format("unknown argument {}\n\n{}", platform::quoted(arg), kUsage));
    if (i + 1 >= argc) return fail(fmt::format("{} needs a value", arg));
    // The next argument is the value even when it starts with a dash. A repeated option replaces
    // the earlier value, except --font, which collects.
    const std::string_view value = argv[++i];
    if (arg == "--font") {
      fonts.emplace_back(value);
    } else if (arg == "--size") {
      if (!parse_size(value, config.size.first, config.size.second))
        return fail(fmt::format("--size takes WxH, not {}", platform::quoted(value)));
    } else if (arg == "--scale") {
      float s = 0;
      // from_chars also reads "inf" and "nan". A NaN would pass both range comparisons, which is
      // why isfinite is asked as well.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
      if (ec != std::errc{} || end != value.data() + value.size() || !std::isfinite(s) || s <= 0 || s > 8)
        return fail(fmt::format("--scale takes a number above 0 and at most 8, not {}", platform::quoted(value)));
      config.scale = s;
    } else if (arg == "--title") {
      config.title = value;
    } else {
      // The check above lets just five options through, so this is --frame-out.
      frame_out = value;
    }
  }
  if (positional.empty()) return fail(fmt::format("no document given\n\n{}", kUsage));

  auto xml = read(positional[0]);
  if (!xml) return fail(xml.error());
  auto document = ulvo_testing::xml_document(platform::as_text(*xml));
  if (!document) return fail(fmt::format("{}: {}", positional[0], document.error()));
  for (const std::string& path : fonts) {
    auto bytes = read(path);
    if (!bytes) return fail(bytes.error());
    config.fonts.push_back(std::move(*bytes));
  }

  ulvo::Renderer renderer;
  // positional[0] is the document, so sheets start at 1 and are added in the order given, which is
  // their cascade order. Their diagnostics are printed without stopping the tool.
  for (std::size_t k = 1; k < positional.size(); ++k) {
    auto sheet = read(positional[k]);
    if (!sheet) return fail(sheet.error());
    for (const auto& d : renderer.add_stylesheet(platform::as_text(*sheet)))
      fmt::print(stderr, "{}: {}\n", positional[k], ulvo::style::display(d));
  }
  // Refers to renderer, which therefore has to be declared first and outlive it.
  Recording host_renderer(renderer, frame_out);
  ViewApp app(std::move(*document));
  if (auto ran = ulvo_host::run_with_backend(std::move(config), app, host_renderer, 0); !ran)
    return fail(ran.error().display());
  return 0;
}
