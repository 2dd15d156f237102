#pragma once
// The blocking HTTPS client under the package client: GET only, HTTPS only, no automatic
// redirects, a time-out for the connection and for a transfer that stalls, proxies from the
// environment, a trust setting per client, and an optional cancellation check. A request returns
// once the reply's status line and headers are in; the body is then streamed into a sink.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::http {

using platform::Result;

// The client's own failure value. Its display is the kind's text, followed by " for url (<url>)"
// whenever the failure concerns a request, then ": " and the detail when it is shown: what is
// wrong with the settings or the address, the transport's cause of a failed transfer ("Connection refused", "SSL certificate problem: ...",
// "timed out ..."), or the reason a reply was refused.
struct HttpError {
  enum class Kind {
    Builder,  // "builder error": bad settings or TLS material, an unusable or non-HTTPS URL
    Request,  // "error sending request": no reply (connection, TLS, proxy, time-out before the head)
    Body,     // "request or response body error": the reply's body could not be read to its end
    Decode,   // "error decoding response body": the body arrived but is not the expected record
  };
  Kind kind = Kind::Builder;
  std::optional<std::string> url;
  std::string detail;
  // Whether the display carries the detail: set for bad settings and addresses, every failed
  // transfer and a refused reply; a record that does not decode shows only the kind and the URL.
  bool show_detail = false;
  // The failure is the client's time-out: this request's, or an earlier one's, after which the
  // client sends nothing more.
  bool timed_out = false;
  // The server's certificate chains to nothing trusted (not set for one that has expired or
  // names another host).
  bool untrusted_certificate = false;
  bool cancelled = false;  // the client's cancellation check stopped the transfer

  std::string display() const;

  static HttpError builder(std::string detail, std::optional<std::string> url = std::nullopt);
  static HttpError decode(std::string url, std::string detail);
  // A reply refused for a reason of the caller's, which the display shows.
  static HttpError refused(Kind kind, std::string url, std::string reason);
};

// Settings of one client. With neither a bundle nor the system store nothing could be trusted;
// building such a client is a misuse.
struct ClientSettings {
  // Bounds the connection (name lookup, proxy tunnel and TLS handshake included) and the time a
  // transfer may go without receiving a byte; a transfer that keeps receiving runs as long as it
  // takes. When it fires the failure is `timed_out`, and the client sends nothing more: its
  // later requests fail at once, so that a server that does not answer costs one time-out.
  std::chrono::nanoseconds timeout = std::chrono::seconds(60);
  // Asked while a request waits or its body arrives (at least every 100 milliseconds), from the
  // thread that makes the request; true stops the transfer with a `cancelled` failure.
  std::function<bool()> cancelled;
  // PEM certificates to trust (the output of `parse_pem_bundle`); empty for none.
  std::string bundle_pem;
  // Whether the certificates of `system_store` are trusted as well.
  bool trust_system_store = true;
  // A hashed certificate directory (as `openssl rehash` makes it).
  std::filesystem::path system_store = default_system_store();

  static std::filesystem::path default_system_store();
};

// Reads a PEM bundle: every CERTIFICATE section must decode; other sections and text between
// sections are skipped. Result: the certificates written out again as PEM. A bundle that holds
// no certificate, or a certificate section that does not decode, is a builder error.
Result<std::string, HttpError> parse_pem_bundle(platform::ByteView pem);

struct RequestHeader {
  std::string name;
  std::string value;
};

// Why a body could not be copied: the transfer failed (a Body error), the sink refused a chunk,
// or the body holds more bytes than the caller allowed.
struct BodyError {
  enum class Kind { Transfer, Sink, LimitExceeded };
  Kind kind = Kind::Transfer;
  HttpError transfer;               // Kind::Transfer
  platform::fs::IoError sink;       // Kind::Sink
  std::uint64_t delivered = 0;      // bytes handed to the sink before the failure
};

// Receives the body in the order it arrives, one chunk at a time.
using BodySink = std::function<Result<void, platform::fs::IoError>(platform::ByteView chunk)>;

class HttpClient;

// A reply whose head has arrived. The body can be read once; dropping the reply without reading
// the body to its end abandons the connection.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const;
  // The request URL as the client parsed it (what failure texts show).
  const std::string& url() const;
  // The first value of a header (names compared without regard to case), without the
  // surrounding spaces and tabs, byte for byte; nullopt when the reply has none.
  std::optional<std::string_view> header(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& headers() const;

  // Hands the body to `sink` as it arrives, until its end; at most `limit` bytes are accepted:
  // one byte more stops the transfer with LimitExceeded after exactly `limit` bytes were
  // delivered. Result: the number of bytes delivered.
  Result<std::uint64_t, BodyError> read_body(const BodySink& sink,
                                             std::uint64_t limit = UINT64_MAX);
  // The whole body in memory, at most `limit` bytes (as `read_body`).
  Result<platform::Bytes, BodyError> read_all(std::uint64_t limit = UINT64_MAX);

  struct Transfer;

 private:
  friend class HttpClient;
  explicit Response(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

// A client handle. Copies share one client; the client's connections are kept for reuse and
// closed when the last copy (and the last reply it gave) is gone. Requests from several threads
// run independently of each other, each on the caller's thread.
class HttpClient {
 public:
  static Result<HttpClient, HttpError> build(ClientSettings settings);

  // Sends GET to `url` with the headers (a header given here replaces the client's default of
  // the same name, such as Accept "*/*"); returns once the reply's head has arrived.
  // A URL that does not parse, or whose scheme is not https, fails before anything is sent; so
  // does every request once a request of this client (or of a copy) has timed out.
  Result<Response, HttpError> get(std::string_view url,
                                  const std::vector<RequestHeader>& headers = {}) const;

  struct Shared;

 private:
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// application/x-www-form-urlencoded pairs in the given order: "name=value" joined by "&", with
// ASCII letters, digits and "*-._" kept, space written "+", every other byte %XX.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace pelmoric::http
