/*
 * Reads semantic versions and version requirements from text, prints them in canonical form,
 * orders versions and decides whether a version satisfies a requirement. The parsing helpers share
 * one cursor, a string_view taken by reference: on success each drops what it read from the front,
 * so they must be called in the order of the text. A Pos travels beside the cursor and puts the
 * name of the part into the error message. A requirement is a list of comparators that must hold
 * together, and both matching and ordering lean on compare_prerelease.
 */
#include "platform/semver/semver.hpp"

#include <fmt/format.h>

namespace platform::semver {

namespace {

enum class Pos { Major, Minor, Patch, Pre, Build };

const char* pos_name(Pos p) {
  switch (p) {
    case Pos::Major: return "major version number";
    case Pos::Minor: return "minor version number";
    case Pos::Patch: return "patch version number";
    case Pos::Pre: return "pre-release identifier";
    case Pos::Build: return "build metadata";
  }
  return "";
}

// The character at the start of `text`, shown between single quotes (a whole UTF-8 sequence
// when there is one; control characters escaped).
std::string char_at(std::string_view text) {
  // The text must not be empty; callers test for that first.
  auto b0 = static_cast<unsigned char>(text[0]);
  // The lead byte alone gives the length: 0xC3 & 0xE0 is 0xC0, so two bytes. A stray continuation
  // byte such as 0xA9 fits no pattern and counts as one.
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  if (len > text.size()) len = 1;
  if (len == 1) {
    if (b0 == '\'') return "'\\''";
    if (b0 == '\\') return "'\\\\'";
    if (b0 == '\t') return "'\\t'";
    if (b0 == '\n') return "'\\n'";
    if (b0 == '\r') return "'\\r'";
    if (b0 < 0x20 || b0 >= 0x7F) return fmt::format("'\\u{{{:x}}}'", b0);
  }
  return fmt::format("'{}'", text.substr(0, len));
}

Error unexpected_end(Pos p) { return {fmt::format("unexpected end of input while parsing {}", pos_name(p))}; }
Error unexpected_char(Pos p, std::string_view at) {
  return {fmt::format("unexpected character {} while parsing {}", char_at(at), pos_name(p))};
}
Error unexpected_after(Pos p, std::string_view at) {
  return {fmt::format("unexpected character {} after {}", char_at(at), pos_name(p))};
}
Error leading_zero(Pos p) { return {fmt::format("invalid leading zero in {}", pos_name(p))}; }
Error overflow(Pos p) { return {fmt::format("value of {} exceeds u64::MAX", pos_name(p))}; }
Error empty_segment(Pos p) { return {fmt::format("empty identifier segment in {}", pos_name(p))}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier without leading zeros; advances `text`.
Result<std::uint64_t, Error> number(std::string_view& text, Pos pos) {
  std::size_t i = 0;
  std::uint64_t value = 0;
  while (i < text.size() && is_digit(text[i])) {
    // Tested on the second digit, so "0" alone passes, "01" fails, and "0.1" stops at the dot with
    // value 0.
    if (i == 1 && text[0] == '0') return unexpected(leading_zero(pos));
    auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Checked before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, a next digit 5 gives the limit 1844674407370955161 and passes, while 6
    // gives 1844674407370955160 and fails.
    if (value > (UINT64_MAX - digit) / 10) return unexpected(overflow(pos));
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0) {
    if (text.empty()) return unexpected(unexpected_end(pos));
    return unexpected(unexpected_char(pos, text));
  }
  text.remove_prefix(i);
  return value;
}

// pos names the part just read, so a wrong character is reported as coming after it, while the end
// of the text counts as that part being unfinished: "1.2" ends while parsing the minor version
// number.
Result<void, Error> dot(std::string_view& text, Pos pos) {
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    return {};
  }
  if (text.empty()) return unexpected(unexpected_end(pos));
  return unexpected(unexpected_after(pos, text));
}

// Dot-separated identifiers of [0-9A-Za-z-]; pre-release numbers may not have leading zeros.
Result<std::string, Error> identifiers(std::string_view& text, Pos pos) {
  std::size_t i = 0;
  std::size_t segment_start = 0;
  for (;;) {
    while (i < text.size() && is_ident_char(text[i])) ++i;
    std::string_view segment = text.substr(segment_start, i - segment_start);
    // Catches an empty list, "a..b" and a trailing dot, and also a first character outside the
    // allowed set, because the scan above then stops at once.
    if (segment.empty()) return unexpected(empty_segment(pos));
    // A lone "0" is fine and so is "0a", which is text; "01" is refused. Build metadata skips this
    // test, so "001" is kept there.
    if (pos == Pos::Pre && segment.size() > 1 && segment[0] == '0') {
      bool numeric = true;
      for (char c : segment) numeric = numeric && is_digit(c);
      if (numeric) return unexpected(leading_zero(pos));
    }
    if (i < text.size() && text[i] == '.') {
      ++i;
      segment_start = i;
      continue;
    }
    break;
  }
  std::string out(text.substr(0, i));
  text.remove_prefix(i);
  return out;
}

bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

void trim_blanks(std::string_view& text) {
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
}

// One comparator; advances `text` past it and the blanks after it, and reports the position of
// its last part.
Result<Comparator, Error> comparator(std::string_view& text, Pos& pos) {
  Comparator c;
  bool default_op = true;
  auto take = [&](std::string_view op, Op value) {
    if (text.substr(0, op.size()) == op) {
      text.remove_prefix(op.size());
      c.op = value;
      default_op = false;
      return true;
    }
    return false;
  };
  // Two-character operators come first: were ">" tried before ">=", ">=1" would leave "=1" and
  // fail as a number. The chain stops at the first hit, and with no hit c.op keeps its default.
  take(">=", Op::GreaterEq) || take("<=", Op::LessEq) || take(">", Op::Greater) || take("<", Op::Less) ||
      take("=", Op::Exact) || take("~", Op::Tilde) || take("^", Op::Caret);
  trim_blanks(text);

  pos = Pos::Major;
  auto major = number(text, pos);
  if (!major) return unexpected(major.error());
  c.major = *major;

  bool wildcard = false;
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    pos = Pos::Minor;
    if (!text.empty() && is_wildcard(text[0])) {
      text.remove_prefix(1);
      wildcard = true;
      // An operator that was written wins over the wildcard: ">=1.*" keeps GreaterEq with no
      // minor, the same as ">=1".
      if (default_op) c.op = Op::Wildcard;
    } else {
      auto minor = number(text, pos);
      if (!minor) return unexpected(minor.error());
      c.minor = *minor;
    }
  }
  // A dot can remain here only after a minor part was read, so a patch is never set without a
  // minor. After a wildcard only another wildcard may follow: "1.*.*" passes, "1.*.3" does not.
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    pos = Pos::Patch;
    if (!text.empty() && is_wildcard(text[0])) {
      text.remove_prefix(1);
      if (default_op) c.op = Op::Wildcard;
    } else if (wildcard) {
      return unexpected(Error{"unexpected character after wildcard in version requirement"});
    } else {
      auto patch = number(text, pos);
      if (!patch) return unexpected(patch.error());
      c.patch = *patch;
    }
  }
  // A pre-release needs the full triple. For "1.2-rc" the hyphen stays in text and
  // VersionReq::parse reports it.
  if (c.patch && !text.empty() && text[0] == '-') {
    text.remove_prefix(1);
    pos = Pos::Pre;
    auto pre = identifiers(text, pos);
    if (!pre) return unexpected(pre.error());
    c.pre = std::move(*pre);
  }
  if (c.patch && !text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    pos = Pos::Build;
    auto build = identifiers(text, pos);  // accepted and dropped: it takes no part in matching
    if (!build) return unexpected(build.error());
  }
  trim_blanks(text);
  return c;
}

