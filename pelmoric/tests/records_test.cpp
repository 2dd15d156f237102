// The record rules driven by a front end other than CBOR: a list of entries whose values are
// texts or null, as a second document format would supply them.
#include "pelmoric/records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pelmoric/package_records.hpp"

namespace {

using pelmoric::package::PackageDependency;
using pelmoric::package::PackageIdentity;
using Text = std::optional<std::string>;  // nullopt: null

// Reads texts and optional texts; null is absence only for an optional.
template <class T>
platform::Result<void, std::string> read_text(const Text& value, T& out) {
  // The branch is picked at compile time, because assigning an optional to a plain string would
  // not compile. A null for a plain string is refused before `out` is touched.
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value) return platform::unexpected(std::string("invalid type: null, expected a string"));
    out = *value;
  } else {
    // A field of another type stops the build here.
    static_assert(std::is_same_v<T, std::optional<std::string>>);
    out = value;
  }
  return {};
}

struct Entries {
  using Error = std::string;
  std::vector<std::pair<std::string, Text>> entries;
  std::size_t next = 0;

  platform::Result<std::optional<pelmoric::records::Key>, Error> next_key() {
    // Running out of entries is an empty optional, not an error.
    if (next == entries.size()) return std::nullopt;
    return pelmoric::records::Key{entries[next++].first, std::nullopt};
  }
  template <class T>
  platform::Result<void, Error> value(T& out) {
    // next_key() has already moved `next` past its entry, so the value belongs to the index before
    // it. Call this only after next_key() has returned a key.
    return read_text(entries[next - 1].second, out);
  }
  Error fail(std::string text) { return text; }
};

// Stands in for an array: next_element() only steps the cursor, value() reads the element just
// passed, and finish() refuses leftovers.
struct Elements {
  using Error = std::string;
  std::vector<Text> elements;
  std::size_t next = 0;

  platform::Result<bool, Error> next_element() {
    if (next == elements.size()) return false;
    ++next;
    return true;
  }
  template <class T>
  platform::Result<void, Error> value(T& out) {
    return read_text(elements[next - 1], out);
  }
  platform::Result<void, Error> finish() {
    // Six elements read into five fields leave `next` at 5, so the sixth is reported here.
    if (next != elements.size()) return platform::unexpected(std::string("trailing elements"));
    return {};
  }
  Error fail(std::string text) { return text; }
};

// Problems met while reading come before missing fields: name, target, name lacks a version too,
// yet the duplicate is reported. With only a dialect given, `name` is reported before `version`.
TEST(Records, MapFormRules) {
  const std::string fields = "one of `name`, `version`, `dialect`, `encoding`, `target`";
  struct Case {
    std::vector<std::pair<std::string, Text>> entries;
    std::string text;
  } cases[] = {
      {{{"dialect", "native/cli"}, {"version", "1.0.0"}, {"name", "demo"}, {"encoding", std::nullopt}}, "ok"},
      {{{"dialect", "native/cli"}}, "missing field `name`"},
      {{{"name", "demo"}, {"dialect", "native/cli"}}, "missing field `version`"},
      {{{"name", "demo"}, {"target", "x"}, {"name", "demo"}}, "duplicate field `name`"},
      {{{"name", "demo"}, {"comment", "x"}}, "unknown field `comment`, expected " + fields},
      {{{"name", std::nullopt}}, "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    Entries map{c.entries};
    auto identity = pelmoric::records::read_map<PackageIdentity>(map);
    EXPECT_EQ(identity ? "ok" : identity.error(), c.text);
    // The entries arrive as dialect, version, name, encoding, so this shows that keys and not
    // positions pick the field. The null encoding and the missing target both end up as nullopt.
    if (identity) EXPECT_EQ(*identity, (PackageIdentity{"demo", "1.0.0", "native/cli", std::nullopt, std::nullopt}));
  }
}

TEST(Records, ArrayFormRules) {
  struct Case {
    std::vector<Text> elements;
    std::string text;
  } cases[] = {
      {{"a", "^1"}, "ok"},
      {{"a", "^1", std::nullopt, std::nullopt, std::nullopt}, "ok"},
      {{"a"}, "invalid length 1, expected struct PackageDependency with 5 elements"},
      {{"a", "^1", std::nullopt, std::nullopt, std::nullopt, "x"}, "trailing elements"},
  };
  // A dependency needs its first two elements. The remaining three may be left off the end or
  // given as null, so lengths 2 and 5 pass and 1 does not.
  for (const auto& c : cases) {
    Elements array{c.elements};
    auto dependency = pelmoric::records::read_array<PackageDependency>(array);
    EXPECT_EQ(dependency ? "ok" : dependency.error(), c.text);
  }
  // An identity's optional fields must be there in an array, as null when absent.
  Elements short_identity{{"demo", "1.0.0", "native/cli"}};
  auto identity = pelmoric::records::read_array<PackageIdentity>(short_identity);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error(), "invalid length 3, expected struct PackageIdentity with 5 elements");
}

}  // namespace
