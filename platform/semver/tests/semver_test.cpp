/*
 * Checks version parsing, both orderings and requirement matching with tables of inputs and
 * expected results, walked by loops that print the failing input. Error messages are compared as
 * whole strings, so a change of wording in the parser must be made here too. The helper v turns
 * text into a version for the other tests and expects the text to be valid.
 */
#include "platform/semver/semver.hpp"

#include <gtest/gtest.h>

namespace {

using platform::semver::Version;
using platform::semver::VersionReq;

// On failure this returns a default version, so the calling test goes on with the failure
// recorded. The message, and with it parsed.error(), is evaluated only when the expectation fails.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  return parsed ? *parsed : Version{};
}

TEST(Version, ParsesAndDisplaysCanonically) {
  // Chosen for the edges: hyphens inside a pre-release, leading zeros that build metadata may
  // keep, and 18446744073709551615, the largest value an unsigned 64-bit number holds.
  for (const char* text : {"0.0.0", "1.2.3", "1.2.3-rc.1", "1.2.3+b5", "1.2.3-rc.1+b5", "10.20.30-alpha-1.0.x-y",
                           "1.0.0+001.exp-sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_EQ(v(text).to_string(), text);
  }
  // The fields hold the text without the leading hyphen and plus sign; to_string puts those back.
  auto parsed = v("1.2.3-rc.1+b5");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 2u);
  EXPECT_EQ(parsed.patch, 3u);
  EXPECT_EQ(parsed.pre, "rc.1");
  EXPECT_EQ(parsed.build, "b5");
}

