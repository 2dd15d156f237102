#!/usr/bin/env python3
"""The test hub: an HTTPS server on 127.0.0.1 that answers the hub API from a fixtures directory.

    hub.py --fixtures DIR --cert PEM --key PEM --faults FILE --log FILE [--lifetime SECONDS]

It picks a free port and prints "listening <port>". Requests (GET only):

    /v1/packages/<id>/capsule           capsules/<id>.capsule
    /v1/packages/<id>                   packages/<id>.json
    /v1/packages?query=Q&cursor=C...    search/<Q>/<C>.json ("start" for an absent query or cursor)
    /v1/catalogue/families?name=N...    catalogue/<N>.json
    /v1/package-family?name=N...        package-family/<N>.json
    /v1/package-presence?name=N         package-presence/<N>.json

Every file is served with an ETag (the SHA-256 of its bytes in double quotes) and honours
"Range: bytes=N-" / "bytes=N-M" unless an If-Range differs from the ETag; a range that starts at
or past the end gets 416. A missing file gets 404.

Every request is appended to the log before it is answered: one line, tab-separated, of the
method, the request target and "Name: value" for each header in the order received; a backslash,
tab, CR, LF and any byte outside 0x20..0x7e are written \\\\ \\t \\r \\n \\xHH.

The faults file (JSON, read at every request; strings stand for bytes, one character per byte)
holds {"generation": G, "rules": [...]}. The first rule whose "path" equals the request's path
(without the query) and whose "times" (absent: unlimited) is not used up applies; its uses are
counted per generation. A rule may hold:
    "delay": seconds       wait before answering
    "status": N            answer N with "headers" and "body" instead of the file
    "headers": [[n, v]]    extra reply headers
    "ignore_range": true   serve the whole file with 200 even when a Range is asked for
    "content_range": text  replace the Content-Range header (null: leave it out)
    "cut_after": N         send only N bytes of the body, then drop the connection
    "stall_after": N, "stall": seconds   pause that long after N bytes of the body
    "body_size": N         send N bytes instead: the body cut there or followed by zero bytes
                           (a capsule larger than it should be, or longer than advertised),
                           generated as it goes
    "drip": N, "drip_every": seconds     send the body N bytes at a time, pausing in between
                           (slow, but never stalled)
    "endless": text        answer (200, or "status") with a chunked body that begins with the
                           text and never ends (blanks follow it until the client hangs up)
"""

import argparse
import hashlib
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lifetime  # noqa: E402

CAPSULE_TYPE = "application/vnd.pelmoric.capsule"


def escape(text):
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif c < 0x20 or c > 0x7E:
            out.append("\\x%02x" % (c & 0xFF))
        else:
            out.append(ch)
    return "".join(out)


def as_bytes(text):
    return text.encode("latin-1")


