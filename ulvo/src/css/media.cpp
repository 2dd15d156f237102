/*
 * Turns the text of a media query list into a tree of Expr nodes and evaluates that tree against a
 * viewport's width and height. MediaQuery::parse normalises the text and splits it at commas;
 * `query` handles the media type of each piece, and `parse` and `in_parens` call each other for
 * the conditions, counting the depth. Failure travels up as an empty optional, and one bad query
 * rejects the whole list. The parsing helpers rely on lower-case text with single spaces, so they
 * must run after the normalising step.
 */
#include "ulvo/css/media.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "css/syntax.hpp"

namespace ulvo::css::media {

namespace {

using Parsed = std::optional<Expr>;

Parsed bad() { return std::nullopt; }

// Media preludes are normalised before parsing, so whitespace is any of these bytes.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_dimension(std::string_view name) { return name == "width" || name == "height"; }

// Splits at each occurrence of `separator` outside parentheses; absent when the parentheses
// do not balance. Pieces are not trimmed; there is always at least one.
std::optional<std::vector<std::string_view>> split(std::string_view text, std::string_view separator) {
  // The pieces are views into `text`, which must outlive them.
  std::vector<std::string_view> pieces;
  std::size_t depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (depth == 0 && text.substr(i).starts_with(separator)) {
      pieces.push_back(text.substr(start, i - start));
      i += separator.size();
      start = i;
      continue;
    }
    ++i;
  }
  if (depth != 0) return std::nullopt;
  // The rest after the last separator, possibly empty: "a," gives "a" and "".
  pieces.push_back(text.substr(start));
  return pieces;
}

// An optional sign, digits with an optional fraction (at least one digit), and an optional
// exponent.
bool is_decimal(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// Reads a decimal number as a 32-bit float; absent when it is out of the float's range.
std::optional<float> read_float(std::string_view text) {
  // `std::from_chars` does not accept a leading plus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  float value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc() && end == last) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of the float's range: tiny magnitudes round towards zero, huge ones are infinite.
  double wide = 0;
  // The error code does not tell too small from too large, so the text is read again as a double:
  // 1e-50 becomes 0, while 1e39 is refused.
  auto [wide_end, wide_ec] = std::from_chars(first, last, wide);
  if (wide_ec != std::errc() || wide_end != last || std::fabs(wide) > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  return static_cast<float>(wide);
}

// Builds a test of one dimension against a length in px. Only the exact text "0" may go without a
// unit; "0.0" is refused. Negative lengths are refused as well.
Parsed size(std::string_view name, Comparison comparison, std::string_view value) {
  if (!is_dimension(name)) return bad();
  float number = 0;
  if (value != "0") {
    if (!value.ends_with("px")) return bad();
    // A space before the unit stays in `digits` and fails the check: "600 px" is not a length.
    const std::string_view digits = value.substr(0, value.size() - 2);
    if (!is_decimal(digits)) return bad();
    const auto read = read_float(digits);
    if (!read || !std::isfinite(*read) || *read < 0) return bad();
    number = *read;
  }
  return Expr::size(comparison, name == "width" ? Dimension::Width : Dimension::Height, number);
}

std::optional<Comparison> comparison_of(std::string_view op) {
  if (op == "<") return Comparison::Less;
  if (op == "<=") return Comparison::LessEqual;
  if (op == "=") return Comparison::Equal;
  if (op == ">=") return Comparison::GreaterEqual;
  if (op == ">") return Comparison::Greater;
  return std::nullopt;
}

// A comparison written either way round: "width < 600px" or "600px > width".
Parsed compare(std::string_view left, std::string_view op, std::string_view right) {
  const auto code = comparison_of(op);
  if (!code) return bad();
  if (is_dimension(left)) return size(left, *code, right);
  // Swapping the sides reverses the operator. The subtraction needs the enumerators numbered 0 to
  // 4 in the order Less, LessEqual, Equal, GreaterEqual, Greater: in "600px > width", 4 becomes 0,
  // giving width < 600px, and Equal stays 2.
  const auto mirrored = static_cast<Comparison>(4 - static_cast<int>(*code));
  return size(right, mirrored, left);
}

// The tokens of a range test: words, and the operators "<", "<=", "=", ">=", ">", which need
// no spaces around them.
std::vector<std::string_view> range_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '<' || c == '>' || c == '=') {
      // Only "<" and ">" join with a following "=". "width>=600px" gives three tokens, while "< ="
      // stays two operators and makes the token count wrong for `in_parens`.
      const std::size_t length = c != '=' && i + 1 < text.size() && text[i + 1] == '=' ? 2 : 1;
      tokens.push_back(text.substr(i, length));
      i += length;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !is_space(text[i]) && text[i] != '<' && text[i] != '>' && text[i] != '=') ++i;
      tokens.push_back(text.substr(start, i - start));
    }
  }
  return tokens;
}

