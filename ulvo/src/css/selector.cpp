// The selector parser and specificity.
#include "ulvo/css/selector.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "css/syntax.hpp"
#include "ulvo/style/parse/split.hpp"

namespace ulvo::css::selector {

namespace {

using syntax::is_ascii_ws;
using syntax::lower_ascii;

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as name characters, so a UTF-8 letter passes through byte by byte
// without being decoded. The parameter is unsigned because a plain char may be negative and would
// then fail this comparison.
bool is_name_start(unsigned char c) { return is_letter(c) || c == '-' || c == '_' || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || is_digit(c); }

// The names are in lower case because pseudo() lowers the written name before it compares. A name
// found here becomes a PseudoClass with both of its numbers set to 0.
constexpr std::array<std::pair<std::string_view, PseudoKind>, 14> STATE_AND_STRUCTURE = {{
    {"hover", PseudoKind::Hover},
    {"active", PseudoKind::Active},
    {"focus", PseudoKind::Focus},
    {"focus-visible", PseudoKind::FocusVisible},
    {"focus-within", PseudoKind::FocusWithin},
    {"checked", PseudoKind::Checked},
    {"open", PseudoKind::Open},
    {"disabled", PseudoKind::Disabled},
    {"enabled", PseudoKind::Enabled},
    {"first-child", PseudoKind::FirstChild},
    {"last-child", PseudoKind::LastChild},
    {"only-child", PseudoKind::OnlyChild},
    {"root", PseudoKind::Root},
    {"empty", PseudoKind::Empty},
}};

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Looked up when no "(" follows the name, so a bare `:not` reports a missing argument instead of
// an unknown name.
constexpr std::array<std::string_view, 6> NEED_ARGUMENT = {"is", "has", "not", "where", "nth-child", "nth-last-child"};
constexpr std::array<std::string_view, 8> UNSUPPORTED = {"link",    "host",    "scope",    "target",
                                                         "visited", "defined", "any-link", "fullscreen"};
constexpr std::array<std::string_view, 12> NOT_YET = {
    "valid",        "invalid",       "modal",        "required",     "optional",      "read-only",
    "read-write",   "first-of-type", "last-of-type", "only-of-type", "indeterminate", "placeholder-shown"};
constexpr std::array<std::string_view, 2> LINE_AND_LETTER = {"first-line", "first-letter"};
constexpr std::array<std::string_view, 4> ELEMENTS_NOT_YET = {"marker", "selection", "placeholder", "backdrop"};
// Looked up when "(" directly follows the name. `is`, `has` and `where` are in NEED_ARGUMENT too,
// so `:is` and `:is(a)` get different messages.
constexpr std::array<std::string_view, 7> FUNCTIONS_NOT_YET = {"is",   "has",         "dir",             "lang",
                                                               "where", "nth-of-type", "nth-last-of-type"};
constexpr std::array<std::string_view, 3> FUNCTIONS_UNSUPPORTED = {"host", "slotted", "host-context"};

// Expects a name already in lower case. It serves the two-colon spelling and the older one-colon
// spelling alike.
std::optional<PseudoElement> pseudo_element_named(std::string_view name) {
  if (name == "before") return PseudoElement::Before;
  if (name == "after") return PseudoElement::After;
  return std::nullopt;
}

// Unsigned addition wraps round to a sum smaller than its operands, so `sum < a` detects overflow:
// 4294967295 + 1 gives 0, and the result is held at 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

Counts add(const Counts& a, const Counts& b) {
  return {saturating_add(a.ids, b.ids), saturating_add(a.classes, b.classes), saturating_add(a.types, b.types)};
}

// Whether an argument of the negation holds a pseudo-element, at any depth of nesting.
bool holds_pseudo_element(const Not& negation) {
  for (const Compound& argument : negation.arguments) {
    for (const Simple& s : argument.simples) {
      if (std::holds_alternative<PseudoElement>(s)) return true;
      // The recursion follows `:not()` inside `:not()`. For parsed selectors its depth is bounded
      // by the MAX_NOT_DEPTH check in not_arguments().
      if (const Not* inner = std::get_if<Not>(&s); inner && holds_pseudo_element(*inner)) return true;
    }
  }
  return false;
}

// The parser over one byte range of the selector list text. Positions are offsets into the
// whole text. Every step returns false after recording the first error.
class Parser {
 public:
  // The range from `pos` up to `end` must lie inside `text`. The parser keeps a view, so the text
  // has to outlive it. A parser for a `:not()` argument gets the same whole text with a narrower
  // range, which keeps its error offsets valid without translation.
  Parser(std::string_view text, std::size_t pos, std::size_t end, std::size_t not_depth)
      : text_(text), pos_(pos), end_(end), not_depth_(not_depth) {}

