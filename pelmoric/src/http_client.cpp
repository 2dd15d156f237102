#include "pelmoric/http_client.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "curl_library.hpp"

namespace pelmoric::http {

namespace {

// Bytes curl reads from the socket at a time; larger than its default for faster downloads.
constexpr long kReceiveBuffer = 256 * 1024;
// How long one wait for socket activity lasts at most (curl shortens it to its own timers): the
// granularity of the stall time-out and of the cancellation check.
constexpr int kPollMillis = 100;
// Idle connections a client keeps for reuse.
constexpr std::size_t kMaxIdle = 64;

const char* kind_text(HttpError::Kind kind) {
  switch (kind) {
    case HttpError::Kind::Builder: return "builder error";
    case HttpError::Kind::Request: return "error sending request";
    case HttpError::Kind::Body: return "request or response body error";
    case HttpError::Kind::Decode: return "error decoding response body";
  }
  return "builder error";
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string openssl_error_text() {
  unsigned long code = crypto.err_get_error();
  crypto.err_clear_error();
  if (code == 0) return "unknown TLS error";
  char buffer[256];
  crypto.err_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

long timeout_millis(std::chrono::nanoseconds timeout) {
  auto ns = timeout.count();
  if (ns <= 0) return 1;
  auto ms = ns / 1000000 + (ns % 1000000 != 0 ? 1 : 0);
  return ms > LONG_MAX ? LONG_MAX : static_cast<long>(ms);
}

// Why an address does not parse, in words.
std::string url_fault(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_HOST: return "the address names no host";
    case CURLUE_BAD_PORT_NUMBER: return "the address's port is not a number from 1 to 65535";
    case CURLUE_BAD_HOSTNAME: return "the address's host name holds characters a host name cannot have";
    case CURLUE_BAD_SCHEME:
    case CURLUE_NO_SCHEME: return "the address is not an https:// address, and nothing else is used";
    default: return fmt::format("the address is malformed ({})", curl.url_strerror(code));
  }
}

// Whether the server's certificate was refused for want of a trusted issuer: what a bundle of
// other certificate authorities can mend, unlike a certificate that has expired or names another
// host (which curl refuses with the same code).
bool issuer_not_trusted(CURL* easy) {
  long verdict = X509_V_OK;
  if (curl.easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict) != CURLE_OK) return false;
  switch (verdict) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

// Whether the host of a URL holds bytes outside ASCII: an internationalised name, which curl
// turns into its ASCII form only in a process whose locale says how its bytes are encoded.
bool host_outside_ascii(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  return std::any_of(authority.begin(), authority.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// "60 seconds", "1 second", "1500 milliseconds".
std::string duration_text(std::chrono::steady_clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return fmt::format("{} second{}", ms / 1000, ms == 1000 ? "" : "s");
  return fmt::format("{} milliseconds", ms);
}

// One multi handle with one easy handle: the unit a request takes from the client's pool. The
// multi handle keeps the connections, so a reused pair reuses them.
struct Connection {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (easy) curl.easy_cleanup(easy);
    if (multi) curl.multi_cleanup(multi);
  }
};

std::unique_ptr<Connection> new_connection() {
  auto c = std::make_unique<Connection>();
  c->multi = curl.multi_init();
  c->easy = curl.easy_init();
  if (!c->multi || !c->easy) return nullptr;
  return c;
}

}  // namespace

std::string HttpError::display() const {
  std::string text = url ? fmt::format("{} for url ({})", kind_text(kind), *url) : std::string(kind_text(kind));
  if (show_detail && !detail.empty()) text += ": " + detail;
  return text;
}

HttpError HttpError::builder(std::string detail, std::optional<std::string> url) {
  HttpError e;
  e.kind = Kind::Builder;
  e.url = std::move(url);
  e.detail = std::move(detail);
  e.show_detail = true;
  return e;
}

HttpError HttpError::refused(Kind kind, std::string url, std::string reason) {
  HttpError e;
  e.kind = kind;
  e.url = std::move(url);
  e.detail = std::move(reason);
  e.show_detail = true;
  return e;
}

HttpError HttpError::decode(std::string url, std::string detail) {
  HttpError e;
  e.kind = Kind::Decode;
  e.url = std::move(url);
  e.detail = std::move(detail);
  return e;
}

std::filesystem::path ClientSettings::default_system_store() { return "/etc/ssl/certs"; }

Result<std::string, HttpError> parse_pem_bundle(platform::ByteView pem) {
  if (pem.size() > static_cast<std::size_t>(INT_MAX))
    return platform::unexpected(HttpError::builder("certificate bundle too large"));
  if (const auto& fault = open_curl()) return platform::unexpected(HttpError::builder(*fault));
  std::unique_ptr<BIO, decltype(crypto.bio_free)> in(
      crypto.bio_new_mem_buf(pem.data(), static_cast<int>(pem.size())), crypto.bio_free);
  std::unique_ptr<BIO, decltype(crypto.bio_free)> out(crypto.bio_new(crypto.bio_s_mem()), crypto.bio_free);
  if (!in || !out) return platform::unexpected(HttpError::builder(openssl_error_text()));
  crypto.err_clear_error();
  std::size_t certificates = 0;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (crypto.pem_read_bio(in.get(), &name, &header, &data, &length) != 1) {
      unsigned long code = crypto.err_peek_last_error();
      if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
        crypto.err_clear_error();
        break;  // no further section
      }
      return platform::unexpected(HttpError::builder(openssl_error_text()));
    }
    bool is_certificate = std::strcmp(name, "CERTIFICATE") == 0;
    X509* cert = nullptr;
    if (is_certificate) {
      const unsigned char* p = data;
      cert = crypto.d2i_x509(nullptr, &p, length);
      if (cert && p != data + length) {
        crypto.x509_free(cert);
        cert = nullptr;
      }
    }
    crypto.crypto_free(name, OPENSSL_FILE, OPENSSL_LINE);
    crypto.crypto_free(header, OPENSSL_FILE, OPENSSL_LINE);
    crypto.crypto_free(data, OPENSSL_FILE, OPENSSL_LINE);
    if (!is_certificate) continue;
    if (!cert) return platform::unexpected(HttpError::builder("certificate does not decode"));
    int written = crypto.pem_write_bio_x509(out.get(), cert);
    crypto.x509_free(cert);
    if (written != 1) return platform::unexpected(HttpError::builder(openssl_error_text()));
    ++certificates;
  }
  if (certificates == 0)
    return platform::unexpected(HttpError::builder("no certificate found in the bundle"));
  char* bytes = nullptr;
  long size = crypto.bio_ctrl(out.get(), BIO_CTRL_INFO, 0, &bytes);
  return std::string(bytes, static_cast<std::size_t>(size));
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto encode = [](std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '.' || c == '_') {
        out.push_back(ch);
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

struct HttpClient::Shared {
  ClientSettings settings;
  long timeout_ms = 0;
  std::chrono::steady_clock::duration stall_after{};
  std::mutex mutex;
  std::vector<std::unique_ptr<Connection>> idle;
  // Set once a request of this client timed out: the server did not answer within the time-out,
  // and every later request fails at once instead of waiting for it again.
  std::optional<std::string> silent;

  std::unique_ptr<Connection> take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
    }
    return new_connection();
  }

