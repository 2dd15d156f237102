/*
 * Declares the Builder, whose methods turn document nodes into scene items and hand back a Result
 * that carries either the value or an Error. Transform, depth and viewport size travel down the
 * walk as arguments, while state that must outlast one call, such as the open references and the
 * marker context, sits in members. Code that builds nested content changes those members, visits
 * the children and then puts the old values back, so the order of save, visit and restore matters.
 * Errors are either returned, which stops the caller's work, or handed to diagnose, after which
 * the build goes on.
 */
#pragma once
// The state of one scene build and the walk over the SVG subtree.
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ulvo/svg/markers.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/scene_text.hpp"
#include "ulvo/svg/style.hpp"

namespace ulvo::svg::scene {

// What marker content takes from the shape that carries it: the paints for context-fill and
// context-stroke, their pattern contexts, and the shape's pointer-events.
struct MarkerContext {
  std::optional<resources::ResolvedPaint> fill;
  std::optional<resources::ResolvedPaint> stroke;
  std::optional<PatternContext> fill_pattern;
  std::optional<PatternContext> stroke_pattern;
  std::string pointer_events;
};

template <class T>
using R = platform::Result<T, Error>;
using Items = std::vector<Item>;

class Builder {
 public:
  // The document, styles, limits, scene and images are held by reference and the text system by
  // raw pointer, so they must outlive the builder. Only ids is moved in and owned.
  Builder(const document::Document& document, const ::ulvo::style::StyleMap& styles, const SvgLimits& limits,
          Scene& scene, ::ulvo::text::TextSystem* text_system, const ImageAssets& images,
          std::map<std::string, NodeId, std::less<>> ids)
      : doc(document), styles(styles), limits(limits), scene(scene), text_system(text_system), images(images),
        ids(std::move(ids)) {}

  // parent is the transform in force above the node, and vw and vh are the viewport that lengths
  // inside resolve against. Marker content passes the marker's style as instance and the carrying
  // draw's owner as owner, so that the content stays tied to the shape and not to the marker
  // element.
  R<Items> visit(NodeId node, const Affine& parent, std::uint64_t depth, bool root,
                 const ::ulvo::style::ComputedStyle* instance, NodeId owner, double vw, double vh);
  Geometry item_geometry(const Items& items) const;
  Geometry item_stroke(const Items& items) const;
  // The node's entry in the scene's geometry map from its items under m.
  void register_geometry(NodeId node, const Items& items, const Affine& m);

  // Shapes, strokes and clips.
  R<std::optional<Geometry>> shape(NodeId node, const ::ulvo::style::ComputedStyle& style, double vw, double vh);
  R<Item> draw_geometry(NodeId node, Geometry user, const ::ulvo::style::ComputedStyle& style,
                        const Affine& m, std::uint64_t depth, bool instantiated, double vw, double vh, NodeId owner,
                        const Geometry* reference);
  // items is the content to be clipped and m the transform it was built under. marker_instance
  // passes its finished content with the same matrix its children were visited with, so the
  // content has to be built first.
  R<ClipPath> clip(std::string_view id, const Items& items, const Affine& m, std::uint64_t depth, double vw,
                   double vh);
  R<void> clip_child(NodeId node, const Affine& m, std::uint64_t depth, std::vector<ClipShape>& shapes, double vw,
                     double vh);
  R<std::optional<resources::ResolvedPaint>> context_paint(NodeId node,
                                                           R<std::optional<resources::ResolvedPaint>> resolved,
                                                           const style::Paint& paint, style::Color current);

  // Paint servers.
  R<std::optional<resources::ResolvedPaint>> shader(const style::Paint& paint, style::Color current,
                                                    const Geometry& geometry, const Affine& m, double vw, double vh);
  bool is_pattern(const style::Paint& paint) const;
  R<std::optional<Items>> pattern_paint(const PatternContext& ctx, const Draw& draw, std::uint64_t depth);

  // Markers.
  // user: the draw's geometry with its command ends.
  R<Items> build_markers(const Draw& draw, const Geometry& user, std::uint64_t depth, double vw, double vh);
  // scene_placement is null unless the draw has a non-scaling stroke. When given, and when the
  // marker is sized in stroke widths, it replaces placement and the draw's transform is left out.
  R<Items> marker_instance(std::string_view id, const Draw& draw, const markers::Placement& placement,
                           const markers::Placement* scene_placement, std::uint64_t depth, double vw, double vh);

  // Images: none when nothing is to be drawn.
  R<std::optional<images::ImagePaint>> image_paint(NodeId node, NodeId owner, const Affine& m, double font_size,
                                                   double vw, double vh);