  std::optional<Selector> complex();
  // One compound, starting at the current position.
  bool compound(Compound& out);
  // Tells whether any whitespace was passed. complex() needs this to tell a descendant combinator,
  // as in `a b`, from two parts that run together.
  bool skip_ws();
  bool at_end() const { return pos_ >= end_; }
  std::size_t pos() const { return pos_; }

  // Call this only after a step has failed, since it reads the optional without checking it. It
  // moves the error out, so call it once.
  SelectorError take_error() { return std::move(*error_); }

 private:
  // Returns -1 at the end of the range, even if the text goes on after it. The cast to unsigned
  // char keeps bytes from 0x80 up positive, so none of them can be mistaken for that -1.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  int peek_at(std::size_t offset) const {
    return pos_ + offset >= end_ ? -1 : static_cast<unsigned char>(text_[pos_ + offset]);
  }
  // Returns false so that a failing step can write `return err(...)`. The suffix is added here, so
  // messages are passed in without it.
  bool err(std::string message, std::size_t offset) {
    error_ = SelectorError{std::move(message) + "; rule dropped", offset};
    return false;
  }

  bool ident(std::string& out);
  bool attribute(Compound& out, std::size_t start);
  bool pseudo(Compound& out);
  bool functional(Compound& out, const std::string& name, std::size_t colon);
  bool not_arguments(Not& out, std::size_t arg_start, std::size_t arg_end);

  std::string_view text_;
  std::size_t pos_;
  std::size_t end_;
  std::size_t not_depth_;  // how many `:not()` arguments enclose this range
  std::optional<SelectorError> error_;
};

bool Parser::skip_ws() {
  const std::size_t start = pos_;
  while (!at_end() && is_ascii_ws(text_[pos_])) ++pos_;
  return pos_ != start;
}

// Takes the longest run of name bytes from the current position and writes `out` only on success.
// On failure the position may already have moved, which does no harm because callers give up at
// once.
bool Parser::ident(std::string& out) {
  const std::size_t start = pos_;
  const int first = peek();
  if (first == '\\') return err("escapes in selectors are not supported", pos_);
  if (first < 0) return err("expected a name", pos_);
  // A digit is a name character but cannot start a name, so `.1a` stops here at the `1`.
  if (!is_name_start(static_cast<unsigned char>(first))) {
    return err(fmt::format("expected a name, got `{}`", syntax::char_at(text_, pos_)), pos_);
  }
  while (!at_end()) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '\\') return err("escapes in selectors are not supported", pos_);
    if (!is_name_char(c)) break;
    ++pos_;
  }
  const std::string_view name = text_.substr(start, pos_ - start);
  // A lone `-` and a hyphen followed by a digit, such as `-1x`, pass the loop above but are not
  // names. `--x` and `-x` are accepted.
  if (name == "-" || (name.size() > 1 && name[0] == '-' && is_digit(static_cast<unsigned char>(name[1])))) {
    return err(fmt::format("invalid name `{}`", name), start);
  }
  out.assign(name);
  return true;
}

