/*
 * Runs a test hub and a CONNECT proxy as python3 child processes on the loopback address, and sets
 * up the directories, certificates and environment that tests need around them. Test and server
 * talk through files: fixtures and fault rules are written for the hub to read, and its request
 * log is parsed back into LoggedRequest values. Files a server is told about at start are created
 * before ServerProcess launches it, and that constructor returns once the script has reported its
 * port, so url() works straight away. Setup errors caught here go to fail(), which ends the whole
 * test program.
 */
#include "e2e/hub.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/support/hex.hpp"

// POSIX leaves this declaration to the program. The servers are spawned with it, so a ScopedEnv
// change made before a server starts reaches that server, and a later one does not.
extern char** environ;

namespace e2e {

namespace {

// Aborts instead of throwing, so code after a call can rely on the checked condition. No
// destructors run on this path, which means temporary directories stay on disk.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "e2e support: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::filesystem::path script(std::string_view name) { return std::filesystem::path(PEL_E2E_HUB_DIR) / name; }

// A file that cannot be opened reads as an empty string, the same as an empty file; callers that
// must tell these apart have to check first.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A JSON string whose characters are the bytes of `bytes`, one each (the hub reads it back as
// Latin-1), so any byte sequence passes through unchanged.
std::string json_bytes(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    // Where char is signed, bytes from 0x80 up are negative, so the range test and the hex digits
    // below need the unsigned value.
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

// The hub log's escapes undone: \\ \t \r \n \xHH.
std::string unescape(std::string_view text) {
  // Works on one field at a time, after the line has been split. For \x41 the index stands on the
  // x, the two digits after it give the byte 0x41, and the index then skips both.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char next = text[++i];
    if (next == 't') out.push_back('\t');
    else if (next == 'r') out.push_back('\r');
    else if (next == 'n') out.push_back('\n');
    else if (next == 'x' && i + 2 < text.size()) {
      auto byte = platform::hex::decode(text.substr(i + 1, 2));
      if (!byte || byte->size() != 1) fail("bad escape in the hub log");
      out.push_back(static_cast<char>((*byte)[0]));
      i += 2;
    } else out.push_back(next);
  }
  return out;
}

// Keeps empty pieces: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece. Text
// ending in the separator therefore yields a last empty piece, which the log readers skip.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Decodes + to a space and %XX to a byte. A percent sign without two hex digits after it stays as
// it is, so "100%" comes back unchanged and malformed input is no error.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      auto byte = platform::hex::decode(text.substr(i + 1, 2));
      if (byte && byte->size() == 1) {
        out.push_back(static_cast<char>((*byte)[0]));
        i += 2;
      } else {
        out.push_back('%');
      }
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Casts to unsigned char because std::tolower is undefined for negative values other than EOF.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// A server script run by python3 with a pipe on its standard input (its end of file stops the
// server) and its standard output read for the "listening <port>" line.
class ServerProcess {
 public:
  // Returns with a server that has reported its port, or aborts; there is no half-started state to
  // handle.
  explicit ServerProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child, and out of servers spawned
    // later. If a child inherited the write end of a server's input pipe, closing stdin_ here
    // would not give that server its end of file. The copies made by dup2 onto 0 and 1 do not
    // carry the flag and survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // -u turns off output buffering; without it the port line could sit in Python's buffer while
    // this side waits for it.
    std::vector<std::string> argv_text = {"python3", "-u", "-B"};  // -B: no __pycache__ in the source tree
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, so its strings must stay unchanged until the spawn call
    // returns.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    // The child's pipe ends are closed on this side next. With out[1] still open here, a script
    // that dies early would never show up as end of file, and the loop below would wait out its
    // full 30 seconds.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) fail(fmt::format("cannot start python3: {}", std::strerror(rc)));
    stdin_ = in[1];
    stdout_ = out[0];