bool exact(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return false;
  return v.pre == c.pre;
}

// A comparator with missing parts stands for its whole range, and a version inside that range is
// not greater: ">1.2" refuses 1.2.9 and accepts 1.3.0.
bool greater(const Comparator& c, const Version& v) {
  if (v.major != c.major) return v.major > c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor > *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch > *c.patch;
  return compare_prerelease(v.pre, c.pre) > 0;
}

bool less(const Comparator& c, const Version& v) {
  if (v.major != c.major) return v.major < c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor < *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch < *c.patch;
  return compare_prerelease(v.pre, c.pre) < 0;
}

// Major and minor are fixed where given and the patch may grow: "~1.2.3" accepts 1.2.9 but not
// 1.3.0. The pre-release decides only when the patch is equal or not given.
bool tilde(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
  return compare_prerelease(v.pre, c.pre) >= 0;
}

// The leftmost non-zero part must stay the same and what follows may grow: "^1.2.3" accepts 1.9.0,
// "^0.2.3" accepts 0.2.9 but not 0.3.0, and "^0.0.3" accepts 0.0.3 but not 0.0.4. "^1" returns
// before pre-releases are looked at; VersionReq::matches filters those.
bool caret(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (!c.minor) return true;
  std::uint64_t minor = *c.minor;
  if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
  std::uint64_t patch = *c.patch;
  if (c.major > 0) {
    if (v.minor != minor) return v.minor > minor;
    if (v.patch != patch) return v.patch > patch;
  } else if (minor > 0) {
    if (v.minor != minor) return false;
    if (v.patch != patch) return v.patch > patch;
  } else if (v.minor != minor || v.patch != patch) {
    return false;
  }
  return compare_prerelease(v.pre, c.pre) >= 0;
}

