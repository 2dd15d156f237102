#pragma once
// A document (XML) with host stylesheets and fonts, laid out at a viewport and painted.
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "fixtures.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/renderer.hpp"

namespace ulvo_shot {

struct DocumentJob {
  std::string document;
  std::optional<std::string> xml;  // the document's text instead of the file
  std::vector<std::string> sheets;
  std::vector<std::string> fonts;
  std::vector<std::pair<std::string, std::string>> images;  // src name, PNG or JPEG file
  float width = 800;  // viewport, CSS pixels
  float height = 600;
  float scale = 1;
  bool composition = false;  // drawn through a composition plan and the presenter on the CPU compositor
};

tl::expected<Picture, std::string> draw_document(const DocumentJob& job);

// The job's fonts, images and sheets given to the renderer, its scale set, and its document read;
// the target size in device pixels.
tl::expected<ulvo::document::Document, std::string> prepare(const DocumentJob& job, ulvo::Renderer& renderer);
std::uint32_t device_width(const DocumentJob& job);
std::uint32_t device_height(const DocumentJob& job);

// The document laid out and painted under an interaction state: the directives of a state file
// (ulvo_testing/state_file.hpp), then, with `open`, the drop-down select of that id open with its
// option `highlight` highlighted (the interaction state that input would hand layout after a click
// on it).
struct OpenJob {
  std::string id;
  std::uint64_t highlight = 0;
};
tl::expected<Picture, std::string> draw_open(const DocumentJob& job, const std::optional<std::string>& state_file,
                                             const std::optional<OpenJob>& open);

// A scripted change from the job's document to a second one (which may be the same file) with
// scroll offsets for elements by id.
struct ChangeJob {
  std::string next;
  std::vector<std::pair<std::string, std::pair<float, float>>> scrolls;  // element id, offset
};

// The first frame painted whole, then brought up to the second by scroll blits or damage
// rectangles (the way a renderer repaints), with each repainted rectangle outlined. report: the
// path taken, the rectangles and the painter's statistics, one per line.
tl::expected<Picture, std::string> draw_damage(const DocumentJob& job, const ChangeJob& change, std::string* report);

}  // namespace ulvo_shot
