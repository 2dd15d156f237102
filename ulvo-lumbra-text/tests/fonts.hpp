/*
 * Gives the tests font paths, byte loaders and builders for a FontSystem and its requests. A test
 * builds a system with empty_system, adds files with load, and asks for faces with family_attrs.
 * Empty fallback lists and a fixed locale keep the provider and the host's language out of the
 * results.
 */
#pragma once
// Fonts for the tests: the system fonts the dependency script installs and the small generated
// fonts of tests/data (see make_fonts.py there).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumbra_text/font/system.hpp"
#include "platform/support/fs.hpp"

namespace lumbra_text::testing {

inline const std::string NOTO_REGULAR = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
inline const std::string NOTO_BOLD = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
inline const std::string NOTO_ITALIC = "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf";
inline const std::string NOTO_BOLD_ITALIC = "/usr/share/fonts/truetype/noto/NotoSans-BoldItalic.ttf";
inline const std::string NOTO_EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const std::string CANTARELL = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

inline std::string data_font(const std::string& name) { return std::string(PEL_TEST_DATA_DIR) + "/" + name; }

// A missing or unreadable file is a non-fatal failure and yields empty bytes; the database takes
// no face from those, so a caller's own check on the ids then fails too. The read is capped at 64
// MiB.
inline font::SharedBytes read_font(const std::string& path) {
  auto bytes = platform::fs::read_file(path, 64u << 20);
  if (!bytes) ADD_FAILURE() << "missing font " << path;
  return font::owned_bytes(bytes ? std::move(*bytes) : platform::Bytes{});
}

// The view's length counts, not a terminator, so zero bytes inside the text are kept.
inline font::SharedBytes bytes_of(std::string_view text) {
  return font::owned_bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

class EmptyFallback : public font::fallback::Fallback {
 public:
  std::vector<std::string> common_fallback() const override { return {}; }
  std::vector<std::string> forbidden_fallback() const override { return {}; }
  std::vector<std::string> script_fallback(font::fallback::Script, std::string_view) const override { return {}; }
};

inline font::system::FontSystem empty_system() {
  return font::system::FontSystem::new_with_locale_and_db_and_fallback("en-US", font::Database(),
                                                                      std::make_unique<EmptyFallback>());
}

// Loads each file into the system's database and returns the id of its one face.
inline std::vector<font::FaceId> load(font::system::FontSystem& fs, const std::vector<std::string>& paths) {
  // A path that gives no face is left out, so the ids after it move up and no longer line up with
  // paths. db_mut is taken for each file, which drops the system's cached match lists.
  std::vector<font::FaceId> ids;
  for (const auto& p : paths) {
    auto added = fs.db_mut().load_font_data(read_font(p));
    EXPECT_EQ(added.size(), 1u) << p;
    if (!added.empty()) ids.push_back(added.front());
  }
  return ids;
}

inline attrs::Attrs family_attrs(std::string_view family, std::uint16_t weight = 400,
                                 std::uint8_t style = attrs::style::NORMAL,
                                 std::uint8_t stretch = attrs::stretch::NORMAL) {
  attrs::Attrs a;
  a.family = attrs::Family::Name(family);
  a.weight = weight;
  a.style = style;
  a.stretch = stretch;
  return a;
}

}  // namespace lumbra_text::testing
