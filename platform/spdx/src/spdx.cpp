#include "platform/spdx/spdx.hpp"

#include <algorithm>
#include <optional>

#include "lists.hpp"

namespace platform::spdx {

namespace {

using Kind = ParseError::Kind;

constexpr std::string_view kLicenseRef = "LicenseRef-";
constexpr std::string_view kDocumentRef = "DocumentRef-";
constexpr std::string_view kExpectedLicense = "expected a license identifier, a license reference or `(`";
constexpr std::string_view kExpectedException = "expected an exception identifier";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_idchar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
// The colon counts as part of a word so that `DocumentRef-a:LicenseRef-b` arrives as one token,
// which is_user_reference() then splits.
bool is_wordchar(char c) { return is_idchar(c) || c == ':'; }

// Binary search comparing bytes, so case matters and the table must stay sorted. Deprecated
// entries are found as well; a caller that must refuse them checks the flag.
const lists::LicenseEntry* find_license(std::string_view id) {
  const auto* end = lists::kLicenses + lists::kLicenseCount;
  const auto* it = std::lower_bound(lists::kLicenses, end, id,
                                    [](const lists::LicenseEntry& e, std::string_view key) { return e.id < key; });
  return it != end && it->id == id ? it : nullptr;
}

// An idstring: one or more of letters, digits, '.' and '-'.
bool is_idstring(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_idchar);
}

bool is_user_reference(std::string_view word) {
  if (word.starts_with(kLicenseRef)) return is_idstring(word.substr(kLicenseRef.size()));
  if (!word.starts_with(kDocumentRef)) return false;
  const auto colon = word.find(':');
  if (colon == std::string_view::npos) return false;
  const auto license = word.substr(colon + 1);
  // In `DocumentRef-a:LicenseRef-b` the colon is at 13 and the prefix takes 12 bytes, which leaves
  // the one byte `a` as the document part. A second colon would fall into the licence part, where
  // is_idstring() refuses it.
  return is_idstring(word.substr(kDocumentRef.size(), colon - kDocumentRef.size())) && license.starts_with(kLicenseRef) &&
         is_idstring(license.substr(kLicenseRef.size()));
}

bool is_gnu(std::string_view id) {
  return id.starts_with("GPL-") || id.starts_with("LGPL-") || id.starts_with("AGPL-") || id.starts_with("GFDL-");
}

struct Token {
  enum class Type { End, Open, Close, Plus, Word, Invalid } type = Type::End;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool attached = false;  // Plus: directly after the previous token, no white space between
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<void, ParseError> run() {
    // Tested before expression(), which would report the missing term as Kind::Expected instead.
    // Text of nothing but white space ends here too, with all of it as the span.
    if (auto t = peek(); t.type == Token::Type::End) return fail(Kind::EmptyExpression, 0, text_.size());
    if (auto e = expression(); !e) return e;
    const Token t = peek();
    if (t.type == Token::Type::End) return {};
    // group() consumes each `)` that has a partner, so one left over here was never opened.
    if (t.type == Token::Type::Close) return fail(Kind::UnopenedParens, t.offset, 1);
    return trailing(t);
  }

 private:
  std::string_view word(const Token& t) const { return text_.substr(t.offset, t.length); }

  // Skips white space, reads one token and leaves `pos` just behind it. At the end of the text it
  // returns End with length 0 and the text's size as offset, however often it is called.
  Token lex(std::size_t& pos) const {
    const std::size_t before = pos;
    while (pos < text_.size() && is_space(text_[pos])) ++pos;
    Token t;
    t.offset = pos;
    if (pos == text_.size()) return t;
    const char c = text_[pos];
    if (c == '(' || c == ')' || c == '+') {
      t.type = c == '(' ? Token::Type::Open : c == ')' ? Token::Type::Close : Token::Type::Plus;
      t.length = 1;
      // `pos == before` means that no white space was skipped. In `MIT+` the plus is found at 3,
      // where lexing began; in `MIT +` lexing begins at 3 but the plus is at 4.
      t.attached = pos == before && pos > 0;
      ++pos;
      return t;
    }
    const bool wordlike = is_wordchar(c);
    t.type = wordlike ? Token::Type::Word : Token::Type::Invalid;
    while (pos < text_.size()) {
      const char d = text_[pos];
      // An invalid run stops only at white space or a byte that can start another token, so
      // adjacent bad bytes share one span, such as the two UTF-8 bytes of `ü`.
      if (wordlike ? !is_wordchar(d) : (is_wordchar(d) || is_space(d) || d == '(' || d == ')' || d == '+')) break;
      ++pos;
    }
    t.length = pos - t.offset;
    return t;
  }

