// The queries of the committed state: the owner of a command and the active installations.
// They take no lock: the state file changes only by rename.
#include <fmt/format.h>

#include "global_install_steps.hpp"
#include "pelmoric/global_install.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric::global_install {

using platform::unexpected;
using E = GlobalInstallError;

// Answers questions about what is installed by following names through the state file to the
// receipts. A command leads to its package, the package to its active installation id, and the id
// to a receipt file; installed starts from the packages instead. Both need an absolute home, and
// both change nothing on disk.
InstallResult<InstallationReceipt> which(const std::filesystem::path& home, std::string_view command) {
  if (!home.is_absolute()) return unexpected(E::relative_home());
  auto state = read_state(home / "state" / "global-lock.json");
  if (!state) return unexpected(state.error());
  const auto owner = state->commands.find(std::string(command));
  if (owner == state->commands.end()) {
    return unexpected(E::invalid_state(fmt::format("command {} is not managed by Pelmoric", platform::quoted(command))));
  }
  const auto active = state->installations.find(owner->second);
  // The two maps are separate, so a command can name a package that has no installation entry.
  // That is reported as invalid state, apart from the unknown command above.
  if (active == state->installations.end()) {
    return unexpected(E::invalid_state(fmt::format("command {} has no active installation", platform::quoted(command))));
  }
  auto path = detail::receipt_path(home, active->second);
  if (!path) return unexpected(path.error());
  return read_receipt(*path);
}

InstallResult<std::vector<InstallationReceipt>> installed(const std::filesystem::path& home) {
  if (!home.is_absolute()) return unexpected(E::relative_home());
  auto state = read_state(home / "state" / "global-lock.json");
  if (!state) return unexpected(state.error());
  std::vector<InstallationReceipt> receipts;
  for (const auto& [package, id] : state->installations) {
    auto path = detail::receipt_path(home, id);
    if (!path) return unexpected(path.error());
    auto receipt = read_receipt(*path);
    // One receipt that cannot be read fails the whole query, so a caller never takes a partial
    // list for a full one. With no installations the result is an empty list.
    if (!receipt) return unexpected(receipt.error());
    receipts.push_back(std::move(*receipt));
  }
  return receipts;
}

}  // namespace pelmoric::global_install