  void give_back(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(c));
  }
};

// The state of one exchange; callbacks reach it through its stable address.
struct Response::Transfer {
  std::shared_ptr<HttpClient::Shared> client;
  std::unique_ptr<Connection> connection;
  curl_slist* request_headers = nullptr;
  bool attached = false;  // the easy handle is in the multi handle
  std::string url;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The head of the final reply.
  long status = 0;
  bool head_done = false;
  std::vector<std::pair<std::string, std::string>> headers;

  // The body.
  const BodySink* sink = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t delivered = 0;
  bool paused = false;
  bool limit_hit = false;
  std::optional<platform::fs::IoError> sink_error;
  bool body_started = false;

  // The end of the exchange.
  bool done = false;
  CURLcode result = CURLE_OK;
  bool stopped_cancelled = false;  // ended by the cancellation check

  // When a byte last arrived (or the connection was made, or the body was asked for); the stall
  // time-out counts from it once the connection stands.
  bool connected = false;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();

  ~Transfer() {
    if (connection) {
      if (attached) curl.multi_remove_handle(connection->multi, connection->easy);
      // Drop the options that point into this transfer before the handle waits in the pool.
      curl.easy_reset(connection->easy);
      if (client) client->give_back(std::move(connection));
    }
    if (request_headers) curl.slist_free_all(request_headers);
  }

