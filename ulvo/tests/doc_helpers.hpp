/*
 * Turns plain integers and strings into document ops, runs them as one batch and renders the
 * outcome as text, so tests can compare with string equality. The builders return the common op
 * type, which lets a braced list of them go straight to `apply`. `dump` reads the document's
 * slots, indexes and log, sorting the indexes by id so that equal states give equal text. It
 * relies on `touched` for log entries, which in turn uses `ids` for its lists.
 */
#pragma once
// Short spellings of ops and a full dump of a document's observable state for the tests.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"

namespace doc_helpers {

namespace d = ulvo::document;
namespace o = ulvo::document::op;

inline d::NodeId id(std::uint64_t v) { return d::NodeId{v}; }
// The result is engaged even for 0, so absence has to be written as `{}`.
inline std::optional<d::NodeId> opt(std::uint64_t v) { return d::NodeId{v}; }
inline o::Op el(std::uint64_t n, std::string name) { return o::CreateElement{id(n), std::move(name)}; }
inline o::Op el_ns(std::uint64_t n, std::string name, std::string ns) {
  return o::CreateElementNs{id(n), std::move(name), std::move(ns)};
}
inline o::Op tx(std::uint64_t n, std::string text) { return o::CreateText{id(n), std::move(text)}; }
inline o::Op set(std::uint64_t n, std::string name, std::string value) {
  return o::SetAttribute{id(n), std::move(name), std::move(value)};
}
inline o::Op unset(std::uint64_t n, std::string name) { return o::RemoveAttribute{id(n), std::move(name)}; }
// Changes the text of a node that exists, whereas `tx` creates one.
inline o::Op text(std::uint64_t n, std::string t) { return o::SetText{id(n), std::move(t)}; }
// With no sibling given, the node goes after the parent's present children.
inline o::Op append(std::uint64_t node, std::uint64_t parent) { return o::Insert{id(node), opt(parent), {}}; }
inline o::Op before(std::uint64_t node, std::uint64_t parent, std::uint64_t b) {
  return o::Insert{id(node), opt(parent), opt(b)};
}
// An insert without a parent makes the node the document's root.
inline o::Op make_root(std::uint64_t node) { return o::Insert{id(node), {}, {}}; }
inline o::Op rm(std::uint64_t n) { return o::Remove{id(n)}; }

// Applies at the current revision; returns the error text or "" on success.
inline std::string apply(d::Document& doc, const std::vector<o::Op>& ops) {
  // Passing the document's own revision keeps a stale revision from being the reason for an error.
  auto r = doc.apply(doc.revision(), ops);
  return r ? std::string() : r.error().display();
}

inline std::string ids(const std::vector<d::NodeId>& list) {
  std::string out;
  // Keeps the order of the list, so {4, 2} gives "4,2" and a changed order shows up as a
  // difference.
  for (auto n : list) out += (out.empty() ? "" : ",") + std::to_string(n.value);
  return out;
}

inline std::string touched(const d::txn::Touched& t) {
  // Flags and texts appear only when set, while the first two lists are printed even when empty:
  // "attributes=[2] children=[] removed".
  return fmt::format("attributes=[{}] children=[{}]{}{}{}{}{}", ids(t.attributes), ids(t.children),
                     t.restyle_all ? " restyle_all" : "", t.removed ? " removed" : "", t.inserted ? " inserted" : "",
                     t.beyond_styling ? " beyond_styling" : "",
                     t.texts.empty() ? "" : fmt::format(" texts=[{}]", ids(t.texts)));
}

// Everything a reader or a later patch can observe, in a stable order.
inline std::string dump(const d::Document& doc) {
  std::string out = fmt::format("root={} revision={} next_id={}\n", doc.root() ? std::to_string(doc.root()->value) : "-",
                                doc.revision().value, doc.next_id());
  const auto& slots = doc.slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Vacant slots are printed as well, so a node that lands in another slot changes the dump.
    if (!slots[i]) {
      out += fmt::format("slot {}: vacant\n", i);
      continue;
    }
    const d::Node& n = *slots[i];
    out += fmt::format("slot {}: id={} parent={} ", i, n.id.value, n.parent ? std::to_string(n.parent->value) : "-");
    if (const d::Element* e = n.element()) {
      out += fmt::format("<{}{}>", e->name, e->svg ? " svg" : "");
      // The debug format quotes and escapes the value, so a line feed or a quote in it can't be
      // mistaken for the dump's own layout.
      for (const auto& a : e->attributes) out += fmt::format(" {}={:?}", a.name, a.value);
      out += " children=[" + ids(e->children) + "]\n";
    } else {
      // A node that isn't an element is a text node, so `text()` can be dereferenced here.
      out += fmt::format("text {:?}\n", n.text()->text);
    }
  }
  // Copied out and sorted because the table's iteration order is not part of the state being
  // compared.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> live;
  for (auto [k, v] : doc.live()) live.emplace_back(k.value, v);
  std::sort(live.begin(), live.end());
  for (auto [k, v] : live) out += fmt::format("live {}->{}\n", k, v);
  std::vector<std::uint64_t> retired;
  for (auto k : doc.retired()) retired.push_back(k.value);
  std::sort(retired.begin(), retired.end());
  out += fmt::format("retired [{}]\n", fmt::join(retired, ","));
  // Left unsorted on purpose of comparison: the order of this list decides which slot the next
  // created node takes.
  out += fmt::format("free [{}]\n", fmt::join(doc.free_slots(), ","));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stamps;
  for (auto [k, v] : doc.stamps()) stamps.emplace_back(k.value, v.value);
  std::sort(stamps.begin(), stamps.end());
  for (auto [k, v] : stamps) out += fmt::format("stamp {}@{}\n", k, v);
  for (std::size_t i = 0; i < doc.log_size(); ++i) {
    const auto& entry = doc.log_entry(i);
    out += fmt::format("log {}: {}\n", entry.revision.value, touched(entry.touched));
  }
  return out;
}

}  // namespace doc_helpers
