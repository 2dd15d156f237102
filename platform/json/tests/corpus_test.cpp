// The conformance corpus: every text under data/accept is read, every text under data/refuse is
// refused with the message data/refuse/expected.txt gives, by the tree reader and the pull reader.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"
#include "platform/support/fs.hpp"

namespace {

namespace fs = std::filesystem;
using platform::json::JsonError;

// A failed read is recorded with EXPECT, so the test goes on and the caller gets an empty string;
// ASSERT would not compile in a function that returns a value.
std::string slurp(const fs::path& path) {
  auto bytes = platform::fs::read_file(path, 1 << 24);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::string(platform::as_text(*bytes)) : std::string();
}

// Keyed by file name, so the texts are visited in sorted order whatever order the directory gives.
// Other extensions are passed over, which keeps expected.txt out of the refused texts.
std::map<std::string, std::string> texts_in(const std::string& dir) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::directory_iterator(fs::path(PEL_TEST_DATA_DIR) / dir)) {
    if (entry.path().extension() == ".json") texts[entry.path().filename().string()] = slurp(entry.path());
  }
  return texts;
}

// Skips the whole text with the pull reader.
platform::Result<void, JsonError> pull(std::string_view text) {
  platform::json::Reader reader(text);
  // A fault inside the value wins; finish() is asked only once the value has been skipped, to
  // refuse what follows it.
  if (auto skipped = reader.skip(); !skipped) return skipped;
  return reader.finish();
}

TEST(JsonCorpus, AcceptsEveryWellFormedText) {
  auto texts = texts_in("accept");
  // Without a minimum, an empty directory would let the loop below pass having checked nothing.
  ASSERT_GE(texts.size(), 50u);
  for (const auto& [name, text] : texts) {
    auto doc = platform::json::parse(text);
    EXPECT_TRUE(doc) << name << ": " << doc.error().display();
    auto pulled = pull(text);
    EXPECT_TRUE(pulled) << name << ": " << pulled.error().display();
  }
}

TEST(JsonCorpus, RefusesEveryMalformedTextWithItsMessage) {
  std::map<std::string, std::string> expected;
  std::string listing = slurp(fs::path(PEL_TEST_DATA_DIR) / "refuse" / "expected.txt");
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t end = listing.find('\n', start);
    // On a last line without a newline, end is npos; end - start is then larger than what is left
    // and substr stops at the end of the listing.
    std::string line = listing.substr(start, end - start);
    // Only the first tab splits the line. With "a.json\tmsg\n" the tab is at 6 and the newline at
    // 10, so the next line starts at 11.
    std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    expected[line.substr(0, tab)] = line.substr(tab + 1);
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  auto texts = texts_in("refuse");
  ASSERT_GE(texts.size(), 100u);
  for (const auto& [name, text] : texts) {
    auto want = expected.find(name);
    ASSERT_NE(want, expected.end()) << name << " has no expected message";
    auto doc = platform::json::parse(text);
    ASSERT_FALSE(doc) << name;
    EXPECT_EQ(doc.error().display(), want->second) << name;
    auto pulled = pull(text);
    ASSERT_FALSE(pulled) << name;
    EXPECT_EQ(pulled.error().display(), want->second) << name;
  }
  // The loop above catches a text with no listed message; this catches a listed message with no
  // text.
  for (const auto& [name, message] : expected) EXPECT_TRUE(texts.count(name)) << name << " is listed but missing";
}

}  // namespace
