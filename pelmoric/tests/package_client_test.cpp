/*
 * Checks how the package client normalises hub addresses, words its errors and behaves over TLS
 * connections to test hubs. The first two tests need no network; the later ones share a fixture
 * that owns certificates and a running hub. A typical test scripts the hub's answers as faults,
 * sends requests through a client, compares the exact status or error text, and reads the hub's
 * request log to prove what reached it. Faults and log live as long as their hub, so a table loop
 * has to reset them or count across its rows.
 */
#include "pelmoric/package_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <memory>

#include "e2e/hub.hpp"
#include "package_client_testing.hpp"

namespace {

using namespace pelmoric::package_client;
using pelmoric::http::HttpError;
using std::chrono::seconds;

// Copies whole units, so a multi-byte character is never split and a lone invalid byte can be
// multiplied too; zero times gives an empty string.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(PackageBaseUrl, HttpsPrefixKeptOrAdded) {
  struct Case {
    std::string hub, base;
  };
  const std::vector<Case> cases = {
      {"hub.example:443", "https://hub.example:443"},
      {"hub.example:443/", "https://hub.example:443/"},
      {"https://hub.example", "https://hub.example"},
      {"https://hub.example/", "https://hub.example"},
      {"https://hub.example///", "https://hub.example"},
      {"https://hub.example/base/", "https://hub.example/base"},
      {"https://", "https:"},
      {"HTTPS://hub.example", "https://HTTPS://hub.example"},
      {"http://hub.example", "https://http://hub.example"},
      {"https:/", "https://https:/"},
      {"", "https://"},
      {" hub ", "https:// hub "},
  };
  for (const auto& c : cases) EXPECT_EQ(package_base_url(c.hub), c.base) << c.hub;
}