// Reads the whole range as compounds joined by combinators, left to right, then turns the result
// round so that matching can start from the last compound. The checks on pseudo-elements wait
// until the end because they depend on which compound is last.
std::optional<Selector> Parser::complex() {
  skip_ws();
  if (at_end()) {
    err("empty selector", pos_);
    return std::nullopt;
  }
  std::vector<Compound> compounds;
  std::vector<Combinator> joins;  // joins[i] joins compounds[i] to compounds[i + 1]
  // The explicit combinator read since the last compound, if any. It must be used up by a
  // following compound before the range ends.
  std::optional<Combinator> pending;
  for (;;) {
    const bool skipped = skip_ws();
    const int c = peek();
    if (c < 0) {
      if (pending) {
        err("selector ends with a combinator", pos_);
        return std::nullopt;
      }
      break;
    }
    if (c == '>' || c == '+' || c == '~') {
      // Rejects a combinator at the start, as in `> a`, and two in a row, as in `a > > b`.
      if (pending || compounds.empty()) {
        err(fmt::format("unexpected combinator `{}`", static_cast<char>(c)), pos_);
        return std::nullopt;
      }
      pending = c == '>' ? Combinator::Child : c == '+' ? Combinator::NextSibling : Combinator::SubsequentSibling;
      ++pos_;
      continue;
    }
    // Two compounds need whitespace or a combinator between them. In `a*` the first compound ends
    // before the `*`, nothing was skipped, and the `*` is reported.
    if (!pending && !skipped && !compounds.empty()) {
      err(fmt::format("unexpected `{}`", syntax::char_at(text_, pos_)), pos_);
      return std::nullopt;
    }
    Compound next;
    // compound() either fails or moves forward by at least one byte, so this loop ends.
    if (!compound(next)) return std::nullopt;
    // With no explicit combinator the whitespace itself is the join, so `a b` gives Descendant
    // while `a > b` gives Child. The first compound has nothing to its left and adds no join.
    if (!compounds.empty()) joins.push_back(pending.value_or(Combinator::Descendant));
    pending.reset();
    compounds.push_back(std::move(next));
  }

  for (std::size_t i = 0; i < compounds.size(); ++i) {
    const auto& simples = compounds[i].simples;
    const auto count = std::count_if(simples.begin(), simples.end(),
                                     [](const Simple& s) { return std::holds_alternative<PseudoElement>(s); });
    // A pseudo-element is accepted only once, as the last part of the last compound. `a::before
    // b`, `a::before:hover` and `a::before::after` all fail here. Single parts keep no offsets, so
    // the error points at the end of the range.
    if (count > 1 || (count == 1 && (i + 1 != compounds.size() ||
                                     !std::holds_alternative<PseudoElement>(simples.back())))) {
      err("generated pseudo-element must terminate the selector", pos_);
      return std::nullopt;
    }
    for (const Simple& s : simples) {
      const Not* negation = std::get_if<Not>(&s);
      if (negation && holds_pseudo_element(*negation)) {
        err("pseudo-elements are not allowed inside :not()", pos_);
        return std::nullopt;
      }
    }
  }

  Selector selector;
  // `compounds` cannot be empty here: the range held a non-blank byte, and the loop either failed
  // on it or stored a compound.
  selector.subject = std::move(compounds.back());
  // Walks leftwards, so the chain starts with the compound nearest the subject. For `a > b c` the
  // subject is `c` and the chain is (Descendant, b), then (Child, a). `i--` in the condition lets
  // the unsigned index reach 0 and stop without wrapping into the body.
  for (std::size_t i = compounds.size() - 1; i-- > 0;) {
    selector.chain.emplace_back(joins[i], std::move(compounds[i]));
  }
  // Runs after the moves above, so it must read from `selector`; the entries in `compounds` have
  // been moved from.
  Counts total = compound_spec(selector.subject);
  for (const auto& [combinator, compound] : selector.chain) total = add(total, compound_spec(compound));
  selector.specificity = pack(total);
  return selector;
}

// Reads an optional type name or `*`, then any number of `#id`, `.class`, `[attribute]` and
// `:pseudo` parts with no whitespace between them. It stops at the first byte that starts none of
// these and leaves it for the caller to judge.
bool Parser::compound(Compound& out) {
  const std::size_t start = pos_;
  const int first = peek();
  // `*` leaves type_name unset, so it adds nothing to the specificity. It still moves the
  // position, which keeps a lone `*` from counting as an empty compound below.
  if (first == '*') {
    ++pos_;
  } else if (first >= 0 && (is_name_start(static_cast<unsigned char>(first)) || first == '\\')) {
    std::string name;
    if (!ident(name)) return false;
    out.type_name = std::move(name);
  }
  if (peek() == '|') return err("namespace selectors are not supported", pos_);
  for (;;) {
    const int c = peek();
    const std::size_t simple_start = pos_;
    if (c == '#' || c == '.') {
      ++pos_;
      std::string name;
      if (!ident(name)) return false;
      if (c == '#') {
        out.simples.emplace_back(Id{std::move(name)});
      } else {
        out.simples.emplace_back(Class{std::move(name)});
      }
    } else if (c == '[') {
      ++pos_;
      if (!attribute(out, simple_start)) return false;
    } else if (c == ':') {
      if (!pseudo(out)) return false;
    } else {
      break;
    }
  }
  // Nothing was consumed, so the byte here cannot start a compound. Without this check complex()
  // would store empty compounds and never move on.
  if (pos_ == start) {
    const std::string got = at_end() ? std::string("end") : fmt::format("`{}`", syntax::char_at(text_, pos_));
    return err(fmt::format("expected a selector, got {}", got), start);
  }
  return true;
}

