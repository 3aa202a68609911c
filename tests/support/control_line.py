"""Control channel between a C++ test fixture and the server it started.

The fixture talks to the server over the server's stdin/stdout. Every message is one line of
tab-separated fields; a field is either a bare word or "key=value", key and value each
percent-encoded, so any bytes (CR, LF, tabs, binary bodies) survive. The first field names the
line. The server answers each command with zero or more data lines and then "ok", or with
"error message=<text>". End of input means the fixture is gone: the server must then exit.
"""

import os
import shutil
import signal
import sys
import traceback
from urllib.parse import quote_from_bytes, unquote_to_bytes


def _encode(value):
    if isinstance(value, str):
        value = value.encode()
    return quote_from_bytes(value, safe="/:@,;")


def field(key, value=None):
    """One field: a bare word, or key=value."""
    if value is None:
        return _encode(key)
    if isinstance(value, bool):
        value = "1" if value else "0"
    elif isinstance(value, int):
        value = str(value)
    return _encode(key) + "=" + _encode(value)


def write_line(name, *fields):
    sys.stdout.write("\t".join((_encode(name),) + fields) + "\n")
    sys.stdout.flush()


def parse_line(raw):
    """Splits a raw line into (name, [(key, value or None)]), keys as str, values as bytes."""
    parts = raw.rstrip(b"\r\n").split(b"\t")
    name = unquote_to_bytes(parts[0]).decode()
    fields = []
    for part in parts[1:]:
        key, sep, value = part.partition(b"=")
        fields.append((unquote_to_bytes(key).decode(), unquote_to_bytes(value) if sep else None))
    return name, fields


def serve_commands(handlers):
    """Answers commands from stdin until it closes. handlers maps a command name to a function
    taking the command's fields and returning the data lines as (name, fields...) tuples."""
    for raw in sys.stdin.buffer:
        if not raw.strip():
            continue
        try:
            name, fields = parse_line(raw)
            handler = handlers.get(name)
            if handler is None:
                raise ValueError(f"unknown command {name!r}")
            for line in handler(fields) or ():
                write_line(*line)
            write_line("ok")
        except Exception as error:  # the fixture reports it as a test failure
            traceback.print_exc(file=sys.stderr)
            write_line("error", field("message", f"{type(error).__name__}: {error}"))


def announce_and_serve(folder, ready_fields, handlers):
    """Reports the server ready and answers commands until the fixture is gone (it died without
    ending this server); then removes the server's private folder and ends the server with every
    process it started."""
    try:
        write_line("ready", *ready_fields)
        serve_commands(handlers)
    except OSError:
        pass  # the channel broke: the fixture is gone too
    shutil.rmtree(folder, ignore_errors=True)
    if os.getpgid(0) == os.getpid():  # leader of its own group, as the fixture starts it
        os.killpg(0, signal.SIGKILL)
    os._exit(0)  # leave server threads behind at once
