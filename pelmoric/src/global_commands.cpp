// Command links in bin.
#include <fmt/format.h>

#include "global_install_steps.hpp"
#include "pelmoric/global_install.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric::global_install {

namespace fs = platform::fs;
using platform::unexpected;
using E = GlobalInstallError;

namespace detail {

// Works in three passes: stage every link under a temporary name, rename each into place, then
// remove commands the new receipt no longer has. A failure while staging leaves the live commands
// as they were; a later failure is returned without undoing the links already switched.
InstallResult<void> activate_entrypoints(const InstallationReceipt& receipt, const std::filesystem::path& bin_dir,
                                         const std::filesystem::path& store_dir,
                                         const InstallationReceipt* previous, StepObserver* observer) {
  // The previous receipt was read from disk: a command name of it that is not a plain file name
  // would point outside bin.
  std::vector<std::string> obsolete;
  // Collected before bin is touched, so a bad name in the old receipt stops the work with nothing
  // changed.
  if (previous) {
    for (const auto& [command, path] : previous->entrypoints) {
      if (receipt.entrypoints.count(command) != 0) continue;
      if (!is_plain_name(command)) {
        return unexpected(
            E::invalid_state(fmt::format("command {} is not a plain file name", platform::quoted(command))));
      }
      obsolete.push_back(command);
    }
  }

  std::vector<std::filesystem::path> staged;
  for (const auto& [command, path] : receipt.entrypoints) {
    // This name form is the one remove_debris looks for, so the two must change together.
    const auto link = bin_dir / fmt::format(".{}.{}.tmp", command, receipt.installation_id);
    const auto target = store_dir / receipt.capsule_sha256 / path;
    if (auto made = fs::make_symlink(target.string(), link); !made) {
      return unexpected(E::io_error("stage global command", link, made.error()));
    }
    if (observer) observer->done("stage link " + command);
    staged.push_back(link);
  }

  std::size_t i = 0;
  for (const auto& [command, path] : receipt.entrypoints) {
    const auto link = bin_dir / command;
    // The index matches because both loops go through the same map in the same order, making
    // staged[i] the link of this command.
    if (auto moved = fs::rename_into_place(staged[i++], link); !moved) {
      return unexpected(E::io_error("activate global command", link, moved.error()));
    }
    if (observer) observer->done("activate link " + command);
  }

  for (const auto& command : obsolete) {
    const auto link = bin_dir / command;
    auto there = fs::lstat_path(link);
    // An obsolete link that is already gone needs no removal and is not an error.
    if (!there || !*there) continue;
    if (auto removed = fs::remove_file(link); !removed) {
      return unexpected(E::io_error("remove obsolete global command", link, removed.error()));
    }
    if (observer) observer->done("remove link " + command);
  }
  return {};
}

}  // namespace detail

InstallResult<void> activate_entrypoints(const InstallationReceipt& receipt, const std::filesystem::path& bin_dir,
                                         const std::filesystem::path& store_dir,
                                         const InstallationReceipt* previous) {
  // Runs the same steps with no observer to report them to.
  return detail::activate_entrypoints(receipt, bin_dir, store_dir, previous, nullptr);
}

}  // namespace pelmoric::global_install
