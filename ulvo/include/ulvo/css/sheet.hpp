#pragma once
// Stylesheets: the text of one sheet turned into its style rules, in source order, with the media
// conditions of the `@media` blocks around each rule.
//
// The parser never fails. Every problem becomes a located diagnostic, the offending construct is
// skipped, and parsing resumes at a fixed point: after a `;`, after a block's closing brace, or at
// a stray `}`. Comments are blanked in place, so every offset is an offset of the source text.
// Selector lists go to `selector::parse_list`, media preludes to `media::MediaQuery::parse` and
// the bodies of blocks to `style::parse::block`.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ulvo/css/media.hpp"
#include "ulvo/css/selector.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/style/declaration.hpp"
#include "ulvo/style/diagnostic.hpp"

namespace ulvo::css {

struct Rule {
  std::vector<selector::Selector> selectors;  // the selector list, in written order
  std::vector<style::parse::Declaration> declarations;  // the kept declarations; never empty
  std::vector<media::MediaQuery> media;  // the enclosing `@media` preludes, outermost first

  friend bool operator==(const Rule&, const Rule&) = default;
};

// `@media` blocks nest at most this deep; a deeper one is skipped.
inline constexpr std::size_t MAX_MEDIA_NESTING = 32;

struct StyleSheet {
  // Empty when parsed; for a sheet of a `style` element in the SVG namespace the cascade sets it
  // to the outermost `svg` element around it, and the sheet applies only inside that element.
  std::optional<document::NodeId> scope;
  std::vector<Rule> rules;  // rules inside `@media` blocks stand at the place of their block

  struct Parsed;
  // Parses a whole sheet; `mode` goes unchanged to the declaration parser (every caller passes
  // 0). The diagnostics have node 0 and a position.
  static Parsed parse_mode(std::string_view text, std::uint8_t mode);

  friend bool operator==(const StyleSheet&, const StyleSheet&) = default;
};

struct StyleSheet::Parsed {
  StyleSheet sheet;
  std::vector<style::StyleDiagnostic> diagnostics;
};

}  // namespace ulvo::css

namespace ulvo::resources {

// The stylesheets the host hands to the renderer, in the order added.
struct HostStyles {
  std::vector<css::StyleSheet> sheets;
  std::vector<std::size_t> text_lengths;  // the byte length of each sheet's text

  // Parses the text with mode 0 and appends the sheet, whatever its diagnostics, which it returns.
  std::vector<style::StyleDiagnostic> append(std::string_view text);
};

}  // namespace ulvo::resources
