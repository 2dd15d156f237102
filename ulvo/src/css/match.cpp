// Matching selectors against the document and the interaction flags of the current frame.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "css/syntax.hpp"
#include "ulvo/css/selector.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/pseudo.hpp"

namespace ulvo::css::selector {

using document::Element;
using document::Node;
using document::NodeId;

namespace {

constexpr std::size_t NO_SKIP = std::numeric_limits<std::size_t>::max();

// Whether one of the ASCII-whitespace-separated tokens of `list` equals `token`.
bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && syntax::is_ascii_ws(list[i])) ++i;
    const std::size_t start = i;
    while (i < list.size() && !syntax::is_ascii_ws(list[i])) ++i;
    if (i > start && list.substr(start, i - start) == token) return true;
  }
  return false;
}

bool attribute_matches(const AttrSelector& selector, std::string_view actual) {
  if (!selector.op) return true;
  const std::string_view value = selector.value;
  switch (*selector.op) {
    case AttrOperator::Equals:
      return actual == value;
    case AttrOperator::Prefix:
      return !value.empty() && actual.starts_with(value);
    case AttrOperator::Suffix:
      return !value.empty() && actual.ends_with(value);
    case AttrOperator::Substring:
      return !value.empty() && actual.find(value) != std::string_view::npos;
    case AttrOperator::Includes:
      return !value.empty() && std::none_of(value.begin(), value.end(), syntax::is_ascii_ws) &&
             has_token(actual, value);
  }
  return false;
}

// An index I (from 1) satisfies An+B when I = An + B for some n of 0 or more.
bool nth_matches(std::int64_t index, std::int32_t a, std::int32_t b) {
  const std::int64_t offset = index - b;
  if (a == 0) return offset == 0;
  return offset % a == 0 && offset / a >= 0;
}

// The number of element siblings before (or after) the node, counting no further than
// `limit`; 0 for a node without a parent. Indices among siblings count from 1, so the index
// from the start is the count before plus 1.
std::int64_t elements_beside(const document::Document& doc, const Node& node, bool after, std::int64_t limit) {
  if (!node.parent) return 0;
  const std::span<const NodeId> siblings = doc.children(*node.parent);
  const auto at = std::find(siblings.begin(), siblings.end(), node.id);
  if (at == siblings.end()) return 0;
  std::int64_t count = 0;
  auto counts = [&](NodeId sibling) {
    const Node* n = doc.node(sibling);
    return n && n->is_element() && ++count >= limit;
  };
  if (after) {
    std::find_if(at + 1, siblings.end(), counts);
  } else {
    std::find_if(std::make_reverse_iterator(at), siblings.rend(), counts);
  }
  return count;
}

constexpr std::int64_t ALL = std::numeric_limits<std::int64_t>::max();

bool is_whitespace_text(const Node& node) {
  const document::Text* text = node.text();
  return text && std::all_of(text->text.begin(), text->text.end(), syntax::is_ascii_ws);
}

bool is_sibling(Combinator combinator) {
  return combinator == Combinator::NextSibling || combinator == Combinator::SubsequentSibling;
}

}  // namespace

bool MatchContext::compound(const Compound& compound, NodeId node) const {
  const Node* n = document_->node(node);
  return n && compound_at(compound, *n, NO_SKIP);
}

bool MatchContext::simple(const Simple& simple, NodeId node) const {
  const Node* n = document_->node(node);
  return n && n->is_element() && simple_at(simple, *n);
}

bool MatchContext::pseudo_class(const PseudoClass& pseudo_class, NodeId node) const {
  const Node* n = document_->node(node);
  return n && n->is_element() && pseudo_at(pseudo_class, *n);
}

MatchContext::Siblings MatchContext::element_siblings(NodeId node) const {
  Siblings out;
  const Node* n = document_->node(node);
  if (!n || !n->parent) return out;
  bool seen = false;
  for (NodeId child : document_->children(*n->parent)) {
    if (child == node) {
      seen = true;
      continue;
    }
    const Node* sibling = document_->node(child);
    if (sibling && sibling->is_element()) (seen ? out.after : out.before).push_back(child);
  }
  return out;
}

bool MatchContext::compound_at(const Compound& compound, const Node& node, std::size_t skip) const {
  const Element* element = node.element();
  if (!element) return false;
  if (compound.type_name && *compound.type_name != element->name) return false;
  for (std::size_t i = 0; i < compound.simples.size(); ++i) {
    if (i != skip && !simple_at(compound.simples[i], node)) return false;
  }
  return true;
}

