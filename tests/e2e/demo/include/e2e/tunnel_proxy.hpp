#pragma once
// A CONNECT proxy on 127.0.0.1 that tunnels every CONNECT to one port on 127.0.0.1, whatever
// host and port the request names. A client that knows a hub only by a fixed address (the
// installer's default hub, "127.0.0.1" and so port 443) reaches a test hub on a free port
// through it, when HTTPS_PROXY names it. Nothing leaves the loopback interface. The proxy runs
// on threads of the test program and stops, with every tunnel, when it goes away.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class TunnelProxy {
 public:
  explicit TunnelProxy(std::uint16_t to);
  ~TunnelProxy();
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:<port>"
  // The target of every CONNECT so far ("127.0.0.1:443"), in the order they came.
  std::vector<std::string> targets() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace e2e
