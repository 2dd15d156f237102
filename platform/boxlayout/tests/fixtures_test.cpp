// Every fixture page, laid out by the engine, against the boxes Chromium gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.hpp"

namespace platform::boxlayout::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which both parsers reject with an exception.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sorted because directory_iterator promises no order; the test list then stays the same between
// runs and machines.
std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(PEL_TEST_DATA_DIR) / "fixtures")) {
    if (e.path().extension() == ".html") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ChromiumFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(ChromiumFixture, AgreesToAHundredthOfAPixel) {
  const fs::path dir(PEL_TEST_DATA_DIR);
  Fixture fx = parse_fixture(read(dir / "fixtures" / (GetParam() + ".html")));
  const std::vector<Box> expected = parse_expected(read(dir / "expected" / (GetParam() + ".json")));
  // Fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(expected.size(), fx.order.size()) << "the expected file does not match the fixture";

  compute_root_layout(fx.tree, fx.root, fx.available);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Box i of the expected file belongs to the i-th div in document order, not to the i-th node
    // added to the tree.
    const NodeId n = fx.order[i];
    const Point<float> at = fx.tree.position(n);
    const Size<float> size = fx.tree.layout(n).size;
    const Box& want = expected[i];
    const bool close = std::fabs(at.x - want.x) <= 0.01f && std::fabs(at.y - want.y) <= 0.01f &&
                       std::fabs(size.width - want.width) <= 0.01f && std::fabs(size.height - want.height) <= 0.01f;
    // Non-fatal, so one run lists each box that is off, with both rectangles.
    EXPECT_TRUE(close) << "box " << i << ": engine (" << at.x << ", " << at.y << ", " << size.width << " x "
                       << size.height << "), Chromium (" << want.x << ", " << want.y << ", " << want.width << " x "
                       << want.height << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ChromiumFixture, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "flex-wrap" shows up as "flex_wrap". Two pages differing
                           // only in - and _ would clash.
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Checks one direction: a page without expected boxes fails here by name, while an expected file
// without a page goes unnoticed.
TEST(ChromiumFixtures, EveryFixtureHasItsExpectedBoxes) {
  const fs::path dir(PEL_TEST_DATA_DIR);
  for (const auto& name : fixture_names()) {
    EXPECT_TRUE(fs::exists(dir / "expected" / (name + ".json"))) << name << ": run tools/layout-oracle";
  }
}

}  // namespace
}  // namespace platform::boxlayout::testing
