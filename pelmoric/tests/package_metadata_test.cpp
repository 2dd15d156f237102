/*
 * Runs validate_package_metadata over two tables of small setters, one of metadata that must pass
 * and one of metadata that must be refused with an exact message. Both loops build a fresh default
 * PackageMetadata, let one setter change it, then validate it. The first test shows that the
 * default passes by itself, so a refusal comes from what the setter wrote.
 */
#include "pelmoric/package_metadata.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace pelmoric::package;

TEST(PackageMetadata, EmptyMetadataPasses) {
  // Absent fields escape the lower limits: a missing description passes here, while one set to an
  // empty string is refused in the last test.
  EXPECT_TRUE(validate_package_metadata({}));
}

TEST(PackageMetadata, AcceptsFieldsAtTheirLimits) {
  const std::function<void(PackageMetadata&)> cases[] = {
      [](PackageMetadata& m) { m.description = std::string(512, 'd'); },
      [](PackageMetadata& m) {
        // The loop ends at 170 characters, or 510 bytes, because one more would make 513 and pass
        // the 512-byte limit. Testing the size plus three keeps the last character whole.
        std::string text;
        while (text.size() + 3 <= 512) text += "\xe6\xbc\xa2";  // CJK, three bytes each
        m.description = text;
      },
      [](PackageMetadata& m) { m.description = "Caf\xc3\xa9 cr\xc3\xa8me"; },
      [](PackageMetadata& m) {
        // Counting from 100 gives k100 to k131, all of one length, so byte order matches counting
        // order. From 0, k10 would follow k9 yet sort before it, and the sorting rule would refuse
        // the list.
        for (int i = 0; i < 32; ++i) m.keywords.push_back("k" + std::to_string(100 + i));
      },
      [](PackageMetadata& m) { m.keywords = {"cli", "json", "json5"}; },
      [](PackageMetadata& m) { m.keywords = {"a+b", "net.web"}; },
      [](PackageMetadata& m) { m.keywords = {std::string(64, 'k')}; },
      [](PackageMetadata& m) { m.readme = PackageReadme{"README.md", std::string(131072, 'r')}; },
      [](PackageMetadata& m) { m.readme = PackageReadme{"C:/x", "# hi"}; },
      [](PackageMetadata& m) { m.license = "MIT"; },
      [](PackageMetadata& m) { m.license = "MIT OR Apache-2.0"; },
      [](PackageMetadata& m) { m.license = "Apache-2.0 WITH LLVM-exception"; },
      [](PackageMetadata& m) { m.license = "(MIT AND BSD-3-Clause)"; },
      [](PackageMetadata& m) {
        // Eight is the highest count allowed, and one-digit suffixes keep the names sorted.
        for (int i = 0; i < 8; ++i) m.license_files.push_back("LICENSE-" + std::to_string(i));
      },
      [](PackageMetadata& m) { m.license_files = {"LICENSE-APACHE", "LICENSE-MIT"}; },
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PackageMetadata metadata;
    cases[i](metadata);
    auto ok = validate_package_metadata(metadata);
    // The cases have no names, so the index identifies a failing one. The streamed part is
    // evaluated just when the expectation fails, so error() is not called on a success.
    EXPECT_TRUE(ok) << i << ": " << ok.error().display();
  }
}

