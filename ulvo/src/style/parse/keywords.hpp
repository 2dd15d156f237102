/*
 * Turns a keyword into a typed value by a linear scan over a small compile-time array that ignores
 * ASCII case. The value type picks the array: `Set<T>::words` goes to `lookup`, which returns the
 * value of the first matching row, or an error that spells out the whole set through `joined`.
 * Sets whose value is a plain bool or float cannot be told apart by type, so they stand as named
 * arrays at the end.
 */
#pragma once
// The keyword sets of the dispatcher: fixed, ordered tables of (word, value). The order is also
// the order of the words in the refusal message.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/support/result.hpp"
#include "style/text.hpp"
#include "ulvo/style/values.hpp"

namespace ulvo::style::parse::keywords {

// One row of a set. `word` is only a view, so its text must outlive the row; the tables below use
// string literals, which last as long as the program.
template <class T>
struct Word {
  std::string_view word;
  T value;
};

// "block | list-item | ..." for a refusal message.
template <class T>
std::string joined(std::span<const Word<T>> set) {
  std::string out;
  for (const Word<T>& w : set) {
    // `out` is still empty only before the first word, so no separator leads the list; an empty
    // set gives an empty string.
    if (!out.empty()) out += " | ";
    out += w.word;
  }
  return out;
}

// The value is compared whole and is not trimmed: `BLOCK` matches `block`, but a leading space
// makes it a refusal.
template <class T, std::size_t N>
platform::Result<T, std::string> lookup(std::string_view value, const std::array<Word<T>, N>& set) {
  for (const Word<T>& w : set) {
    // The first match wins, so a word repeated in a set would never reach its later row.
    if (text::iequals(value, w.word)) return w.value;
  }
  // The span is spelled out because template deduction does not look through the conversion from
  // std::array. For Direction, the value `up` gives "expected one of ltr | rtl, got `up`".
  return platform::unexpected(
      fmt::format("expected one of {}, got `{}`", joined(std::span<const Word<T>>(set)), value));
}

// Has no general definition, so asking for the words of a type without a table fails to compile
// instead of giving an empty set.
template <class T>
struct Set;

// The rows arrive through `__VA_ARGS__` because the commas inside their braces split them into
// several macro arguments. N is written by hand: too many rows do not compile, while too few leave
// blank rows at the end, whose empty word would match an empty value.
#define ULVO_KEYWORDS(T, N, ...) \
  template <>                    \
  struct Set<T> {                \
    static constexpr std::array<Word<T>, N> words = {{__VA_ARGS__}}; \
  }

ULVO_KEYWORDS(Display, 8, {"block", Display::Block}, {"list-item", Display::ListItem}, {"inline", Display::Inline},
              {"inline-block", Display::InlineBlock}, {"inline-flex", Display::InlineFlex}, {"flex", Display::Flex},
              {"grid", Display::Grid}, {"none", Display::None});
ULVO_KEYWORDS(Position, 3, {"static", Position::Static}, {"relative", Position::Relative},
              {"absolute", Position::Absolute});
ULVO_KEYWORDS(BoxSizing, 2, {"border-box", BoxSizing::BorderBox}, {"content-box", BoxSizing::ContentBox});
ULVO_KEYWORDS(Overflow, 4, {"visible", Overflow::Visible}, {"hidden", Overflow::Hidden}, {"auto", Overflow::Auto},
              {"scroll", Overflow::Scroll});
ULVO_KEYWORDS(Visibility, 2, {"visible", Visibility::Visible}, {"hidden", Visibility::Hidden});
ULVO_KEYWORDS(Direction, 2, {"ltr", Direction::Ltr}, {"rtl", Direction::Rtl});
ULVO_KEYWORDS(FlexDirection, 4, {"row", FlexDirection::Row}, {"row-reverse", FlexDirection::RowReverse},
              {"column", FlexDirection::Column}, {"column-reverse", FlexDirection::ColumnReverse});
ULVO_KEYWORDS(FlexWrap, 3, {"nowrap", FlexWrap::NoWrap}, {"wrap", FlexWrap::Wrap},
              {"wrap-reverse", FlexWrap::WrapReverse});
// `normal` succeeds with an empty optional, so a caller must keep that apart from a refused
// lookup.
ULVO_KEYWORDS(std::optional<JustifyContent>, 10, {"normal", std::nullopt}, {"start", JustifyContent::Start},
              {"end", JustifyContent::End}, {"flex-start", JustifyContent::FlexStart},
              {"flex-end", JustifyContent::FlexEnd}, {"center", JustifyContent::Center},
              {"stretch", JustifyContent::Stretch}, {"space-between", JustifyContent::SpaceBetween},
              {"space-around", JustifyContent::SpaceAround}, {"space-evenly", JustifyContent::SpaceEvenly});
ULVO_KEYWORDS(FontStyle, 2, {"normal", FontStyle::Normal}, {"italic", FontStyle::Italic});
ULVO_KEYWORDS(TextAlign, 6, {"start", TextAlign::Start}, {"end", TextAlign::End}, {"left", TextAlign::Left},
              {"right", TextAlign::Right}, {"center", TextAlign::Center}, {"justify", TextAlign::Justify});
ULVO_KEYWORDS(WhiteSpace, 4, {"normal", WhiteSpace::Normal}, {"pre", WhiteSpace::Pre},
              {"pre-wrap", WhiteSpace::PreWrap}, {"nowrap", WhiteSpace::NoWrap});
ULVO_KEYWORDS(TextDecorationLine, 2, {"none", TextDecorationLine::None}, {"underline", TextDecorationLine::Underline});
ULVO_KEYWORDS(ListStyleType, 5, {"none", ListStyleType::None}, {"disc", ListStyleType::Disc},
              {"circle", ListStyleType::Circle}, {"square", ListStyleType::Square},
              {"decimal", ListStyleType::Decimal});
// Two words share one value here, so the written word cannot be told from the result.
ULVO_KEYWORDS(UserSelect, 3, {"auto", UserSelect::Selectable}, {"text", UserSelect::Selectable},
              {"none", UserSelect::None});
ULVO_KEYWORDS(visual::TextOverflow, 2, {"clip", visual::TextOverflow::Clip},
              {"ellipsis", visual::TextOverflow::Ellipsis});
ULVO_KEYWORDS(visual::TextTransform, 4, {"none", visual::TextTransform::None},
              {"uppercase", visual::TextTransform::Uppercase}, {"lowercase", visual::TextTransform::Lowercase},
              {"capitalize", visual::TextTransform::Capitalize});
ULVO_KEYWORDS(visual::ImageRendering, 5, {"auto", visual::ImageRendering::Smooth},
              {"smooth", visual::ImageRendering::Smooth}, {"high-quality", visual::ImageRendering::Smooth},
              {"pixelated", visual::ImageRendering::Pixelated}, {"crisp-edges", visual::ImageRendering::Pixelated});
ULVO_KEYWORDS(visual::ObjectFit, 3, {"fill", visual::ObjectFit::Fill}, {"contain", visual::ObjectFit::Contain},
              {"cover", visual::ObjectFit::Cover});
ULVO_KEYWORDS(scrollbar::ScrollbarVisibility, 4, {"always", scrollbar::ScrollbarVisibility::Always},
              {"interaction", scrollbar::ScrollbarVisibility::Interaction},
              {"scrolling", scrollbar::ScrollbarVisibility::Scrolling},
              {"never", scrollbar::ScrollbarVisibility::Never});

#undef ULVO_KEYWORDS

// Sets that belong to no type of their own.
inline constexpr std::array<Word<bool>, 2> SCROLLBAR_PLACEMENT = {{{"classic", false}, {"overlay", true}}};
// The float of the matching row is the result itself: `thin` gives 6 and `none` gives 0.
inline constexpr std::array<Word<float>, 3> SCROLLBAR_WIDTH = {{{"auto", 12.0f}, {"thin", 6.0f}, {"none", 0.0f}}};
// With a single accepted word the bool tells nothing; what counts is whether the lookup succeeds.
inline constexpr std::array<Word<bool>, 1> RESIZE = {{{"none", true}}};
inline constexpr std::array<Word<bool>, 1> LIST_STYLE_POSITION = {{{"outside", true}}};

}  // namespace ulvo::style::parse::keywords
