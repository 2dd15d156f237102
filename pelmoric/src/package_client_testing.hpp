#pragma once
// For tests only: this header is not among the library's public headers. Production code builds
// clients with `PackageClient::anonymous`, which trusts the operating system's store.
#include "pelmoric/package_client.hpp"

namespace pelmoric::package_client {

// `PackageClient::anonymous_with_timeout` with `system_store` (a hashed certificate directory)
// standing in for the operating system's trust store.
Result<PackageClient, PackageClientError> anonymous_with_system_store(
    std::string_view hub, const std::optional<std::filesystem::path>& ca,
    std::chrono::nanoseconds timeout, const std::filesystem::path& system_store,
    std::function<bool()> cancelled = {});

}  // namespace pelmoric::package_client