// Entered with the position just after `[`; `start` is the offset of the `[` itself. The part is
// added to `out` only once the closing `]` has been read.
bool Parser::attribute(Compound& out, std::size_t start) {
  AttrSelector selector;
  skip_ws();
  if (!ident(selector.name)) return false;
  // A `|` directly after the name is a namespace prefix, as in `[a|b]`, unless `=` follows.
  // `[a|=b]` goes on to get its own message below.
  if (peek() == '|' && peek_at(1) != '=') return err("namespace selectors are not supported", pos_);
  skip_ws();
  const int c = peek();
  // `[name]` without an operator: op and value keep the defaults of AttrSelector.
  if (c == ']') {
    ++pos_;
    out.simples.emplace_back(std::move(selector));
    return true;
  }
  if (c == '|' && peek_at(1) == '=') return err("`[attr|=value]` is not supported yet", start);
  if (c == '=') {
    selector.op = AttrOperator::Equals;
    pos_ += 1;
  } else if ((c == '^' || c == '$' || c == '*' || c == '~') && peek_at(1) == '=') {
    selector.op = c == '^'   ? AttrOperator::Prefix
                  : c == '$' ? AttrOperator::Suffix
                  : c == '*' ? AttrOperator::Substring
                             : AttrOperator::Includes;
    pos_ += 2;
  } else {
    return err("expected `]` or an attribute operator", pos_);
  }
  skip_ws();
  const int quote = peek();
  // A quoted value runs up to the same kind of quote, so the other kind may appear inside it, and
  // it may be empty. An unquoted value has to be a name, so `[a=1]` is rejected while `[a="1"]` is
  // accepted.
  if (quote == '"' || quote == '\'') {
    const std::size_t open = pos_;
    ++pos_;
    const std::size_t value_start = pos_;
    for (;;) {
      // The error points at the opening quote, not at the end of the range, where the text simply
      // ran out.
      if (at_end()) return err("unterminated string", open);
      const char b = text_[pos_];
      if (b == '\\') return err("escapes in selectors are not supported", pos_);
      if (b == quote) break;
      ++pos_;
    }
    selector.value.assign(text_.substr(value_start, pos_ - value_start));
    ++pos_;
  } else if (!ident(selector.value)) {
    return false;
  }
  skip_ws();
  const int close = peek();
  // A letter after the value, as in `[a="b" i]`, is a flag. It gets its own message here instead
  // of the plain "expected `]`".
  if (close >= 0 && is_letter(static_cast<unsigned char>(close))) {
    return err("attribute selector flags are not supported yet", pos_);
  }
  if (close != ']') return err("expected `]`", pos_);
  ++pos_;
  out.simples.emplace_back(std::move(selector));
  return true;
}

// Entered at the first colon, whose offset is used for errors about the name as a whole. Names are
// lowered first, so `:HOVER` and `:hover` are the same.
bool Parser::pseudo(Compound& out) {
  const std::size_t colon = pos_;
  ++pos_;
  std::string name;
  if (peek() == ':') {
    ++pos_;
    if (!ident(name)) return false;
    name = lower_ascii(name);
    if (auto element = pseudo_element_named(name)) {
      out.simples.emplace_back(*element);
      return true;
    }
    if (one_of(name, ELEMENTS_NOT_YET)) return err(fmt::format("`::{}` is not supported yet", name), colon);
    return err(fmt::format("unsupported pseudo-element `::{}`", name), colon);
  }
  if (!ident(name)) return false;
  name = lower_ascii(name);
  // The "(" has to follow the name directly. The plain names are compared only after this test, so
  // `:hover(x)` is not taken for `:hover`.
  if (peek() == '(') return functional(out, name, colon);
  for (const auto& [known, kind] : STATE_AND_STRUCTURE) {
    if (name == known) {
      out.simples.emplace_back(PseudoClass{kind, 0, 0});
      return true;
    }
  }
  // The one-colon form, as in `:before`, yields the same PseudoElement as `::before`, and so
  // counts as a type in the specificity.
  if (auto element = pseudo_element_named(name)) {
    out.simples.emplace_back(*element);
    return true;
  }
  // From here on the selector is refused; the tables only decide which message is given.
  if (one_of(name, NEED_ARGUMENT)) return err(fmt::format("`:{}` needs an argument", name), colon);
  if (one_of(name, UNSUPPORTED)) return err(fmt::format("`:{}` is not supported", name), colon);
  if (one_of(name, NOT_YET)) return err(fmt::format("`:{}` is not supported yet", name), colon);
  if (one_of(name, LINE_AND_LETTER)) return err(fmt::format("`::{}` is not supported", name), colon);
  return err(fmt::format("unknown pseudo-class `:{}`", name), colon);
}

