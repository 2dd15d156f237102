/*
 * Expands var() references in style values and works out the custom properties of an element.
 * find_var, closing_paren and var_args cut one reference out of a text, and subst puts the pieces
 * together, asking a resolver for the value of each name it meets. resolve_element uses this to
 * build an element's map from its parent's map and its own declarations; substitute then expands
 * ordinary values against such a finished map. Failures travel as message strings, and limits on
 * depth, length and total work keep hostile or runaway nesting bounded.
 */
#include "ulvo/style/custom.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "style/text.hpp"

namespace ulvo::style::custom {

namespace {

// Bytes from 0x80 up count as name bytes, so non-ASCII UTF-8 names are accepted without decoding.
// The parameter is unsigned because a signed char could never reach 0x80.
bool is_name_byte(unsigned char c) noexcept {
  return text::is_ascii_letter(static_cast<char>(c)) || text::is_ascii_digit(static_cast<char>(c)) || c == '-' ||
         c == '_' || c >= 0x80;
}

std::string too_deep() { return fmt::format("`var()` substitution nested deeper than {} levels", MAX_DEPTH); }
std::string too_long() { return fmt::format("`var()` substitution longer than {} bytes", MAX_SUBSTITUTION_BYTES); }

}  // namespace

// Needs at least one byte after the two dashes: `--` alone is rejected, `--x` is accepted.
bool is_custom_name(std::string_view name) noexcept {
  if (name.size() < 3 || name[0] != '-' || name[1] != '-') return false;
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return is_name_byte(static_cast<unsigned char>(c)); });
}

// Returns the offset of the next `var(` in any letter case, provided it does not end a longer
// name: `calc(var(--a))` gives 5, `my-var(--a)` gives nothing. The byte before the view is unknown
// to it, which is harmless for callers that resume after a closing parenthesis, as that is no name
// byte.
std::optional<std::size_t> find_var(std::string_view text) noexcept {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (!text::iequals(text.substr(i, 4), "var(")) continue;
    if (i == 0 || !is_name_byte(static_cast<unsigned char>(text[i - 1]))) return i;
  }
  return std::nullopt;
}

// Takes the text just after `var(` and returns the offset of its matching parenthesis. Inner pairs
// are counted and parentheses within quotes skipped, so `--a, calc(1px))` gives 14, not 13.
platform::Result<std::size_t, std::string> closing_paren(std::string_view after) noexcept {
  std::size_t depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const char c = after[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return fail("unterminated `var(`");
}

platform::Result<VarArgs, std::string> var_args(std::string_view inside) {
  VarArgs args;
  // Only the first comma separates: `--a, 1px, 2px` has the fallback `1px, 2px`. With `--a,` the
  // fallback is present but empty, which differs from having none.
  const std::size_t comma = inside.find(',');
  args.name = text::trim(inside.substr(0, comma));
  if (comma != std::string_view::npos) args.fallback = text::trim(inside.substr(comma + 1));
  if (!is_custom_name(args.name)) {
    return fail(fmt::format("`var()` needs a custom property name like `--x`, got `{}`", args.name));
  }
  return args;
}

// Checks the form of the references, including those in fallbacks, without asking whether the
// names are defined.
platform::Result<void, std::string> check_var_syntax(std::string_view value) {
  // Depth first, over an explicit stack: fallbacks can nest as deep as the text is long.
  struct Frame {
    std::string_view text;
    std::size_t pos;
  };
  std::vector<Frame> stack{{value, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::optional<std::size_t> found = find_var(frame.text.substr(frame.pos));
    if (!found) {
      stack.pop_back();
      continue;
    }
    const std::size_t open = frame.pos + *found + 4;
    const std::string_view after = frame.text.substr(open);
    auto close = closing_paren(after);
    if (!close) return fail(std::move(close.error()));
    auto args = var_args(after.substr(0, *close));
    if (!args) return fail(std::move(args.error()));
    // Must precede the push_back, which may reallocate the stack and leave `frame` dangling. In
    // `var(--a, var(--b)) x` the offset becomes 4 + 13 + 1 = 18, just past the outer reference,
    // and the fallback `var(--b)` gets its own frame.
    frame.pos = open + *close + 1;
    if (args->fallback) stack.push_back({*args->fallback, 0});
  }
  return {};
}

platform::Result<std::string, std::string> subst(std::string_view text, std::size_t depth, const Resolver& resolver) {
  // Beyond the limit, text without any var() is still returned; only a further reference is an
  // error.
  if (depth > MAX_DEPTH) {
    if (find_var(text)) return fail(too_deep());
    return std::string(text);
  }
  std::string out;
  std::string_view rest = text;
  while (true) {
    const std::optional<std::size_t> found = find_var(rest);
    if (!found) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, *found));
    const std::string_view after = rest.substr(*found + 4);
    auto close = closing_paren(after);
    if (!close) return fail(std::move(close.error()));
    auto args = var_args(after.substr(0, *close));
    if (!args) return fail(std::move(args.error()));
    // The resolver must return finished text, since a value is appended without being scanned
    // again. An error ends the substitution even if there is a fallback, which serves undefined
    // names alone.
    Resolved resolved = resolver(args->name, depth);
    switch (resolved.kind) {
      case Resolved::Kind::Error:
        return fail(std::move(resolved.text));
      case Resolved::Kind::Value:
        out.append(resolved.text);
        break;
      case Resolved::Kind::Undefined: {
        if (!args->fallback) return fail(fmt::format("undefined custom property `{}`", args->name));
        auto fallback = subst(*args->fallback, depth + 1, resolver);
        if (!fallback) return fallback;
        out.append(*fallback);
        break;
      }
    }
    // Checked after each reference so that growth stops early; the check after the loop covers the
    // trailing text appended just before the break.
    if (out.size() > MAX_SUBSTITUTION_BYTES) return fail(too_long());
    rest = after.substr(*close + 1);
  }
  if (out.size() > MAX_SUBSTITUTION_BYTES) return fail(too_long());
  return out;
}

