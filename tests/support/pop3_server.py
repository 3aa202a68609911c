"""A small POP3 server on 127.0.0.1 with an empty mailbox, for POP-before-SMTP tests.

It speaks USER, PASS, STAT, LIST, NOOP, CAPA and QUIT, and STLS (--stls) or TLS from the first
byte (--implicit-tls) with a certificate from a throw-away CA. One user name and password are
accepted; other credentials get -ERR. Every PASS is logged; the command "logins" lists them, one
"login" line each with the user, whether it was accepted, the CLOCK_MONOTONIC time in nanoseconds
(comparable with the SMTP server's connection times) and whether TLS was on.
"""

import argparse
import socketserver
import ssl
import sys
import threading
import time

import test_ca
from control_line import announce_and_serve, field

IDLE_TIMEOUT_SECONDS = 60


class Logins:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()
        self.lock = threading.Lock()
        self.entries = []

    def check(self, user, password, tls):
        accepted = user == self.user and password == self.password
        with self.lock:
            self.entries.append((user, accepted, time.monotonic_ns(), tls))
        return accepted

    def list(self, _fields):
        with self.lock:
            entries = list(self.entries)
        for user, accepted, at, tls in entries:
            yield ("login", field("user", user), field("accepted", accepted), field("at", at),
                   field("tls", tls))


class Session(socketserver.StreamRequestHandler):
    def setup(self):
        self.request.settimeout(IDLE_TIMEOUT_SECONDS)
        if self.server.implicit_tls:
            self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def start_tls(self):
        self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        self.connection = self.request
        self.rfile = self.request.makefile("rb")
        self.wfile = socketserver._SocketWriter(self.request)

    def reply(self, text):
        self.wfile.write(text.encode() + b"\r\n")

    def handle(self):
        logins = self.server.logins
        user = None
        logged_in = False
        offer_stls = self.server.stls
        self.reply("+OK TUVARO test POP3 server ready")
        while line := self.rfile.readline():
            command, _, argument = line.rstrip(b"\r\n").partition(b" ")
            command = command.upper()
            tls = isinstance(self.request, ssl.SSLSocket)
            if command == b"QUIT":
                self.reply("+OK bye")
                return
            if command == b"CAPA":
                stls = "STLS\r\n" if offer_stls and not tls else ""
                self.reply("+OK capabilities follow\r\n" + stls + "USER\r\n.")
            elif command == b"STLS" and offer_stls and not tls and user is None:
                self.reply("+OK begin TLS")
                self.start_tls()
            elif command == b"NOOP":
                self.reply("+OK")
            elif command == b"USER" and not logged_in:
                user = argument
                self.reply("+OK send PASS")
            elif command == b"PASS" and user is not None and not logged_in:
                logged_in = logins.check(user, argument, tls)
                if logged_in:
                    self.reply("+OK logged in")
                else:
                    self.reply("-ERR invalid user name or password")
                    user = None
            elif command == b"STAT" and logged_in:
                self.reply("+OK 0 0")
            elif command == b"LIST" and logged_in:
                self.reply("+OK 0 messages\r\n." if not argument else "-ERR no such message")
            else:
                self.reply("-ERR command not accepted here")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that refuses the test certificate is what some tests want to see.
        if not isinstance(sys.exc_info()[1], ssl.SSLError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--stls", action="store_true")
    parser.add_argument("--implicit-tls", action="store_true")
    options = parser.parse_args()

    ca, context = "", None
    if options.stls or options.implicit_tls:
        ca, context = test_ca.server_context(options.folder, [])
    logins = Logins(options.user, options.password)
    server = Server(("127.0.0.1", 0), Session)
    server.logins = logins
    server.tls_context = context
    server.stls = options.stls
    server.implicit_tls = options.implicit_tls
    threading.Thread(target=server.serve_forever, daemon=True).start()
    announce_and_serve(options.folder, (field("port", server.server_address[1]), field("ca", ca)),
                       {"logins": logins.list})


if __name__ == "__main__":
    main()
