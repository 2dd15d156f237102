#pragma once
// Retained SVG scenes: the SVG subtree of a document, already cascaded, walked once into a flat
// list of draw records and a tree of items that groups them under clips, masks and opacity.
//
// `Scene::build_with_assets` never fails (problems become diagnostics), `rasterize` paints a
// scene into a new pixmap within the intermediate-memory budget, `pick_items` finds the owner
// of the topmost draw under a point, `visible_owners` lists the owners of visible draws. Two
// scenes compare equal field by field, which is how an unchanged picture is recognised.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/geom/affine.hpp"
#include "platform/geom/stroke.hpp"
#include "platform/raster2d/pixmap.hpp"
#include "platform/support/result.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/geometry.hpp"
#include "ulvo/svg/limits.hpp"
#include "ulvo/svg/resources.hpp"

namespace ulvo::text {
class TextSystem;
}
namespace ulvo::svg::scene {
namespace text {
struct TextTree;
}

using document::NodeId;
using geometry::Affine;
using geometry::Geometry;

struct Diagnostic {
  std::string code;
  std::string detail;
  NodeId node;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct ClipShape {
  Geometry geometry;  // scene coordinates
  bool even_odd = false;
  friend bool operator==(const ClipShape&, const ClipShape&) = default;
};

// The union of the shapes; no shapes clips everything away.
struct ClipPath {
  std::optional<NodeId> node;  // the clipPath element; none for a viewport or tile clip
  std::vector<ClipShape> shapes;
  friend bool operator==(const ClipPath&, const ClipPath&) = default;
};

struct Item;
class Scene;

struct MaskLayer {
  ClipPath region;
  std::vector<Item> content;
  NodeId mask;
  bool luminance = true;  // false: alpha
  friend bool operator==(const MaskLayer& a, const MaskLayer& b);
};

struct Group {
  std::optional<ClipPath> clip;
  std::shared_ptr<const MaskLayer> mask;  // null: none
  std::vector<Item> children;
  float opacity = 1;
  friend bool operator==(const Group& a, const Group& b);
};

struct DrawRef {
  std::size_t index = 0;
  friend bool operator==(const DrawRef&, const DrawRef&) = default;
};

struct Embedded {
  std::shared_ptr<const Scene> scene;
  Affine transform;
  NodeId owner;
  friend bool operator==(const Embedded& a, const Embedded& b);
};

// The items of one text element and its retained text tree (ulvo/svg/scene_text.hpp).
struct TextItem {
  std::vector<Item> children;
  std::shared_ptr<const text::TextTree> tree;
  friend bool operator==(const TextItem& a, const TextItem& b);
};

struct Item {
  std::variant<Group, DrawRef, Embedded, TextItem> kind;
  friend bool operator==(const Item& a, const Item& b);
};

// One element's geometry, kept as the draws it is made of and derived from them on demand: a
// shape's own draw, or for a group, use, text or viewport the draws of its items in item order,
// depth first, as runs of consecutive indices into the scene's draws.
struct NodeGeometry {
  struct Run {
    std::size_t begin = 0, end = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };
  std::vector<Run> draws;
  Affine transform;   // user space to scene
  bool shape = false; // one draw, whose user-space geometry is the element's own
  friend bool operator==(const NodeGeometry&, const NodeGeometry&) = default;