TEST(PackageMetadata, RefusesWithTheFirstBrokenRule) {
  const std::string description = "invalid package: description must contain 1 to 512 bytes without control characters";
  const std::string keyword_form = "invalid package: keywords must be lowercase ASCII tokens of at most 64 bytes";
  const std::string sorted = "invalid package: keywords must be uniquely sorted";
  const std::string readme = "invalid package: README must contain 1 to 131072 bytes of non-NUL UTF-8 text";
  // A prefix: the rows append the license text, a newline and a line that marks the fault.
  const std::string spdx = "invalid package: license must be a valid SPDX expression: ";
  const std::string files_sorted = "invalid package: license files must be uniquely sorted";
  const std::string file_path = "invalid package: license file path must be normalized and package-relative";
  // The keywords {"b", "A"} are unsorted and also contain an uppercase letter; the expected text
  // is the form rule, so token form is judged before order.
  struct Case {
    std::function<void(PackageMetadata&)> set;
    std::string message;
  } cases[] = {
      {[](PackageMetadata& m) { m.description = std::string(513, 'd'); }, description},
      {[](PackageMetadata& m) { m.description = ""; }, description},
      {[](PackageMetadata& m) { m.description = "a\tb"; }, description},
      {[](PackageMetadata& m) { m.description = "a\nb"; }, description},
      {[](PackageMetadata& m) { m.description = "tool "; }, description},
      {[](PackageMetadata& m) { m.description = "\xc2\xa0tool"; }, description},
      {[](PackageMetadata& m) { m.description = "a\xc2\x85z"; }, description},
      {[](PackageMetadata& m) { m.description = "a\x7fz"; }, description},
      {[](PackageMetadata& m) {
         // These 33 entries break the count, form and sorting rules together; the count is what
         // gets reported.
         for (int i = 0; i < 33; ++i) m.keywords.push_back("BAD");
       },
       "invalid package: package contains more than 32 keywords"},
      {[](PackageMetadata& m) { m.keywords = {"json", "cli"}; }, sorted},
      {[](PackageMetadata& m) { m.keywords = {"cli", "cli"}; }, sorted},
      {[](PackageMetadata& m) { m.keywords = {"CLI"}; }, keyword_form},
      {[](PackageMetadata& m) { m.keywords = {"web/2"}; }, keyword_form},
      {[](PackageMetadata& m) { m.keywords = {std::string(65, 'k')}; }, keyword_form},
      {[](PackageMetadata& m) { m.keywords = {"b", "A"}; }, keyword_form},
      {[](PackageMetadata& m) { m.readme = PackageReadme{"README.md/", "# hi"}; },
       "invalid package: README path must be normalized and package-relative"},
      {[](PackageMetadata& m) { m.readme = PackageReadme{"README.md", "  \n\n "}; }, readme},
      {[](PackageMetadata& m) { m.readme = PackageReadme{"README.md", std::string(131073, 'r')}; }, readme},
      {[](PackageMetadata& m) { m.readme = PackageReadme{"README.md", std::string("a\0b", 3)}; }, readme},
      {[](PackageMetadata& m) { m.license = " MIT"; }, "invalid package: license must contain 1 to 256 bytes"},
      {[](PackageMetadata& m) { m.license = ""; }, "invalid package: license must contain 1 to 256 bytes"},
      {[](PackageMetadata& m) { m.license = std::string(257, 'M'); }, "invalid package: license must contain 1 to 256 bytes"},
      {[](PackageMetadata& m) { m.license = "mit or apache-2.0"; }, spdx + "mit or apache-2.0\n^^^ unknown license id"},
      {[](PackageMetadata& m) { m.license = "MIT/Apache-2.0"; }, spdx + "MIT/Apache-2.0\n   ^ invalid character(s)"},
      {[](PackageMetadata& m) { m.license = "GPL-2.0+"; },
       spdx + "GPL-2.0+\n^^^^^^^^ a GNU license was followed by a `+`"},
      {[](PackageMetadata& m) { m.license = "(MIT"; }, spdx + "(MIT\n- unclosed parens"},
      {[](PackageMetadata& m) {
         // Nine equal absolute paths break the path and sorting rules as well, yet the count comes
         // first.
         for (int i = 0; i < 9; ++i) m.license_files.push_back("/bad");
       },
       "invalid package: package contains more than 8 license files"},
      {[](PackageMetadata& m) { m.license_files = {"LICENSE-MIT", "LICENSE-APACHE"}; }, files_sorted},
      {[](PackageMetadata& m) { m.license_files = {"LICENSE", "LICENSE"}; }, files_sorted},
      {[](PackageMetadata& m) { m.license_files = {"/LICENSE"}; }, file_path},
      {[](PackageMetadata& m) { m.license_files = {"LICENSE/"}; }, file_path},
      {[](PackageMetadata& m) {
         // Both fields are invalid and the description is reported, so it is checked before the
         // keywords.
         m.description = "";
         m.keywords = {"CLI"};
       },
       description},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PackageMetadata metadata;
    cases[i].set(metadata);
    auto ok = validate_package_metadata(metadata);
    // ASSERT rather than EXPECT, since the next line reads error(), which needs a refused result.
    ASSERT_FALSE(ok) << i;
    EXPECT_EQ(ok.error().display(), cases[i].message) << i;
  }
}

}  // namespace