    std::string line;
    // One deadline covers the entire wait. The time left is worked out again on each pass, so a
    // script that sends its line in small pieces or a run of signals cannot stretch it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) fail(fmt::format("{} did not report its port", args.front()));
      pollfd p{stdout_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      // A timeout goes back to the top, where the deadline check reports it.
      if (ready <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) fail(fmt::format("{} ended before it reported its port", args.front()));
      line.append(buffer, static_cast<std::size_t>(n));
    }
    // Port 0 and values over 65535 are refused before the cast, which would otherwise wrap: 65537
    // would turn into port 1.
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "listening %u", &port) != 1 || port == 0 || port > 65535)
      fail(fmt::format("{} reported \"{}\"", args.front(), line));
    port_ = static_cast<std::uint16_t>(port);
  }

  // Closes the input pipe and sends SIGTERM, then blocks until the child has exited, so no zombie
  // remains. stdout_ is closed last, which leaves the pipe readable end open for anything the
  // script writes while stopping.
  ~ServerProcess() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(stdout_);
  }

  // A copy would close the same descriptors and wait for the same process a second time.
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------------------------

TempDir::TempDir() {
  // An unset TMPDIR and an empty one both fall back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pel-e2e-XXXXXX";
  // mkdtemp replaces the X characters inside pattern, so pattern holds the real directory name
  // afterwards.
  if (!::mkdtemp(pattern.data())) fail(fmt::format("mkdtemp failed: {}", std::strerror(errno)));
  path_ = pattern;
}

// Uses the error_code overload because a destructor must not throw; a directory that cannot be
// removed is left behind.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Saves a variable's value the first time its name is touched and ignores later calls. After
// set("A", "1") and set("A", "2") the saved value is still the one from before both. nullopt
// records that the variable did not exist, which differs from being empty.
void ScopedEnv::remember(const std::string& name) {
  for (const auto& [n, _] : saved_)
    if (n == name) return;
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
  return *this;
}

// Each name is saved once, so each variable goes back to its value from before this object's first
// change. Objects that touch the same variable must be destroyed in reverse order of creation for
// that to hold.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
}

// HTTP clients differ in which spelling they read, so both go. The no_proxy pair goes too, since
// it could make a client bypass a proxy that a test sets up.
void unset_proxy_variables(ScopedEnv& env) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    env.unset(name);
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is free but not reserved for the caller.
std::uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    fail("bind failed");
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Writes beside the target and renames over it, so a server reading at that moment finds either
// the old content or the new, not a half-written file. Both names are in the same directory
// because a rename does not cross file systems.
void write_file(const std::filesystem::path& path, platform::ByteView bytes) {
  std::filesystem::create_directories(path.parent_path());
  auto temp = path;
  temp += ".writing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail(fmt::format("cannot write {}", temp.string()));
  }
  std::filesystem::rename(temp, path);
}

Certificates Certificates::make() {
  Certificates c;
  // Shared ownership: copies of the result use the same directory, which is removed once the last
  // of them is gone. Code holding just one of the paths must keep a Certificates object alive.
  c.owner_ = std::make_shared<TempDir>();
  c.dir = c.owner_->path();
  std::string command = fmt::format("python3 '{}' '{}'", script("make_certs.py").string(), c.dir.string());
  if (std::system(command.c_str()) != 0) fail("making the test certificates failed");
  c.hub_ca = c.dir / "hub-ca.pem";
  c.hub_cert = c.dir / "hub.pem";
  c.hub_key = c.dir / "hub.key";
  c.system_ca = c.dir / "system-ca.pem";
  c.system_store = c.dir / "system-store";
  c.system_cert = c.dir / "system.pem";
  c.system_key = c.dir / "system.key";
  c.self_signed_cert = c.dir / "self-signed.pem";
  c.self_signed_key = c.dir / "self-signed.key";
  c.other_host_cert = c.dir / "other-host.pem";
  c.other_host_key = c.dir / "other-host.key";
  c.expired_cert = c.dir / "expired.pem";
  c.expired_key = c.dir / "expired.key";
  c.no_certificate = c.dir / "no-certificate.pem";
  return c;
}

Fault Fault::reply(std::string path, int status, std::string body) {
  Fault f;
  f.path = std::move(path);
  f.status = status;
  f.body = std::move(body);
  return f;
}

