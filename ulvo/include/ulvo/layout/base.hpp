#pragma once
// The first layout pass: the styled document built into engine nodes and inline contents,
// laid out until the sizes that depend on each other settle, and turned into the base tree
// with absolute, unscrolled geometry plus what the second pass needs.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ulvo/layout/tree.hpp"
#include "ulvo/text/inline.hpp"

namespace ulvo::document {
class Document;
}
namespace ulvo::style {
struct StyleMap;
}
namespace ulvo::text {
class TextSystem;
}
namespace ulvo::assets {
class ImageStore;
}

namespace ulvo::layout::base {

// What a first pass keeps so that a later one can lay the same boxes out again in place: the
// builder's records and the engine nodes with their caches. A copy of a base layout keeps none
// of it (the copy is laid out anew).
struct Kept;
class KeptPass {
 public:
  KeptPass();
  explicit KeptPass(std::unique_ptr<Kept> kept);
  KeptPass(const KeptPass&);
  KeptPass& operator=(const KeptPass&);
  KeptPass(KeptPass&&) noexcept;
  KeptPass& operator=(KeptPass&&) noexcept;
  ~KeptPass();

  Kept* get() const { return kept_.get(); }

 private:
  std::unique_ptr<Kept> kept_;
};

// One finished inline content, kept for restyling and for giving its shaped text back.
struct Context {
  std::optional<std::size_t> text_box;
  text::inline_::InlineContent content;
  Rect rect;
};

struct BaseLayout {
  LayoutTree tree;
  std::vector<BoxInfo> infos;
  std::vector<Context> contexts;
  std::vector<std::pair<std::size_t, std::uint8_t>> fields;  // (box, control kind) to finish
  std::vector<std::array<float, 4>> paddings;                // per box: top, right, bottom, left
  std::vector<std::size_t> canvas_svg;  // the boxes of canvas elements and svg roots, in order
  std::vector<std::size_t> controls;    // the boxes of ranges, checkboxes, radios and drop-downs, in order
  IdMap<std::array<std::optional<std::string>, 4>> field_attrs;  // "type", "size", "cols", "rows"
  float width = 0;
  float height = 0;
  std::uint64_t doc_stamp = 0;
  std::uint64_t doc_revision = 0;
  KeptPass kept;
  // Why the document was not laid out (no boxes at all); empty when it was.
  std::string refusal;

  static BaseLayout empty(float width, float height);
};

// The style a node shows for a pseudo-element (0 ::before, 1 ::after, 2 itself): the
// pseudo style when present, else the node's, else the shared default.
const style::ComputedStyle& generated_style(const style::StyleMap& styles, document::NodeId node, std::uint8_t pseudo);
// The same style as the cascade shares it (a pseudo style shares its element's); null for the
// shared default.
style::SharedStyle generated_shared(const style::StyleMap& styles, document::NodeId node, std::uint8_t pseudo);

// The colour (red in the lowest byte) and the underline flag of the text of box `index`.
std::pair<std::uint32_t, bool> text_paint(const std::vector<BoxInfo>& infos, const style::StyleMap& styles,
                                          std::size_t index);

// Elements nested deeper than this are not laid out: the first pass refuses the whole document
// (an empty layout and its `refusal`), where every later stage would otherwise recurse that deep.
inline constexpr std::size_t MAX_NESTING = 512;

// The first pass. `details_open` holds the user's open overrides of details elements.
BaseLayout build_base(const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
                      const IdMap<bool>& details_open, const assets::ImageStore* images, float width, float height);

// The first pass again, in place, after the texts of the given text nodes or the viewport
// changed and nothing else did since `base` was made: no style, attribute or child, and the
// same open details and images. Only the runs of text that hold those nodes are made again; the
// kept engine nodes lay everything out again from their caches, and text that only moved is
// moved; a text the first pass does not read (hidden, or inside a control or an SVG subtree)
// changes nothing. The result is the one `build_base` gives. False, with `base` as it was, when
// the change is not one it can take (a text of a block that made no run of it, a run that makes
// no text any more or makes some again, nothing kept); the caller then builds the base layout
// anew.
bool relayout(BaseLayout& base, const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
              const IdMap<bool>& details_open, const assets::ImageStore* images, float width, float height,
              std::span<const document::NodeId> texts);

}  // namespace ulvo::layout::base

namespace ulvo::layout::lists {

// The element shows a marker: a list-item `li` child of a `ul` or `ol` with a marker type.
bool marker_enabled(const document::Document& doc, document::NodeId node, const style::ComputedStyle& style);
// A decimal integer with optional sign, surrounded by ASCII whitespace only.
std::optional<std::int64_t> integer(std::string_view text);

}  // namespace ulvo::layout::lists
