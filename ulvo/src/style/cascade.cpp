// The cascade: sources, rule index, one element's style, and the full and partial restyles.
#include "ulvo/style/cascade.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "ulvo/style/change.hpp"
#include "ulvo/style/svg_presentation.hpp"

namespace ulvo::style {

const ComputedStyle* StyleMap::get(document::NodeId node) const {
  const SharedStyle* s = styles.get(node);
  return s ? s->get() : nullptr;
}

const SharedStyle* StyleMap::shared(document::NodeId node) const { return styles.get(node); }

}  // namespace ulvo::style

namespace ulvo::style::cascade {

using css::selector::PseudoElement;
using css::selector::Selector;
using css::selector::Target;
using document::Document;
using document::Element;
using document::Node;
using document::NodeId;

namespace {

constexpr std::string_view UA_TEXT =
    "span, a, b, strong, i, em, u, s, small, code, kbd, label, sub, sup, abbr, mark, time, output, br { display: inline }\n"
    "button, input, textarea, select, img, canvas, progress, meter { display: inline-block }\n"
    "canvas { user-select: none }\n"
    "li { display: list-item }\n"
    "button { text-align: center }\n"
    "b, strong { font-weight: bold }\n"
    "i, em { font-style: italic }\n"
    "u { text-decoration: underline }\n"
    "style, [hidden] { display: none }\n"
    ":focus-visible { outline: 2px solid #4c8dff }\n"
    ":disabled { opacity: 0.5 }\n"
    "input[type=\"range\"] { width: 160px; height: 32px; padding: 0; border: none; background-color: transparent }\n"
    "input[type=\"checkbox\"], input[type=\"radio\"] { width: 14px; height: 14px }\n"
    "input, textarea { -ulvo-placeholder-color: #a9a9a9; -ulvo-selection-color: rgba(76, 141, 255, 0.35) }\n"
    ":root { -ulvo-selection-color: rgba(76, 141, 255, 0.35); -ulvo-highlight-color: rgba(255, 214, 0, 0.45); "
    "-ulvo-highlight-current-color: rgba(255, 140, 0, 0.65) }\n"
    "select { padding-right: 16px }\n"
    "a, [role=link] { cursor: pointer; text-decoration: underline }\n"
    "summary { padding-left: 16px; cursor: pointer }\n"
    "dialog:not([open]) { display: none }\n"
    "dialog { margin: auto; max-width: 90%; max-height: 90%; overflow: auto; padding: 16px; border: 1px solid #808080; "
    "background-color: #ffffff; color: #000000; -ulvo-backdrop-color: rgba(0, 0, 0, 0.4) }\n";

bool is_custom_declaration(std::string_view name) { return name.size() >= 2 && name.starts_with("--"); }

bool is_font_pass(std::string_view name) {
  return name == "font-family" || name == "font-size" || name == "direction" || name == "font";
}

// The internal properties an origin other than the built-in sheet may set.
bool internal_allowed(std::string_view name) {
  return name == "-ulvo-placeholder-color" || name == "-ulvo-select-indicator" || name.starts_with("-ulvo-range-") ||
         name.starts_with("-ulvo-select-popup-") || name.starts_with("-ulvo-scrollbar-");
}

// A finite decimal number as written: optional sign, digits with an optional fraction (or a
// fraction alone), an optional exponent; nothing around it.
bool is_plain_number(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != n) return false;
  const std::string copy(text);
  return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

bool is_ascii_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Calls `f` with each name of a whitespace-separated class list.
template <class F>
void for_each_class(std::string_view list, F&& f) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_ascii_ws(list[i])) ++i;
    const std::size_t start = i;
    while (i < list.size() && !is_ascii_ws(list[i])) ++i;
    if (i > start) f(list.substr(start, i - start));
  }
}

const custom::Customs& empty_customs_value() {
  static const custom::Customs empty;
  return empty;
}

}  // namespace

// Selectors by the feature hash of their subject's id, class or type. Names that share a hash
// share a bucket, which only adds candidates that matching then rejects.
using Buckets = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

// The hash of one feature of an element (its type, id or one class) for the ancestor filter.
std::uint32_t feature_hash(char kind, std::string_view name) {
  std::uint32_t h = 2166136261u ^ static_cast<unsigned char>(kind);
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h * 0x9E3779B1u;
}

// Two bits of a 64-bit mask for one feature. An element's mask holds the bits of its type, id
// and classes; a selector whose subject needs a bit the mask lacks cannot match the element.
std::uint64_t feature_bits(std::uint32_t h) { return (std::uint64_t{1} << (h & 63)) | (std::uint64_t{1} << ((h >> 6) & 63)); }

// The ids, classes and types of the ancestors of the element being styled, as a counting Bloom
// filter: a descendant or child selector that needs an ancestor feature the filter has never
// seen cannot match, and is rejected without walking the ancestors.
class AncestorFilter {
 public:
  bool may_contain(std::uint32_t h) const {
    return counts_[h & (SIZE - 1)] != 0 && counts_[(h >> 16) & (SIZE - 1)] != 0;
  }

  // Makes the filter hold exactly the ancestors of `node` (which must be live).
  void sync(const Document& doc, NodeId node) {
    const auto parent = doc.parent(node);
    while (!nodes_.empty() && (!parent || nodes_.back() != *parent)) pop();
    if (parent && nodes_.empty()) {
      std::vector<NodeId> chain;
      for (auto up = parent; up; up = doc.parent(*up)) chain.push_back(*up);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) push(doc, *it);
    }
  }

  void push(const Document& doc, NodeId node) { push(doc.node(node), node); }

  // The same for a node already looked up (null for one that is not live).
  void push(const Node* n, NodeId node) {
    starts_.push_back(features_.size());
    if (const Element* element = n ? n->element() : nullptr) {
      add(feature_hash('t', element->name));
      if (auto id = element->attribute("id")) add(feature_hash('i', *id));
      if (auto classes = element->attribute("class")) {
        for_each_class(*classes, [&](std::string_view name) { add(feature_hash('c', name)); });
      }
    }
    nodes_.push_back(node);
  }

  void clear() {
    while (!nodes_.empty()) pop();
  }

  std::size_t depth() const noexcept { return nodes_.size(); }

  void pop() {
    const std::size_t start = starts_.back();
    for (std::size_t k = start; k < features_.size(); ++k) {
      const std::uint32_t h = features_[k];
      --counts_[h & (SIZE - 1)];
      --counts_[(h >> 16) & (SIZE - 1)];
    }
    features_.resize(start);
    starts_.pop_back();
    nodes_.pop_back();
  }

 private:
  static constexpr std::size_t SIZE = 4096;

  void add(std::uint32_t h) {
    features_.push_back(h);
    ++counts_[h & (SIZE - 1)];
    ++counts_[(h >> 16) & (SIZE - 1)];
  }

  std::array<std::uint32_t, SIZE> counts_{};
  std::vector<std::uint32_t> features_;  // the features of every ancestor held, the outermost first
  std::vector<std::size_t> starts_;      // where each ancestor's features begin
  std::vector<NodeId> nodes_;
};

