// A frame for the GPU presenter: the whole frame pipeline with the software paint step left out,
// then the frame painted into a composition plan.
#include "state.hpp"
#include "ulvo/composition/builder.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/frame.hpp"

namespace ulvo {

platform::Result<composition::CompositionPlan, composition::Error> Renderer::render_composition(
    const document::Document& document, std::uint32_t width, std::uint32_t height) {
  State& s = *s_;
  if (auto admitted = s.composition.admit(width, height); !admitted) return platform::unexpected(admitted.error());

  s.composing = true;
  RenderOutput frame = render(document, width, height);
  s.composing = false;

  // The frame just rendered is this document's current one.
  PEL_ASSERT(s.frame_stamp && s.last_render && s.base_layout && s.paint_geom);
  PEL_ASSERT(s.last_render->key.frame.document == document.instance() &&
             s.frame_stamp->revision == document.revision().value);

  // A plan always holds the whole frame: it replaces the last one rather than patching it.
  composition::Builder builder(s.composition);
  const paint::FrameSource source{s.base_layout->second, *s.paint_geom, s.paint_index ? &*s.paint_index : nullptr};
  const paint::PaintStats painted = paint::paint_target(*frame.layout, &source, &s.text, {}, width, height,
                                                        s.corner_masks, nullptr, s.scale, 0, &builder);
  s.last_report.painted_a = painted.pixels;
  s.last_report.painted_b = painted.glyphs;
  s.last_report.painted_c = painted.shadow_bands;
  s.last_report.painted_d = painted.prewarmed;

  composition::FrameInfo info{std::move(frame.diagnostics), renderer_id(), s.frame_stamp->serial, document.instance(),
                              document.revision().value};
  return s.composition.finish(std::move(builder), std::move(info), width, height);
}

}  // namespace ulvo
