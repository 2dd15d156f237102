/*
 * Exercises the HTTP client over real sockets, mostly against a TLS test hub. A typical test
 * stores a capsule or publication in the hub, arms faults by path, sends a GET and then reads the
 * body as a second step. Failures of the two steps come back separately: an HttpError from the
 * request, a BodyError from the read, which can wrap an HttpError in its `transfer` field. Faults
 * and the request log belong to the hub and persist between requests, so tests that count requests
 * within a loop clear the log first. The last three tests call the PEM parser, form encoder and
 * error display directly.
 */
#include "pelmoric/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "e2e/hub.hpp"
#include "platform/support/digest.hpp"

namespace {

using namespace pelmoric::http;
using platform::Bytes;
using Clock = std::chrono::steady_clock;

// Used in both directions: as the Content-Type expected on a capsule reply and as a caller's own
// Accept value.
constexpr std::string_view kCapsuleType = "application/vnd.pelmoric.capsule";

// EXPECT is used because gtest's fatal ASSERT macros cannot return from a function with a result.
// A file that cannot be read marks the test as failed and yields an empty string, so the caller
// still runs on.
std::string read_text(const std::filesystem::path& path) {
  auto bytes = platform::fs::read_file(path, UINT64_MAX);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes ? std::string(platform::as_text(*bytes)) : std::string();
}

// The term i * 7 alone repeats after 256 bytes; adding i / 251 shifts each later stretch, so bytes
// taken from a wrong offset show up. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A value
// depends on its index and not on the size, so a shorter pattern is a prefix of a longer one,
// which the cut-connection test relies on.
Bytes pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return b;
}

// The double quotes are part of an ETag's value, so they must be there both when comparing the
// reply header and when sending it back in If-Range.
std::string etag_of(const Bytes& bytes) { return "\"" + platform::digest::sha256_hex(bytes) + "\""; }

// gtest builds a new fixture for each test, so stored capsules, armed faults and the request log
// do not carry over from one test to the next.
class HttpClientTest : public ::testing::Test {
 protected:
  // The proxy variables are removed before a test can build a client; a proxy set in the
  // developer's environment could otherwise take the requests away from the hub.
  HttpClientTest() : certs_(e2e::Certificates::make()), hub_(certs_) { e2e::unset_proxy_variables(env_); }

  // Builds a client that trusts the hub's CA and not the system store, so a successful request
  // also shows that the PEM bundle was put to use. The default of 20 seconds lies far above the
  // 3-second delay in the threads test, which must not time out.
  HttpClient client(std::chrono::nanoseconds timeout = std::chrono::seconds(20)) {
    ClientSettings s;
    s.timeout = timeout;
    s.bundle_pem = parse_pem_bundle(platform::as_bytes(read_text(certs_.hub_ca))).value();
    s.trust_system_store = false;
    return HttpClient::build(std::move(s)).value();
  }

  // The path is appended as it is, so it has to begin with a slash.
  std::string url(std::string_view path) const { return hub_.url() + std::string(path); }

  // "slow-head" answers after `seconds`; "abc" (5000 bytes) stalls that long after 100 bytes.
  std::vector<e2e::Fault> slow_head_and_body(double seconds) const {
    // The capsule is stored here, but the faults are only returned: nothing is armed until the
    // caller hands them to set_faults, which lets a test append its own first.
    hub_.put_capsule("abc", pattern(5000));
    e2e::Fault head;
    head.path = "/v1/packages/slow-head/capsule";
    head.delay = seconds;
    head.status = 200;
    e2e::Fault body;
    body.path = "/v1/packages/abc/capsule";
    // The head and the first 100 bytes arrive before the pause, so get() succeeds and the stall is
    // met while the body is being read.
    body.stall_after = 100;
    body.stall = seconds;
    return {head, body};
  }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse, and hub_ is constructed from certs_.
  e2e::ScopedEnv env_;
  e2e::Certificates certs_;
  e2e::TestHub hub_;
};

