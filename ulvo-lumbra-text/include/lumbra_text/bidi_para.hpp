#pragma once
// Paragraphs of styled text as the Unicode bidirectional algorithm (UAX #9) separates them, and
// the visual reordering of levels (rule L2).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumbra_text::bidi_para {

struct Paragraph {
  std::size_t start = 0;
  std::size_t end = 0;  // including the paragraph separator, if any
  std::uint8_t level = 0;
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

class BidiParagraphs {
 public:
  explicit BidiParagraphs(std::string_view text);

  // The next paragraph's text, without its separator.
  std::optional<std::string_view> next();
  // The same, as the paragraph's range (separator included) and the end of its text.
  struct Next {
    Paragraph paragraph;
    std::size_t text_end = 0;
  };
  std::optional<Next> next_range();

  const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }

 private:
  std::string_view text_;
  std::vector<Paragraph> paragraphs_;
  std::size_t cursor_ = 0;
};

// Rule L2: the order in which items of these levels are shown from left to right (indices into
// `levels`). Levels above 126 cannot come out of the algorithm and stop the program.
void visual_order(std::span<const std::uint8_t> levels, std::vector<std::size_t>& order);

}  // namespace lumbra_text::bidi_para
