#pragma once
// The box builder: the styled document turned into engine nodes, entries (future boxes) and
// inline contents.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo/assets/image_store.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/layout/engine.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/assets.hpp"
#include "ulvo/text/inline.hpp"

namespace ulvo::layout {

enum class Level : std::uint8_t { None, Inline, Atomic, Block, TopLayer };

struct Pos {
  enum class Kind : std::uint8_t { Box, Inline, TopLayer, Atomic };
  Kind kind = Kind::Box;
  std::size_t node = 0;     // Box, TopLayer, Atomic: the engine node
  std::size_t content = 0;  // Inline, Atomic
  std::size_t item = 0;     // Inline: the inline box; Atomic: the atomic item
};

struct Entry {
  std::optional<std::size_t> parent;
  Pos pos;
  std::uint8_t control = 0;
  bool flag = false;
  std::uint32_t value = 0;
  document::NodeId node;
  std::size_t end = 0;
  std::uint8_t pseudo = 2;
};

struct Scroller {
  std::size_t entry = 0;
  std::size_t node = 0;
  style::Overflow overflow_x = style::Overflow::Visible;
  style::Overflow overflow_y = style::Overflow::Visible;
  bool forced_horizontal = false;
  bool forced_vertical = false;
};

struct Atomic {
  std::size_t node = 0;
  std::size_t content = 0;
  std::size_t atomic = 0;
};

// The entry an absolutely positioned entry is placed against, walking up from its parent: the
// nearest positioned block box, the root, or an atomic or top-layer box.
std::optional<std::size_t> containing_block(const std::vector<Entry>& entries, const style::StyleMap& styles,
                                            std::optional<std::size_t> parent);
// A used line height without a text system: normal 1.2 em, a length, or a factor of the size.
float style_line_height(const style::ComputedStyle& style);
// The natural size of a measured control (kinds 1, 2, 3, 6, 7).
std::pair<float, float> control_size(const document::Document& doc, text::TextSystem* text, document::NodeId node,
                                     const style::ComputedStyle& style, std::uint8_t kind);

// One run of inline-level children made into an inline content, with what it takes to make
// it again.
struct Run {
  std::size_t first_entry = 0;  // the first entry made inside it (its content's `entry` is its block's)
  std::uint32_t items = 0;      // its children: `run_items[items, items + count)`
  std::uint32_t count = 0;
  bool underline = false;
  bool first_line = false;
};

// What the builder makes.
struct Built {
  engine::Tree tree;
  std::vector<Entry> entries;
  std::vector<text::inline_::InlineContent> inlines;
  std::vector<std::size_t> run_leaves;
  std::vector<Run> runs;  // per content
  std::vector<document::NodeId> run_items;
  std::vector<Atomic> atomics;
  std::vector<std::pair<std::size_t, std::uint8_t>> controls;
  std::vector<std::pair<std::size_t, std::shared_ptr<const assets::Image>>> images;
  std::vector<std::pair<std::size_t, std::shared_ptr<const svg::assets::SvgAsset>>> svg_images;
  std::vector<Scroller> scrollers;
  std::vector<std::pair<std::size_t, std::size_t>> top_layer;  // (entry, engine node)
  IdMap<document::NodeId> anchors;                             // popup → anchor
};

class Builder : public Built {
 public:
  Builder(const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
          const IdMap<bool>& details_open, const assets::ImageStore* images);
  // Leaves the storage of the emptied content list to the next builder of this thread, as a
  // large engine tree leaves its tables (`engine::Tree::reserve`).
  void leave_inlines();
  // A builder that only makes runs again (`rebuild_run`): no calc registry, no popup anchors.
  struct ForRuns {};
  Builder(const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
          const IdMap<bool>& details_open, const assets::ImageStore* images, ForRuns);

