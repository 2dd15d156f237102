#include "platform/spdx/spdx.hpp"

#include <gtest/gtest.h>

namespace {

using platform::spdx::parse_strict;

TEST(Spdx, AcceptsStrictExpressions) {
  for (const char* text : {"MIT", "MIT OR Apache-2.0", "Apache-2.0 WITH LLVM-exception", "(MIT AND BSD-3-Clause)",
                           "Apache-2.0+", "LicenseRef-acme-1.0", "DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2",
                           "((MIT OR Zlib) AND (GPL-2.0-only WITH Classpath-exception-2.0))", "MIT  AND\tZlib",
                           "MIT OR Apache-2.0 AND Zlib", "GPL-3.0-or-later"}) {
    // The streamed part is evaluated only when the expectation fails, so error() is called only on
    // a result that holds one.
    EXPECT_TRUE(parse_strict(text)) << text << "\n" << parse_strict(text).error().display();
  }
}

// Each report is the expression, a newline, one space per byte before the span, the carets and the
// reason. For `MIT or Apache-2.0` the faulty word starts at byte 4 and is 2 long: four spaces, two
// carets.
TEST(Spdx, ReportsTheFaultySpanAndReason) {
  struct Case {
    const char* text;
    const char* report;
  } cases[] = {
      {"mit or apache-2.0", "mit or apache-2.0\n^^^ unknown license id"},
      {"MIT or Apache-2.0", "MIT or Apache-2.0\n    ^^ unknown term"},
      {"MIT/Apache-2.0", "MIT/Apache-2.0\n   ^ invalid character(s)"},
      {"GPL-2.0+", "GPL-2.0+\n^^^^^^^^ a GNU license was followed by a `+`"},
      {"LGPL-2.1-only+", "LGPL-2.1-only+\n^^^^^^^^^^^^^^ a GNU license was followed by a `+` even though it ended in "
                         "`-only` or `-or-later`"},
      {"GPL-3.0", "GPL-3.0\n^^^^^^^ a deprecated license identifier was used"},
      {"(MIT AND Zlib", "(MIT AND Zlib\n- unclosed parens"},
      {"MIT AND Zlib)", "MIT AND Zlib)\n            ^ unopened parens"},
      {")", ")\n^ unopened parens"},
      {"", "\n^ empty expression"},
      {"MIT AND ()", "MIT AND ()\n        ^^ empty expression"},
      {"MIT +", "MIT +\n    ^ `+` must not follow whitespace"},
      {"MIT WITH Foo-exception", "MIT WITH Foo-exception\n         ^^^^^^^^^^^^^ unknown exception id"},
      {"MIT WITH", "MIT WITH\n        ^ expected an exception identifier"},
      {"MIT AND", "MIT AND\n       ^ expected a license identifier, a license reference or `(`"},
      {"MIT Zlib", "MIT Zlib\n    ^^^^ the term was not expected here"},
      {"AND MIT", "AND MIT\n^^^ the term was not expected here"},
      {"MIT AND OR Zlib", "MIT AND OR Zlib\n        ^^ the term was not expected here"},
      {"LicenseRef-", "LicenseRef-\n^^^^^^^^^^^ unknown license id"},
      {"Zlib ünd MIT", "Zlib ünd MIT\n     ^^ invalid character(s)"},
      {"MIT AND apache", "MIT AND apache\n        ^^^^^^ unknown license id"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_strict(c.text);
    // ASSERT ends the test here if the text was accepted, because the next line needs an error to
    // read.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().display(), c.report) << c.text;
  }
}

TEST(Spdx, ListsCarryCurrentAndDeprecatedIdentifiers) {
  EXPECT_TRUE(platform::spdx::is_license_id("Apache-2.0"));
  // Lookups are case-sensitive, and is_license_id() is false for deprecated identifiers although
  // the list contains them.
  EXPECT_FALSE(platform::spdx::is_license_id("apache-2.0"));
  EXPECT_FALSE(platform::spdx::is_license_id("GPL-2.0"));
  EXPECT_TRUE(platform::spdx::is_deprecated_license_id("GPL-2.0"));
  EXPECT_TRUE(platform::spdx::is_exception_id("LLVM-exception"));
  EXPECT_FALSE(platform::spdx::is_exception_id("MIT"));
}

}  // namespace
