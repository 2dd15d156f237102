/*
 * Writes the files of a validated package to disk beneath a given directory. Each entry's path is
 * checked and split into segments; the leading segments lead to a directory descriptor and the
 * last one is created relative to it. The stack of open directories is shared by both passes over
 * the files, so its state carries from one entry to the next. The first failure ends the work, and
 * entries placed before it stay on disk.
 */
#include <fcntl.h>

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

#include "pelmoric/package.hpp"
#include "pelmoric/package_names.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric::package {

namespace {

namespace fs = platform::fs;
using platform::unexpected;

// The result holds at least one segment, even for an empty path, so callers may take back() and
// size() - 1. Empty segments are kept: "a//b" gives "a", "" and "b".
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// Descriptors of the directories from the unpacking root down to the one last entered. Entries
// come sorted by path, so consecutive ones mostly share their directories and only the part that
// differs is opened again.
class Directories {
 public:
  explicit Directories(fs::UniqueFd root) : root_(std::move(root)) {}

  // The descriptor of the directory made of the first `depth` segments, each created when missing
  // and opened without following a symlink.
  fs::IoResult<int> enter(const std::vector<std::string>& segments, std::size_t depth) {
    // With a, b and c open, entering a/d at depth 2 gives common = 1: b and c are dropped and d is
    // opened inside a.
    std::size_t common = 0;
    while (common < open_.size() && common < depth && open_[common].first == segments[common]) ++common;
    open_.resize(common);
    for (std::size_t i = common; i < depth; ++i) {
      const int parent = i == 0 ? root_.get() : open_[i - 1].second.get();
      // A directory left by an earlier entry or run is accepted here; if the name is something
      // else, opening it decides the outcome.
      if (auto made = fs::make_dir_at(parent, segments[i]); !made && !made.error().already_exists()) {
        return unexpected(std::move(made.error()));
      }
      auto opened = fs::open_dir_at(parent, segments[i]);
      if (!opened) return unexpected(std::move(opened.error()));
      open_.emplace_back(segments[i], std::move(*opened));
    }
    // The descriptor is borrowed: it stays owned here and may be gone after the next call.
    return depth == 0 ? root_.get() : open_[depth - 1].second.get();
  }

 private:
  fs::UniqueFd root_;
  // Entry i lies inside entry i - 1, and entry 0 inside root_. This holds even after a failed
  // enter, since a segment is added only once opened.
  std::vector<std::pair<std::string, fs::UniqueFd>> open_;
};

std::string joined(const std::filesystem::path& directory, std::string_view path) {
  return (directory / std::string(path)).string();
}

std::string parent_of(const std::filesystem::path& directory, std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? directory.string() : joined(directory, path.substr(0, slash));
}

fs::IoResult<void> write_file(int dir, const std::string& name, const PackageFile& file) {
  // O_EXCL makes an existing name an error, so nothing already there is overwritten.
  auto fd = fs::open_at(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, file.executable ? 0755 : 0644);
  if (!fd) return unexpected(std::move(fd.error()));
  if (auto written = fs::write_all(fd->get(), file.content); !written) return written;
  if (auto synced = fs::sync_fd(fd->get()); !synced) return synced;
  // The result of closing is passed on, so an error reported only then still fails the file.
  return fs::close_fd(std::move(*fd));
}

}  // namespace

platform::Result<void, PackageError> ValidatedPackage::unpack_into(const std::filesystem::path& directory) const {
  // The work is done on the loaded copy, so this object still holds no contents afterwards.
  if (!holds_contents()) {
    auto loaded = with_contents();
    if (!loaded) return unexpected(std::move(loaded.error()));
    return loaded->unpack_into(directory);
  }
  if (auto made = fs::create_dirs(directory, 0777); !made) {
    return unexpected(PackageError::materialize(directory.string(), std::move(made.error())));
  }
  auto root = fs::open_fd(directory, O_RDONLY | O_DIRECTORY);
  if (!root) return unexpected(PackageError::materialize(directory.string(), std::move(root.error())));
  Directories directories(std::move(*root));

  // The regular files first, then the links.
  for (const PackageFileKind kind : {PackageFileKind::Regular, PackageFileKind::Symlink}) {
    // While regular files are written, none of the package's own links exists yet, so no path can
    // lead through one.
    for (const auto& file : files_) {
      if (file.kind != kind) continue;
      if (auto ok = validate_package_path(file.path); !ok) return ok;
      const auto target = platform::as_text(file.content);
      if (kind == PackageFileKind::Symlink && !platform::utf8::valid(target)) {
        return unexpected(PackageError::invalid(fmt::format("symlink {} target must be UTF-8", file.path)));
      }
      const auto segments = split(file.path);
      // For "a/b/c" the depth is 2 and "c" is left to create; for a top-level file it is 0, which
      // gives the root.
      auto dir = directories.enter(segments, segments.size() - 1);
      if (!dir) return unexpected(PackageError::materialize(parent_of(directory, file.path), std::move(dir.error())));
      auto placed = kind == PackageFileKind::Regular ? write_file(*dir, segments.back(), file)
                                                     : fs::symlink_at(std::string(target), *dir, segments.back());
      if (!placed) return unexpected(PackageError::materialize(joined(directory, file.path), std::move(placed.error())));
    }
  }
  return {};
}

}  // namespace pelmoric::package