// These texts reach users and name commands to run, so they are compared whole; rewording a
// message means changing its row here as well.
TEST(PackageClientErrorDisplay, EveryForm) {
  HttpError send;
  // No detail is set, so the text stops after the URL. The builder error is the opposite case: a
  // detail and no URL.
  send.kind = HttpError::Kind::Request;
  send.url = "https://hub/v1/x";
  HttpError builder = HttpError::builder("the detail");
  // A context error holds its cause by shared pointer and prints its own text, a colon and then
  // the cause's text.
  auto inner = std::make_shared<const PackageClientError>(PackageClientError::Cancelled{});
  using E = PackageClientError;
  struct Case {
    PackageClientError error;
    std::string display;
  };
  const std::vector<Case> cases = {
      {E::Context{"resolving brae", inner}, "resolving brae: package acquisition was cancelled"},
      {E::ReadFile{"ca.pem", platform::fs::IoError::from_errno(ENOENT)},
       "failed to read ca.pem: No such file or directory (os error 2)"},
      {E::InvalidTls{builder}, "invalid TLS material: builder error: the detail"},
      {E::ClientBuild{builder}, "failed to create package client: builder error: the detail"},
      {E::Request{send}, "package API request failed: error sending request for url (https://hub/v1/x)"},
      {E::PublicationCommitting{"t-1"},
       "publication transaction t-1 is still committing on the hub; finish it with `pelmoric "
       "publication resume t-1`"},
      {E::PublicationCommitUnknown{"t-2", send},
       "the hub's reply to committing publication transaction t-2 could not be read, so it may have "
       "been committed: check it with `pelmoric publication status t-2` and finish it with `pelmoric "
       "publication resume t-2` (error sending request for url (https://hub/v1/x))"},
      {E::HttpStatus{404, "missing"}, "package API returned HTTP 404: missing"},
      {E::HttpStatus{500, ""}, "package API returned HTTP 500: "},
      {E::InvalidResponse{HttpError::decode("https://hub/v1/p", "x")},
       "invalid package API response: error decoding response body for url (https://hub/v1/p)"},
      {E::EncodeRequest{"key must be a string"}, "failed to encode package API request: key must be a string"},
      {E::BodyTransfer{platform::fs::IoError::from_errno(ENOSPC)},
       "Capsule response body transfer failed: No space left on device (os error 28)"},
      {E::Package{pelmoric::package::PackageError::invalid("bad")}, "invalid package: bad"},
      {E::DigestMismatch{}, "downloaded Capsule digest does not match package metadata"},
      {E::InvalidResumableResponse{"bytes 0-9/10"},
       "package API returned an invalid resumable-transfer response: bytes 0-9/10"},
      {E::IncompleteTransfer{990, 1000}, "Capsule transfer is incomplete: received 990 of 1000 bytes"},
      {E::InvalidDirectResponse{"download redirect omitted Location"},
       "invalid direct-transfer response: download redirect omitted Location"},
      {E::SourceNotConfigured{"<missing source>"},
       "locked package source <missing source> is not configured for this operation"},
      {E::UnauthenticatedFallback{"brae", "https://private"},
       "brae was not found on https://private, but that search was not authenticated; log in to "
       "https://private to allow public fallback, or select a registry with --from"},
      {E::PrivateNameWithoutRelease{"brae", "https://private"},
       "brae exists on https://private but has no available release; public fallback is refused for "
       "a name the private registry owns"},
      {E::LockedSourceWithoutRelease{"brae", "https://hub"},
       "brae is locked to https://hub, which no longer offers an available release; to switch "
       "registries deliberately, run `pelmoric add brae --from <registry>`"},
      {E::Cancelled{}, "package acquisition was cancelled"},
      {E::LimitExceeded{"per-Capsule bytes", 134217728},
       "package acquisition exceeds the per-Capsule bytes limit of 134217728"},
      {E::Cache{pelmoric::cache::CacheError::lock_timeout("/c/x.lock")},
       "timed out waiting for Capsule cache population lock /c/x.lock; if no installer is running, delete it"},
      {E::SemanticQuery{pelmoric::semantic_query::SemanticQueryError::InvalidRequest{"why"}},
       "semantic query request is invalid: why"},
  };
  // Ties the table to the variant: a form added without a row makes the sizes differ and stops the
  // test. The 25 rows stand for 24 forms, because the HTTP status form is shown with a body and
  // with an empty one.
  ASSERT_EQ(cases.size(), std::variant_size_v<PackageClientError::Form> + 1);  // HttpStatus twice
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

// ---------------------------------------------------------------------------------------------

class LiveHub : public ::testing::Test {
 protected:
  // Proxy variables are dropped before a test sends anything, so a proxy configured on the machine
  // running the tests cannot take the loopback requests or change their error texts. The
  // publication stored here is the 200 answer that later tests get for /v1/packages/abc.
  LiveHub() : certs_(e2e::Certificates::make()), hub_(certs_) {
    e2e::unset_proxy_variables(env_);
    hub_.put_publication("abc", "{\"name\": \"brae\"}");
  }

  // Builds a client whose system store is replaced by the one from the test certificates, so the
  // outcome does not depend on the authorities installed on the machine. Passing nullopt for the
  // bundle leaves that store as the sole source of trust. The 20 second default is generous; tests
  // about timeouts pass their own.
  PackageClient client(std::optional<std::filesystem::path> ca, std::chrono::nanoseconds timeout = seconds(20)) {
    auto c = anonymous_with_system_store(hub_.address(), ca, timeout, certs_.system_store);
    EXPECT_TRUE(c) << c.error().display();
    return std::move(*c);
  }

  e2e::ScopedEnv env_;
  // Must stay declared before the hub: members are initialised in declaration order and the hub is
  // constructed from these certificates. Destruction runs the other way, so the hub goes first.
  e2e::Certificates certs_;
  e2e::TestHub hub_;
};

// A bad bundle has to fail while the client is being built, not at the first request. An
// unreadable path is reported as a read failure with the path and the system's reason, whereas a
// readable file without a certificate is a TLS material error, whether it is empty or holds
// something else.
TEST_F(LiveHub, BundleProblemsFailTheBuild) {
  auto missing = certs_.dir / "missing.pem";
  auto empty = certs_.dir / "empty.pem";
  e2e::write_file(empty, {});
  struct Case {
    std::filesystem::path ca;
    std::string display;
  };
  const std::vector<Case> cases = {
      {missing, "failed to read " + missing.string() + ": No such file or directory (os error 2)"},
      {certs_.dir, "failed to read " + certs_.dir.string() + ": Is a directory (os error 21)"},
      {certs_.no_certificate, "invalid TLS material: builder error: no certificate found in the bundle"},
      {empty, "invalid TLS material: builder error: no certificate found in the bundle"},
  };
  for (const auto& c : cases) {
    auto built = PackageClient::anonymous(hub_.address(), c.ca);
    ASSERT_FALSE(built) << c.ca;
    EXPECT_EQ(built.error().display(), c.display);
  }
  // Nothing was sent: each failure came before a connection was of use.
  EXPECT_TRUE(hub_.requests().empty());
}

// One client carries two trust rules. Requests to the hub accept the bundle alone when there is
// one and the system store otherwise; requests to a redirect target accept the system store, plus
// the bundle when there is one. The two rows with a bundle and the system CA show the difference:
// refused by get, accepted by get_redirected.
TEST_F(LiveHub, TrustTable) {
  // Both extra servers are given the hub's fixtures, so the same path can answer 200 on each and
  // the certificate decides the outcome of a row.
  e2e::TestHub system_server(certs_, {.identity = e2e::Identity::System, .fixtures = hub_.fixtures()});
  e2e::TestHub self_signed(certs_, {.identity = e2e::Identity::SelfSigned, .fixtures = hub_.fixtures()});
  auto without_ca = client(std::nullopt);
  auto with_ca = client(certs_.hub_ca);
  enum Via { HubClient, RedirectClient };
  struct Case {
    const char* name;
    // Borrowed pointers: the clients and servers are locals declared above the table, so they
    // outlive it.
    const PackageClient* client;
    Via via;
    const e2e::TestHub* server;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"no bundle, hub client, hub CA", &without_ca, HubClient, &hub_, false},
      {"no bundle, hub client, system CA", &without_ca, HubClient, &system_server, true},
      {"no bundle, hub client, self-signed", &without_ca, HubClient, &self_signed, false},
      {"no bundle, redirect client, hub CA", &without_ca, RedirectClient, &hub_, false},
      {"no bundle, redirect client, system CA", &without_ca, RedirectClient, &system_server, true},
      {"bundle, hub client, hub CA", &with_ca, HubClient, &hub_, true},
      {"bundle, hub client, system CA", &with_ca, HubClient, &system_server, false},
      {"bundle, hub client, self-signed", &with_ca, HubClient, &self_signed, false},
      {"bundle, redirect client, hub CA", &with_ca, RedirectClient, &hub_, true},
      {"bundle, redirect client, system CA", &with_ca, RedirectClient, &system_server, true},
      {"bundle, redirect client, self-signed", &with_ca, RedirectClient, &self_signed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = c.server->url() + "/v1/packages/abc";
    auto response = c.via == HubClient ? c.client->get(url) : c.client->get_redirected(url);
    if (c.accepted) {
      ASSERT_TRUE(response) << response.error().display();
      EXPECT_EQ(response->status(), 200);
    } else {
      ASSERT_FALSE(response);
      // The refusal says why: the certificate problem.
      EXPECT_TRUE(response.error().display().starts_with("package API request failed: error sending request for url (" +
                                                         url + "): SSL certificate problem: "))
          << response.error().display();
    }
  }
}

TEST_F(LiveHub, RedirectFollowUpGoesThroughTheRedirectClient) {
  // A hub that sends the capsule elsewhere with 307: the hub client hands the 307 back, the
  // redirect client fetches the target, and a 307 from the target is handed back as well.
  e2e::TestHub storage(certs_, {.identity = e2e::Identity::System, .fixtures = hub_.fixtures()});
  hub_.put_capsule("abc", platform::as_bytes("capsule bytes"));
  std::string target = storage.url() + "/v1/packages/abc/capsule";
  // The fault sits on the hub's own capsule path, so the bytes stored there are never served by
  // the hub in this test; they come from the other server through the shared fixtures.
  hub_.set_faults({e2e::Fault::redirect("/v1/packages/abc/capsule", 307, target)});
  auto http = client(certs_.hub_ca);

  auto first = http.get(http.api_url("/v1/packages/abc/capsule"));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->status(), 307);
  ASSERT_EQ(first->header("Location"), target);
  EXPECT_FALSE(http.get(target)) << "the hub client trusts only the bundle";
  // The content is 13 bytes and "capsule " takes the first 8, so a range starting at offset 8
  // yields the 5 bytes "bytes". Status 206 proves that the Range header survived the trip to the
  // target.
  auto second = http.get_redirected(target, {{"Range", "bytes=8-"}});
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->status(), 206);
  EXPECT_EQ(platform::as_text(second->read_all().value()), "bytes");

  // From here the target itself answers with a redirect back to the hub, which would show up in
  // the hub's log if the redirect client followed it.
  storage.set_faults({e2e::Fault::redirect("/v1/packages/abc/capsule", 307, hub_.url() + "/elsewhere")});
  auto third = http.get_redirected(target);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status(), 307);
  // Still the one request made at the start: /elsewhere was never asked for.
  EXPECT_EQ(hub_.requests().size(), 1u);
  auto at_storage = storage.requests();
  // Two and not three, because the hub client's attempt on this target broke off over the
  // certificate and never became a request.
  ASSERT_EQ(at_storage.size(), 2u);
  EXPECT_EQ(at_storage[0].header("Range"), "bytes=8-");
  // A caller's own headers are added to the default Accept header and do not replace it.
  EXPECT_EQ(at_storage[0].header("Accept"), "*/*");
}

