// The record requests of the package client: package family, presence, catalogue families, one
// search page, one publication; and the gathering of every publication of one exact name.
#include <fmt/format.h>

#include <set>

#include "pelmoric/catalogue.hpp"
#include "pelmoric/hub_storage.hpp"
#include "pelmoric/package_client.hpp"
#include "pelmoric/package_client_records.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric::package_client {

namespace {

// The page size of the search walk in `exact_publications`.
constexpr std::uint16_t kSearchPageSize = 100;

const char* flag(bool value) { return value ? "true" : "false"; }

// Fails either with the error of the call itself or with the HttpStatus from require_success.
// package_presence depends on the two staying distinct.
Result<http::Response, PackageClientError> get_success(const PackageClient& client, const std::string& url) {
  auto response = client.get(url);
  if (!response) return platform::unexpected(std::move(response.error()));
  return require_success(std::move(*response));
}

// The whole body of an accepted reply decoded by `decode` (a text to Result<R, JsonError>).
template <class Decode>
auto read_reply(http::Response response, Decode decode)
    -> Result<typename decltype(decode(std::string_view{}))::value_type, PackageClientError> {
  auto body = response.read_all(kRecordReplyLimit);
  if (!body) {
    // Each way of failing to read the body ends as InvalidResponse and not as Request, because the
    // hub had already answered with success. A transfer error is passed on as it is; the other two
    // are given an HttpError that names the URL.
    const http::BodyError& e = body.error();
    http::HttpError error =
        e.kind == http::BodyError::Kind::Transfer ? e.transfer
        : e.kind == http::BodyError::Kind::LimitExceeded
            ? http::HttpError::refused(http::HttpError::Kind::Body, response.url(),
                                       fmt::format("the reply holds more than {} bytes", kRecordReplyLimit))
            : http::HttpError::decode(response.url(), "the body could not be kept");
    return platform::unexpected(PackageClientError::InvalidResponse{std::move(error)});
  }
  auto record = decode(platform::as_text(*body));
  if (!record) {
    return platform::unexpected(
        PackageClientError::InvalidResponse{http::HttpError::decode(response.url(), record.error().display())});
  }
  return std::move(*record);
}

// For records whose type alone selects the decoder. Replies with a reader function of their own,
// as in catalogue_families and metadata, go to read_reply directly.
template <class R>
Result<R, PackageClientError> get_record(const PackageClient& client, const std::string& url) {
  auto response = get_success(client, url);
  if (!response) return platform::unexpected(std::move(response.error()));
  return read_reply(std::move(*response), [](std::string_view text) { return json_records::from_text<R>(text); });
}

// Characters that stand for themselves in one path segment and that no server decodes into
// anything else: letters, digits, "-._~", "!$&'()*+,;=", ":" and "@".
bool plain_segment(std::string_view segment) {
  // URL resolution removes "." and ".." segments, so such an id would address a different path; an
  // empty id would leave no segment at all.
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    // Neither "/" nor "%" is in the set, so "a/b" is refused and so is the escaped form "a%2Fb",
    // which a server could decode into two segments.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-._~!$&'()*+,;=:@").find(ch) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string, PackageClientError> PackageClient::storage_url(std::string_view storage_id,
                                                                   std::string_view suffix) const {
  // Put together before the check so that the error can carry the URL; it is returned only when
  // the id passes. The suffix is appended as it stands and has to bring its own leading slash.
  std::string url = fmt::format("{}/v1/packages/{}{}", base_url_, storage_id, suffix);
  if (!plain_segment(storage_id)) {
    return platform::unexpected(PackageClientError::Request{
        http::HttpError::builder(
            fmt::format("the storage id {} is not one plain path segment: it must not be empty, \".\" or \"..\", "
                        "and may hold only letters, digits and -._~!$&'()*+,;=:@",
                        platform::quoted(storage_id)),
            std::move(url))});
  }
  return url;
}

Result<hub_storage::PackageFamily, PackageClientError> PackageClient::package_family(std::string_view name,
                                                                                      bool include_yanked) const {
  // The flag is sent here in both states, unlike in search_url, which leaves it out when false.
  QueryPairs pairs = {{"name", std::string(name)}, {"include_yanked", flag(include_yanked)}};
  return get_record<hub_storage::PackageFamily>(*this, api_url("/v1/package-family", pairs));
}

Result<std::optional<bool>, PackageClientError> PackageClient::package_presence(std::string_view name) const {
  // There are three outcomes besides an error: true or false as the hub's record says, and an
  // empty optional when the hub answers 404. Callers must not read the empty result as false.
  auto record = get_record<Presence>(*this, api_url("/v1/package-presence", {{"name", std::string(name)}}));
  if (!record) {
    const auto* status = record.error().as<PackageClientError::HttpStatus>();
    // Only 404 is turned into a result. A 500, a failed call or an undecodable record stays an
    // error.
    if (status && status->status == 404) return std::optional<bool>();
    return platform::unexpected(std::move(record.error()));
  }
  return std::optional<bool>(record->present);
}

Result<catalogue::CatalogueFamilies, PackageClientError> PackageClient::catalogue_families(
    std::string_view name, bool include_yanked, std::optional<catalogue::Ecosystem> ecosystem) const {
  QueryPairs pairs = {{"name", std::string(name)}, {"include_yanked", flag(include_yanked)}};
  if (ecosystem) pairs.emplace_back("ecosystem", catalogue::ecosystem_text(*ecosystem));
  auto response = get_success(*this, api_url("/v1/catalogue/families", pairs));
  if (!response) return platform::unexpected(std::move(response.error()));
  return read_reply(std::move(*response), catalogue::read_families);
}

namespace {

// The URL of one search page.
std::string search_url(const PackageClient& client, const SearchRequest& request) {
  // Optional fields that are not set add no pair, while the limit is always sent. search and
  // search_refused both build their URL here, so a refusal names the very page that was requested.
  QueryPairs pairs;
  auto add = [&pairs](const char* key, const std::optional<std::string>& value) {
    if (value) pairs.emplace_back(key, *value);
  };
  add("query", request.query);
  add("version", request.version);
  add("dialect", request.dialect);
  add("encoding", request.encoding);
  add("target", request.target);
  add("owner", request.owner);
  if (request.include_yanked) pairs.emplace_back("include_yanked", "true");
  add("cursor", request.cursor);
  pairs.emplace_back("limit", std::to_string(request.limit));
  return client.api_url("/v1/packages", pairs);
}

PackageClientError search_refused(const PackageClient& client, const SearchRequest& request, std::string reason) {
  return PackageClientError::InvalidResponse{
      http::HttpError::refused(http::HttpError::Kind::Decode, search_url(client, request), std::move(reason))};
}

}  // namespace

Result<SearchPage, PackageClientError> PackageClient::search(const SearchRequest& request) const {
  return get_record<SearchPage>(*this, search_url(*this, request));
}

Result<hub_storage::PackagePublication, PackageClientError> PackageClient::metadata(std::string_view storage_id) const {
  // The id is checked before anything is sent, so a bad one costs no request.
  auto url = storage_url(storage_id);
  if (!url) return platform::unexpected(std::move(url.error()));
  auto response = get_success(*this, *url);
  if (!response) return platform::unexpected(std::move(response.error()));
  return read_reply(std::move(*response), hub_storage::read_publication);
}

// Walks the search page by page and keeps the publications whose name equals the one asked for.
// The result is all or nothing: an error on a later page discards what earlier pages gave. No
// match at all is an empty vector, not an error.
Result<std::vector<hub_storage::PackagePublication>, PackageClientError> PackageClient::exact_publications(
    std::string_view name, bool include_yanked) const {
  std::vector<hub_storage::PackagePublication> found;
  SearchRequest request;
  request.query = std::string(name);
  request.include_yanked = include_yanked;
  request.limit = kSearchPageSize;
  // A hub decides how long the walk goes: it ends at a cursor seen before and at the bounds.
  std::set<std::string> cursors;
  std::uint64_t pages = 0, entries = 0;
  for (;;) {
    auto page = search(request);
    if (!page) return platform::unexpected(std::move(page.error()));
    ++pages;
    entries += page->packages.size();
    // Counts every listed publication, not just the matches, so a hub cannot prolong the walk with
    // entries of other names. Exactly kSearchEntryLimit entries still pass.
    if (entries > kSearchEntryLimit) {
      return platform::unexpected(search_refused(
          *this, request,
          fmt::format("the search for {} lists more than {} publications", platform::quoted(name), kSearchEntryLimit)));
    }
    for (auto& publication : page->packages) {
      // The name was sent as a search query, so a page may list other names as well; this
      // comparison is what makes the result exact.
      if (publication.identity.name == name) found.push_back(std::move(publication));
    }
    if (!page->next_cursor) return found;
    // insert reports false for a cursor already in the set. If the pages return the cursors "a",
    // "b" and "a", the third page is refused, as following it would start the same round again.
    if (!cursors.insert(*page->next_cursor).second) {
      return platform::unexpected(search_refused(*this, request,
                                                 fmt::format("the search for {} repeated the cursor {}",
                                                             platform::quoted(name), platform::quoted(*page->next_cursor))));
    }
    // Tested only when another page is announced, so a walk whose last page is number
    // kSearchPageLimit succeeds.
    if (pages >= kSearchPageLimit) {
      return platform::unexpected(search_refused(
          *this, request,
          fmt::format("the search for {} goes on past {} pages", platform::quoted(name), kSearchPageLimit)));
    }
    // The request moves on only after the checks, so the refusals above carry the URL of the page
    // that caused them. Moving the cursor is fine because the set keeps its own copy.
    request.cursor = std::move(page->next_cursor);
  }
}

}  // namespace pelmoric::package_client
