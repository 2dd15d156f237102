/*
 * Checks that a package's file list holds together: no entry lies beneath another, every symbolic
 * link leads through listed entries to a regular file, and every entrypoint names a regular
 * executable. Link targets are resolved purely as path text by resolve_link_target, which
 * validate_file_graph applies once per hop to follow a chain. Both validators look entries up in a
 * map of views and pointers into the caller's vector, so that vector must stay unchanged while
 * they run. The first problem found is returned as a PackageError and ends the check.
 */
#include "pelmoric/file_graph.hpp"

#include <fmt/format.h>

#include <set>

#include "pelmoric/package_names.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric::package {

namespace {

using platform::unexpected;

unexpected<PackageError> refuse(std::string reason) {
  return unexpected(PackageError::invalid(std::move(reason)));
}

// Accepts 1 to 64 ASCII letters, digits, dots, underscores and hyphens, beginning with a letter or
// digit, so "..", "-x" and "a/b" are all refused.
bool valid_entrypoint_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(name[0])) return false;
  for (char c : name) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

// Turns a link's target into a path from the package root. For link "lib/a/cur" and target
// "../b/x" the stack is lib, a after the link, then lib after "..", and the result is "lib/b/x".
platform::Result<std::string, PackageError> resolve_link_target(std::string_view link, std::string_view target) {
  // The colon test stops drive prefixes such as "C:", and with them a relative name such as "a:b".
  const bool safe = !target.empty() && target[0] != '/' && target.find('\\') == std::string_view::npos &&
                    target.find('\0') == std::string_view::npos && !(target.size() >= 2 && target[1] == ':');
  if (!safe) return refuse(fmt::format("symlink {} has unsafe target {}", link, platform::quoted(target)));
  std::vector<std::string_view> segments;
  // Both walks share one stack: the first leaves the link's directory on it, and the second
  // applies the target from there.
  const auto walk = [&segments](std::string_view path, bool last_is_name) -> bool {
    std::size_t start = 0;
    for (;;) {
      const auto slash = path.find('/', start);
      const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (slash == std::string_view::npos && last_is_name) return true;  // the link's own name
      // Empty and "." segments add nothing, so "a//./b/" resolves as "a/b".
      if (segment.empty() || segment == ".") {
      } else if (segment == "..") {
        // Climbing above the root fails at once, even if later segments would come back down.
        if (segments.empty()) return false;
        segments.pop_back();
      } else {
        segments.push_back(segment);
      }
      if (slash == std::string_view::npos) return true;
      start = slash + 1;
    }
  };
  walk(link, true);
  if (!walk(target, false)) return refuse(fmt::format("symlink {} escapes the package root", link));
  // An empty stack is the root itself, as with target ".." in link "lib/x".
  if (segments.empty()) return refuse(fmt::format("symlink {} does not name a package file", link));
  std::string out;
  for (const auto segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

platform::Result<void, PackageError> validate_file_graph(const std::vector<FileEntry>& files) {
  std::map<std::string_view, const FileEntry*> index;
  // For a repeated path, emplace keeps the first entry.
  for (const auto& entry : files) index.emplace(entry.path, &entry);

  for (const auto& [path, entry] : index) {
    // Tries every parent of the path: "a/b/c" looks up "a", then "a/b". An entry found there would
    // have to be both a file or link and a directory.
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      const auto prefix = path.substr(0, slash);
      if (index.count(prefix)) {
        return refuse(fmt::format("package entry {} conflicts with descendant {}", platform::quoted(prefix), platform::quoted(path)));
      }
    }
  }

  if (auto it = index.find("pelmoric.toml"); it != index.end() && it->second->kind == PackageFileKind::Symlink) {
    return refuse("pelmoric.toml must be a regular file");
  }

  // Links already known to end at a regular file: a chain that reaches one ends there too, and
  // cannot come back to a link before it (that link's own chain would then be a cycle), so each
  // link is walked once however long the chains.
  std::set<std::string_view> sound;
  for (const auto& start : files) {
    if (start.kind != PackageFileKind::Symlink || sound.count(start.path)) continue;
    std::set<std::string_view> visited{start.path};
    const FileEntry* link = &start;
    for (;;) {
      const auto target = platform::as_text(link->content);
      if (!platform::utf8::valid(target)) return refuse(fmt::format("symlink {} target must be UTF-8", link->path));
      auto resolved = resolve_link_target(link->path, target);
      if (!resolved) return unexpected(std::move(resolved.error()));
      // The lookup needs an exact entry path, so a target that passes through another link, or
      // names a directory known only from the paths below it, counts as missing.
      const auto found = index.find(*resolved);
      if (found == index.end()) {
        return refuse(fmt::format("symlink {} has missing target {}", start.path, platform::quoted(*resolved)));
      }
      link = found->second;
      if (link->kind == PackageFileKind::Regular || sound.count(link->path)) break;
      // With a to b to a, visited holds a and b when a comes round again, and the insert fails. A
      // link to itself fails on its first hop.
      if (!visited.insert(link->path).second) return refuse(fmt::format("symlink {} forms a cycle", start.path));
    }
    // Reached only when the chain has ended well, so every link on it is settled: after a to b to
    // c to a file, the walks from b and c are skipped.
    sound.merge(visited);
  }
  return {};
}

platform::Result<void, PackageError> validate_entrypoints(const std::map<std::string, std::string>& entrypoints,
                                                          const std::vector<FileEntry>& files) {
  std::map<std::string_view, const FileEntry*> index;
  for (const auto& file : files) index.emplace(file.path, &file);  // the first entry of a path
  std::set<std::string> lowered;
  for (const auto& [name, path] : entrypoints) {
    std::string lower(name);
    // Folding ASCII letters is enough, since names with other letters are refused below. "Tool"
    // and "tool" would be one file where the file system ignores case.
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!valid_entrypoint_name(name) || !lowered.insert(std::move(lower)).second) {
      return refuse(fmt::format("invalid or case-colliding entrypoint name {}", platform::quoted(name)));
    }
    if (auto ok = validate_package_path(path); !ok) return ok;
    const auto found = index.find(path);
    const FileEntry* entry = found == index.end() ? nullptr : found->second;
    if (!entry) return refuse(fmt::format("entrypoint {} refers to missing package file {}", platform::quoted(name), platform::quoted(path)));
    // The entry itself must be regular, so a link to an executable is refused here.
    if (entry->kind != PackageFileKind::Regular || !entry->executable) {
      return refuse(
          fmt::format("entrypoint {} target {} must be a regular executable package file", platform::quoted(name), platform::quoted(path)));
    }
  }
  return {};
}

}  // namespace pelmoric::package
