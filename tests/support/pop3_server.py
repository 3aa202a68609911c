"""A small POP3 server on 127.0.0.1 with an empty mailbox, for POP-before-SMTP tests.

It speaks USER, PASS, STAT, LIST, NOOP, CAPA and QUIT. One user name and password are accepted;
other credentials get -ERR. Every PASS is logged; the command "logins" lists them, one "login"
line each with the user, whether it was accepted, and the CLOCK_MONOTONIC time in nanoseconds
(comparable with the SMTP server's connection times).
"""

import argparse
import socketserver
import threading
import time

from control_line import announce_and_serve, field

IDLE_TIMEOUT_SECONDS = 60


class Logins:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()
        self.lock = threading.Lock()
        self.entries = []

    def check(self, user, password):
        accepted = user == self.user and password == self.password
        with self.lock:
            self.entries.append((user, accepted, time.monotonic_ns()))
        return accepted

    def list(self, _fields):
        with self.lock:
            entries = list(self.entries)
        for user, accepted, at in entries:
            yield ("login", field("user", user), field("accepted", accepted), field("at", at))


class Session(socketserver.StreamRequestHandler):
    def setup(self):
        super().setup()
        self.request.settimeout(IDLE_TIMEOUT_SECONDS)

    def reply(self, text):
        self.wfile.write(text.encode() + b"\r\n")

    def handle(self):
        logins = self.server.logins
        user = None
        logged_in = False
        self.reply("+OK TUVARO test POP3 server ready")
        for line in self.rfile:
            command, _, argument = line.rstrip(b"\r\n").partition(b" ")
            command = command.upper()
            if command == b"QUIT":
                self.reply("+OK bye")
                return
            if command == b"CAPA":
                self.reply("+OK capabilities follow\r\nUSER\r\n.")
            elif command == b"NOOP":
                self.reply("+OK")
            elif command == b"USER" and not logged_in:
                user = argument
                self.reply("+OK send PASS")
            elif command == b"PASS" and user is not None and not logged_in:
                logged_in = logins.check(user, argument)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    options = parser.parse_args()

    logins = Logins(options.user, options.password)
    server = Server(("127.0.0.1", 0), Session)
    server.logins = logins
    threading.Thread(target=server.serve_forever, daemon=True).start()
    announce_and_serve(options.folder, (field("port", server.server_address[1]),),
                       {"logins": logins.list})


if __name__ == "__main__":
    main()