// Splits dotted identifiers one at a time.
struct Segments {
  std::string_view rest;
  // Needed because the last segment leaves rest unchanged; without the flag next would return it
  // for ever.
  bool done = false;
  std::optional<std::string_view> next() {
    if (done) return std::nullopt;
    auto at = rest.find('.');
    std::string_view seg = rest.substr(0, at);
    if (at == std::string_view::npos) {
      done = true;
    } else {
      rest.remove_prefix(at + 1);
    }
    return seg;
  }
};

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

std::strong_ordering cmp_text(std::string_view a, std::string_view b) {
  int r = a.compare(b);
  return r < 0 ? std::strong_ordering::less : r > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

Result<Version, Error> Version::parse(std::string_view text) {
  if (text.empty()) return unexpected(Error{"empty string, expected a semantic version"});
  Version v;
  Pos pos = Pos::Major;
  auto major = number(text, pos);
  if (!major) return unexpected(major.error());
  if (auto d = dot(text, pos); !d) return unexpected(d.error());
  pos = Pos::Minor;
  auto minor = number(text, pos);
  if (!minor) return unexpected(minor.error());
  if (auto d = dot(text, pos); !d) return unexpected(d.error());
  pos = Pos::Patch;
  auto patch = number(text, pos);
  if (!patch) return unexpected(patch.error());
  v.major = *major, v.minor = *minor, v.patch = *patch;
  if (!text.empty() && text[0] == '-') {
    text.remove_prefix(1);
    pos = Pos::Pre;
    auto pre = identifiers(text, pos);
    if (!pre) return unexpected(pre.error());
    v.pre = std::move(*pre);
  }
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    pos = Pos::Build;
    auto build = identifiers(text, pos);
    if (!build) return unexpected(build.error());
    v.build = std::move(*build);
  }
  // The whole text must be used up; pos still names the last part read, so "1.2.3 " is reported as
  // a space after the patch.
  if (!text.empty()) return unexpected(unexpected_after(pos, text));
  return v;
}

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// Having no pre-release ranks highest: 1.0.0-rc.1 comes before 1.0.0. Otherwise segments are
// compared pairwise, numbers below text, and when one list is the start of the other, the shorter
// comes first.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  Segments left{a}, right{b};
  while (auto l = left.next()) {
    auto r = right.next();
    if (!r) return std::strong_ordering::greater;
    bool ln = all_digits(*l), rn = all_digits(*r);
    if (ln && !rn) return std::strong_ordering::less;
    if (!ln && rn) return std::strong_ordering::greater;
    // More digits means a larger number because parsing refuses leading zeros: "2" comes before
    // "11" by length 1 against 2. Nothing is converted to an integer, so long numbers cannot
    // overflow.
    auto order = ln ? (l->size() <=> r->size()) : std::strong_ordering::equal;
    if (order == 0) order = cmp_text(*l, *r);
    if (order != 0) return order;
  }
  return right.next() ? std::strong_ordering::less : std::strong_ordering::equal;
}

// Here an empty string ranks lowest, the reverse of compare_prerelease.
std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  Segments left{a}, right{b};
  while (auto l = left.next()) {
    auto r = right.next();
    if (!r) return std::strong_ordering::greater;
    bool ln = all_digits(*l), rn = all_digits(*r);
    if (ln && !rn) return std::strong_ordering::less;
    if (!ln && rn) return std::strong_ordering::greater;
    std::strong_ordering order = std::strong_ordering::equal;
    if (ln) {
      // Numerically, then the form with fewer leading zeros first: 0 < 00 < 1 < 01 < 2 < 10.
      auto lv = l->substr(std::min(l->find_first_not_of('0'), l->size()));
      // For all zeros find_first_not_of gives npos, which std::min cuts to the length, leaving an
      // empty value. "1" and "01" both become "1", and the length 1 against 2 then puts "1" first.
      auto rv = r->substr(std::min(r->find_first_not_of('0'), r->size()));
      order = lv.size() <=> rv.size();
      if (order == 0) order = cmp_text(lv, rv);
      if (order == 0) order = l->size() <=> r->size();
    } else {
      order = cmp_text(*l, *r);
    }
    if (order != 0) return order;
  }
  return right.next() ? std::strong_ordering::less : std::strong_ordering::equal;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_prerelease(a.pre, b.pre);
}

