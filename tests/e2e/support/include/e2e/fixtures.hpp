#pragma once
// JSON fixtures of hub records for the test hub: publications and search pages written from a
// short description, so that tests state only what they are about.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/bytes.hpp"

namespace e2e {

class TestHub;

struct DependencyFixture {
  std::string name;
  std::string version;  // the requirement text
  std::optional<std::string> dialect, encoding, target;
};

// One publication record. `capsule_sha256` and `capsule_size` describe the capsule; `publish`
// fills them from the bytes.
struct PublicationFixture {
  std::string storage_id;
  std::string name;
  std::string version = "1.0.0";
  std::string dialect = "native/cli";
  std::optional<std::string> encoding, target;
  std::vector<DependencyFixture> dependencies;
  std::string capsule_sha256 = std::string(64, '0');
  std::uint64_t capsule_size = 0;
  std::optional<std::int64_t> yanked_at;
};

// The record as the hub writes it.
std::string publication_json(const PublicationFixture& publication);

// A search reply: the records (JSON texts) in order, and `next_cursor` when given.
std::string search_page_json(const std::vector<std::string>& publications,
                             std::optional<std::string_view> next_cursor = std::nullopt);

// Puts the capsule under its storage id and the publication, with the capsule's digest and size,
// on the hub. Result: the publication as put.
PublicationFixture publish(const TestHub& hub, PublicationFixture publication, platform::ByteView capsule);

}  // namespace e2e