TEST_F(HttpClientTest, HeadThenStreamedBody) {
  Bytes capsule = pattern(1 << 20);
  hub_.put_capsule("abc", capsule);
  auto response = client().get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->url(), url("/v1/packages/abc/capsule"));
  EXPECT_EQ(response->header("etag"), etag_of(capsule));
  // Header lookup ignores letter case: these tests ask for both `Content-Type` and `etag`, and for
  // `Content-Range` in two spellings. A header that is not in the reply gives nullopt, not an
  // empty string.
  EXPECT_EQ(response->header("Content-Type"), kCapsuleType);
  EXPECT_EQ(response->header("content-range"), std::nullopt);

  Bytes received;
  std::size_t chunks = 0;
  // The sink's result steers the transfer: an empty success asks for more, and an error ends it,
  // as SinkFailureStopsTheTransfer shows.
  BodySink sink = [&](platform::ByteView chunk) -> platform::Result<void, platform::fs::IoError> {
    received.insert(received.end(), chunk.begin(), chunk.end());
    ++chunks;
    return {};
  };
  auto read = response->read_body(sink);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, capsule.size());
  EXPECT_EQ(received, capsule);
  EXPECT_GT(chunks, 1u);  // streamed, not handed over in one piece
}

// The client passes on status, Content-Range and body as the server sent them, even when they
// contradict the request; judging them is left to the caller. The faulty cases fix that behaviour.
TEST_F(HttpClientTest, RangeAndIfRange) {
  Bytes capsule = pattern(1000);
  hub_.put_capsule("abc", capsule);
  std::string etag = etag_of(capsule);
  // The hub's switches that give a resuming download the wrong answers.
  e2e::Fault no_range;
  no_range.path = "/v1/packages/abc/capsule";
  no_range.ignore_range = true;
  e2e::Fault other_range = no_range;
  // The copy brings the path along, but ignore_range has to be switched off again, or the hub
  // would answer 200 with the whole capsule. With it off the body still starts at byte 100 while
  // Content-Range claims byte 0.
  other_range.ignore_range = false;
  other_range.content_range = "bytes 0-999/1000";
  e2e::Fault dropped_range = other_range;
  // An empty optional is itself an override here: the hub still answers 206 with the bytes from
  // 100 on, but leaves Content-Range out, as the last case expects.
  dropped_range.content_range = std::optional<std::string>();
  struct Case {
    std::string range;
    std::optional<std::string> if_range;
    int status;
    std::optional<std::string> content_range;
    std::size_t body_from;  // the body is the capsule from this offset (none for 416)
    std::optional<e2e::Fault> fault = std::nullopt;
  };
  // The capsule has 1000 bytes, numbered 0 to 999. `bytes=100-` therefore yields 900 bytes as
  // `100-999/1000`, and `bytes=1000-` starts one past the end and gets 416 with an empty body.
  // When If-Range does not match the capsule's ETag, the range is dropped and the whole capsule
  // comes with 200.
  const std::vector<Case> cases = {
      {"bytes=100-", std::nullopt, 206, "bytes 100-999/1000", 100},
      {"bytes=100-", etag, 206, "bytes 100-999/1000", 100},
      {"bytes=100-", "\"" + std::string(64, '0') + "\"", 200, std::nullopt, 0},
      {"bytes=1000-", etag, 416, "bytes */1000", 1000},
      {"bytes=100-", etag, 200, std::nullopt, 0, no_range},
      {"bytes=100-", etag, 206, "bytes 0-999/1000", 100, other_range},
      {"bytes=100-", etag, 206, std::nullopt, 100, dropped_range},
  };
  auto http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range + " / " + c.if_range.value_or("no If-Range") + (c.fault ? " / fault" : ""));
    // Faults stay armed in the hub, so each round either replaces or clears those of the round
    // before. The log is emptied as well, since the check further down expects exactly one
    // request.
    if (c.fault) {
      hub_.set_faults({*c.fault});
    } else {
      hub_.clear_faults();
    }
    hub_.clear_requests();
    std::vector<RequestHeader> headers = {{"Range", c.range}};
    if (c.if_range) headers.push_back({"If-Range", *c.if_range});
    auto response = http.get(url("/v1/packages/abc/capsule"), headers);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->header("Content-Range"), c.content_range);
    auto body = response->read_all();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, Bytes(capsule.begin() + static_cast<std::ptrdiff_t>(c.body_from), capsule.end()));

    auto log = hub_.requests();
    ASSERT_EQ(log.size(), 1u);
    // The log shows what really went over the wire: Range and If-Range exactly as given, and no
    // If-Range when the caller passed none.
    EXPECT_EQ(log[0].header("Range"), c.range);
    EXPECT_EQ(log[0].header("If-Range"), c.if_range);
  }
}

