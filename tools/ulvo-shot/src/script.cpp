// Script mode: the document's first frame, then a frame after each scripted change or input
// event, all through one renderer as a window host would drive it.
#include "script.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "composed.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace ulvo_shot {
namespace {

namespace op = ulvo::document::op;
using ulvo::document::NodeId;

// Plays a script against one renderer and one document and collects a picture per step.
// draw_script reads the file, prepares the document and draws the "start" frame; then each line
// goes to Run::step, which turns it into input events or a document patch, and a new frame is
// drawn. That order matters: element positions come from the last frame's snapshot, so a line acts
// on the layout the line before it left. The first failure ends the run with an error and returns
// no frames.
constexpr std::uint64_t MAX_SCRIPT = 1024 * 1024;
constexpr double STEP_MS = 100;          // the input clock between two lines
constexpr std::uint64_t FIRST_ID = 1'000'000;  // nodes that `append` creates

// The first word of `rest`, taken off it.
std::string_view word(std::string_view& rest) {
  const auto start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const auto end = rest.find(' ');
  const std::string_view w = rest.substr(0, end);
  // Drops just one space after the word, so further spaces stay in the rest: "type  hi" with two
  // spaces types " hi". Text and attribute values depend on this.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return w;
}

std::optional<float> number(std::string_view text) {
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole word must be a number: "5px" stops early and is refused, as are an empty word and
  // "inf", which from_chars itself accepts.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// State that lasts from line to line. It only refers to the renderer and document, so both must
// outlive it.
struct Run {
  ulvo::Renderer& renderer;
  ulvo::document::Document& document;
  double clock = 0;
  std::uint64_t next_id = FIRST_ID;

  tl::expected<NodeId, std::string> element(std::string_view id) const {
    if (id.empty()) return tl::unexpected(std::string("an element id is missing"));
    const auto node = ulvo_testing::by_id(document, id);
    if (!node) return tl::unexpected(fmt::format("no element with id {}", platform::quoted(id)));
    return *node;
  }

  // The element's centre on the last frame, in device pixels.
  tl::expected<std::pair<float, float>, std::string> centre(std::string_view id) const {
    auto node = element(id);
    if (!node) return tl::unexpected(node.error());
    const auto& snapshot = renderer.input().snapshot;
    // There is no snapshot before the first frame, and an element without a box gives no
    // rectangle; both end in the error below.
    const auto rect = snapshot ? snapshot->tree().rect(*node) : std::nullopt;
    if (!rect) return tl::unexpected(fmt::format("{} has no box on the last frame", platform::quoted(id)));
    const float s = renderer.frame_scale();
    // Layout is in CSS pixels and input in device pixels: x 10 and width 74 at scale 2 give (10 +
    // 37) * 2 = 94.
    return std::pair{(rect->x + rect->width / 2) * s, (rect->y + rect->height / 2) * s};
  }

  tl::expected<void, std::string> patch(std::vector<op::Op> ops) {
    auto applied = document.apply(document.revision(), ops);
    if (!applied) return tl::unexpected(fmt::format("the change was refused: {}", applied.error().display()));
    return {};
  }

  tl::expected<void, std::string> step(std::string_view line) {
    std::string_view rest = line;
    const std::string_view command = word(rest);
    if (command == "frame") return {};
    if (command == "leave") {
      renderer.pointer_leave();
      return {};
    }
    if (command == "hover" || command == "click") {
      auto at = centre(word(rest));
      if (!at) return tl::unexpected(at.error());
      const auto [x, y] = *at;
      // A click starts with the same event as a hover, then adds two for button 0. Their 1 and 2
      // ms offsets are not added to the clock, and still fall before the next line, which comes at
      // least STEP_MS later.
      renderer.feed_pointer_with(x, y, std::nullopt, 1, std::nullopt, clock);
      if (command == "click") {
        renderer.feed_pointer_with(x, y, 0, 0, std::nullopt, clock + 1);
        renderer.feed_pointer_with(x, y, 0, 2, std::nullopt, clock + 2);
      }
      return {};
    }
    if (command == "key") {
      const std::string_view name = word(rest);
      if (name.empty()) return tl::unexpected(std::string("key needs a key name"));
      ulvo::document::event::Modifiers m;
      // Reads modifiers until the line is used up; an unknown one fails before any key event is
      // fed.
      for (std::string_view w = word(rest); !w.empty(); w = word(rest)) {
        if (w == "shift") m.shift = true;
        else if (w == "control") m.control = true;
        else if (w == "alt") m.alt = true;
        else if (w == "meta") m.meta = true;
        else return tl::unexpected(fmt::format("unknown modifier {}", platform::quoted(w)));
      }
      renderer.feed_key_at(name, false, m, false, clock);
      renderer.feed_key_at(name, true, m, false, clock + 1);
      return {};
    }
    if (command == "type") {
      renderer.feed_text(rest);
      return {};
    }
    if (command == "wheel") {
      auto at = centre(word(rest));
      if (!at) return tl::unexpected(at.error());
      // The two declarators are evaluated left to right, so the first word is DX and the second
      // DY.
      const auto dx = number(word(rest)), dy = number(word(rest));
      if (!dx || !dy || !rest.empty()) return tl::unexpected(std::string("wheel needs ID DX DY in CSS pixels"));
      const float s = renderer.frame_scale();
      renderer.feed_scroll(at->first, at->second, *dx * s, *dy * s);
      return {};
    }
    if (command == "wait") {
      const auto ms = number(word(rest));
      if (!ms || *ms < 0 || !rest.empty()) return tl::unexpected(std::string("wait needs milliseconds"));
      // Comes on top of the STEP_MS already added for this line: "wait 250" as the first command
      // moves the clock from 0 to 350.
      clock += *ms;
      renderer.advance_time(clock);
      return {};
    }
    if (command == "scale") {
      const auto s = number(word(rest));
      // The scale is only set once the word has parsed and nothing follows it.
      if (!s || !rest.empty() || !renderer.set_scale(*s)) return tl::unexpected(std::string("scale needs a number above 0"));
      return {};
    }
    if (command == "set" || command == "unset" || command == "append" || command == "remove") {
      auto node = element(word(rest));
      if (!node) return tl::unexpected(node.error());
      if (command == "remove") return patch({op::Remove{*node}});
      if (command == "append") {
        auto ops = ulvo_testing::xml_ops(rest, next_id);
        if (!ops) return tl::unexpected(fmt::format("append needs XML: {}", ops.error().display()));
        if (ops->empty()) return tl::unexpected(std::string("append needs XML"));
        // Moves past the ids this append may have used, one per operation, so a later append
        // cannot reuse them: after 5 operations the next starts at 1'000'005.
        next_id += ops->size();
        // The last operation must be the Insert of the fragment's top element, which is hung under
        // the named one here; std::get throws if it is of another type.
        std::get<op::Insert>(ops->back()).parent = *node;
        return patch(std::move(*ops));
      }
      const std::string_view name = word(rest);
      if (name.empty()) return tl::unexpected(fmt::format("{} needs an attribute name", command));
      if (command == "unset") return patch({op::RemoveAttribute{*node, std::string(name)}});
      // The value is the rest of the line, spaces included. With nothing left it sets an empty
      // value, unlike unset, which removes the attribute.
      return patch({op::SetAttribute{*node, std::string(name), std::string(rest)}});
    }
    return tl::unexpected(fmt::format("unknown command {} (known: {})", platform::quoted(command), kScriptCommands));
  }
};

std::string describe(const ulvo::FrameReport& r) {
  return fmt::format("repaint {}, layout path {}, damage rectangles {}, scroll blits {}, painted {} px", r.repaint,
                     r.layout_path, r.damage_rects, r.scroll_blits, r.painted_a);
}

}  // namespace

std::string numbered(const std::string& output, std::size_t n) {
  const auto slash = output.rfind('/');
  const auto dot = output.rfind('.');
  // A dot before the last slash belongs to a directory, not an extension: "a.b/out" with 2 becomes
  // "a.b/out-2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return fmt::format("{}-{}", output, n);
  return fmt::format("{}-{}{}", output.substr(0, dot), n, output.substr(dot));
}

tl::expected<std::vector<ScriptFrame>, std::string> draw_script(const DocumentJob& job, const std::string& script,
                                                                std::string* report) {
  // Asks for one byte over the limit, so a script of exactly MAX_SCRIPT bytes passes the check
  // below and one a byte longer is caught by it.
  auto text = platform::fs::read_file(script, MAX_SCRIPT + 1);
  if (!text) return tl::unexpected(fmt::format("cannot read {}: {}", script, text.error().display()));
  if (text->size() > MAX_SCRIPT) return tl::unexpected(fmt::format("{} is larger than {} bytes", script, MAX_SCRIPT));
  ulvo::Renderer renderer;
  auto document = prepare(job, renderer);
  if (!document) return tl::unexpected(document.error());
  Run run{renderer, *document};
  std::vector<ScriptFrame> frames;
  // Composed frames go to one presenter, which keeps what the frames before uploaded.
  std::optional<ulvo_bitmap_metal_testing::Capture> capture;
  if (job.composition) {
    auto made = ulvo_bitmap_metal_testing::Capture::create();
    if (!made) return tl::unexpected(made.error());
    capture = std::move(*made);
  }
  const auto render = [&](std::string step) -> tl::expected<void, std::string> {
    // The size comes from the job for every frame, so a "scale" line changes how CSS pixels map to
    // the picture but not the picture's size.
    const std::uint32_t width = device_width(job), height = device_height(job);
    Picture picture;
    if (capture) {
      auto plan = renderer.render_composition(*document, width, height);
      if (!plan) return tl::unexpected(std::string(ulvo::composition::display(plan.error())));
      auto drawn = picture_of(capture->draw(*plan), width, height);
      if (!drawn) return tl::unexpected(drawn.error());
      picture = std::move(*drawn);
    } else {
      const ulvo::RenderOutput out = renderer.render(*document, width, height);
      picture = Picture{out.width, out.height, {out.pixels.begin(), out.pixels.end()}};
    }
    // Must come before the push, which moves the step away and raises the count; "start" is
    // therefore frame 0.
    if (report) *report += fmt::format("frame {}: {}: {}\n", frames.size(), step, describe(renderer.last_report()));
    frames.push_back({std::move(step), std::move(picture)});
    return {};
  };
  if (auto done = render("start"); !done) return tl::unexpected(done.error());
  std::string_view rest = platform::as_text(*text);
  // The count rises on skipped lines too, so errors give the line's place in the file.
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Removed before the blank test, so an empty line with a Windows ending is still skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    // Only lines that run move the clock, so the first command happens at 100 ms however many
    // comments precede it.
    run.clock += STEP_MS;
    if (auto done = run.step(line); !done) return tl::unexpected(fmt::format("{}:{}: {}", script, number, done.error()));
    if (auto done = render(std::string(line)); !done)
      return tl::unexpected(fmt::format("{}:{}: {}", script, number, done.error()));
  }
  return frames;
}

}  // namespace ulvo_shot