// Entered with the position on the "(". It finds the matching ")" first and then hands the text
// between to the handler for the name, so that a handler cannot read past its own argument.
bool Parser::functional(Compound& out, const std::string& name, std::size_t colon) {
  const std::size_t arg_start = pos_ + 1;  // after "("
  std::size_t depth = 1;
  std::size_t close = arg_start;
  // Counts nesting so that the argument of `:not(:not(a))` ends at the last ")" and not at the
  // first.
  for (; close < end_; ++close) {
    if (text_[close] == '(') {
      ++depth;
    } else if (text_[close] == ')' && --depth == 0) {
      break;
    }
  }
  if (close >= end_) return err(fmt::format("unterminated `:{}(`", name), colon);
  if (name == "not") {
    Not negation;
    if (!not_arguments(negation, arg_start, close)) return false;
    out.simples.emplace_back(std::move(negation));
  } else if (name == "nth-child" || name == "nth-last-child") {
    auto nth = parse_nth(text_.substr(arg_start, close - arg_start));
    // parse_nth() knows no offsets, so its error is placed at the start of the argument.
    if (!nth) return err(std::move(nth.error()), arg_start);
    const PseudoKind kind = name == "nth-child" ? PseudoKind::NthChild : PseudoKind::NthLastChild;
    out.simples.emplace_back(PseudoClass{kind, nth->first, nth->second});
  } else if (one_of(name, FUNCTIONS_NOT_YET)) {
    return err(fmt::format("`:{}()` is not supported yet", name), colon);
  } else if (one_of(name, FUNCTIONS_UNSUPPORTED)) {
    return err(fmt::format("`:{}()` is not supported", name), colon);
  } else {
    return err(fmt::format("unknown pseudo-class `:{}()`", name), colon);
  }
  // The handlers work on the range of the argument and leave this position alone, so it is moved
  // past the ")" here.
  pos_ = close + 1;
  return true;
}

// Parses each comma-separated piece with a parser of its own, one level deeper. Any bad piece
// fails the whole `:not()`.
bool Parser::not_arguments(Not& out, std::size_t arg_start, std::size_t arg_end) {
  // Bounds the recursion from compound() through pseudo() and functional() back to here. The
  // outermost parser has depth 0, so MAX_NOT_DEPTH nested levels are accepted and one more is
  // refused.
  if (not_depth_ >= MAX_NOT_DEPTH) {
    return err(fmt::format("`:not()` nested deeper than {} levels", MAX_NOT_DEPTH), arg_start);
  }
  const std::string_view argument = text_.substr(arg_start, arg_end - arg_start);
  for (const auto& piece : style::parse::split_top_level(argument, ',')) {
    // Offsets of pieces count from the start of the argument, so arg_start turns them into offsets
    // in the whole text.
    const std::size_t piece_start = arg_start + piece.offset;
    Parser inner(text_, piece_start, piece_start + piece.text.size(), not_depth_ + 1);
    inner.skip_ws();
    if (inner.at_end()) return err("empty argument to `:not()`", inner.pos());
    Compound compound;
    if (!inner.compound(compound)) {
      // Takes over the inner error as it is. Passing it through err() would add the "; rule
      // dropped" suffix a second time.
      error_ = inner.take_error();
      return false;
    }
    inner.skip_ws();
    // Anything left after one compound, such as the `b` in `:not(a b)`, means a complex argument.
    if (!inner.at_end()) {
      return err("`:not()` takes compound selectors only (complex arguments are not supported yet)", inner.pos());
    }
    out.arguments.push_back(std::move(compound));
  }
  return true;
}

// An optional sign followed by one or more decimal digits, read as a 32-bit integer.
std::optional<std::int32_t> signed_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Rejects a bare sign and anything that is not a digit, inner spaces included.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c); })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checked after every digit, so that a long run of digits cannot overflow the 64-bit value.
    // The limit is 2147483648 because that is still valid with a minus sign; the check after the
    // sign is applied refuses it when positive.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

