/*
 * Reads flex, alignment, grid track and grid line values into typed results, or returns a message
 * for text it refuses. Track lists take the longest path: tracks splits the value at top-level
 * whitespace, hands each piece to tracks_single, then checks the limits that concern the list as a
 * whole. tracks_single calls itself for the arguments of minmax and repeat, passing a depth that
 * bounds the recursion.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "style/text.hpp"
#include "ulvo/style/parse/values.hpp"

namespace ulvo::style::parse {

namespace {

constexpr std::size_t MAX_TRACK_DEPTH = 8;
// Counts list entries before expansion, where a whole repeat() is one entry. The next limit
// applies after expansion: four `repeat(256, 1fr)` make exactly 1024 tracks, and one more track is
// refused.
constexpr std::size_t MAX_EXPLICIT_TRACKS = 256;
constexpr std::size_t MAX_EXPANDED_TRACKS = 1024;
constexpr std::uint16_t MAX_REPEAT = 256;

// A flex factor: a number that is not negative, or the message that says why not.
Parsed<float> flex_number(std::string_view piece) {
  const std::optional<float> v = number(piece);
  if (!v) return fail(fmt::format("expected a number, got `{}`", piece));
  if (*v < 0) return fail(fmt::format("must not be negative, got `{}`", piece));
  return *v;
}

Parsed<Length> flex_basis(std::string_view piece) { return length(piece, LengthSpec{"auto", false}); }

// Accepts the whole text or nothing: `3x`, an empty string and `40000` for int16_t all give none.
// from_chars does not take a leading plus, so it is stripped first; the character after it is then
// checked, or `+-5` would pass as -5.
template <class Int>
std::optional<Int> integer(std::string_view text, bool allow_minus) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  } else if (!allow_minus && !text.empty() && text.front() == '-') {
    return std::nullopt;
  }
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_auto_repeat(const Track& track) noexcept {
  return track.kind == Track::Kind::Repeat && track.repeat != RepeatKind::Count;
}

// The content of `name(...)` when `lower` is such a call, else none.
std::optional<std::string_view> call_content(std::string_view lower, std::string_view name) {
  if (lower.size() <= name.size() || !lower.starts_with(name) || lower.back() != ')') return std::nullopt;
  return lower.substr(name.size(), lower.size() - name.size() - 1);
}

Parsed<std::int16_t> grid_line(std::string_view text) {
  text = text::trim(text);
  const std::optional<std::int16_t> line = integer<std::int16_t>(text, true);
  if (!line) return fail(fmt::format("expected a grid line number, got `{}`", text));
  if (*line == 0) return fail("grid line 0 is invalid");
  return *line;
}

}  // namespace

Parsed<Flex> flex(std::string_view value) {
  const std::string lower = text::lower_ascii(value);
  if (lower == "none") return Flex{0, 0, Length::Auto()};
  if (lower == "auto") return Flex{1, 1, Length::Auto()};
  const std::vector<std::string_view> pieces = split_ws_top_level(lower);
  switch (pieces.size()) {
    case 1: {
      // A lone number is the grow factor with basis 0%, so `2` means 2 1 0%. Anything else must be
      // a basis: `100px` means 1 1 100px.
      if (auto a = flex_number(pieces[0])) return Flex{*a, 1, Length::Percent(0)};
      auto basis = flex_basis(pieces[0]);
      if (!basis) return fail(std::move(basis.error()));
      return Flex{1, 1, std::move(*basis)};
    }
    case 2: {
      auto a = flex_number(pieces[0]);
      auto b = flex_number(pieces[1]);
      // The number may stand on either side of the basis: `2 100px` and `100px 2` both give grow
      // 2, shrink 1. Two numbers are grow and shrink.
      if (a) {
        if (b) return Flex{*a, *b, Length::Percent(0)};
        auto basis = flex_basis(pieces[1]);
        if (!basis) return fail(std::move(basis.error()));
        return Flex{*a, 1, std::move(*basis)};
      }
      if (!b) return fail(std::move(b.error()));
      auto basis = flex_basis(pieces[0]);
      if (!basis) return fail(std::move(basis.error()));
      return Flex{*b, 1, std::move(*basis)};
    }
    case 3: {
      auto a = flex_number(pieces[0]);
      auto b = flex_number(pieces[1]);
      // The basis may come first or last but not between the numbers. In `2 100px 3` the middle
      // piece fails as a number and its error is returned; `100px 2 3` goes on to read 2 and 3 as
      // grow and shrink.
      if (a && b) {
        auto basis = flex_basis(pieces[2]);
        if (!basis) return fail(std::move(basis.error()));
        return Flex{*a, *b, std::move(*basis)};
      }
      if (!b) return fail(std::move(b.error()));
      auto c = flex_number(pieces[2]);
      if (!c) return fail(std::move(c.error()));
      auto basis = flex_basis(pieces[0]);
      if (!basis) return fail(std::move(basis.error()));
      return Flex{*b, *c, std::move(*basis)};
    }
    default:
      return fail("expected flex grow, optional shrink and basis, or auto/none");
  }
}

Parsed<std::optional<Align>> align(std::string_view value, std::string_view none_keyword) {
  static constexpr std::array<std::pair<std::string_view, Align>, 7> NAMES = {{
      {"start", Align::Start}, {"end", Align::End}, {"flex-start", Align::FlexStart}, {"flex-end", Align::FlexEnd},
      {"center", Align::Center}, {"baseline", Align::Baseline}, {"stretch", Align::Stretch},
  }};
  // Success with an empty optional means the caller's keyword was given, which differs from a
  // failed parse.
  if (text::iequals(value, none_keyword)) return std::optional<Align>();
  for (const auto& [word, alignment] : NAMES) {
    if (text::iequals(value, word)) return std::optional<Align>(alignment);
  }
  return fail(fmt::format(
      "expected one of start | end | flex-start | flex-end | center | baseline | stretch, got `{}` (or {})", value,
      none_keyword));
}

Parsed<Track> tracks_single(std::string_view value, std::size_t depth) {
  // The depth starts at 0 for a list entry, so levels 0 to 8 are parsed and a ninth nested call is
  // refused.
  if (depth > MAX_TRACK_DEPTH) return fail("grid track nesting limit exceeded");
  const std::string lower = text::lower_ascii(value);
  if (lower == "auto") return Track::Auto();
  if (lower.size() > 1 && lower.ends_with("fr")) {
    const std::optional<float> factor = number(std::string_view(lower).substr(0, lower.size() - 2));
    if (!factor || *factor < 0) return fail("invalid fractional track");
    return Track::Fr(*factor);
  }
  if (const auto content = call_content(lower, "minmax(")) {
    const std::vector<Piece> pieces = split_top_level(*content, ',');
    if (pieces.size() != 2) return fail("grid function requires two arguments");
    auto minimum = tracks_single(text::trim(pieces[0].text), depth + 1);
    if (!minimum) return minimum;
    auto maximum = tracks_single(text::trim(pieces[1].text), depth + 1);
    if (!maximum) return maximum;
    const auto min_kind = minimum->kind;
    const auto max_kind = maximum->kind;
    // The recursive calls accept any track, so the bounds are narrowed here. A flexible size is
    // allowed only as the maximum: `minmax(100px, 1fr)` passes, `minmax(1fr, 100px)` does not.
    if (min_kind == Track::Kind::Fr || min_kind == Track::Kind::MinMax || min_kind == Track::Kind::Repeat ||
        max_kind == Track::Kind::MinMax || max_kind == Track::Kind::Repeat) {
      return fail("invalid minmax bounds");
    }
    return Track::MinMax(std::move(*minimum), std::move(*maximum));
  }
  if (const auto content = call_content(lower, "repeat(")) {
    const std::vector<Piece> pieces = split_top_level(*content, ',');
    if (pieces.size() != 2) return fail("grid function requires two arguments");
    const std::string_view first = text::trim(pieces[0].text);
    RepeatKind kind = RepeatKind::Count;
    // Stays 0 for auto-fit and auto-fill, so code that reads a repeat has to test its kind before
    // using the count.
    std::uint16_t count = 0;
    if (first == "auto-fit") {
      kind = RepeatKind::AutoFit;
    } else if (first == "auto-fill") {
      kind = RepeatKind::AutoFill;
    } else {
      const std::optional<std::uint16_t> n = integer<std::uint16_t>(first, false);
      if (!n || *n < 1 || *n > MAX_REPEAT) return fail("repeat count must be 1..256");
      count = *n;
    }
    std::vector<Track> list;
    for (const std::string_view piece : split_ws_top_level(text::trim(pieces[1].text))) {
      auto track = tracks_single(piece, depth + 1);
      if (!track) return track;
      list.push_back(std::move(*track));
    }
    // Looking at direct children is enough: minmax refuses a repeat as either bound, so none can
    // sit deeper.
    const bool nested = std::any_of(list.begin(), list.end(), [](const Track& t) { return t.kind == Track::Kind::Repeat; });
    if (list.empty() || nested) return fail("empty or nested grid repetition");
    return Track::Repeat(std::move(list), kind, count);
  }
  auto parsed = length(value, LengthSpec{nullptr, false});
  if (!parsed) return fail(std::move(parsed.error()));
  switch (parsed->kind) {
    case Length::Kind::Px:
      return Track::Px(parsed->value);
    case Length::Kind::Percent:
      return Track::Percent(parsed->value);
    default:
      return Track::Calc(std::move(*parsed));
  }
}

Parsed<std::vector<Track>> tracks(std::string_view value) {
  std::vector<Track> list;
  if (text::iequals(value, "none")) return list;
  for (const std::string_view piece : split_ws_top_level(value)) {
    auto track = tracks_single(piece, 0);
    if (!track) return fail(std::move(track.error()));
    list.push_back(std::move(*track));
  }
  if (list.size() > MAX_EXPLICIT_TRACKS) return fail("at most 256 explicit tracks");
  const auto auto_repeats = std::count_if(list.begin(), list.end(), is_auto_repeat);
  if (auto_repeats > 1) return fail("only one auto repeat is allowed");
  if (auto_repeats == 1) {
    // How often an auto repeat runs depends on the space available, which needs track sizes known
    // in advance. The test covers tracks beside the auto repeat as well as those in it, including
    // the contents of counted repeats.
    for (const Track& piece : list) {
      const bool fixed = piece.kind == Track::Kind::Repeat
                             ? std::all_of(piece.tracks.begin(), piece.tracks.end(), [](const Track& t) { return t.fixed_size(); })
                             : piece.fixed_size();
      if (!fixed) return fail("auto repetition requires fixed-size tracks");
    }
  }
  // Counted repeats multiply, and an auto repeat adds one pass because its real count is unknown
  // here. `repeat(3, 10px 1fr) auto` gives 3 * 2 + 1 = 7.
  std::size_t expanded = 0;
  for (const Track& piece : list) {
    if (piece.kind != Track::Kind::Repeat) {
      expanded += 1;
    } else if (piece.repeat == RepeatKind::Count) {
      expanded += static_cast<std::size_t>(piece.count) * piece.tracks.size();
    } else {
      expanded += piece.tracks.size();
    }
  }
  if (expanded > MAX_EXPANDED_TRACKS) return fail("expanded grid track limit exceeded");
  return list;
}

// `auto` yields an empty optional, `2` only a start line, and `1 / -1` both lines.
Parsed<std::optional<GridLines>> grid_lines(std::string_view value) {
  if (text::iequals(value, "auto")) return std::optional<GridLines>();
  const std::size_t slash = value.find('/');
  auto start = grid_line(value.substr(0, slash));
  if (!start) return fail(std::move(start.error()));
  if (slash == std::string_view::npos) return std::optional<GridLines>(GridLines::Start(*start));
  // Only the first slash splits, so in `1/2/3` the end text is `2/3`, which is not an integer and
  // fails. An empty side fails too.
  auto end = grid_line(value.substr(slash + 1));
  if (!end) return fail(std::move(end.error()));
  return std::optional<GridLines>(GridLines::StartEnd(*start, *end));
}

}  // namespace ulvo::style::parse
