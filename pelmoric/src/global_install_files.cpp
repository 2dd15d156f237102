// The error of the global install, the JSON files it writes, and the install lock.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "global_install_steps.hpp"
#include "pelmoric/global_install.hpp"
#include "platform/json/writer.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric::global_install {

namespace fs = platform::fs;
using platform::unexpected;
using E = GlobalInstallError;

// Builds the errors of the global install and their wording, encodes the state and the receipts as
// JSON, and makes single changes on disk that an install is put together from. A record passes
// through to_json into write_new, which creates a fresh file and syncs it; replace_file can then
// move such a file over the name that readers open. For each kind, display reads only the fields
// that belong to it, so the factory functions below must fill exactly those. The install lock is a
// file whose existence is the lock.
std::string GlobalInstallError::display() const {
  switch (kind) {
    case Kind::InvalidRoot: return fmt::format("global installation root is invalid: {}", text);
    case Kind::MissingPackage: return fmt::format("package {} is not present in the verified closure", text);
    case Kind::MissingEntrypoint: return fmt::format("package {} does not declare an application entrypoint", text);
    case Kind::CommandOwned:
      return fmt::format("global command {} is already owned by {}", platform::quoted(text), owner);
    case Kind::UnmanagedCommand: return fmt::format("global command path is unmanaged: {}", path.string());
    case Kind::Busy:
      // Without a lock path there is no file to name, so the advice to delete it is left out.
      if (path.empty()) return "another global installation transaction is active";
      return fmt::format(
          "another global installation transaction is active: its lock {} exists; if no installer is running, "
          "delete it",
          path.string());
    case Kind::Io: return fmt::format("failed to {} {}: {}", operation, path.string(), io.display());
    case Kind::InvalidState: return fmt::format("invalid global installation state: {}", text);
    case Kind::Package: return package.display();
    case Kind::Json: return fmt::format("failed to encode global installation state: {}", json.display());
  }
  // Reached only if kind holds a value outside the enumerators, since every case above returns.
  return {};
}