TEST_F(LiveHub, BuiltClientsUseTheOperatingSystemStore) {
  // The hub's authority is in no system store: without a bundle the hub is refused, with the
  // bundle it is trusted; the bundle is not read again after the client is built.
  auto plain = PackageClient::anonymous(hub_.address(), std::nullopt);
  // Built through the public factory, not the fixture's helper, so the machine's real system store
  // is in use here.
  ASSERT_TRUE(plain);
  auto refused = plain->get(plain->api_url("/v1/packages/abc"));
  ASSERT_FALSE(refused);
  // A refused certificate surfaces as a request failure, since it is found while connecting and
  // not while building.
  EXPECT_TRUE(refused.error().is<PackageClientError::Request>());

  auto bundle = certs_.dir / "bundle.pem";
  std::filesystem::copy_file(certs_.hub_ca, bundle);
  auto with_bundle = PackageClient::anonymous(hub_.address(), bundle);
  ASSERT_TRUE(with_bundle);
  // Removed before the first request on purpose: a client that loaded the bundle lazily would fail
  // on the next line.
  std::filesystem::remove(bundle);
  auto accepted = with_bundle->get(with_bundle->api_url("/v1/packages/abc"));
  ASSERT_TRUE(accepted) << accepted.error().display();
  EXPECT_EQ(accepted->status(), 200);
  // The address was passed without a scheme, so this also shows that the client normalised it.
  EXPECT_EQ(with_bundle->base_url(), hub_.url());
  EXPECT_FALSE(with_bundle->authenticated());
}

