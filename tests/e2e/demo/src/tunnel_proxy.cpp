/*
 * Accepts clients on a loopback port the system picks, reads one CONNECT head from each and then
 * copies bytes between that client and the fixed port. One thread accepts, and each client has a
 * thread of its own. Whenever they wait for input they also poll the stop pipe, which is how the
 * destructor reaches them all.
 */
#include "e2e/tunnel_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace e2e {

namespace {

// Prints errno, so it must be called straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tunnel proxy: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

// Repeats until all bytes are out, since send may take only part of them. MSG_NOSIGNAL keeps a
// closed peer from ending the whole program with SIGPIPE. An error ends the sending without
// telling the caller.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct TunnelProxy::State {
  std::uint16_t to = 0;
  int listener = -1;
  // Nobody reads the byte, so the pipe stays readable and one write wakes every thread.
  int stop[2] = {-1, -1};  // a byte written to stop[1] ends every thread
  std::uint16_t port = 0;
  // Guards `targets` and `tunnels`; the fields above are set before the first thread starts.
  mutable std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<std::thread> tunnels;
  std::thread acceptor;

  // Waits for `fd` to be readable; false when the proxy stops first.
  bool readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // The stop pipe is looked at first, so stopping wins over waiting input. A hangup or error
      // on `fd` counts as readable and shows in the call that follows.
      if (ready < 0 || fds[1].revents) return false;
      return true;
    }
  }

  void accept_loop() {
    for (;;) {
      if (!readable(listener)) return;
      int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex);
      // `client` is captured by value, as each round has its own. Closing it here covers every
      // return of serve(). A finished thread stays in the list until the destructor joins it.
      tunnels.emplace_back([this, client] {
        serve(client);
        ::close(client);
      });
    }
  }

  void serve(int client) {
    std::string head;
    char buffer[65536];
    while (head.find("\r\n\r\n") == std::string::npos) {
      // The size is checked before each read, so the head may pass 8192 bytes by one buffer. A
      // client that sends too much or leaves early gets no answer.
      if (head.size() > 8192 || !readable(client)) return;
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string_view line(head.data(), head.find("\r\n"));
    if (!line.starts_with("CONNECT ")) {
      send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    line.remove_prefix(8);
    {
      std::lock_guard lock(mutex);
      targets.emplace_back(line.substr(0, line.find(' ')));
    }
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      if (upstream >= 0) ::close(upstream);
      return;
    }
    send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    // Whatever the client sent after the head belongs to the tunnel.
    send_all(upstream, std::string_view(head).substr(head.find("\r\n\r\n") + 4));
    relay(client, upstream, buffer, sizeof buffer);
    ::close(upstream);
  }

  // Copies both ways until both sides have finished sending, or the proxy stops.
  void relay(int a, int b, char* buffer, std::size_t size) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop[0], POLLIN, 0}};
    // The number of directions still sending, not of open sockets.
    int open = 2;
    while (open > 0) {
      int ready = ::poll(fds, 3, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[2].revents) return;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        int other = i == 0 ? b : a;
        ssize_t n = ::recv(fds[i].fd, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // The end of one side is passed on as a half-close, so the other side can still send what
        // it has left. poll skips an entry whose descriptor is -1.
        if (n <= 0) {
          ::shutdown(other, SHUT_WR);
          fds[i].fd = -1;
          --open;
        } else {
          send_all(other, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
      }
    }
  }
};

TunnelProxy::TunnelProxy(std::uint16_t to) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.to = to;
  if (::pipe2(s.stop, O_CLOEXEC) != 0) fail("pipe");
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still 0, which lets the system choose one; getsockname then tells which.
  // Since the socket already listens, clients can connect as soon as the constructor returns.
  if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 64) != 0 || ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("listen on 127.0.0.1");
  }
  s.port = ntohs(addr.sin_port);
  // Started last, because the thread uses the fields set above.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

TunnelProxy::~TunnelProxy() {
  State& s = *state_;
  char byte = 0;
  while (::write(s.stop[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // The acceptor has to end first: after that no tunnel can be added behind the swap below.
  s.acceptor.join();
  std::vector<std::thread> tunnels;
  {
    std::lock_guard lock(s.mutex);
    tunnels.swap(s.tunnels);
  }
  // Joined without the lock, because serve() may still need it to note a target. The descriptors
  // are closed last, when no thread polls them.
  for (auto& t : tunnels) t.join();
  ::close(s.listener);
  ::close(s.stop[0]);
  ::close(s.stop[1]);
}

std::uint16_t TunnelProxy::port() const { return state_->port; }

std::string TunnelProxy::url() const { return fmt::format("http://127.0.0.1:{}", state_->port); }

std::vector<std::string> TunnelProxy::targets() const {
  // Tunnels may be adding targets meanwhile, so the caller gets a copy made under the lock.
  std::lock_guard lock(state_->mutex);
  return state_->targets;
}

}  // namespace e2e
