#pragma once
// Selectors of style rules: the parsed form of a selector list, its specificity, and matching
// against the elements of a document and the boxes generated before and after their content.
//
// The language is small: type, universal, id, class and attribute selectors, a fixed set of
// state and structural pseudo-classes, nth-child and nth-last-child with An+B arguments,
// `:not()` with compound arguments, the before and after pseudo-elements, and the four
// combinators. Anything else is refused with a message that names the construct.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::document {
class Document;
struct Node;
}  // namespace ulvo::document

namespace ulvo::pseudo {
class PseudoMap;
}

namespace ulvo::css::selector {

// How a compound relates to the compound on its right.
enum class Combinator : std::uint8_t {
  Descendant,         // whitespace
  Child,              // ">"
  NextSibling,        // "+"
  SubsequentSibling,  // "~"
};

enum class AttrOperator : std::uint8_t {
  Equals,     // "="
  Prefix,     // "^="
  Suffix,     // "$="
  Substring,  // "*="
  Includes,   // "~="
};

// "[name]", or "[name op value]" with a quoted string or a name as the value.
struct AttrSelector {
  std::string name;                // as written
  std::optional<AttrOperator> op;  // absent for a presence test
  std::string value;               // meaningful only with an operator

  friend bool operator==(const AttrSelector&, const AttrSelector&) = default;
};

// Pseudo-class kinds; the numbers are shared with the input state that sets the flags.
enum class PseudoKind : std::uint8_t {
  Hover = 0,
  Active = 1,
  Focus = 2,
  FocusVisible = 3,
  FocusWithin = 4,
  Checked = 5,
  Open = 6,
  Disabled = 7,
  Enabled = 8,
  FirstChild = 9,
  LastChild = 10,
  OnlyChild = 11,
  NthChild = 12,
  NthLastChild = 13,
  Root = 14,
  Empty = 15,
};

struct Id {
  std::string name;
  friend bool operator==(const Id&, const Id&) = default;
};

struct Class {
  std::string name;
  friend bool operator==(const Class&, const Class&) = default;
};

struct PseudoClass {
  PseudoKind kind = PseudoKind::Hover;
  // The An+B coefficients of NthChild and NthLastChild; 0 for the other kinds.
  std::int32_t a = 0;
  std::int32_t b = 0;
  friend bool operator==(const PseudoClass&, const PseudoClass&) = default;
};

enum class PseudoElement : std::uint8_t { Before = 0, After = 1 };

struct Compound;

// ":not(" compound list ")".
struct Not {
  std::vector<Compound> arguments;
  friend bool operator==(const Not&, const Not&);
};

using Simple = std::variant<Id, Class, AttrSelector, PseudoClass, PseudoElement, Not>;

struct Compound {
  std::vector<Simple> simples;  // the simple selectors after the type part, in written order
  // The type selector as written; absent for "*" and when no type was written.
  std::optional<std::string> type_name;

  friend bool operator==(const Compound&, const Compound&) = default;
};

inline bool operator==(const Not& a, const Not& b) { return a.arguments == b.arguments; }

// What a match is asked about: the box generated before the element's content, the one after
// it, or the element itself. Before and After equal the values of PseudoElement.
enum class Target : std::uint8_t { Before = 0, After = 1, Element = 2 };

class MatchContext;

// One complex selector.
struct Selector {
  Compound subject;  // the rightmost compound, which the element itself must satisfy
  // The other compounds from right to left, each with the combinator that joins it to the
  // compound on its right.
  std::vector<std::pair<Combinator, Compound>> chain;
  // Packed: ids << 20 | classes << 10 | types, each count capped at 1023.
  std::uint32_t specificity = 0;

  // Whether the selector applies to `element` itself or to one of its generated boxes.
  bool matches_generated(const MatchContext& context, document::NodeId element, Target target) const;
  // The same for a node already looked up in the context's document (a caller that tests many
  // selectors against one element saves the lookup).
  bool matches_generated(const MatchContext& context, const document::Node& element, Target target) const;
  // Whether the chain from `depth` on matches, given that `element` matched the compound
  // before that depth (the subject for depth 0).
  bool match_from(std::size_t depth, const MatchContext& context, document::NodeId element) const;

  friend bool operator==(const Selector&, const Selector&) = default;
};

// A refused selector list. The message always ends in "; rule dropped"; the offset is a byte
// offset into the text given to `parse_list`.
struct SelectorError {
  std::string message;
  std::size_t offset = 0;

  const std::string& display() const noexcept { return message; }

  friend bool operator==(const SelectorError&, const SelectorError&) = default;
};

// `:not()` arguments may nest `:not()` this many levels deep; deeper nesting is refused.
inline constexpr std::size_t MAX_NOT_DEPTH = 32;

// Parses a comma-separated selector list; the first refused selector fails the whole list.
platform::Result<std::vector<Selector>, SelectorError> parse_list(std::string_view text);

// The three specificity counts of one compound (saturating at the largest 32-bit value).
struct Counts {
  std::uint32_t ids = 0;
  std::uint32_t classes = 0;
  std::uint32_t types = 0;

  friend bool operator==(const Counts&, const Counts&) = default;
};

Counts compound_spec(const Compound& compound);
// Each count capped at 1023 and packed as in `Selector::specificity`.
std::uint32_t pack(const Counts& counts) noexcept;

// The (A, B) pair of an An+B argument, or the refusal message (without "; rule dropped").
platform::Result<std::pair<std::int32_t, std::int32_t>, std::string> parse_nth(std::string_view argument);

// The document and interaction state a match reads. Matching changes nothing and caches nothing.
class MatchContext {
 public:
  MatchContext(const document::Document& document, const pseudo::PseudoMap& pseudo) noexcept
      : document_(&document), pseudo_(&pseudo) {}

  const document::Document& document() const noexcept { return *document_; }
  const pseudo::PseudoMap& pseudo() const noexcept { return *pseudo_; }

  // Whether `node` is a live element that satisfies the compound.
  bool compound(const Compound& compound, document::NodeId node) const;
  bool simple(const Simple& simple, document::NodeId node) const;
  bool pseudo_class(const PseudoClass& pseudo_class, document::NodeId node) const;

  struct Siblings {
    std::vector<document::NodeId> before;  // element siblings before the node, in document order
    std::vector<document::NodeId> after;   // and after it
  };
  // Both lists are empty when the node has no parent.
  Siblings element_siblings(document::NodeId node) const;

 private:
  friend struct Selector;

  // `skip` is the index of one simple selector to leave out (the subject's pseudo-element).
  bool compound_at(const Compound& compound, const document::Node& node, std::size_t skip) const;
  bool simple_at(const Simple& simple, const document::Node& node) const;
  bool pseudo_at(const PseudoClass& pseudo_class, const document::Node& node) const;
  bool chain_from(const Selector& selector, std::size_t depth, const document::Node& start) const;

  const document::Document* document_;
  const pseudo::PseudoMap* pseudo_;
};

}  // namespace ulvo::css::selector
