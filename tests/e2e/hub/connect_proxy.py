#!/usr/bin/env python3
"""A CONNECT proxy for tests, on 127.0.0.1: tunnels only to 127.0.0.1 (or localhost) and refuses
every other target and method with 403.

    connect_proxy.py --log FILE [--lifetime SECONDS]

It picks a free port and prints "listening <port>". Each CONNECT is logged as one line,
"CONNECT <target>" or "REFUSED <request line>", before it is answered.
"""

import argparse
import os
import socket
import socketserver
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lifetime  # noqa: E402

ALLOWED_HOSTS = ("127.0.0.1", "localhost")


def relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(socketserver.StreamRequestHandler):
    rbufsize = 0  # unbuffered: nothing the client sends after the head is read ahead

    def log(self, line):
        with self.server.lock:
            with open(self.server.log_path, "a", encoding="latin-1") as f:
                f.write(line + "\n")

    def handle(self):
        request = self.rfile.readline(8192).decode("latin-1").rstrip("\r\n")
        while True:
            line = self.rfile.readline(8192)
            if line in (b"", b"\r\n", b"\n"):
                break
        parts = request.split()
        host, _, port = parts[1].rpartition(":") if len(parts) == 3 else ("", "", "")
        if len(parts) != 3 or parts[0] != "CONNECT" or host not in ALLOWED_HOSTS or not port.isdigit():
            self.log("REFUSED " + request)
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        self.log("CONNECT " + parts[1])
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
            upstream.settimeout(None)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        back = threading.Thread(target=relay, args=(upstream, self.connection), daemon=True)
        back.start()
        relay(self.connection, upstream)
        back.join()
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    lifetime.bound(args.lifetime)
    server = Server(("127.0.0.1", 0), Handler)
    server.lock = threading.Lock()
    server.log_path = args.log
    lifetime.announce(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
