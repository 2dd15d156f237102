#pragma once
// Explicit line endings of plain text, and the walk that splits text at them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumbra_text::line_ending {

enum class LineEnding : std::uint8_t {
  Lf = 0,    // U+000A
  CrLf = 1,  // U+000D U+000A
  Cr = 2,    // U+000D
  LfCr = 3,  // U+000A U+000D
  None = 4,  // the last line, without an ending
};

// The number of bytes of an ending.
std::size_t len(LineEnding ending);

class LineIter {
 public:
  struct Line {
    std::size_t start = 0;
    std::size_t end = 0;  // the line's text, without its ending
    LineEnding ending = LineEnding::None;
    friend bool operator==(const Line&, const Line&) = default;
  };

  explicit LineIter(std::string_view text) : text_(text), start_(0), end_(text.size()) {}
  std::optional<Line> next();

 private:
  std::string_view text_;
  std::size_t start_;
  std::size_t end_;
};

}  // namespace lumbra_text::line_ending