std::strong_ordering compare_full(const Version& a, const Version& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  return compare_build(a.build, b.build);
}

bool Comparator::matches(const Version& v) const {
  switch (op) {
    case Op::Exact:
    case Op::Wildcard: return exact(*this, v);
    case Op::Greater: return greater(*this, v);
    // greater refuses the comparator's own range, so exact adds it back: ">=1.2" takes 1.2.5
    // through exact and 1.3.0 through greater.
    case Op::GreaterEq: return exact(*this, v) || greater(*this, v);
    case Op::Less: return less(*this, v);
    case Op::LessEq: return exact(*this, v) || less(*this, v);
    case Op::Tilde: return tilde(*this, v);
    case Op::Caret: return caret(*this, v);
  }
  return false;
}

std::string Comparator::to_string() const {
  const char* sign = "";
  switch (op) {
    case Op::Exact: sign = "="; break;
    case Op::Greater: sign = ">"; break;
    case Op::GreaterEq: sign = ">="; break;
    case Op::Less: sign = "<"; break;
    case Op::LessEq: sign = "<="; break;
    case Op::Tilde: sign = "~"; break;
    case Op::Caret: sign = "^"; break;
    case Op::Wildcard: sign = ""; break;
  }
  std::string out = fmt::format("{}{}", sign, major);
  if (minor) {
    out += fmt::format(".{}", *minor);
    if (patch) {
      out += fmt::format(".{}", *patch);
      if (!pre.empty()) out += "-" + pre;
    } else if (op == Op::Wildcard) {
      out += ".*";
    }
  } else if (op == Op::Wildcard) {
    out += ".*";
  }
  return out;
}

Result<VersionReq, Error> VersionReq::parse(std::string_view text) {
  trim_blanks(text);
  if (!text.empty() && is_wildcard(text[0])) {
    char wc = text[0];
    std::string_view rest = text.substr(1);
    trim_blanks(rest);
    // A lone wildcard becomes a requirement without comparators, which accepts each release and is
    // printed as "*".
    if (rest.empty()) return VersionReq{};
    if (rest[0] == ',')
      return unexpected(Error{fmt::format("wildcard requirement ({}) must be the only comparator", wc)});
    return unexpected(Error{"unexpected character after wildcard in version requirement"});
  }
  VersionReq req;
  for (;;) {
    Pos pos = Pos::Major;
    std::string_view start = text;
    auto c = comparator(text, pos);
    if (!c) {
      // A wildcard after a comma: name it, rather than the digit that was expected.
      if (!start.empty() && is_wildcard(start[0])) {
        std::string_view rest = start.substr(1);
        trim_blanks(rest);
        if (rest.empty() || rest[0] == ',')
          return unexpected(Error{fmt::format("wildcard requirement ({}) must be the only comparator", start[0])});
      }
      return unexpected(c.error());
    }
    req.comparators.push_back(std::move(*c));
    if (text.empty()) break;
    if (text[0] != ',') return unexpected(unexpected_after(pos, text));
    // After a comma the loop demands another comparator, so "1.0," fails with an unexpected end.
    text.remove_prefix(1);
    trim_blanks(text);
  }
  return req;
}

bool VersionReq::matches(const Version& v) const {
  for (const auto& c : comparators)
    if (!c.matches(v)) return false;
  if (v.pre.empty()) return true;
  for (const auto& c : comparators) {
    // A pre-release must be asked for: some comparator has to name the same triple with a
    // pre-release of its own. ">=1.2.3-rc.1" accepts 1.2.3-rc.2 but not 1.2.4-rc.1. An absent
    // minor or patch never equals a number here.
    if (c.major == v.major && c.minor == v.minor && c.patch == v.patch && !c.pre.empty()) return true;
  }
  return false;
}

std::string VersionReq::to_string() const {
  if (comparators.empty()) return "*";
  std::string out;
  for (std::size_t i = 0; i < comparators.size(); ++i) {
    if (i) out += ", ";
    out += comparators[i].to_string();
  }
  return out;
}

}  // namespace platform::semver
