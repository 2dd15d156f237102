// The install transaction and the check of a payload already in the store.
#include "pelmoric/global_install.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "global_install_steps.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"
#include "platform/uuid/uuid.hpp"

namespace pelmoric::global_install {

namespace fs = platform::fs;
using platform::unexpected;
using E = GlobalInstallError;

namespace {

void step(detail::StepObserver* observer, std::string_view name) {
  if (observer) observer->done(name);
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A link that only an interrupted transaction of this home leaves in bin: activated before the
// crash, but never named by a committed state. Its target lies inside the home's store.
bool left_by_interrupted_install(const std::filesystem::path& link, const std::filesystem::path& store_dir) {
  // Anything that cannot be read as a link, such as a regular file, is not taken for a leftover.
  auto target = fs::read_link(link);
  if (!target) return false;
  // The closing slash keeps a sibling such as "sha256-old" from matching a store named "sha256".
  const std::string prefix = store_dir.string() + "/";
  if (target->compare(0, prefix.size(), prefix) != 0) return false;
  for (const auto& part : std::filesystem::path(target->substr(prefix.size()))) {
    // A target can begin with the store's path and still climb out through "..", so such a link is
    // not claimed.
    if (part == "..") return false;
  }
  return true;
}

// The text of an installation id: a UUID in its lowercase hyphenated form.
bool is_installation_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Positions 8, 13, 18 and 23 must be hyphens and the other 32 lowercase hex digits, so an
    // uppercase id does not match.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The names are gathered before the caller removes anything, so no directory changes while it is
// being listed. An error ends the listing quietly with what was read so far, which suits a cleanup
// that may leave things behind.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// What transactions that were killed or failed left behind: their staging directories, their
// next-state files and their staged command links. Only the holder of the install lock calls
// this, so none of them belongs to a transaction that is running: one that takes the lock later
// makes its staging directory again. Whatever cannot be removed stays for the next install.
void remove_debris(const std::filesystem::path& home, std::string_view own_id) {
  for (const auto& name : names_in(home / "staging")) {
    if (name != own_id) (void)remove_dir_all(home / "staging" / name);
  }
  constexpr std::string_view kNextState = "global-lock.tmp-";
  for (const auto& name : names_in(home / "state")) {
    std::string_view id = name;
    if (!id.starts_with(kNextState)) continue;
    id.remove_prefix(kNextState.size());
    // The id test spares files that merely share the prefix, such as "global-lock.tmp-notes".
    if (is_installation_id(id) && id != own_id) (void)::unlink((home / "state" / name).c_str());
  }
  // bin/.<command>.<id>.tmp, always a symbolic link.
  for (const auto& name : names_in(home / "bin")) {
    std::string_view rest = name;
    // The shortest match is 43 characters: the leading dot, one character of command, a dot, 36 of
    // id and 4 of ".tmp".
    if (!rest.starts_with('.') || !rest.ends_with(".tmp") || rest.size() < 1 + 1 + 1 + 36 + 4) continue;
    rest.remove_suffix(4);
    // Counting from the end finds the id even when the command has dots of its own, as in
    // ".a.b.<id>.tmp".
    std::string_view id = rest.substr(rest.size() - 36);
    if (rest[rest.size() - 37] != '.' || !is_installation_id(id) || id == own_id) continue;
    const auto path = home / "bin" / name;
    auto st = fs::lstat_path(path);
    // lstat does not follow the link, so a regular file that happens to have such a name is left
    // alone.
    if (st && *st && S_ISLNK((*st)->st_mode)) (void)::unlink(path.c_str());
  }
}

// Whatever is at the path, a dangling link included.
bool something_at(const std::filesystem::path& path) {
  auto st = fs::lstat_path(path);
  return st && st->has_value();
}

}  // namespace

namespace detail {

// Prepares the home and returns a transaction that owns the install lock. The directories come
// first because the lock file lives in state, and debris is removed only once the lock is held,
// since before that it might belong to a running install.
InstallResult<InstallTransaction> TransactionSteps::begin(const std::filesystem::path& home, StepObserver* observer) {
  if (!home.is_absolute()) return unexpected(E::relative_home());
  // This one id names the staging directory, the receipt, the next-state file and the staged
  // links, which is how cleanup tells this transaction's files from those of others.
  std::string id = platform::uuid::to_string(platform::uuid::v7());
  for (const auto& dir : {home / "staging" / id, home / "store" / "sha256", home / "receipts", home / "state", home / "bin"}) {
    if (auto made = fs::create_dirs(dir, 0777); !made) return unexpected(E::io_error("create directory", dir, made.error()));
    step(observer, "create directory " + dir.string());
  }
  auto guard = InstallGuard::acquire(home / "state" / "global-install.lock");
  if (!guard) return unexpected(guard.error());
  step(observer, "take the install lock");
  // Another holder of the lock may have taken this staging directory for debris while this
  // transaction waited for the lock.
  if (auto made = fs::create_dirs(home / "staging" / id, 0777); !made) {
    return unexpected(E::io_error("create directory", home / "staging" / id, made.error()));
  }
  remove_debris(home, id);
  return InstallTransaction(home, std::move(id), std::move(*guard), observer);
}

// Drives a whole install: begin, then add for each package of the closure in map order, then
// commit. The request is checked before begin, so an unknown package or one without entrypoints
// creates no directories and takes no lock.
InstallResult<InstallationReceipt> install_verified(const application::VerifiedClosure& closure,
                                                    std::string_view package, std::string_view origin,
                                                    const std::filesystem::path& home, StepObserver* observer) {
  if (!home.is_absolute()) return unexpected(E::relative_home());
  const auto root = closure.packages.find(std::string(package));
  if (root == closure.packages.end()) return unexpected(E::missing_package(std::string(package)));
  if (root->second.package.entrypoints().empty()) return unexpected(E::missing_entrypoint(std::string(package)));

  auto transaction = TransactionSteps::begin(home, observer);
  if (!transaction) return unexpected(transaction.error());

  // A package that left its contents in its capsule file has them read again here, the next
  // one's while this one is written, and dropped once it is in place: at most two packages'
  // contents are in memory at a time.
  using Loaded = platform::Result<std::optional<package::ValidatedPackage>, package::PackageError>;
  auto load = [](const package::ValidatedPackage& package) -> std::future<Loaded> {
    // A deferred task starts no thread; get() runs it and yields nullopt, meaning that the package
    // in the closure can be used as it is.
    if (package.holds_contents()) return std::async(std::launch::deferred, [] { return Loaded(std::nullopt); });
    // The task refers to the package inside the closure. On an early return the future's
    // destructor waits for the read to finish, so the task does not outlive the call that borrowed
    // the closure.
    return std::async(std::launch::async, [&package]() -> Loaded {
      auto read = package.with_contents();
      if (!read) return unexpected(std::move(read.error()));
      return std::optional<package::ValidatedPackage>(std::move(*read));
    });
  };
  std::future<Loaded> coming = closure.packages.empty() ? std::future<Loaded>() : load(closure.packages.begin()->second.package);
  for (auto it = closure.packages.begin(); it != closure.packages.end(); ++it) {
    const auto& [name, verified] = *it;
    auto loaded = coming.get();
    // Started only after the current package has been received. For packages A, B and C, B is read
    // while A is written, and C while B is written.
    if (std::next(it) != closure.packages.end()) coming = load(std::next(it)->second.package);
    if (!loaded) return unexpected(E::package_error(loaded.error()));
    if (auto added = transaction->add(name, *loaded ? **loaded : verified.package); !added) return unexpected(added.error());
  }
  return transaction->commit(closure, package, origin);
}

}  // namespace detail

InstallResult<InstallTransaction> InstallTransaction::begin(const std::filesystem::path& home) {
  return detail::TransactionSteps::begin(home, nullptr);
}

InstallResult<void> InstallTransaction::add(std::string_view name, const package::ValidatedPackage& package) {
  // Names must arrive in strictly ascending order, the order of the closure map that commit
  // compares them with.
  PEL_ASSERT(guard_ && (payloads_.empty() || payloads_.back().package < name));
  // A failure ends the transaction, and the lock goes with it.
  auto added = stage(name, package);
  // With the guard gone, a later add or commit on this transaction fails its assertion.
  if (!added) guard_.reset();
  return added;
}

// Puts one payload into the store under its capsule digest. Unpacking goes to staging first and
// the finished tree is then renamed, so an interrupted unpack leaves its partial files in staging
// and not under the digest that other installs look up.
InstallResult<void> InstallTransaction::stage(std::string_view name, const package::ValidatedPackage& package) {
  if (!package.holds_contents()) {
    auto loaded = package.with_contents();
    if (!loaded) return unexpected(E::package_error(loaded.error()));
    // Runs again with a loaded copy, which is released when this call returns.
    return stage(name, *loaded);
  }
  const std::string& digest = package.capsule_sha256();
  const auto staged = home_ / "staging" / id_ / digest;
  const auto stored = home_ / "store" / "sha256" / digest;
  if (auto unpacked = package.unpack_into(staged); !unpacked) return unexpected(E::package_error(unpacked.error()));
  step(observer_, fmt::format("unpack {}", name));
  if (!fs::stat_path(stored)) {
    if (auto moved = fs::rename_into_place(staged, stored); !moved) {
      return unexpected(E::io_error("activate immutable payload", stored, moved.error()));
    }
    step(observer_, fmt::format("store {}", name));
  } else {
    // A payload already stored under this digest is compared with the package before it is reused.
    // A mismatch fails the install and leaves the stored files as they are.
    if (auto same = verify_materialized_package(stored, package); !same) return unexpected(same.error());
    if (auto removed = remove_dir_all(staged); !removed) return unexpected(removed.error());
    step(observer_, fmt::format("drop the staged copy of {}", name));
  }
  // Recorded only once the payload is in the store, so commit's count of payloads covers finished
  // ones alone.
  payloads_.push_back(InstalledPayload{std::string(name), package.version(), digest});
  return {};
}

// Drops this transaction's staging directory as far as possible. Payloads already moved into the
// store stay there, where a later install can reuse them.
void InstallTransaction::abandon() { (void)remove_dir_all(home_ / "staging" / id_); }

// Makes the added payloads the active installation. All checks come first; then the receipt, the
// next state and the command links are written, and replacing the state file is the step that
// commits. Until then the old state file stays in force, and a later install can clear or take
// over what was left.
InstallResult<InstallationReceipt> InstallTransaction::commit(const application::VerifiedClosure& closure,
                                                              std::string_view package, std::string_view origin) {
  PEL_ASSERT(guard_);
  // Released on every way out.
  const std::optional<InstallGuard> held = std::exchange(guard_, std::nullopt);
  const auto root = closure.packages.find(std::string(package));
  if (root == closure.packages.end()) return unexpected(E::missing_package(std::string(package)));
  const package::ValidatedPackage& installing = root->second.package;
  if (installing.entrypoints().empty()) return unexpected(E::missing_entrypoint(std::string(package)));
  // Every package of the closure was added, in its order.
  PEL_ASSERT(payloads_.size() == closure.packages.size());
  PEL_ASSERT(std::equal(payloads_.begin(), payloads_.end(), closure.packages.begin(),
                        [](const InstalledPayload& payload, const auto& entry) { return payload.package == entry.first; }));

  const auto& home = home_;
  const auto& id = id_;
  detail::StepObserver* const observer = observer_;
  const auto staging = home / "staging" / id;
  const auto store = home / "store" / "sha256";
  const auto receipts = home / "receipts";
  const auto state_dir = home / "state";
  const auto bin = home / "bin";
  std::vector<InstalledPayload> payloads = std::move(payloads_);
  // A moved-from vector has no promised contents, so it is emptied explicitly.
  payloads_.clear();
  std::stable_sort(payloads.begin(), payloads.end(),
                   [](const InstalledPayload& a, const InstalledPayload& b) { return a.package < b.package; });

  InstallationReceipt receipt;
  receipt.schema_version = 2;
  receipt.installation_id = id;
  receipt.package = std::string(package);
  receipt.version = installing.version();
  receipt.target = installing.target();
  receipt.capsule_sha256 = installing.capsule_sha256();
  receipt.origin = std::string(origin);
  receipt.provenance = InstallationProvenance::RegistryRecorded;
  receipt.entrypoints = installing.entrypoints();
  receipt.closure = std::move(payloads);
  receipt.installed_at = unix_seconds_now();

  const auto state_file = state_dir / "global-lock.json";
  // Read while the lock is held, so another install that takes the lock cannot change it between
  // here and the replacement below.
  auto state = read_state(state_file);
  if (!state) return unexpected(state.error());

  std::optional<InstallationReceipt> previous;
  // The state maps a package to its active installation id, and that id leads to the previous
  // receipt. A first install has no entry, and previous stays empty.
  if (const auto active = state->installations.find(receipt.package); active != state->installations.end()) {
    auto path = detail::receipt_path(home, active->second);
    if (!path) return unexpected(path.error());
    auto read = read_receipt(*path);
    if (!read) return unexpected(read.error());
    previous = std::move(*read);
  }
  // Only the origin must agree. Versions are not compared, so the same source may install an older
  // or equal version over the current one.
  if (previous && previous->origin != receipt.origin) {
    return unexpected(E::invalid_state(fmt::format("{} is already installed from {}; refusing source change to {}",
                                                   receipt.package, previous->origin, receipt.origin)));
  }

  // A command owned by another package is refused, and one already owned by this package is
  // accepted without looking in bin. For a command without an owner, whatever stands in bin blocks
  // the install unless it is a link into this store from an interrupted one.
  for (const auto& [command, path] : receipt.entrypoints) {
    if (const auto owner = state->commands.find(command); owner != state->commands.end()) {
      if (owner->second != receipt.package) return unexpected(E::command_owned(command, owner->second));
      continue;
    }
    const auto at = bin / command;
    if (something_at(at) && !left_by_interrupted_install(at, store)) return unexpected(E::unmanaged_command(at));
  }

  // Written before any state names it: a state whose id had no receipt would make the next install
  // of this package fail when it reads the previous one.
  if (auto written = write_json_new(receipts / fmt::format("{}.json", id), receipt); !written) {
    return unexpected(written.error());
  }
  step(observer, "write the receipt");

  GlobalState next = *state;
  if (previous) {
    // Old commands are cleared before the new ones are added. Going from commands a and b to b and
    // c, the state first loses a and b, then gains b and c, so a ends up without an owner.
    for (const auto& [command, path] : previous->entrypoints) next.commands.erase(command);
  }
  next.installations[receipt.package] = id;
  for (const auto& [command, path] : receipt.entrypoints) next.commands[command] = receipt.package;
  // The prefix must stay the same as kNextState in remove_debris, or files left by a crash would
  // no longer be collected.
  const auto next_file = state_dir / fmt::format("global-lock.tmp-{}", id);
  if (auto written = write_json_new(next_file, next); !written) return unexpected(written.error());
  step(observer, "write the next state");

  // Links change before the state does. After a crash in between, a new command is in bin with no
  // owner in the state, which is the case left_by_interrupted_install recognises on the next
  // attempt.
  if (auto active = detail::activate_entrypoints(receipt, bin, store, previous ? &*previous : nullptr, observer);
      !active) {
    return unexpected(active.error());
  }
  // From here on the new installation is the recorded one.
  if (auto committed = replace_file(next_file, state_file, "commit global installation state"); !committed) {
    return unexpected(committed.error());
  }
  step(observer, "commit the state");
  // The state is already committed, so an error from this removal does not undo the installation.
  if (auto removed = remove_dir_all(staging); !removed) return unexpected(removed.error());
  step(observer, "remove the staging directory");
  return receipt;
}

InstallResult<InstallationReceipt> install_verified(const application::VerifiedClosure& closure,
                                                    std::string_view package, std::string_view origin,
                                                    const std::filesystem::path& home) {
  return detail::install_verified(closure, package, origin, home, nullptr);
}

// Compares a stored payload with the package in two stages: first the set of paths, then the
// contents of each entry. It reads the package's file contents, so they must be loaded, which
// stage ensures before calling.
InstallResult<void> verify_materialized_package(const std::filesystem::path& store_dir,
                                                const package::ValidatedPackage& package) {
  std::set<std::string> expected;
  for (const auto& file : package.files()) expected.insert(file.path);

  std::set<std::string> found;
  const std::string prefix = store_dir.string() + "/";
  std::error_code error;
  // Remembers the last path reached, so that a failed walk can say where it stopped.
  std::filesystem::path at = store_dir;
  for (std::filesystem::recursive_directory_iterator it(store_dir, error), end; !error && it != end;
       it.increment(error)) {
    at = it->path();
    std::error_code kind_error;
    // symlink_status looks at the link itself, so a link to a directory is recorded as an entry
    // instead of being skipped as a directory.
    if (it->symlink_status(kind_error).type() == std::filesystem::file_type::directory) continue;
    if (kind_error) {
      // Handed to the outer variable so that both kinds of failure share the report after the
      // loop.
      error = kind_error;
      break;
    }
    const std::string& full = at.native();
    if (full.compare(0, prefix.size(), prefix) != 0) return unexpected(E::invalid_state("store path escaped"));
    std::string relative = platform::utf8::lossy(std::string_view(full).substr(prefix.size()));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    found.insert(std::move(relative));
  }
  if (error) {
    return unexpected(E::invalid_state(
        fmt::format("failed to walk {}: {}", at.string(), fs::IoError::from_errno(error.value()).display())));
  }
  // Comparing whole sets catches extra files as well as absent ones, which the loop over the
  // package's own files below could not.
  if (found != expected) {
    return unexpected(
        E::invalid_state(fmt::format("immutable store {} does not match Capsule inventory", store_dir.string())));
  }

  for (const auto& file : package.files()) {
    const auto path = store_dir / file.path;
    if (file.kind == package::PackageFileKind::Symlink) {
      auto target = fs::read_link(path);
      if (!target) return unexpected(E::io_error("verify immutable symlink", path, target.error()));
      // A link is checked by its target text and is not followed, so the entry it leads to is
      // verified on its own turn.
      if (*target != platform::as_text(file.content)) {
        return unexpected(E::invalid_state(fmt::format("immutable store symlink {} is damaged", path.string())));
      }
    } else {
      // One byte more than the entry holds is enough to tell a longer file.
      auto bytes = fs::read_file(path, file.content.size() + 1);
      if (!bytes) return unexpected(E::io_error("verify immutable payload", path, bytes.error()));
      if (*bytes != file.content) {
        return unexpected(E::invalid_state(fmt::format("immutable store file {} is damaged", path.string())));
      }
    }
  }
  return {};
}

}  // namespace pelmoric::global_install
