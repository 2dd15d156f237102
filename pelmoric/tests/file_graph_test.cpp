/*
 * Tries the package tree checks on small hand-built file lists: resolving one symlink target,
 * validating the graph of files and links, and validating the entrypoints that refer to it. file()
 * and link() build the entries, and outcome() turns a result into "ok" or its message, which is
 * compared whole. The tables therefore fix not only what is refused but also which entry is
 * blamed, and that depends on the order in which entries are visited.
 */
#include "pelmoric/file_graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pelmoric::package;

FileEntry file(std::string path, bool executable = false) {
  FileEntry entry;
  entry.path = std::move(path);
  entry.executable = executable;
  return entry;
}

// A symlink carries its target as raw content bytes, so a target that is not UTF-8, such as
// "\xff", can be built and left for validation to refuse.
FileEntry link(std::string path, std::string_view target) {
  FileEntry entry;
  entry.path = std::move(path);
  entry.kind = PackageFileKind::Symlink;
  entry.content = platform::to_bytes(target);
  return entry;
}

std::string outcome(const platform::Result<void, PackageError>& result) {
  return result ? std::string("ok") : result.error().display();
}

TEST(LinkTarget, ResolvesAgainstTheLinksDirectory) {
  // Resolution starts in the link's own directory and drops "." and empty segments. Climbing above
  // the root is refused even if the path would come back in: from a/b, "../../a/c" leaves the root
  // at its second "..". target is a std::string so that the three byte text with a NUL keeps its
  // end.
  struct Case {
    const char* link;
    std::string target;
    const char* result;
  } cases[] = {
      {"lib/current", "rel/libx.so", "lib/rel/libx.so"},
      {"lib/current", "../bin/tool", "bin/tool"},
      {"lib/current", "./rel//libx.so/", "lib/rel/libx.so"},
      {"top", ":", ":"},
      {"top", "../x", "invalid package: symlink top escapes the package root"},
      {"a/b", "../../a/c", "invalid package: symlink a/b escapes the package root"},
      {"top", ".", "invalid package: symlink top does not name a package file"},
      {"top", "a/..", "invalid package: symlink top does not name a package file"},
      {"top", "/etc/passwd", "invalid package: symlink top has unsafe target \"/etc/passwd\""},
      {"top", "C:x", "invalid package: symlink top has unsafe target \"C:x\""},
      {"top", "a:b", "invalid package: symlink top has unsafe target \"a:b\""},
      {"top", "a\\b", "invalid package: symlink top has unsafe target \"a\\\\b\""},
      {"top", std::string("a\0b", 3), "invalid package: symlink top has unsafe target \"a\\0b\""},
      {"top", "", "invalid package: symlink top has unsafe target \"\""},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_link_target(c.link, c.target);
    EXPECT_EQ(resolved ? *resolved : resolved.error().display(), c.result) << c.link << " -> " << c.target;
  }
}

TEST(FileGraph, AcceptsSoundTrees) {
  const std::vector<std::vector<FileEntry>> cases = {
      {file("a.txt"), file("a/b"), file("pelmoric.toml")},
      {link("a", "b"), link("b", "c"), link("c", "d/e"), file("d/e")},
      {link("bin/tool", "../share/tool"), file("share/tool")},
      {link("a", "b"), file("b"), link("c", "a")},
  };
  for (const auto& files : cases) EXPECT_EQ(outcome(validate_file_graph(files)), "ok") << files[0].path;
}