// Statuses 200 to 299 hand the response back with its body still unread. Any other status turns
// the body into error text: invalid UTF-8 is replaced, then the text is cut to 1024 characters,
// counted as characters and not bytes. A body that cannot be read to its end gives a fixed
// sentence instead of the part that arrived.
TEST_F(LiveHub, RequireSuccess) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string text;  // the HttpStatus text; unused for a passing status
    // Number of body bytes sent before the connection breaks off; nullopt sends the whole body.
    std::optional<std::uint64_t> cut_after = std::nullopt;
  };
  // Characters of four and two bytes tell a limit in characters from one in bytes: 1100 of the
  // first are 4400 bytes, and the 1024 kept are still 4096.
  std::string smile = "\xF0\x9F\x98\x80";
  std::string e_acute = "\xC3\xA9";
  // In the invalid UTF-8 row a sequence that merely stops early, such as E2 82, becomes one
  // replacement character. The surrogate ED A0 80 becomes three, because A0 may not follow ED and
  // each byte then fails alone. The row of 1500 FF bytes shows that replacing comes before
  // cutting: 1024 replacement characters remain.
  const std::vector<Case> cases = {
      {"short body", 404, "no such package", "no such package"},
      {"empty body", 500, "", ""},
      {"3000 characters", 503, repeat("x", 3000), repeat("x", 1024)},
      {"1024 two-byte characters", 400, repeat(e_acute, 1024), repeat(e_acute, 1024)},
      {"1025 two-byte characters", 400, repeat(e_acute, 1025), repeat(e_acute, 1024)},
      {"4-byte characters past 4096 bytes", 400, repeat(smile, 1100), repeat(smile, 1024)},
      {"invalid UTF-8", 422, "a\xFF" "b\xE2\x82" "c\xED\xA0\x80" "d\xF0\x9F\x98",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD"},
      {"cut at 1024 replacement characters", 400, repeat("\xFF", 1500), repeat("\xEF\xBF\xBD", 1024)},
      {"body that breaks off", 500, repeat("x", 3000), "package operation rejected", 10},
      {"redirect not followed", 302, "moved", "moved"},
      {"first failing status", 300, "", ""},
      {"200 passes", 200, "fine", ""},
      {"299 passes", 299, "fine", ""},
  };
  auto http = client(certs_.hub_ca);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fault = e2e::Fault::reply("/v1/packages/abc", c.status, c.body);
    // Gives the 302 a usable target, so a client that followed redirects would have somewhere to
    // go and the request count below would rise to two.
    if (c.status == 302) fault.headers.emplace_back("Location", hub_.url() + "/v1/packages/other");
    fault.cut_after = c.cut_after;
    hub_.set_faults({fault});
    // Cleared for each row so that the count at the end of the loop belongs to this row alone.
    hub_.clear_requests();
    auto response = http.get(http.api_url("/v1/packages/abc"));
    ASSERT_TRUE(response) << response.error().display();
    // The response is given up by the move; a passing one comes back inside the result and is read
    // from there.
    auto checked = require_success(std::move(*response));
    if (c.status >= 200 && c.status <= 299) {
      ASSERT_TRUE(checked);
      EXPECT_EQ(checked->status(), c.status);
      EXPECT_EQ(platform::as_text(checked->read_all().value()), c.body);  // untouched
    } else {
      ASSERT_FALSE(checked);
      auto* status = checked.error().as<PackageClientError::HttpStatus>();
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->status, c.status);
      EXPECT_EQ(status->body, c.text);
      EXPECT_EQ(checked.error().display(), "package API returned HTTP " + std::to_string(c.status) + ": " + c.text);
    }
    // One request per row also proves that a failing status such as 500 or 503 is not retried.
    EXPECT_EQ(hub_.requests().size(), 1u);
  }
}