TEST_F(HttpClientTest, RequestHeadersAreTheDefaultAcceptOrTheCallersOwn) {
  hub_.put_publication("abc", "{}");
  auto http = client();
  ASSERT_TRUE(http.get(url("/v1/packages/abc")));
  ASSERT_TRUE(http.get(url("/v1/packages/abc"), {{"Accept", std::string(kCapsuleType)}}));
  auto log = hub_.requests();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& request : log) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    int accepts = 0;
    // Each match adds 1 to the count, so a default sent next to the caller's own value would give
    // 2, which a lookup of a single header could hide.
    for (const auto& [name, value] : request.headers) accepts += name == "Accept";
    EXPECT_EQ(accepts, 1);
  }
  EXPECT_EQ(log[0].header("Accept"), "*/*");
  EXPECT_EQ(log[1].header("Accept"), kCapsuleType);
}

// The five redirect codes are ordinary successful replies to this client: the caller gets status,
// Location and a readable body. The single logged request shows that the target was not fetched.
TEST_F(HttpClientTest, RedirectsAreHandedBackNotFollowed) {
  hub_.put_publication("target", "{}");
  auto http = client();
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    hub_.set_faults({e2e::Fault::redirect("/v1/packages/abc", status, url("/v1/packages/target"))});
    hub_.clear_requests();
    auto response = http.get(url("/v1/packages/abc"));
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status(), status);
    EXPECT_EQ(response->header("Location"), url("/v1/packages/target"));
    ASSERT_TRUE(response->read_all());
    EXPECT_EQ(hub_.requests().size(), 1u);
  }
}

TEST_F(HttpClientTest, HeaderValuesKeepTheirBytes) {
  // A Location holding a byte above 126 must reach the caller as it is, for the caller to judge.
  std::string location = "https://127.0.0.1/caf\xE9";
  // On its own the byte 0xE9 is not valid UTF-8, so converting or cleaning the value on its way
  // would change it and fail the comparison.
  hub_.set_faults({e2e::Fault::redirect("/v1/packages/abc", 307, location)});
  auto response = client().get(url("/v1/packages/abc"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->header("location"), location);
}

// The limit is inclusive: 300000 lets the 300000-byte capsule through, and 299999 fails. Before
// the error the sink has still received exactly `limit` bytes, so the chunk that crosses the limit
// is passed on in part, and a limit of 0 delivers nothing.
TEST_F(HttpClientTest, BodyLimit) {
  Bytes capsule = pattern(300000);
  hub_.put_capsule("abc", capsule);
  struct Case {
    std::uint64_t limit;
    bool passes;
  };
  auto http = client();
  for (const Case& c : std::vector<Case>{{300000, true}, {299999, false}, {0, false}, {UINT64_MAX, true}}) {
    SCOPED_TRACE(c.limit);
    auto response = http.get(url("/v1/packages/abc/capsule"));
    ASSERT_TRUE(response);
    Bytes received;
    BodySink sink = [&](platform::ByteView chunk) -> platform::Result<void, platform::fs::IoError> {
      received.insert(received.end(), chunk.begin(), chunk.end());
      return {};
    };
    auto read = response->read_body(sink, c.limit);
    if (c.passes) {
      ASSERT_TRUE(read);
      EXPECT_EQ(received, capsule);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, BodyError::Kind::LimitExceeded);
      EXPECT_EQ(read.error().delivered, c.limit);
      // Only limits smaller than the capsule get here, so the cast and the end iterator stay in
      // range; UINT64_MAX takes the passing branch.
      EXPECT_EQ(received, Bytes(capsule.begin(), capsule.begin() + static_cast<std::ptrdiff_t>(c.limit)));
    }
  }
  // The client stays usable after a transfer it broke off.
  auto again = http.get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read_all().value(), capsule);
}

