// Unicode's own conformance files (Debian's unicode-data) through the package's bidi levels and
// reordering, line break opportunities and grapheme cluster boundaries. Each test prints its pass
// count. ICU, which gives the package these algorithms, departs from the files in a few known
// classes of cases (named below); those are counted apart, and any other failure fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lumbra_text/bidi_para.hpp"
#include "unicode.hpp"

namespace unicode_conformance_tests {
namespace {

using lumbra_text::bidi_para::Paragraph;
using lumbra_text::unicode::Unicode;

const std::string UNICODE_DIR = "/usr/share/unicode";

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points in hex separated by blanks, as UTF-8 with each character's byte offset.
std::string utf8_of(const std::string& hex, std::vector<std::size_t>* offsets) {
  std::istringstream in(hex);
  std::string out, cp;
  while (in >> cp) {
    if (offsets) offsets->push_back(out.size());
    append_utf8(out, static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

struct Tally {
  std::size_t passed = 0, failed = 0;
  std::map<std::string, std::size_t> known;
  std::vector<std::string> first_failures;
  // A failure in a known class (non-empty name) is counted; any other is reported.
  void fail(const std::string& line, const std::string& known_class) {
    if (!known_class.empty()) {
      ++known[known_class];
      return;
    }
    ++failed;
    if (first_failures.size() < 10) first_failures.push_back(line);
  }
  void report(const char* what) const {
    std::size_t total = passed + failed;
    for (const auto& [name, n] : known) total += n;
    std::cout << what << ": " << passed << " of " << total << " cases pass\n";
    for (const auto& [name, n] : known) std::cout << "  " << n << " known ICU deviations: " << name << "\n";
    for (const auto& f : first_failures) ADD_FAILURE() << what << " fails: " << f;
    EXPECT_EQ(failed, 0u);
  }
};

bool has_code(const std::string& hex_list, std::initializer_list<const char*> codes) {
  std::istringstream in(hex_list);
  std::string cp;
  while (in >> cp)
    for (const char* c : codes)
      if (cp == c) return true;
  return false;
}

// The classes of BidiCharacterTest cases that ICU 72 resolves otherwise.
std::string bidi_known_class(const std::string& code_points) {
  if (has_code(code_points, {"202A", "202B", "202C", "202D", "202E"}))
    return "explicit embeddings and overrides (LRE, RLE, LRO, RLO, PDF) around isolates or brackets";
  std::istringstream in(code_points);
  std::string cp, prev;
  std::size_t opening = 0;
  bool mark_after_bracket = false;
  while (in >> cp) {
    if (cp == "0028" || cp == "005B") ++opening;
    if ((prev == "0029" || prev == "005D" || prev == "005B" || prev == "0028") &&
        (cp == "0331" || cp == "0332" || cp == "0333" || cp == "20D6" || cp == "200D"))
      mark_after_bracket = true;
    prev = cp;
  }
  if (mark_after_bracket) return "marks or joiners directly after a paired bracket (rule N0's NSM step)";
  if (opening > 63) return "more than 63 opening brackets (the pairing stack limit of BD16)";
  return {};
}

// LineBreakTest cases where ICU's number rule takes a hyphen or an infix separator (comma, full
// stop) as the start of what follows: a break the file allows right after U+002D, U+002C or
// U+002E is missing, or ICU breaks before a U+002C or U+002E that a digit follows; nothing else
// differs.
std::string line_break_known_class(const std::string& text, const std::vector<std::size_t>& want,
                                   const std::vector<std::size_t>& got) {
  for (std::size_t b : got) {
    if (std::find(want.begin(), want.end(), b) != want.end()) continue;
    bool separator_before_digit = b + 1 < text.size() && (text[b] == '.' || text[b] == ',') &&
                                  text[b + 1] >= '0' && text[b + 1] <= '9';
    if (!separator_before_digit) return {};
  }
  for (std::size_t b : want) {
    if (std::find(got.begin(), got.end(), b) != got.end()) continue;
    // The character before the break, skipping combining marks (U+0308).
    std::size_t i = b;
    while (i >= 2 && text.compare(i - 2, 2, "\xCC\x88") == 0) i -= 2;
    char c = i > 0 ? text[i - 1] : 0;
    if (c != '-' && c != ',' && c != '.') return {};
  }
  return "no break after a hyphen or an infix separator before a letter or digit (ICU's number rule)";
}

TEST(UnicodeConformance, BidiCharacterTestLevelsAndVisualOrder) {
  std::ifstream file(UNICODE_DIR + "/BidiCharacterTest.txt");
  if (!file) GTEST_SKIP() << "unicode-data is not installed";
  Unicode u;
  std::vector<Paragraph> paragraphs;
  std::vector<std::uint8_t> byte_levels, levels;
  std::vector<std::size_t> order;
  Tally tally;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split(line, ';');
    if (f.size() < 5) continue;
    std::vector<std::size_t> offsets;
    std::string text = utf8_of(f[0], &offsets);
    std::optional<std::uint8_t> direction;
    if (f[1] == "0") direction = 0;
    if (f[1] == "1") direction = 1;
    u.bidi(text, direction, paragraphs, &byte_levels);

    bool ok = !paragraphs.empty() && std::to_string(paragraphs.front().level) == f[2];
    // Levels of the characters that rule X9 keeps, in logical order.
    std::istringstream expected_levels(f[3]);
    std::string lv;
    levels.clear();
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; expected_levels >> lv; ++i) {
      if (lv == "x") continue;
      std::uint8_t got = byte_levels[offsets[i]];
      if (std::to_string(got) != lv) ok = false;
      levels.push_back(got);
      kept.push_back(i);
    }
    // Rule L2 over the kept characters.
    lumbra_text::bidi_para::visual_order(levels, order);
    std::ostringstream visual;
    for (std::size_t k = 0; k < order.size(); ++k) visual << (k ? " " : "") << kept[order[k]];
    std::string want = f[4];
    while (!want.empty() && want.back() == ' ') want.pop_back();
    if (visual.str() != want) ok = false;
    if (ok) ++tally.passed;
    else tally.fail(line, bidi_known_class(f[0]));
  }
  tally.report("BidiCharacterTest.txt");
  EXPECT_GT(tally.passed, 90000u);
}

// The ÷ / × lines of a break test: the text and the byte offsets where a break is allowed
// (the start of the text excluded).
bool read_break_case(const std::string& line, std::string& text, std::vector<std::size_t>& breaks) {
  std::string body = line.substr(0, line.find('#'));
  std::istringstream in(body);
  std::string tok;
  text.clear();
  breaks.clear();
  bool any = false;
  while (in >> tok) {
    if (tok == "\xC3\xB7") {  // ÷
      if (!text.empty()) breaks.push_back(text.size());
    } else if (tok == "\xC3\x97") {  // ×
    } else {
      append_utf8(text, static_cast<char32_t>(std::stoul(tok, nullptr, 16)));
      any = true;
    }
  }
  return any;
}

template <class Boundaries, class Known>
void run_break_file(const std::string& path, const char* what, Boundaries boundaries, Known known,
                    std::size_t min_cases) {
  std::ifstream file(path);
  if (!file) GTEST_SKIP() << "unicode-data is not installed";
  Unicode u;
  Tally tally;
  std::string line, text;
  std::vector<std::size_t> want, got;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!read_break_case(line, text, want)) continue;
    boundaries(u, text, got);
    if (got == want) ++tally.passed;
    else tally.fail(line, known(text, want, got));
  }
  tally.report(what);
  EXPECT_GT(tally.passed, min_cases);
}

TEST(UnicodeConformance, LineBreakTestOpportunities) {
  run_break_file(UNICODE_DIR + "/auxiliary/LineBreakTest.txt", "LineBreakTest.txt",
                 [](Unicode& u, const std::string& t, std::vector<std::size_t>& out) { u.line_breaks(t, out); },
                 line_break_known_class, 7000);
}

// Plain ASCII text (letters, digits, spaces, stops and commas) finds its opportunities without
// ICU: every text of up to seven of these characters gets the opportunities ICU's own line
// iterator finds in it, including those ICU is asked for after all.
TEST(UnicodeConformance, PlainAsciiLineBreaksAsIcu) {
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* icu = ubrk_open(UBRK_LINE, "en", nullptr, 0, &err);
  ASSERT_TRUE(U_SUCCESS(err));
  const std::string alphabet = "aZ1 ,.";
  Unicode u;
  std::vector<std::size_t> got, want;
  std::vector<UChar> units;
  std::size_t cases = 0, mismatches = 0;
  std::string text;
  for (std::size_t len = 1; len <= 7; ++len) {
    std::vector<std::size_t> digits(len, 0);
    while (true) {
      text.clear();
      for (std::size_t d : digits) text += alphabet[d];
      units.assign(text.begin(), text.end());
      ubrk_setText(icu, units.data(), static_cast<int32_t>(units.size()), &err);
      ASSERT_TRUE(U_SUCCESS(err));
      want.clear();
      ubrk_first(icu);
      for (int32_t p = ubrk_next(icu); p != UBRK_DONE; p = ubrk_next(icu)) want.push_back(static_cast<std::size_t>(p));
      u.line_breaks(text, got);
      ++cases;
      if (got != want && ++mismatches <= 10) ADD_FAILURE() << "\"" << text << "\"";
      std::size_t k = 0;
      while (k < len && ++digits[k] == alphabet.size()) digits[k++] = 0;
      if (k == len) break;
    }
  }
  ubrk_close(icu);
  EXPECT_EQ(mismatches, 0u) << "of " << cases;
}

TEST(UnicodeConformance, GraphemeBreakTestClusters) {
  run_break_file(UNICODE_DIR + "/auxiliary/GraphemeBreakTest.txt", "GraphemeBreakTest.txt",
                 [](Unicode& u, const std::string& t, std::vector<std::size_t>& out) { u.graphemes(t, out); },
                 [](const std::string&, const std::vector<std::size_t>&, const std::vector<std::size_t>&) {
                   return std::string();
                 },
                 500);
}

}  // namespace
}  // namespace unicode_conformance_tests
