#pragma once
// The cascade: the document and its stylesheets turned into one computed style per element, kept
// up to date incrementally as the document changes.
//
// Declarations come from five origins, ranked Builtin < Host < Presentation < Document <
// StyleAttribute; within an origin the higher specificity wins, then the later rule. Font and
// direction settle in a first pass, so that em units of the other declarations resolve against
// the element's own font size. Elements outside the SVG namespace may get ::before and ::after
// styles. `Cascade::update_at` restyles only the subtrees that the document's change log and
// the pseudo-class flags name, and everything when the log cannot tell.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ulvo/css/sheet.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/id_table.hpp"
#include "ulvo/pseudo.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/style/custom.hpp"
#include "ulvo/style/diagnostic.hpp"
#include "ulvo/style/font_registry.hpp"
#include "ulvo/style/parse.hpp"

namespace ulvo::style {

// The cascade's result: every styled element's computed style and the document's diagnostics.
struct StyleMap {
  // Sorted by document order of their elements; diagnostics of no element come last.
  std::vector<StyleDiagnostic> diagnostics;
  // Every element reachable from the root; text nodes have no entry. A style is shared with what
  // was made from it and never changed: a restyle stores a new one. Elements whose styles came
  // out equal in one restyle (the same rules under equal inherited values) may share one.
  document::IdTable<SharedStyle> styles;

  // The node's style; null for text nodes, unstyled nodes and an empty map (callers then use
  // `ComputedStyle::shared_default()`).
  const ComputedStyle* get(document::NodeId node) const;
  // The same style as shared; null where `get` gives null.
  const SharedStyle* shared(document::NodeId node) const;
};

// A style computed again from kept SVG declarations under another parent (the SVG scene's
// instances): the initial style inheriting from `parent`, the declarations applied in order
// (CSS-wide keywords through `svg::style::global`, errors dropped), the list kept, then finished.
// A registry whose bindings are all absent counts as none.
ComputedStyle svg_instance(const std::vector<parse::Declaration>& declarations, const ComputedStyle& parent,
                           const FontRegistry* text_system);

}  // namespace ulvo::style

namespace ulvo::style::cascade {

enum class Origin : std::uint8_t { Builtin = 0, Host = 1, Presentation = 2, Document = 3, StyleAttribute = 4 };

// What `apply_declaration` is told about the element.
using StyleEnv = parse::ApplyContext;

using Viewport = std::pair<float, float>;  // width and height in CSS pixels

struct CascadeInputs {
  std::span<const css::StyleSheet> host_sheets;  // in the order added
  pseudo::PseudoMap pseudo;                      // the interaction flags of this frame
  const FontRegistry* fonts = nullptr;           // the registered fonts; null for none
};

struct StyleUpdate {
  std::vector<document::NodeId> changed;  // new or different styles, in no particular order
  std::size_t computed = 0;               // elements computed in this update
  bool diagnostics_changed = false;       // `StyleMap::diagnostics` was rebuilt
  std::optional<std::uint8_t> change;     // the largest change class; none when nothing changed

  friend bool operator==(const StyleUpdate&, const StyleUpdate&) = default;
};

// The built-in stylesheet, parsed on first use (its diagnostics are dropped).
const css::StyleSheet& ua_sheet();
// Its text: twenty rules, one a line.
std::string_view ua_sheet_text();

struct RuleIndex;

// The sheets every element is matched against, in cascade order: the built-in sheet, the host
// sheets, the document sheets; with an index of their rules by the subject's id, class and type
// and the media verdicts for one viewport.
class Sources {
 public:
  struct Entry {
    Origin origin;
    const css::StyleSheet* sheet;
  };

  Sources(std::span<const css::StyleSheet> document_sheets, std::span<const css::StyleSheet> host_sheets,
          std::optional<Viewport> viewport);
  ~Sources();
  Sources(Sources&&) noexcept;
  Sources& operator=(Sources&&) noexcept;

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  const RuleIndex& index() const noexcept { return *index_; }
  // Some selector has a "+" or "~" combinator.
  bool sibling_combinators() const noexcept;
  // Still describes these sheets (same sheets, same rule counts) and this viewport.
  bool describes(std::span<const css::StyleSheet> document_sheets, std::span<const css::StyleSheet> host_sheets,
                 std::optional<Viewport> viewport) const;

 private:
  std::vector<Entry> entries_;
  std::vector<std::pair<const css::Rule*, std::size_t>> shape_;  // first rule and rule count per sheet
  std::optional<Viewport> viewport_;
  std::unique_ptr<RuleIndex> index_;
};

// The builtin sheet with Builtin, then the host sheets with Host, then the document sheets with
// Document, indexed for the viewport (rules inside media blocks never apply without one).
Sources sources(std::span<const css::StyleSheet> document_sheets, std::span<const css::StyleSheet> host_sheets,
                std::optional<Viewport> viewport);

using SharedCustoms = std::shared_ptr<const custom::Customs>;

struct Computed {
  ComputedStyle style;
  SharedCustoms customs;
};

// One element's style (no `generated`), or the style of its ::before or ::after box; nothing for
// a node that is not a live element. Diagnostics go to `diagnostics`, on `node`.
std::optional<Computed> compute_element_kind(const Sources& sources, const css::selector::MatchContext& context,
                                             const StyleEnv& env, document::NodeId node, const ComputedStyle* parent,
                                             const SharedCustoms& parent_customs,
                                             std::vector<StyleDiagnostic>& diagnostics,
                                             std::optional<css::selector::PseudoElement> generated);

// The children of the node's parent after it, text nodes included; empty without a parent.
std::vector<document::NodeId> following_siblings(const document::Document& document, document::NodeId node);
// Sorted by (number of ancestors, id), duplicates removed: each root comes before the roots
// inside its subtree.
void sort_roots(const document::Document& document, std::vector<document::NodeId>& roots);

struct StyledAt {
  std::uint64_t instance = 0;
  document::Revision revision;
  std::size_t generation = 0;