// One bad selector fails the whole list, and the selectors already parsed are discarded. Error
// offsets count from the start of `text`.
platform::Result<std::vector<Selector>, SelectorError> parse_list(std::string_view text) {
  std::vector<Selector> selectors;
  for (const auto& piece : style::parse::split_top_level(text, ',')) {
    Parser parser(text, piece.offset, piece.offset + piece.text.size(), 0);
    auto selector = parser.complex();
    if (!selector) return platform::unexpected(parser.take_error());
    selectors.push_back(std::move(*selector));
  }
  return selectors;
}

// Counts one compound. A negation adds nothing for itself, only the counts of its most specific
// argument: `.x:not(#a, .b.c)` gives one id for `#a` and one class for `.x`.
Counts compound_spec(const Compound& compound) {
  Counts counts;
  if (compound.type_name) counts.types = 1;
  for (const Simple& s : compound.simples) {
    if (std::holds_alternative<Id>(s)) {
      counts.ids = saturating_add(counts.ids, 1);
    } else if (std::holds_alternative<PseudoElement>(s)) {
      counts.types = saturating_add(counts.types, 1);
    } else if (const Not* negation = std::get_if<Not>(&s)) {
      std::optional<Counts> best;
      for (const Compound& argument : negation->arguments) {
        const Counts c = compound_spec(argument);
        // Arguments are compared by their packed value, so one id outranks any number of classes.
        if (!best || pack(c) >= pack(*best)) best = c;
      }
      if (best) counts = add(counts, *best);
    } else {
      // What is left here is classes, attribute selectors and pseudo-classes, which weigh the
      // same.
      counts.classes = saturating_add(counts.classes, 1);
    }
  }
  return counts;
}

// Gives each count ten bits, ids highest, so that packed values compare like the three counts in
// order. The cap keeps a large count from spilling into its neighbour. `#a .b c` gives 1048576 +
// 1024 + 1 = 1049601.
std::uint32_t pack(const Counts& counts) noexcept {
  constexpr std::uint32_t CAP = 1023;
  return std::min(counts.ids, CAP) << 20 | std::min(counts.classes, CAP) << 10 | std::min(counts.types, CAP);
}

// Turns the argument into the pair (a, b) of `an+b`: `odd` gives (2, 1), `5` gives (0, 5), `-n+3`
// gives (-1, 3) and `3n - 2` gives (3, -2).
platform::Result<std::pair<std::int32_t, std::int32_t>, std::string> parse_nth(std::string_view argument) {
  const std::string_view written = syntax::trim_ascii_ws(argument);
  // The lowered copy is for matching and must stay alive as long as `arg`, which is a view of it.
  // Messages quote `written`, with its case kept.
  const std::string lowered = lower_ascii(written);
  const std::string_view arg = lowered;
  auto invalid = [&] { return platform::unexpected(fmt::format("invalid `:nth-child()` argument `{}`", written)); };

  if (arg.find(" of ") != std::string_view::npos || arg.ends_with(" of")) {
    return platform::unexpected(std::string("`:nth-child(\u2026 of S)` is not supported"));
  }
  // The keywords must be tested before the search for `n`, since `even` contains one.
  if (arg == "even") return std::pair{2, 0};
  if (arg == "odd") return std::pair{2, 1};
  const std::size_t n = arg.find('n');
  if (n == std::string_view::npos) {
    auto b = signed_integer(arg);
    if (!b) return invalid();
    return std::pair{0, *b};
  }
  const std::string_view before = arg.substr(0, n);
  std::int32_t a = 0;
  // The factor may be left out: `n` and `+n` mean 1n, and `-n` means -1n.
  if (before.empty() || before == "+") {
    a = 1;
  } else if (before == "-") {
    a = -1;
  } else if (auto parsed = signed_integer(before)) {
    a = *parsed;
  } else {
    return invalid();
  }
  std::string_view after = syntax::trim_ascii_ws(arg.substr(n + 1));
  if (after.empty()) return std::pair{a, 0};
  // The second number needs a sign, so `2n3` and `2n 3` are invalid.
  if (after[0] != '+' && after[0] != '-') return invalid();
  const bool negative = after[0] == '-';
  const std::string_view digits = syntax::trim_ascii_ws(after.substr(1));
  // Without this check `n+-3` would be accepted, because signed_integer() takes a sign of its own
  // and would read `-3`.
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return invalid();
  // The sign is put back before parsing instead of negating afterwards, so that -2147483648 stays
  // reachable; its digits alone exceed the 32-bit maximum.
  auto b = signed_integer(negative ? "-" + std::string(digits) : std::string(digits));
  if (!b) return invalid();
  return std::pair{a, *b};
}

}  // namespace ulvo::css::selector