// `delivered` counts bytes the sink accepted, not bytes offered: the first chunk is refused, so it
// stays 0. The single call shows that the sink is not tried again after its error, whose errno
// reaches the caller unchanged.
TEST_F(HttpClientTest, SinkFailureStopsTheTransfer) {
  hub_.put_capsule("abc", pattern(1 << 20));
  auto response = client().get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(response);
  int calls = 0;
  BodySink sink = [&](platform::ByteView) -> platform::Result<void, platform::fs::IoError> {
    ++calls;
    return platform::unexpected(platform::fs::IoError::from_errno(ENOSPC));
  };
  auto read = response->read_body(sink);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, BodyError::Kind::Sink);
  EXPECT_EQ(read.error().sink.code, ENOSPC);
  EXPECT_EQ(read.error().delivered, 0u);
  EXPECT_EQ(calls, 1);
}

// The head arrives whole, so get() succeeds and the broken connection surfaces while reading. The
// error's numbers follow from the fault: 1000 of 100000 bytes were sent, which leaves 99000, and
// those 1000 have already gone to the sink.
TEST_F(HttpClientTest, CutConnectionIsABodyError) {
  hub_.put_capsule("abc", pattern(100000));
  e2e::Fault cut;
  cut.path = "/v1/packages/abc/capsule";
  cut.cut_after = 1000;
  cut.times = 1;
  hub_.set_faults({cut});
  auto http = client();
  auto response = http.get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(response);
  Bytes received;
  auto read = response->read_body([&](platform::ByteView chunk) -> platform::Result<void, platform::fs::IoError> {
    received.insert(received.end(), chunk.begin(), chunk.end());
    return {};
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, BodyError::Kind::Transfer);
  EXPECT_EQ(read.error().transfer.display(), "request or response body error for url (" +
                                                 url("/v1/packages/abc/capsule") +
                                                 "): transfer closed with 99000 bytes remaining to read");
  EXPECT_EQ(read.error().delivered, 1000u);
  EXPECT_EQ(received, Bytes(pattern(1000)));

  // The cut was for one request only; the next one gets the whole body.
  auto again = http.get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read_all().value(), pattern(100000));
}

// The time-out bounds the connection and the time without a byte, never a transfer that keeps
// receiving; when it fires it says so.
TEST_F(HttpClientTest, TimeOutBoundsStallsNotSlowTransfers) {
  hub_.put_capsule("drip", pattern(2000));
  // The delays of 2.5 seconds lie well above the 800-millisecond time-out and above the 2-second
  // bounds checked below, so staying within those bounds means the client gave up and did not wait
  // for the hub.
  std::vector<e2e::Fault> faults = slow_head_and_body(2.5);
  e2e::Fault drip;
  drip.path = "/v1/packages/drip/capsule";
  // 2000 bytes in pieces of 200 make ten pieces. Their nine gaps of 0.15 seconds add up to about
  // 1.35 seconds, more than the time-out, while a single gap stays far below it.
  drip.drip = 200;
  drip.drip_every = 0.15;
  faults.push_back(drip);
  hub_.set_faults(faults);
  auto http = client(std::chrono::milliseconds(800));
  const std::string stalled = ": timed out: nothing received for 800 milliseconds";

  auto start = Clock::now();
  auto head = http.get(url("/v1/packages/slow-head/capsule"));
  auto took = Clock::now() - start;
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, HttpError::Kind::Request);
  EXPECT_TRUE(head.error().timed_out);
  EXPECT_EQ(head.error().display(), "error sending request for url (" + url("/v1/packages/slow-head/capsule") + ")" + stalled);
  EXPECT_GE(took, std::chrono::milliseconds(750));
  EXPECT_LT(took, std::chrono::milliseconds(2000));

  // A server that let the time-out pass gets nothing more from this client (or its copies):
  // the next request fails at once.
  hub_.clear_requests();
  start = Clock::now();
  // This asks for another path through a copy of the client, so the refusal is tied to the server
  // and not to the URL, and the copy shares what the original learned.
  auto after = HttpClient(http).get(url("/v1/packages/abc/capsule"));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().timed_out);
  EXPECT_EQ(after.error().display(), "error sending request for url (" + url("/v1/packages/abc/capsule") +
                                         "): not sent: an earlier request to this server got no answer (timed "
                                         "out: nothing received for 800 milliseconds)");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(hub_.requests().empty());

  // A newly built client is needed, because the one above now refuses this server. Its request
  // gets the head and 100 bytes, then silence, so the same time-out is reported as a body error.
  http = client(std::chrono::milliseconds(800));
  start = Clock::now();
  auto response = http.get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(response);
  auto body = response->read_all();
  took = Clock::now() - start;
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, BodyError::Kind::Transfer);
  EXPECT_EQ(body.error().transfer.kind, HttpError::Kind::Body);
  EXPECT_TRUE(body.error().transfer.timed_out);
  EXPECT_TRUE(body.error().transfer.display().ends_with(stalled)) << body.error().transfer.display();
  EXPECT_LT(took, std::chrono::milliseconds(2000));

  // Ten pieces, 150 milliseconds apart: longer than the time-out in all, never stalled.
  http = client(std::chrono::milliseconds(800));
  start = Clock::now();
  auto dripping = http.get(url("/v1/packages/drip/capsule"));
  ASSERT_TRUE(dripping) << dripping.error().display();
  auto dripped = dripping->read_all();
  ASSERT_TRUE(dripped) << dripped.error().transfer.display();
  EXPECT_EQ(*dripped, pattern(2000));
  EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(800));
}

