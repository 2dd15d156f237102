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
#include "pelmoric/package_client.hpp"

namespace pelmoric::testing {

class HubTest : public ::testing::Test {
 protected:
  HubTest() : certs_(e2e::Certificates::make()), hub_(certs_) { e2e::unset_proxy_variables(env_); }

  package_client::PackageClient client_of(const e2e::TestHub& hub,
                                          std::chrono::nanoseconds timeout = std::chrono::seconds(20)) const {
    auto built = package_client::PackageClient::anonymous_with_timeout(hub.address(), certs_.hub_ca, timeout);
    if (!built) ADD_FAILURE() << built.error().display();
    return std::move(*built);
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
