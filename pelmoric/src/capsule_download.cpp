// The capsule of one resolved candidate: its publication record checked against the candidate,
// then the bytes from the cache, a resumable download into it, or a download into memory.
#include <algorithm>

#include <fmt/format.h>

#include "pelmoric/cache.hpp"
#include "pelmoric/hub_storage.hpp"
#include "pelmoric/package_sources.hpp"
#include "pelmoric/package_validation.hpp"

namespace pelmoric::package_client {

using hub_storage::PackagePublication;

namespace {

constexpr std::string_view kCapsuleMediaType = "application/vnd.pelmoric.capsule";
// The size of the writes into a partial file.
constexpr std::size_t kWriteChunk = 256 * 1024;

// Visible ASCII and tab only; anything else counts as no value at all.
bool visible_text(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::string_view redirect_reason(std::uint16_t status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    default: return "<unknown status code>";
  }
}

PackageClientError cache_error(cache::CacheError error) { return PackageClientError::Cache{std::move(error)}; }

bool is_integrity(const cache::CacheError& error) { return error.kind == cache::CacheError::Kind::Integrity; }

// The Content-Range of a reply as text: empty when it is absent or holds anything but visible
// ASCII and tabs.
std::string_view content_range(const http::Response& response) {
  auto value = response.header("Content-Range");
  if (!value || !visible_text(*value)) return {};
  return *value;
}

// Whether a URL begins with the scheme "https:" (in any case).
bool https_scheme(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kScheme[i]) return false;
  }
  return true;
}

// Whether a URL begins with a scheme ("name:" with a letter, then letters, digits, "+", "-" or
// "."); a path or a "//host" reference has none.
bool has_scheme(std::string_view url) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !letter(url.front())) return false;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return true;
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether the hub's record still describes the candidate that resolution chose.
bool describes(const PackagePublication& record, const resolver::PackageCandidate& candidate) {
  const auto& identity = record.identity;
  return identity.name == candidate.name && identity.version == candidate.version.to_string() &&
         identity.dialect == candidate.dialect && identity.encoding == candidate.encoding &&
         identity.target == candidate.target && record.capsule_sha256 == candidate.capsule_sha256;
}

}  // namespace

Result<http::Response, PackageClientError> PackageClient::follow_download_redirect(http::Response response,
                                                                                   bool resuming,
                                                                                   std::uint64_t offset) const {
  const std::uint16_t status = response.status();
  if (status < 300 || status > 399) return response;
  if (status != 307) {
    return platform::unexpected(PackageClientError::InvalidDirectResponse{
        fmt::format("unexpected redirect status {} {}", status, redirect_reason(status))});
  }
  auto location = response.header("Location");
  if (!location || !visible_text(*location)) {
    return platform::unexpected(PackageClientError::InvalidDirectResponse{"download redirect omitted Location"});
  }
  std::vector<http::RequestHeader> headers;
  if (resuming) headers.push_back({"Range", fmt::format("bytes={}-", offset)});
  std::string target(*location);
  auto followed = get_redirected(target, headers);
  if (!followed) {
    // The client refuses any address but https://; here that address is the hub's choice. One
    // without a scheme is a reference relative to the hub's, which is not followed either.
    if (auto* request = std::get_if<PackageClientError::Request>(&followed.error().form);
        request && request->error.kind == http::HttpError::Kind::Builder && !https_scheme(target)) {
      request->error.detail =
          has_scheme(target)
              ? "the hub redirected the download to an insecure address; only https:// addresses are followed"
              : "the hub redirected the download to a relative address; only whole https:// addresses are followed";
    }
  }
  return followed;
}

Result<platform::Bytes, PackageClientError> PackageClient::download(const PackagePublication& publication) const {
  auto capsule = download_validated(publication);
  if (!capsule) return platform::unexpected(std::move(capsule.error()));
  return std::move(capsule->bytes);
}

