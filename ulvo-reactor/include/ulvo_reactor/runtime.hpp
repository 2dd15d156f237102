#pragma once
// The runtime that generated component code drives: a shared node-id counter, the op context of
// one build pass, and the batch that is committed to the document as one patch per flush.
// Generated code never touches the document itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"

namespace ulvo_reactor {

using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::document::Revision;
using ulvo::document::op::Op;
using ulvo::document::op::PatchError;

// A counter of node ids shared by a component and every context built for it; copies share the
// counter.
class Ids {
 public:
  // A counter whose first id is `n`, or 1 when `n` is 0: id 0 is never handed out.
  static Ids starting_at(std::uint64_t n);

  // Copying shares the counter; there is no moving, so no Ids is ever left without one.
  Ids(const Ids&) noexcept = default;
  Ids& operator=(const Ids&) noexcept = default;

  // The next id. The largest 64-bit value is never handed out: asking for it stops the program.
  NodeId next();

 private:
  explicit Ids(std::shared_ptr<std::uint64_t> next) noexcept : next_(std::move(next)) {}

  std::shared_ptr<std::uint64_t> next_;
};

class FlushError {
 public:
  enum class Variant : unsigned char { Patch, DuplicateKey };

  static FlushError patch(PatchError error);
  // `list` is the static name of the each-block; `key` the key as text, shown in quotes unless
  // it is a number (`quoted` false).
  static FlushError duplicate_key(std::string_view list, std::string key, bool quoted = true);

  Variant variant = Variant::Patch;
  PatchError error;       // Patch
  std::string_view list;  // DuplicateKey
  std::string key;        // DuplicateKey
  bool quoted = true;     // DuplicateKey: a text key, shown in quotes

  // "patch rejected: {}", "duplicate key 2 in list `steps`" or "duplicate key \"a\" in list `names`".
  std::string display() const;

  friend bool operator==(const FlushError&, const FlushError&) = default;
};

// User-made changes of form controls that a flush adopts instead of overwriting, and whether a
// commit is owed even for an empty batch.
struct Adoptions {
  std::vector<std::pair<NodeId, std::string>> acknowledged;  // a "value" write of exactly this is skipped
  std::vector<std::pair<NodeId, std::string>> replacements;  // written as "value" at the end of the pass
  std::vector<NodeId> pending_choices;                       // "checked" writes on these are skipped
  std::vector<NodeId> adopted_choices;                       // "checked" is forced to the component's state
  bool barrier = false;
};

// The op context of one build pass. Each emitting call appends exactly the ops it names.
class Cx {
 public:
  Cx(Ids& ids, std::vector<Op>& ops, Adoptions adoptions = {});

  NodeId element(std::string_view name);
  NodeId text(std::string_view text);
  // Skipped for a "value" write that the adoptions acknowledge (same node, same text).
  void attr(NodeId node, std::string_view name, std::string_view value);
  void remove_attr(NodeId node, std::string_view name);
  void set_text(NodeId node, std::string_view text);
  void append(NodeId parent, NodeId child);
  void insert(std::optional<NodeId> parent, NodeId node, std::optional<NodeId> before);
  void remove(NodeId node);

  // A boolean attribute (empty value when on). `previous` is the state last written; when both
  // are off the attribute is set and removed, so it is absent and the write is stamped.
  // "selected" writes are skipped inside a select scope whose first flag is set, "checked"
  // writes on a node with a pending user choice.
  void flag_write(NodeId node, std::string_view name, bool on, bool previous);
  // For a node whose choice is adopted: forces "checked" to `on` and returns true.
  bool choice_checked(NodeId node, bool on);
  // Whether a pending user choice covers a write of "checked" or "selected" on the node.
  bool choice_acknowledged(NodeId node, std::string_view name) const;
  // Writes the pending text replacements (except on claimed nodes) as "value" attributes, then
  // forgets the acknowledged values, the replacements and the claims.
  void write_text_replacements();

  // Nodes that generated code adds during the pass; their pending text replacement is not written.
  void claim(NodeId node);
  // Maintained by generated code around select lists.
  std::vector<std::pair<bool, bool>>& select_scopes() noexcept { return select_scopes_; }
  const Adoptions& adoptions() const noexcept { return adoptions_; }

  // Records the first failure of the pass; later ones are dropped.
  void fail(FlushError error);
  const std::optional<FlushError>& failure() const noexcept { return failure_; }
  std::optional<FlushError> take_failure() noexcept { return std::exchange(failure_, std::nullopt); }

 private:
  void force_choice(NodeId node, std::string_view name, bool on);

  std::optional<FlushError> failure_;
  std::vector<NodeId> claimed_;
  std::vector<std::pair<bool, bool>> select_scopes_;
  Ids& ids_;
  std::vector<Op>& ops_;
  Adoptions adoptions_;
};

// The op batch of one component: waiting (after a mount or a rejected commit) or committed.
class Flush {
 public:
  // Takes the batch out for a new pass: empty after a commit (storage kept, flags cleared), else
  // the waiting ops, to which the pass appends.
  std::vector<Op> begin();
  // Keeps `ops` as the waiting batch without applying it.
  void keep(std::vector<Op> ops);
  // Makes `ops` the batch and applies it at the document's current revision unless it is empty
  // and no barrier is owed. A rejected batch stays waiting and is retried by the next commit.
  platform::Result<Revision, PatchError> commit_with_barrier(Document& document, std::vector<Op> ops, bool barrier);

  const std::vector<Op>& ops() const noexcept { return ops_; }
  bool committed() const noexcept { return committed_; }
  bool barrier() const noexcept { return barrier_; }

 private:
  std::vector<Op> ops_;
  bool committed_ = false;
  bool barrier_ = false;
};

// Mount: the component's create code builds its tree into the batch, which waits for the first
// flush. Returns the failure the create code recorded, if any.
template <class Create>
std::optional<FlushError> mount_pass(Flush& flush, Ids& ids, Create&& create) {
  std::vector<Op> ops = flush.begin();
  Cx cx(ids, ops);
  create(cx);
  auto failure = cx.take_failure();
  flush.keep(std::move(ops));
  return failure;
}

// One flush: the update code emits ops for what changed, the text replacements follow, and the
// batch is committed as one patch. A rejected patch wins over a recorded failure; a recorded
// failure is returned although the batch was committed.
template <class Update>
platform::Result<Revision, FlushError> flush_pass(Flush& flush, Ids& ids, Document& document, Adoptions adoptions,
                                                  Update&& update) {
  const bool barrier = adoptions.barrier;
  std::vector<Op> ops = flush.begin();
  std::optional<FlushError> failure;
  {
    Cx cx(ids, ops, std::move(adoptions));
    update(cx);
    cx.write_text_replacements();
    failure = cx.take_failure();
  }
  auto committed = flush.commit_with_barrier(document, std::move(ops), barrier);
  if (!committed) return platform::unexpected(FlushError::patch(std::move(committed.error())));
  if (failure) return platform::unexpected(std::move(*failure));
  return *committed;
}

}  // namespace ulvo_reactor