TEST_F(LiveHub, RequestFailures) {
  auto quick = client(certs_.hub_ca, std::chrono::milliseconds(1500));
  e2e::Fault slow = e2e::Fault::reply("/v1/packages/slow", 200, "{}");
  // Has to outlast the client's 1500 millisecond timeout, or the request would succeed.
  slow.delay = 4;
  hub_.set_faults({slow});
  std::string plain_http = "http://" + hub_.address() + "/v1/packages/abc";
  struct Case {
    std::string url;
    std::string display;  // exact, or the beginning when `cause` is set
    std::string cause;    // what the display ends with
  };
  const std::vector<Case> cases = {
      {quick.api_url("/v1/packages/slow"),
       "package API request failed: error sending request for url (" + hub_.url() +
           "/v1/packages/slow): timed out: nothing received for 1500 milliseconds",
       ""},
      {plain_http,
       "package API request failed: builder error for url (" + plain_http +
           "): the address is not an https:// address, and nothing else is used",
       ""},
      {"", "package API request failed: builder error: the address is empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto start = std::chrono::steady_clock::now();
    auto response = quick.get(c.url);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().display(), c.display);
    // Leaves 2000 milliseconds above the timeout for a loaded machine while still catching a
    // client that ignores its timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
  }
  // Only the slow request reached the hub.
  ASSERT_EQ(hub_.requests().size(), 1u);
  EXPECT_EQ(hub_.requests()[0].path(), "/v1/packages/slow");
}

// A port that answers whatever it is sent with a plain HTTP refusal, as a web server does.
class PlainHttpPort {
 public:
  // Listens on a loopback port chosen by the system. Binding and listening finish before the
  // thread starts, so the port can be connected to as soon as the constructor returns, even if the
  // thread has not yet reached accept.
  PlainHttpPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    // The port was left at zero for bind, so the number actually assigned has to be read back, in
    // network byte order.
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    // Serves a single connection and then ends, so one instance answers one request. The thread
    // uses the object through its pointer, so the object must stay in place until the destructor
    // has joined it.
    server_ = std::thread([this] {
      int client = ::accept(listener_, nullptr, nullptr);
      // Reached when the destructor shuts the listener down before anyone connected.
      if (client < 0) return;
      char buffer[4096];
      (void)::read(client, buffer, sizeof buffer);
      // An array and not a pointer, so that its size is known; the terminating zero is left out
      // when it is sent.
      const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::write(client, reply, sizeof reply - 1);
      ::close(client);
    });
  }
  // The order matters. Shutting the listener down wakes a thread still waiting in accept, the join
  // then waits for it to finish, and the descriptor is closed last so that its number cannot be
  // reused while the thread might touch it.
  ~PlainHttpPort() {
    ::shutdown(listener_, SHUT_RDWR);
    server_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread server_;
};