Result<cache::ValidatedCapsule, PackageClientError> PackageClient::download_validated(
    const PackagePublication& publication) const {
  auto url = storage_url(publication.storage_id, "/capsule");
  if (!url) return platform::unexpected(std::move(url.error()));
  auto first = get(*url, {{"Accept", std::string(kCapsuleMediaType)}});
  if (!first) return platform::unexpected(std::move(first.error()));
  auto reply = follow_download_redirect(std::move(*first), false, 0);
  if (!reply) return platform::unexpected(std::move(reply.error()));
  auto accepted = require_success(std::move(*reply));
  if (!accepted) return platform::unexpected(std::move(accepted.error()));

  // One byte past the size limit is enough for validation to refuse a capsule that is too large.
  platform::Bytes bytes;
  bytes.reserve(std::min(publication.capsule_size, package::kCapsuleSizeLimit + 1));
  http::BodySink keep = [&bytes](platform::ByteView chunk) -> Result<void, platform::fs::IoError> {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return {};
  };
  auto read = accepted->read_body(keep, package::kCapsuleSizeLimit + 1);
  if (!read && read.error().kind != http::BodyError::Kind::LimitExceeded) {
    return platform::unexpected(PackageClientError::InvalidResponse{read.error().transfer});
  }
  auto validated = package::validate_capsule(bytes);
  if (!validated) return platform::unexpected(PackageClientError::Package{std::move(validated.error())});
  if (validated->capsule_sha256() != publication.capsule_sha256) {
    return platform::unexpected(PackageClientError::DigestMismatch{});
  }
  return cache::ValidatedCapsule{std::move(bytes), std::move(*validated), std::nullopt};
}

Result<platform::Bytes, PackageClientError> PackageSources::download_candidate(
    const resolver::PackageCandidate& candidate, std::uint64_t size_limit) const {
  auto capsule = download_candidate_validated(candidate, size_limit);
  if (!capsule) return platform::unexpected(std::move(capsule.error()));
  return std::move(capsule->bytes);
}

Result<cache::ValidatedCapsule, PackageClientError> PackageSources::download_candidate_validated(
    const resolver::PackageCandidate& candidate, std::uint64_t size_limit) const {
  auto record = metadata(candidate);
  if (!record) return platform::unexpected(std::move(record.error()));
  if (!describes(*record, candidate)) return platform::unexpected(PackageClientError::DigestMismatch{});
  const std::uint64_t limit = std::min(size_limit, package::kCapsuleSizeLimit);
  if (record->capsule_size > limit) {
    // Nothing of it is fetched, and a partial file that an earlier run left of it can never
    // become a capsule: it goes (a failure to delete it changes nothing here).
    if (cache) (void)cache::CapsuleCache(*cache).reset_partial(candidate.capsule_sha256);
    return platform::unexpected(PackageClientError::LimitExceeded{"per-Capsule bytes", limit});
  }
  return download_validated(candidate, *record);
}

Result<platform::Bytes, PackageClientError> PackageSources::download(const resolver::PackageCandidate& candidate,
                                                                     const PackagePublication& publication) const {
  auto capsule = download_validated(candidate, publication);
  if (!capsule) return platform::unexpected(std::move(capsule.error()));
  return std::move(capsule->bytes);
}

Result<cache::ValidatedCapsule, PackageClientError> PackageSources::download_validated(
    const resolver::PackageCandidate& candidate, const PackagePublication& publication) const {
  if (!cache) {
    auto client = client_for_candidate(candidate);
    if (!client) return platform::unexpected(std::move(client.error()));
    return (*client)->download_validated(publication);
  }
  const cache::CapsuleCache store(*cache);
  const std::string& digest = candidate.capsule_sha256;
  // A cached capsule costs no lock.
  auto found = load_or_repair_validated(store, digest);
  if (!found) return platform::unexpected(std::move(found.error()));
  if (*found) return std::move(**found);

  auto guard = store.acquire_population(digest);
  if (!guard) return platform::unexpected(cache_error(std::move(guard.error())));
  // Another worker or process may have filled the cache while this one waited for the lock.
  found = load_or_repair_validated(store, digest);
  if (!found) return platform::unexpected(std::move(found.error()));
  if (*found) return std::move(**found);
  auto client = client_for_candidate(candidate);
  if (!client) return platform::unexpected(std::move(client.error()));
  return (*client)->download_into_cache(publication, store);
  // The guard deletes the lock file on every path.
}

