/*
 * Splits the text of a declaration block into checked declarations and applies them to a computed
 * style one at a time. Parsing tries a value out on a scratch style, so a bad declaration is
 * reported with its offset while the rest of the block goes on. A value with var() cannot be tried
 * yet: it is stored with a flag and gets its full check once apply_declaration has substituted it.
 * Both paths end in apply_impl, which in turn calls length_context here for the sizes that
 * relative units need.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "style/parse/svg_step.hpp"
#include "style/text.hpp"
#include "ulvo/style/parse.hpp"

namespace ulvo::style::parse {

namespace {

const ApplyContext EMPTY_CONTEXT{};

bool is_identifier_byte(char c) noexcept {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-';
}

// A CSS-wide keyword that a value may not be, in lower case, or none.
std::optional<std::string_view> css_wide_keyword(std::string_view value) {
  static constexpr std::array<std::string_view, 5> KEYWORDS = {"inherit", "initial", "unset", "revert", "revert-layer"};
  for (const std::string_view k : KEYWORDS) {
    if (text::iequals(value, k)) return k;
  }
  return std::nullopt;
}

}  // namespace

// A piece gets at most one error, from the first check it fails, and does not stop the pieces
// after it. Accepted declarations keep their written order.
Block block(std::string_view block_text) {
  Block out;
  const std::vector<Piece> pieces = split_top_level(block_text, ';');
  // Empty and invalid pieces make no declaration: a block of separators alone must not keep room
  // for one declaration per byte.
  constexpr std::size_t kMostDeclarationsReserved = 256;
  out.declarations.reserve(std::min(pieces.size(), kMostDeclarationsReserved));
  for (const Piece& piece : pieces) {
    const std::string_view trimmed = text::trim(piece.text);
    if (trimmed.empty()) continue;
    // Both pointers lie in the same text, so their difference is the white space cut off the
    // front: a piece at offset 10 reading `  top: 0` reports 12.
    const std::size_t offset = piece.offset + static_cast<std::size_t>(trimmed.data() - piece.text.data());
    auto refuse = [&](std::string property, std::string message, DiagnosticKind kind) {
      out.errors.push_back(DeclError{std::move(property), std::move(message), offset, kind});
    };

    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) {
      refuse(std::string(trimmed), "expected `property: value`", DiagnosticKind::Syntax);
      continue;
    }
    const std::string_view written = text::trim(trimmed.substr(0, colon));
    const std::string_view value = text::trim(trimmed.substr(colon + 1));
    // Custom names keep their case and may have an empty value; other names are lowered because
    // later lookups compare exactly.
    const bool custom_property = written.size() >= 2 && written.starts_with("--");
    std::string name;
    if (custom_property) {
      name = std::string(written);
      if (!custom::is_custom_name(written)) {
        refuse(name, fmt::format("invalid custom property name `{}`", written), DiagnosticKind::Syntax);
        continue;
      }
    } else {
      name = text::lower_ascii(written);
      if (value.empty()) {
        refuse(name, "missing value", DiagnosticKind::InvalidValue);
        continue;
      }
    }
    if (text::icontains(value, "!important")) {
      refuse(name, "`!important` is not supported", DiagnosticKind::Unsupported);
      continue;
    }
    const bool svg_property = svg::style::is_property(name);
    // SVG names skip the function list, here and in apply_declaration; the SVG step judges their
    // values.
    if (!svg_property) {
      if (auto checked = check_functions(value); !checked) {
        refuse(name, std::move(checked.error()), DiagnosticKind::Unsupported);
        continue;
      }
    }
    const bool has_var = custom::find_var(value).has_value();
    if (has_var) {
      if (auto checked = custom::check_var_syntax(value); !checked) {
        refuse(name, std::move(checked.error()), DiagnosticKind::InvalidValue);
        continue;
      }
    }
    if (!custom_property) {
      if (const auto keyword = css_wide_keyword(value)) {
        // Three of the five keywords get through, only for SVG properties and only when written in
        // lower case.
        const bool passes = svg_property && (value == "inherit" || value == "initial" || value == "unset");
        if (!passes) {
          refuse(name, fmt::format("`{}` is not supported yet", *keyword), DiagnosticKind::Unsupported);
          continue;
        }
      }
      if (has_var) {
        if (!is_known_property(name)) {
          refuse(name, "unknown property", DiagnosticKind::UnknownProperty);
          continue;
        }
      } else {
        // A trial run on a throwaway style: the value is parsed as it will be later, and only
        // success lets the declaration through.
        ComputedStyle scratch;
        bool known = true;
        if (auto applied = apply_impl(scratch, name, value, EMPTY_CONTEXT, known); !applied) {
          // The kind is asked for separately because a refused unit rewrite stops apply_impl
          // before its name lookup and leaves `known` true.
          const DiagnosticKind kind =
              is_known_property(name) ? DiagnosticKind::InvalidValue : DiagnosticKind::UnknownProperty;
          refuse(name, std::move(applied.error()), kind);
          continue;
        }
      }
    }
    out.declarations.push_back(Declaration{std::move(name), std::string(value), has_var});
  }
  return out;
}

platform::Result<void, ApplyError> apply_declaration(ComputedStyle& style, const Declaration& declaration,
                                                     const custom::Customs& customs, const ApplyContext& context) {
  bool known = true;
  if (!declaration.has_var) {
    auto applied = apply_impl(style, declaration.name, declaration.value, context, known);
    if (!applied) return platform::unexpected(ApplyError{std::move(applied.error()), DiagnosticKind::InvalidValue});
    return {};
  }
  auto substituted = custom::substitute(declaration.value, customs);
  if (!substituted) {
    return platform::unexpected(ApplyError{std::move(substituted.error()), DiagnosticKind::Substitution});
  }
  if (!svg::style::is_property(declaration.name)) {
    // Substitution can bring in functions that the declaration itself did not show, so the full
    // text is checked again.
    if (auto checked = check_functions(*substituted); !checked) {
      return platform::unexpected(ApplyError{std::move(checked.error()), DiagnosticKind::Unsupported});
    }
  }
  auto applied = apply_impl(style, declaration.name, text::trim(*substituted), context, known);
  if (!applied) return platform::unexpected(ApplyError{std::move(applied.error()), DiagnosticKind::InvalidValue});
  return {};
}

// Runs the dispatcher with an empty value and ignores the outcome: only a failed table lookup
// clears `known`. Names match exactly, so they must come in lower case.
bool is_known_property(std::string_view name) {
  if (svg::style::is_property(name)) return true;
  ComputedStyle scratch;
  bool known = true;
  (void)apply_impl(scratch, name, "", EMPTY_CONTEXT, known);
  return known;
}

platform::Result<void, std::string> check_functions(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = value.find(c, i + 1);
      i = close == std::string_view::npos ? value.size() : close + 1;
      continue;
    }
    if (!is_identifier_byte(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && is_identifier_byte(value[end])) ++end;
    // Only a name directly followed by a bracket is a function; `solid` or `10px` passes without a
    // look at the list.
    if (end < value.size() && value[end] == '(') {
      const std::string name = text::lower_ascii(value.substr(i, end - i));
      static constexpr std::array<std::string_view, 9> ALLOWED = {"rgb", "rgba", "var", "min", "max",
                                                                   "calc", "clamp", "repeat", "minmax"};
      if (std::find(ALLOWED.begin(), ALLOWED.end(), name) == ALLOWED.end()) {
        if (name == "url") return fail("`url()` is not supported; stylesheets never load resources");
        if (name == "env" || name == "hsl" || name == "attr" || name == "hsla") {
          return fail(fmt::format("`{}()` is not supported yet", name));
        }
        return fail(fmt::format("`{}()` is not supported", name));
      }
    }
    // Going on at the bracket, not after its partner, is what gets nested functions checked:
    // `calc(foo(1))` is refused for `foo`.
    i = end;
  }
  return {};
}

// Brackets hold a token together: `1px rgb(0, 0, 0)` gives `1px` and `rgb(0, 0, 0)`. The tokens
// are views, so `text` must outlive them.
std::vector<std::string_view> split_ws_top_level(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::ptrdiff_t depth = 0;
  std::size_t start = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    }
    const bool separator = depth <= 0 && text::is_ascii_ws(c);
    if (separator) {
      if (in_token) tokens.push_back(text.substr(start, i - start));
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      start = i;
    }
  }
  if (in_token) tokens.push_back(text.substr(start));
  return tokens;
}

math::LengthContext length_context(const ComputedStyle& style, std::string_view name, const ApplyContext& context) {
  const bool font_property = name == "font" || name == "font-size";
  // A font size in em counts from the parent's size, since counting from its own would be
  // circular.
  const float em = font_property && context.parent_font_size ? *context.parent_font_size : style.font_size;
  float ch_ratio = 0.5f;
  if (context.fonts != nullptr) {
    std::optional<RegisteredFont> font = context.fonts->matched(style.font_family);
    if (!font) font = context.fonts->matched(FontFamily::Default());
    if (font && font->zero_advance) {
      // The ratio is the width of `0` per em: advance 1200 of 2000 units is 0.6, so ch is 12 at em
      // 20. The lower bound of 1 prevents a division by zero.
      const std::uint16_t per_em = font->zero_advance->units_per_em;
      ch_ratio = static_cast<float>(font->zero_advance->advance) / static_cast<float>(per_em <= 1 ? 1 : per_em);
    }
  }
  float rem = 16;
  if (context.is_root) {
    // On the root, rem is its own font size, except while that size is being set; then it is 16.
    rem = font_property ? 16.0f : style.font_size;
  } else if (context.root_font_size) {
    rem = *context.root_font_size;
  }
  math::LengthContext out;
  out.viewport_width = context.viewport ? context.viewport->first : 100.0f;
  out.viewport_height = context.viewport ? context.viewport->second : 100.0f;
  out.font_size = em;
  out.root_font_size = rem;
  out.ch_width = em * ch_ratio;
  return out;
}

}  // namespace ulvo::style::parse