TEST(FileGraph, RefusesBrokenTrees) {
  std::vector<FileEntry> long_cycle;
  // Links l100 to l149, where the modulo makes the last one point back to l100. Numbers of equal
  // width keep list order and name order the same.
  for (int i = 0; i < 50; ++i) long_cycle.push_back(link("l" + std::to_string(100 + i), "l" + std::to_string(100 + (i + 1) % 50)));
  // For a missing target or a cycle the message names the link where the walk started, as in a ->
  // b -> c with no c. For a target outside the root it names the link that holds it: b is blamed
  // although a leads there. A directory known only from the paths below it, like bin, does not
  // count as a target.
  struct Case {
    std::vector<FileEntry> files;
    const char* message;
  } cases[] = {
      {{file("a"), file("a/b")}, "invalid package: package entry \"a\" conflicts with descendant \"a/b\""},
      {{link("a", "x"), file("a/b/c"), file("x")}, "invalid package: package entry \"a\" conflicts with descendant \"a/b/c\""},
      {{file("a/b"), file("a/b/c"), file("a")}, "invalid package: package entry \"a\" conflicts with descendant \"a/b\""},
      {{link("pelmoric.toml", "real.toml"), file("real.toml")}, "invalid package: pelmoric.toml must be a regular file"},
      {{link("link", "\xff"), file("x")}, "invalid package: symlink link target must be UTF-8"},
      {{link("link", "bin"), file("bin/tool")}, "invalid package: symlink link has missing target \"bin\""},
      {{link("self", "self")}, "invalid package: symlink self forms a cycle"},
      {{link("a", "b"), link("b", "a")}, "invalid package: symlink a forms a cycle"},
      {{link("a", "b"), link("b", "../x")}, "invalid package: symlink b escapes the package root"},
      {{link("a", "b"), link("b", "c"), file("x")}, "invalid package: symlink a has missing target \"c\""},
      {long_cycle, "invalid package: symlink l100 forms a cycle"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(validate_file_graph(c.files)), c.message);
}

TEST(FileGraph, WalksLongChainsOnce) {
  // 20000 links each pointing at the next: every link is walked once, not once per start.
  std::vector<FileEntry> files;
  // The last link, l119999, points at l120000, the regular file added below, so the chain ends at
  // a real entry.
  for (int i = 0; i < 20000; ++i) files.push_back(link("l" + std::to_string(100000 + i), "l" + std::to_string(100001 + i)));
  files.push_back(file("l120000"));
  EXPECT_EQ(outcome(validate_file_graph(files)), "ok");
}

TEST(Entrypoints, NameExecutableRegularFiles) {
  const std::vector<FileEntry> files = {file("bin/tool", true), file("doc.txt"), link("bin/alias", "tool")};
  const std::map<std::string, std::string> valid = {
      {"tool", "bin/tool"}, {"Tool2", "bin/tool"}, {"9lives", "bin/tool"}, {"my-tool_v1.2", "bin/tool"}};
  EXPECT_EQ(outcome(validate_entrypoints(valid, files)), "ok");
  // Names that differ only in case collide, and "tool" is blamed because the map yields "Tool"
  // before it. bin/alias leads to an executable file but is itself a link, so it is refused, as is
  // doc.txt, which is regular but not executable.
  struct Case {
    std::map<std::string, std::string> entrypoints;
    const char* message;
  } cases[] = {
      {{{".hidden", "bin/tool"}}, "invalid package: invalid or case-colliding entrypoint name \".hidden\""},
      {{{"-x", "bin/tool"}}, "invalid package: invalid or case-colliding entrypoint name \"-x\""},
      {{{"", "bin/tool"}}, "invalid package: invalid or case-colliding entrypoint name \"\""},
      {{{std::string(65, 'a'), "bin/tool"}},
       "invalid package: invalid or case-colliding entrypoint name \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""},
      {{{"my tool", "bin/tool"}}, "invalid package: invalid or case-colliding entrypoint name \"my tool\""},
      {{{"t\xc3\xb6\x6f", "bin/tool"}}, "invalid package: invalid or case-colliding entrypoint name \"t\xc3\xb6o\""},
      {{{"Tool", "bin/tool"}, {"tool", "bin/tool"}}, "invalid package: invalid or case-colliding entrypoint name \"tool\""},
      {{{"alias", "bin/alias"}}, "invalid package: entrypoint \"alias\" target \"bin/alias\" must be a regular executable package file"},
      {{{"doc", "doc.txt"}}, "invalid package: entrypoint \"doc\" target \"doc.txt\" must be a regular executable package file"},
      {{{"gone", "bin/gone"}}, "invalid package: entrypoint \"gone\" refers to missing package file \"bin/gone\""},
      {{{"bad", "bin//tool"}}, "invalid package: unsafe package path \"bin//tool\""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(validate_entrypoints(c.entrypoints, files)), c.message);
}

}  // namespace
