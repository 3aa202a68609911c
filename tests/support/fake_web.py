"""The fake web: one HTTP/1.1 server on 127.0.0.1 that is also an HTTP forward proxy.

Requests are served from sites chosen by host name: the absolute URI of a proxy request, or the
Host header of a direct one (a request inside a CONNECT tunnel too). 127.0.0.1 and localhost name
the default site. Sites and their pages are routes set by the fixture over the control channel
(see control_line.py); every request is recorded with its headers exactly as sent. With TLS
enabled the same port also speaks HTTPS (told apart by the first byte a client sends), with a
certificate from a throw-away CA for the chosen host names.

Commands:
  route site=H path=P answer k=v... [answer k=v...]   set the answers of one route
  requests                                            one "request" line per recorded request
  clear-requests
Request bodies are read by Content-Length.
Answer keys: status, header ("Name: value", repeatable), body, body-repeat (the body sent this
many times over), body-size (filler bytes),
delay-ms (before the status line), trickle-bytes and trickle-ms (body in pieces with pauses),
close (before-headers | mid-body | reset: the connection is reset without a byte of answer).
"""

import argparse
import http
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time

import test_ca
from control_line import announce_and_serve, field

DEFAULT_SITE = b"127.0.0.1"
DEFAULT_SITE_ALIASES = (b"127.0.0.1", b"localhost", b"")
TLS_HANDSHAKE_BYTE = 0x16
MAX_HEADER_BYTES = 64 * 1024
FILLER = b"<p>filler filler filler filler filler filler filler filler filler filler</p>\n"
IDLE_TIMEOUT_SECONDS = 60


class Answer:
    def __init__(self, fields):
        self.status = 200
        self.headers = []
        self.body = b""
        self.body_size = None
        self.repeat = 1
        self.delay = 0.0
        self.trickle_bytes = 0
        self.trickle_delay = 0.0
        self.close = ""
        for key, value in fields:
            self._set(key, value)
        self.body = self.body * self.repeat

    def _set(self, key, value):
        if key == "status":
            self.status = int(value)
        elif key == "header":
            name, _, text = value.partition(b":")
            self.headers.append((name.strip(), text.strip()))
        elif key == "body":
            self.body = value
        elif key == "body-size":
            self.body_size = int(value)
        elif key == "body-repeat":
            self.repeat = int(value)
        elif key == "delay-ms":
            self.delay = int(value) / 1000
        elif key == "trickle-bytes":
            self.trickle_bytes = int(value)
        elif key == "trickle-ms":
            self.trickle_delay = int(value) / 1000
        elif key == "close":
            if value not in (b"before-headers", b"mid-body", b"reset"):
                raise ValueError(f"unknown close mode {value!r}")
            self.close = value.decode()
        else:
            raise ValueError(f"unknown answer key {key!r}")

    def body_length(self):
        return len(self.body) if self.body_size is None else self.body_size

    def has_header(self, name):
        return any(n.lower() == name.lower() for n, _ in self.headers)


class Route:
    """The answers of one path; the n-th request gets the n-th answer, the last one repeats."""

    def __init__(self, answers):
        self.answers = answers
        self.served = 0

    def next_answer(self):
        answer = self.answers[min(self.served, len(self.answers) - 1)]
        self.served += 1
        return answer


class Request:
    def __init__(self, method, target, version, headers, body=b""):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # raw "Name: value" lines in the order sent
        self.body = body
        self.site = DEFAULT_SITE
        self.path = target
        self.via_proxy = False
        self.tls = False

    def header(self, name):
        for line in self.headers:
            key, _, value = line.partition(b":")
            if key.strip().lower() == name:
                return value.strip()
        return None


