/*
 * Turns byte offsets into line and column positions, orders diagnostics by where their nodes come
 * up in the document walk, and formats them as text. A node value of zero stands for no node, both
 * when ordering and when printing.
 */
#include "ulvo/style/diagnostic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "ulvo/document/document.hpp"

namespace ulvo::style {

SourcePos SourcePos::of(std::string_view text, std::size_t offset) noexcept {
  offset = std::min(offset, text.size());
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::uint64_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // Continuation bytes belong to the character their lead byte started.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  // The 64-bit counts are capped here, so a huge text cannot wrap round to a small position.
  return SourcePos{static_cast<std::uint32_t>(std::min(line, MAX)), static_cast<std::uint32_t>(std::min(column, MAX))};
}

StyleDiagnostic StyleDiagnostic::make(document::NodeId node, std::string subject, std::string message) {
  return StyleDiagnostic{std::move(subject), std::move(message), node, std::nullopt, 0};
}

void sort_in_document_order(const document::Document& document, std::vector<StyleDiagnostic>& diagnostics) {
  if (diagnostics.size() < 2) return;  // nothing to order: the document is not walked
  document::IdMap<std::size_t> position;
  if (document.root()) {
    std::size_t k = 0;
    for (document::Walk walk = document.walk_from(*document.root()); auto id = walk.next();) position.emplace(*id, k++);
  }
  const std::size_t last = position.size();
  auto rank = [&](const StyleDiagnostic& d) {
    // Diagnostics with no node, or with one the walk did not reach, share the rank after the last
    // position; the stable sort keeps their given order.
    if (d.node.value == 0) return last;
    const auto it = position.find(d.node);
    return it == position.end() ? last : it->second;
  };
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [&](const StyleDiagnostic& a, const StyleDiagnostic& b) { return rank(a) < rank(b); });
}

std::string display(const StyleDiagnostic& d) {
  std::string out;
  if (d.position) out += fmt::format("{}:{} ", d.position->line, d.position->column);
  out += fmt::format("[code {}] {}: {}", d.code, d.subject, d.message);
  if (d.node.value != 0) out += fmt::format(" (node {})", d.node.value);
  return out;
}

}  // namespace ulvo::style
