// The stylesheet parser: rule boundaries, at-rules, `@media` nesting and located diagnostics.
#include "ulvo/css/sheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "css/syntax.hpp"
#include "ulvo/style/parse.hpp"

namespace ulvo::css {

namespace {

using style::StyleDiagnostic;
namespace code = style::code;

// Marks "no offset", a value that a real position in the text does not take.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

bool is_name_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Where a prelude scan stopped: at the offset of a ";", "{" or "}" at depth 0, or at the end.
struct PreludeEnd {
  std::size_t at = 0;
  char stop = 0;  // 0 at the end of the range
};

struct BlockEnd {
  std::size_t close = NONE;  // the matching "}", NONE when the range ends first
  // Set once a second "{" is met inside the block. style_rule() refuses such blocks, while
  // at_rule() ignores the flag.
  bool nested = false;
};

class SheetParser {
 public:
  // `source` is kept as a view and must outlive the parser; `text_` is a copy that
  // blank_comments() may overwrite.
  SheetParser(std::string_view source, std::uint8_t mode) : source_(source), text_(source), mode_(mode) {}

  // Comments are blanked first because the scanners after it do not know about them. The results
  // are moved out at the end, so one parser serves one run.
  StyleSheet::Parsed run() {
    blank_comments();
    // Every rule has its own "{": one count spares the rule list its regrowth on a long sheet. The
    // count is only a bound (braces in strings, nested or stray ones), so a sheet of braces alone
    // must not reserve room for a rule per byte.
    constexpr std::size_t kMostRulesReserved = 4096;
    sheet_.rules.reserve(std::min(static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '{')),
                                  kMostRulesReserved));
    rules(0, text_.size());
    return StyleSheet::Parsed{std::move(sheet_), std::move(diagnostics_)};
  }

 private:
  void diag(std::size_t offset, std::uint8_t category, std::string subject, std::string message) {
    StyleDiagnostic d = StyleDiagnostic::make(document::NodeId{0}, std::move(subject), std::move(message));
    d.code = category;
    d.position = position(offset);
    diagnostics_.push_back(std::move(d));
  }

  // `SourcePos::of`, carried on from the last position asked for when the offset lies beyond it,
  // so that many diagnostics on one long line cost one pass over it.
  style::SourcePos position(std::size_t offset) {
    if (offset > source_.size()) offset = source_.size();
    // The cursor only moves forward, so an earlier offset restarts it from the top. This happens,
    // for example, when an unterminated comment near the end was reported before the rules ahead
    // of it.
    if (offset < cursor_offset_) {
      cursor_offset_ = 0;
      cursor_line_ = 1;
      cursor_column_ = 1;
    }
    for (; cursor_offset_ < offset; ++cursor_offset_) {
      const char c = source_[cursor_offset_];
      if (c == '\n') {
        ++cursor_line_;
        // Continuation bytes of UTF-8 have the form 10xxxxxx and are not counted, so a column is a
        // code point: `é` is two bytes but one column. This reads `source_`, since blanking turns
        // such a character into several spaces in `text_`.
        cursor_column_ = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++cursor_column_;
      }
    }
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint32_t>::max();
    return style::SourcePos{static_cast<std::uint32_t>(std::min(cursor_line_, MAX)),
                            static_cast<std::uint32_t>(std::min(cursor_column_, MAX))};
  }

