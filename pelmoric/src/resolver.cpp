/*
 * Picks one candidate per package name so that the requirements of the roots and of the chosen
 * packages all hold, using a depth-first search with backtracking. resolve() runs Search, copies
 * its choices, rejects leftover lock entries when updates are not allowed, and then looks for
 * dependency cycles. Inside Search, enter() checks the current state and pushes a frame for the
 * next name, attempt() applies one candidate of that frame, and undo() takes it back before the
 * next is tried. These steps share the constraint, selection and pending tables, so undo must
 * reverse exactly what attempt changed, newest level first.
 */
#include "pelmoric/resolver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

namespace pelmoric::resolver {

namespace semver = platform::semver;

// Text that parses as a full version becomes a pin, even if it would also parse as a requirement.
// When both parses fail, the caller gets the requirement's error.
Result<VersionConstraint, semver::Error> VersionConstraint::parse(std::string_view text) {
  if (auto exact = Version::parse(text)) return VersionConstraint(std::move(*exact));
  auto req = VersionReq::parse(text);
  if (!req) return platform::unexpected(req.error());
  return VersionConstraint(std::move(*req));
}

bool VersionConstraint::matches(const Version& v) const {
  if (const auto* pinned = exact_version()) return *pinned == v;
  // Dereferenced without a check: a constraint that is not a pin must hold a requirement.
  return requirement()->matches(v);
}

std::string VersionConstraint::to_string() const {
  if (const auto* pinned = exact_version()) return pinned->to_string();
  return requirement()->to_string();
}

// An unset dialect, encoding or target in the spec accepts whatever the candidate has. Once set,
// it must be equal, so a candidate with no encoding fails a spec that names one.
bool DependencySpec::matches(const PackageCandidate& c) const {
  if (name != c.name) return false;
  if (!version.matches(c.version)) return false;
  if (dialect && *dialect != c.dialect) return false;
  if (encoding && encoding != c.encoding) return false;
  if (target && target != c.target) return false;
  return true;
}

// Stricter than DependencySpec::matches: an encoding or target absent from the lock matches only a
// candidate that lacks it too.
bool PackageCandidate::same_locked_artifact(const LockedSelection& lock) const {
  if (name != lock.name || !(version == lock.version) || dialect != lock.dialect) return false;
  if (encoding != lock.encoding || target != lock.target) return false;
  if (storage_id != lock.storage_id || capsule_sha256 != lock.capsule_sha256) return false;
  // A lock that records no source accepts the artifact from whichever source offers it.
  if (lock.source && source != lock.source) return false;
  return true;
}

std::string ResolveError::display() const {
  switch (kind) {
    case Kind::Unsatisfied: return fmt::format("cannot resolve {}: {}", package, list);
    case Kind::Ambiguous: return fmt::format("ambiguous package variant for {} {}: {}", package, version, list);
    case Kind::LockedUnavailable:
      return fmt::format("locked package {} is unavailable or no longer matches its requirements", package);
    case Kind::FrozenLockExtra:
      return fmt::format("frozen lock contains packages outside the resolved graph: {}", list);
    case Kind::Cycle: return fmt::format("dependency cycle: {}", list);
  }
  return {};
}

namespace {

using application::ResolutionRequest;
using package_client::RemoteCatalogue;

// A requirement recorded against a name; both pointers outlive the search (the request, the
// catalogue, and the origin texts of the frames).
struct Recorded {
  const DependencySpec* spec;
  const std::string* origin;
};

// One level of the search: the name being decided and its ordered candidates.
struct Frame {
  std::string_view name;
  std::vector<const PackageCandidate*> candidates;
  // Index of the next candidate to try; those before it have been tried already.
  std::size_t next = 0;
  bool attempt_active = false;
  std::string origin;                          // "<name> <version>" of the candidate being tried
  std::vector<std::string_view> appended;      // constraint lists appended to by the attempt
  std::vector<std::string_view> new_pending;   // names the attempt made pending
  // Latest failure below this level, which becomes the level's own result once the candidates run
  // out.
  std::optional<ResolveError> last_error;
};

const std::string kRoot = "root";

// Lists each requirement on the name with its origin, as in "root requires a ^1; b 2.0.0 requires
// a ^2". The origin texts are copied at once because a later attempt overwrites them.
ResolveError unsatisfied(std::string_view name, const std::vector<Recorded>& constraints) {
  std::string list;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (i) list += "; ";
    list += fmt::format("{} requires {} {}", *constraints[i].origin, name, constraints[i].spec->version.to_string());
  }
  return {ResolveError::Kind::Unsatisfied, std::string(name), {}, std::move(list)};
}

ResolveError locked_unavailable(std::string_view name) {
  return {ResolveError::Kind::LockedUnavailable, std::string(name), {}, {}};
}

template <class A, class B>
int compare_optional(const std::optional<A>& a, const std::optional<B>& b) {
  if (!a || !b) return a ? 1 : b ? -1 : 0;  // absent first
  return a->compare(*b);
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

// Between steps, a name that has constraints is either in selected_ or in pending_, not both. The
// map keys are views of names owned by the request and the catalogue, so both must outlive the
// search and its result.
class Search {
 public:
  Search(const ResolutionRequest& request, const RemoteCatalogue& catalogue)
      : request_(request), catalogue_(catalogue) {}

  Result<std::map<std::string_view, const PackageCandidate*>, ResolveError> run() {
    for (const auto& root : request_.roots) {
      auto& list = constraints_[root.name];
      // Roots that repeat a name add to the same list, and all their requirements must then hold
      // together.
      list.push_back({&root, &kRoot});
      if (!selected_.count(root.name)) pending_.insert(root.name);
    }
    // Nothing is selected yet, so there is no choice to recheck. With no roots this reports done
    // and the result is an empty map.
    auto first = enter({});
    if (first.done) return selected_;
    if (first.error) return platform::unexpected(std::move(*first.error));

    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      // Coming back to a frame with an active attempt means that the attempt failed. It is undone
      // even if no candidate is left, so that the parent finds the tables as its own attempt left
      // them.
      if (frame.attempt_active) undo(frame);
      if (frame.next == frame.candidates.size()) {
        // Set by now: enter() pushes no frame without candidates, and each failed candidate leaves
        // an error here, from enter() or from the exhausted level below.
        ResolveError error = std::move(*frame.last_error);
        frames_.pop_back();
        if (frames_.empty()) return platform::unexpected(std::move(error));
        // The parent keeps only the newest error, so a failed search reports the last branch it
        // tried.
        frames_.back().last_error = std::move(error);
        continue;
      }
      const PackageCandidate* candidate = frame.candidates[frame.next++];
      std::vector<std::string_view> touched = attempt(frame, candidate);
      auto outcome = enter(touched);
      if (outcome.done) return selected_;
      // `frame` may dangle once enter() pushed a level; only the error case touches it.
      if (outcome.error) frames_.back().last_error = std::move(outcome.error);
    }
    // The loop returns when the last frame is popped, so control does not leave it through its
    // condition.
    PEL_ASSERT(false);
    return platform::unexpected(locked_unavailable(""));
  }

 private:
  struct Outcome {
    bool done = false;                  // every constrained name is selected
    std::optional<ResolveError> error;  // this level failed at once
  };

  // Records the candidate as the frame's choice and its dependencies as constraints; returns
  // the names whose constraint lists grew.
  std::vector<std::string_view> attempt(Frame& frame, const PackageCandidate* candidate) {
    frame.attempt_active = true;
    // Constraints point at this string, so undo must have removed those of the previous attempt
    // before the text changes.
    frame.origin = fmt::format("{} {}", candidate->name, candidate->version.to_string());
    frame.appended.clear();
    frame.new_pending.clear();
    // Selected before the dependencies are read, so a package that depends on itself is not made
    // pending again; enter() still checks that requirement against it.
    selected_[frame.name] = candidate;
    pending_.erase(frame.name);
    for (const auto& dep : candidate->dependencies) {
      // Takes the address of the frame's own string, so the frame must already sit in frames_; a
      // local frame moved there later would leave the pointer behind.
      constraints_[dep.name].push_back({&dep, &frame.origin});
      frame.appended.push_back(dep.name);
      // Records a name only if this attempt made it pending. Otherwise undo would drop names that
      // an earlier level still waits for.
      if (!selected_.count(dep.name) && pending_.insert(dep.name).second) frame.new_pending.push_back(dep.name);
    }
    return frame.appended;
  }

  void undo(Frame& frame) {
    // Deeper levels are already undone, so the last entry of each list belongs to this attempt. A
    // dependency listed twice appears twice in appended and is popped twice.
    for (auto it = frame.appended.rbegin(); it != frame.appended.rend(); ++it) {
      auto entry = constraints_.find(*it);
      entry->second.pop_back();
      if (entry->second.empty()) constraints_.erase(entry);
    }
    for (auto name : frame.new_pending) pending_.erase(name);
    selected_.erase(frame.name);
    pending_.insert(frame.name);
    frame.attempt_active = false;
  }

  // One level of the search on the current state: the conflict check, then the choice of the
  // next name and its ordered candidates, pushed as a new frame.
  Outcome enter(std::vector<std::string_view> touched) {
    // Only requirements added by the last attempt can contradict a choice: every earlier one
    // was checked when it was added or filtered the candidates when the choice was made.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (auto name : touched) {
      auto sel = selected_.find(name);
      // An unselected name needs no check now, since its full list filters the candidates when its
      // turn comes.
      if (sel == selected_.end()) continue;
      const auto& list = constraints_.at(name);
      for (const auto& c : list) {
        if (!c.spec->matches(*sel->second)) return {false, unsatisfied(name, list)};
      }
    }
    if (pending_.empty()) return {true, {}};

    // The set is ordered, so the smallest name is decided first, whatever order the dependencies
    // were listed in.
    std::string_view name = *pending_.begin();
    const auto& list = constraints_.at(name);
    Frame frame;
    frame.name = name;
    // A name missing from the catalogue leaves the candidates empty and fails further down like
    // one whose candidates were all filtered out.
    if (auto it = catalogue_.find(name); it != catalogue_.end()) {
      for (const auto& candidate : it->second) {
        bool ok = std::all_of(list.begin(), list.end(), [&](const Recorded& c) { return c.spec->matches(candidate); });
        if (ok) frame.candidates.push_back(&candidate);
      }
    }
    const LockedSelection* lock = nullptr;
    if (auto it = request_.locked.find(std::string(name)); it != request_.locked.end()) lock = &it->second;
    bool frozen = !request_.allow_updates;
    if (frozen) {
      if (!lock) return {false, locked_unavailable(name)};
      // Without updates, only the locked artifact may stay, even if other candidates meet the
      // requirements.
      std::erase_if(frame.candidates, [&](const PackageCandidate* c) { return !c->same_locked_artifact(*lock); });
    }
    // With 1.2.0 locked and 1.3.0 also on offer from the same source, 1.2.0 is tried first and
    // 1.3.0 remains a fallback. Naming the package in the update set puts 1.3.0 first.
    bool prefer_lock = request_.allow_updates && lock && !request_.update.count(std::string(name));
    if (frame.candidates.size() >= 2) {
      std::stable_sort(frame.candidates.begin(), frame.candidates.end(),
                       [&](const PackageCandidate* a, const PackageCandidate* b) {
                         return order(*a, *b, prefer_lock ? lock : nullptr) < 0;
                       });
    }
    if (frame.candidates.empty()) {
      if (frozen) return {false, locked_unavailable(name)};
      return {false, unsatisfied(name, list)};
    }
    // If the locked artifact sorts first, the lock has already settled which variant to use.
    // Reading front() relies on the check for empty candidates above.
    bool skip_ambiguity = prefer_lock && frame.candidates.front()->same_locked_artifact(*lock);
    if (!skip_ambiguity) {
      if (auto error = ambiguity(name, frame.candidates)) return {false, std::move(error)};
    }
    // Returning neither done nor an error makes run() continue with this new frame.
    frames_.push_back(std::move(frame));
    return {};
  }