  // Lexes from a copy of pos_, so the following next() returns the same token.
  Token peek() const {
    std::size_t pos = pos_;
    return lex(pos);
  }
  Token next() { return lex(pos_); }

  bool is_operator(const Token& t, std::string_view op) const { return t.type == Token::Type::Word && word(t) == op; }

  // Copies the text into the error, which may therefore outlive the string being parsed.
  unexpected<ParseError> fail(Kind kind, std::size_t offset, std::size_t length, std::string_view expected = {}) const {
    return unexpected(ParseError{kind, std::string(text_), offset, length, std::string(expected)});
  }

  // A token where an operator, a closing parenthesis or the end should have been.
  unexpected<ParseError> trailing(const Token& t) const {
    if (t.type == Token::Type::Invalid) return fail(Kind::InvalidCharacters, t.offset, t.length);
    if (t.type == Token::Type::Plus) return fail(Kind::PlusAfterWhitespace, t.offset, 1);
    if (t.type == Token::Type::Word) {
      const auto w = word(t);
      // A known word in the wrong place is unexpected, any other is unknown: `MIT Zlib` against
      // `MIT or Zlib`. Deprecated identifiers count as known.
      if (!find_license(w) && !is_user_reference(w) && !is_exception_id(w) && w != "AND" && w != "OR" && w != "WITH") {
        return fail(Kind::UnknownTerm, t.offset, t.length);
      }
    }
    return fail(Kind::UnexpectedTerm, t.offset, t.length);
  }

  // OR binds more loosely than AND because each operand is a whole conjunction: `MIT OR Apache-2.0
  // AND Zlib` is read as MIT, then `Apache-2.0 AND Zlib`. The first token that is not OR stays
  // unread for run() or group() to judge.
  Result<void, ParseError> expression() {
    if (auto e = conjunction(); !e) return e;
    while (is_operator(peek(), "OR")) {
      next();
      if (auto e = conjunction(); !e) return e;
    }
    return {};
  }

  Result<void, ParseError> conjunction() {
    if (auto e = term(); !e) return e;
    while (is_operator(peek(), "AND")) {
      next();
      if (auto e = term(); !e) return e;
    }
    return {};
  }

  // A licence, possibly WITH an exception, or a parenthesised expression.
  Result<void, ParseError> term() {
    const Token t = next();
    switch (t.type) {
      case Token::Type::End: return fail(Kind::Expected, t.offset, 0, kExpectedLicense);
      case Token::Type::Invalid: return fail(Kind::InvalidCharacters, t.offset, t.length);
      case Token::Type::Plus: return fail(Kind::UnexpectedTerm, t.offset, 1);
      case Token::Type::Close:
        // Inside a group, as in `(MIT AND )`, the parenthesis does have a partner and merely comes
        // too early.
        return depth_ == 0 ? fail(Kind::UnopenedParens, t.offset, 1) : fail(Kind::UnexpectedTerm, t.offset, 1);
      case Token::Type::Open: return group(t);
      case Token::Type::Word: break;
    }
    if (auto e = license(t); !e) return e;
    // license() has already consumed an attached '+', so `Apache-2.0+ WITH LLVM-exception` passes.
    // A group has returned above, so WITH after its `)` is left unread and refused by trailing().
    if (!is_operator(peek(), "WITH")) return {};
    next();
    const Token x = next();
    if (x.type == Token::Type::End) return fail(Kind::Expected, x.offset, 0, kExpectedException);
    if (x.type == Token::Type::Invalid) return fail(Kind::InvalidCharacters, x.offset, x.length);
    if (x.type != Token::Type::Word) return fail(Kind::UnexpectedTerm, x.offset, x.length);
    if (!is_exception_id(word(x))) return fail(Kind::UnknownExceptionId, x.offset, x.length);
    return {};
  }