Result<std::optional<platform::Bytes>, PackageClientError> load_or_repair(const cache::CapsuleCache& cache,
                                                                        std::string_view digest) {
  auto loaded = load_or_repair_validated(cache, digest);
  if (!loaded) return platform::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::optional<platform::Bytes>();
  return std::optional<platform::Bytes>(std::move((*loaded)->bytes));
}

Result<std::optional<cache::ValidatedCapsule>, PackageClientError> load_or_repair_validated(
    const cache::CapsuleCache& cache, std::string_view digest) {
  auto loaded = cache.load_validated(digest);
  if (loaded) return std::move(*loaded);
  if (!is_integrity(loaded.error())) return platform::unexpected(cache_error(std::move(loaded.error())));
  // The damaged object goes, and the capsule is fetched again.
  if (auto removed = cache.remove(digest); !removed) return platform::unexpected(cache_error(std::move(removed.error())));
  return std::optional<cache::ValidatedCapsule>();
}

Result<cache::ValidatedCapsule, PackageClientError> PackageClient::download_into_cache(
    const PackagePublication& publication, const cache::CapsuleCache& cache) const {
  const std::string& digest = publication.capsule_sha256;
  const std::uint64_t size = publication.capsule_size;
  auto partial = cache.partial_len(digest);
  if (!partial) return platform::unexpected(cache_error(std::move(partial.error())));
  std::uint64_t offset = *partial;
  if (offset > size) {
    if (auto reset = cache.reset_partial(digest); !reset) return platform::unexpected(cache_error(std::move(reset.error())));
    offset = 0;
  } else if (offset > 0 && offset == size) {
    // Complete from an earlier run: no request at all, unless it turns out damaged.
    auto committed = cache.commit_partial_validated(digest);
    if (committed) return std::move(*committed);
    if (!is_integrity(committed.error())) return platform::unexpected(cache_error(std::move(committed.error())));
    if (auto reset = cache.reset_partial(digest); !reset) return platform::unexpected(cache_error(std::move(reset.error())));
    offset = 0;
  }

  auto url = storage_url(publication.storage_id, "/capsule");
  if (!url) return platform::unexpected(std::move(url.error()));
  const bool resuming = offset > 0;
  std::vector<http::RequestHeader> headers = {{"Accept", std::string(kCapsuleMediaType)}};
  if (resuming) {
    headers.push_back({"Range", fmt::format("bytes={}-", offset)});
    headers.push_back({"If-Range", fmt::format("\"{}\"", digest)});
  }
  auto first = get(*url, headers);
  if (!first) return platform::unexpected(std::move(first.error()));
  auto reply = follow_download_redirect(std::move(*first), resuming, offset);
  if (!reply) return platform::unexpected(std::move(reply.error()));

  if (resuming && reply->status() == 416) {
    // The hub cannot serve the rest: start again from byte 0 with a plain request.
    if (auto reset = cache.reset_partial(digest); !reset) return platform::unexpected(cache_error(std::move(reset.error())));
    { http::Response discarded = std::move(*reply); }
    auto fresh = get(*url, {{"Accept", std::string(kCapsuleMediaType)}});
    if (!fresh) return platform::unexpected(std::move(fresh.error()));
    auto followed = follow_download_redirect(std::move(*fresh), false, 0);
    if (!followed) return platform::unexpected(std::move(followed.error()));
    auto accepted = require_success(std::move(*followed));
    if (!accepted) return platform::unexpected(std::move(accepted.error()));
    return write_download_response(publication, cache, std::move(*accepted), false);
  }
  if (resuming && reply->status() == 206) {
    std::string_view range = content_range(*reply);
    if (!starts_with(range, fmt::format("bytes {}-", offset)) || !ends_with(range, fmt::format("/{}", size))) {
      return platform::unexpected(PackageClientError::InvalidResumableResponse{std::string(range)});
    }
    return write_download_response(publication, cache, std::move(*reply), true);
  }
  auto accepted = require_success(std::move(*reply));
  if (!accepted) return platform::unexpected(std::move(accepted.error()));
  if (auto reset = cache.reset_partial(digest); !reset) return platform::unexpected(cache_error(std::move(reset.error())));
  return write_download_response(publication, cache, std::move(*accepted), false);
}

