#pragma once
// A fresh directory under the system's temporary directory for one test, removed with its
// contents when the test ends, and small file helpers for the tests of the cache and the global
// install.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/hub.hpp"

class ScratchDir : public e2e::TempDir {
 public:
  ScratchDir() = default;
  ~ScratchDir() {
    std::error_code ignored;
    // Tests take write permission away from directories; give it back so they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path(), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
  }
};

inline std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void put_file(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}