  // Makes a kept run again, as the one content of `inlines`, with its entries numbered as the
  // kept ones were (`parent`: the entry of its block; `kept`: the kept pass's entries). The atomic inline boxes and top-layer
  // roots inside it keep what the kept pass made of them: their entries are copied, their
  // subtrees not built again. False when the run makes no content now, or when a box inside it
  // is not where the kept pass had it.
  bool rebuild_run(const Run& run, std::size_t parent, const std::vector<Entry>& kept,
                   const std::vector<document::NodeId>& items);
  // Entry `i` by its number, and how many entries are numbered. A run made again holds only the
  // entries from the run's first on (`entries` starts there) and its holder's.
  std::size_t entry_count() const { return base_ + entries.size(); }
  Entry& entry_at(std::size_t i) { return i < base_ ? holder_ : entries[i - base_]; }
  const Entry& entry_at(std::size_t i) const { return i < base_ ? holder_ : entries[i - base_]; }

  std::optional<std::size_t> build_block(document::NodeId node, std::optional<std::size_t> parent, bool is_root,
                                         bool underline);
  Level level(document::NodeId node, bool blockify) const;
  bool contains_block(document::NodeId node) const;
  // The children that take part in layout: all of them, or a closed details element's summary.
  std::span<const document::NodeId> layout_children(document::NodeId node) const;
  bool details_open(document::NodeId node) const;
  bool is_checked(document::NodeId node) const;
  // An open popup takes part only while its anchor is shown: not hidden in a closed details
  // element outside its summary.
  bool popup_anchor(document::NodeId popup) const;
  const style::ComputedStyle& style_of(document::NodeId node) const;

  const document::Document& doc;
  const style::StyleMap& styles;
  text::TextSystem* text;
  const IdMap<bool>& details;
  const assets::ImageStore* image_store;

 private:
  std::optional<std::size_t> build_run(std::size_t parent, const style::ComputedStyle& parent_style,
                                       const std::vector<document::NodeId>& items, bool underline, bool first_line);
  void build_inline(document::NodeId node, std::size_t index, std::size_t parent, std::optional<std::size_t> owner,
                    bool underline);
  void build_text(const std::string& source, std::size_t index, std::size_t parent, std::optional<std::size_t> owner,
                  bool underline, document::NodeId node);
  std::size_t build_generated(document::NodeId node, std::size_t parent, std::uint8_t pseudo,
                              const style::ComputedStyle& style);
  void build_top_layer(document::NodeId node, std::size_t parent);
  std::size_t push(Entry entry);
  // While a run is made again: the kept entries of the atomic or top-layer box `node` that come
  // next, copied; its engine node, or none when the kept pass has another box there.
  std::optional<std::size_t> keep_subtree(document::NodeId node, Pos::Kind kind);
  std::size_t font_index(text::inline_::InlineContent& content, const style::ComputedStyle& style,
                         float* ascent = nullptr, float* descent = nullptr);

  // The font of a style, from the last few styles asked about (texts of one element ask in turn).
  const std::optional<text::inline_::StyleFont>& style_font(const style::ComputedStyle& style);
  // A computed style converted for the engine, shared with every box of this pass whose style
  // converts to the same record (most elements of a page take one of a few), its calc() values
  // registered in the tree when it is new.
  std::shared_ptr<const bl::Style> engine_style(const style::ComputedStyle& style);

  std::string text_scratch_;  // a text node's text as shown, while it is made
  // Lists of a block's pending inline children, kept for the next block once one is done (a
  // block inside an inline-level child takes another list while its parent's is in use).
  std::vector<std::vector<document::NodeId>> spare_pending_;
  const std::vector<Entry>* kept_ = nullptr;  // while a run is made again
  std::size_t base_ = 0;  // while a run is made again: the number of its first entry
  Entry holder_;          // and the entry of the block that holds it
  bool kept_differs_ = false;
  struct FontMemo {
    const style::ComputedStyle* style = nullptr;
    std::optional<text::inline_::StyleFont> font;
  };
  std::array<FontMemo, 4> font_memo_;
  std::size_t font_memo_next_ = 0;
  std::unordered_map<std::size_t, std::vector<std::shared_ptr<const bl::Style>>> engine_styles_;  // by hash
};

}  // namespace ulvo::layout