class Web:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []

    def set_route(self, fields):
        site = path = None
        answers = []
        for key, value in fields:
            if key == "site":
                site = normal_host(value)
            elif key == "path":
                path = value
            elif key == "answer" and value is None:
                answers.append([])
            elif answers:
                answers[-1].append((key, value))
            else:
                raise ValueError(f"field {key!r} before the first answer")
        if site is None or not path or not answers:
            raise ValueError("route needs site, path and at least one answer")
        with self.lock:
            self.routes[(site, path)] = Route([Answer(a) for a in answers])

    def record(self, request):
        with self.lock:
            self.requests.append(request)

    def knows_site(self, site):
        with self.lock:
            return site == DEFAULT_SITE or any(s == site for s, _ in self.routes)

    def answer_for(self, request):
        """The next answer of the request's route; None when no route matches."""
        with self.lock:
            route = self.routes.get((request.site, request.path))
            if route is None:
                route = self.routes.get((request.site, request.path.partition(b"?")[0]))
            return route.next_answer() if route else None

    def list_requests(self, _fields):
        with self.lock:
            recorded = list(self.requests)
        for r in recorded:
            yield ("request", field("method", r.method), field("target", r.target),
                   field("version", r.version), field("site", r.site), field("path", r.path),
                   field("proxy", r.via_proxy), field("tls", r.tls),
                   *(field("header", h) for h in r.headers), field("body", r.body))

    def clear_requests(self, _fields):
        with self.lock:
            self.requests.clear()


def normal_host(host):
    """Host name in lower case without port; the default site's aliases become DEFAULT_SITE."""
    host = host.strip().lower()
    if host.startswith(b"["):
        host = host[:host.find(b"]") + 1]
    else:
        host = host.partition(b":")[0]
    return DEFAULT_SITE if host in DEFAULT_SITE_ALIASES else host


def status_line(status):
    try:
        reason = http.HTTPStatus(status).phrase
    except ValueError:
        reason = "Status"
    return f"HTTP/1.1 {status} {reason}\r\n".encode()


