// Documents drawn through the renderer or under an interaction state, and one change between two frames repainted by its damage or blits.
#include "document.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "composed.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/damage.hpp"
#include "platform/support/quote.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/state_file.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace ulvo_shot {
namespace {

constexpr std::uint64_t MAX_FILE = 64 * 1024 * 1024;

tl::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path) {
  // The limit passed is one byte above MAX_FILE, so a file of exactly 67108864 bytes passes the
  // check below while a result one byte longer is refused.
  auto bytes = platform::fs::read_file(path, MAX_FILE + 1);
  if (!bytes) return tl::unexpected(fmt::format("cannot read {}: {}", path, bytes.error().display()));
  if (bytes->size() > MAX_FILE) return tl::unexpected(fmt::format("{} is larger than {} bytes", path, MAX_FILE));
  return std::move(*bytes);
}

// A document styled and laid out by the first pass.
struct Loaded {
  // base is built from this document and this cascade's map, and finish_layout takes all three
  // again, so they have to stay a matching set.
  ulvo::document::Document document;
  ulvo::style::cascade::Cascade cascade;
  ulvo::layout::base::BaseLayout base;
};

// Stops at the first font that cannot be read or added, with the earlier ones already registered.
// Callers run it before load, which gives the text system's font bindings to the cascade and
// measures with the same text system.
tl::expected<void, std::string> add_fonts(ulvo::text::TextSystem& text, const DocumentJob& job) {
  for (const std::string& path : job.fonts) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    if (auto added = text.add_font(std::move(*bytes)); !added)
      return tl::unexpected(fmt::format("{}: {}", path, ulvo::text::display(added.error())));
  }
  return {};
}

// Covers the part of layout that needs no interaction state: parse, cascade, base layout. It takes
// its text from the path alone and looks at neither job.xml nor job.images. The sheets are
// appended in job order, which is their cascade order.
tl::expected<std::unique_ptr<Loaded>, std::string> load(const DocumentJob& job, const std::string& path,
                                                        ulvo::text::TextSystem& text) {
  auto xml = read(path);
  if (!xml) return tl::unexpected(xml.error());
  auto document = ulvo_testing::xml_document(platform::as_text(*xml));
  if (!document) return tl::unexpected(fmt::format("{}: {}", path, document.error()));
  ulvo::resources::HostStyles host;
  for (const std::string& sheet : job.sheets) {
    auto bytes = read(sheet);
    if (!bytes) return tl::unexpected(bytes.error());
    host.append(platform::as_text(*bytes));
  }
  // Built on the heap so that returning it moves only the pointer: document, cascade and base stay
  // at the addresses they had when the base layout was made from them.
  auto out = std::make_unique<Loaded>();
  out->document = std::move(*document);
  out->cascade.set_font_bindings(text.bindings());
  ulvo::style::cascade::CascadeInputs inputs;
  inputs.host_sheets = host.sheets;
  inputs.fonts = &text;
  // The cascade has to be updated before build_base, which reads the styles out of its map. Both
  // work in CSS pixels; the scale comes in only at finish_layout.
  out->cascade.update_at(out->document, inputs, 1, ulvo::style::cascade::Viewport{job.width, job.height});
  out->base = ulvo::layout::base::build_base(out->document, out->cascade.map(), &text, {}, nullptr, job.width,
                                             job.height);
  // A layout that was declined reports it as text in refusal rather than through an expected, so
  // it is turned into an error here and no caller goes on with such a base.
  if (!out->base.refusal.empty()) return tl::unexpected(fmt::format("{}: {}", path, out->base.refusal));
  return out;
}

// Every pixel starts as 0, fully transparent. The size rounds up just as device_width and
// device_height do, so a part of a device pixel at the right or bottom edge still gets a whole
// one.
Picture blank(const DocumentJob& job) {
  Picture picture;
  picture.width = static_cast<std::uint32_t>(std::ceil(job.width * job.scale));
  picture.height = static_cast<std::uint32_t>(std::ceil(job.height * job.scale));
  picture.pixels.assign(std::size_t{picture.width} * picture.height, 0);
  return picture;
}

// The rectangles are half-open: x1 and y1 lie one past the last pixel, which is how the outline
// loops in draw_damage read them.
std::string show(const ulvo::paint::IntRect& r) { return fmt::format("[{}, {}, {}, {}]", r.x0, r.y0, r.x1, r.y1); }

}  // namespace