  void blank_comments() {
    std::size_t i = 0;
    const std::size_t n = text_.size();
    while (i < n) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, i + 1);
        i = close == std::string::npos ? n : close + 1;
        continue;
      }
      if (c != '/' || i + 1 >= n || text_[i + 1] != '*') {
        ++i;
        continue;
      }
      const std::size_t close = text_.find("*/", i + 2);
      // An unterminated comment is blanked through to the end of the text.
      std::size_t end = n;
      if (close == std::string::npos) {
        diag(i, code::STRUCTURE, "/*", "unterminated comment");
      } else {
        end = close + 2;
      }
      for (std::size_t k = i; k < end; ++k) {
        if (text_[k] != '\n') text_[k] = ' ';
      }
      i = end;
    }
  }

  // The offset after a string opened at `at`, or `end` when it is not closed before.
  std::size_t skip_string(std::size_t at, std::size_t end) const {
    const char quote = text_[at];
    for (std::size_t k = at + 1; k < end; ++k) {
      if (text_[k] == quote) return k + 1;
    }
    return end;
  }

  // Finds the end of a selector or at-rule prelude. A ";" or brace inside quotes, parentheses or
  // square brackets does not end it, so in `a[b="{"] {` the scan stops at the second "{".
  PreludeEnd scan_prelude(std::size_t from, std::size_t end) const {
    long depth = 0;
    std::size_t i = from;
    while (i < end) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        i = skip_string(i, end);
        continue;
      }
      if (c == '(' || c == '[') {
        ++depth;
      } else if (c == ')' || c == ']') {
        --depth;
      } else if (depth == 0 && (c == ';' || c == '{' || c == '}')) {
        return PreludeEnd{i, c};
      }
      ++i;
    }
    return PreludeEnd{end, 0};
  }

  // `open` must be the offset of a "{", so that the count is at least 1 before the first "}" is
  // met. Braces in strings are not counted.
  BlockEnd scan_block(std::size_t open, std::size_t end) const {
    BlockEnd out;
    std::size_t count = 0;
    std::size_t i = open;
    while (i < end) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        i = skip_string(i, end);
        continue;
      }
      if (c == '{') {
        if (count >= 1) out.nested = true;
        ++count;
      } else if (c == '}') {
        if (--count == 0) {
          out.close = i;
          return out;
        }
      }
      ++i;
    }
    return out;
  }

  // The result is a view into `text_`, which is no longer changed once the comments are blanked.
  // `start`, if given, receives the offset of the first byte kept, for mapping errors back to the
  // sheet.
  std::string_view trimmed(std::size_t from, std::size_t to, std::size_t* start) const {
    std::size_t a = from;
    std::size_t b = to;
    while (a < b && syntax::is_ascii_ws(text_[a])) ++a;
    while (b > a && syntax::is_ascii_ws(text_[b - 1])) --b;
    if (start) *start = a;
    return std::string_view(text_).substr(a, b - a);
  }

  // Handles the top level and, through at_rule(), the body of each accepted `@media`. Every branch
  // moves forward: a style rule starts on a byte other than "}", so even when it stops at a "}"
  // that lies further on.
  void rules(std::size_t from, std::size_t end) {
    std::size_t i = from;
    while (i < end) {
      const char c = text_[i];
      if (syntax::is_ascii_ws(c)) {
        ++i;
      } else if (c == '@') {
        i = at_rule(i, end);
      } else if (c == '}') {
        diag(i, code::STRUCTURE, "}", "unexpected `}`");
        ++i;
      } else {
        i = style_rule(i, end);
      }
    }
  }

  // Returns the offset where the rule loop goes on.
  std::size_t at_rule(std::size_t at, std::size_t end) {
    std::size_t name_end = at + 1;
    while (name_end < end && is_name_byte(text_[name_end])) ++name_end;
    const std::string name = syntax::lower_ascii(std::string_view(text_).substr(at + 1, name_end - at - 1));
    const std::string subject = "@" + name;
    if (name_end >= end) {
      report_at_rule(at, name);
      return end;
    }
    const PreludeEnd prelude = scan_prelude(name_end, end);
    if (prelude.stop != '{') {
      report_at_rule(at, name);
      // A statement such as `@import "x";` ends after its ";", so the rules behind it are still
      // read.
      if (prelude.stop == ';') return prelude.at + 1;
      return prelude.at;  // at the "}" (reported next) or the end
    }
    const BlockEnd block = scan_block(prelude.at, end);
    // If the block is not closed, its body runs to the end of the range and nothing follows it.
    const std::size_t body_end = block.close == NONE ? end : block.close;
    const std::size_t next = block.close == NONE ? end : block.close + 1;
    if (block.close == NONE) diag(prelude.at, code::STRUCTURE, subject, "unterminated block");
    if (name != "media") {
      report_at_rule(at, name);
      return next;
    }
    // The stack holds one query for each `@media` now open, so this also bounds the recursion
    // between rules() and at_rule(). Only the block that is too deep is skipped.
    if (media_stack_.size() >= MAX_MEDIA_NESTING) {
      diag(at, code::MEDIA_NESTING, "@media", "media nesting limit exceeded; block skipped");
      return next;
    }
    // A query that fails to parse drops its whole block, since there is no condition under which
    // its rules could be stored.
    auto query = media::MediaQuery::parse(trimmed(name_end, prelude.at, nullptr));
    if (!query) {
      diag(at, code::MEDIA, "@media", query.error().display());
      return next;
    }
    // The query is on the stack just while the body is parsed, so the rules inside pick it up and
    // those after the block do not. `body_end` leaves out the closing "}", which rules() would
    // otherwise report as stray.
    media_stack_.push_back(std::move(*query));
    rules(prelude.at + 1, body_end);
    media_stack_.pop_back();
    return next;
  }

  void report_at_rule(std::size_t at, const std::string& name) {
    std::string message;
    std::uint8_t category = code::AT_RULE;
    if (name.empty()) {
      category = code::STRUCTURE;
      message = "expected an at-rule name after `@`";
    } else if (name == "media") {
      message = "`@media` is not supported yet; block skipped";
    } else if (name == "import") {
      message = "`@import` is not supported; stylesheets never load resources";
    } else if (name == "font-face") {
      message = "`@font-face` is not supported yet; fonts are registered by the host";
    } else {
      message = fmt::format("unsupported at-rule `@{}`; skipped", name);
    }
    diag(at, category, "@" + name, std::move(message));
  }

  // Parses one rule and returns where the loop goes on. An error in the selector or a nested block
  // drops the whole rule, whereas a bad declaration costs just itself.
  std::size_t style_rule(std::size_t start, std::size_t end) {
    const PreludeEnd prelude = scan_prelude(start, end);
    std::size_t selector_start = start;
    const std::string selector_text(trimmed(start, prelude.at, &selector_start));
    if (prelude.stop != '{') {
      diag(start, code::STRUCTURE, selector_text, "expected `{` after selector");
      if (prelude.stop == ';') return prelude.at + 1;
      return prelude.at;
    }
    const BlockEnd block = scan_block(prelude.at, end);
    const std::size_t body_end = block.close == NONE ? end : block.close;
    const std::size_t next = block.close == NONE ? end : block.close + 1;
    if (block.close == NONE) diag(prelude.at, code::STRUCTURE, selector_text, "unterminated block");
    if (block.nested) {
      diag(prelude.at, code::UNSUPPORTED, selector_text, "nested rules are not supported yet; rule dropped");
      return next;
    }
    auto selectors = selector::parse_list(selector_text);
    if (!selectors) {
      // The selector error counts from the trimmed selector. If `a, .1` starts at offset 10, the
      // error at the `1` has offset 4 and is reported at 14.
      diag(selector_start + selectors.error().offset, code::SELECTOR, selector_text, selectors.error().message);
      return next;
    }
    const std::size_t body_start = prelude.at + 1;
    style::parse::Block parsed = style::parse::block(std::string_view(text_).substr(body_start, body_end - body_start));
    // Errors are reported with offsets shifted from the body to the sheet; the declarations that
    // did parse are kept below.
    for (style::parse::DeclError& e : parsed.errors) {
      diag(body_start + e.offset, static_cast<std::uint8_t>(e.kind), std::move(e.property), std::move(e.message));
    }
    // A rule with no usable declaration is not stored. `media_stack_` is passed without a move
    // because later rules in the same block still need it.
    if (!parsed.declarations.empty()) {
      sheet_.rules.push_back(Rule{std::move(*selectors), std::move(parsed.declarations), media_stack_});
    }
    return next;
  }

  std::string_view source_;
  std::string text_;  // the source with its comments blanked
  // The declaration parser has one mode, 0; the byte is kept for the callers' sake.
  [[maybe_unused]] std::uint8_t mode_;
  StyleSheet sheet_;
  std::vector<StyleDiagnostic> diagnostics_;
  // The queries around the current position, outermost first; empty at the top level.
  std::vector<media::MediaQuery> media_stack_;
  // The line and column below belong to this offset and must change together with it. Both count
  // from 1.
  std::size_t cursor_offset_ = 0;
  std::uint64_t cursor_line_ = 1;
  std::uint64_t cursor_column_ = 1;
};

}  // namespace

StyleSheet::Parsed StyleSheet::parse_mode(std::string_view text, std::uint8_t mode) {
  return SheetParser(text, mode).run();
}

}  // namespace ulvo::css

namespace ulvo::resources {

// Adds one entry to `sheets` and one to `text_lengths`, even when the text had errors, so the two
// grow in step. The diagnostics returned are those of this text alone.
std::vector<style::StyleDiagnostic> HostStyles::append(std::string_view text) {
  css::StyleSheet::Parsed parsed = css::StyleSheet::parse_mode(text, 0);
  sheets.push_back(std::move(parsed.sheet));
  text_lengths.push_back(text.size());
  // A member of a local object is not moved implicitly on return, so without std::move the list
  // would be copied.
  return std::move(parsed.diagnostics);
}

}  // namespace ulvo::resources