class Connection:
    """Serves the requests of one client connection (and of a CONNECT tunnel inside it)."""

    def __init__(self, web, tls_context, sock):
        self.web = web
        self.tls_context = tls_context
        self.sock = sock
        self.tls = False
        self.tunnel = False
        self.reader = None

    def serve(self):
        if not self.start_tls_if_asked():
            return
        self.reader = self.sock.makefile("rb")
        while True:
            request = self.read_request()
            if request is None:
                return
            if request.method == b"CONNECT":
                self.open_tunnel(request)
                return
            if not self.respond(request):
                return

    def close(self):
        """Closes the connection now (a reader left open would keep the socket alive)."""
        if self.reader is not None:
            self.reader.close()
        self.sock.close()

    def start_tls_if_asked(self):
        if self.tls_context is None:
            return True
        try:
            first = self.sock.recv(1, socket.MSG_PEEK)
        except OSError:
            return False
        if not first or first[0] != TLS_HANDSHAKE_BYTE:
            return True
        try:
            self.sock = self.tls_context.wrap_socket(self.sock, server_side=True)
        except (ssl.SSLError, OSError) as error:
            print(f"fake_web: TLS handshake failed: {error}", file=sys.stderr)
            return False
        self.tls = True
        return True

    def read_request(self):
        line = self.reader.readline(MAX_HEADER_BYTES)
        while line in (b"\r\n", b"\n"):  # tolerated before a request line
            line = self.reader.readline(MAX_HEADER_BYTES)
        if not line:
            return None
        parts = line.rstrip(b"\r\n").split(b" ")
        if len(parts) != 3:
            self.send_plain(400, b"Malformed request line\n", keep_alive=False)
            return None
        headers = []
        total = len(line)
        while True:
            line = self.reader.readline(MAX_HEADER_BYTES)
            total += len(line)
            if not line or total > MAX_HEADER_BYTES:
                return None
            if line in (b"\r\n", b"\n"):
                break
            headers.append(line.rstrip(b"\r\n"))
        request = Request(parts[0], parts[1], parts[2], headers)
        length = request.header(b"content-length")
        if length:
            request.body = self.reader.read(int(length))
        self.locate(request)
        return request

    def locate(self, request):
        target = request.target
        request.tls = self.tls
        request.via_proxy = self.tunnel
        lowered = target.lower()
        if lowered.startswith(b"http://") or lowered.startswith(b"https://"):
            authority, slash, rest = target.split(b"//", 1)[1].partition(b"/")
            request.site = normal_host(authority)
            request.path = slash + rest or b"/"
            request.via_proxy = True
        elif request.method == b"CONNECT":
            request.site = normal_host(target)
            request.via_proxy = True
        else:
            request.site = normal_host(request.header(b"host") or b"")

    def respond(self, request):
        self.web.record(request)
        keep_alive = (request.version == b"HTTP/1.1"
                      and (request.header(b"connection") or b"").lower() != b"close")
        answer = self.web.answer_for(request)
        if answer is not None:
            return self.send_answer(answer, request.method == b"HEAD", keep_alive)
        if request.via_proxy and not self.tunnel and not self.web.knows_site(request.site):
            return self.send_plain(502, b"Unknown host " + request.site + b"\n", keep_alive)
        return self.send_plain(404, b"Not found\n", keep_alive)

    def open_tunnel(self, request):
        self.web.record(request)
        self.sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.tunnel = True
        self.serve()

    def send_plain(self, status, body, keep_alive):
        headers = status_line(status) + b"Content-Type: text/plain\r\n"
        headers += b"Content-Length: %d\r\n" % len(body)
        if not keep_alive:
            headers += b"Connection: close\r\n"
        self.sock.sendall(headers + b"\r\n" + body)
        return keep_alive

    def send_answer(self, answer, head_only, keep_alive):
        """Sends one scripted answer; returns whether the connection stays open."""
        time.sleep(answer.delay)
        if answer.close == "before-headers":
            return False
        if answer.close == "reset":
            # Closing with a zero linger time sends RST in place of FIN.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        keep_alive = keep_alive and answer.close != "mid-body"
        head = status_line(answer.status)
        for name, value in answer.headers:
            head += name + b": " + value + b"\r\n"
        if not answer.has_header(b"content-length"):
            head += b"Content-Length: %d\r\n" % answer.body_length()
        if not keep_alive:
            head += b"Connection: close\r\n"
        self.sock.sendall(head + b"\r\n")
        if head_only:
            return keep_alive
        length = answer.body_length()
        if answer.close == "mid-body":
            length //= 2
        self.send_body(answer, length)
        return keep_alive

    def send_body(self, answer, length):
        piece = answer.trickle_bytes or 64 * 1024
        for start in range(0, length, piece):
            if answer.trickle_bytes and start:
                time.sleep(answer.trickle_delay)
            self.sock.sendall(body_slice(answer, start, min(start + piece, length)))


def body_slice(answer, start, end):
    if answer.body_size is None:
        return answer.body[start:end]
    first = start % len(FILLER)
    repeats = (end - start + first) // len(FILLER) + 1
    return (FILLER * repeats)[first:first + end - start]


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(IDLE_TIMEOUT_SECONDS)
        connection = Connection(self.server.web, self.server.tls_context, self.request)
        try:
            connection.serve()
        except (OSError, ValueError):
            pass  # the client went away or sent garbage; nothing more to serve
        finally:
            connection.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--tls-host", action="append", default=[])
    parser.add_argument("--tls", action="store_true")
    arguments = parser.parse_args()

    ca, context = "", None
    if arguments.tls:
        ca, context = test_ca.server_context(arguments.folder, arguments.tls_host)
    web = Web()
    server = Server(("127.0.0.1", 0), Handler)
    server.web = web
    server.tls_context = context
    threading.Thread(target=server.serve_forever, daemon=True).start()
    announce_and_serve(
        arguments.folder, (field("port", server.server_address[1]), field("ca", ca)), {
            "route": web.set_route,
            "requests": web.list_requests,
            "clear-requests": web.clear_requests,
        })


if __name__ == "__main__":
    main()