namespace {
// Sets the kind and the text only. A factory whose message needs a path, an owner or a nested
// error adds it afterwards.
E of(E::Kind kind, std::string text = {}) {
  E e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
}  // namespace

E E::invalid_root(std::string reason) {
  return of(Kind::InvalidRoot, std::move(reason));
}

E E::relative_home() {
  return invalid_root("PELMORIC_HOME must resolve to an absolute path");
}

E E::missing_package(std::string name) {
  return of(Kind::MissingPackage, std::move(name));
}

E E::missing_entrypoint(std::string name) {
  return of(Kind::MissingEntrypoint, std::move(name));
}

E E::command_owned(std::string command, std::string owner) {
  E e = of(Kind::CommandOwned, std::move(command));
  e.owner = std::move(owner);
  return e;
}

E E::unmanaged_command(std::filesystem::path path) {
  E e = of(Kind::UnmanagedCommand);
  e.path = std::move(path);
  return e;
}

E E::busy(std::filesystem::path lock) {
  E e = of(Kind::Busy);
  e.path = std::move(lock);
  return e;
}

// The operation is worded to follow "failed to" and to stand before the path: "create" with
// /h/a.json reads "failed to create /h/a.json: ..." once displayed.
E E::io_error(std::string operation, std::filesystem::path path, fs::IoError io) {
  E e = of(Kind::Io);
  e.operation = std::move(operation);
  e.path = std::move(path);
  e.io = std::move(io);
  return e;
}

E E::invalid_state(std::string reason) {
  return of(Kind::InvalidState, std::move(reason));
}

E E::package_error(package::PackageError error) {
  E e = of(Kind::Package);
  e.package = std::move(error);
  return e;
}

E E::json_error(platform::json::JsonError error) {
  E e = of(Kind::Json);
  e.json = std::move(error);
  return e;
}

namespace {

// Writes a whole object as one value, so inside an outer object the caller must have written its
// key first. An empty map gives an empty object, not a missing field.
void write_string_map(platform::json::Writer& out, const std::map<std::string, std::string>& map) {
  out.begin_object();
  for (const auto& [key, value] : map) {  // std::map orders keys by their bytes
    out.key(key);
    out.string(value);
  }
  out.end_object();
}

// The writer calls before this return nothing that is checked; a fault in encoding surfaces here,
// which is why both to_json functions end with it.
InstallResult<std::string> finish(platform::json::Writer& out) {
  auto text = out.finish();
  if (!text) return unexpected(E::json_error(std::move(text.error())));
  return std::move(*text);
}

// Record may be any type that has a to_json overload. The target must not exist yet, so replacing
// a file takes a write under another name followed by replace_file.
template <class Record>
InstallResult<void> write_new(const std::filesystem::path& path, const Record& record) {
  // Encoding comes before the open, so a record that cannot be encoded leaves no file behind.
  auto text = to_json(record);
  if (!text) return unexpected(text.error());
  // O_EXCL makes the create fail if the name is taken, even by a dangling symbolic link, so
  // existing content is never overwritten. The process's umask narrows the mode 0666.
  auto fd = fs::open_fd(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd) return unexpected(E::io_error("create", path, fd.error()));
  if (auto w = fs::write_all(fd->get(), platform::as_bytes(*text)); !w) {
    return unexpected(E::io_error("write", path, w.error()));
  }
  // The bytes must be on disk before success is reported; otherwise a rename that follows could
  // survive a crash while the content it publishes does not.
  if (auto synced = fs::sync_fd(fd->get()); !synced) return unexpected(E::io_error("write", path, synced.error()));
  return {};
}

}  // namespace

InstallResult<std::string> to_json(const GlobalState& state) {
  platform::json::Writer out;
  out.begin_object();
  out.key("schema_version");
  out.unsigned_number(state.schema_version);
  out.key("installations");
  write_string_map(out, state.installations);
  out.key("commands");
  write_string_map(out, state.commands);
  out.end_object();
  return finish(out);
}

InstallResult<std::string> to_json(const InstallationReceipt& receipt) {
  platform::json::Writer out;
  out.begin_object();
  out.key("schema_version");
  out.unsigned_number(receipt.schema_version);
  out.key("installation_id");
  out.string(receipt.installation_id);
  out.key("package");
  out.string(receipt.package);
  out.key("version");
  out.string(receipt.version);
  out.key("target");
  // A receipt without a target keeps the key, with null as its value.
  if (receipt.target) {
    out.string(*receipt.target);
  } else {
    out.null();
  }
  out.key("capsule_sha256");
  out.string(receipt.capsule_sha256);
  out.key("origin");
  out.string(receipt.origin);
  out.key("provenance");
  // A constant, not a field of the receipt: a file read with "official" as its provenance is
  // written back as "registry_recorded".
  out.string("registry_recorded");
  out.key("entrypoints");
  write_string_map(out, receipt.entrypoints);
  out.key("closure");
  out.begin_array();
  for (const auto& payload : receipt.closure) {
    out.begin_object();
    out.key("package");
    out.string(payload.package);
    out.key("version");
    out.string(payload.version);
    out.key("capsule_sha256");
    out.string(payload.capsule_sha256);
    out.end_object();
  }
  out.end_array();
  out.key("installed_at");
  out.signed_number(receipt.installed_at);
  out.end_object();
  return finish(out);
}

InstallResult<void> write_json_new(const std::filesystem::path& path, const GlobalState& state) {
  return write_new(path, state);
}

InstallResult<void> write_json_new(const std::filesystem::path& path, const InstallationReceipt& receipt) {
  return write_new(path, receipt);
}

InstallResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::string_view operation) {
  // The error names the destination, not the staged source, and the caller's operation says what
  // the move was for.
  if (auto moved = fs::rename_into_place(from, to); !moved) {
    return unexpected(E::io_error(std::string(operation), to, moved.error()));
  }
  return {};
}

InstallResult<void> remove_dir_all(const std::filesystem::path& path) {
  auto there = fs::lstat_path(path);
  // Nothing at the path counts as success, so the removal can be repeated. Using lstat means that
  // a dangling symbolic link still counts as present and is removed.
  if (!there || !*there) return {};
  std::error_code error;
  // The error_code overload reports a file system failure through error instead of throwing, which
  // lets it become an Io error.
  std::filesystem::remove_all(path, error);
  if (error) return unexpected(E::io_error("remove staging directory", path, fs::IoError::from_errno(error.value())));
  return {};
}

namespace detail {

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

InstallResult<std::filesystem::path> receipt_path(const std::filesystem::path& home, std::string_view id) {
  // The id becomes part of a path, so a slash must be refused: "../state/x" would give
  // <home>/receipts/../state/x.json, outside the receipts folder.
  if (!is_plain_name(id)) {
    return unexpected(E::invalid_state(fmt::format("installation id {} is not a plain file name", platform::quoted(id))));
  }
  return home / "receipts" / fmt::format("{}.json", id);
}

}  // namespace detail

InstallResult<InstallGuard> InstallGuard::acquire(const std::filesystem::path& path) {
  // Testing for the lock and taking it are one step here: of two installers that race, O_EXCL lets
  // just one create the file.
  auto fd = fs::open_fd(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd) {
    // Only an existing file means that another install is active; other failures, such as a
    // missing parent folder, are reported as Io errors.
    if (fd.error().already_exists()) return unexpected(E::busy(path));
    return unexpected(E::io_error("acquire global installation lock", path, fd.error()));
  }
  // The guard gets the path and not the descriptor. A process that dies with the lock held leaves
  // the file, and later calls report Busy until it is deleted.
  return InstallGuard(path);
}

}  // namespace pelmoric::global_install
