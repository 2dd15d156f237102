/*
 * Picks one font out of a list for a requested family. matched() resolves the family by its kind
 * and can come back with null; face_for() calls it first, then tries the bound default family,
 * then takes the first font in the list. Names are compared by first_named(), so the earliest
 * entry wins when several share a family name. The returned pointers point into the caller's span
 * and are valid only as long as its fonts are.
 */
#include "ulvo/text/bindings.hpp"

#include "ulvo/text/system.hpp"

namespace ulvo::text::bindings {

namespace {

// Folds only A to Z, so other bytes, such as those of accented letters, must match exactly
// whatever the locale.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const FontInfo* first_named(std::span<const FontInfo> fonts, std::string_view name) {
  for (const FontInfo& f : fonts)
    if (same_name(f.family, name)) return &f;
  return nullptr;
}

}  // namespace

const FontInfo* FontBindings::face_for(const style::FontFamily& family, std::span<const FontInfo> fonts) const {
  if (const FontInfo* f = matched(family, fonts)) return f;
  if (default_family)
    if (const FontInfo* f = first_named(fonts, *default_family)) return f;
  // Null is possible only for an empty list.
  return fonts.empty() ? nullptr : &fonts.front();
}

const char* generic_name(style::GenericFamily generic) {
  switch (generic) {
    case style::GenericFamily::Serif: return "serif";
    case style::GenericFamily::SansSerif: return "sans-serif";
    case style::GenericFamily::Monospace: return "monospace";
  }
  return "serif";
}

const FontInfo* FontBindings::matched(const style::FontFamily& family, std::span<const FontInfo> fonts) const {
  using Kind = style::FontFamily::Kind;
  switch (family.kind) {
    case Kind::Default: {
      const FontInfo* bound = default_family ? first_named(fonts, *default_family) : nullptr;
      if (bound) return bound;
      return fonts.empty() ? nullptr : &fonts.front();
    }
    case Kind::Generic: {
      const std::optional<std::string>& binding = family.generic == style::GenericFamily::Serif       ? serif
                                                  : family.generic == style::GenericFamily::SansSerif ? sans_serif
                                                                                                      : monospace;
      if (binding)
        if (const FontInfo* bound = first_named(fonts, *binding)) return bound;
      // A missing binding and one that names no listed font end alike: the generic word itself,
      // such as "serif", is looked up as a family name.
      return first_named(fonts, generic_name(family.generic));
    }
    case Kind::Named: return first_named(fonts, family.name);
  }
  return nullptr;
}

}  // namespace ulvo::text::bindings
