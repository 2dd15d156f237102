#pragma once
// The package library's client of one hub's HTTPS API: the hub and redirect HTTP clients, the
// base URL that identifies the hub, the status check shared by every request, and the client's
// error with all its texts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pelmoric/cache.hpp"
#include "pelmoric/http_client.hpp"
#include "pelmoric/package.hpp"
#include "pelmoric/semantic_query.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::hub_storage {
struct PackageFamily;
struct PackagePublication;
}  // namespace pelmoric::hub_storage

namespace pelmoric::catalogue {
enum class Ecosystem;
struct CatalogueFamilies;
}  // namespace pelmoric::catalogue

namespace pelmoric::package_client {

using platform::Result;

// The error of every operation of the package client, the package sources and the download pool.
// The forms stand in declaration order; `display()` gives each form's whole text.
struct PackageClientError {
  struct Context {
    std::string phrase;
    std::shared_ptr<const PackageClientError> inner;
  };
  struct ReadFile {
    std::string path;  // as it was passed in
    platform::fs::IoError error;
  };
  struct InvalidTls {
    http::HttpError error;
  };
  struct ClientBuild {
    http::HttpError error;
  };
  struct Request {
    http::HttpError error;
  };
  struct PublicationCommitting {
    std::string transaction;
  };
  struct PublicationCommitUnknown {
    std::string transaction;
    http::HttpError error;
  };
  struct HttpStatus {
    std::uint16_t status = 0;
    std::string body;
  };
  struct InvalidResponse {
    http::HttpError error;
  };
  struct EncodeRequest {
    std::string error;  // display text of the JSON writer's error
  };
  struct BodyTransfer {
    platform::fs::IoError error;
  };
  struct Package {
    package::PackageError error;
  };
  struct DigestMismatch {};
  struct InvalidResumableResponse {
    std::string text;
  };
  struct IncompleteTransfer {
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
  };
  struct InvalidDirectResponse {
    std::string text;
  };
  struct SourceNotConfigured {
    std::string source;
  };
  struct UnauthenticatedFallback {
    std::string name;
    std::string registry;
  };
  struct PrivateNameWithoutRelease {
    std::string name;
    std::string registry;
  };
  struct LockedSourceWithoutRelease {
    std::string name;
    std::string source;
  };
  struct Cancelled {};
  struct LimitExceeded {
    std::string label;
    std::uint64_t limit = 0;
  };
  struct Cache {
    cache::CacheError error;
  };
  struct SemanticQuery {
    semantic_query::SemanticQueryError error;
  };

  using Form = std::variant<Context, ReadFile, InvalidTls, ClientBuild, Request, PublicationCommitting,
                            PublicationCommitUnknown, HttpStatus, InvalidResponse, EncodeRequest,
                            BodyTransfer, Package, DigestMismatch, InvalidResumableResponse,
                            IncompleteTransfer, InvalidDirectResponse, SourceNotConfigured,
                            UnauthenticatedFallback, PrivateNameWithoutRelease,
                            LockedSourceWithoutRelease, Cancelled, LimitExceeded, Cache, SemanticQuery>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, PackageClientError>)
  PackageClientError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  template <class T>
  const T* as() const {
    return std::get_if<T>(&form);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(form);
  }

  std::string display() const;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The most bytes a JSON reply may hold, far above the largest real catalogue page; a longer one
// is refused (`InvalidResponse`) without keeping more of it.
inline constexpr std::uint64_t kRecordReplyLimit = 64 * 1024 * 1024;
// The most pages, and publications over all its pages, that one exact-name search walks; a hub
// that goes on longer, or that hands back a cursor it gave before, ends it (`InvalidResponse`).
inline constexpr std::uint64_t kSearchPageLimit = 10000;
inline constexpr std::uint64_t kSearchEntryLimit = 100000;

// The parameters of one page of a package search; each field is sent under its own name.
struct SearchRequest {
  std::optional<std::string> query;
  std::optional<std::string> version;
  std::optional<std::string> dialect;
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  std::optional<std::string> owner;
  std::optional<std::string> cursor;
  std::uint16_t limit = 0;      // always sent
  bool include_yanked = false;  // sent only when true
};

// One page of search results (package_client_records.hpp).
struct SearchPage;

// "https://" and the hub address: a text that starts with exactly "https://" loses every trailing
// "/"; any other text gets "https://" in front of it unchanged.
std::string package_base_url(std::string_view hub);

class PackageClient {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};

  // `anonymous_with_timeout` with 60 seconds.
  static Result<PackageClient, PackageClientError> anonymous(
      std::string_view hub, const std::optional<std::filesystem::path>& ca,
      std::function<bool()> cancelled = {});
  // The two clients bound the connection of each request, and the time a transfer may go without
  // receiving anything, by `timeout`. With a CA bundle (a file of PEM certificates, read once
  // here) the hub client trusts only the bundle and the redirect client trusts the system store
  // and the bundle; without one both trust the system store. `cancelled`, when given, is asked
  // while a request runs; true stops it (a `Request` failure, or a broken body).
  static Result<PackageClient, PackageClientError> anonymous_with_timeout(
      std::string_view hub, const std::optional<std::filesystem::path>& ca,
      std::chrono::nanoseconds timeout, std::function<bool()> cancelled = {});

  const std::string& base_url() const { return base_url_; }
  bool authenticated() const { return authenticated_; }
  const http::HttpClient& hub_client() const { return hub_client_; }
  const http::HttpClient& redirect_client() const { return redirect_client_; }

