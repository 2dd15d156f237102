/*
 * Builds the two HTTP clients that a PackageClient holds, sends GET requests through them and
 * gives every failure a readable text. The factories lead from anonymous through
 * anonymous_with_timeout to anonymous_with_system_store, which constructs the object once both
 * clients exist. Requests pass through one shared helper that reports transport failures but does
 * not look at the status. A caller that needs a 2xx reply therefore hands the response to
 * require_success, which turns any other status into an HttpStatus error with the start of the
 * body.
 */
#include "pelmoric/package_client.hpp"

#include <fmt/format.h>

#include "package_client_testing.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric::package_client {

namespace {

// Merges several lambdas into one callable, so that std::visit can choose among them by
// alternative. The using declaration is needed because a call to operator() inherited from several
// bases would otherwise be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} take its template arguments from the lambdas given to it; C++17 does not
// deduce them for an aggregate without this guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The most characters of an error body that `HttpStatus` keeps.
constexpr std::size_t kErrorBodyChars = 1024;
// A character takes at most 4 bytes (a replaced invalid sequence at most 3), so the first
// 1024 characters of a body are decided by its first 4096 bytes.
constexpr std::size_t kErrorBodyBytes = 4 * kErrorBodyChars;

// Both GET methods of the class come through here, so a failed call becomes Request whichever
// client made it.
Result<http::Response, PackageClientError> send(const http::HttpClient& client, std::string_view url,
                                                const std::vector<http::RequestHeader>& headers) {
  auto response = client.get(url, headers);
  if (!response) return platform::unexpected(PackageClientError::Request{response.error()});
  // The move is written out because *response is a value inside a Result, not a local variable
  // that return would move by itself.
  return std::move(*response);
}

}  // namespace

std::string PackageClientError::display() const {
  using E = PackageClientError;
  // There is no catch-all lambda, so a new alternative needs its own text here before this
  // compiles. Context recurses into its inner error: phrase "a" around phrase "b" around Cancelled
  // reads "a: b: package acquisition was cancelled".
  return std::visit(
      Overloaded{
          [](const E::Context& e) { return fmt::format("{}: {}", e.phrase, e.inner->display()); },
          [](const E::ReadFile& e) { return fmt::format("failed to read {}: {}", e.path, e.error.display()); },
          [](const E::InvalidTls& e) { return fmt::format("invalid TLS material: {}", e.error.display()); },
          [](const E::ClientBuild& e) {
            return fmt::format("failed to create package client: {}", e.error.display());
          },
          [](const E::Request& e) { return fmt::format("package API request failed: {}", e.error.display()); },
          [](const E::PublicationCommitting& e) {
            // The numbered fields let one transaction argument appear twice. fmt does not allow
            // numbered and automatic fields in the same string, so a further argument must be
            // numbered too.
            return fmt::format(
                "publication transaction {0} is still committing on the hub; finish it with "
                "`pelmoric publication resume {0}`",
                e.transaction);
          },
          [](const E::PublicationCommitUnknown& e) {
            return fmt::format(
                "the hub's reply to committing publication transaction {0} could not be read, so it "
                "may have been committed: check it with `pelmoric publication status {0}` and finish "
                "it with `pelmoric publication resume {0}` ({1})",
                e.transaction, e.error.display());
          },
          [](const E::HttpStatus& e) { return fmt::format("package API returned HTTP {}: {}", e.status, e.body); },
          [](const E::InvalidResponse& e) {
            return fmt::format("invalid package API response: {}", e.error.display());
          },
          [](const E::EncodeRequest& e) {
            return fmt::format("failed to encode package API request: {}", e.error);
          },
          [](const E::BodyTransfer& e) {
            return fmt::format("Capsule response body transfer failed: {}", e.error.display());
          },
          [](const E::Package& e) { return e.error.display(); },
          [](const E::DigestMismatch&) {
            return std::string("downloaded Capsule digest does not match package metadata");
          },
          [](const E::InvalidResumableResponse& e) {
            return fmt::format("package API returned an invalid resumable-transfer response: {}", e.text);
          },
          [](const E::IncompleteTransfer& e) {
            return fmt::format("Capsule transfer is incomplete: received {} of {} bytes", e.received,
                               e.expected);
          },
          [](const E::InvalidDirectResponse& e) {
            return fmt::format("invalid direct-transfer response: {}", e.text);
          },
          [](const E::SourceNotConfigured& e) {
            return fmt::format("locked package source {} is not configured for this operation", e.source);
          },
          [](const E::UnauthenticatedFallback& e) {
            return fmt::format(
                "{0} was not found on {1}, but that search was not authenticated; log in to {1} to "
                "allow public fallback, or select a registry with --from",
                e.name, e.registry);
          },
          [](const E::PrivateNameWithoutRelease& e) {
            return fmt::format(
                "{} exists on {} but has no available release; public fallback is refused for a "
                "name the private registry owns",
                e.name, e.registry);
          },
          [](const E::LockedSourceWithoutRelease& e) {
            return fmt::format(
                "{0} is locked to {1}, which no longer offers an available release; to switch "
                "registries deliberately, run `pelmoric add {0} --from <registry>`",
                e.name, e.source);
          },
          [](const E::Cancelled&) { return std::string("package acquisition was cancelled"); },
          [](const E::LimitExceeded& e) {
            return fmt::format("package acquisition exceeds the {} limit of {}", e.label, e.limit);
          },
          [](const E::Cache& e) { return e.error.display(); },
          [](const E::SemanticQuery& e) { return e.error.display(); },
      },
      form);
}