// Leaves the renderer ready for a first frame but renders nothing. On an error the renderer keeps
// whatever was registered before it, so it should be dropped along with the job, as draw_document
// does.
tl::expected<ulvo::document::Document, std::string> prepare(const DocumentJob& job, ulvo::Renderer& renderer) {
  for (const std::string& path : job.fonts) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    if (auto added = renderer.add_font(std::move(*bytes)); !added)
      return tl::unexpected(fmt::format("{}: {}", path, ulvo::text::display(added.error())));
  }
  for (const auto& [name, path] : job.images) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    if (auto added = renderer.add_image(name, std::move(*bytes)); !added)
      return tl::unexpected(fmt::format("{}: {}", path, added.error().display()));
  }
  // Declared outside the if because the parser below gets a view of these bytes, which must stay
  // alive until the document has been built.
  std::vector<std::uint8_t> bytes;
  if (!job.xml) {
    auto xml = read(job.document);
    if (!xml) return tl::unexpected(xml.error());
    bytes = std::move(*xml);
  }
  // With job.xml set no file is opened, and job.document serves only as the label in error
  // messages.
  auto document = ulvo_testing::xml_document(job.xml ? std::string_view(*job.xml) : platform::as_text(bytes));
  if (!document) return tl::unexpected(fmt::format("{}: {}", job.document, document.error()));
  for (const std::string& path : job.sheets) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    renderer.add_stylesheet(platform::as_text(*bytes));
  }
  renderer.set_scale(job.scale);
  return std::move(*document);
}

// Rounds up: 361 CSS pixels at scale 1.5 are 541.5 device pixels and give a target 542 wide.
std::uint32_t device_width(const DocumentJob& job) { return static_cast<std::uint32_t>(std::ceil(job.width * job.scale)); }
std::uint32_t device_height(const DocumentJob& job) {
  return static_cast<std::uint32_t>(std::ceil(job.height * job.scale));
}

tl::expected<Picture, std::string> draw_document(const DocumentJob& job) {
  ulvo::Renderer renderer;
  auto document = prepare(job, renderer);
  if (!document) return tl::unexpected(document.error());
  const std::uint32_t width = device_width(job), height = device_height(job);
  // The compositor route reports failure through its own expected, which picture_of passes on, so
  // it returns before the diagnostics check that the software route needs.
  if (job.composition)
    return picture_of(ulvo_bitmap_metal_testing::compose_document(renderer, *document, width, height), width, height);
  // render returns a frame even when the document as a whole was refused. That case shows up as a
  // STRUCTURE diagnostic on the subject "document" and becomes an error here; other diagnostics do
  // not stop the picture.
  const ulvo::RenderOutput frame = renderer.render(*document, width, height);
  for (const auto& d : frame.diagnostics)
    if (d.code == ulvo::style::code::STRUCTURE && d.subject == "document")
      return tl::unexpected(fmt::format("{}: {}", job.document, d.message));
  return Picture{frame.width, frame.height, {frame.pixels.begin(), frame.pixels.end()}};
}

// Goes through layout and painter directly instead of through a Renderer, because the interaction
// state is an argument of finish_layout. Images in the job are not used on this route, and main
// refuses --image together with it.
tl::expected<Picture, std::string> draw_open(const DocumentJob& job, const std::optional<std::string>& state_file,
                                             const std::optional<OpenJob>& open) {
  ulvo::text::TextSystem text;
  if (auto fonts = add_fonts(text, job); !fonts) return tl::unexpected(fonts.error());
  auto loaded = load(job, job.document, text);
  if (!loaded) return tl::unexpected(loaded.error());
  const Loaded& doc = **loaded;
  ulvo::layout::ControlState state;
  if (state_file) {
    auto bytes = read(*state_file);
    if (!bytes) return tl::unexpected(bytes.error());
    if (auto fault = ulvo_testing::read_state(doc.document, *state_file, platform::as_text(*bytes), state))
      return tl::unexpected(*fault);
  }
  // Applied after the state file, so an open select named here replaces one that the file set,
  // while the file's other directives stay in force.
  if (open) {
    const auto node = ulvo_testing::by_id(doc.document, open->id);
    if (!node) return tl::unexpected(fmt::format("{}: no element with id {}", job.document, platform::quoted(open->id)));
    state.open_select = ulvo::layout::OpenSelect{*node, open->highlight};
  }
  auto [tree, geom] = ulvo::layout::base::finish_layout(doc.base, doc.document, doc.cascade.map(), &text, state, true,
                                                        job.scale);
  // An id may exist and still open nothing, for example when it names a plain block. Without this
  // check the result would be an ordinary picture with no hint that the request had no effect.
  if (open && !tree.open_popup) return tl::unexpected(fmt::format("{} opens no drop-down", platform::quoted(open->id)));
  Picture picture = blank(job);
  const ulvo::paint::FrameSource source{doc.base, geom};
  if (job.composition)
    return picture_of(
        ulvo_bitmap_metal_testing::compose_frame(tree, &source, &text, picture.width, picture.height, job.scale),
        picture.width, picture.height);
  ulvo::paint::clip::MaskCache masks;
  // The null damage pointer means that the whole target is painted.
  ulvo::paint::paint_target(tree, &source, &text, picture.pixels, picture.width, picture.height, masks, nullptr,
                            job.scale, 0);
  return picture;
}