  // `base_url`, then `path`, then "?" and the form-encoded pairs in their order when there are any.
  std::string api_url(std::string_view path, const QueryPairs& query = {}) const;

  // ---- Record requests: one GET under "/v1/" each, the reply checked with `require_success`
  // and read whole as its record (`InvalidResponse` when it does not decode).

  // "/v1/package-family" with name and include_yanked ("true" or "false").
  Result<hub_storage::PackageFamily, PackageClientError> package_family(std::string_view name,
                                                                         bool include_yanked) const;
  // "/v1/package-presence" with name: whether the hub holds the name; nullopt when it answers 404.
  Result<std::optional<bool>, PackageClientError> package_presence(std::string_view name) const;
  // "/v1/catalogue/families" with name, include_yanked, then ecosystem when one is given.
  Result<catalogue::CatalogueFamilies, PackageClientError> catalogue_families(
      std::string_view name, bool include_yanked, std::optional<catalogue::Ecosystem> ecosystem) const;
  // "/v1/packages" with query, version, dialect, encoding, target, owner (each when set),
  // include_yanked=true (only when true), cursor (when set) and limit, in that order.
  Result<SearchPage, PackageClientError> search(const SearchRequest& request) const;
  // "/v1/packages/<storage id>": one publication record.
  Result<hub_storage::PackagePublication, PackageClientError> metadata(std::string_view storage_id) const;

  // Every publication whose name is exactly `name`, gathered from the search pages for it
  // (limit 100, following each page's cursor until a page has none); other names are dropped.
  // A repeated cursor, or more than kSearchPageLimit pages or kSearchEntryLimit publications,
  // ends the walk with `InvalidResponse`.
  Result<std::vector<hub_storage::PackagePublication>, PackageClientError> exact_publications(
      std::string_view name, bool include_yanked) const;

  // "base_url/v1/packages/<storage id>" followed by `suffix`. The id goes in as it is, so it must
  // be one plain path segment: one that would add segments, a query or a fragment, or that the
  // hub would decode into something else ("/", "?", "#", "%", "." or "..", spaces, controls,
  // bytes beyond ASCII) is refused with `Request` before anything is sent.
  Result<std::string, PackageClientError> storage_url(std::string_view storage_id,
                                                      std::string_view suffix = {}) const;

  // ---- Capsule downloads of one publication, "/v1/packages/<storage id>/capsule" asked for with
  // Accept "application/vnd.pelmoric.capsule". The hub may answer with one 307, which is followed
  // through the redirect client; any other redirect is refused.

  // Straight into memory: the body (read to at most one byte past the capsule size limit) must
  // validate as a capsule (`Package`) whose SHA-256 is the publication's (`DigestMismatch`).
  Result<platform::Bytes, PackageClientError> download(const hub_storage::PackagePublication& publication) const;
  // The same, with the package that validation found.
  Result<cache::ValidatedCapsule, PackageClientError> download_validated(
      const hub_storage::PackagePublication& publication) const;
  // Into the cache's partial file of the publication's digest, resumed from its length with Range
  // and If-Range, then committed; the committed capsule. The file never grows past the
  // publication's capsule size (nor the capsule size limit) by more than one byte.
  Result<cache::ValidatedCapsule, PackageClientError> download_into_cache(
      const hub_storage::PackagePublication& publication, const cache::CapsuleCache& cache) const;
  // A reply outside 300-399 as it is; for a 307, the reply of its Location fetched through the
  // redirect client (with Range from `offset` when `resuming`); any other 3xx refused.
  Result<http::Response, PackageClientError> follow_download_redirect(http::Response response, bool resuming,
                                                                      std::uint64_t offset) const;
  // Copies the body into the partial file (appending or from byte 0), requires the file to hold
  // the publication's capsule size and commits it.
  Result<cache::ValidatedCapsule, PackageClientError> write_download_response(
      const hub_storage::PackagePublication& publication, const cache::CapsuleCache& cache, http::Response response,
      bool append) const;

  // GET through the hub client. `Request` when the request cannot be sent or gets no reply.
  Result<http::Response, PackageClientError> get(
      std::string_view url, const std::vector<http::RequestHeader>& headers = {}) const;
  // GET through the redirect client, for the one follow-up of a redirected download.
  Result<http::Response, PackageClientError> get_redirected(
      std::string_view url, const std::vector<http::RequestHeader>& headers = {}) const;

 private:
  PackageClient(std::string base_url, http::HttpClient hub, http::HttpClient redirect)
      : base_url_(std::move(base_url)), hub_client_(std::move(hub)), redirect_client_(std::move(redirect)) {}
  // The builder behind `anonymous_with_timeout`, with the system store's directory as an argument.
  friend Result<PackageClient, PackageClientError> anonymous_with_system_store(
      std::string_view, const std::optional<std::filesystem::path>&, std::chrono::nanoseconds,
      const std::filesystem::path&, std::function<bool()>);

  std::string base_url_;
  http::HttpClient hub_client_;
  http::HttpClient redirect_client_;
  bool authenticated_ = false;
};

// A status from 200 to 299 passes the reply through untouched. Any other status reads the body
// as text (invalid UTF-8 replaced by U+FFFD; "package operation rejected" when it cannot be read;
// reading stops after kRecordReplyLimit bytes) and fails with `HttpStatus` holding the status
// and the text's first 1024 characters.
Result<http::Response, PackageClientError> require_success(http::Response response);

}  // namespace pelmoric::package_client
