// Reading the global state and the installation receipts, strictly, from their JSON files.
#include <fmt/format.h>

#include <array>
#include <limits>

#include "pelmoric/global_install.hpp"
#include "pelmoric/json_records.hpp"

namespace pelmoric::json_records {

// Turns the JSON files of the global install back into records and checks their schema versions.
// The two specialisations tell json_records::from_text which spellings and older field names to
// accept, and read_record, shared by both public readers, relies on them. Versions are checked
// after decoding, so a file must first fit the record.
template <>
struct Variants<global_install::InstallationProvenance> {
  static constexpr auto only = global_install::InstallationProvenance::RegistryRecorded;
  // Three spellings decode to the same value, so which one a file held cannot be told afterwards.
  static constexpr std::array<Variant<global_install::InstallationProvenance>, 3> list{
      {{"official", only}, {"registry_recorded", only}, {"untrusted", only}}};
};

// Receipts written by older versions name two fields differently.
template <>
struct Rules<global_install::InstallationReceipt> {
  static constexpr std::array<Alias, 2> aliases{{{"trust", "provenance"}, {"legacy_admission_id", "admission_id"}}};
};

}  // namespace pelmoric::json_records

namespace pelmoric::global_install {

namespace fs = platform::fs;
using platform::unexpected;
using E = GlobalInstallError;

namespace {

template <class Record>
InstallResult<Record> read_record(const std::filesystem::path& path) {
  auto bytes = fs::read_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return unexpected(E::io_error("read", path, bytes.error()));
  auto record = json_records::from_text<Record>(platform::as_text(*bytes));
  if (!record) return unexpected(E::json_error(std::move(record.error())));
  return std::move(*record);
}

}  // namespace

InstallResult<GlobalState> read_state(const std::filesystem::path& path) {
  // Before the first commit there is no state file; the caller then gets a default state instead
  // of an error.
  if (!fs::stat_path(path)) return GlobalState{};
  auto state = read_record<GlobalState>(path);
  if (!state) return state;
  if (state->schema_version != 1) {
    return unexpected(E::invalid_state(fmt::format("unsupported global state schema {}", state->schema_version)));
  }
  return state;
}

InstallResult<InstallationReceipt> read_receipt(const std::filesystem::path& path) {
  auto receipt = read_record<InstallationReceipt>(path);
  if (!receipt) return receipt;
  if (receipt->schema_version != 1 && receipt->schema_version != 2) {
    return unexpected(
        E::invalid_state(fmt::format("unsupported installation receipt schema {}", receipt->schema_version)));
  }
  // Version 1 receipts are accepted but handed on as version 2, so callers deal with one version
  // and a receipt written again carries 2. The file itself is not changed.
  receipt->schema_version = 2;
  return receipt;
}

}  // namespace pelmoric::global_install