// A server that takes the connection and never answers the TLS handshake: the request fails once
// the time-out has passed, and so does the client's next request, at once.
TEST_F(HttpClientTest, ASilentServerFailsWithinTheTimeOut) {
  // A plain listening socket stands in for the server. The address is zero-initialised, so the
  // port stays 0 and the kernel picks a free one at bind; getsockname then reads it back for the
  // URL.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // the kernel completes connections nobody accepts
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  auto http = client(std::chrono::seconds(1));
  auto start = Clock::now();
  auto first = http.get(silent + "/v1/packages");
  auto took = Clock::now() - start;
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().timed_out);
  // The wording differs from that of the stalled transfers, which say `nothing received for`: here
  // no TLS connection ever came about. Only the start of the message is compared.
  EXPECT_TRUE(first.error().display().starts_with("error sending request for url (" + silent +
                                                  "/v1/packages): timed out: no answer within 1 second ("))
      << first.error().display();
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::milliseconds(2000));

  // The listener has to stay open until this request is done; on a closed port the connection
  // could be refused, which is not a time-out.
  start = Clock::now();
  auto second = http.get(silent + "/v1/catalogue/families");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().timed_out);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
  ::close(listener);
}

// A cancellation check stops a request waiting for its head, and a body, within a moment.
TEST_F(HttpClientTest, CancellationStopsTheTransfer) {
  hub_.set_faults(slow_head_and_body(5));
  // Atomic because the helper thread writes it while the client reads it through the callback. The
  // callback holds a reference, so the flag is declared before the client and outlives it.
  std::atomic<bool> cancelled{false};
  ClientSettings s;
  s.bundle_pem = parse_pem_bundle(platform::as_bytes(read_text(certs_.hub_ca))).value();
  s.trust_system_store = false;
  s.cancelled = [&cancelled] { return cancelled.load(); };
  auto http = HttpClient::build(std::move(s)).value();

  // Starts a thread that raises the flag after 300 milliseconds. The caller must join it before
  // assigning to the same variable again, as std::thread terminates the program when a joinable
  // thread is overwritten.
  auto cancel_soon = [&cancelled] {
    return std::thread([&cancelled] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancelled = true;
    });
  };
  std::thread canceller = cancel_soon();
  auto start = Clock::now();
  auto head = http.get(url("/v1/packages/slow-head/capsule"));
  // Joining before the flag is reset matters too: a helper still asleep could set it to true again
  // and cancel the next request too early.
  canceller.join();
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().cancelled);
  EXPECT_FALSE(head.error().timed_out);
  EXPECT_EQ(head.error().display(), "error sending request for url (" + url("/v1/packages/slow-head/capsule") + "): cancelled");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));

  // Unlike a time-out, a cancelled request does not bar the server: once the flag is down, the
  // same client succeeds with its next request.
  cancelled = false;
  auto response = http.get(url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(response);
  // The second helper starts only after the head is in, so the cancellation falls into the stalled
  // body. The 100 bytes sent before the stall are what `delivered` reports.
  canceller = cancel_soon();
  start = Clock::now();
  auto body = response->read_all();
  canceller.join();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, BodyError::Kind::Transfer);
  EXPECT_TRUE(body.error().transfer.cancelled);
  EXPECT_EQ(body.error().delivered, 100u);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(HttpClientTest, UnusableUrlsFailBeforeAnythingIsSent) {
  struct Case {
    std::string url;
    std::string display;
  };
  // Both addresses point at the running hub, so it is the scheme that is refused and not an
  // unreachable host.
  std::string http_url = "http://" + hub_.address() + "/v1/packages/abc";
  std::string ftp_url = "ftp://" + hub_.address() + "/v1/packages/abc";
  const std::string not_https = "the address is not an https:// address, and nothing else is used";
  // `HTTPS-less text` shows that beginning with the letters of the scheme is not enough. For an
  // empty address the message leaves out the `for url (...)` part altogether.
  const std::vector<Case> cases = {
      {http_url, "builder error for url (" + http_url + "): " + not_https},
      {ftp_url, "builder error for url (" + ftp_url + "): " + not_https},
      {"HTTPS-less text", "builder error for url (HTTPS-less text): " + not_https},
      {"https://", "builder error for url (https://): the address names no host"},
      {"https://h:99999/", "builder error for url (https://h:99999/): the address's port is not a number from 1 to 65535"},
      {"", "builder error: the address is empty"},
  };
  auto http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = http.get(c.url);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Builder);
    EXPECT_EQ(response.error().display(), c.display);
  }
  EXPECT_TRUE(hub_.requests().empty());
}

