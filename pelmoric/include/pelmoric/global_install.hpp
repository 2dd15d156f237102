#pragma once
// Packages installed for the whole user account under one home directory.
//
// Layout under the home (an absolute path):
//   staging/<installation id>/<capsule SHA-256>/   packages unpacked by one transaction
//   store/sha256/<capsule SHA-256>/                 payloads, created once by a rename, never changed
//   receipts/<installation id>.json                 one receipt per installation, never rewritten
//   state/global-lock.json                          the global state: active installations, command owners
//   state/global-lock.tmp-<installation id>         the next state of one transaction
//   state/global-install.lock                       present while a transaction runs
//   bin/<command>                                   symbolic links into the store
//   bin/.<command>.<installation id>.tmp            a link being staged
//
// A transaction commits by renaming its next state over the state file, so readers see the old
// or the new state, never a partial one. Nothing is rolled back after a failure.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pelmoric/package.hpp"
#include "pelmoric/records.hpp"
#include "pelmoric/verified_closure.hpp"
#include "platform/json/json.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::global_install {

// How an installation was admitted. Every text ever written ("official", "registry_recorded",
// "untrusted") reads as the one value; it is written as "registry_recorded".
enum class InstallationProvenance : std::uint8_t { RegistryRecorded };

struct InstalledPayload {
  std::string package;
  std::string version;
  std::string capsule_sha256;

  friend bool operator==(const InstalledPayload&, const InstalledPayload&) = default;
};

struct InstallationReceipt {
  std::uint32_t schema_version = 2;  // files of version 1 read as 2
  std::string installation_id;
  std::string package;
  std::string version;
  std::optional<std::string> target;
  std::string capsule_sha256;
  std::string origin;
  InstallationProvenance provenance = InstallationProvenance::RegistryRecorded;
  std::optional<std::string> admission_id;  // read (also as legacy_admission_id), never written
  std::map<std::string, std::string> entrypoints;  // command name to package path
  std::vector<InstalledPayload> closure;           // by package name
  std::int64_t installed_at = 0;                   // seconds since the Unix epoch

  friend bool operator==(const InstallationReceipt&, const InstallationReceipt&) = default;
};

struct GlobalState {
  std::uint32_t schema_version = 1;
  std::map<std::string, std::string> installations;  // package name to installation id
  std::map<std::string, std::string> commands;       // command name to owning package name

  friend bool operator==(const GlobalState&, const GlobalState&) = default;
};

struct GlobalInstallError {
  enum class Kind {
    InvalidRoot,        // "global installation root is invalid: {}"
    MissingPackage,     // "package {} is not present in the verified closure"
    MissingEntrypoint,  // "package {} does not declare an application entrypoint"
    CommandOwned,       // "global command {} is already owned by {}" (the command quoted)
    UnmanagedCommand,   // "global command path is unmanaged: {}"
    Busy,               // "another global installation transaction is active", then the lock file
    Io,                 // "failed to {} {}: {}" (operation, path, system error)
    InvalidState,       // "invalid global installation state: {}"
    Package,            // the package error's own text
    Json,               // "failed to encode global installation state: {}"
  };

  Kind kind = Kind::InvalidState;
  std::string text;       // InvalidRoot, InvalidState: the reason; MissingPackage, MissingEntrypoint:
                          // the package; CommandOwned: the command
  std::string owner;      // CommandOwned
  std::string operation;  // Io
  std::filesystem::path path;  // UnmanagedCommand, Io, Busy (the lock file, when known)
  platform::fs::IoError io;    // Io
  package::PackageError package;    // Package
  platform::json::JsonError json;   // Json

  std::string display() const;

  static GlobalInstallError invalid_root(std::string reason);
  static GlobalInstallError relative_home();  // InvalidRoot for a home that is not absolute
  static GlobalInstallError missing_package(std::string name);
  static GlobalInstallError missing_entrypoint(std::string name);
  static GlobalInstallError command_owned(std::string command, std::string owner);
  static GlobalInstallError unmanaged_command(std::filesystem::path path);
  // Busy, naming the lock file that another transaction (or a killed one) left.
  static GlobalInstallError busy(std::filesystem::path lock = {});
  static GlobalInstallError io_error(std::string operation, std::filesystem::path path, platform::fs::IoError io);
  static GlobalInstallError invalid_state(std::string reason);
  static GlobalInstallError package_error(package::PackageError error);
  static GlobalInstallError json_error(platform::json::JsonError error);
};

template <class T>
using InstallResult = platform::Result<T, GlobalInstallError>;

// ---- Records and files ----------------------------------------------------------------------

// The state at `path`; the empty state when nothing can be found there. Refuses a state whose
// schema_version is not 1.
InstallResult<GlobalState> read_state(const std::filesystem::path& path);
// The receipt at `path`, with schema_version 2 whether the file says 1 or 2.
InstallResult<InstallationReceipt> read_receipt(const std::filesystem::path& path);

// The records as their files hold them: pretty-printed JSON, two blanks of indentation, maps in
// byte order of their keys, no line break at the end.
InstallResult<std::string> to_json(const GlobalState& state);
InstallResult<std::string> to_json(const InstallationReceipt& receipt);

// Creates `path` exclusively with the record's JSON and flushes it to stable storage.
InstallResult<void> write_json_new(const std::filesystem::path& path, const GlobalState& state);
InstallResult<void> write_json_new(const std::filesystem::path& path, const InstallationReceipt& receipt);

