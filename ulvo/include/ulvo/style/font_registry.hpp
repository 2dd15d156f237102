#pragma once
// What the declaration parser asks of the registered fonts.
//
// Two things: which registered font a `font-family` resolves to (to choose one family of a
// font-family list, and to size the `ch` unit), and whether any font is registered at all. The
// text system answers them: it holds the registered fonts and the font bindings and implements
// this interface with its `FontBindings::matched`; the cascade hands it to the parser in
// `parse::ApplyContext::fonts`. A null registry means no font is registered.
#include <cstdint>
#include <optional>
#include <string>

#include "ulvo/style/values.hpp"

namespace ulvo::style {

// The advance of the glyph of "0" in font units and the face's units per em (at least 1).
struct ZeroAdvance {
  std::uint16_t advance = 0;
  std::uint16_t units_per_em = 1;
};

// A registered font, as far as declarations look at it.
struct RegisteredFont {
  std::optional<ZeroAdvance> zero_advance;  // absent when the face has no glyph for "0"
};

// The family names bound to the default family and to the generic families serif, sans-serif
// and monospace. The cascade keeps a copy to notice that the bindings changed (the text system's
// own bindings record can derive from this one).
struct FontBindingNames {
  std::optional<std::string> default_family;
  std::optional<std::string> serif;
  std::optional<std::string> sans_serif;
  std::optional<std::string> monospace;

  bool all_absent() const noexcept { return !default_family && !serif && !sans_serif && !monospace; }

  friend bool operator==(const FontBindingNames&, const FontBindingNames&) = default;
};

class FontRegistry {
 public:
  virtual ~FontRegistry() = default;

  // No font is registered.
  virtual bool empty() const = 0;
  // The registered font the family resolves to under the current bindings: a named family by
  // ASCII case-insensitive name; a generic family through its binding, else its own name; the
  // default family through the default binding, else the first registered font. None when no
  // font matches.
  virtual std::optional<RegisteredFont> matched(const FontFamily& family) const = 0;
  // The bindings `matched` applies.
  virtual FontBindingNames bindings() const { return {}; }
};

}  // namespace ulvo::style