Fault Fault::redirect(std::string path, int status, std::string location) {
  Fault f;
  f.path = std::move(path);
  f.status = status;
  f.headers.emplace_back("Location", std::move(location));
  return f;
}

// Without a question mark find gives npos, and substr then returns the whole target.
std::string LoggedRequest::path() const { return target.substr(0, target.find('?')); }

// Splits before decoding, so an encoded & or = stays inside its value. "/s?q=a+b&x" gives ("q", "a
// b") and ("x", ""), and "a=b=c" splits at the first sign into "a" and "b=c". Order and repeated
// names are kept.
std::vector<std::pair<std::string, std::string>> LoggedRequest::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  auto mark = target.find('?');
  if (mark == std::string::npos) return out;
  for (const auto& pair : split(std::string_view(target).substr(mark + 1), '&')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) out.emplace_back(form_decode(pair), "");
    else out.emplace_back(form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1)));
  }
  return out;
}

// Header names match in any letter case, and the first match wins when a name is repeated.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equal_ignoring_case(n, name)) return v;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

TestHub::TestHub(const Certificates& certificates, HubOptions options) {
  fixtures_ = options.fixtures ? *options.fixtures : work_.path() / "fixtures";
  std::filesystem::create_directories(fixtures_);
  const std::filesystem::path* cert = &certificates.hub_cert;
  const std::filesystem::path* key = &certificates.hub_key;
  if (options.identity == Identity::System) {
    cert = &certificates.system_cert;
    key = &certificates.system_key;
  } else if (options.identity == Identity::SelfSigned) {
    cert = &certificates.self_signed_cert;
    key = &certificates.self_signed_key;
  } else if (options.identity == Identity::OtherHost) {
    cert = &certificates.other_host_cert;
    key = &certificates.other_host_key;
  } else if (options.identity == Identity::Expired) {
    cert = &certificates.expired_cert;
    key = &certificates.expired_key;
  }
  // Leaves an empty log in place before the process starts, so requests() works before the first
  // request.
  clear_requests();
  process_ = std::make_unique<ServerProcess>(std::vector<std::string>{
      script("hub.py").string(), "--fixtures", fixtures_.string(), "--cert", cert->string(), "--key",
      key->string(), "--faults", (work_.path() / "faults.json").string(), "--log",
      (work_.path() / "requests.log").string(), "--lifetime", std::to_string(options.lifetime.count())});
}

TestHub::~TestHub() = default;

std::uint16_t TestHub::port() const { return process_->port(); }
std::string TestHub::address() const { return fmt::format("127.0.0.1:{}", port()); }
std::string TestHub::url() const { return "https://" + address(); }

void TestHub::put_capsule(std::string_view storage_id, platform::ByteView bytes) const {
  write_file(fixtures_ / "capsules" / (std::string(storage_id) + ".capsule"), bytes);
}
void TestHub::put_publication(std::string_view storage_id, std::string_view json) const {
  write_file(fixtures_ / "packages" / (std::string(storage_id) + ".json"), platform::as_bytes(json));
}
// A missing query or cursor takes the name "start", so the first page of a search without a query
// is stored as search/start/start.json.
void TestHub::put_search_page(std::optional<std::string_view> query, std::optional<std::string_view> cursor,
                              std::string_view json) const {
  write_file(fixtures_ / "search" / std::string(query.value_or("start")) /
                 (std::string(cursor.value_or("start")) + ".json"),
             platform::as_bytes(json));
}
void TestHub::put_catalogue(std::string_view name, std::string_view json) const {
  write_file(fixtures_ / "catalogue" / (std::string(name) + ".json"), platform::as_bytes(json));
}
void TestHub::put_package_family(std::string_view name, std::string_view json) const {
  write_file(fixtures_ / "package-family" / (std::string(name) + ".json"), platform::as_bytes(json));
}
void TestHub::put_presence(std::string_view name, std::string_view json) const {
  write_file(fixtures_ / "package-presence" / (std::string(name) + ".json"), platform::as_bytes(json));
}

