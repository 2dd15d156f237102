// Documents through the whole frame: cascade, text, the first layout pass and the frame painter.
#include "document.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace ulvo_shot {
namespace {

constexpr std::uint64_t MAX_FILE = 64 * 1024 * 1024;

tl::expected<std::vector<std::uint8_t>, std::string> read(const std::string& path) {
  auto bytes = platform::fs::read_file(path, MAX_FILE + 1);
  if (!bytes) return tl::unexpected(fmt::format("cannot read {}: {}", path, bytes.error().display()));
  if (bytes->size() > MAX_FILE) return tl::unexpected(fmt::format("{} is larger than {} bytes", path, MAX_FILE));
  return std::move(*bytes);
}

}  // namespace

tl::expected<Picture, std::string> draw_document(const DocumentJob& job) {
  ulvo::text::TextSystem text;
  for (const std::string& path : job.fonts) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    if (auto added = text.add_font(std::move(*bytes)); !added)
      return tl::unexpected(fmt::format("{}: {}", path, ulvo::text::display(added.error())));
  }
  auto xml = read(job.document);
  if (!xml) return tl::unexpected(xml.error());
  auto document = ulvo_testing::xml_document(platform::as_text(*xml));
  if (!document) return tl::unexpected(fmt::format("{}: {}", job.document, document.error()));
  ulvo::resources::HostStyles host;
  for (const std::string& path : job.sheets) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    host.append(platform::as_text(*bytes));
  }
  ulvo::style::cascade::Cascade cascade;
  cascade.set_font_bindings(text.bindings());
  ulvo::style::cascade::CascadeInputs inputs;
  inputs.host_sheets = host.sheets;
  inputs.fonts = &text;
  cascade.update_at(*document, inputs, 1, ulvo::style::cascade::Viewport{job.width, job.height});
  const auto base = ulvo::layout::base::build_base(*document, cascade.map(), &text, {}, nullptr, job.width, job.height);

  Picture picture;
  picture.width = static_cast<std::uint32_t>(std::ceil(job.width * job.scale));
  picture.height = static_cast<std::uint32_t>(std::ceil(job.height * job.scale));
  picture.pixels.assign(std::size_t{picture.width} * picture.height, 0);
  ulvo::paint::clip::MaskCache masks;
  ulvo::paint::paint_target(base.tree, nullptr, &text, picture.pixels, picture.width, picture.height, masks, nullptr,
                            job.scale, 0);
  return picture;
}

}  // namespace ulvo_shot
