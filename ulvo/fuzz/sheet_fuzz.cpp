// Parses arbitrary bytes as a stylesheet. Checks that every diagnostic is located (line and
// column from 1, no line beyond the text's last), that every kept rule has selectors and
// declarations and at most 32 enclosing media queries, and that a second parse gives the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ulvo/css/sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = ulvo::css::StyleSheet::parse_mode(text, 0);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  for (const auto& d : parsed.diagnostics) {
    if (!d.position || d.position->line < 1 || d.position->column < 1 || d.position->line > lines) std::abort();
    if (d.node.value != 0 || d.code == 0) std::abort();
  }
  for (const auto& rule : parsed.sheet.rules) {
    if (rule.selectors.empty() || rule.declarations.empty()) std::abort();
    if (rule.media.size() > ulvo::css::MAX_MEDIA_NESTING) std::abort();
  }
  const auto again = ulvo::css::StyleSheet::parse_mode(text, 0);
  if (!(again.sheet == parsed.sheet) || again.diagnostics != parsed.diagnostics) std::abort();
  return 0;
}