  friend bool operator==(const StyledAt&, const StyledAt&) = default;
};

struct MatchCache;

class Cascade {
 public:
  Cascade();
  ~Cascade();
  Cascade(Cascade&&) noexcept;
  Cascade& operator=(Cascade&&) noexcept;

  // Brings the styles up to date with the document, the host sheets (whose `generation` the
  // caller changes whenever they change), the pseudo-class flags and the viewport.
  StyleUpdate update_at(const document::Document& document, const CascadeInputs& inputs, std::size_t generation,
                        std::optional<Viewport> viewport);
  // Different bindings make the next update a full restyle.
  void set_font_bindings(const FontBindingNames& bindings);

  // The two restyles behind `update_at`.
  StyleUpdate full(const document::Document& document, const CascadeInputs& inputs);
  StyleUpdate partial(const document::Document& document, const CascadeInputs& inputs,
                      std::vector<document::NodeId> roots, bool prune);
  // The nodes whose flags differ from the kept ones (and their following siblings when sibling
  // combinators are in use), sorted; none when focus or focus-visible changed anywhere.
  std::optional<std::vector<document::NodeId>> pseudo_roots(const document::Document& document,
                                                            const pseudo::PseudoMap& flags) const;
  // Rebuilds `map().diagnostics` from the sheet diagnostics and the per-node lists.
  void merge_diagnostics(const document::Document& document);

  const StyleMap& map() const noexcept { return map_; }
  const std::optional<StyledAt>& styled_at() const noexcept { return styled_at_; }
  const std::vector<css::StyleSheet>& sheets() const noexcept { return sheets_; }
  const std::vector<StyleDiagnostic>& sheet_diagnostics() const noexcept { return sheet_diagnostics_; }
  const document::IdTable<SharedCustoms>& customs() const noexcept { return customs_; }
  const document::IdMap<std::vector<StyleDiagnostic>>& node_diagnostics() const noexcept { return node_diagnostics_; }
  const pseudo::PseudoMap& pseudo() const noexcept { return pseudo_; }
  const FontBindingNames& bindings() const noexcept { return bindings_; }
  const std::optional<Viewport>& viewport() const noexcept { return viewport_; }
  bool sibling_combinators() const noexcept { return sibling_combinators_; }

 private:
  const Sources& sources_for(const CascadeInputs& inputs);
  StyleEnv env(const CascadeInputs& inputs) const;

  std::optional<StyledAt> styled_at_;
  StyleMap map_;
  std::vector<StyleDiagnostic> sheet_diagnostics_;
  std::vector<css::StyleSheet> sheets_;
  FontBindingNames bindings_;
  pseudo::PseudoMap pseudo_;
  document::IdTable<SharedCustoms> customs_;
  document::IdMap<std::vector<StyleDiagnostic>> node_diagnostics_;
  std::optional<Viewport> viewport_;
  bool sibling_combinators_ = false;
  bool structure_changed_ = false;  // the change log names nodes that gained or lost children
  std::optional<Sources> sources_;  // the index of the last restyle's sheets
  // Styles that small partial restyles computed, kept for the next ones while the sources, the
  // viewport and the fonts stay the same (see `MatchCache`).
  std::unique_ptr<MatchCache> matches_;
  const FontRegistry* matches_fonts_ = nullptr;
  // For the elements that have some: the classes (as feature hashes) that a compound before a
  // sibling combinator names, as they were when the element was last restyled. An element
  // whose class change leaves them as they were changes nothing its following siblings match,
  // so those siblings, restyled only for its sake, keep their styles without being computed.
  document::IdMap<std::vector<std::uint32_t>> sibling_classes_;
  bool sibling_classes_valid_ = false;  // recorded by the last full restyle under the current sources
  const FontRegistry* styled_fonts_ = nullptr;
  std::vector<document::NodeId> quiet_roots_;  // sorted; for the next `partial` only
  // The document instance and revision that `sheets_` were collected from: a full restyle
  // collects them again only when the change log since then names a change of a `style`
  // element (or cannot tell).
  std::optional<std::pair<std::uint64_t, document::Revision>> sheets_at_;
};

// A short-lived cascade of a separate document (an SVG image asset): a full restyle with these
// bindings, no generation and no viewport.
StyleMap compute_document_with_bindings(const document::Document& document, const CascadeInputs& inputs,
                                        const FontBindingNames& bindings);

}  // namespace ulvo::style::cascade
