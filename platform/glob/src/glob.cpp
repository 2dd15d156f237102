/*
 * Compiles a wildcard pattern into segments of atoms and tests whole paths against them. Compiling
 * splits the pattern at "/" and decodes each piece, stopping at the first syntax error; matching
 * splits and decodes the path with the same helpers, so both sides compare by character, not by
 * byte. Matching works on two levels: a table over whole segments deals with "**", and a walk
 * inside one segment deals with "*". Neither level sees a "/", since splitting has removed it.
 */
#include "platform/glob/glob.hpp"

#include <fmt/format.h>

#include "platform/support/utf8.hpp"

namespace platform::glob {

namespace {

using Atom = Pattern::Atom;
using Segment = Pattern::Segment;

// The characters of a text; a byte outside valid UTF-8 stands for itself, above the code points.
std::vector<char32_t> characters(std::string_view text, std::vector<std::size_t>* offsets = nullptr) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = utf8::decode(text, i, cp);
    if (n == 0) {
      // Byte 0xFF becomes 0x1100FF, so it cannot equal the code point U+00FF. Stepping by one byte
      // keeps the loop moving.
      cp = 0x110000 + static_cast<unsigned char>(text[i]);
      n = 1;
    }
    if (offsets) offsets->push_back(i);
    out.push_back(cp);
    i += n;
  }
  if (offsets) offsets->push_back(text.size());
  return out;
}

bool atom_matches(const Atom& atom, char32_t c) {
  switch (atom.kind) {
    case Atom::Kind::Literal: return atom.c == c;
    case Atom::Kind::One: return true;
    case Atom::Kind::Run: return true;
    case Atom::Kind::Class: {
      bool in = false;
      for (const auto& [lo, hi] : atom.ranges) in = in || (lo <= c && c <= hi);
      // For "[!a-c]", "d" is in no range and so matches, while "a" is in one and fails.
      return in != atom.negated;
    }
  }
  return false;
}

// One segment's atoms against one path segment: the usual two-pointer walk that, on a mismatch,
// only retries from the last "*", so the work stays within atoms × characters.
bool segment_matches(const std::vector<Atom>& atoms, const std::vector<char32_t>& s) {
  // Only a literal may match a leading ".", so "*.h" rejects ".h" although its run could be empty.
  if (!s.empty() && s[0] == U'.' && (atoms.empty() || atoms[0].kind != Atom::Kind::Literal)) return false;
  std::size_t a = 0, i = 0;
  std::size_t star = SIZE_MAX, resume = 0;
  while (i < s.size()) {
    if (a < atoms.size() && atoms[a].kind == Atom::Kind::Run) {
      star = a++;
      resume = i;
    } else if (a < atoms.size() && atom_matches(atoms[a], s[i])) {
      ++a;
      ++i;
    } else if (star != SIZE_MAX) {
      // Let the last run swallow one more character and retry what follows it. "*ab" on "aab"
      // fails at the second "a", then resumes there and matches. Earlier runs need no retry, as
      // lengthening them only leaves less text for the later ones.
      a = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (a < atoms.size() && atoms[a].kind == Atom::Kind::Run) ++a;
  return a == atoms.size();
}

// Yields at least one piece and keeps empty ones: "a//b" gives "a", "" and "b". The pieces are
// views into the argument, which must outlive them.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

unexpected<PatternError> error(std::string reason, std::size_t position) {
  return unexpected(PatternError{std::move(reason), position});
}

}  // namespace

std::string PatternError::display() const {
  return fmt::format("{} at byte {}", reason, position);
}

Result<Pattern, PatternError> Pattern::compile(std::string_view pattern) {
  Pattern out;
  std::size_t base = 0;
  for (const auto text : split(pattern)) {
    Segment segment;
    if (text == "**") {
      segment.recursive = true;
      out.segments_.push_back(std::move(segment));
      // The extra 1 is the "/", so base stays the byte offset of the next segment.
      base += text.size() + 1;
      continue;
    }
    std::vector<std::size_t> offsets;
    const auto cs = characters(text, &offsets);
    for (std::size_t i = 0; i < cs.size(); ++i) {
      Atom atom;
      const char32_t c = cs[i];
      if (c == U'*') {
        if (i + 1 < cs.size() && cs[i + 1] == U'*') {
          return error("\"**\" must be a whole path segment", base + offsets[i]);
        }
        atom.kind = Atom::Kind::Run;
      } else if (c == U'?') {
        atom.kind = Atom::Kind::One;
      } else if (c == U'[') {
        atom.kind = Atom::Kind::Class;
        std::size_t j = i + 1;
        if (j < cs.size() && cs[j] == U'!') {
          atom.negated = true;
          ++j;
        }
        bool closed = false;
        // A "]" closes the class unless it comes first, also after "!", so "[]x]" holds "]" and
        // "x".
        for (bool first = true; j < cs.size(); first = false) {
          if (cs[j] == U']' && !first) {
            closed = true;
            break;
          }
          char32_t lo = cs[j], hi = cs[j];
          // A "-" just before the closing "]" is an ordinary member: "[a-]" holds "a" and "-".
          if (j + 2 < cs.size() && cs[j + 1] == U'-' && cs[j + 2] != U']') {
            hi = cs[j + 2];
            if (hi < lo) return error("invalid range in character class", base + offsets[j]);
            j += 3;
          } else {
            ++j;
          }
          atom.ranges.emplace_back(lo, hi);
        }
        if (!closed) return error("unclosed character class", base + offsets[i]);
        // Leaves i on the closing "]", which the loop's increment then passes.
        i = j;
      } else if (c == U']') {
        return error("unopened character class", base + offsets[i]);
      } else {
        atom.c = c;
      }
      segment.atoms.push_back(std::move(atom));
    }
    out.segments_.push_back(std::move(segment));
    base += text.size() + 1;
  }
  return out;
}

bool Pattern::matches(std::string_view path) const {
  const auto parts = split(path);
  std::vector<std::vector<char32_t>> segments;
  segments.reserve(parts.size());
  for (const auto part : parts) segments.push_back(characters(part));
  // Whole segments by dynamic programming: rest[i] tells whether the pattern's segments from the
  // current one on match the path's segments from i on. "**" takes no segment or one more, but
  // never one that begins with ".".
  const std::size_t n = segments.size();
  std::vector<char> rest(n + 1, 0), next(n + 1, 0);
  rest[n] = 1;  // no pattern segment left matches no path segment left
  for (std::size_t p = segments_.size(); p-- > 0;) {
    next.assign(n + 1, 0);
    const Segment& segment = segments_[p];
    // Runs downwards because "**" reads next[i + 1] from the row being filled.
    for (std::size_t i = n + 1; i-- > 0;) {
      if (segment.recursive) {
        next[i] = rest[i] || (i < n && !(segments[i].size() > 0 && segments[i][0] == U'.') && next[i + 1]);
      } else {
        // Testing rest[i + 1] first avoids the character walk where the remainder fails anyway.
        next[i] = i < n && rest[i + 1] && segment_matches(segment.atoms, segments[i]);
      }
    }
    rest.swap(next);
  }
  return rest[0] != 0;
}

}  // namespace platform::glob
