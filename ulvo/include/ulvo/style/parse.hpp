#pragma once
// Declaration blocks: the front end of the declaration parser.
//
// `block` turns the text of one declaration block (a rule body, a `style` attribute, or an SVG
// presentation attribute written as "name:value") into the declarations the cascade keeps, and
// reports every refused one with its offset and kind. Kept declarations stay text: `block` only
// vets them by applying them once to a scratch style; the cascade applies them for every element
// they match with `apply_declaration`, which also substitutes `var()` references.
//
// The dialect: the properties of the dispatcher (`apply_impl`), no `!important`, CSS-wide
// keywords only on SVG presentation properties, and of the functions only rgb, rgba, var, min,
// max, calc, clamp, repeat and minmax.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/style/custom.hpp"
#include "ulvo/style/declaration.hpp"
#include "ulvo/style/font_registry.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/style/parse/split.hpp"

namespace ulvo::style::parse {

// The one-byte kind code of style diagnostics.
enum class DiagnosticKind : std::uint8_t {
  Syntax = 1,           // a piece without ":", an invalid custom property name
  UnknownProperty = 2,  // a name neither the SVG presentation properties nor the dispatcher accept
  InvalidValue = 3,     // an empty value, bad var() syntax, a value the property refuses
  Unsupported = 4,      // !important, a refused function, a refused CSS-wide keyword
  Substitution = 10,    // a failed var() substitution at cascade time
};

// A refused declaration. `property` is the normalised name, or the whole trimmed piece when it
// has no colon; `offset` is the byte offset in the block text of the piece's first non-blank byte.
struct DeclError {
  std::string property;
  std::string message;
  std::size_t offset = 0;
  DiagnosticKind kind = DiagnosticKind::Syntax;

  friend bool operator==(const DeclError&, const DeclError&) = default;
};

struct Block {
  std::vector<Declaration> declarations;
  std::vector<DeclError> errors;
};

// The element context the cascade builds for every element.
struct ApplyContext {
  std::optional<float> root_font_size;    // the document root's computed font size
  std::optional<float> parent_font_size;  // the parent's computed font size
  // The registered fonts with the cascade's font bindings; null when no font is registered.
  const FontRegistry* fonts = nullptr;
  std::optional<std::pair<float, float>> viewport;  // width and height
  bool is_root = false;
};

struct ApplyError {
  std::string message;
  DiagnosticKind kind = DiagnosticKind::InvalidValue;

  friend bool operator==(const ApplyError&, const ApplyError&) = default;
};

Block block(std::string_view text);

// Applies one kept declaration to the element's style, substituting its references from the
// element's custom properties first. On failure the style keeps what it had (but for the
// computed `direction`, which its handler writes before the SVG check).
platform::Result<void, ApplyError> apply_declaration(ComputedStyle& style, const Declaration& declaration,
                                                     const custom::Customs& customs, const ApplyContext& context);

// One declaration (name lowercased, value trimmed) through the property dispatcher. `known` is
// cleared when the dispatcher does not know the name.
platform::Result<void, std::string> apply_impl(ComputedStyle& style, std::string_view name, std::string_view value,
                                               const ApplyContext& context, bool& known);

// Whether the SVG presentation style or the dispatcher knows the property name.
bool is_known_property(std::string_view name);

// Refuses a value that calls a function other than rgb, rgba, var, min, max, calc, clamp,
// repeat and minmax.
platform::Result<void, std::string> check_functions(std::string_view value);

// The tokens of a text separated by ASCII whitespace (not vertical tab) outside parentheses.
std::vector<std::string_view> split_ws_top_level(std::string_view text);

// The sizes relative units of one declaration resolve against, from the element's style so far.
math::LengthContext length_context(const ComputedStyle& style, std::string_view name, const ApplyContext& context);

}  // namespace ulvo::style::parse