// The feature hashes of the element being styled, and its mask (see `feature_bits`).
struct ElementFeatures {
  std::uint32_t type = 0;
  std::optional<std::uint32_t> id;
  std::vector<std::uint32_t> classes;  // as written, repeats kept
  std::uint64_t mask = 0;

  void read(const Element& element) {
    type = feature_hash('t', element.name);
    mask = feature_bits(type);
    id.reset();
    if (auto value = element.attribute("id")) {
      id = feature_hash('i', *value);
      mask |= feature_bits(*id);
    }
    classes.clear();
    if (auto list = element.attribute("class")) {
      for_each_class(*list, [&](std::string_view name) {
        classes.push_back(feature_hash('c', name));
        mask |= feature_bits(classes.back());
      });
    }
  }
};

// One selector of one rule, where the cascade finds it.
struct IndexedSelector {
  const css::Rule* rule = nullptr;
  const Selector* selector = nullptr;
  const css::StyleSheet* sheet = nullptr;
  std::size_t order = 0;  // the rule counter: 1 for the first rule of the first sheet
  Origin origin = Origin::Builtin;
  // Features that some ancestor of a matching element must have: those of every compound that a
  // descendant or child combinator joins to the compound on its right (at most four).
  std::array<std::uint32_t, 4> ancestors{};
  std::uint8_t ancestor_count = 0;
  // The subject's type, id and classes as bits of a feature mask (see `feature_bits`): an
  // element whose mask lacks one of them cannot match.
  std::uint64_t subject = 0;
};

// The selectors of rules that apply at the viewport, bucketed by what their subject requires: an
// id, else a class, else a type, else nothing. Selectors for ::before and ::after stand apart.
struct RuleIndex {
  std::vector<IndexedSelector> selectors;  // in cascade order
  Buckets by_id;
  Buckets by_class;
  Buckets by_type;
  std::vector<std::uint32_t> universal;
  std::vector<std::uint32_t> generated;
  bool sibling = false;
  // The classes named by a compound that a sibling combinator joins to the compound on its
  // right (inside `:not()` too), sorted: only a change of one of these in an element's classes
  // can change what its following siblings match. `sibling_attributes` is set when such a
  // compound tests the class or style attribute itself, which every change of them may affect.
  std::vector<std::uint32_t> sibling_classes;
  bool sibling_attributes = false;

