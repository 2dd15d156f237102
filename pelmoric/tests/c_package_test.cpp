/*
 * Checks how a package's C/C++ descriptor is read and turned into exports. Reading parses the TOML
 * text into component inputs and refuses unknown keys and wrong types with a line and column.
 * Inspection finds the descriptor in a package, reads it, applies the rules about names, patterns,
 * files and dependencies, and expands the patterns into lists of packaged files. The helpers build
 * packages in memory and reduce an outcome to a text, so that the tables can compare whole
 * messages.
 */
#include "pelmoric/c_package.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmoric/testing/capsule_builder.hpp"
#include "validated_package.hpp"

namespace {

using namespace pelmoric::c_package;
using pelmoric::testing::FileDescription;
using pelmoric::testing::PackageDescription;

// Gives "ok" for success, which is no error's text, so one string comparison covers both outcomes
// and an unexpected success shows up as a plain mismatch.
std::string read_failure(const std::string& text) {
  auto read = read_descriptor(text);
  return read ? std::string("ok") : read.error().display();
}

TEST(CDescriptor, ReadsComponentsWithDefaults) {
  // The text names [components.core] before [components]. TOML allows this because the first
  // header defines the parent just implicitly, so both components must end up in the same table.
  auto read = read_descriptor(
      "schema = \"pelmoric/c-package@1\"\n"
      "[components.core]\n"
      "kind = \"source-library\"\n"
      "public_headers = [\"include/core/*.h\"]\n"
      "sources = [\"src/*.c\", \"src/*.c\"]\n"
      "include_roots = [\"include\"]\n"
      "system_libraries = [\"m\"]\n"
      "dependency_components = { zlib = \"z\" }\n"
      "[components]\n"
      "util = { kind = \"header-only\" }\n");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->schema, "pelmoric/c-package@1");
  ASSERT_EQ(read->components.size(), 2u);
  const ComponentInput& core = read->components.at("core");
  EXPECT_EQ(core.kind, CComponentKind::SourceLibrary);
  EXPECT_EQ(core.public_headers, std::vector<std::string>{"include/core/*.h"});
  // Reading keeps the patterns as written, repeats included, and looks at no files. Expanding and
  // judging them is left to the inspection.
  EXPECT_EQ(core.sources, (std::vector<std::string>{"src/*.c", "src/*.c"}));
  EXPECT_EQ(core.dependency_components.at("zlib"), "z");
  ComponentInput header_only;
  header_only.kind = CComponentKind::HeaderOnly;
  // Comparing the whole struct covers each field the descriptor leaves out: a default that changed
  // would fail here without a line of its own.
  EXPECT_EQ(read->components.at("util"), header_only);
  // An unknown schema and an empty component table can still be read. Both are refused later by
  // inspect_package, so a caller of read_descriptor alone must not take success to mean a valid
  // descriptor.
  EXPECT_EQ(read_failure("schema = \"x\"\ncomponents = {}\n"), "ok");
}

TEST(CDescriptor, RefusesKeysAndTypesItDoesNotKnow) {
  const std::string head = "schema = \"pelmoric/c-package@1\"\n[components.core]\n";
  struct Case {
    std::string text;
    // Left empty where any refusal will do, as for a schema key given twice, so that the wording
    // of the TOML parser is not fixed by this test.
    std::string message;
  } cases[] = {
      {head + "kind = \"Header-Only\"\n",
       "unknown variant `Header-Only`, expected `source-library` or `header-only` at line 3, column 8"},
      {head + "kind = \"header-only \"\n",
       "unknown variant `header-only `, expected `source-library` or `header-only` at line 3, column 8"},
      {head + "kind = \"header-only\"\npublic_header = []\n",
       "unknown field `public_header`, expected one of `kind`, `public_headers`, `sources`, `include_roots`, "
       "`public_defines`, `components`, `public_dependencies`, `dependency_components`, `system_libraries`, "
       "`frameworks`, `standard`, `extensions` at line 4, column 1"},
      {head + "kind = \"header-only\"\nextensions = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean at line 4, column 14"},
      {head + "kind = \"header-only\"\nstandard = 17\n", "invalid type: integer `17`, expected a string at line 4, column 12"},
      {head + "kind = \"header-only\"\ndependency_components = { zlib = [\"z\"] }\n",
       "invalid type: sequence, expected a string at line 4, column 34"},
      {head + "kind = \"header-only\"\nsources = [1]\n", "invalid type: integer `1`, expected a string at line 4, column 12"},
      {head + "public_headers = []\n", "missing field `kind` at line 3, column 1"},
      {"schema = \"pelmoric/c-package@1\"\n[components]\ncore = \"header-only\"\n",
       "invalid type: string \"header-only\", expected struct ComponentInput at line 3, column 8"},
      {"schema = \"pelmoric/c-package@1\"\n[components]\ncore = 1979-05-27T07:32:00Z\n",
       "invalid type: datetime, expected struct ComponentInput at line 3, column 8"},
      {"schema = \"pelmoric/c-package@1\"\n", "missing field `components` at line 1, column 1"},
      {"schema = 1\ncomponents = {}\n", "invalid type: integer `1`, expected a string at line 1, column 10"},
      {"schema = \"x\"\nschema = \"y\"\n", ""},
  };
  for (const auto& c : cases) {
    const auto message = read_failure(c.text);
    if (c.message.empty()) {
      EXPECT_NE(message, "ok") << c.text;  // the TOML reader's own refusal
    } else {
      EXPECT_EQ(message, c.message) << c.text;
    }
  }
}