bool MatchContext::simple_at(const Simple& simple, const Node& node) const {
  const Element& element = *node.element();
  if (const Id* id = std::get_if<Id>(&simple)) {
    const auto value = element.attribute("id");
    return value && *value == id->name;
  }
  if (const Class* cls = std::get_if<Class>(&simple)) {
    const auto value = element.attribute("class");
    return value && has_token(*value, cls->name);
  }
  if (const AttrSelector* attr = std::get_if<AttrSelector>(&simple)) {
    const auto value = element.attribute(attr->name);
    return value && attribute_matches(*attr, *value);
  }
  if (const PseudoClass* pseudo_class = std::get_if<PseudoClass>(&simple)) return pseudo_at(*pseudo_class, node);
  if (const Not* negation = std::get_if<Not>(&simple)) {
    return std::none_of(negation->arguments.begin(), negation->arguments.end(),
                        [&](const Compound& argument) { return compound_at(argument, node, NO_SKIP); });
  }
  return false;  // a pseudo-element never matches inside a compound
}

bool MatchContext::pseudo_at(const PseudoClass& pseudo_class, const Node& node) const {
  // The flags are looked up only by the kinds that read them; the structural ones do not.
  auto flags = [&] { return pseudo_->get(node.id); };
  switch (pseudo_class.kind) {
    case PseudoKind::Hover:
      return flags().hover;
    case PseudoKind::Active:
      return flags().active;
    case PseudoKind::Focus:
      return flags().focus;
    case PseudoKind::FocusVisible:
      return flags().focus_visible;
    case PseudoKind::FocusWithin: {
      if (flags().focus) return true;
      for (const auto& [id, entry] : pseudo_->entries()) {
        if (!entry.focus) continue;
        for (auto up = document_->parent(id); up; up = document_->parent(*up)) {
          if (*up == node.id) return true;
        }
      }
      return false;
    }
    case PseudoKind::Checked:
      return flags().checked;
    case PseudoKind::Open:
      return flags().open;
    case PseudoKind::Disabled:
      return flags().disabled;
    case PseudoKind::Enabled:
      return !flags().disabled;
    case PseudoKind::FirstChild:
      return elements_beside(*document_, node, false, 1) == 0;
    case PseudoKind::LastChild:
      return elements_beside(*document_, node, true, 1) == 0;
    case PseudoKind::OnlyChild:
      return elements_beside(*document_, node, false, 1) == 0 && elements_beside(*document_, node, true, 1) == 0;
    case PseudoKind::NthChild:
      return nth_matches(elements_beside(*document_, node, false, ALL) + 1, pseudo_class.a, pseudo_class.b);
    case PseudoKind::NthLastChild:
      return nth_matches(elements_beside(*document_, node, true, ALL) + 1, pseudo_class.a, pseudo_class.b);
    case PseudoKind::Root:
      return document_->root() == node.id;
    case PseudoKind::Empty: {
      const auto& children = node.element()->children;
      return std::all_of(children.begin(), children.end(), [&](NodeId child) {
        const Node* c = document_->node(child);
        return !c || is_whitespace_text(*c);
      });
    }
  }
  return false;
}

bool Selector::matches_generated(const MatchContext& context, NodeId element, Target target) const {
  const Node* node = context.document().node(element);
  return node && matches_generated(context, *node, target);
}

bool Selector::matches_generated(const MatchContext& context, const Node& node, Target target) const {
  const auto& simples = subject.simples;
  const auto found = std::find_if(simples.begin(), simples.end(),
                                  [](const Simple& s) { return std::holds_alternative<PseudoElement>(s); });
  std::size_t skip = NO_SKIP;
  if (found != simples.end()) {
    const auto generated = std::get<PseudoElement>(*found);
    if (target == Target::Element || static_cast<std::uint8_t>(target) != static_cast<std::uint8_t>(generated)) {
      return false;
    }
    skip = static_cast<std::size_t>(found - simples.begin());
  } else if (target != Target::Element) {
    return false;
  }
  return context.compound_at(subject, node, skip) && context.chain_from(*this, 0, node);
}

bool Selector::match_from(std::size_t depth, const MatchContext& context, NodeId element) const {
  const Node* start = context.document().node(element);
  return start && context.chain_from(*this, depth, *start);
}