// A refusal is a request error like a time-out, but with timed_out unset, so a caller can tell a
// closed port from a silent server.
TEST_F(HttpClientTest, RefusedConnectionIsASendError) {
  std::string target = "https://127.0.0.1:" + std::to_string(e2e::unused_port()) + "/v1/packages/abc";
  auto response = client().get(target);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::Request);
  EXPECT_FALSE(response.error().timed_out);
  // curl's words, and the system's reason.
  EXPECT_TRUE(response.error().display().starts_with("error sending request for url (" + target + "): Failed to connect"))
      << response.error().display();
  EXPECT_TRUE(response.error().display().ends_with("(Connection refused)")) << response.error().display();
}

// One client object is shared by all the threads. The slow reply takes 3 seconds and the six fast
// requests start about 0.3 seconds in, so requests that queued behind the slow one would find
// slow_done already set.
TEST_F(HttpClientTest, RequestsFromSeveralThreadsDoNotWaitForEachOther) {
  hub_.put_capsule("abc", pattern(200000));
  hub_.put_publication("slow", "{}");
  e2e::Fault slow;
  slow.path = "/v1/packages/slow";
  slow.delay = 3;
  hub_.set_faults({slow});
  auto http = client();

  std::atomic<bool> slow_done{false};
  std::thread slow_thread([&] {
    auto r = http.get(url("/v1/packages/slow"));
    EXPECT_TRUE(r && r->read_all());
    slow_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the slow request is under way
  std::vector<std::thread> fast;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i) {
    fast.emplace_back([&] {
      auto r = http.get(url("/v1/packages/abc/capsule"));
      // A body that fails to arrive becomes an empty vector, which cannot equal the pattern, so it
      // is simply not counted and the total falls short of 6.
      if (r && r->read_all().value_or(Bytes{}) == pattern(200000)) ++good;
    });
  }
  for (auto& t : fast) t.join();
  EXPECT_EQ(good, 6);
  // This has to be checked before the slow thread is joined, since after the join the flag says
  // nothing about waiting.
  EXPECT_FALSE(slow_done);  // the fast ones finished while the slow one was still waiting
  slow_thread.join();
  EXPECT_TRUE(slow_done);
}

TEST(PemBundle, CertificatesAreKeptAndAnythingElseRefused) {
  auto certs = e2e::Certificates::make();
  std::string hub_ca = read_text(certs.hub_ca);
  std::string system_ca = read_text(certs.system_ca);
  // Drops the first line so that the `unterminated` case can write its own BEGIN line, followed by
  // 40 characters of real data and no END line.
  std::string body_of_hub_ca = hub_ca.substr(hub_ca.find('\n') + 1);
  struct Case {
    std::string name;
    std::string pem;
    int certificates;  // -1: refused
  };
  // Text and keys around a certificate are tolerated, but a bundle without a certificate, or with
  // a damaged one, is refused as a whole. The file behind `no_certificate` serves as a key without
  // a certificate.
  const std::vector<Case> cases = {
      {"one certificate", hub_ca, 1},
      {"two with text around them", "bundle\n" + hub_ca + "comment\n" + system_ca + "end\n", 2},
      {"a certificate and a key", hub_ca + read_text(certs.no_certificate), 1},
      {"empty", "", -1},
      {"only a key", read_text(certs.no_certificate), -1},
      {"plain text", "not a certificate\n", -1},
      {"broken base64", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", -1},
      {"not DER", "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n", -1},
      {"unterminated", "-----BEGIN CERTIFICATE-----\n" + body_of_hub_ca.substr(0, 40) + "\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_pem_bundle(platform::as_bytes(c.pem));
    if (c.certificates < 0) {
      ASSERT_FALSE(parsed);
      EXPECT_TRUE(parsed.error().display().starts_with("builder error: ")) << parsed.error().display();
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().detail;
    int found = 0;
    // Counts the BEGIN lines in the result. Moving one character past each match keeps find from
    // returning the same one for ever, and npos ends the loop.
    for (std::size_t at = 0; (at = parsed->find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; ++at) ++found;
    EXPECT_EQ(found, c.certificates);
    EXPECT_EQ(parsed->find("PRIVATE KEY"), std::string::npos);
  }
}

// This is form encoding, not plain URL escaping: a space becomes `+`, `~` is escaped and `*` is
// kept. Other characters are escaped byte by byte, so the two UTF-8 bytes C3 A9 give `%C3%A9`. An
// empty pair still leaves its `=`, while an empty list gives an empty string.
TEST(FormUrlencode, PairsInOrderWithFormEscapes) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"query", "brae"}, {"limit", "100"}}, "query=brae&limit=100"},
      {{{"query", "a b&c=d"}}, "query=a+b%26c%3Dd"},
      {{{"q", "*-._~!/+%"}}, "q=*-._%7E%21%2F%2B%25"},
      {{{"q", "\xC3\xA9"}, {"", ""}}, "q=%C3%A9&="},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencode(c.pairs), c.encoded);
}