  Result<void, ParseError> group(const Token& open) {
    if (peek().type == Token::Type::Close) {
      const Token close = next();
      // The span runs from one parenthesis to the other, including white space between them: 2
      // bytes for `()`, 3 for `( )`.
      return fail(Kind::EmptyExpression, open.offset, close.offset + 1 - open.offset);
    }
    // Lets term() tell an early `)` from an unopened one. A failure leaves the count raised, which
    // does no harm because the error ends the parse.
    ++depth_;
    if (auto e = expression(); !e) return e;
    --depth_;
    const Token t = next();
    if (t.type == Token::Type::Close) return {};
    if (t.type == Token::Type::End) return fail(Kind::UnclosedParens, open.offset, 1);
    return trailing(t);
  }

  // A licence identifier (with an optional '+') or a user reference.
  Result<void, ParseError> license(const Token& t) {
    const auto w = word(t);
    // Refused before the lookup, so that `AND MIT` reports a misplaced term and not an unknown
    // licence.
    if (w == "AND" || w == "OR" || w == "WITH") return fail(Kind::UnexpectedTerm, t.offset, t.length);
    if (is_user_reference(w)) return {};
    const auto* entry = find_license(w);
    if (!entry) return fail(Kind::UnknownLicenseId, t.offset, t.length);
    const Token plus = peek();
    const bool has_plus = plus.type == Token::Type::Plus && plus.attached;
    // Comes before the deprecation test, so `GPL-2.0+` is reported for its plus although GPL-2.0
    // is deprecated as well. The span includes the plus: 7 + 1 = 8 bytes.
    if (has_plus && is_gnu(w)) {
      const bool suffixed = w.ends_with("-only") || w.ends_with("-or-later");
      return fail(suffixed ? Kind::GnuSuffixedPlus : Kind::GnuPlus, t.offset, t.length + 1);
    }
    if (entry->deprecated) return fail(Kind::DeprecatedLicenseId, t.offset, t.length + (has_plus ? 1 : 0));
    // The plus was only peeked at; left unread, it would be refused as a trailing token.
    if (has_plus) next();
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  unsigned depth_ = 0;
};

}  // namespace

std::string_view ParseError::reason() const {
  switch (kind) {
    case Kind::UnknownLicenseId: return "unknown license id";
    case Kind::UnknownExceptionId: return "unknown exception id";
    case Kind::InvalidCharacters: return "invalid character(s)";
    case Kind::UnclosedParens: return "unclosed parens";
    case Kind::UnopenedParens: return "unopened parens";
    case Kind::EmptyExpression: return "empty expression";
    case Kind::PlusAfterWhitespace: return "`+` must not follow whitespace";
    case Kind::UnknownTerm: return "unknown term";
    case Kind::GnuPlus: return "a GNU license was followed by a `+`";
    case Kind::GnuSuffixedPlus:
      return "a GNU license was followed by a `+` even though it ended in `-only` or `-or-later`";
    case Kind::DeprecatedLicenseId: return "a deprecated license identifier was used";
    case Kind::UnexpectedTerm: return "the term was not expected here";
    // This view points into the error's own string, so it must not outlive the ParseError.
    case Kind::Expected: return expected;
  }
  return {};
}

std::string ParseError::display() const {
  std::string out = text;
  out += '\n';
  out.append(offset, ' ');
  if (kind == Kind::UnclosedParens) {
    out += '-';
  } else if (kind == Kind::UnopenedParens) {
    out += '^';
  } else {
    // Spans at the end of the text and in an empty expression have length 0 and still get one
    // caret.
    out.append(std::max<std::size_t>(length, 1), '^');
  }
  out += ' ';
  out += reason();
  return out;
}

Result<void, ParseError> parse_strict(std::string_view expression) {
  return Parser(expression).run();
}

bool is_license_id(std::string_view id) {
  const auto* entry = find_license(id);
  return entry && !entry->deprecated;
}

bool is_deprecated_license_id(std::string_view id) {
  const auto* entry = find_license(id);
  return entry && entry->deprecated;
}

bool is_exception_id(std::string_view id) {
  // The search relies on kExceptions being sorted by bytes.
  return std::binary_search(lists::kExceptions, lists::kExceptions + lists::kExceptionCount, id);
}

}  // namespace platform::spdx