platform::Result<std::string, std::string> substitute(std::string_view text, const Customs& customs) {
  // The values in the map are taken as already resolved, so the depth is not needed for the
  // lookup.
  return subst(text, 1, [&](std::string_view name, std::size_t) {
    const auto it = customs.find(name);
    return it == customs.end() ? Resolved::undefined() : Resolved::value(it->second);
  });
}

Customs resolve_element(const Customs& parent,
                        const std::vector<std::pair<std::string_view, std::string_view>>& declarations,
                        const Report& report) {
  // The element's own values by name, the highest ranked winning, in order of first appearance.
  std::vector<std::pair<std::string_view, std::string_view>> local;
  std::map<std::string_view, std::size_t> index;
  for (const auto& [name, value] : declarations) {
    // A repeated name keeps its first position but takes the later value, so declarations must
    // come in ascending rank.
    const auto [it, inserted] = index.emplace(name, local.size());
    if (inserted) {
      local.emplace_back(name, value);
    } else {
      local[it->second].second = value;
    }
  }

  std::vector<std::string_view> in_progress;
  std::size_t work = 0;
  // Declared before it is assigned because the lambda captures it by reference and passes itself
  // back to subst.
  Resolver resolve_raw;
  resolve_raw = [&](std::string_view name, std::size_t depth) -> Resolved {
    const auto it = index.find(name);
    // Names the element does not declare come from the parent map, whose values are used as they
    // are. A declared name never falls back to the parent, so `--a: var(--a)` is a cycle and does
    // not read the inherited `--a`.
    if (it == index.end()) {
      const auto inherited = parent.find(name);
      return inherited == parent.end() ? Resolved::undefined() : Resolved::value(inherited->second);
    }
    if (std::find(in_progress.begin(), in_progress.end(), name) != in_progress.end()) {
      return Resolved::error(fmt::format("cyclic reference through `{}`", name));
    }
    const std::string_view raw = local[it->second].second;
    // Local values are expanded anew at each reference, so a chain in which each property names
    // the next one twice doubles at every step; 20 steps make about a million expansions. Counting
    // the raw bytes bounds this, where the depth limit alone would not.
    work += raw.size();
    if (work > MAX_ELEMENT_WORK_BYTES) return Resolved::error("`var()` substitution needs too much work");
    in_progress.push_back(name);
    auto value = subst(raw, depth + 1, resolve_raw);
    in_progress.pop_back();
    return value ? Resolved::value(std::move(*value)) : Resolved::error(std::move(value.error()));
  };

  Customs result = parent;
  for (const auto& [name, raw] : local) {
    // Starts the chain with the property itself, so that a direct reference to itself is found.
    // The work total is not reset, so once it passes the limit the remaining properties fail too.
    in_progress.assign(1, name);
    work += raw.size();
    auto value = work > MAX_ELEMENT_WORK_BYTES
                     ? platform::Result<std::string, std::string>(fail("`var()` substitution needs too much work"))
                     : subst(raw, 1, resolve_raw);
    if (value) {
      result.insert_or_assign(std::string(name), std::move(*value));
    } else {
      // A failed property is removed, not left at the parent's value, so substitute later sees it
      // as undefined and may use a fallback. The find is needed to erase through an iterator by a
      // string_view key.
      const auto it = result.find(name);
      if (it != result.end()) result.erase(it);
      report(name, value.error());
    }
  }
  return result;
}

}  // namespace ulvo::style::custom