TEST(HttpErrorDisplay, KindTextAndUrl) {
  struct Case {
    HttpError::Kind kind;
    std::optional<std::string> url;
    std::string display;
  };
  const std::vector<Case> cases = {
      {HttpError::Kind::Builder, std::nullopt, "builder error"},
      {HttpError::Kind::Builder, "http://h/", "builder error for url (http://h/)"},
      {HttpError::Kind::Request, "https://h/v1", "error sending request for url (https://h/v1)"},
      {HttpError::Kind::Body, "https://h/c", "request or response body error for url (https://h/c)"},
      {HttpError::Kind::Decode, "https://h/p", "error decoding response body for url (https://h/p)"},
  };
  for (const auto& c : cases) {
    HttpError e;
    e.kind = c.kind;
    // The detail is always set, yet it appears only once show_detail is on; the same error is
    // displayed both ways to check this.
    e.url = c.url;
    e.detail = "the cause";
    EXPECT_EQ(e.display(), c.display);
    e.show_detail = true;
    EXPECT_EQ(e.display(), c.display + ": the cause");
  }
  // The two factories differ in exactly that: decode keeps its detail out of the message, whereas
  // refused shows it.
  EXPECT_EQ(HttpError::decode("https://h/p", "missing field `packages`").display(),
            "error decoding response body for url (https://h/p)");
  EXPECT_EQ(HttpError::refused(HttpError::Kind::Body, "https://h/p", "too long").display(),
            "request or response body error for url (https://h/p): too long");
}

}  // namespace
