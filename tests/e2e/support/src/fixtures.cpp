/*
 * Builds hub records and search replies as JSON text by appending to a string, and puts a capsule
 * on the hub with a record that matches it. Text values are quoted by json_string(), while
 * finished records go into a search reply unchanged.
 */
#include "e2e/fixtures.hpp"

#include <fmt/format.h>

#include "e2e/hub.hpp"
#include "platform/support/digest.hpp"

namespace e2e {

namespace {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a byte above 0x7f would otherwise be negative and be taken for a
    // control character.
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

// Begins with a comma, so another key must already stand in the object.
void optional_key(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (value) out += fmt::format(", {}: {}", json_string(key), json_string(*value));
}

}  // namespace

std::string publication_json(const PublicationFixture& p) {
  std::string out = fmt::format("{{\"storage_id\": {}, \"name\": {}, \"version\": {}, \"dialect\": {}",
                                json_string(p.storage_id), json_string(p.name), json_string(p.version),
                                json_string(p.dialect));
  optional_key(out, "encoding", p.encoding);
  optional_key(out, "target", p.target);
  // The payload digest is a fixed filler, not computed from any capsule; only the capsule's own
  // digest and size come from the fixture.
  out += fmt::format(
      ", \"payload_sha256\": {}, \"capsule_sha256\": {}, \"capsule_size\": {}, \"published_at\": 1700000000, "
      "\"owner_account_id\": \"acct-1\", \"dependencies\": [",
      json_string(std::string(64, 'f')), json_string(p.capsule_sha256), p.capsule_size);
  for (std::size_t i = 0; i < p.dependencies.size(); ++i) {
    const auto& d = p.dependencies[i];
    out += fmt::format("{}{{\"name\": {}, \"version\": {}", i ? ", " : "", json_string(d.name), json_string(d.version));
    optional_key(out, "dialect", d.dialect);
    optional_key(out, "encoding", d.encoding);
    optional_key(out, "target", d.target);
    out += "}";
  }
  out += "]";
  // A publication that is not yanked has no lifecycle key at all.
  if (p.yanked_at) out += fmt::format(", \"lifecycle\": {{\"yanked_at\": {}}}", *p.yanked_at);
  out += "}";
  return out;
}

std::string search_page_json(const std::vector<std::string>& publications, std::optional<std::string_view> next_cursor) {
  std::string out = "{\"packages\": [";
  for (std::size_t i = 0; i < publications.size(); ++i) out += (i ? ", " : "") + publications[i];
  out += "]";
  // Without a cursor the key is left out, not written as null.
  if (next_cursor) out += ", \"next_cursor\": " + json_string(*next_cursor);
  out += "}";
  return out;
}

PublicationFixture publish(const TestHub& hub, PublicationFixture publication, platform::ByteView capsule) {
  // Digest and size replace whatever the caller set, and must be in place before the record is
  // written below.
  publication.capsule_sha256 = platform::digest::sha256_hex(capsule);
  publication.capsule_size = capsule.size();
  hub.put_capsule(publication.storage_id, capsule);
  hub.put_publication(publication.storage_id, publication_json(publication));
  return publication;
}

}  // namespace e2e