// The chain is matched without recursion: one cursor per chain entry under test walks the
// candidates of its combinator (ancestors or earlier element siblings). When a candidate fails,
// the kind of failure tells how far back trying other candidates can still help, which keeps
// long descendant chains from backtracking through every combination of ancestors:
//  - Local: the compound failed at this candidate; the next candidate may do.
//  - Ancestor: only trying another ancestor, further down the chain, may help.
//  - Global: no other candidate anywhere can help (the ancestors ran out).
bool MatchContext::chain_from(const Selector& selector, std::size_t depth, const Node& start) const {
  const auto& chain = selector.chain;
  if (depth >= chain.size()) return true;
  const document::Document& doc = *document_;

  enum class Failure : std::uint8_t { Local, Ancestor, Global };
  struct Cursor {
    std::size_t depth = 0;
    const Node* candidate = nullptr;
    std::span<const NodeId> siblings;  // for the sibling combinators: the parent's children
    std::size_t index = 0;             // the candidate's position among them
  };

  auto step_back = [&](Cursor& cursor) {
    cursor.candidate = nullptr;
    while (cursor.index > 0) {
      const Node* n = doc.node(cursor.siblings[--cursor.index]);
      if (n && n->is_element()) {
        cursor.candidate = n;
        return;
      }
    }
  };
  auto first = [&](std::size_t at, const Node& from) {
    Cursor cursor;
    cursor.depth = at;
    if (!from.parent) return cursor;
    if (!is_sibling(chain[at].first)) {
      cursor.candidate = doc.node(*from.parent);
      return cursor;
    }
    cursor.siblings = doc.children(*from.parent);
    const auto it = std::find(cursor.siblings.begin(), cursor.siblings.end(), from.id);
    cursor.index = it == cursor.siblings.end() ? 0 : static_cast<std::size_t>(it - cursor.siblings.begin());
    step_back(cursor);
    return cursor;
  };

  // At most one cursor per chain entry from `depth` on, and no more than the candidates reached
  // (each cursor stands on an ancestor or earlier sibling of the one before it): the stack grows
  // as cursors are pushed, never to the selector's length up front. Short chains stay on the
  // machine stack.
  std::array<Cursor, 8> local;
  std::vector<Cursor> heap;
  Cursor* stack = local.data();
  std::size_t size = 0;
  auto push = [&](Cursor cursor) {
    if (heap.empty() && size < local.size()) {
      stack[size++] = cursor;
      return;
    }
    if (heap.empty()) heap.assign(local.begin(), local.end());
    heap.push_back(cursor);
    stack = heap.data();
    ++size;
  };
  auto pop = [&] {
    --size;
    if (!heap.empty()) heap.pop_back();
  };
  push(first(depth, start));
  std::optional<Failure> failed;  // the outcome for the current candidate of the top cursor
  for (;;) {
    Cursor& top = stack[size - 1];
    const auto& [combinator, compound] = chain[top.depth];
    if (!failed) {
      if (!top.candidate) {
        failed = is_sibling(combinator) ? Failure::Ancestor : Failure::Global;
      } else if (!compound_at(compound, *top.candidate, NO_SKIP)) {
        failed = Failure::Local;
        continue;
      } else if (top.depth + 1 == chain.size()) {
        return true;
      } else {
        push(first(top.depth + 1, *top.candidate));
        continue;
      }
      // The cursor ran out of candidates: it fails as a whole.
      pop();
      if (size == 0 || *failed == Failure::Global) return false;
      continue;
    }
    // The current candidate of the top cursor failed; decide whether to try its next one.
    std::optional<Failure> give_up;
    if (combinator == Combinator::NextSibling) {
      give_up = failed;
    } else if (combinator == Combinator::Child) {
      give_up = Failure::Ancestor;
    } else if (combinator == Combinator::SubsequentSibling && *failed == Failure::Ancestor) {
      give_up = Failure::Ancestor;
    }
    if (give_up) {
      pop();
      if (size == 0) return false;
      failed = give_up;
      continue;
    }
    failed.reset();
    if (combinator == Combinator::Descendant) {
      top.candidate = top.candidate->parent ? doc.node(*top.candidate->parent) : nullptr;
    } else {
      step_back(top);
    }
  }
}

}  // namespace ulvo::css::selector