// A package with the given files (each with some content) and dependencies, holding the
// descriptor text at pelmoric-c.toml unless it is empty.
pelmoric::package::ValidatedPackage package_with_descriptor(const std::string& descriptor, std::vector<std::string> paths,
                                               std::string dialect = "c/c99",
                                               std::vector<std::string> dependencies = {}) {
  PackageDescription description;
  description.dialect = std::move(dialect);
  // An empty text means no descriptor file at all, not an empty one, so this helper cannot build a
  // package whose descriptor has no bytes.
  if (!descriptor.empty()) description.files.push_back({std::string(kDescriptorPath), descriptor});
  for (auto& path : paths) description.files.push_back({std::move(path), "/* */"});
  for (auto& name : dependencies) {
    pelmoric::package::PackageDependency dependency;
    dependency.name = std::move(name);
    dependency.version = "^1";
    // These become the package's own declared dependencies, and a component's public_dependencies
    // may name just those.
    description.dependencies.push_back(std::move(dependency));
  }
  return pelmoric::package::ValidatedPackageFactory::make(pelmoric::testing::header_of(description, {}),
                                                          pelmoric::testing::body_of(description), "", {});
}

const std::vector<std::string> kFiles = {"include/core/a.h", "include/core/b.h", "include/sub/x.h", "src/a.c",
                                         "src/b.c", "src/impl.h", "README.md"};

std::string inspect(const std::string& components, std::string dialect = "c/c99",
                    std::vector<std::string> paths = kFiles) {
  // Puts the supported schema line first, so cases write their components alone, and declares zlib
  // and openssl in each package. A case naming curl therefore refers to a dependency the package
  // lacks.
  const auto package = package_with_descriptor("schema = \"pelmoric/c-package@1\"\n" + components, std::move(paths),
                                  std::move(dialect), {"zlib", "openssl"});
  auto inspected = inspect_package(package);
  return inspected ? std::string("ok") : inspected.error().display();
}