  static int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_activity = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      // A new reply begins (a 1xx reply comes before the final one): its headers replace any.
      t->headers.clear();
      t->status = 0;
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        long code = 0;
        std::size_t i = space + 1;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 1000; ++i)
          code = code * 10 + (line[i] - '0');
        t->status = code;
      }
    } else if (line == "\r\n" || line == "\n") {
      if (t->status >= 200) t->head_done = true;
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A folded continuation of the previous header's value.
      if (!t->headers.empty()) {
        auto more = trim_http_space(line);
        if (!more.empty()) {
          t->headers.back().second += ' ';
          t->headers.back().second += more;
        }
      }
    } else {
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        t->headers.emplace_back(std::string(line.substr(0, colon)),
                                std::string(trim_http_space(line.substr(colon + 1))));
      }
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    std::size_t n = size * count;
    if (t->limit_hit || t->sink_error) return 0;
    if (!t->sink) {
      // Nobody reads yet: hold the data in curl until the body is asked for.
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    std::uint64_t room = t->limit - t->delivered;
    std::size_t take = n;
    if (n > room) {
      take = static_cast<std::size_t>(room);
      t->limit_hit = true;
    }
    if (take > 0) {
      auto r = (*t->sink)(platform::ByteView(reinterpret_cast<const std::uint8_t*>(data), take));
      if (!r) {
        t->sink_error = r.error();
        return 0;
      }
      t->delivered += take;
    }
    return t->limit_hit ? 0 : n;
  }

  HttpError failure(HttpError::Kind kind) const {
    HttpError e;
    e.kind = kind;
    e.url = url;
    e.detail = error_buffer[0] ? error_buffer : curl.easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT && !e.detail.starts_with("timed out")) {
      // curl's words for a connection or handshake that did not finish ("SSL connection timeout").
      e.detail = fmt::format("timed out: no answer within {} ({})", duration_text(client->stall_after), e.detail);
    }
    e.untrusted_certificate = result == CURLE_PEER_FAILED_VERIFICATION && issuer_not_trusted(connection->easy);
    if (result == CURLE_URL_MALFORMAT && host_outside_ascii(url)) {
      e.detail += "; the host name holds characters outside ASCII, which are not looked up here: give its ASCII "
                  "form (punycode, labels beginning with xn--)";
    }
    // curl words a refused or unreachable connection in its own terms; the system's reason says
    // what happened ("Connection refused", "Network is unreachable").
    long os_error = 0;
    if (result == CURLE_COULDNT_CONNECT &&
        curl.easy_getinfo(connection->easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
      std::string reason = std::strerror(static_cast<int>(os_error));
      if (e.detail.find(reason) == std::string::npos) e.detail += " (" + reason + ")";
    }
    e.show_detail = true;
    e.timed_out = result == CURLE_OPERATION_TIMEDOUT;
    e.cancelled = stopped_cancelled;
    if (e.timed_out) {
      std::lock_guard lock(client->mutex);
      if (!client->silent) client->silent = e.detail;
    }
    return e;
  }

  // Ends the exchange from our side: a stalled transfer, or a cancelled one.
  void stop(CURLcode code, std::string_view why) {
    done = true;
    result = code;
    stopped_cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    std::snprintf(error_buffer, sizeof error_buffer, "%.*s", static_cast<int>(why.size()), why.data());
  }

  // Whether the transfer must end now: cancelled, or no byte for longer than the time-out.
  bool must_stop() {
    const ClientSettings& s = client->settings;
    if (s.cancelled && s.cancelled()) {
      stop(CURLE_ABORTED_BY_CALLBACK, "cancelled");
      return true;
    }
    if (connected && std::chrono::steady_clock::now() - last_activity > client->stall_after) {
      stop(CURLE_OPERATION_TIMEDOUT, fmt::format("timed out: nothing received for {}", duration_text(client->stall_after)));
      return true;
    }
    return false;
  }

  // Drives the exchange until `until()` holds or it ends.
  template <class Until>
  void pump(Until until) {
    while (!done && !until()) {
      if (must_stop()) break;
      int running = 0;
      CURLMcode mc = curl.multi_perform(connection->multi, &running);
      if (mc != CURLM_OK) {
        done = true;
        result = CURLE_RECV_ERROR;
        std::snprintf(error_buffer, sizeof error_buffer, "%s", curl.multi_strerror(mc));
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl.multi_info_read(connection->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || until()) break;
      mc = curl.multi_poll(connection->multi, nullptr, 0, kPollMillis, nullptr);
      if (mc != CURLM_OK) {
        done = true;
        result = CURLE_RECV_ERROR;
        std::snprintf(error_buffer, sizeof error_buffer, "%s", curl.multi_strerror(mc));
      }
    }
  }
};

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::uint16_t Response::status() const { return static_cast<std::uint16_t>(transfer_->status); }
const std::string& Response::url() const { return transfer_->url; }
const std::vector<std::pair<std::string, std::string>>& Response::headers() const {
  return transfer_->headers;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : transfer_->headers)
    if (equal_ignoring_case(n, name)) return std::string_view(v);
  return std::nullopt;
}

