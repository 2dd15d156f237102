#pragma once
// The renderer's fields, shared by its construction, queries and frame pipeline.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/support/memory.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/composition/plan.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/reuse.hpp"
#include "ulvo/paint/clip.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/surfaces/canvas.hpp"
#include "ulvo/surfaces/registry.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo {

// Everything a whole frame depends on: the layout's frame key (interaction state, open states,
// document, revision, viewport, pseudo-classes) and what the renderer adds to it.
struct RenderKey {
  layout::reuse::FrameKey frame;
  std::uint64_t resources = 0;
  std::uint32_t width = 0, height = 0;  // target, device pixels
  std::uint32_t scale_bits = 0;
  friend bool operator==(const RenderKey&, const RenderKey&) = default;
};

struct LastRender {
  RenderKey key;
  std::vector<style::StyleDiagnostic> diagnostics;
  float scale = 1;
};

struct CapturedSource {
  document::Document source;
  std::uint64_t document = 0;
  document::Revision revision;
};

struct Target {
  // Painted whole at once when made: in large pages where the system has them.
  std::vector<std::uint32_t, platform::memory::LargeBufferAllocator<std::uint32_t>> pixels;
  std::uint32_t width = 0, height = 0;
};

struct Renderer::State {
  input::InputState input;
  std::optional<FrameStamp> frame_stamp;
  style::cascade::Cascade cascade;
  text::TextSystem text;
  std::optional<LastRender> last_render;
  std::optional<caret::CaretPresentation> caret_presentation;
  std::optional<layout::base::PaintGeom> paint_geom;
  // The paint index of the last frame's tree over the base layout and paint_geom.
  std::optional<paint::PaintIndex> paint_index;
  std::optional<CapturedSource> captured_source;
  std::optional<std::pair<layout::reuse::LayoutKey, layout::base::BaseLayout>> base_layout;
  // The last frame's tree, as the input snapshot reads it.
  std::shared_ptr<const layout::LayoutTree> layout;
  // The last tree the second pass made (layout, unless a canvas-only frame copied it since), and
  // the one before it, whose storage the next second pass takes over once nothing else holds it.
  std::shared_ptr<layout::LayoutTree> layout_own;
  std::shared_ptr<layout::LayoutTree> retired_layout;
  resources::HostStyles host_styles;
  assets::ImageStore images;
  surfaces::registry::SurfaceRegistry surfaces = surfaces::registry::SurfaceRegistry::make();
  std::optional<Target> target;
  FrameReport last_report;
  surfaces::canvas::StoredViews canvas_views;
  paint::clip::MaskCache corner_masks;
  composition::State composition;
  std::uint64_t snapshot_serial = 0;
  std::uint64_t resource_generation = 0;
  float scale = 1;
  bool composing = false;
  bool last_composing = false;
  bool scale_changed = false;
  std::uint8_t layout_path = 0;
};

}  // namespace ulvo