Result<cache::ValidatedCapsule, PackageClientError> PackageClient::write_download_response(
    const PackagePublication& publication, const cache::CapsuleCache& cache, http::Response response,
    bool append) const {
  const std::string& digest = publication.capsule_sha256;
  const std::uint64_t size = publication.capsule_size;
  auto file = cache.open_partial(digest, append);
  if (!file) return platform::unexpected(cache_error(std::move(file.error())));

  // The file may grow one byte past what the capsule can be, which is enough to tell that the
  // body is too long; the rest of such a body is not written.
  struct ::stat info {};
  if (::fstat(file->get(), &info) != 0) return platform::unexpected(PackageClientError::BodyTransfer{platform::fs::IoError::last()});
  const std::uint64_t room = std::min(size, package::kCapsuleSizeLimit) + 1;
  const auto existing = static_cast<std::uint64_t>(info.st_size);
  // The body arrives in pieces of a TLS record or so; it goes to the file in chunks of
  // kWriteChunk bytes, and what arrived before a failure is written too, so that it can be resumed.
  const int fd = file->get();
  platform::Bytes chunk;
  chunk.reserve(kWriteChunk);
  http::BodySink write = [fd, &chunk](platform::ByteView piece) -> Result<void, platform::fs::IoError> {
    chunk.insert(chunk.end(), piece.begin(), piece.end());
    if (chunk.size() < kWriteChunk) return {};
    auto written = platform::fs::write_all(fd, chunk);
    chunk.clear();
    return written;
  };
  auto copied = response.read_body(write, existing < room ? room - existing : 0);
  if (!copied && copied.error().kind == http::BodyError::Kind::Sink) {
    return platform::unexpected(PackageClientError::BodyTransfer{copied.error().sink});
  }
  if (!copied && copied.error().kind == http::BodyError::Kind::LimitExceeded) {
    // A body longer than the capsule can be: what it left can never complete, so it goes.
    file->reset();
    if (auto reset = cache.reset_partial(digest); !reset) return platform::unexpected(cache_error(std::move(reset.error())));
    std::string why = size <= package::kCapsuleSizeLimit
                          ? fmt::format("the hub sent more than the {} bytes it advertised", size)
                          : fmt::format("the body holds more than {} bytes, the largest a capsule may be",
                                        package::kCapsuleSizeLimit);
    return platform::unexpected(PackageClientError::BodyTransfer{platform::fs::IoError::other(std::move(why))});
  }
  if (auto written = platform::fs::write_all(fd, chunk); !written) {
    return platform::unexpected(PackageClientError::BodyTransfer{written.error()});
  }
  if (!copied && copied.error().kind == http::BodyError::Kind::Transfer) {
    return platform::unexpected(
        PackageClientError::BodyTransfer{platform::fs::IoError::other(copied.error().transfer.display())});
  }
  auto length = cache.sync_partial(digest, *file);
  file->reset();
  if (!length) return platform::unexpected(cache_error(std::move(length.error())));
  if (*length != size) return platform::unexpected(PackageClientError::IncompleteTransfer{*length, size});
  auto committed = cache.commit_partial_validated(digest);
  if (!committed) return platform::unexpected(cache_error(std::move(committed.error())));
  return std::move(*committed);
}

}  // namespace pelmoric::package_client