// api_url appends paths that begin with a slash, so slashes at the end of a hub given with its
// scheme are dropped here; otherwise the joined URL would hold two in a row. A hub without the
// scheme gets it put in front.
std::string package_base_url(std::string_view hub) {
  constexpr std::string_view kScheme = "https://";
  if (hub.size() >= kScheme.size() && hub.substr(0, kScheme.size()) == kScheme) {
    while (!hub.empty() && hub.back() == '/') hub.remove_suffix(1);
    return std::string(hub);
  }
  return std::string(kScheme) + std::string(hub);
}

Result<PackageClient, PackageClientError> anonymous_with_system_store(
    std::string_view hub, const std::optional<std::filesystem::path>& ca,
    std::chrono::nanoseconds timeout, const std::filesystem::path& system_store,
    std::function<bool()> cancelled) {
  http::ClientSettings hub_settings;
  hub_settings.timeout = timeout;
  hub_settings.cancelled = std::move(cancelled);
  hub_settings.system_store = system_store;
  // Copied after the shared settings are filled in and before the CA is applied: both clients get
  // the same timeout, cancellation callback and system store, while their trust can differ. A
  // setting meant for both has to be made above this line.
  http::ClientSettings redirect_settings = hub_settings;

  if (ca) {
    auto pem = platform::fs::read_file(*ca, UINT64_MAX);
    if (!pem) return platform::unexpected(PackageClientError::ReadFile{ca->string(), pem.error()});
    auto bundle = http::parse_pem_bundle(*pem);
    if (!bundle) return platform::unexpected(PackageClientError::InvalidTls{bundle.error()});
    // With a CA file the hub client trusts that bundle and has the system store switched off,
    // while the redirect client gets the bundle and the system store together. The bundle is
    // copied here and moved into the second settings; the other way round, the hub client would
    // receive a moved-from value.
    hub_settings.bundle_pem = *bundle;
    hub_settings.trust_system_store = false;
    redirect_settings.bundle_pem = std::move(*bundle);
    redirect_settings.trust_system_store = true;
  }

  // Both clients are built before the object is constructed, so no PackageClient comes out of here
  // with just one of them. A failure of either gives the same ClientBuild error, told apart only
  // by the error inside it.
  auto hub_client = http::HttpClient::build(std::move(hub_settings));
  if (!hub_client) return platform::unexpected(PackageClientError::ClientBuild{hub_client.error()});
  auto redirect_client = http::HttpClient::build(std::move(redirect_settings));
  if (!redirect_client) return platform::unexpected(PackageClientError::ClientBuild{redirect_client.error()});
  return PackageClient(package_base_url(hub), std::move(*hub_client), std::move(*redirect_client));
}

Result<PackageClient, PackageClientError> PackageClient::anonymous(
    std::string_view hub, const std::optional<std::filesystem::path>& ca, std::function<bool()> cancelled) {
  return anonymous_with_timeout(hub, ca, kDefaultTimeout, std::move(cancelled));
}

Result<PackageClient, PackageClientError> PackageClient::anonymous_with_timeout(
    std::string_view hub, const std::optional<std::filesystem::path>& ca,
    std::chrono::nanoseconds timeout, std::function<bool()> cancelled) {
  return anonymous_with_system_store(hub, ca, timeout, http::ClientSettings::default_system_store(),
                                     std::move(cancelled));
}

// The path is appended as it stands, so it must start with a slash and already be fit for a URL;
// only the query is encoded. The path "/v1/packages" with the pair limit and 100 ends in
// "/v1/packages?limit=100", and an empty query adds no question mark.
std::string PackageClient::api_url(std::string_view path, const QueryPairs& query) const {
  std::string url = base_url_;
  url += path;
  if (!query.empty()) {
    url += '?';
    url += http::form_urlencode(query);
  }
  return url;
}

// Expects a complete URL, such as one from api_url or storage_url; the base is not added here.
Result<http::Response, PackageClientError> PackageClient::get(
    std::string_view url, const std::vector<http::RequestHeader>& headers) const {
  return send(hub_client_, url, headers);
}

Result<http::Response, PackageClientError> PackageClient::get_redirected(
    std::string_view url, const std::vector<http::RequestHeader>& headers) const {
  return send(redirect_client_, url, headers);
}

// Takes the response over, because reading an error body uses it up. A 2xx response goes back with
// its body unread, so the caller can still read it.
Result<http::Response, PackageClientError> require_success(http::Response response) {
  std::uint16_t status = response.status();
  if (status >= 200 && status <= 299) return response;
  // Only the head of the body is kept; the rest is read and dropped, so that a body that breaks
  // off later still counts as unreadable.
  std::string head;
  http::BodySink keep_head = [&head](platform::ByteView chunk) -> Result<void, platform::fs::IoError> {
    // Chunks past the bound are accepted and dropped, since returning an error would stop the
    // read. After two chunks of 3000 bytes the head holds 3000 + 1096 = 4096 bytes, and the size
    // check keeps the subtraction below from wrapping.
    if (head.size() < kErrorBodyBytes) {
      std::size_t take = std::min(chunk.size(), kErrorBodyBytes - head.size());
      head.append(platform::as_text(chunk.first(take)));
    }
    return {};
  };
  // A body that never ends is not read for ever: what came before the bound counts as read.
  auto read = response.read_body(keep_head, kRecordReplyLimit);
  // Reaching the limit still leaves a usable head, whereas any other read error discards it and
  // the fixed text is shown instead. The cut at 4096 bytes may split a character, but not one that
  // is shown: 1024 characters of 4 bytes fill the head exactly, and shorter ones put the cut after
  // the 1024th.
  bool readable = read || read.error().kind == http::BodyError::Kind::LimitExceeded;
  std::string text = readable ? platform::utf8::lossy(head, kErrorBodyChars) : "package operation rejected";
  return platform::unexpected(PackageClientError::HttpStatus{status, std::move(text)});
}

}  // namespace pelmoric::package_client