// Renames `from` over `to` atomically; a failure names `operation` and `to`.
InstallResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::string_view operation);

// Deletes the directory tree at `path`, without following links; nothing there is no error.
InstallResult<void> remove_dir_all(const std::filesystem::path& path);

// ---- The transaction ------------------------------------------------------------------------

// The install lock: exclusive creation of an empty file, no waiting, never stale. A lock left by
// a crashed process makes every later transaction fail with Busy, which names the file, until
// someone deletes it.
class InstallGuard {
 public:
  static InstallResult<InstallGuard> acquire(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return lock_.path(); }

 private:
  explicit InstallGuard(std::filesystem::path path) : lock_(std::move(path)) {}
  platform::fs::RemovedOnDrop lock_;
};

namespace detail {
class StepObserver;
struct TransactionSteps;
}  // namespace detail

// One install transaction, fed the packages of its closure one at a time in ascending name order,
// so that a package can be written while acquisition still verifies the ones after it. `begin`
// makes the installation id, the home's directories and takes the install lock; `add` unpacks a
// package into staging and moves it into the store (or checks the store's copy); `commit` writes
// the receipt and the next state, links the commands and commits the state. The lock goes with a
// failure of `add` or `commit`, at the end of `commit`, and when the transaction is dropped. A
// transaction that is dropped without a commit has changed nothing that the state names; what it
// stored stays, as after any failure.
class InstallTransaction {
 public:
  static InstallResult<InstallTransaction> begin(const std::filesystem::path& home);

  // The next package of the closure, which must come after the one added before it. A package
  // that left its contents in its capsule file reads them again first. After a failure the
  // transaction takes no more packages and does not commit.
  InstallResult<void> add(std::string_view name, const package::ValidatedPackage& package);
  // Installs `package` of `closure`, whose every package has been added, recording `origin`.
  InstallResult<InstallationReceipt> commit(const application::VerifiedClosure& closure, std::string_view package,
                                            std::string_view origin);
  // Deletes the staging directory of a transaction that will not be committed (its lock goes
  // when it is dropped).
  void abandon();

  const std::filesystem::path& home() const { return home_; }

 private:
  friend struct detail::TransactionSteps;  // begins one with an observer of its steps
  InstallResult<void> stage(std::string_view name, const package::ValidatedPackage& package);
  InstallTransaction(std::filesystem::path home, std::string id, InstallGuard guard, detail::StepObserver* observer)
      : home_(std::move(home)), id_(std::move(id)), guard_(std::move(guard)), observer_(observer) {}

  std::filesystem::path home_;
  std::string id_;
  std::optional<InstallGuard> guard_;  // held until the transaction ends
  detail::StepObserver* observer_;
  std::vector<InstalledPayload> payloads_;  // in the order added
};

// Installs `package` with every package of its verified closure under `home`: payloads into the
// store, a new receipt recording `origin`, the package's commands linked into bin, and the new
// global state committed. The new receipt.
InstallResult<InstallationReceipt> install_verified(const application::VerifiedClosure& closure,
                                                    std::string_view package, std::string_view origin,
                                                    const std::filesystem::path& home);

// Checks a payload already in the store against the package's inventory: exactly its paths (as
// regular files or links; directories are not compared), each file's bytes and each link's
// target. Permission bits are not compared.
InstallResult<void> verify_materialized_package(const std::filesystem::path& store_dir,
                                                const package::ValidatedPackage& package);

// ---- Commands and queries -------------------------------------------------------------------

// Links each command of `receipt` into `bin_dir` (staged under a transient name, then renamed
// over whatever has the command's name), then deletes the commands of `previous` that `receipt`
// no longer provides.
InstallResult<void> activate_entrypoints(const InstallationReceipt& receipt, const std::filesystem::path& bin_dir,
                                         const std::filesystem::path& store_dir,
                                         const InstallationReceipt* previous);

// The receipt of the installation that owns `command`.
InstallResult<InstallationReceipt> which(const std::filesystem::path& home, std::string_view command);

// The receipts of every active installation, by package name.
InstallResult<std::vector<InstallationReceipt>> installed(const std::filesystem::path& home);

}  // namespace pelmoric::global_install

namespace pelmoric::records {

template <>
struct Table<global_install::InstalledPayload> {
  using R = global_install::InstalledPayload;
  static constexpr std::string_view name = "InstalledPayload";
  static constexpr auto fields = std::tuple(required("package", &R::package), required("version", &R::version),
                                            required("capsule_sha256", &R::capsule_sha256));
};

template <>
struct Table<global_install::InstallationReceipt> {
  using R = global_install::InstallationReceipt;
  static constexpr std::string_view name = "InstallationReceipt";
  static constexpr auto fields = std::tuple(
      required("schema_version", &R::schema_version), required("installation_id", &R::installation_id),
      required("package", &R::package), required("version", &R::version), optional("target", &R::target),
      required("capsule_sha256", &R::capsule_sha256), required("origin", &R::origin),
      required("provenance", &R::provenance), optional("admission_id", &R::admission_id),
      required("entrypoints", &R::entrypoints), required("closure", &R::closure),
      required("installed_at", &R::installed_at));
};

template <>
struct Table<global_install::GlobalState> {
  using R = global_install::GlobalState;
  static constexpr std::string_view name = "GlobalState";
  static constexpr auto fields = std::tuple(required("schema_version", &R::schema_version),
                                            required("installations", &R::installations),
                                            required("commands", &R::commands));
};

}  // namespace pelmoric::records