bool points_down(std::string_view op) { return op == "<" || op == "<="; }
bool points_up(std::string_view op) { return op == ">" || op == ">="; }

// Declared ahead because `in_parens` and `parse` call each other.
Parsed parse(std::string_view text, int depth);

// Parses one parenthesised term: a nested condition, a "name: value" pair or a range test. Each
// level of nesting passes through both functions and so uses two steps of MAX_DEPTH, which bounds
// the recursion.
Parsed in_parens(std::string_view text, int depth) {
  if (depth > MAX_DEPTH || text.size() < 2 || text.front() != '(' || text.back() != ')') return bad();
  const std::string_view inside = trim(text.substr(1, text.size() - 2));
  // Nested conditions must be recognised before the search for a colon, which would otherwise find
  // one belonging to an inner term.
  if (inside.starts_with('(') || inside.starts_with("not ")) return parse(inside, depth + 1);
  if (const std::size_t colon = inside.find(':'); colon != std::string_view::npos) {
    const std::string_view name = trim(inside.substr(0, colon));
    const std::string_view value = trim(inside.substr(colon + 1));
    if (name == "orientation") {
      if (value == "portrait") return Expr::orientation(false);
      if (value == "landscape") return Expr::orientation(true);
      return bad();
    }
    // The prefixes are inclusive limits: "min-width: 600px" means width >= 600. What follows the
    // prefix must still be a dimension, so "min-orientation" fails in `size`.
    if (name.starts_with("min-")) return size(name.substr(4), Comparison::GreaterEqual, value);
    if (name.starts_with("max-")) return size(name.substr(4), Comparison::LessEqual, value);
    return size(name, Comparison::Equal, value);
  }
  const auto tokens = range_tokens(inside);
  if (tokens.size() == 1) {
    if (!is_dimension(tokens[0])) return bad();
    // A bare "(width)" asks whether the dimension is non-zero, hence the test against 0.
    return size(tokens[0], Comparison::Greater, "0");
  }
  if (tokens.size() == 3) return compare(tokens[0], tokens[1], tokens[2]);
  if (tokens.size() == 5) {
    if (!is_dimension(tokens[2])) return bad();
    // Both operators must point the same way, and "=" is refused. "400px <= width < 800px" becomes
    // width >= 400 and width < 800.
    const bool down = points_down(tokens[1]) && points_down(tokens[3]);
    const bool up = points_up(tokens[1]) && points_up(tokens[3]);
    if (!down && !up) return bad();
    auto low = compare(tokens[0], tokens[1], tokens[2]);
    auto high = compare(tokens[2], tokens[3], tokens[4]);
    if (!low || !high) return bad();
    return Expr::all({std::move(*low), std::move(*high)});
  }
  return bad();
}

// Parses a condition: a negated term, a single term, or terms joined by one kind of operator. An
// empty text is an error.
Parsed parse(std::string_view text, int depth) {
  if (text.empty() || depth > MAX_DEPTH) return bad();
  if (text.starts_with("not ")) {
    // "not" takes exactly one parenthesised term, so a condition like "not (a) and (b)" is
    // refused.
    auto inner = in_parens(trim(text.substr(4)), depth + 1);
    if (!inner) return bad();
    return Expr::negate(std::move(*inner));
  }
  const auto ands = split(text, " and ");
  const auto ors = split(text, " or ");
  // Mixing both operators at one level is refused, because no precedence is defined: "(a) and (b)
  // or (c)" needs inner parentheses.
  if (!ands || !ors || (ands->size() > 1 && ors->size() > 1)) return bad();
  if (ands->size() == 1 && ors->size() == 1) return in_parens(text, depth + 1);
  std::vector<Expr> terms;
  for (std::string_view piece : ands->size() > 1 ? *ands : *ors) {
    auto term = in_parens(trim(piece), depth + 1);
    if (!term) return bad();
    terms.push_back(std::move(*term));
  }
  return ands->size() > 1 ? Expr::all(std::move(terms)) : Expr::any(std::move(terms));
}

