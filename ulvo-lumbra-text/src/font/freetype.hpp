#pragma once
// The FreeType pieces shared by the database, the font instances and the rasteriser.
#include <cstdint>
#include <span>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "lumbra_text/font/database.hpp"

namespace lumbra_text::font {

// One FreeType library; every face made from it must be freed before it.
class FtLibrary {
 public:
  FtLibrary();
  ~FtLibrary();
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

struct FtFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

// Opens face `index` of the bytes (which must outlive the face); null when FreeType cannot.
FtFacePtr open_face(FT_Library lib, std::span<const std::uint8_t> data, long index);

struct Database::Library {
  FtLibrary ft;
};

}  // namespace lumbra_text::font