// A failure a user can act on says what happened, in the transport's words.
TEST_F(LiveHub, TransportFailuresSayWhy) {
  e2e::ConnectProxy proxy;
  // Answers one connection, which is enough because a single row of the table uses it.
  PlainHttpPort plain;
  std::string closed = fmt::format("https://127.0.0.1:{}/v1/packages", e2e::unused_port());
  std::string plain_port = fmt::format("https://127.0.0.1:{}/v1/packages", plain.port());
  struct Case {
    const char* what;
    std::optional<std::string> https_proxy;
    std::string url;
    std::string cause;  // a part of the text after the URL
  };
  // The rows fail at three successive stages: the TCP connection, the TLS handshake, where the
  // bytes of a plain HTTP reply are not a valid TLS record, and the proxy's answer to CONNECT. The
  // last host name uses the reserved .invalid domain, so it cannot resolve to a real server.
  const std::vector<Case> cases = {
      {"closed port", std::nullopt, closed, "(Connection refused)"},
      {"TLS to plain HTTP", std::nullopt, plain_port, "SSL routines::wrong version number"},
      {"proxy refuses the tunnel", proxy.url(), "https://hub.example.invalid/v1/packages",
       "CONNECT tunnel failed, response 403"},
  };
  auto http = client(certs_.hub_ca, std::chrono::seconds(5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::ScopedEnv env;
    if (c.https_proxy) env.set("https_proxy", *c.https_proxy);
    // Only the closed port is refused by the system.
    const bool refused = std::string_view(c.what) == "closed port";
    auto response = http.get(c.url);
    ASSERT_FALSE(response);
    const std::string text = response.error().display();
    const std::string head = "package API request failed: error sending request for url (" + c.url + "): ";
    EXPECT_TRUE(text.starts_with(head)) << text;
    // The search starts behind the fixed head, so a match inside the URL cannot count as the
    // reason.
    EXPECT_NE(text.find(c.cause, head.size()), std::string::npos) << text;
    EXPECT_EQ(text.find("Connection refused") != std::string::npos, refused) << text;
  }
}

TEST_F(LiveHub, QueryPairsAreSentInOrder) {
  auto http = client(certs_.hub_ca);
  QueryPairs pairs = {{"query", "a b&c"}, {"include_yanked", "true"}, {"cursor", "n=2"}, {"limit", "100"}};
  std::string url = http.api_url("/v1/packages", pairs);
  // Form encoding: a space becomes "+", while "&" and "=" inside a value become %26 and %3D, so
  // they cannot be taken for separators.
  EXPECT_EQ(url, hub_.url() + "/v1/packages?query=a+b%26c&include_yanked=true&cursor=n%3D2&limit=100");
  // Without pairs no question mark is appended.
  EXPECT_EQ(http.api_url("/v1/packages/abc"), hub_.url() + "/v1/packages/abc");
  ASSERT_TRUE(http.get(url));
  auto log = hub_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path(), "/v1/packages");
  // The hub's decoded view equals the original list, order included, which closes the round trip.
  EXPECT_EQ(log[0].query_pairs(), pairs);
}

TEST_F(LiveHub, ProxyFromTheEnvironment) {
  e2e::ConnectProxy proxy;
  auto http = client(certs_.hub_ca);
  struct Case {
    const char* name;
    std::optional<std::string> no_proxy;
    bool tunnelled;
  };
  const std::vector<Case> cases = {
      {"https_proxy", std::nullopt, true},
      {"https_proxy with no_proxy for the hub", "127.0.0.1", false},
  };
  // Counts tunnels across rows, because the proxy's log is never cleared while the hub's is. The
  // first row raises it to 1; the second bypasses the proxy, so the log must still hold 1 entry.
  std::size_t tunnels = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScopedEnv env;
    // The client was built before this variable was set, so the test also requires the proxy
    // settings to be looked up per request and not stored at construction.
    env.set("https_proxy", proxy.url());
    if (c.no_proxy) env.set("no_proxy", *c.no_proxy);
    hub_.clear_requests();
    auto response = http.get(http.api_url("/v1/packages/abc"));
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status(), 200);
    // The hub sees the request with or without a tunnel; the proxy's log alone tells the two
    // routes apart.
    EXPECT_EQ(hub_.requests().size(), 1u);
    if (c.tunnelled) ++tunnels;
    auto log = proxy.log();
    ASSERT_EQ(log.size(), tunnels);
    if (c.tunnelled) {
      EXPECT_EQ(log.back(), "CONNECT " + hub_.address());
    }
  }
}

}  // namespace
