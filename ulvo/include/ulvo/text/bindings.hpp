#pragma once
// The family names bound to the default family and the three generic families, and the lookup
// of a computed `font-family` among the registered fonts.
#include <optional>
#include <span>
#include <string>

#include "ulvo/style/values.hpp"

namespace ulvo::text {
struct FontInfo;
}

namespace ulvo::text::bindings {

struct FontBindings {
  std::optional<std::string> default_family;
  std::optional<std::string> serif;
  std::optional<std::string> sans_serif;
  std::optional<std::string> monospace;

  // The registered font a family means (names compare ASCII case-insensitively; the first font
  // in registration order wins): a name finds its font; a generic family its binding's font, else
  // a font literally named "serif", "sans-serif" or "monospace"; the default family its
  // binding's font, else the first font. Null when none matches.
  const FontInfo* matched(const style::FontFamily& family, std::span<const FontInfo> fonts) const;
  // The face text in that family is set in: the match, else the font named by the default
  // family's binding, else the first font; null only without fonts.
  const FontInfo* face_for(const style::FontFamily& family, std::span<const FontInfo> fonts) const;

  friend bool operator==(const FontBindings&, const FontBindings&) = default;
};

// "serif", "sans-serif" or "monospace".
const char* generic_name(style::GenericFamily generic);

}  // namespace ulvo::text::bindings
