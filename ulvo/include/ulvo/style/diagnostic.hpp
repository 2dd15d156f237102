#pragma once
// The one record of style problems: stylesheet and declaration errors, cascade findings and the
// later font, image and canvas checks all report through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "ulvo/document/ids.hpp"

namespace ulvo::document {
class Document;
}

namespace ulvo::style {

// Line and column of a byte offset, both from 1. Lines end at line feeds only; the column counts
// characters (Unicode scalar values, one per UTF-8 lead byte) since the start of the line. Both
// saturate at the largest 32-bit value.
struct SourcePos {
  std::uint32_t line = 1;
  std::uint32_t column = 1;

  // The position of `offset` (clamped to the text's length) in `text`.
  static SourcePos of(std::string_view text, std::size_t offset) noexcept;

  friend bool operator==(const SourcePos&, const SourcePos&) = default;
};

// The categories of `StyleDiagnostic::code`.
namespace code {
constexpr std::uint8_t SYNTAX = 1;              // a declaration without ":", a bad custom property name
constexpr std::uint8_t UNKNOWN_PROPERTY = 2;
constexpr std::uint8_t INVALID_VALUE = 3;       // also an invalid SVG presentation attribute
constexpr std::uint8_t UNSUPPORTED = 4;         // also nested rules
constexpr std::uint8_t SELECTOR = 5;
constexpr std::uint8_t AT_RULE = 6;
constexpr std::uint8_t STRUCTURE = 7;           // braces, comments, missing blocks
constexpr std::uint8_t MEDIA = 8;
constexpr std::uint8_t MEDIA_NESTING = 9;
constexpr std::uint8_t CUSTOM_PROPERTY = 10;
constexpr std::uint8_t INTERNAL_PROPERTY = 11;
constexpr std::uint8_t STYLE_ELEMENT = 12;
constexpr std::uint8_t FONT = 13;
constexpr std::uint8_t IMAGE = 14;
constexpr std::uint8_t SURFACE = 15;
}  // namespace code

struct StyleDiagnostic {
  std::string subject;  // a selector, "@" and an at-rule name, "}", "/*", a property name, ...
  std::string message;
  document::NodeId node;  // the element it belongs to; 0 for none
  std::optional<SourcePos> position;
  std::uint8_t code = 0;

  // Code 0 and no position; the producer sets them where it has them.
  static StyleDiagnostic make(document::NodeId node, std::string subject, std::string message);

  friend bool operator==(const StyleDiagnostic&, const StyleDiagnostic&) = default;
};

// Sorts stably by the document order (a pre-order walk from the root) of each diagnostic's node;
// those of no node, or of a node outside the tree, keep their order behind all others.
void sort_in_document_order(const document::Document& document, std::vector<StyleDiagnostic>& diagnostics);

// "3:14 [code 5] .a b: message (node 7)", the parts that are present, for tools and tests.
std::string display(const StyleDiagnostic& diagnostic);

}  // namespace ulvo::style
