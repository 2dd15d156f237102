#pragma once
// Character classes of SVG text.
namespace ulvo::svg::text::chars {

// The bidirectional marks, embeddings, overrides and isolates.
constexpr bool bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The white space that SVG text collapses.
constexpr bool collapsible(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

}  // namespace ulvo::svg::text::chars
