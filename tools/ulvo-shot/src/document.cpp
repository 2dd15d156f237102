// Documents through the renderer: one frame of the document at the viewport and scale.
#include "document.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/renderer.hpp"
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
  ulvo::Renderer renderer;
  for (const std::string& path : job.fonts) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    if (auto added = renderer.add_font(std::move(*bytes)); !added)
      return tl::unexpected(fmt::format("{}: {}", path, ulvo::text::display(added.error())));
  }
  auto xml = read(job.document);
  if (!xml) return tl::unexpected(xml.error());
  auto document = ulvo_testing::xml_document(platform::as_text(*xml));
  if (!document) return tl::unexpected(fmt::format("{}: {}", job.document, document.error()));
  for (const std::string& path : job.sheets) {
    auto bytes = read(path);
    if (!bytes) return tl::unexpected(bytes.error());
    renderer.add_stylesheet(platform::as_text(*bytes));
  }
  renderer.set_scale(job.scale);
  const auto width = static_cast<std::uint32_t>(std::ceil(job.width * job.scale));
  const auto height = static_cast<std::uint32_t>(std::ceil(job.height * job.scale));
  const ulvo::RenderOutput frame = renderer.render(*document, width, height);
  return Picture{frame.width, frame.height, {frame.pixels.begin(), frame.pixels.end()}};
}

}  // namespace ulvo_shot
