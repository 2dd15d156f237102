#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) and version requirements with the
// operators =, >, >=, <, <=, ~, ^ (the default), wildcards and comma-joined comparators.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"

namespace platform::semver {

// A parse failure; `message` is the text that outer errors embed.
struct Error {
  std::string message;
  const std::string& display() const { return message; }
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated pre-release identifiers; empty when there are none
  std::string build;  // dot-separated build metadata; empty when there is none

  static Result<Version, Error> parse(std::string_view text);

  // Canonical text: major.minor.patch, then "-" pre and "+" build when present.
  std::string to_string() const;

  // Equal in all five parts, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
};

// Precedence: build metadata is ignored; a version with a pre-release is lower than the same
// version without one.
std::strong_ordering compare_precedence(const Version& a, const Version& b);
// The full order: precedence, then build metadata (numeric identifiers numerically, numbers
// before words, a longer list after its prefix).
std::strong_ordering compare_full(const Version& a, const Version& b);

// The pre-release and build identifier orders, exposed for callers that sort by them.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b);
std::strong_ordering compare_build(std::string_view a, std::string_view b);

enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

struct Comparator {
  Op op = Op::Caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre;

  bool matches(const Version& v) const;  // without the pre-release rule of a whole requirement
  std::string to_string() const;
  friend bool operator==(const Comparator&, const Comparator&) = default;
};

struct VersionReq {
  std::vector<Comparator> comparators;  // empty: the wildcard "*"

  static Result<VersionReq, Error> parse(std::string_view text);

  // Every comparator matches, and a version with a pre-release is accepted only when some
  // comparator names the same major.minor.patch and carries a pre-release itself.
  bool matches(const Version& v) const;

  // Canonical text: comparators joined by ", "; "*" for the wildcard. "1.2" shows as "^1.2".
  std::string to_string() const;
  friend bool operator==(const VersionReq&, const VersionReq&) = default;
};

}  // namespace platform::semver
