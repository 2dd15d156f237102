#pragma once
// A demo application on the test hub, for the installer's end-to-end tests, its demo and its
// benchmark: capsules built from package descriptions, and the publication, search and
// catalogue records that the hub client asks for when it resolves, describes and downloads them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/bytes.hpp"

namespace e2e {

class TestHub;

namespace demo {

// The environment variables of the stand-in `pelmoric` tool: it writes how it was called to
// the file named by kRecordVariable (its arguments, one "arg " line each, then its environment,
// one "env " line per variable), and when kFailVariable is set it prints that text on standard
// error and exits with kStatusVariable's value (1 when unset); kStatusVariable alone makes it
// fail without a word.
inline constexpr std::string_view kRecordVariable = "PELMORIC_DEMO_RECORD";
inline constexpr std::string_view kFailVariable = "PELMORIC_DEMO_FAIL";
inline constexpr std::string_view kStatusVariable = "PELMORIC_DEMO_STATUS";

// "brae", a note keeper with the commands `brae` and `brae-count`, version 1.4.0 (and an older
// 1.3.0 on the hub), needing "@demo/brae-words" ^2.1.
inline constexpr std::string_view kApplication = "@demo/brae";
inline constexpr std::string_view kApplicationVersion = "1.4.0";
inline constexpr std::string_view kWords = "@demo/brae-words";
inline constexpr std::string_view kWordsVersion = "2.1.0";
inline constexpr std::string_view kSummary = "Brae keeps short notes from the command line";
// The package manager as the hub serves it: a shell script standing in for the tool.
inline constexpr std::string_view kManager = "pelmoric";
inline constexpr std::string_view kManagerVersion = "3.0.0";

// One package as the hub publishes it.
struct Package {
  pelmoric::testing::PackageDescription description;
  std::string storage_id;
};

// Every version of the application and of its dependency, newest first per name.
std::vector<Package> brae();
// The application at another version.
Package brae_at(const std::string& version);
// The stand-in package manager.
Package manager();

// `count` packages "@bench/p00" ... that together make a closure rooted at "@bench/p00", which
// provides the command `bench`; each holds `files` files of `file_bytes` bytes that zstd can
// hardly compress, so the capsules are about count * files * file_bytes bytes.
std::vector<Package> bench_closure(unsigned count, unsigned files, std::size_t file_bytes);

// What a publication record says of its capsule.
struct CapsuleFacts {
  std::string payload_sha256;
  std::string capsule_sha256;
  std::uint64_t capsule_size = 0;
};

// A published package: its capsule and the publication record the hub serves for it.
struct Published {
  Package package;
  platform::Bytes capsule;
  CapsuleFacts facts;
  std::string publication;  // JSON
};

// Builds the capsule of each package and its publication record (identity, digests and size,
// dependencies, the description as metadata). Aborts when a capsule fails validation: the
// fixtures are meant to be valid.
std::vector<Published> build(const std::vector<Package>& packages);
// The same for packages that break a package rule on purpose: the records describe the bytes as
// built (the capsule's and its payload section's SHA-256, its size), and nothing is validated.
std::vector<Published> build_unchecked(const std::vector<Package>& packages);

// Puts the packages on the hub: each capsule and publication under its storage id; for each
// name the search reply of its exact-name search (every publication whose name contains the
// name, as a text search answers) and its catalogue reply (one native family, its publications
// in the order given).
void publish(const TestHub& hub, const std::vector<Published>& published);

}  // namespace demo
}  // namespace e2e