// Replaces the complete rule list; an empty vector clears it. The generation rises with each call,
// so setting the same rules again still gives a different file. Optional fields are written just
// when set: a redirect from /a to /b with status 302 and nothing else set becomes {"path": "/a",
// "status": 302, "body": "", "headers": [["Location", "/b"]]}.
void TestHub::set_faults(const std::vector<Fault>& faults) {
  std::string json = fmt::format("{{\"generation\": {}, \"rules\": [", ++generation_);
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const Fault& f = faults[i];
    if (i) json += ", ";
    json += "{\"path\": " + json_bytes(f.path);
    if (f.times) json += fmt::format(", \"times\": {}", *f.times);
    if (f.delay > 0) json += fmt::format(", \"delay\": {}", f.delay);
    // The body travels with the status, so a body set on a fault without a status is not written.
    if (f.status) json += fmt::format(", \"status\": {}, \"body\": {}", *f.status, json_bytes(f.body));
    json += ", \"headers\": [";
    for (std::size_t h = 0; h < f.headers.size(); ++h)
      json += fmt::format("{}[{}, {}]", h ? ", " : "", json_bytes(f.headers[h].first), json_bytes(f.headers[h].second));
    json += "]";
    if (f.ignore_range) json += ", \"ignore_range\": true";
    // Two levels of optional give three cases: no outer value omits the key, an outer value
    // holding nothing writes null, and a string writes that string.
    if (f.content_range)
      json += ", \"content_range\": " + (*f.content_range ? json_bytes(**f.content_range) : std::string("null"));
    if (f.cut_after) json += fmt::format(", \"cut_after\": {}", *f.cut_after);
    if (f.stall_after) json += fmt::format(", \"stall_after\": {}, \"stall\": {}", *f.stall_after, f.stall);
    if (f.body_size) json += fmt::format(", \"body_size\": {}", *f.body_size);
    if (f.drip) json += fmt::format(", \"drip\": {}, \"drip_every\": {}", *f.drip, f.drip_every);
    if (f.endless) json += ", \"endless\": " + json_bytes(*f.endless);
    json += "}";
  }
  json += "]}\n";
  write_file(work_.path() / "faults.json", platform::as_bytes(json));
}

// Splits on raw newlines and tabs before undoing escapes. Unescaping first would turn an escaped
// tab inside a header into a field separator. Fields are method, target, then one "name: value"
// each.
std::vector<LoggedRequest> TestHub::requests() const {
  std::vector<LoggedRequest> out;
  for (const auto& line : split(read_text(work_.path() / "requests.log"), '\n')) {
    if (line.empty()) continue;
    auto fields = split(line, '\t');
    if (fields.size() < 2) fail("bad line in the hub log");
    LoggedRequest r;
    r.method = unescape(fields[0]);
    r.target = unescape(fields[1]);
    for (std::size_t i = 2; i < fields.size(); ++i) {
      auto header = unescape(fields[i]);
      auto colon = header.find(": ");
      if (colon == std::string::npos) fail("bad header in the hub log");
      r.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
    }
    out.push_back(std::move(r));
  }
  return out;
}

void TestHub::clear_requests() const { write_file(work_.path() / "requests.log", {}); }

// ---------------------------------------------------------------------------------------------

ConnectProxy::ConnectProxy(std::chrono::seconds lifetime) {
  // Creates the empty log before the proxy starts, as TestHub does with its own.
  write_file(work_.path() / "proxy.log", {});
  process_ = std::make_unique<ServerProcess>(std::vector<std::string>{
      script("connect_proxy.py").string(), "--log", (work_.path() / "proxy.log").string(), "--lifetime",
      std::to_string(lifetime.count())});
}

ConnectProxy::~ConnectProxy() = default;

std::uint16_t ConnectProxy::port() const { return process_->port(); }
// The scheme is http because clients speak plain HTTP to the proxy itself, even when they tunnel
// TLS through it.
std::string ConnectProxy::url() const { return fmt::format("http://127.0.0.1:{}", port()); }

std::vector<std::string> ConnectProxy::log() const {
  std::vector<std::string> out;
  for (auto& line : split(read_text(work_.path() / "proxy.log"), '\n'))
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

}  // namespace e2e