  // Negative means a is tried before b. A missing source outranks both lock and version: a
  // candidate without one at 1.0.0 comes before a sourced 2.0.0.
  static int order(const PackageCandidate& a, const PackageCandidate& b, const LockedSelection* lock) {
    if (a.source.has_value() != b.source.has_value()) return a.source ? 1 : -1;
    if (lock) {
      bool la = a.same_locked_artifact(*lock), lb = b.same_locked_artifact(*lock);
      if (la != lb) return la ? -1 : 1;
    }
    if (int c = sign(semver::compare_precedence(a.version, b.version))) return -c;  // higher first
    // Semver precedence ignores build metadata, so versions that tie may still differ in text;
    // 1.0.0+a then goes before 1.0.0+b.
    if (!a.version.build.empty() || !b.version.build.empty()) {
      if (int c = a.version.to_string().compare(b.version.to_string())) return c;
    }
    if (int c = a.dialect.compare(b.dialect)) return c;
    if (int c = compare_optional(a.encoding, b.encoding)) return c;
    if (int c = compare_optional(a.target, b.target)) return c;
    return a.storage_id.compare(b.storage_id);
  }

  // Expects the order set by order() and looks only at the leading candidates that tie with the
  // first on precedence. Two at 1.0.0 that differ in target give two keys and an error; two that
  // differ only in storage_id share one key and pass.
  static std::optional<ResolveError> ambiguity(std::string_view name, const std::vector<const PackageCandidate*>& ordered) {
    const PackageCandidate& first = *ordered.front();
    std::set<std::string> keys;
    for (const PackageCandidate* c : ordered) {
      if (semver::compare_precedence(c->version, first.version) != 0) break;
      keys.insert(fmt::format("{} dialect={} encoding={} target={}", c->version.to_string(), c->dialect,
                              c->encoding.value_or("<default>"), c->target.value_or("<none>")));
    }
    if (keys.size() < 2) return std::nullopt;
    std::string list;
    for (const auto& key : keys) {
      if (!list.empty()) list += ", ";
      list += key;
    }
    return ResolveError{ResolveError::Kind::Ambiguous, std::string(name), first.version.to_string(), std::move(list)};
  }

