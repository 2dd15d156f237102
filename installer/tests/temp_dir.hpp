#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "e2e/hub.hpp"

// A directory of its own for one test, removed with everything in it at the end.
class TempDir : public e2e::TempDir {
 public:
  std::filesystem::path operator/(std::string_view rest) const { return path() / rest; }

  // Writes `content` to the file at `rest` below the directory, creating its parents.
  std::filesystem::path write(std::string_view rest, std::string_view content) const {
    std::filesystem::path file = path() / rest;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
};

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
