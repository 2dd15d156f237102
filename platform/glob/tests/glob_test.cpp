/*
 * Exercises the matcher through compile and matches alone. One table pairs patterns and paths with
 * the expected answer, another pairs malformed patterns with the exact error text, and a last test
 * runs patterns that would swamp a matcher trying every split between wildcards.
 */
#include "platform/glob/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::glob::Pattern;

// A pattern that fails to compile records a test failure as well as returning false, so a case
// expecting false cannot pass on a broken pattern.
bool match(const char* pattern, const std::string& path) {
  auto compiled = Pattern::compile(pattern);
  EXPECT_TRUE(compiled) << pattern;
  return compiled && compiled->matches(path);
}

TEST(Glob, MatchesWholePathsSegmentBySegment) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"include/*.h", "include/a.h", true},
      {"include/*.h", "include/sub/a.h", false},
      {"include/*.h", "include/.hidden.h", false},
      {"include/.*.h", "include/.hidden.h", true},
      {"include/*.h", "include/a.hpp", false},
      {"include/*.h", "Include/a.h", false},
      {"include/**/*.h", "include/a.h", true},
      {"include/**/*.h", "include/x/y/z/a.h", true},
      {"include/**/*.h", "include/.git/a.h", false},
      {"include/**", "include/x/y", true},
      {"include/**", "include", true},
      {"**", "a/b/c", true},
      {"**/x.c", "x.c", true},
      {"**/b/**/c", "a/b/d/b/c", true},
      {"src/?.c", "src/a.c", true},
      {"src/?.c", "src/ab.c", false},
      {"src/?.c", "src/é.c", true},
      {"src/?", "src/.", false},
      {"src/[abc].c", "src/b.c", true},
      {"src/[a-c].c", "src/d.c", false},
      {"src/[!a-c].c", "src/d.c", true},
      {"src/[!a-c].c", "src/a.c", false},
      {"src/[]x].c", "src/].c", true},
      {"src/[.]c", "src/.c", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*", "a/b", false},
      {"a/*", "a/b/c", false},
      {"a/*/c", "a/b/c", true},
  };
  for (const auto& c : cases) EXPECT_EQ(match(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
}

// Positions are byte offsets into the whole pattern, not the segment: in "src/[z-a].c" the range
// starts at byte 5, after "src/" and "[".
TEST(Glob, ReportsSyntaxErrors) {
  struct Case {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"src/[abc.c", "unclosed character class at byte 4"},
      {"src/a]b", "unopened character class at byte 5"},
      {"src/[z-a].c", "invalid range in character class at byte 5"},
      {"src/a**/b", "\"**\" must be a whole path segment at byte 5"},
      {"[!]", "unclosed character class at byte 0"},
  };
  for (const auto& c : cases) {
    auto compiled = Pattern::compile(c.pattern);
    // Stops the test here, because error() below needs a failed result.
    ASSERT_FALSE(compiled) << c.pattern;
    EXPECT_EQ(compiled.error().display(), c.error);
  }
}

TEST(Glob, StarsDoNotBacktrackExponentially) {
  // A pattern of many runs against a long near-miss: quadratic at worst, so this returns at once.
  std::string pattern;
  // The path holds no "b", so the final "*b" can only fail, after the forty runs before it have
  // found their "a".
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  const std::string path(20000, 'a');
  EXPECT_FALSE(match(pattern.c_str(), path));
  std::string deep;
  // Gives 81 pattern segments against 2001 path segments, so the table takes 81 × 2002 steps,
  // about 162,000. The last segments, "b" and "c", differ, so no match exists.
  for (int i = 0; i < 40; ++i) deep += "**/a/";
  deep += "b";
  std::string segments;
  for (int i = 0; i < 2000; ++i) segments += "a/";
  segments += "c";
  EXPECT_FALSE(match(deep.c_str(), segments));
}

}  // namespace
