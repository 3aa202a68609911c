"""An SMTP server on 127.0.0.1 for the mail tests, built on aiosmtpd.

Options choose what the server offers: the AUTH mechanisms (none, or e.g. LOGIN and PLAIN, or only
PLAIN), the one accepted user and password, a recipient to refuse with 550, STARTTLS or implicit TLS
with a certificate from a throw-away CA, and whether 8BITMIME and SMTPUTF8 are offered. Every
accepted message is kept; the command "messages" lists them, one "message" line each with the
envelope (the parameters of MAIL FROM, such as SMTPUTF8, among it), the raw data, the AUTH mechanism used (empty when none), the user, whether TLS was on, the
CLOCK_MONOTONIC time in nanoseconds at which the client connected (comparable with the POP3 server's
login times), and the subject and text as Python's mail reader decodes them. The command "auths"
lists every credential a client sent (accepted or not) with whether TLS was on, "connections" every
connection with whether the client said QUIT, and "rcpts" the argument of every RCPT command as it
arrived, accepted or refused.
"""

import argparse
import asyncio
import email
import email.policy
import threading
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

import test_ca
from control_line import announce_and_serve, field

KNOWN_MECHANISMS = ("LOGIN", "PLAIN")


def split_auth_line(response):
    """"250-AUTH LOGIN PLAIN" as "250-AUTH LOGIN" and "250-AUTH PLAIN", as some servers write it."""
    if not response[4:].upper().startswith("AUTH "):
        return [response]
    mechanisms = response[9:].split()
    return [response[:3] + "-AUTH " + m for m in mechanisms[:-1]] + [
        response[:4] + "AUTH " + mechanisms[-1]]


def uses_tls(server):
    return server.transport is not None and server.transport.get_extra_info("ssl_object") is not None


class RecordingSMTP(SMTP):
    """Keeps the time the client connected and the AUTH result for the whole connection: the
    session object is replaced after STARTTLS."""

    def connection_made(self, transport):
        if not hasattr(self, "connected_ns"):
            self.connected_ns = time.monotonic_ns()
            self.auth_mechanism = ""
            self.auth_user = b""
            self.record = self.event_handler.add_connection()
        super().connection_made(transport)

    async def smtp_RCPT(self, arg):
        self.event_handler.add_rcpt(arg)
        await super().smtp_RCPT(arg)

    async def smtp_QUIT(self, arg):
        self.record["quit"] = True
        await super().smtp_QUIT(arg)


def decoded(data):
    """The subject and the text of a plain-text message as a standard mail reader decodes them, line
    ends as LF."""
    message = email.message_from_bytes(data, policy=email.policy.default)
    text = message.get_content() if message.get_content_maintype() == "text" else ""
    return str(message["subject"] or ""), text.replace("\r\n", "\n")


class Mailbox:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.messages = []
        self.auths = []
        self.connections = []
        self.rcpts = []

    def add_rcpt(self, arg):
        with self.lock:
            self.rcpts.append(arg or "")

    def add_connection(self):
        record = {"quit": False}
        with self.lock:
            self.connections.append(record)
        return record

    def authenticate(self, server, _session, _envelope, mechanism, auth_data):
        accepted = (isinstance(auth_data, LoginPassword)
                    and auth_data.login == self.options.user.encode()
                    and auth_data.password == self.options.password.encode())
        with self.lock:
            self.auths.append((mechanism, getattr(auth_data, "login", b""), uses_tls(server)))
        if accepted:
            server.auth_mechanism = mechanism
            server.auth_user = auth_data.login
        return AuthResult(success=accepted, handled=False)

    async def handle_EHLO(self, _server, session, _envelope, hostname, responses):
        session.host_name = hostname
        if self.options.no_8bitmime:
            responses = [r for r in responses if r[4:].upper() != "8BITMIME"]
        if not self.options.auth:
            responses = [r for r in responses if not r[4:].upper().startswith("AUTH")]
        elif self.options.auth_line_each:
            responses = [line for r in responses for line in split_auth_line(r)]
        return responses

    async def handle_RCPT(self, _server, _session, envelope, address, _options):
        if self.options.refuse and address.lower() == self.options.refuse.lower():
            # Bytes as given: a hostile server's reply may hold anything.
            return self.options.refusal.encode("utf-8", "surrogateescape")
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        subject, text = decoded(envelope.original_content)
        with self.lock:
            self.messages.append({
                "subject": subject,
                "text": text,
                "sender": envelope.mail_from,
                "mail_options": list(envelope.mail_options),
                "recipients": list(envelope.rcpt_tos),
                "data": envelope.original_content,
                "auth": server.auth_mechanism,
                "user": server.auth_user,
                "tls": uses_tls(server),
                "connected": server.connected_ns,
            })
        return "250 Message accepted"

    def list_messages(self, _fields):
        with self.lock:
            messages = list(self.messages)
        for m in messages:
            yield ("message", field("sender", m["sender"]),
                   *(field("mail_option", o) for o in m["mail_options"]),
                   *(field("recipient", r) for r in m["recipients"]),
                   field("data", m["data"]), field("auth", m["auth"]), field("user", m["user"]),
                   field("tls", m["tls"]), field("connected", m["connected"]),
                   field("subject", m["subject"]), field("text", m["text"]))

    def list_auths(self, _fields):
        with self.lock:
            auths = list(self.auths)
        for mechanism, user, tls in auths:
            yield ("auth", field("mechanism", mechanism), field("user", user), field("tls", tls))

    def list_rcpts(self, _fields):
        with self.lock:
            rcpts = list(self.rcpts)
        for arg in rcpts:
            yield ("rcpt", field("argument", arg))

    def list_connections(self, _fields):
        with self.lock:
            connections = [dict(c) for c in self.connections]
        for c in connections:
            yield ("connection", field("quit", c["quit"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--auth", action="append", default=[], choices=KNOWN_MECHANISMS,
                        help="an AUTH mechanism to offer (repeatable); none: no AUTH")
    parser.add_argument("--auth-line-each", action="store_true",
                        help="offer each AUTH mechanism on a line of its own")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--refuse", default="", help="recipient answered with 550")
    parser.add_argument("--refusal", default="550 5.1.1 Recipient refused",
                        help="the reply that refuses that recipient")
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--implicit-tls", action="store_true", help="TLS from the first byte")
    parser.add_argument("--no-8bitmime", action="store_true")
    parser.add_argument("--smtputf8", action="store_true", help="offer SMTPUTF8")
    options = parser.parse_args()

    ca, context = "", None
    if options.starttls or options.implicit_tls:
        ca, context = test_ca.server_context(options.folder, [])
    mailbox = Mailbox(options)
    loop = asyncio.new_event_loop()

    def protocol():
        return RecordingSMTP(
            mailbox, hostname="smtp.test", authenticator=mailbox.authenticate,
            auth_require_tls=False, tls_context=None if options.implicit_tls else context,
            auth_exclude_mechanism=[m for m in KNOWN_MECHANISMS if m not in options.auth],
            enable_SMTPUTF8=options.smtputf8, loop=loop)

    server = loop.run_until_complete(loop.create_server(
        protocol, "127.0.0.1", 0, ssl=context if options.implicit_tls else None))
    threading.Thread(target=loop.run_forever, daemon=True).start()
    port = server.sockets[0].getsockname()[1]
    announce_and_serve(options.folder, (field("port", port), field("ca", ca)),
                       {"messages": mailbox.list_messages, "auths": mailbox.list_auths,
                        "connections": mailbox.list_connections, "rcpts": mailbox.list_rcpts})


if __name__ == "__main__":
    main()
