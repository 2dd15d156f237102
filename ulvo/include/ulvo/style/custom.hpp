#pragma once
// Custom properties: `--name` declarations and `var(--name, fallback)` references, resolved per
// element into plain text. Nothing here parses the substituted text; the property that
// receives it does.
//
// Substitution nests at most four levels. Its result is bounded: a substitution whose text
// grows beyond 65536 bytes fails with "`var()` substitution longer than 65536 bytes", and the
// custom properties of one element may together make substitution scan at most 4194304 bytes
// of text ("`var()` substitution needs too much work"), so that references multiplying at every
// level cannot exhaust memory or time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/result.hpp"

namespace ulvo::style::custom {

// The resolved custom properties of one element: names exactly as written, values free of
// references. Made once and shared between elements.
using Customs = std::map<std::string, std::string, std::less<>>;

constexpr std::size_t MAX_DEPTH = 4;
constexpr std::size_t MAX_SUBSTITUTION_BYTES = 65536;
constexpr std::size_t MAX_ELEMENT_WORK_BYTES = 4194304;

// At least three bytes, "--" first, then ASCII letters and digits, "-", "_" and non-ASCII bytes.
bool is_custom_name(std::string_view name) noexcept;

// The byte offset of the first `var(` (ASCII case-insensitive) that does not directly follow an
// ASCII letter or digit, "-", "_" or a non-ASCII byte.
std::optional<std::size_t> find_var(std::string_view text) noexcept;

// The offset of the parenthesis that closes a reference, in the text that follows `var(`
// (nested parentheses counted, quoted runs skipped), or "unterminated `var(`".
platform::Result<std::size_t, std::string> closing_paren(std::string_view after) noexcept;

struct VarArgs {
  std::string_view name;                    // trimmed
  std::optional<std::string_view> fallback;  // trimmed; may be empty
};
// Splits the text between `var(` and its closing parenthesis at the first comma.
platform::Result<VarArgs, std::string> var_args(std::string_view inside);

// Checks every reference of a value, fallbacks recursively, without resolving anything.
platform::Result<void, std::string> check_var_syntax(std::string_view value);

// What a resolver answers for one name: its value, undefined, or an error message.
struct Resolved {
  enum class Kind : std::uint8_t { Value, Undefined, Error };
  Kind kind = Kind::Undefined;
  std::string text;  // the value or the message

  static Resolved value(std::string text) { return Resolved{Kind::Value, std::move(text)}; }
  static Resolved undefined() { return Resolved{}; }
  static Resolved error(std::string message) { return Resolved{Kind::Error, std::move(message)}; }
};
using Resolver = std::function<Resolved(std::string_view name, std::size_t depth)>;

// Replaces every reference of `text` by what the resolver gives for its name, or an undefined
// name by its fallback substituted at depth + 1. Callers start at depth 1.
platform::Result<std::string, std::string> subst(std::string_view text, std::size_t depth, const Resolver& resolver);

// `subst` at depth 1, looking names up in `customs`.
platform::Result<std::string, std::string> substitute(std::string_view text, const Customs& customs);

// The element's custom properties: the parent's, overridden by the element's own declarations
// (given lowest ranked first), each substituted against the element's other declarations and
// the parent's values. A name whose substitution fails (cycles included) is reported once and
// left undefined, also when the parent defines it.
using Report = std::function<void(std::string_view name, std::string_view message)>;
Customs resolve_element(const Customs& parent, const std::vector<std::pair<std::string_view, std::string_view>>& declarations,
                        const Report& report);

}  // namespace ulvo::style::custom