// One comma-separated query.
Parsed query(std::string_view piece) {
  // "not" directly before a parenthesis negates a condition; before a word, it belongs to the
  // media type handled below.
  if (piece.starts_with("not ") && piece.substr(4).starts_with('(')) return parse(piece, 0);
  bool negated = false;
  bool modified = false;
  std::string_view rest = piece;
  if (rest.starts_with("not ")) {
    negated = modified = true;
    rest.remove_prefix(4);
  } else if (rest.starts_with("only ")) {
    modified = true;
    rest.remove_prefix(5);
  }
  const std::string_view word = rest.substr(0, rest.find(' '));
  bool truth = false;
  if (word == "all" || word == "screen") {
    truth = true;
  } else if (word != "print") {
    // Not a known media type, so the piece must be a plain condition. After "not" or "only" a type
    // is required, which makes this an error.
    return modified ? bad() : parse(piece, 0);
  }
  // "print" becomes a constant false, yet its condition is still parsed, so a malformed one
  // rejects the list.
  Expr result = Expr::constant(truth);
  const std::string_view after = rest.substr(word.size());
  if (!after.empty()) {
    if (!after.starts_with(" and ")) return bad();
    const std::string_view condition = after.substr(5);
    // After a media type, "or" is allowed only inside parentheses: "screen and (a) or (b)" is
    // refused.
    const auto ors = split(condition, " or ");
    if (!ors || ors->size() > 1) return bad();
    auto parsed = parse(condition, 0);
    if (!parsed) return bad();
    result = Expr::all({std::move(result), std::move(*parsed)});
  }
  // The negation covers type and condition together: "not screen and (width < 600px)" holds on
  // screens of 600px or more.
  return negated ? Expr::negate(std::move(result)) : result;
}

}  // namespace

namespace {

Expr with_children(Expr::Kind kind, std::vector<Expr> children) {
  Expr e;
  e.kind = kind;
  e.children = std::move(children);
  return e;
}

}  // namespace

Expr Expr::any(std::vector<Expr> children) { return with_children(Kind::Or, std::move(children)); }
Expr Expr::all(std::vector<Expr> children) { return with_children(Kind::And, std::move(children)); }

Expr Expr::negate(Expr inner) {
  std::vector<Expr> children;
  children.push_back(std::move(inner));
  return with_children(Kind::Not, std::move(children));
}

Expr Expr::constant(bool truth) {
  Expr e;
  e.kind = Kind::Const;
  e.truth = truth;
  return e;
}

Expr Expr::size(Comparison comparison, Dimension dimension, float value) {
  Expr e;
  e.kind = Kind::Size;
  e.comparison = comparison;
  e.dimension = dimension;
  e.value = value;
  return e;
}

Expr Expr::orientation(bool landscape) {
  Expr e;
  e.kind = Kind::Orientation;
  e.landscape = landscape;
  return e;
}

// Evaluates the tree recursively, stopping at the first child that decides the result. Without
// children, Or is false and And is true; Not is false rather than reading a missing child.
bool Expr::matches(float width, float height) const {
  switch (kind) {
    case Kind::Or:
      for (const Expr& child : children) {
        if (child.matches(width, height)) return true;
      }
      return false;
    case Kind::And:
      for (const Expr& child : children) {
        if (!child.matches(width, height)) return false;
      }
      return true;
    case Kind::Not:
      return !children.empty() && !children.front().matches(width, height);
    case Kind::Const:
      return truth;
    case Kind::Size: {
      const float actual = dimension == Dimension::Width ? width : height;
      switch (comparison) {
        case Comparison::Less:
          return actual < value;
        case Comparison::LessEqual:
          return actual <= value;
        case Comparison::Equal:
          return actual == value;
        case Comparison::GreaterEqual:
          return actual >= value;
        case Comparison::Greater:
          return actual > value;
      }
      return false;
    }
    case Kind::Orientation:
      // A square viewport counts as portrait, since landscape needs the width to be strictly
      // greater.
      return landscape == (width > height);
  }
  return false;
}

std::string MediaQueryError::display() const {
  return "unsupported or invalid viewport media query; block skipped";
}

platform::Result<MediaQuery, MediaQueryError> MediaQuery::parse(std::string_view prelude) {
  for (char c : prelude) {
    // The cast matters where `char` is signed: there, bytes from 0x80 up would be negative and
    // pass the test.
    if (static_cast<unsigned char>(c) >= 0x80) return platform::unexpected(MediaQueryError{});
  }
  MediaQuery out;
  std::size_t i = 0;
  while (i < prelude.size()) {
    if (is_space(prelude[i])) {
      ++i;
      continue;
    }
    // Writes one space between words and none at the ends, so "screen  and\t(width)" becomes
    // "screen and (width)". Searches for " and " or "not " depend on this.
    if (!out.text.empty()) out.text += ' ';
    while (i < prelude.size() && !is_space(prelude[i])) out.text += prelude[i++];
  }
  out.text = syntax::lower_ascii(out.text);

  // The pieces point into `out.text`, which must not change until all queries are parsed; the
  // finished Expr nodes hold no views. Empty text still gives one empty piece, which `query`
  // refuses, so an empty prelude is an error.
  const auto pieces = split(out.text, ",");
  if (!pieces) return platform::unexpected(MediaQueryError{});
  std::vector<Expr> queries;
  for (std::string_view piece : *pieces) {
    auto parsed = query(trim(piece));
    if (!parsed) return platform::unexpected(MediaQueryError{});
    queries.push_back(std::move(*parsed));
  }
  // The list matches when at least one of its queries does; a single query is wrapped in an Or as
  // well.
  out.expr = Expr::any(std::move(queries));
  return out;
}

}  // namespace ulvo::css::media