TEST(CInspection, ComputesTheExportsOfAValidDescriptor) {
  const auto package = package_with_descriptor(
      "schema = \"pelmoric/c-package@1\"\n"
      "[components.core]\n"
      "kind = \"source-library\"\n"
      "public_headers = [\"include/core/*.h\"]\n"
      "sources = [\"src/*.c\"]\n"
      "include_roots = [\"include\"]\n"
      "public_defines = [\"VERSION=1.2.3\", \"NDEBUG\", \"FOO=1\"]\n"
      "components = [\"util\"]\n"
      "public_dependencies = [\"zlib\"]\n"
      "dependency_components = { zlib = \"z\" }\n"
      "system_libraries = [\"pthread\", \"m\"]\n"
      "frameworks = [\"Core Foundation\"]\n"
      "standard = \"c17\"\n"
      "extensions = true\n"
      "[components.util]\n"
      "kind = \"header-only\"\n"
      "system_libraries = [\"dl\"]\n",
      kFiles, "c/c99", {"zlib"});
  auto inspected = inspect_package(package);
  ASSERT_TRUE(inspected) << inspected.error().display();
  ASSERT_TRUE(inspected->has_value());
  // Two layers are taken off: the result, which may hold an error, and the optional, which is
  // empty for a package without a descriptor. Both are asserted above, so the dereference is
  // sound.
  const CPackageExports& exports = **inspected;
  EXPECT_EQ(exports.schema, "pelmoric/c-package@1");
  EXPECT_EQ(exports.name, "demo");
  EXPECT_EQ(exports.dialect, "c/c99");
  const CComponentExports& core = exports.components.at("core");
  // The pattern has become the files it matches. Lists that came in another order leave sorted:
  // the defines VERSION=1.2.3, NDEBUG, FOO=1 come out as FOO=1, NDEBUG, VERSION=1.2.3, and
  // pthread, m as m, pthread. The exports thus do not depend on the order in the descriptor.
  EXPECT_EQ(core.public_headers, (std::vector<std::string>{"include/core/a.h", "include/core/b.h"}));
  EXPECT_EQ(core.sources, (std::vector<std::string>{"src/a.c", "src/b.c"}));
  EXPECT_EQ(core.public_defines, (std::vector<std::string>{"FOO=1", "NDEBUG", "VERSION=1.2.3"}));
  EXPECT_EQ(core.system_libraries, (std::vector<std::string>{"m", "pthread"}));
  // A standard newer than the dialect's is accepted: c17 under c/c99 is fine because both are C.
  // The refusals further down concern C against C++.
  EXPECT_EQ(core.standard, "c17");
  EXPECT_TRUE(core.extensions);
  EXPECT_EQ(exports.components.at("util").kind, CComponentKind::HeaderOnly);
}

TEST(CInspection, PackagesWithoutTheDescriptorPass) {
  for (const char* dialect : {"c/c99", "go/1.21"}) {
    // The file has the descriptor's name but lies in include, and the descriptor counts just at
    // its exact path. The go dialect passes too, since the rule about dialects applies once a
    // descriptor is present.
    auto inspected = inspect_package(package_with_descriptor("", {"include/pelmoric-c.toml"}, dialect));
    ASSERT_TRUE(inspected);
    EXPECT_FALSE(inspected->has_value());
  }
}

TEST(CInspection, RefusesTheDescriptorItself) {
  // One byte too long and also invalid UTF-8. The size error is the one expected, so the length
  // has to be checked before the bytes are decoded.
  auto too_large = package_with_descriptor(std::string(kMaxDescriptorBytes + 1, '\xff'), {});
  EXPECT_EQ(inspect_package(too_large).error().display(), "C/C++ descriptor exceeds its byte limit");
  auto not_utf8 = package_with_descriptor("schema = \"\xff\"", {});
  EXPECT_EQ(inspect_package(not_utf8).error().display(), "C/C++ descriptor is not UTF-8");
  const std::string valid = "schema = \"pelmoric/c-package@1\"\n[components.u]\nkind = \"header-only\"\n#";
  // The valid text ends in "#", so the padding only lengthens a TOML comment. The descriptor
  // reaches exactly the limit without changing its meaning, which shows that the limit itself is
  // allowed and one byte more is not.
  auto padded = package_with_descriptor(valid + std::string(kMaxDescriptorBytes - valid.size(), 'x'), {});
  // The descriptor is at index 1 because the built package holds another file before it, even
  // though no paths were passed. The assertion guards against a length worked out wrongly above.
  ASSERT_EQ(padded.files()[1].content.size(), kMaxDescriptorBytes);
  EXPECT_TRUE(inspect_package(padded));
  auto unreadable = package_with_descriptor("schema = ", {});
  // Tests the beginning of the message alone, because the rest is the TOML parser's own text.
  EXPECT_EQ(inspect_package(unreadable).error().display().rfind("failed to parse C/C++ descriptor: ", 0), 0u);
}