  // The element's geometry in its own user space (for a group, the fill geometry mapped back
  // by the inverse transform; empty when that is not invertible).
  Geometry geometry(const Scene& scene) const;
  // The fill geometries (stroke outlines) of the draws, concatenated, in scene coordinates.
  Geometry fill_geometry(const Scene& scene) const;
  Geometry stroke_geometry(const Scene& scene) const;
};

// How a draw's outline is stroked: the pen, and whether it strokes the scene-space geometry
// (a non-scaling stroke) rather than the user-space one.
struct Pen {
  platform::geom::Stroke stroke;
  bool non_scaling = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct PatternContext {
  std::optional<geometry::Bounds> bbox;  // user space; none for an empty geometry
  std::string id;
  Affine transform;
  double viewport_width = 0;
  double viewport_height = 0;
  double font_size = 16;
  friend bool operator==(const PatternContext&, const PatternContext&) = default;
};

namespace images {
// A decoded image placed by an affine map from its pixel grid to scene coordinates.
struct ImagePaint {
  std::shared_ptr<const ::ulvo::assets::Image> image;
  Affine placement;
  friend bool operator==(const ImagePaint& a, const ImagePaint& b);
};
}  // namespace images

// An optional value held on the heap, so that the rare parts of a draw take one pointer's room
// where they are absent. Copies are deep; equality compares the values.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) noexcept {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(std::optional<T> value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  explicit operator bool() const noexcept { return value_ != nullptr; }
  bool has_value() const noexcept { return value_ != nullptr; }
  const T& operator*() const noexcept { return *value_; }
  T& operator*() noexcept { return *value_; }
  const T* operator->() const noexcept { return value_.get(); }
  T* operator->() noexcept { return value_.get(); }
  // The value, or null.
  const T* get() const noexcept { return value_.get(); }
  std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.value_ ? b.value_ && *a.value_ == *b.value_ : !b.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

struct Draw {
  // The rare parts (images, pattern paints) are boxed.
  Boxed<images::ImagePaint> image;  // image elements only
  Boxed<PatternContext> fill_pattern_context;
  Boxed<PatternContext> stroke_pattern_context;
  // The shape in user space, the one geometry a draw keeps (packed): its scene-space fill and
  // its stroke outline are derived from it, the transform and the pen when they are needed.
  geometry::PackedPath geometry;
  Affine transform;         // user space to scene
  std::optional<Pen> pen;   // none: no stroke outline (a width of 0, or an image)
  // Scene coordinates: everything the fill and the stroke outline cover lies inside (none for
  // an empty geometry); painting skips draws whose ink misses the target.
  std::optional<geometry::Bounds> ink;
  // The element's computed style: the cascade's own record where the draw has the element's
  // style (styles are never changed once made), a record of its own for instances and marker
  // content; never null.
  ::ulvo::style::SharedStyle style = default_style();
  std::vector<Item> markers;
  Boxed<std::vector<Item>> fill_pattern_items;
  Boxed<std::vector<Item>> stroke_pattern_items;
  std::optional<resources::ResolvedPaint> fill_paint;
  std::optional<resources::ResolvedPaint> stroke_paint;
  NodeId owner;
  bool shape = false;
  friend bool operator==(const Draw& a, const Draw& b);

  // The initial style, shared and never freed.
  static ::ulvo::style::SharedStyle default_style();

  // The shape in user space, unpacked.
  Geometry user_geometry() const;
  // The shape in scene coordinates.
  Geometry fill_geometry() const;
  // The stroke outline in scene coordinates; empty without a pen or when nothing is stroked.
  Geometry stroke_geometry() const;
};

// Decoded images by name: the image store's rasters (`ImageStore::rasters`) serve as they are.
using ImageAssets = std::map<std::string, std::shared_ptr<const ::ulvo::assets::Image>, std::less<>>;

class Scene {
 public:
  std::vector<Diagnostic> diagnostics;
  std::vector<Draw> draws;
  std::vector<Item> items;
  NodeId root;
  double width = 0;
  double height = 0;
  std::map<NodeId, NodeGeometry> geometry;
  std::set<NodeId> text_without_font;
  std::set<NodeId> text_missing_glyphs;

  friend bool operator==(const Scene&, const Scene&) = default;

  // The bytes the scene holds: its records and their geometry, items, node geometry and
  // diagnostics (the computed styles, shared with the cascade's map or with the instance they
  // were made for, and embedded scenes not counted).
  std::size_t retained_bytes() const;

  static Scene build_with_assets(const document::Document& document, const ::ulvo::style::StyleMap& styles,
                                 NodeId root, const SvgLimits& limits, ::ulvo::text::TextSystem* text_system,
                                 const ImageAssets& images, double width, double height);

  // Paints the scene into a new width × height pixmap: a scene point p lands at
  // p × scale − offset; the result is then scaled by opacity when below 1.
  static platform::Result<platform::raster2d::Pixmap, Error> rasterize(const Scene& scene, std::uint32_t width,
                                                                        std::uint32_t height,
                                                                        const SvgLimits& limits, float scale,
                                                                        double offset_x, double offset_y,
                                                                        float opacity);
  // Paints items onto target under transform, taking intermediate memory from budget.
  static platform::Result<void, Error> paint_items(const Scene& scene, const std::vector<Item>& items,
                                                   platform::raster2d::Pixmap& target, const Affine& transform,
                                                   std::uint64_t& budget);
  // The owner of the topmost draw under (x, y) in scene coordinates.
  static std::optional<NodeId> pick_items(const Scene& scene, const std::vector<Item>& items, double x, double y);
  static std::vector<NodeId> visible_owners(const Scene& scene);
};

}  // namespace ulvo::svg::scene