TEST(Version, RefusesWithAPlaceAndAReason) {
  // The last part reached gives the message its place: "1.2" stops while parsing the minor number,
  // "1.2." while parsing the patch. The byte pair \xc3\xa9 is one UTF-8 character and must be
  // quoted whole, not as its first byte.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "empty string, expected a semantic version"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3-rc!", "unexpected character '!' after pre-release identifier"},
      {"1.2.3+b\xc3\xa9", "unexpected character '\xc3\xa9' after build metadata"},
      {"1.2.x", "unexpected character 'x' while parsing patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"latest", "unexpected character 'l' while parsing major version number"},
  };
  for (const auto& c : cases) {
    auto parsed = Version::parse(c.text);
    // ASSERT ends the test here, because the next line reads error(), which needs a failed parse.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

TEST(Version, PrecedenceIgnoresBuildAndFullOrderDoesNot) {
  // Each version has lower precedence than the next (the semantic-versioning example chain).
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
  // Neighbours are compared in both directions, so that a comparison stuck on one answer fails.
  // The calls need no using declaration: argument-dependent lookup finds them through Version.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_TRUE(compare_precedence(v(chain[i]), v(chain[i + 1])) < 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(compare_precedence(v(chain[i + 1]), v(chain[i])) > 0);
  }
  // Build metadata is ignored by precedence but not by ==.
  EXPECT_TRUE(compare_precedence(v("1.0.0+a"), v("1.0.0+b")) == 0);
  EXPECT_FALSE(v("1.0.0+a") == v("1.0.0+b"));
  // An absent build comes first, then numbers by value with fewer leading zeros first, then text.
  // "10" precedes "10.a" because it is its beginning.
  const char* builds[] = {"1.0.0", "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10",
                          "1.0.0+10.a", "1.0.0+a", "1.0.0+b"};
  for (std::size_t i = 0; i + 1 < std::size(builds); ++i)
    EXPECT_TRUE(compare_full(v(builds[i]), v(builds[i + 1])) < 0) << builds[i] << " < " << builds[i + 1];
  // The pre-release decides before the build is looked at, although "z" would sort after "a".
  EXPECT_TRUE(compare_full(v("1.0.0-rc.1+z"), v("1.0.0+a")) < 0);
}

struct MatchCase {
  const char* req;
  const char* version;
  bool expected;
};

TEST(VersionReq, Matching) {
  // "1.2.3-rc.1" has no operator and so acts as a caret, which 1.2.3 satisfies. In the row
  // ">1.0.0-alpha, <1.0.0", 1.0.0-beta lies between both bounds, and the first comparator names
  // the same triple with a pre-release, so it passes.
  const MatchCase cases[] = {
      // caret, explicit and implied
      {"^1.2.3", "1.2.3", true}, {"^1.2.3", "1.9.0", true}, {"^1.2.3", "2.0.0", false}, {"^1.2.3", "1.2.2", false},
      {"1.2", "1.2.0", true}, {"1.2", "1.99.0", true}, {"1.2", "1.1.9", false}, {"1", "1.0.0", true},
      {"1", "2.0.0", false},
      // the 0.x carets
      {"^0.2.3", "0.2.9", true}, {"^0.2.3", "0.3.0", false}, {"^0.0.3", "0.0.3", true}, {"^0.0.3", "0.0.4", false},
      {"^0.0", "0.0.7", true}, {"^0.0", "0.1.0", false}, {"^0", "0.9.9", true}, {"^0", "1.0.0", false},
      {"^0.2", "0.2.5", true}, {"^0.2", "0.3.0", false},
      // exact and comparisons
      {"=1.2.3", "1.2.3", true}, {"=1.2.3", "1.2.4", false}, {"=1.2", "1.2.9", true}, {"=1.2", "1.3.0", false},
      {">1.2.3", "1.2.4", true}, {">1.2.3", "1.2.3", false}, {">1.2", "1.3.0", true}, {">1.2", "1.2.9", false},
      {">=1.2.3", "1.2.3", true}, {">=1.2.3", "1.2.2", false}, {"<1.2.3", "1.2.2", true}, {"<1.2.3", "1.2.3", false},
      {"<1", "0.9.0", true}, {"<1", "1.0.0", false}, {"<=1.2", "1.2.9", true}, {"<=1.2", "1.3.0", false},
      // tilde
      {"~1.2.3", "1.2.9", true}, {"~1.2.3", "1.3.0", false}, {"~1.2", "1.2.0", true}, {"~1", "1.9.0", true},
      {"~1", "2.0.0", false},
      // wildcards
      {"*", "3.0.0", true}, {"*", "0.0.0", true}, {"1.*", "1.4.0", true}, {"1.*", "2.0.0", false},
      {"1.2.*", "1.2.7", true}, {"1.2.x", "1.3.0", false}, {"1.X", "1.0.0", true}, {"x", "7.0.0", true},
      // comma-joined
      {">=1.0, <2.0", "1.5.0", true}, {">=1.0, <2.0", "2.0.0", false}, {">= 1.0 , < 2.0", "1.0.0", true},
      // pre-releases match only a comparator on the same triple with a pre-release
      {"*", "3.0.0-beta.1", false}, {"^1.2.3", "1.2.4-rc.1", false}, {">=1.2.3-rc.1", "1.2.3-rc.2", true},
      {">=1.2.3-rc.1", "1.2.3", true}, {">=1.2.3-rc.1", "1.2.4-rc.1", false}, {"^1.2.3-beta", "1.2.3-alpha", false},
      {"^1.2.3-beta", "1.2.3-beta.2", true}, {"=1.2.3-rc.1", "1.2.3-rc.1", true}, {"1.2.3-rc.1", "1.2.3", true},
      {">1.0.0-alpha, <1.0.0", "1.0.0-beta", true},
      // build metadata takes no part in requirements
      {"=1.2.3", "1.2.3+build7", true}, {"=1.2.3+b1", "1.2.3+b2", true},
  };
  for (const auto& c : cases) {
    auto req = VersionReq::parse(c.req);
    ASSERT_TRUE(req) << c.req << ": " << req.error().message;
    EXPECT_EQ(req->matches(v(c.version)), c.expected) << c.req << " vs " << c.version;
  }
}

TEST(VersionReq, CanonicalDisplay) {
  // The canonical form writes the implied caret, drops build metadata and extra blanks, and turns
  // a wildcard letter into a star. "1.X.X" shortens to "1.*" because the second wildcard stores
  // nothing new, and ">=1.*" to ">=1" because the written operator wins.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.2", "^1.2"}, {"1", "^1"}, {"1.2.3", "^1.2.3"}, {"^1.2.3", "^1.2.3"}, {"=1.2.3", "=1.2.3"},
      {">= 1.0, <2.0", ">=1.0, <2.0"}, {"  ~1.2", "~1.2"}, {"*", "*"}, {"x", "*"}, {"1.*", "1.*"},
      {"1.2.x", "1.2.*"}, {"1.X.X", "1.*"}, {">=1.*", ">=1"}, {"1.2.3-rc.1+b5", "^1.2.3-rc.1"},
      {"<1.2.3-alpha", "<1.2.3-alpha"},
  };
  for (const auto& c : cases) {
    auto req = VersionReq::parse(c.in);
    ASSERT_TRUE(req) << c.in << ": " << req.error().message;
    EXPECT_EQ(req->to_string(), c.out) << c.in;
    // The display parses back to the same requirement.
    EXPECT_EQ(VersionReq::parse(req->to_string()).value(), *req) << c.in;
  }
}

TEST(VersionReq, RefusesWithAPlaceAndAReason) {
  // The rows show where the parser stops. "=>1.0" takes "=" as the operator and then meets ">"
  // where a digit is due; "1.*-pre" fails after the minor because a pre-release needs a patch
  // number; "1.0," fails because a comma demands another comparator.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "unexpected end of input while parsing major version number"},
      {"latest", "unexpected character 'l' while parsing major version number"},
      {">=", "unexpected end of input while parsing major version number"},
      {"1.0,", "unexpected end of input while parsing major version number"},
      {"1.0 2.0", "unexpected character '2' after minor version number"},
      {"1.*.3", "unexpected character after wildcard in version requirement"},
      {"*.1", "unexpected character after wildcard in version requirement"},
      {"*, 1.0", "wildcard requirement (*) must be the only comparator"},
      {"1.0, x", "wildcard requirement (x) must be the only comparator"},
      {"01", "invalid leading zero in major version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"=>1.0", "unexpected character '>' while parsing major version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.*-pre", "unexpected character '-' after minor version number"},
  };
  for (const auto& c : cases) {
    auto req = VersionReq::parse(c.text);
    ASSERT_FALSE(req) << c.text;
    EXPECT_EQ(req.error().message, c.message) << c.text;
  }
}

}  // namespace