  const ResolutionRequest& request_;
  const RemoteCatalogue& catalogue_;
  // Each list grows and shrinks at its back, and undo erases a list that becomes empty, so a name
  // found here has at least one requirement.
  std::map<std::string_view, std::vector<Recorded>> constraints_;
  std::map<std::string_view, const PackageCandidate*> selected_;
  std::set<std::string_view> pending_;
  std::deque<Frame> frames_;  // a deque keeps each frame's origin text in place
};

// Depth-first walk over the selection's dependency names; the path of the first cycle found.
std::optional<ResolveError> reject_cycles(const std::map<std::string, PackageCandidate>& selection) {
  // Names whose dependencies have been fully walked. Skipping them means shared dependencies are
  // expanded once.
  std::set<std::string_view> finished;
  std::vector<std::string_view> path;
  // Same names as path: the set answers membership quickly, while the vector keeps the order
  // needed for the message.
  std::set<std::string_view> on_path;
  struct Visit {
    std::string_view name;
    std::size_t next_dep;
  };
  for (const auto& [start, _] : selection) {
    if (finished.count(start)) continue;
    std::vector<Visit> stack{{start, 0}};
    path.push_back(start);
    on_path.insert(start);
    while (!stack.empty()) {
      Visit& top = stack.back();
      auto sel = selection.find(std::string(top.name));
      const std::vector<DependencySpec>* deps = sel == selection.end() ? nullptr : &sel->second.dependencies;
      if (deps && top.next_dep < deps->size()) {
        // The index advances before the push below, which may reallocate the stack and invalidate
        // top.
        std::string_view dep = (*deps)[top.next_dep++].name;
        if (on_path.count(dep)) {
          // Starts at the repeated name, so the walk a, b, c, b reports "b -> c -> b" without a.
          auto from = std::find(path.begin(), path.end(), dep);
          std::string text;
          for (auto it = from; it != path.end(); ++it) text += std::string(*it) + " -> ";
          text += dep;
          return ResolveError{ResolveError::Kind::Cycle, {}, {}, std::move(text)};
        }
        if (finished.count(dep)) continue;
        stack.push_back({dep, 0});
        path.push_back(dep);
        on_path.insert(dep);
        continue;
      }
      // top.name is still needed here, so the stack entry is popped last.
      on_path.erase(top.name);
      finished.insert(top.name);
      path.pop_back();
      stack.pop_back();
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Resolution, ResolveError> resolve(const ResolutionRequest& request, const RemoteCatalogue& catalogue) {
  Search search(request, catalogue);
  auto selected = search.run();
  if (!selected) return platform::unexpected(std::move(selected.error()));

  Resolution resolution;
  // The search returns pointers into the catalogue; copying the candidates makes the result
  // independent of it.
  for (const auto& [name, candidate] : *selected) resolution.packages.emplace(std::string(name), *candidate);

  if (!request.allow_updates) {
    std::string extra;
    // Lock entries that the search did not reach are an error in frozen mode; with updates allowed
    // they are ignored.
    for (const auto& [name, _] : request.locked) {
      if (resolution.packages.count(name)) continue;
      if (!extra.empty()) extra += ", ";
      extra += name;
    }
    if (!extra.empty()) return platform::unexpected(ResolveError{ResolveError::Kind::FrozenLockExtra, {}, {}, extra});
  }
  // The search accepts a dependency on an already selected package, so cycles pass through it and
  // are caught here. No other candidate is tried after that.
  if (auto cycle = reject_cycles(resolution.packages)) return platform::unexpected(std::move(*cycle));
  for (const auto& root : request.roots) resolution.roots.insert(root.name);
  return resolution;
}

}  // namespace pelmoric::resolver
