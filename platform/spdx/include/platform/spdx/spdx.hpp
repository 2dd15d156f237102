#pragma once
// SPDX licence expressions read in strict mode: operators AND, OR and WITH in capitals only,
// licence identifiers from the SPDX licence list spelled exactly and not deprecated,
// LicenseRef-… and DocumentRef-…:LicenseRef-… user references, exception identifiers from the
// SPDX exception list after WITH, '+' directly after a non-GNU licence identifier, balanced
// parentheses and no empty expression.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/support/result.hpp"

namespace platform::spdx {

// Where and why an expression was refused.
struct ParseError {
  enum class Kind {
    UnknownLicenseId,      // "unknown license id"
    UnknownExceptionId,    // "unknown exception id"
    InvalidCharacters,     // "invalid character(s)"
    UnclosedParens,        // "unclosed parens"
    UnopenedParens,        // "unopened parens"
    EmptyExpression,       // "empty expression"
    PlusAfterWhitespace,   // "`+` must not follow whitespace"
    UnknownTerm,           // "unknown term"
    GnuPlus,               // "a GNU license was followed by a `+`"
    GnuSuffixedPlus,       // ... "even though it ended in `-only` or `-or-later`"
    DeprecatedLicenseId,   // "a deprecated license identifier was used"
    UnexpectedTerm,        // "the term was not expected here"
    Expected,              // names the terms that were expected
  };

  Kind kind = Kind::UnknownTerm;
  std::string text;        // the whole expression
  std::size_t offset = 0;  // first byte of the faulty span
  std::size_t length = 0;  // bytes of the span
  std::string expected;    // Expected: what could have stood there

  std::string_view reason() const;
  // Two lines: the expression, then under it a space for each byte before the span, a caret for
  // each byte of it (a single '-' for an unclosed parenthesis, a single '^' for an unopened one),
  // a space and the reason.
  std::string display() const;
};

Result<void, ParseError> parse_strict(std::string_view expression);

// Lookups in the lists this library carries.
bool is_license_id(std::string_view id);
bool is_deprecated_license_id(std::string_view id);
bool is_exception_id(std::string_view id);

}  // namespace platform::spdx