TEST(CInspection, RefusesEachBrokenRule) {
  // Ends inside the table of `core`, so keys appended by a case belong to that component until a
  // new header starts another. Its pattern already claims src/a.c and src/b.c, which is why a
  // second component listing src/a.c is refused.
  const std::string lib = "[components.core]\nkind = \"source-library\"\nsources = [\"src/*.c\"]\n";
  const std::string invalid = "invalid C/C++ package: ";
  std::string many;
  // Makes 257 components, one more than the limit of 256. Each has a different name, since a
  // repeated table would be refused by the parser before the count was looked at.
  for (int i = 0; i < 257; ++i) many += "[components.c" + std::to_string(i) + "]\nkind = \"header-only\"\n";
  std::string declarations = "[components.core]\nkind = \"header-only\"\nsystem_libraries = [";
  // Makes 10001 different names, one over the limit, so the rule against duplicates cannot be the
  // cause of the refusal. TOML allows the comma left after the last one.
  for (int i = 0; i < 10001; ++i) declarations += "\"l" + std::to_string(i) + "\",";
  declarations += "]\n";
  struct Case {
    std::string components;
    std::string message;
    std::string dialect = "c/c99";
  } cases[] = {
      {"[components]\n", invalid + "descriptor must contain 1 to 256 components"},
      {many, invalid + "descriptor must contain 1 to 256 components"},
      {lib, invalid + "pelmoric-c.toml requires a c/*, c++/*, or cpp/* package dialect", "go/1.21"},
      {lib, invalid + "pelmoric-c.toml requires a c/*, c++/*, or cpp/* package dialect", "C/c99"},
      {"[components.Core]\nkind = \"header-only\"\n", invalid + "invalid component name \"Core\""},
      {"[components.2d]\nkind = \"header-only\"\n", invalid + "invalid component name \"2d\""},
      {"[components." + std::string(129, 'a') + "]\nkind = \"header-only\"\n",
       invalid + "invalid component name \"" + std::string(129, 'a') + "\""},
      {declarations, invalid + "component \"core\" contains more than 10000 declarations"},
      {lib + "public_headers = [\"../x.h\"]\n", invalid + "component \"core\" contains unsafe public_headers pattern \"../x.h\""},
      {lib + "public_headers = [\"a//b.h\"]\n", invalid + "component \"core\" contains unsafe public_headers pattern \"a//b.h\""},
      {lib + "public_headers = [\"a/./b.h\"]\n", invalid + "component \"core\" contains unsafe public_headers pattern \"a/./b.h\""},
      {lib + "public_headers = [\"/abs.h\"]\n", invalid + "component \"core\" contains unsafe public_headers pattern \"/abs.h\""},
      {lib + "public_headers = [\"a\\\\b.h\"]\n", invalid + "component \"core\" contains unsafe public_headers pattern \"a\\\\b.h\""},
      {lib + "public_headers = [\"a/\"]\n", invalid + "component \"core\" contains unsafe public_headers pattern \"a/\""},
      {lib + "public_headers = [\"include/[core\"]\n",
       invalid + "component \"core\" public_headers pattern \"include/[core\": unclosed character class at byte 8"},
      {lib + "public_headers = [\"include/core/*.h\", \"include/core/a.h\"]\ninclude_roots = [\"include\"]\n",
       invalid + "component \"core\" public_headers pattern \"include/core/a.h\" matched no packaged file"},
      {lib + "public_headers = [\"include/*.h\"]\n", invalid + "component \"core\" public_headers pattern \"include/*.h\" matched no packaged file"},
      {"[components.core]\nkind = \"header-only\"\nsources = [\"src/*.c\"]\n",
       invalid + "header-only component \"core\" may not declare sources"},
      {"[components.core]\nkind = \"source-library\"\n", invalid + "component \"core\" is a source-library but has no sources"},
      {lib + "[components.later]\nkind = \"source-library\"\nsources = [\"src/a.c\"]\n",
       invalid + "file \"src/a.c\" is assigned to \"core\" as source and to \"later\" as source"},
      {"[components.a]\nkind = \"header-only\"\npublic_headers = [\"src/impl.h\"]\ninclude_roots = [\"src\"]\n"
       "[components.b]\nkind = \"source-library\"\nsources = [\"src/*.h\"]\n",
       invalid + "file \"src/impl.h\" is assigned to \"a\" as public header and to \"b\" as source"},
      {lib + "public_headers = [\"include/core/*.h\"]\n", invalid + "component \"core\" declares public headers but no include root"},
      {lib + "public_headers = [\"include/core/*.h\"]\ninclude_roots = [\"inc\"]\n",
       invalid + "component \"core\" include root \"inc\" contains no declared public header"},
      {lib + "public_headers = [\"include/core/*.h\"]\ninclude_roots = [\"include/\"]\n",
       "invalid package: unsafe package path \"include/\""},
      {lib + "include_roots = [\" include\", \"x\", \"x\"]\n", invalid + "component \"core\" include_roots entries must be non-empty and trimmed"},
      {lib + "include_roots = [\"x\", \"x\"]\n", invalid + "component \"core\" contains duplicate include_roots entries"},
      {lib + "public_defines = [\"FOO=\"]\n", invalid + "component \"core\" contains unsafe public definition \"FOO=\""},
      {lib + "public_defines = [\"1FOO\"]\n", invalid + "component \"core\" contains unsafe public definition \"1FOO\""},
      {lib + "public_defines = [\"FOO BAR\"]\n", invalid + "component \"core\" contains unsafe public definition \"FOO BAR\""},
      {lib + "public_defines = [\"FOO=\\\"x\\\"\"]\n", invalid + "component \"core\" contains unsafe public definition \"FOO=\\\"x\\\"\""},
      {lib + "components = [\"core\"]\n", invalid + "component \"core\" references unknown or self component \"core\""},
      {lib + "components = [\"other\"]\n", invalid + "component \"core\" references unknown or self component \"other\""},
      {lib + "public_dependencies = [\"curl\"]\n", invalid + "component \"core\" public dependency \"curl\" is absent from pelmoric.toml"},
      {lib + "dependency_components = { zlib = \"z\" }\n",
       invalid + "component \"core\" maps component \"z\" for \"zlib\", which is not a public dependency"},
      {lib + "public_dependencies = [\"zlib\"]\ndependency_components = { zlib = \"Z\" }\n", invalid + "invalid component name \"Z\""},
      {lib + "system_libraries = [\"Core Foundation\"]\n", invalid + "component \"core\" contains unsafe link name \"Core Foundation\""},
      {lib + "frameworks = [\"-framework\"]\n", invalid + "component \"core\" contains unsafe link name \"-framework\""},
      {lib + "standard = \"c++17\"\n", invalid + "language standard \"c++17\" is incompatible with dialect \"c/c99\""},
      {lib + "standard = \"c17\"\n", invalid + "language standard \"c17\" is incompatible with dialect \"cpp/20\"", "cpp/20"},
      {"[components.a]\nkind = \"header-only\"\ncomponents = [\"b\"]\n[components.b]\nkind = \"header-only\"\ncomponents = [\"a\"]\n",
       invalid + "component dependency graph contains a cycle through \"a\""},
  };
  // Compares the whole message, so a case also fails if a different rule answers first. The
  // printed components are cut to 200 characters because the generated ones run to thousands.
  for (const auto& c : cases) EXPECT_EQ(inspect(c.components, c.dialect), c.message) << c.components.substr(0, 200);
  // The accepted side of two refusals above: a C++ standard goes with a C++ dialect, and a name
  // with a space is allowed for a framework though not for a system library.
  EXPECT_EQ(inspect("[components.u]\nkind = \"header-only\"\nsystem_libraries = [\"m\"]\nstandard = \"c++20\"\n", "c++/20"), "ok");
  EXPECT_EQ(inspect("[components.u]\nkind = \"header-only\"\nframeworks = [\"Core Foundation\"]\n"), "ok");
  // Built by hand because inspect puts the supported schema in front. The component table is empty
  // as well, yet the schema is what gets reported, so it is checked before the number of
  // components.
  const auto package = package_with_descriptor("schema = \"pelmoric/c-package@2\"\n[components]\n", {}, "c/c99");
  EXPECT_EQ(inspect_package(package).error().display(), invalid + "unsupported descriptor schema \"pelmoric/c-package@2\"");
}

TEST(CPackageError, UniverseFormShowsTheUniverseErrorsOwnText) {
  using pelmoric::universe::UniverseError;
  const auto error = CPackageError::universe_error(UniverseError::MissingValidated{"demo"});
  EXPECT_EQ(error.kind, CPackageError::Kind::Universe);
  ASSERT_TRUE(error.universe.has_value());
  EXPECT_TRUE(std::holds_alternative<UniverseError::MissingValidated>(error.universe->form));
  // The wrapped error's text appears without the "invalid C/C++ package: " prefix that the rule
  // violations carry, so callers see the same message whichever layer reports it.
  EXPECT_EQ(error.display(), "missing validated Capsule for locked package demo");
}

}  // namespace
