/*
 * Turns the calls of a build pass into a list of document ops and applies that list as one patch.
 * A Cx appends to a vector owned by its caller, takes node ids from the shared counter and leaves
 * out writes that the adoptions cover. Flush holds the batch between passes: begin moves it out,
 * and keep or commit_with_barrier has to put it back. Whether the batch counts as committed
 * decides if the next begin starts empty or continues with the waiting ops.
 */
#include "ulvo_reactor/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "platform/support/quote.hpp"

namespace ulvo_reactor {

namespace op = ulvo::document::op;

// --- Ids -----------------------------------------------------------------------------------

Ids Ids::starting_at(std::uint64_t n) { return Ids(std::make_shared<std::uint64_t>(n == 0 ? 1 : n)); }

NodeId Ids::next() {
  // Checked before the increment, so the counter cannot wrap round to 0.
  if (*next_ == std::numeric_limits<std::uint64_t>::max()) {
    platform::invariant_failed("node id space exhausted", __FILE__, __LINE__);
  }
  return NodeId{(*next_)++};
}

// --- FlushError ----------------------------------------------------------------------------

FlushError FlushError::patch(PatchError error) {
  FlushError e;
  e.variant = Variant::Patch;
  e.error = std::move(error);
  return e;
}

FlushError FlushError::duplicate_key(std::string_view list, std::string key, bool quoted) {
  FlushError e;
  e.variant = Variant::DuplicateKey;
  e.list = list;
  e.key = std::move(key);
  e.quoted = quoted;
  return e;
}

std::string FlushError::display() const {
  if (variant == Variant::Patch) return "patch rejected: " + error.display();
  return ::fmt::format("duplicate key {} in list `{}`", quoted ? platform::quoted(key) : key, list);
}

// --- Cx ------------------------------------------------------------------------------------

namespace {

bool listed(const std::vector<NodeId>& nodes, NodeId node) {
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

}  // namespace

Cx::Cx(Ids& ids, std::vector<Op>& ops, Adoptions adoptions)
    : ids_(ids), ops_(ops), adoptions_(std::move(adoptions)) {}

NodeId Cx::element(std::string_view name) {
  const NodeId id = ids_.next();
  ops_.push_back(op::CreateElement{id, std::string(name)});
  return id;
}

NodeId Cx::text(std::string_view text) {
  const NodeId id = ids_.next();
  ops_.push_back(op::CreateText{id, std::string(text)});
  return id;
}

void Cx::attr(NodeId node, std::string_view name, std::string_view value) {
  // The match needs both node and text, and it does not use up the entry: the same write repeated
  // is skipped again until write_text_replacements clears the list.
  if (name == "value") {
    for (const auto& [n, text] : adoptions_.acknowledged) {
      if (n == node && text == value) return;
    }
  }
  ops_.push_back(op::SetAttribute{node, std::string(name), std::string(value)});
}

void Cx::remove_attr(NodeId node, std::string_view name) {
  ops_.push_back(op::RemoveAttribute{node, std::string(name)});
}

void Cx::set_text(NodeId node, std::string_view text) { ops_.push_back(op::SetText{node, std::string(text)}); }

void Cx::append(NodeId parent, NodeId child) { ops_.push_back(op::Insert{child, parent, std::nullopt}); }

void Cx::insert(std::optional<NodeId> parent, NodeId node, std::optional<NodeId> before) {
  ops_.push_back(op::Insert{node, parent, before});
}

void Cx::remove(NodeId node) { ops_.push_back(op::Remove{node}); }

void Cx::flag_write(NodeId node, std::string_view name, bool on, bool previous) {
  if (choice_acknowledged(node, name)) return;
  if (on) {
    ops_.push_back(op::SetAttribute{node, std::string(name), {}});
  } else if (previous) {
    remove_attr(node, name);
  } else {
    force_choice(node, name, false);
  }
}

void Cx::force_choice(NodeId node, std::string_view name, bool on) {
  ops_.push_back(op::SetAttribute{node, std::string(name), {}});
  if (!on) remove_attr(node, name);
}

bool Cx::choice_checked(NodeId node, bool on) {
  if (!listed(adoptions_.adopted_choices, node)) return false;
  force_choice(node, "checked", on);
  return true;
}

bool Cx::choice_acknowledged(NodeId node, std::string_view name) const {
  // Only the innermost scope counts, so an inner scope with a false first flag lets writes through
  // even inside a skipping one.
  if (name == "selected") return !select_scopes_.empty() && select_scopes_.back().first;
  if (name == "checked") return listed(adoptions_.pending_choices, node);
  return false;
}

void Cx::write_text_replacements() {
  for (const auto& [node, text] : adoptions_.replacements) {
    // Pushed directly, not through attr, which would drop a replacement equal to the acknowledged
    // text of its node.
    if (!listed(claimed_, node)) ops_.push_back(op::SetAttribute{node, "value", text});
  }
  // Cleared so that a second call emits nothing; pending and adopted choices stay in force.
  adoptions_.acknowledged.clear();
  adoptions_.replacements.clear();
  claimed_.clear();
}

void Cx::claim(NodeId node) { claimed_.push_back(node); }

void Cx::fail(FlushError error) {
  if (!failure_) failure_ = std::move(error);
}

// --- Flush ---------------------------------------------------------------------------------

std::vector<Op> Flush::begin() {
  if (committed_) {
    ops_.clear();
    committed_ = false;
    barrier_ = false;
  }
  return std::move(ops_);
}

void Flush::keep(std::vector<Op> ops) {
  ops_ = std::move(ops);
  committed_ = false;
}

platform::Result<Revision, PatchError> Flush::commit_with_barrier(Document& document, std::vector<Op> ops,
                                                                  bool barrier) {
  ops_ = std::move(ops);
  // A barrier owed by a rejected commit is carried into this one, even when the argument is false.
  barrier_ = barrier_ || barrier;
  if (ops_.empty() && !barrier_) {
    // Nothing to apply still counts as committed, and the revision stays as it was.
    committed_ = true;
    return document.revision();
  }
  auto applied = document.apply(document.revision(), ops_);
  // The flag is raised here but not lowered on failure: the begin before the commit has already
  // reset it, which is what keeps a rejected batch waiting.
  if (applied) committed_ = true;
  return applied;
}

}  // namespace ulvo_reactor
