#pragma once
// The install transaction with an observer of its steps, for the tests that stop the process
// between two steps and look at what a crash there leaves behind. The public functions run
// without one.
#include <string_view>

#include "pelmoric/global_install.hpp"

namespace pelmoric::global_install::detail {

class StepObserver {
 public:
  virtual ~StepObserver() = default;
  // Called once a step has changed the disk: a directory made, the lock taken, a package
  // unpacked, stored or checked, the receipt or the next state written, a link staged, moved
  // or removed, the state committed, the staging directory removed.
  virtual void done(std::string_view step) = 0;
};

// Steps of a transaction with an observer of them.
struct TransactionSteps {
  static InstallResult<InstallTransaction> begin(const std::filesystem::path& home, StepObserver* observer);
};

InstallResult<InstallationReceipt> install_verified(const application::VerifiedClosure& closure,
                                                    std::string_view package, std::string_view origin,
                                                    const std::filesystem::path& home, StepObserver* observer);

InstallResult<void> activate_entrypoints(const InstallationReceipt& receipt, const std::filesystem::path& bin_dir,
                                         const std::filesystem::path& store_dir,
                                         const InstallationReceipt* previous, StepObserver* observer);

// Whether `name` can stand as one file name inside a folder: not empty, not "." or "..", and
// without "/" or NUL. Values read from the state or a receipt are checked before they name a
// file.
bool is_plain_name(std::string_view name);

// <home>/receipts/<id>.json for an id read from the state.
InstallResult<std::filesystem::path> receipt_path(const std::filesystem::path& home, std::string_view id);

}  // namespace pelmoric::global_install::detail
