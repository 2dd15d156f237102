#pragma once
// Test support for end-to-end tests: temporary directories, environment overrides, the test
// certificates, the HTTPS test hub and a CONNECT proxy, each on 127.0.0.1 and each stopped when
// its object goes away. A server that cannot be started stops the test program with a message.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/bytes.hpp"

namespace e2e {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets and unsets environment variables for its lifetime; the old values come back after it.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& set(const std::string& name, const std::string& value);
  ScopedEnv& unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Unsets every proxy variable the HTTP client reads, so that requests go straight to loopback.
void unset_proxy_variables(ScopedEnv& env);

// A port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t unused_port();

// Writes `bytes` to `path` (parents created) through a temporary file and a rename.
void write_file(const std::filesystem::path& path, platform::ByteView bytes);

// The certificates made for one test program by the openssl command (see hub/make_certs.py).
struct Certificates {
  std::filesystem::path dir;
  std::filesystem::path hub_ca;          // the hub's authority: what a CA bundle option names
  std::filesystem::path hub_cert, hub_key;
  std::filesystem::path system_ca;       // the authority standing in for the system store
  std::filesystem::path system_store;    // hashed directory holding system_ca
  std::filesystem::path system_cert, system_key;
  std::filesystem::path self_signed_cert, self_signed_key;
  std::filesystem::path other_host_cert, other_host_key;  // issued by hub_ca for other.example only
  std::filesystem::path expired_cert, expired_key;        // issued by hub_ca, no longer valid
  std::filesystem::path no_certificate;  // a PEM file without any certificate

  static Certificates make();

 private:
  std::shared_ptr<TempDir> owner_;
};

// Which certificate a server presents.
enum class Identity {
  Hub,         // issued by hub_ca
  System,      // issued by system_ca
  SelfSigned,  // self_signed_cert
  OtherHost,   // other_host_cert
  Expired,     // expired_cert
};

// One fault rule of the hub; the first rule whose path matches a request (and whose `times` is
// not used up) changes the answer.
struct Fault {
  std::string path;                     // the request path without the query
  std::optional<int> times;             // how many requests it applies to; unlimited when absent
  double delay = 0;                     // seconds to wait before answering
  std::optional<int> status;            // answer with this status, `headers` and `body`
  std::string body;                     // bytes
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer, bytes
  bool ignore_range = false;            // serve the whole file with 200 despite a Range
  std::optional<std::optional<std::string>> content_range;  // replace (nullopt inside: drop)
  std::optional<std::uint64_t> cut_after;    // drop the connection after so many body bytes
  std::optional<std::uint64_t> stall_after;  // pause the body after so many bytes ...
  double stall = 0;                          // ... for so many seconds
  // Send this many bytes instead of the body: cut there, or followed by zero bytes.
  std::optional<std::uint64_t> body_size;
  std::optional<std::uint64_t> drip;         // send the body so many bytes at a time ...
  double drip_every = 0;                     // ... pausing so many seconds in between
  // Answer (200, or `status`) with a chunked body that begins with this text and never ends.
  std::optional<std::string> endless;

  static Fault reply(std::string path, int status, std::string body = {});
  static Fault redirect(std::string path, int status, std::string location);
};

// One request as the hub logged it.
struct LoggedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;

  std::string path() const;
  // The query's pairs, form-decoded, in the order sent.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // The first value of the header (name compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

class ServerProcess;

struct HubOptions {
  Identity identity = Identity::Hub;
  // Serve this fixtures directory (for instance another hub's) instead of a new empty one.
  std::optional<std::filesystem::path> fixtures;
  std::chrono::seconds lifetime{300};
};

// The test hub (hub/hub.py) on 127.0.0.1 and a free port. Fixtures can be written at any time;
// the hub reads them at each request.
class TestHub {
 public:
  explicit TestHub(const Certificates& certificates, HubOptions options = {});
  ~TestHub();
  TestHub(const TestHub&) = delete;
  TestHub& operator=(const TestHub&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:<port>"
  std::string url() const;      // "https://127.0.0.1:<port>"
  const std::filesystem::path& fixtures() const { return fixtures_; }

  void put_capsule(std::string_view storage_id, platform::ByteView bytes) const;
  void put_publication(std::string_view storage_id, std::string_view json) const;
  // The reply to a search for `query` (nullopt: no query pair) with `cursor` (nullopt: none).
  void put_search_page(std::optional<std::string_view> query, std::optional<std::string_view> cursor,
                       std::string_view json) const;
  void put_catalogue(std::string_view name, std::string_view json) const;
  void put_package_family(std::string_view name, std::string_view json) const;
  void put_presence(std::string_view name, std::string_view json) const;

  // Replaces every fault rule; the counts of `times` start again.
  void set_faults(const std::vector<Fault>& faults);
  void clear_faults() { set_faults({}); }

  std::vector<LoggedRequest> requests() const;
  void clear_requests() const;

 private:
  TempDir work_;
  std::filesystem::path fixtures_;
  int generation_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

// A CONNECT proxy (hub/connect_proxy.py) on 127.0.0.1 that tunnels only to 127.0.0.1.
class ConnectProxy {
 public:
  explicit ConnectProxy(std::chrono::seconds lifetime = std::chrono::seconds(300));
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:<port>"
  // One line per request: "CONNECT <host>:<port>" or "REFUSED <request line>".
  std::vector<std::string> log() const;

 private:
  TempDir work_;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace e2e