Result<std::uint64_t, BodyError> Response::read_body(const BodySink& sink, std::uint64_t limit) {
  Transfer& t = *transfer_;
  PEL_ASSERT(!t.body_started);
  t.body_started = true;
  t.sink = &sink;
  t.limit = limit;
  // The time between the head and this call is the caller's, not a stall.
  t.last_activity = std::chrono::steady_clock::now();
  if (t.paused) {
    t.paused = false;
    // Delivers what curl held back, through on_body, before the transfer goes on.
    CURLcode rc = curl.easy_pause(t.connection->easy, CURLPAUSE_CONT);
    if (rc != CURLE_OK && !t.done) {
      t.done = true;
      t.result = rc;
    }
  }
  t.pump([] { return false; });
  t.sink = nullptr;

  BodyError error;
  error.delivered = t.delivered;
  if (t.limit_hit) {
    error.kind = BodyError::Kind::LimitExceeded;
    return platform::unexpected(std::move(error));
  }
  if (t.sink_error) {
    error.kind = BodyError::Kind::Sink;
    error.sink = *t.sink_error;
    return platform::unexpected(std::move(error));
  }
  if (t.result != CURLE_OK) {
    error.kind = BodyError::Kind::Transfer;
    error.transfer = t.failure(HttpError::Kind::Body);
    return platform::unexpected(std::move(error));
  }
  return t.delivered;
}

Result<platform::Bytes, BodyError> Response::read_all(std::uint64_t limit) {
  platform::Bytes out;
  BodySink sink = [&out](platform::ByteView chunk) -> Result<void, platform::fs::IoError> {
    out.insert(out.end(), chunk.begin(), chunk.end());
    return {};
  };
  auto r = read_body(sink, limit);
  if (!r) return platform::unexpected(r.error());
  return out;
}

// ---------------------------------------------------------------------------------------------

Result<HttpClient, HttpError> HttpClient::build(ClientSettings settings) {
  PEL_ASSERT(settings.trust_system_store || !settings.bundle_pem.empty());
  if (const auto& fault = open_curl()) return platform::unexpected(HttpError::builder(*fault));
  auto shared = std::make_shared<Shared>();
  shared->timeout_ms = timeout_millis(settings.timeout);
  shared->stall_after = std::chrono::milliseconds(shared->timeout_ms);
  shared->settings = std::move(settings);
  // Built at once, so that a client that cannot work fails here rather than at its first request.
  auto first = new_connection();
  if (!first) return platform::unexpected(HttpError::builder("cannot create a transfer handle"));
  shared->give_back(std::move(first));
  return HttpClient(std::move(shared));
}

