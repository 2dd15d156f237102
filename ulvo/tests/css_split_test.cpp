#include "ulvo/style/parse/split.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ulvo::style::parse {
void PrintTo(const Piece& piece, std::ostream* out) { *out << piece.offset << ":\"" << piece.text << '"'; }
}  // namespace ulvo::style::parse

namespace {

using ulvo::style::parse::Piece;
using ulvo::style::parse::split_top_level;

struct SplitCase {
  std::string text;
  char separator;
  std::vector<Piece> pieces;
};

TEST(SplitTopLevel, PiecesAndOffsets) {
  const std::vector<SplitCase> cases = {
      {"", ',', {{0, ""}}},
      {"a", ',', {{0, "a"}}},
      {"a,b", ',', {{0, "a"}, {2, "b"}}},
      {"a,", ',', {{0, "a"}, {2, ""}}},
      {",,", ',', {{0, ""}, {1, ""}, {2, ""}}},
      {"f(a,b),c", ',', {{0, "f(a,b)"}, {7, "c"}}},
      {"[x=','],b", ',', {{0, "[x=',']"}, {8, "b"}}},
      {"'a,b',c", ',', {{0, "'a,b'"}, {6, "c"}}},
      // A quote of the other kind inside a string is ordinary.
      {"\"a,'b\",c", ',', {{0, "\"a,'b\""}, {7, "c"}}},
      // A negative depth still splits; braces are not counted.
      {"a)b;c", ';', {{0, "a)b"}, {4, "c"}}},
      {"a{b;c}", ';', {{0, "a{b"}, {4, "c}"}}},
      // Brackets close parentheses and the other way round: only the depth counts.
      {"(a],b", ',', {{0, "(a]"}, {4, "b"}}},
      // An open string or parenthesis runs to the end.
      {"'open,a", ',', {{0, "'open,a"}}},
      {"a(b;c", ';', {{0, "a(b;c"}}},
      {"url(x;y); color: red", ';', {{0, "url(x;y)"}, {9, " color: red"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_top_level(c.text, c.separator), c.pieces) << c.text;
  }
}

TEST(SplitTopLevel, PiecesBorrowTheInput) {
  const std::string text = "a, b";
  const auto pieces = split_top_level(text, ',');
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].text.data(), text.data() + 2);
}

}  // namespace