// report must not be null: it is appended to and rewritten without a check.
tl::expected<Picture, std::string> draw_damage(const DocumentJob& job, const ChangeJob& change, std::string* report) {
  namespace damage = ulvo::paint::damage;
  ulvo::text::TextSystem text;
  if (auto fonts = add_fonts(text, job); !fonts) return tl::unexpected(fonts.error());
  auto first = load(job, job.document, text);
  if (!first) return tl::unexpected(first.error());
  // Compares the paths as text, so a.xml and ./a.xml count as two documents: both are loaded and
  // the scroll blit route below is not tried.
  const bool same = change.next == job.document;
  std::unique_ptr<Loaded> second_doc;
  if (!same) {
    auto second = load(job, change.next, text);
    if (!second) return tl::unexpected(second.error());
    second_doc = std::move(*second);
  }
  const Loaded& a = **first;
  const Loaded& b = same ? a : *second_doc;
  // before stays empty, so the first frame is unscrolled. The offsets go only into after, and
  // their ids are looked up in the second document because its nodes are the ones laid out with
  // it.
  ulvo::layout::ControlState before, after;
  for (const auto& [id, offset] : change.scrolls) {
    const auto node = ulvo_testing::by_id(b.document, id);
    if (!node) return tl::unexpected(fmt::format("{}: no element with id {}", change.next, platform::quoted(id)));
    after.scroll[*node] = offset;
  }
  auto [tree_a, geom_a] =
      ulvo::layout::base::finish_layout(a.base, a.document, a.cascade.map(), &text, before, true, job.scale);
  auto [tree_b, geom_b] =
      ulvo::layout::base::finish_layout(b.base, b.document, b.cascade.map(), &text, after, true, job.scale);

  Picture picture = blank(job);
  ulvo::paint::clip::MaskCache masks;
  const ulvo::paint::FrameSource source_a{a.base, geom_a}, source_b{b.base, geom_b};
  // The first frame is painted whole into the same buffer that the change then updates; what the
  // second paint leaves alone is still the first frame's pixels.
  ulvo::paint::paint_target(tree_a, &source_a, &text, picture.pixels, picture.width, picture.height, masks, nullptr,
                            job.scale, 0);

  const auto w = static_cast<std::int32_t>(picture.width), h = static_cast<std::int32_t>(picture.height);
  std::optional<damage::ScrollShift> shift;
  // scroll_shift takes a single base layout for both frames, so it applies only when the two share
  // one document.
  if (same) shift = damage::scroll_shift(b.base, tree_a, geom_a, tree_b, geom_b, {}, picture.width, picture.height, job.scale);
  damage::Damage rects;
  // Put in front of the report after painting, once the blit lines are already in it. The final
  // order is path, blits, damage rectangles, statistics.
  std::string path;
  if (shift) {
    // Blits move pixels of the first frame, so they must all run before tree_b is painted;
    // painting first would shift new content out of place.
    for (const damage::Blit& blit : shift->shifts) {
      ulvo::paint::shift_pixels(picture.pixels, w, h, blit.rect, blit.dx, blit.dy);
      *report += fmt::format("blit {} by ({}, {})\n", show(blit.rect), blit.dx, blit.dy);
    }
    rects = damage::merge(shift->rects, w, h);
    path = fmt::format("blits ({} pixels moved)", shift->moved);
  } else {
    rects = damage::damage(tree_a, tree_b, picture.width, picture.height, job.scale);
    path = "damage";
  }
  // No value means that the damage could not be limited to rectangles, and the null pointer below
  // then repaints everything, even after blits. An empty list is different: it is passed on as a
  // list and keeps the path's name.
  if (!rects) path = "full repaint";
  const ulvo::paint::PaintStats stats =
      ulvo::paint::paint_target(tree_b, &source_b, &text, picture.pixels, picture.width, picture.height, masks,
                                rects ? &*rects : nullptr, job.scale, 0);
  *report = fmt::format("path: {}\n", path) + *report;
  if (rects)
    for (const auto& r : *rects) *report += fmt::format("damage {}\n", show(r));
  *report += fmt::format("pixels {} glyphs {} shadow_bands {} prewarmed {}\n", stats.pixels, stats.glyphs,
                         stats.shadow_bands, stats.prewarmed);

  // Outline each repainted rectangle, one device pixel wide, in magenta.
  auto put = [&](std::int32_t x, std::int32_t y) {
    // Rectangles may reach past the picture, so each point is checked before it is written.
    if (x >= 0 && y >= 0 && x < w && y < h) picture.pixels[std::size_t(y) * picture.width + std::size_t(x)] = 0xFFFF00FFu;
  };
  // Drawn after the statistics are taken, so the outline is not part of the measured repaint. For
  // [2, 3, 6, 5] it colours columns 2 to 5 in rows 3 and 4, the far edges being x1 - 1 and y1 - 1.
  // A full repaint gets no outline.
  for (const auto& r : rects.value_or(std::vector<ulvo::paint::IntRect>{})) {
    for (std::int32_t x = r.x0; x < r.x1; ++x) put(x, r.y0), put(x, r.y1 - 1);
    for (std::int32_t y = r.y0; y < r.y1; ++y) put(r.x0, y), put(r.x1 - 1, y);
  }
  return picture;
}

}  // namespace ulvo_shot