Result<Response, HttpError> HttpClient::get(std::string_view url_text,
                                            const std::vector<RequestHeader>& headers) const {
  std::string url(url_text);
  // Parse first: a URL that does not parse, or is not HTTPS, never reaches the network.
  std::unique_ptr<CURLU, decltype(curl.url_cleanup)> parsed(curl.url(), curl.url_cleanup);
  if (!parsed) return platform::unexpected(HttpError::builder("out of memory"));
  if (url.empty()) return platform::unexpected(HttpError::builder("the address is empty"));
  if (url.find('\0') != std::string::npos)
    return platform::unexpected(HttpError::builder("the address holds a NUL byte"));
  if (CURLUcode uc = curl.url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
      uc != CURLUE_OK)
    return platform::unexpected(HttpError::builder(url_fault(uc), url));
  char* normal = nullptr;
  if (curl.url_get(parsed.get(), CURLUPART_URL, &normal, 0) == CURLUE_OK && normal) {
    url = normal;
    curl.free(normal);
  }
  char* scheme = nullptr;
  bool https = curl.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
               std::strcmp(scheme, "https") == 0;
  curl.free(scheme);
  if (!https) {
    return platform::unexpected(
        HttpError::builder("the address is not an https:// address, and nothing else is used", url));
  }
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->silent) {
      HttpError e;
      e.kind = HttpError::Kind::Request;
      e.url = url;
      e.detail = fmt::format("not sent: an earlier request to this server got no answer ({})", *shared_->silent);
      e.show_detail = true;
      e.timed_out = true;
      return platform::unexpected(std::move(e));
    }
  }

  auto t = std::make_unique<Response::Transfer>();
  t->client = shared_;
  t->url = url;
  t->connection = shared_->take();
  if (!t->connection)
    return platform::unexpected(HttpError::builder("cannot create a transfer handle", url));

  for (const auto& h : headers) {
    std::string line = h.name + ": " + h.value;
    if (h.value.empty()) line = h.name + ";";  // curl's form for a header with an empty value
    curl_slist* next = curl.slist_append(t->request_headers, line.c_str());
    if (!next) return platform::unexpected(HttpError::builder("out of memory", url));
    t->request_headers = next;
  }

  const ClientSettings& s = shared_->settings;
  CURL* easy = t->connection->easy;
  curl.easy_reset(easy);
  curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl.easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The time-out bounds the connection here; a transfer that stalls afterwards is stopped by
  // `must_stop`, and one that keeps receiving is never cut off.
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, shared_->timeout_ms);
  curl.easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Response::Transfer::on_connected);
  curl.easy_setopt(easy, CURLOPT_PREREQDATA, t.get());
  curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  if (t->request_headers) curl.easy_setopt(easy, CURLOPT_HTTPHEADER, t->request_headers);

  // Trust: curl's built-in CA file and directory are replaced by exactly what the settings say.
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl.easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  if (s.trust_system_store) {
    curl.easy_setopt(easy, CURLOPT_CAPATH, s.system_store.c_str());
  } else {
    curl.easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (!s.bundle_pem.empty()) {
    curl_blob blob{};
    blob.data = const_cast<char*>(s.bundle_pem.data());
    blob.len = s.bundle_pem.size();
    blob.flags = CURL_BLOB_COPY;
    curl.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }

  if (curl.multi_add_handle(t->connection->multi, easy) != CURLM_OK)
    return platform::unexpected(HttpError::builder("cannot start the transfer", url));
  t->attached = true;

  Response::Transfer& transfer = *t;
  transfer.pump([&transfer] { return transfer.head_done; });
  if (!transfer.head_done) {
    if (transfer.result == CURLE_OK) {
      std::snprintf(transfer.error_buffer, sizeof transfer.error_buffer, "no reply");
      transfer.result = CURLE_GOT_NOTHING;
    }
    return platform::unexpected(transfer.failure(HttpError::Kind::Request));
  }
  return Response(std::move(t));
}

}  // namespace pelmoric::http