class Hub:
    def __init__(self, fixtures, faults, log):
        self.fixtures = os.path.realpath(fixtures)
        self.faults = faults
        self.log_path = log
        self.lock = threading.Lock()
        self.generation = None
        self.used = {}

    def record(self, handler):
        fields = [handler.command, handler.path]
        fields += ["%s: %s" % (name, value) for name, value in handler.headers.items()]
        line = "\t".join(escape(f) for f in fields) + "\n"
        with self.lock:
            with open(self.log_path, "a", encoding="latin-1") as log:
                log.write(line)
                log.flush()

    def take_fault(self, path):
        with self.lock:
            try:
                with open(self.faults, encoding="utf-8") as f:
                    config = json.load(f)
            except FileNotFoundError:
                return {}
            if config.get("generation") != self.generation:
                self.generation = config.get("generation")
                self.used = {}
            for index, rule in enumerate(config.get("rules", [])):
                if rule.get("path") != path:
                    continue
                times = rule.get("times")
                if times is not None and self.used.get(index, 0) >= times:
                    continue
                self.used[index] = self.used.get(index, 0) + 1
                return rule
            return {}

    def fixture(self, *parts):
        """The fixture file for the parts, or None when it is missing or lies outside the folder."""
        path = os.path.realpath(os.path.join(self.fixtures, *parts))
        if os.path.commonpath([path, self.fixtures]) != self.fixtures or not os.path.isfile(path):
            return None
        return path

    def route(self, target):
        split = urlsplit(target)
        path = unquote(split.path)
        query = dict(parse_qsl(split.query, keep_blank_values=True))
        if path.startswith("/v1/packages/"):
            rest = path[len("/v1/packages/"):]
            if rest.endswith("/capsule"):
                return self.fixture("capsules", rest[: -len("/capsule")] + ".capsule")
            return self.fixture("packages", rest + ".json")
        if path == "/v1/packages":
            return self.fixture("search", query.get("query", "start"), query.get("cursor", "start") + ".json")
        names = {
            "/v1/catalogue/families": "catalogue",
            "/v1/package-family": "package-family",
            "/v1/package-presence": "package-presence",
        }
        if path in names and "name" in query:
            return self.fixture(names[path], query["name"] + ".json")
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        # A reply goes out as its head and then its body; without this the body of a small reply
        # waits for the client's delayed acknowledgement of the head.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        hub = self.server.hub
        hub.record(self)
        fault = hub.take_fault(urlsplit(self.path).path)
        if fault.get("delay"):
            time.sleep(fault["delay"])
        extra = [(as_bytes(n), as_bytes(v)) for n, v in fault.get("headers", [])]
        if "status" in fault:
            self.answer(fault["status"], extra, as_bytes(fault.get("body", "")), fault)
            return
        path = hub.route(self.path)
        if path is None:
            self.answer(404, [(b"Content-Type", b"text/plain")], b"not found", fault)
            return
        with open(path, "rb") as f:
            data = f.read()
        etag = '"%s"' % hashlib.sha256(data).hexdigest()
        kind = CAPSULE_TYPE if path.endswith(".capsule") else "application/json"
        headers = [(b"ETag", etag.encode()), (b"Content-Type", kind.encode()), (b"Accept-Ranges", b"bytes")]
        status, body = 200, data
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if wanted is not None and not fault.get("ignore_range") and (if_range is None or if_range == etag):
            match = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted.strip())
            if match:
                first = int(match.group(1))
                last = int(match.group(2)) if match.group(2) else len(data) - 1
                if first >= len(data):
                    headers.append((b"Content-Range", b"bytes */%d" % len(data)))
                    status, body = 416, b""
                elif last >= first:
                    last = min(last, len(data) - 1)
                    headers.append((b"Content-Range", b"bytes %d-%d/%d" % (first, last, len(data))))
                    status, body = 206, data[first : last + 1]
        self.answer(status, headers + extra, body, fault)

    def answer(self, status, headers, body, fault):
        if "endless" in fault:
            self.endless(status if "status" in fault else 200, as_bytes(fault["endless"]))
            return
        if "body_size" in fault:
            self.sized(status, headers, body, fault["body_size"])
            return
        if "content_range" in fault:
            headers = [(n, v) for n, v in headers if n.lower() != b"content-range"]
            if fault["content_range"] is not None:
                headers.append((b"Content-Range", as_bytes(fault["content_range"])))
        self.wfile.write(self.head(status, headers) + b"Content-Length: %d\r\n\r\n" % len(body))
        if "cut_after" in fault:
            self.wfile.write(body[: fault["cut_after"]])
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "stall_after" in fault:
            self.wfile.write(body[: fault["stall_after"]])
            time.sleep(fault.get("stall", 0))
            body = body[fault["stall_after"] :]
        if "drip" in fault:
            step = max(1, fault["drip"])
            for start in range(0, len(body), step):
                self.wfile.write(body[start : start + step])
                self.wfile.flush()
                time.sleep(fault.get("drip_every", 0))
            return
        self.wfile.write(body)

    def head(self, status, headers):
        reason = self.responses.get(status, ("",))[0]
        head = b"HTTP/1.1 %d %s\r\n" % (status, reason.encode())
        for name, value in headers:
            head += name + b": " + value + b"\r\n"
        return head

    def endless(self, status, text):
        self.close_connection = True
        self.wfile.write(self.head(status, [(b"Content-Type", b"application/json"), (b"Transfer-Encoding", b"chunked")]) + b"\r\n")
        filler = b" " * 65536
        chunk = lambda data: b"%x\r\n" % len(data) + data + b"\r\n"
        try:
            self.wfile.write(chunk(text))
            while True:
                self.wfile.write(chunk(filler))
        except OSError:
            pass  # the client hung up, as it should

    def sized(self, status, headers, body, size):
        self.close_connection = True
        self.wfile.write(self.head(status, headers) + b"Content-Length: %d\r\n\r\n" % size)
        try:
            self.wfile.write(body[:size])
            left = size - min(size, len(body))
            zeros = b"\0" * 65536
            while left > 0:
                self.wfile.write(zeros[: min(left, len(zeros))])
                left -= min(left, len(zeros))
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or hangs up is part of what the tests do.
        kind = sys.exc_info()[0]
        if kind is not None and issubclass(kind, (ssl.SSLError, ConnectionError, OSError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--faults", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    lifetime.bound(args.lifetime)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    # The handshake happens on the connection's own thread, at its first read.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.hub = Hub(args.fixtures, args.faults, args.log)
    lifetime.announce(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
