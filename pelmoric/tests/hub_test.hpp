#pragma once
// A test fixture with the test certificates and one test hub on loopback, and clients of it that
// trust the hub's authority through the CA bundle option.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fixtures.hpp"
#include "e2e/hub.hpp"
#include "pelmoric/hub_storage.hpp"
#include "pelmoric/package_client.hpp"
#include "pelmoric/package_sources.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/hex.hpp"

namespace pelmoric::testing {

// A capsule on a hub: its bytes, the publication the hub serves for it and the candidate that
// resolution makes of that publication.
struct PublishedCapsule {
  platform::Bytes bytes;
  std::string json;  // the publication as the hub serves it
  hub_storage::PackagePublication publication;
  resolver::PackageCandidate candidate;
};

// Builds the capsule of `description` and puts it on `hub` under `storage_id`, with a publication
// of the identity and dependencies of `listed` (by default the same description).
inline PublishedCapsule publish_capsule(const e2e::TestHub& hub, const PackageDescription& description,
                                        std::string storage_id, const PackageDescription* listed = nullptr) {
  if (!listed) listed = &description;
  e2e::PublicationFixture fixture;
  fixture.storage_id = std::move(storage_id);
  fixture.name = listed->name;
  fixture.version = listed->version;
  fixture.dialect = listed->dialect;
  fixture.encoding = listed->encoding;
  fixture.target = listed->target;
  for (const auto& d : listed->dependencies) {
    fixture.dependencies.push_back({d.name, d.version, d.dialect, d.encoding, d.target});
  }
  PublishedCapsule out;
  out.bytes = build_capsule(description);
  out.json = e2e::publication_json(e2e::publish(hub, fixture, out.bytes));
  out.publication = hub_storage::read_publication(out.json).value();
  out.candidate = package_client::publication_candidate(out.publication, hub.url()).value();
  return out;
}

// A description of a package `name` at `version` holding one file of `size` bytes that do not
// compress, so that the capsule is a little larger than `size`.
inline PackageDescription package_of(std::string name, std::string version = "1.0.0", std::size_t size = 64) {
  std::string content(size, '\0');
  std::uint32_t state = 2463534242u ^ static_cast<std::uint32_t>(name.size());
  for (char& c : content) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    c = static_cast<char>(state);
  }
  PackageDescription d;
  d.name = std::move(name);
  d.version = std::move(version);
  d.files.insert(d.files.begin(), {"data.bin", std::move(content)});
  return d;
}

class HubTest : public ::testing::Test {
 protected:
  HubTest() : certs_(e2e::Certificates::make()), hub_(certs_) { e2e::unset_proxy_variables(env_); }

  package_client::PackageClient client_of(const e2e::TestHub& hub,
                                          std::chrono::nanoseconds timeout = std::chrono::seconds(20)) const {
    auto built = package_client::PackageClient::anonymous_with_timeout(hub.address(), certs_.hub_ca, timeout);
    if (!built) ADD_FAILURE() << built.error().display();
    return std::move(built).value();
  }
  package_client::PackageClient client() const { return client_of(hub_); }

  // The logged requests whose path is `path`.
  std::vector<e2e::LoggedRequest> requests_to(const e2e::TestHub& hub, std::string_view path) const {
    std::vector<e2e::LoggedRequest> out;
    for (auto& r : hub.requests())
      if (r.path() == path) out.push_back(std::move(r));
    return out;
  }

  e2e::ScopedEnv env_;
  e2e::Certificates certs_;
  e2e::TestHub hub_;
};

}  // namespace pelmoric::testing