  // Text.
  R<Items> text_items(NodeId node, const ::ulvo::style::ComputedStyle& style, const Affine& m, std::uint64_t depth,
                      bool content, NodeId owner, double vw, double vh);
  R<void> text_pieces(NodeId node, const ::ulvo::style::ComputedStyle& style, std::vector<NodeId>& path,
                      std::vector<text::Piece>& pieces, std::uint64_t depth, text::Scopes& scopes, double vw,
                      double vh, double rotation, double shift);
  struct TextOut {
    Items items;
    std::shared_ptr<const text::TextTree> tree;
  };
  R<TextOut> text_tree_items(NodeId node, const ::ulvo::style::ComputedStyle& style,
                             const std::vector<text::Piece>& pieces, const std::vector<Geometry>& geometries,
                             std::size_t& cursor, double vw, double vh, const Affine& m, std::uint64_t depth,
                             bool content, NodeId owner, bool top);
  ::ulvo::style::ComputedStyle text_style_copy(NodeId node, const ::ulvo::style::ComputedStyle& style) const;

  // Masks.
  R<MaskLayer> mask_instance(std::string_view id, const Items& items, const Affine& m, double vw, double vh,
                             NodeId owner, std::uint64_t depth);

  const document::Document& doc;
  const ::ulvo::style::StyleMap& styles;
  const SvgLimits& limits;
  Scene& scene;
  ::ulvo::text::TextSystem* text_system;
  // An entry may hold a null image. image_paint treats that like a key that is not there.
  const ImageAssets& images;
  // The transparent std::less<> lets a string_view be looked up without first building a
  // std::string.
  std::map<std::string, NodeId, std::less<>> ids;
  // The references being expanded now, innermost last. marker_instance compares the size with
  // max_reference_depth before it pushes, so with a limit of 2 a third nested reference is
  // refused. Each push there is matched by a pop, also when the content fails.
  std::vector<NodeId> refs;
  std::uint64_t pattern_cells = 0;
  std::uint64_t work = 0;
  std::uint64_t text_bytes = 0;
  // marker_instance saves this and puts it back after the content is built, so a change made by a
  // nested visit does not leak into the shapes that follow.
  bool resource_content = false;
  // Set while marker content is built. A nested marker replaces it for its own content and then
  // brings the outer value back.
  std::optional<MarkerContext> marker_context;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> family_names;

  // A set marker_context is enough on its own, so this is true in marker content even while
  // resource_content is false.
  bool in_resource() const { return resource_content || marker_context.has_value(); }

 private:
  const ::ulvo::style::ComputedStyle& style_of(NodeId node) const;
  const document::Element* element(NodeId node) const;
  std::optional<NodeId> lookup(std::string_view id) const;
  // Callers pass the attribute's default as fallback, such as "3" for markerWidth, and so parse
  // the result without a separate case for an absent attribute.
  std::string_view attr(NodeId node, std::string_view name, std::string_view fallback) const;
  // For problems that cost one item and not the whole scene: build_markers goes on to the next
  // vertex after the call, and image_paint returns no image. build_markers returns limit errors
  // instead of passing them here.
  void diagnose(const Error& e, NodeId node);
  R<Items> build_element(NodeId node, const document::Element& el, const ::ulvo::style::ComputedStyle& style,
                         const Affine& parent, std::uint64_t depth, bool root,
                         const ::ulvo::style::ComputedStyle* instance, NodeId owner, double vw, double vh);
  // m is a non-const reference, unlike the parent transform of build_element, so the call can
  // change the caller's matrix.
  R<Items> use(NodeId node, const ::ulvo::style::ComputedStyle& style, Affine& m, std::uint64_t depth,
               const ::ulvo::style::ComputedStyle* instance, NodeId owner, double vw, double vh);
  R<std::vector<NodeId>> chain(NodeId start, bool gradient);
  R<std::optional<resources::ResolvedPaint>> gradient(const std::vector<NodeId>& chain, NodeId referred,
                                                      const Geometry& geometry, const Affine& m, double vw,
                                                      double vh);

  // Gradients resolved in this build, by referred element, frame and viewport.
  using GradientCacheKey = std::tuple<std::uint64_t, double, double, double, double, double, double, double, double,
                                      double, double, double, double, bool>;
  // The mapped type is the whole Result, so an error or an empty paint can be kept as well as a
  // resolved one. The doubles of the key compare exactly: frames that differ in the last bit are
  // separate entries, and a NaN would break the ordering the map needs.
  std::map<GradientCacheKey, R<std::optional<resources::ResolvedPaint>>> gradients_;
};

}  // namespace ulvo::svg::scene
