#pragma once
// Helpers of the style tests: a style as readable text, and a declaration block applied to one.
#include <string>

#include "ulvo/style/describe.hpp"
#include "svg_presentation_scope.hpp"
#include "ulvo/style/parse.hpp"

namespace style_test {

inline const char* kind_name(ulvo::style::parse::DiagnosticKind kind) {
  using ulvo::style::parse::DiagnosticKind;
  switch (kind) {
    case DiagnosticKind::Syntax:
      return "Syntax";
    case DiagnosticKind::UnknownProperty:
      return "UnknownProperty";
    case DiagnosticKind::InvalidValue:
      return "InvalidValue";
    case DiagnosticKind::Unsupported:
      return "Unsupported";
    case DiagnosticKind::Substitution:
      return "Substitution";
  }
  return "?";
}

// The fields that differ from the initial style, as "name: value; name: value".
inline std::string fields(const ulvo::style::ComputedStyle& style) {
  std::string out;
  for (const auto& [name, value] : ulvo::style::describe(style)) {
    if (!out.empty()) out += "; ";
    out += name + ": " + value;
  }
  return out;
}

// The block applied to `style` in order, as the style module alone applies it (no SVG
// presentation style): its changed fields, or the first refusal as "error: message" (a kind other
// than InvalidValue is named after the message).
inline std::string applied(const std::string& block, ulvo::style::ComputedStyle style = {},
                           const ulvo::style::parse::ApplyContext& context = {}) {
  namespace p = ulvo::style::parse;
  const svg_presentation_scope::Absent none;
  const p::Block parsed = p::block(block);
  if (!parsed.errors.empty()) {
    const p::DeclError& e = parsed.errors.front();
    std::string out = "error: " + e.message;
    if (e.kind != p::DiagnosticKind::InvalidValue) out += std::string(" [") + kind_name(e.kind) + "]";
    return out;
  }
  for (const p::Declaration& d : parsed.declarations) {
    auto done = p::apply_declaration(style, d, {}, context);
    if (!done) return "error: " + done.error().message;
  }
  return fields(style);
}

}  // namespace style_test
