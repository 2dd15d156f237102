// Whole pages laid out against headless Chromium. tools/layout-oracle --pages laid out every page
// of data/layout_oracle/pages/ in Chromium once, with the same Noto Sans files, and wrote the
// border box of every element with an id to pages/expected.json; here the same pages go through
// the cascade and the first layout pass. The boxes named in differences.txt differ on purpose
// (a rule of the framework's layout, with the reason beside it) or by a known fault still to be
// mended, and must still differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "layout_helpers.hpp"
#include "platform/json/json.hpp"

namespace layout_oracle_test {

using layout_helpers::Page;

constexpr float TOLERANCE = 0.5f;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `<page> <id> <why>` lines; `#` starts a comment line.
std::set<std::pair<std::string, std::string>> intended(const std::string& path) {
  std::set<std::pair<std::string, std::string>> out;
  std::istringstream lines(read_text(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string page, id, why;
    if (!(words >> page) || page[0] == '#') continue;
    words >> id >> why;
    EXPECT_FALSE(why.empty()) << path << ": `" << line << "` has no reason";
    out.emplace(page, id);
  }
  return out;
}

struct Box {
  std::string id;
  float v[4];
};

bool close(const ulvo::layout::Rect& r, const float (&want)[4]) {
  const float got[4] = {r.x, r.y, r.width, r.height};
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(got[i] - want[i]) <= TOLERANCE)) return false;
  }
  return true;
}

TEST(LayoutOracle, PagesAgreeWithChromium) {
  const std::string folder = std::string(PEL_TEST_DATA_DIR) + "/layout_oracle/";
  auto expected = platform::json::parse(read_text(folder + "pages/expected.json"));
  ASSERT_TRUE(expected) << expected.error().display();
  const auto known = intended(folder + "differences.txt");
  std::set<std::pair<std::string, std::string>> seen;
  std::size_t pages = 0, agreeing = 0;
  for (const auto& member : expected->root().members()) {
    if (member.key() != "pages") continue;
    for (const auto& entry : member.value().elements()) {
      std::string name;
      float viewport[2] = {0, 0};
      std::vector<Box> boxes;
      for (const auto& field : entry.members()) {
        if (field.key() == "page") name = field.value().as_string();
        if (field.key() == "viewport") {
          int axis = 0;
          for (const auto& v : field.value().elements()) viewport[axis++ & 1] = static_cast<float>(v.as_unsigned());
        }
        if (field.key() == "boxes") {
          for (const auto& b : field.value().elements()) {
            Box box{};
            for (const auto& f : b.members()) {
              const std::string_view k = f.key();
              if (k == "id") box.id = f.value().as_string();
              const int at = k == "x" ? 0 : k == "y" ? 1 : k == "width" ? 2 : k == "height" ? 3 : -1;
              if (at >= 0) box.v[at] = std::strtof(std::string(f.value().literal()).c_str(), nullptr);
            }
            boxes.push_back(std::move(box));
          }
        }
      }
      ++pages;
      Page page(read_text(folder + "pages/" + name));
      ASSERT_TRUE(page.text->add_font(layout_helpers::read(std::string(ULVO_FONTS_DIR) + "/NotoSans-Bold.ttf")));
      const ulvo::layout::LayoutTree& tree = page.layout(viewport[0], viewport[1]);
      EXPECT_TRUE(page.cascade.map().diagnostics.empty())
          << name << ": " << ulvo::style::display(page.cascade.map().diagnostics[0]);

      std::set<std::string> in_chromium;
      for (const Box& want : boxes) {
        in_chromium.insert(want.id);
        const auto node = ulvo_testing::by_id(page.doc, want.id);
        ASSERT_TRUE(node) << name << ": no element " << want.id << ": run tools/layout-oracle --pages";
        const auto* box = tree.get(*node);
        const bool agrees = box && close(box->rect, want.v);
        if (known.count({name, want.id})) {
          seen.emplace(name, want.id);
          EXPECT_FALSE(agrees) << name << " " << want.id << " agrees with Chromium now: drop it from differences.txt";
          continue;
        }
        agreeing += agrees;
        EXPECT_TRUE(agrees) << name << " " << want.id << ": Chromium " << want.v[0] << " " << want.v[1] << " "
                            << want.v[2] << " " << want.v[3] << ", ours "
                            << (box ? layout_helpers::show(box->rect) : std::string("no box"));
      }
      // An element that Chromium gives no box gets none here either.
      for (ulvo::document::Walk walk = page.doc.walk_from(*page.doc.root()); auto id = walk.next();) {
        const auto name_attr = page.doc.attribute(*id, "id");
        if (!name_attr || in_chromium.count(std::string(*name_attr))) continue;
        EXPECT_EQ(tree.get(*id), nullptr) << name << " " << *name_attr << " has a box, Chromium's has none";
      }
    }
  }
  for (const auto& k : known) EXPECT_TRUE(seen.count(k)) << k.first << " " << k.second << ": no such box in expected.json";
  EXPECT_GE(pages, 40u);
  EXPECT_GE(agreeing, 390u);
}

}  // namespace layout_oracle_test
