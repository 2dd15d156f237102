/*
 * Pins which package names, tokens and paths are accepted, and the exact message for those
 * refused. Refusals go through failure, which turns a result into one string, so a value accepted
 * by mistake shows up as "ok" against the expected message. The two path tests belong together: a
 * path starting with a drive letter is refused as a package path and accepted as a metadata path.
 */
#include "pelmoric/package_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pelmoric::package;

std::string failure(const platform::Result<void, PackageError>& result) {
  return result ? std::string("ok") : result.error().display();
}

// Rows put "package" or "scope" in front of this text to name the half that broke the rule.
const std::string kComponentRule =
    "component must begin with a lowercase ASCII letter and contain only lowercase ASCII letters, digits, '.', '_' or '-'";

TEST(PackageName, ParsesScopedAndUnscopedNames) {
  auto scoped = PackageName::parse("@acme/tool");
  ASSERT_TRUE(scoped);
  // The @ and the slash stay in full but are stripped from scope and package.
  EXPECT_EQ(scoped->full, "@acme/tool");
  EXPECT_EQ(scoped->scope, "acme");
  EXPECT_EQ(scoped->package, "tool");
  for (const char* name : {"left-pad", "a", "a.b_c-1"}) {
    auto parsed = PackageName::parse(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->package, name);
    EXPECT_FALSE(parsed->scope);
  }
  // 128 bytes is the longest accepted name; the next test refuses 129.
  EXPECT_TRUE(validate_package_name(std::string(128, 'a')));
}

TEST(PackageName, RefusesWithTheRuleThatBroke) {
  // Separators decide the message for scoped names: @acme has none, @acme/tools/x has two, and
  // @acme/ has one but leaves the package half empty, so it gets the component rule.
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "invalid package: unsafe package name \"\": package " + kComponentRule},
      {"Tool", "invalid package: unsafe package name \"Tool\": package " + kComponentRule},
      {"1tool", "invalid package: unsafe package name \"1tool\": package " + kComponentRule},
      {"_tool", "invalid package: unsafe package name \"_tool\": package " + kComponentRule},
      {"tool!", "invalid package: unsafe package name \"tool!\": package " + kComponentRule},
      {std::string(129, 'a'), "invalid package: unsafe package name \"" + std::string(129, 'a') + "\": package " + kComponentRule},
      {"@/tool", "invalid package: unsafe package name \"@/tool\": scope " + kComponentRule},
      {"@Acme/tool", "invalid package: unsafe package name \"@Acme/tool\": scope " + kComponentRule},
      {"@acme/", "invalid package: unsafe package name \"@acme/\": package " + kComponentRule},
      {"@acme", "invalid package: unsafe package name \"@acme\": expected @scope/package for a scoped name"},
      {"@acme/tools/x",
       "invalid package: unsafe package name \"@acme/tools/x\": a scoped name must contain exactly one separator"},
      {"acme/tool", "invalid package: unsafe package name \"acme/tool\": unscoped package names cannot contain separators"},
      {"to\"ol", "invalid package: unsafe package name \"to\\\"ol\": package " + kComponentRule},
      {"a@b", "invalid package: unsafe package name \"a@b\": package " + kComponentRule},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(validate_package_name(c.name)), c.message) << c.name;
}

TEST(Token, AcceptsTheTokenCharacters) {
  // Tokens are wider than package names: a slash, a plus and uppercase letters pass here.
  for (const char* token : {"aarch64-apple-darwin", "cpp/20", "x86_64+avx2", "Release_1.0"}) {
    EXPECT_TRUE(validate_token("target", token)) << token;
  }
  // The first argument comes back as the label in the message.
  EXPECT_EQ(failure(validate_token("dependency target", "")), "invalid package: invalid dependency target");
  EXPECT_EQ(failure(validate_token("dialect", "a b")), "invalid package: invalid dialect");
  EXPECT_EQ(failure(validate_token("encoding", "caf\xc3\xa9")), "invalid package: invalid encoding");
}

TEST(PackagePath, AcceptsRelativeNormalizedPaths) {
  // The literal is split after \x9c because a hex escape takes in the hex digits that follow, and
  // B and E are such digits. The paths ab:c and : pass because the colon matters just after a
  // single leading letter, as in a:b.
  for (const char* path : {"bin/tool", "a b/c.txt", "docs/\xc3\x9c" "BER.md", "ab:c", ":"}) {
    EXPECT_TRUE(validate_package_path(path)) << path;
  }
  // The explicit length of 3 keeps the bytes from the NUL on, which a plain literal would lose.
  struct Case {
    std::string path;
    const char* shown;
  } refused[] = {
      {"", "\"\""},          {"/etc/x", "\"/etc/x\""}, {"a//b", "\"a//b\""},   {"a/", "\"a/\""},
      {"./a", "\"./a\""},    {"a/../b", "\"a/../b\""}, {"a\\b", "\"a\\\\b\""}, {std::string("a\0b", 3), "\"a\\0b\""},
      {"C:/x", "\"C:/x\""}, {"a:b", "\"a:b\""},       {"x:", "\"x:\""},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failure(validate_package_path(c.path)), std::string("invalid package: unsafe package path ") + c.shown);
  }
}

TEST(MetadataPath, SkipsTheDriveLetterRule) {
  EXPECT_TRUE(validate_metadata_path("README", "C:/x"));
  EXPECT_EQ(failure(validate_metadata_path("README", "README.md/")),
            "invalid package: README path must be normalized and package-relative");
  EXPECT_EQ(failure(validate_metadata_path("license file", "/LICENSE")),
            "invalid package: license file path must be normalized and package-relative");
}

}  // namespace