  void note_sibling_compound(const css::selector::Compound& compound) {
    for (const auto& simple : compound.simples) {
      if (const auto* cls = std::get_if<css::selector::Class>(&simple)) {
        sibling_classes.push_back(feature_hash('c', cls->name));
      } else if (const auto* attr = std::get_if<css::selector::AttrSelector>(&simple)) {
        auto named = [&](std::string_view name) {
          return std::equal(attr->name.begin(), attr->name.end(), name.begin(), name.end(),
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
        };
        if (named("class") || named("style")) sibling_attributes = true;
      } else if (const auto* negation = std::get_if<css::selector::Not>(&simple)) {
        for (const css::selector::Compound& argument : negation->arguments) note_sibling_compound(argument);
      }
    }
  }

  void finish() {
    std::sort(sibling_classes.begin(), sibling_classes.end());
    sibling_classes.erase(std::unique(sibling_classes.begin(), sibling_classes.end()), sibling_classes.end());
  }

  // The classes of `element` that `sibling_classes` holds, sorted, into `out`.
  void sibling_classes_of(const Element& element, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (sibling_classes.empty()) return;
    if (auto list = element.attribute("class")) {
      for_each_class(*list, [&](std::string_view name) {
        const std::uint32_t h = feature_hash('c', name);
        if (std::binary_search(sibling_classes.begin(), sibling_classes.end(), h)) out.push_back(h);
      });
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  void add(IndexedSelector entry) {
    const auto at = static_cast<std::uint32_t>(selectors.size());
    for (const auto& [combinator, compound] : entry.selector->chain) {
      if (combinator != css::selector::Combinator::Descendant && combinator != css::selector::Combinator::Child) continue;
      auto note = [&](char kind, std::string_view name) {
        if (entry.ancestor_count < entry.ancestors.size()) entry.ancestors[entry.ancestor_count++] = feature_hash(kind, name);
      };
      if (compound.type_name) note('t', *compound.type_name);
      for (const auto& simple : compound.simples) {
        if (const auto* id = std::get_if<css::selector::Id>(&simple)) note('i', id->name);
        if (const auto* cls = std::get_if<css::selector::Class>(&simple)) note('c', cls->name);
      }
    }
    if (entry.selector->subject.type_name) entry.subject |= feature_bits(feature_hash('t', *entry.selector->subject.type_name));
    for (const auto& simple : entry.selector->subject.simples) {
      if (const auto* id = std::get_if<css::selector::Id>(&simple)) entry.subject |= feature_bits(feature_hash('i', id->name));
      if (const auto* cls = std::get_if<css::selector::Class>(&simple)) entry.subject |= feature_bits(feature_hash('c', cls->name));
    }
    selectors.push_back(entry);
    const Selector& s = *entry.selector;
    for (const auto& link : s.chain) {
      if (link.first == css::selector::Combinator::NextSibling ||
          link.first == css::selector::Combinator::SubsequentSibling) {
        sibling = true;
        note_sibling_compound(link.second);
      }
    }
    const css::selector::Compound& subject = s.subject;
    for (const auto& simple : subject.simples) {
      if (std::holds_alternative<PseudoElement>(simple)) {
        generated.push_back(at);
        return;
      }
    }
    for (const auto& simple : subject.simples) {
      if (const auto* id = std::get_if<css::selector::Id>(&simple)) {
        by_id[feature_hash('i', id->name)].push_back(at);
        return;
      }
    }
    for (const auto& simple : subject.simples) {
      if (const auto* cls = std::get_if<css::selector::Class>(&simple)) {
        by_class[feature_hash('c', cls->name)].push_back(at);
        return;
      }
    }
    if (subject.type_name) {
      by_type[feature_hash('t', *subject.type_name)].push_back(at);
      return;
    }
    universal.push_back(at);
  }

  // Whether the selector can still match an element with this feature mask whose ancestors
  // the filter (when there is one) holds.
  bool possible(const IndexedSelector& entry, std::uint64_t features, const AncestorFilter* filter) const {
    if ((entry.subject & ~features) != 0) return false;
    if (filter) {
      for (std::uint8_t k = 0; k < entry.ancestor_count; ++k) {
        if (!filter->may_contain(entry.ancestors[k])) return false;
      }
    }
    return true;
  }

  void keep(const std::vector<std::uint32_t>& from, std::uint64_t features, const AncestorFilter* filter,
            std::vector<std::uint32_t>& out) const {
    for (std::uint32_t at : from) {
      if (possible(selectors[at], features, filter)) out.push_back(at);
    }
  }

  void append(const Buckets& buckets, std::uint32_t key, std::uint64_t features, const AncestorFilter* filter,
              std::vector<std::uint32_t>& out) const {
    const auto it = buckets.find(key);
    if (it != buckets.end()) keep(it->second, features, filter, out);
  }

  // The selectors that may match the element itself, in cascade order; those that the feature
  // mask or the ancestor filter rules out are left out.
  void candidates(const ElementFeatures& element, const AncestorFilter* filter, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (element.id && !by_id.empty()) append(by_id, *element.id, element.mask, filter, out);
    if (!by_class.empty()) {
      for (std::uint32_t h : element.classes) append(by_class, h, element.mask, filter, out);
    }
    if (!by_type.empty()) append(by_type, element.type, element.mask, filter, out);
    keep(universal, element.mask, filter, out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  // The same for the element's ::before and ::after boxes.
  void generated_candidates(const ElementFeatures& element, const AncestorFilter* filter,
                            std::vector<std::uint32_t>& out) const {
    out.clear();
    keep(generated, element.mask, filter, out);
  }
};

Sources::Sources(std::span<const css::StyleSheet> document_sheets, std::span<const css::StyleSheet> host_sheets,
                 std::optional<Viewport> viewport)
    : viewport_(viewport), index_(std::make_unique<RuleIndex>()) {
  entries_.push_back(Entry{Origin::Builtin, &ua_sheet()});
  for (const css::StyleSheet& sheet : host_sheets) entries_.push_back(Entry{Origin::Host, &sheet});
  for (const css::StyleSheet& sheet : document_sheets) entries_.push_back(Entry{Origin::Document, &sheet});
  std::size_t order = 0;
  for (const Entry& entry : entries_) {
    shape_.emplace_back(entry.sheet->rules.data(), entry.sheet->rules.size());
    for (const css::Rule& rule : entry.sheet->rules) {
      ++order;
      bool applies = true;
      if (!rule.media.empty()) {
        applies = viewport && std::all_of(rule.media.begin(), rule.media.end(), [&](const css::media::MediaQuery& q) {
                    return q.expr.matches(viewport->first, viewport->second);
                  });
      }
      if (!applies) continue;
      for (const Selector& selector : rule.selectors) {
        index_->add(IndexedSelector{&rule, &selector, entry.sheet, order, entry.origin});
      }
    }
  }
  index_->finish();
}

Sources::~Sources() = default;
Sources::Sources(Sources&&) noexcept = default;
Sources& Sources::operator=(Sources&&) noexcept = default;

bool Sources::sibling_combinators() const noexcept {
  // Every selector counts, also those of rules outside the current media conditions.
  for (const Entry& entry : entries_) {
    for (const css::Rule& rule : entry.sheet->rules) {
      for (const Selector& s : rule.selectors) {
        for (const auto& link : s.chain) {
          if (link.first == css::selector::Combinator::NextSibling ||
              link.first == css::selector::Combinator::SubsequentSibling) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

bool Sources::describes(std::span<const css::StyleSheet> document_sheets, std::span<const css::StyleSheet> host_sheets,
                        std::optional<Viewport> viewport) const {
  if (viewport != viewport_) return false;
  if (entries_.size() != 1 + host_sheets.size() + document_sheets.size()) return false;
  std::size_t k = 1;
  auto same = [&](const css::StyleSheet& sheet) {
    const bool ok = entries_[k].sheet == &sheet && shape_[k].first == sheet.rules.data() &&
                    shape_[k].second == sheet.rules.size();
    ++k;
    return ok;
  };
  return std::all_of(host_sheets.begin(), host_sheets.end(), same) &&
         std::all_of(document_sheets.begin(), document_sheets.end(), same);
}

Sources sources(std::span<const css::StyleSheet> document_sheets, std::span<const css::StyleSheet> host_sheets,
                std::optional<Viewport> viewport) {
  return Sources(document_sheets, host_sheets, viewport);
}

std::string_view ua_sheet_text() { return UA_TEXT; }

const css::StyleSheet& ua_sheet() {
  static const css::StyleSheet sheet = css::StyleSheet::parse_mode(UA_TEXT, 0).sheet;
  return sheet;
}

// Styles computed in one restyle, by what they were computed from, so that an element whose
// matched rules, parent's inherited values and custom properties equal those of an element
// computed before shares its style instead of applying every declaration again. The matched rules
// are named by their declarations' addresses, which hold while the sources do: the cascade keeps
// the styles of small partial restyles for the next ones until its sources, viewport or fonts
// change, so that an element that goes back to rules it had (a class toggled, a text changed
// under it) is not computed again.
struct MatchCache {
  struct Entry {
    ComputedStyle parent;  // the parent's style, of which only the inherited fields matter
    SharedCustoms parent_customs;
    std::optional<float> root_font_size;
    SharedStyle style;
    SharedCustoms customs;
    std::vector<StyleDiagnostic> diagnostics;
  };
  std::unordered_map<std::string, std::vector<Entry>> entries;
  std::size_t size = 0;
  static constexpr std::size_t MAX = 4096;  // entries kept per restyle
  static constexpr std::size_t KEPT = 256;  // at most this many kept from one restyle to the next
  void clear() {
    entries.clear();
    size = 0;
  }
};

namespace {

struct Ranked {
  const parse::Declaration* declaration;
  Origin origin;
};

struct MatchedBlock {
  Origin origin;
  std::uint32_t specificity;
  std::size_t order;
  const parse::Declaration* first;
  std::size_t count;
};

// Working lists of one computation, kept between elements so that they are not allocated again
// for each: one set for an element, one for its ::before or ::after box (computed while the
// element's set is still in use).
struct Scratch {
  std::vector<std::uint32_t> candidates;
  std::vector<MatchedBlock> blocks;
  std::vector<Ranked> ranked;
  std::string key;
  ElementFeatures features;
};

bool in_scope(const Document& doc, const css::StyleSheet& sheet, NodeId node) {
  if (!sheet.scope) return true;
  for (std::optional<NodeId> at = node; at; at = doc.parent(*at)) {
    if (*at == *sheet.scope) return true;
  }
  return false;
}

// Algorithm of the presentation attributes: each accepted one as one declaration.
void presentation_declarations(const Element& element, NodeId node, std::vector<parse::Declaration>& out,
                               std::vector<StyleDiagnostic>& diagnostics) {
  for (const document::Attribute& attribute : element.attributes) {
    if (!svg::style::is_presentation(attribute.name)) continue;
    std::string text = attribute.name + ":" + attribute.value;
    if ((attribute.name == "letter-spacing" || attribute.name == "font-size") && is_plain_number(attribute.value)) {
      text += "px";
    }
    parse::Block parsed = parse::block(text);
    if (!parsed.errors.empty() || parsed.declarations.size() != 1 ||
        parsed.declarations.front().name != attribute.name) {
      StyleDiagnostic d = StyleDiagnostic::make(node, attribute.name, "invalid SVG presentation value");
      d.code = code::INVALID_VALUE;
      diagnostics.push_back(std::move(d));
      continue;
    }
    out.push_back(std::move(parsed.declarations.front()));
  }
}

}  // namespace

namespace {

// One computation: the style, made shared once (null when the caller took a shared one from the
// cache instead), and the customs.
struct Outcome {
  std::shared_ptr<ComputedStyle> style;
  SharedCustoms customs;
};

std::optional<Outcome> compute_kind(const Sources& sources, const css::selector::MatchContext& context,
                                     const StyleEnv& env_in, NodeId node, const ComputedStyle* parent,
                                     const SharedCustoms& parent_customs, std::vector<StyleDiagnostic>& diagnostics,
                                     std::optional<PseudoElement> generated, const AncestorFilter* filter,
                                     MatchCache* cache = nullptr, const Node* looked_up = nullptr,
                                     SharedStyle* cached = nullptr) {
  const Document& doc = context.document();
  const Node* n = looked_up ? looked_up : doc.node(node);
  if (!n || !n->is_element()) return std::nullopt;
  const Element& element = *n->element();
  const bool svg = element.svg;

  // Attribute declarations.
  parse::Block style_attribute;
  std::vector<parse::Declaration> presentation;
  if (!generated) {
    for (const document::Attribute& attribute : element.attributes) {
      if (attribute.name != "style") continue;
      style_attribute = parse::block(attribute.value);
      for (parse::DeclError& e : style_attribute.errors) {
        StyleDiagnostic d = StyleDiagnostic::make(node, std::move(e.property), std::move(e.message));
        d.code = static_cast<std::uint8_t>(e.kind);
        diagnostics.push_back(std::move(d));
      }
      break;
    }
    if (svg) presentation_declarations(element, node, presentation, diagnostics);
  }

  // Matched rules, each with its key.
  const RuleIndex& index = sources.index();
  thread_local std::array<Scratch, 2> scratch;
  Scratch& work = scratch[generated ? 1 : 0];
  std::vector<std::uint32_t>& candidates = work.candidates;
  ElementFeatures& features = work.features;
  features.read(element);
  if (generated) {
    index.generated_candidates(features, filter, candidates);
  } else {
    index.candidates(features, filter, candidates);
  }
  const Target target = generated ? static_cast<Target>(*generated) : Target::Element;
  std::vector<MatchedBlock>& blocks = work.blocks;
  blocks.clear();
  for (std::size_t i = 0; i < candidates.size();) {
    const IndexedSelector& first = index.selectors[candidates[i]];
    bool matched = false;
    std::uint32_t specificity = 0;
    const bool usable = in_scope(doc, *first.sheet, node);
    for (; i < candidates.size() && index.selectors[candidates[i]].rule == first.rule; ++i) {
      const IndexedSelector& entry = index.selectors[candidates[i]];
      if (!usable) continue;
      if (entry.selector->matches_generated(context, *n, target)) {
        specificity = matched ? std::max(specificity, entry.selector->specificity) : entry.selector->specificity;
        matched = true;
      }
    }
    if (matched) {
      blocks.push_back(MatchedBlock{first.origin, specificity, first.order, first.rule->declarations.data(),
                                    first.rule->declarations.size()});
    }
  }
  if (!style_attribute.declarations.empty()) {
    blocks.push_back(MatchedBlock{Origin::StyleAttribute, 0, 0, style_attribute.declarations.data(),
                                  style_attribute.declarations.size()});
  }
  if (!presentation.empty()) {
    blocks.push_back(MatchedBlock{Origin::Presentation, 0, 0, presentation.data(), presentation.size()});
  }
  // A stable insertion sort: the rules come in order already, so only specificity and the
  // attribute blocks at the end move.
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const MatchedBlock item = blocks[i];
    auto before = [&](const MatchedBlock& b) {
      if (item.origin != b.origin) return item.origin < b.origin;
      if (item.specificity != b.specificity) return item.specificity < b.specificity;
      return item.order < b.order;
    };
    std::size_t j = i;
    for (; j > 0 && before(blocks[j - 1]); --j) blocks[j] = blocks[j - 1];
    blocks[j] = item;
  }
  // The cache: only for elements with a parent and no style attribute. The sheets' rules are
  // named by address; the presentation attributes of an SVG element, which live only as long as
  // this computation, by their text.
  std::string& key = work.key;
  key.clear();
  const bool cacheable = cache && !generated && parent && style_attribute.declarations.empty() &&
                         style_attribute.errors.empty() && doc.root() != node;
  if (cacheable) {
    auto append = [&](std::size_t n) { key.append(reinterpret_cast<const char*>(&n), sizeof n); };
    key.push_back(svg ? 's' : 'h');
    for (const MatchedBlock& block : blocks) {
      if (block.origin != Origin::Presentation) {
        key.push_back('r');
        key.append(reinterpret_cast<const char*>(&block.first), sizeof block.first);
        continue;
      }
      key.push_back('p');
      append(block.count);
      for (std::size_t k = 0; k < block.count; ++k) {
        for (const std::string* text : {&block.first[k].name, &block.first[k].value}) {
          append(text->size());
          key.append(*text);
        }
      }
    }
    // Which generated-box selectors match decides the ::before and ::after styles.
    for (std::uint32_t at : index.generated) {
      const IndexedSelector& entry = index.selectors[at];
      const bool may = index.possible(entry, features.mask, filter) && in_scope(doc, *entry.sheet, node);
      const bool before = may && entry.selector->matches_generated(context, *n, Target::Before);
      const bool after = may && entry.selector->matches_generated(context, *n, Target::After);
      key.push_back(static_cast<char>('0' + (before ? 1 : 0) + (after ? 2 : 0)));
    }
    key.append(element.name);  // the initial display differs for svg elements only, but cheaply safe
    const auto found = cache->entries.find(key);
    if (found != cache->entries.end()) {
      for (const MatchCache::Entry& e : found->second) {
        const bool same_customs = e.parent_customs == parent_customs ||
                                  (e.parent_customs && parent_customs && *e.parent_customs == *parent_customs);
        if (!same_customs || e.root_font_size != env_in.root_font_size || !e.parent.inherits_same(*parent)) continue;
        for (StyleDiagnostic d : e.diagnostics) {
          d.node = node;
          diagnostics.push_back(std::move(d));
        }
        const bool own_customs = e.customs != e.parent_customs;
        // A caller that takes the shared style gets a default style in the result.
        if (cached) {
          *cached = e.style;
          return Outcome{nullptr, own_customs ? e.customs : parent_customs};
        }
        return Outcome{std::make_shared<ComputedStyle>(*e.style), own_customs ? e.customs : parent_customs};
      }
    }
  }
  const std::size_t diagnostics_before = diagnostics.size();

  std::vector<Ranked>& ranked = work.ranked;
  ranked.clear();
  for (const MatchedBlock& block : blocks) {
    for (std::size_t k = 0; k < block.count; ++k) ranked.push_back(Ranked{block.first + k, block.origin});
  }

  // Custom properties.
  SharedCustoms customs = parent_customs;
  {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const Ranked& r : ranked) {
      if (is_custom_declaration(r.declaration->name)) pairs.emplace_back(r.declaration->name, r.declaration->value);
    }
    if (!pairs.empty()) {
      customs = std::make_shared<const custom::Customs>(custom::resolve_element(
          parent_customs ? *parent_customs : empty_customs_value(), pairs,
          [&](std::string_view name, std::string_view message) {
            StyleDiagnostic d = StyleDiagnostic::make(node, std::string(name), std::string(message));
            d.code = code::CUSTOM_PROPERTY;
            diagnostics.push_back(std::move(d));
          }));
    }
  }
  const custom::Customs& own_customs = customs ? *customs : empty_customs_value();

  // The style.
  ComputedStyle style;
  if (generated) {
    style.display = Display::Inline;
  } else if (svg && element.name == "svg") {
    style.display = Display::InlineBlock;
  }
  StyleEnv env = env_in;
  if (parent) {
    style.inherit_from(*parent);
    env.parent_font_size = parent->font_size;
  } else {
    env.parent_font_size = 16.0F;
  }
  env.is_root = !generated && doc.root() == node;
  const SvgSlot* parent_svg = parent ? &parent->svg : nullptr;

  for (const Ranked& r : ranked) {
    const parse::Declaration& d = *r.declaration;
    if (!is_font_pass(d.name)) continue;
    if (svg && svg::style::global(style.svg, parent_svg, d.name, d.value)) continue;
    (void)parse::apply_declaration(style, d, own_customs, env);
  }
  const float font_size = style.font_size;
  const FontFamily font_family = style.font_family;
  const Direction direction = style.direction;

  for (const Ranked& r : ranked) {
    const parse::Declaration& d = *r.declaration;
    if (is_custom_declaration(d.name)) continue;
    if (r.origin != Origin::Builtin && d.name.starts_with("-ulvo-") && !internal_allowed(d.name)) {
      StyleDiagnostic diag = StyleDiagnostic::make(node, d.name, "renderer-internal property; ignored");
      diag.code = code::INTERNAL_PROPERTY;
      diagnostics.push_back(std::move(diag));
      continue;
    }
    if (!(svg && svg::style::global(style.svg, parent_svg, d.name, d.value))) {
      auto applied = parse::apply_declaration(style, d, own_customs, env);
      if (!applied) {
        StyleDiagnostic diag = StyleDiagnostic::make(node, d.name, std::move(applied.error().message));
        diag.code = static_cast<std::uint8_t>(applied.error().kind);
        diagnostics.push_back(std::move(diag));
      }
    }
    style.font_size = font_size;
    style.font_family = font_family;
    style.direction = direction;
  }
  style.finish();

  if (svg) {
    std::vector<parse::Declaration> kept;
    for (const Ranked& r : ranked) {
      if (r.origin == Origin::Builtin || is_custom_declaration(r.declaration->name)) continue;
      parse::Declaration copy = *r.declaration;
      if (custom::find_var(copy.value)) {
        auto substituted = custom::substitute(copy.value, own_customs);
        if (!substituted) continue;
        copy.value = std::move(*substituted);
        copy.has_var = false;
      }
      kept.push_back(std::move(copy));
    }
    style.svg.declarations = std::move(kept);
  } else if (!generated && !index.generated.empty()) {
    StyleEnv pseudo_env = env_in;
    if (!pseudo_env.root_font_size) pseudo_env.root_font_size = style.font_size;
    for (const PseudoElement which : {PseudoElement::Before, PseudoElement::After}) {
      auto box = compute_kind(sources, context, pseudo_env, node, &style, customs, diagnostics, which, filter);
      if (box && box->style->content && box->style->display != Display::None) {
        (which == PseudoElement::Before ? style.before : style.after) = PseudoStyle(std::move(*box->style));
      }
    }
  }
  if (cacheable && cached && cache->size < MatchCache::MAX) {
    ++cache->size;
    *cached = std::make_shared<const ComputedStyle>(std::move(style));
    cache->entries[key].push_back(MatchCache::Entry{
        *parent, parent_customs, env_in.root_font_size, *cached, customs,
        std::vector<StyleDiagnostic>(diagnostics.begin() + static_cast<std::ptrdiff_t>(diagnostics_before), diagnostics.end())});
    return Outcome{nullptr, std::move(customs)};
  }
  return Outcome{std::make_shared<ComputedStyle>(std::move(style)), std::move(customs)};
}

}  // namespace

std::optional<Computed> compute_element_kind(const Sources& sources, const css::selector::MatchContext& context,
                                             const StyleEnv& env_in, NodeId node, const ComputedStyle* parent,
                                             const SharedCustoms& parent_customs,
                                             std::vector<StyleDiagnostic>& diagnostics,
                                             std::optional<PseudoElement> generated) {
  auto outcome = compute_kind(sources, context, env_in, node, parent, parent_customs, diagnostics, generated, nullptr);
  if (!outcome) return std::nullopt;
  return Computed{std::move(*outcome->style), std::move(outcome->customs)};
}

std::vector<NodeId> following_siblings(const Document& document, NodeId node) {
  std::vector<NodeId> out;
  const Node* n = document.node(node);
  if (!n || !n->parent) return out;
  const auto siblings = document.children(*n->parent);
  const auto at = std::find(siblings.begin(), siblings.end(), node);
  if (at != siblings.end()) out.assign(at + 1, siblings.end());
  return out;
}

void sort_roots(const Document& document, std::vector<NodeId>& roots) {
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::vector<std::pair<std::size_t, NodeId>> keyed;
  keyed.reserve(roots.size());
  for (NodeId r : roots) {
    std::size_t depth = 0;
    for (auto up = document.parent(r); up; up = document.parent(*up)) ++depth;
    keyed.emplace_back(depth, r);
  }
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) roots[i] = keyed[i].second;
}

Cascade::Cascade() = default;
Cascade::~Cascade() = default;
Cascade::Cascade(Cascade&&) noexcept = default;
Cascade& Cascade::operator=(Cascade&&) noexcept = default;

void Cascade::set_font_bindings(const FontBindingNames& bindings) {
  if (bindings == bindings_) return;
  bindings_ = bindings;
  styled_at_.reset();
}

StyleEnv Cascade::env(const CascadeInputs& inputs) const {
  StyleEnv env;
  env.fonts = inputs.fonts;
  env.viewport = viewport_;
  return env;
}

const Sources& Cascade::sources_for(const CascadeInputs& inputs) {
  if (!sources_ || !sources_->describes(sheets_, inputs.host_sheets, viewport_)) {
    sources_.emplace(sheets_, inputs.host_sheets, viewport_);
    sibling_combinators_ = sources_->sibling_combinators();
    matches_.reset();
    sibling_classes_.clear();
    sibling_classes_valid_ = false;
  }
  return *sources_;
}

namespace {

void raise(std::optional<std::uint8_t>& change, std::uint8_t to) {
  if (!change || *change < to) change = to;
}

bool rooted(const Document& doc, NodeId node) {
  if (!doc.node(node) || !doc.root()) return false;
  std::optional<NodeId> at = node;
  while (true) {
    const auto up = doc.parent(*at);
    if (!up) return *at == *doc.root();
    at = up;
  }
}

}  // namespace

namespace {

// The change classes of stored styles against shared new ones, by the pair: the elements that
// had one style and get one shared style (the many elements of one kind) are compared once.
class ClassMemo {
 public:
  std::uint8_t classify(const SharedStyle& old, const SharedStyle& now) {
    if (old == now) return change::EQUAL;
    const auto [it, added] = known_.try_emplace(Key{old.get(), now.get()});
    if (added) {
      // Both styles are held while the entry is: an address named here is never another style's.
      it->second.old = old;
      it->second.now = now;
      it->second.cls = change::classify(*old, *now);
    }
    return it->second.cls;
  }

 private:
  struct Key {
    const ComputedStyle* old;
    const ComputedStyle* now;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      const auto a = reinterpret_cast<std::uintptr_t>(k.old), b = reinterpret_cast<std::uintptr_t>(k.now);
      return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ULL) ^ (b * 0x517cc1b727220a95ULL) ^ (b >> 7));
    }
  };
  struct Known {
    SharedStyle old;
    SharedStyle now;
    std::uint8_t cls = change::EQUAL;
  };
  std::unordered_map<Key, Known, KeyHash> known_;
};

}  // namespace

StyleUpdate Cascade::full(const Document& document, const CascadeInputs& inputs) {
  StyleUpdate update;
  styled_at_ = StyledAt{document.instance(), document.revision(), styled_at_ ? styled_at_->generation : 0};
  pseudo_ = inputs.pseudo;
  node_diagnostics_.clear();

  // The document's own sheets.
  bool sheets_kept = false;
  if (sheets_at_ && sheets_at_->first == document.instance()) {
    const auto touched = document.touched_since(sheets_at_->second);
    sheets_kept = touched && !touched->restyle_all;
  }
  if (!sheets_kept) {
    sheet_diagnostics_.clear();
    sheets_.clear();
  }
  sheets_at_ = std::pair{document.instance(), document.revision()};
  if (document.root() && !sheets_kept) {
    for (document::Walk walk = document.walk_from(*document.root()); auto id = walk.next();) {
      const Node* n = document.node(*id);
      const Element* element = n ? n->element() : nullptr;
      if (!element || element->name != "style") continue;
      std::string text;
      for (NodeId child : element->children) {
        const Node* c = document.node(child);
        if (!c) continue;
        if (const document::Text* t = c->text()) {
          text += t->text;
        } else {
          StyleDiagnostic d =
              StyleDiagnostic::make(*id, "style", "`<style>` may contain only text; child element ignored");
          d.code = code::STYLE_ELEMENT;
          sheet_diagnostics_.push_back(std::move(d));
        }
      }
      css::StyleSheet::Parsed parsed = css::StyleSheet::parse_mode(text, 0);
      if (element->svg) {
        for (std::optional<NodeId> up = *id; up; up = document.parent(*up)) {
          const Node* a = document.node(*up);
          if (a && a->element() && a->element()->svg && a->element()->name == "svg") parsed.sheet.scope = *up;
        }
      }
      for (StyleDiagnostic& d : parsed.diagnostics) {
        d.node = *id;
        sheet_diagnostics_.push_back(std::move(d));
      }
      sheets_.push_back(std::move(parsed.sheet));
    }
  }
  sources_.reset();
  matches_.reset();
  const Sources& src = sources_for(inputs);

  const css::selector::MatchContext context(document, pseudo_);
  static const SharedCustoms empty = std::make_shared<const custom::Customs>();
  StyleEnv base = env(inputs);
  const RuleIndex& index = src.index();
  styled_fonts_ = inputs.fonts;
  // The styles and customs are replaced in place, each compared with the one it replaces: the
  // tables keep their storage from one full restyle to the next, and their entries lie in the
  // order of the walk. The walk keeps its own stack of the styled ancestors, so that a node's
  // parent, its style and its customs are not looked up.
  std::size_t styled = 0;
  if (document.root()) {
    std::vector<StyleDiagnostic> diagnostics;
    std::vector<std::uint32_t> classes;
    AncestorFilter filter;
    MatchCache cache;
    ClassMemo memo;
    struct Ancestor {
      const ComputedStyle* style;
      SharedCustoms customs;  // a copy: storing an entry may move the table's entries
    };
    std::vector<Ancestor> ancestors;
    std::vector<std::pair<NodeId, std::size_t>> todo = {{*document.root(), 0}};  // node, its depth
    while (!todo.empty()) {
      const auto [id, depth] = todo.back();
      todo.pop_back();
      while (ancestors.size() > depth) {
        ancestors.pop_back();
        filter.pop();
      }
      const Node* n = document.node(id);
      if (!n || !n->is_element()) continue;
      const ComputedStyle* parent = depth > 0 ? ancestors.back().style : nullptr;
      const SharedCustoms& parent_customs = depth > 0 ? ancestors.back().customs : empty;
      diagnostics.clear();
      SharedStyle cached;
      auto result = compute_kind(src, context, base, id, parent, parent_customs, diagnostics, std::nullopt, &filter,
                                 &cache, n, &cached);
      if (!result) continue;
      const ComputedStyle& style = cached ? *cached : *result->style;
      ++styled;
      if (depth == 0) base.root_font_size = style.font_size;
      if (!index.sibling_classes.empty()) {
        index.sibling_classes_of(*n->element(), classes);
        if (!classes.empty()) sibling_classes_.emplace(id, classes);
      }
      const auto [at, added] = map_.styles.try_emplace(id);
      const std::uint8_t cls = added    ? change::LAYOUT
                               : cached ? memo.classify(at->second, cached)
                                        : change::classify(*at->second, style);
      if (cls != change::EQUAL) {
        update.changed.push_back(id);
        raise(update.change, cls);
        // A new object: boxes laid out from the old style keep showing it.
        if (cached) {
          at->second = std::move(cached);
        } else {
          at->second = std::move(result->style);
        }
      }
      const ComputedStyle* stored = at->second.get();
      SharedCustoms& customs = customs_[id];
      customs = std::move(result->customs);
      if (!diagnostics.empty()) node_diagnostics_.emplace(id, diagnostics);
      const std::vector<NodeId>& children = n->element()->children;
      if (!children.empty()) {
        ancestors.push_back(Ancestor{stored, customs});
        filter.push(n, id);
        for (auto it = children.rbegin(); it != children.rend(); ++it) todo.emplace_back(*it, depth + 1);
      }
    }
    filter.clear();
  }

  // Styles of elements that left the document since.
  if (map_.styles.size() > styled) {
    raise(update.change, change::LAYOUT);
    for (auto it = map_.styles.begin(); it != map_.styles.end();) {
      it = rooted(document, it->first) ? std::next(it) : map_.styles.erase(it);
    }
  }
  if (customs_.size() > styled) {
    for (auto it = customs_.begin(); it != customs_.end();) {
      it = map_.styles.contains(it->first) ? std::next(it) : customs_.erase(it);
    }
  }
  update.computed = map_.styles.size();
  merge_diagnostics(document);
  update.diagnostics_changed = true;
  sibling_classes_valid_ = true;
  return update;
}

StyleUpdate Cascade::partial(const Document& document, const CascadeInputs& inputs, std::vector<NodeId> roots,
                             bool prune) {
  StyleUpdate update;
  pseudo_ = inputs.pseudo;
  const Sources& src = sources_for(inputs);
  const css::selector::MatchContext context(document, pseudo_);
  static const SharedCustoms empty = std::make_shared<const custom::Customs>();
  StyleEnv base = env(inputs);
  bool diagnostics_changed = false;
  std::vector<NodeId> processed;
  std::vector<StyleDiagnostic> diagnostics;
  std::vector<std::uint32_t> classes;
  const RuleIndex& index = src.index();
  // Kept from one partial restyle to the next (it is empty between them), so that its counts
  // are not cleared for each; ancestors pushed for one root serve the next roots beside it.
  thread_local AncestorFilter filter;
  filter.clear();
  const std::vector<NodeId> quiet = std::move(quiet_roots_);
  quiet_roots_.clear();
  const bool quiet_usable = sibling_classes_valid_ && inputs.fonts == styled_fonts_;
  styled_fonts_ = inputs.fonts;
  if (!matches_ || matches_fonts_ != inputs.fonts || matches_->size > MatchCache::KEPT)
    matches_ = std::make_unique<MatchCache>();
  matches_fonts_ = inputs.fonts;
  MatchCache& cache = *matches_;

  for (NodeId root : roots) {
    if (!map_.styles.contains(root)) continue;
    bool covered = false;
    for (std::optional<NodeId> at = root; at && !covered; at = document.parent(*at)) {
      covered = std::find(processed.begin(), processed.end(), *at) != processed.end();
    }
    if (covered || !rooted(document, root)) continue;
    processed.push_back(root);
    // A root restyled only because an earlier sibling's classes changed, in none of the classes
    // that a sibling combinator reads: its subtree would be computed to the styles it has.
    const bool unchanged = quiet_usable && std::binary_search(quiet.begin(), quiet.end(), root);
    for (document::Walk walk = document.walk_from(root); auto id = walk.next();) {
      if (unchanged && map_.styles.contains(*id)) {
        ++update.computed;
        continue;
      }
      const auto parent_id = document.parent(*id);
      const ComputedStyle* parent = nullptr;
      const SharedCustoms* parent_customs = &empty;
      if (parent_id) {
        if (const SharedStyle* s = map_.styles.get(*parent_id)) parent = s->get();
        if (const SharedCustoms* c = customs_.get(*parent_id)) parent_customs = c;
      }
      base.root_font_size.reset();
      if (document.root()) {
        if (const ComputedStyle* r = map_.get(*document.root())) base.root_font_size = r->font_size;
      }
      diagnostics.clear();
      // The parent's customs pointer is copied: storing this node's entry may move the table's.
      const SharedCustoms inherited = *parent_customs;
      filter.sync(document, *id);
      SharedStyle cached;
      auto result = compute_kind(src, context, base, *id, parent, inherited, diagnostics, std::nullopt, &filter, &cache,
                                 nullptr, &cached);
      if (!result) continue;
      if (!document.children(*id).empty()) filter.push(document, *id);
      ++update.computed;
      if (!index.sibling_classes.empty()) {
        index.sibling_classes_of(*document.node(*id)->element(), classes);
        if (classes.empty()) {
          sibling_classes_.erase(*id);
        } else {
          sibling_classes_[*id] = classes;
        }
      }
      const auto old_diagnostics = node_diagnostics_.find(*id);
      if (old_diagnostics != node_diagnostics_.end()) {
        if (old_diagnostics->second != diagnostics) diagnostics_changed = true;
        node_diagnostics_.erase(old_diagnostics);
      } else if (!diagnostics.empty()) {
        diagnostics_changed = true;
      }
      if (!diagnostics.empty()) node_diagnostics_.emplace(*id, diagnostics);
      customs_[*id] = std::move(result->customs);
      SharedStyle* old = map_.styles.get(*id);
      if (!old) {
        map_.styles.emplace(*id, cached ? std::move(cached) : SharedStyle(std::move(result->style)));
        update.changed.push_back(*id);
        raise(update.change, change::LAYOUT);
        continue;
      }
      const std::uint8_t cls = *old == cached ? change::EQUAL : change::classify(**old, cached ? *cached : *result->style);
      if (cls == change::EQUAL) continue;
      if (cached) {
        *old = std::move(cached);
      } else {
        *old = std::move(result->style);
      }
      update.changed.push_back(*id);
      raise(update.change, cls);
    }
  }

  if (cache.size > MatchCache::KEPT) matches_.reset();

  if (prune) {
    std::vector<NodeId> gone;
    for (const auto& [id, style] : map_.styles) {
      if (!rooted(document, id)) gone.push_back(id);
    }
    for (NodeId id : gone) {
      map_.styles.erase(id);
      customs_.erase(id);
      node_diagnostics_.erase(id);
      sibling_classes_.erase(id);
    }
    if (!gone.empty()) {
      raise(update.change, change::LAYOUT);
      diagnostics_changed = true;
    }
  }
  if (diagnostics_changed) {
    merge_diagnostics(document);
    update.diagnostics_changed = true;
  } else if (structure_changed_ && !node_diagnostics_.empty()) {
    // A node with diagnostics may have moved: their document order is checked again.
    std::vector<StyleDiagnostic> before = std::move(map_.diagnostics);
    merge_diagnostics(document);
    update.diagnostics_changed = before != map_.diagnostics;
  }
  structure_changed_ = false;
  return update;
}

std::optional<std::vector<NodeId>> Cascade::pseudo_roots(const Document& document,
                                                         const pseudo::PseudoMap& flags) const {
  std::vector<NodeId> roots;
  const pseudo::PseudoFlags none;
  for (const auto& [id, now] : flags.entries()) {
    const pseudo::PseudoFlags before = pseudo_.get(id);
    if (before == now) continue;
    if (before.focus != now.focus || before.focus_visible != now.focus_visible) return std::nullopt;
    roots.push_back(id);
  }
  for (const auto& [id, before] : pseudo_.entries()) {
    if (before == none || flags.get(id) != none) continue;
    if (before.focus || before.focus_visible) return std::nullopt;
    roots.push_back(id);
  }
  if (sibling_combinators_) {
    const std::size_t found = roots.size();
    for (std::size_t i = 0; i < found; ++i) {
      const auto more = following_siblings(document, roots[i]);
      roots.insert(roots.end(), more.begin(), more.end());
    }
  }
  sort_roots(document, roots);
  return roots;
}

void Cascade::merge_diagnostics(const Document& document) {
  std::vector<StyleDiagnostic> out = sheet_diagnostics_;
  if (document.root() && !node_diagnostics_.empty()) {
    for (document::Walk walk = document.walk_from(*document.root()); auto id = walk.next();) {
      if (auto it = node_diagnostics_.find(*id); it != node_diagnostics_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
      }
    }
  }
  sort_in_document_order(document, out);
  map_.diagnostics = std::move(out);
}

StyleUpdate Cascade::update_at(const Document& document, const CascadeInputs& inputs, std::size_t generation,
                               std::optional<Viewport> viewport) {
  auto run_full = [&] {
    StyleUpdate update = full(document, inputs);
    styled_at_->generation = generation;
    return update;
  };
  if (viewport != viewport_) {
    viewport_ = viewport;
    return run_full();
  }
  if (!styled_at_ || styled_at_->instance != document.instance() || styled_at_->generation != generation) {
    return run_full();
  }
  if (styled_at_->revision == document.revision()) {
    if (inputs.pseudo == pseudo_) return StyleUpdate{};
    auto roots = pseudo_roots(document, inputs.pseudo);
    if (!roots) return run_full();
    return partial(document, inputs, std::move(*roots), false);
  }
  const std::optional<document::txn::Touched> touched = document.touched_since(styled_at_->revision);
  if (!touched || touched->restyle_all) return run_full();
  auto roots = pseudo_roots(document, inputs.pseudo);
  if (!roots) return run_full();
  std::vector<NodeId> all = std::move(*roots);
  all.insert(all.end(), touched->attributes.begin(), touched->attributes.end());
  all.insert(all.end(), touched->children.begin(), touched->children.end());
  std::vector<NodeId> quiet;
  if (sibling_combinators_) {
    // Only the class and style attributes changed, and no compound before a sibling combinator
    // tests those attributes themselves: an element whose classes named by such compounds are
    // the same as at its last restyle changes nothing its following siblings match.
    const Sources& src = sources_for(inputs);
    const bool may_be_quiet = sibling_classes_valid_ && !touched->beyond_styling &&
                              !src.index().sibling_attributes && inputs.fonts == styled_fonts_;
    std::vector<std::uint32_t> classes;
    auto classes_kept = [&](NodeId id) {
      const Node* n = document.node(id);
      const Element* element = n ? n->element() : nullptr;
      if (!element || !map_.styles.contains(id)) return false;
      src.index().sibling_classes_of(*element, classes);
      const auto kept = sibling_classes_.find(id);
      return kept == sibling_classes_.end() ? classes.empty() : kept->second == classes;
    };
    for (NodeId id : touched->attributes) {
      const auto more = following_siblings(document, id);
      auto& into = may_be_quiet && classes_kept(id) ? quiet : all;
      into.insert(into.end(), more.begin(), more.end());
    }
    for (NodeId id : touched->children) {
      const auto more = following_siblings(document, id);
      all.insert(all.end(), more.begin(), more.end());
    }
  }
  if (!quiet.empty()) {
    // A sibling that is a root for another reason, or holds one in its subtree, is restyled.
    std::sort(quiet.begin(), quiet.end());
    quiet.erase(std::unique(quiet.begin(), quiet.end()), quiet.end());
    std::vector<NodeId> restyled;
    for (NodeId r : all) {
      for (std::optional<NodeId> at = r; at; at = document.parent(*at)) {
        if (std::binary_search(quiet.begin(), quiet.end(), *at)) restyled.push_back(*at);
      }
    }
    std::sort(restyled.begin(), restyled.end());
    std::vector<NodeId> kept;
    std::set_difference(quiet.begin(), quiet.end(), restyled.begin(), restyled.end(), std::back_inserter(kept));
    all.insert(all.end(), quiet.begin(), quiet.end());
    quiet = std::move(kept);
  }
  quiet_roots_ = std::move(quiet);
  styled_at_ = StyledAt{document.instance(), document.revision(), generation};
  structure_changed_ = !touched->children.empty();
  sort_roots(document, all);
  return partial(document, inputs, std::move(all), touched->removed);
}

StyleMap compute_document_with_bindings(const Document& document, const CascadeInputs& inputs,
                                        const FontBindingNames& bindings) {
  Cascade cascade;
  cascade.set_font_bindings(bindings);
  cascade.update_at(document, inputs, 0, std::nullopt);
  return cascade.map();
}

}  // namespace ulvo::style::cascade

namespace ulvo::style {

ComputedStyle svg_instance(const std::vector<parse::Declaration>& declarations, const ComputedStyle& parent,
                           const FontRegistry* text_system) {
  if (text_system && text_system->bindings().all_absent()) text_system = nullptr;
  ComputedStyle style;
  style.inherit_from(parent);
  parse::ApplyContext env;
  env.fonts = text_system;
  for (const parse::Declaration& d : declarations) {
    if (svg::style::global(style.svg, &parent.svg, d.name, d.value)) continue;
    (void)parse::apply_declaration(style, d, custom::Customs{}, env);
  }
  style.svg.declarations = declarations;
  style.finish();
  return style;
}

}  // namespace ulvo::style
