"""SOCKS proxies on 127.0.0.1 for the proxy tests.

Kinds:
  microsocks  SOCKS5, with user name and password when both are given (microsocks binary)
  dante       SOCKS4 and SOCKS5 without authentication (danted); only loopback destinations
  socks4a     SOCKS4 and SOCKS4a, written here: dante does not speak SOCKS4a (it answers a
              4a request, one with a host name, as a failure); only loopback destinations

The binaries run as children of this launcher, which reports their port once they listen and
ends them when the fixture closes the control channel. microsocks binds port 0 and the port is
read from /proc; dante cannot bind port 0, so it gets a port that was free a moment ago, and a
lost race (dante exits) is retried with another port.
"""

import argparse
import ipaddress
import os
import shutil
import socket
import socketserver
import subprocess
import sys
import threading
import time

from control_line import announce_and_serve, field

START_TIMEOUT_SECONDS = 5
DANTE_ATTEMPTS = 5
TCP_LISTEN_STATE = "0A"


def listening_ports(pid):
    """Ports on which process pid listens (TCP, IPv4), read from /proc."""
    inodes = set()
    fd_folder = f"/proc/{pid}/fd"
    for name in os.listdir(fd_folder):
        try:
            target = os.readlink(os.path.join(fd_folder, name))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = []
    with open(f"/proc/{pid}/net/tcp") as table:
        next(table)
        for row in table:
            columns = row.split()
            if columns[3] == TCP_LISTEN_STATE and columns[9] in inodes:
                ports.append(int(columns[1].split(":")[1], 16))
    return ports


def wait_until_listening(child):
    """The child's port once it listens; None when it exits first."""
    deadline = time.monotonic() + START_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        if child.poll() is not None:
            return None
        ports = listening_ports(child.pid)
        if ports:
            return ports[0]
        time.sleep(0.005)
    raise TimeoutError(f"{child.args[0]} did not start listening")


def start_microsocks(options):
    command = ["microsocks", "-i", "127.0.0.1", "-p", "0", "-b", "127.0.0.1"]
    if options.user and options.password:
        command += ["-u", options.user, "-P", options.password]
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=sys.stderr)
    port = wait_until_listening(child)
    if port is None:
        raise RuntimeError("microsocks exited at start")
    return port


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def dante_configuration(port):
    lines = [
        "logoutput: stderr",
        f"internal: 127.0.0.1 port = {port}",
        "external: 127.0.0.1",
        "clientmethod: none",
        "socksmethod: none",
    ]
    if os.geteuid() == 0:
        lines += ["user.privileged: root", "user.unprivileged: nobody"]
    lines += [
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }",
        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }",
    ]
    return "\n".join(lines) + "\n"


def start_dante(options):
    danted = shutil.which("danted") or "/usr/sbin/danted"
    configuration = os.path.join(options.folder, "danted.conf")
    for _ in range(DANTE_ATTEMPTS):
        port = free_port()
        with open(configuration, "w") as out:
            out.write(dante_configuration(port))
        child = subprocess.Popen(
            [danted, "-f", configuration, "-p", os.path.join(options.folder, "danted.pid")],
            stdin=subprocess.DEVNULL, stdout=sys.stderr)
        if wait_until_listening(child) == port:
            return port
        child.kill()
    raise RuntimeError("danted exited at start each time (its messages are above)")


class Socks4aHandler(socketserver.BaseRequestHandler):
    """One SOCKS4/4a CONNECT: VN=4, CD=1, port, IPv4 (0.0.0.x for 4a), user id, [host name]."""

    GRANTED = 0x5A
    REJECTED = 0x5B

    def read_until_nul(self, limit=255):
        text = b""
        while not text.endswith(b"\0"):
            piece = self.request.recv(1)
            if not piece or len(text) > limit:
                raise ConnectionError("malformed SOCKS4 request")
            text += piece
        return text[:-1]

    def read_exact(self, count):
        data = b""
        while len(data) < count:
            piece = self.request.recv(count - len(data))
            if not piece:
                raise ConnectionError("short SOCKS4 request")
            data += piece
        return data

    def reply(self, code):
        self.request.sendall(bytes([0, code]) + b"\0" * 6)

    def handle(self):
        try:
            head = self.read_exact(8)
            self.read_until_nul()  # user id, not checked
            if head[0] != 4 or head[1] != 1:
                self.reply(self.REJECTED)
                return
            port = int.from_bytes(head[2:4], "big")
            address = socket.inet_ntoa(head[4:8])
            if head[4:7] == b"\0\0\0" and head[7] != 0:
                address = socket.gethostbyname(self.read_until_nul().decode())
            if not ipaddress.ip_address(address).is_loopback:
                self.reply(self.REJECTED)
                return
            upstream = socket.create_connection((address, port), timeout=10)
        except (OSError, ConnectionError, UnicodeDecodeError):
            self.reply(self.REJECTED)
            return
        self.reply(self.GRANTED)
        relay(self.request, upstream)


def relay(client, upstream):
    def pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    client.settimeout(None)
    upstream.settimeout(None)
    other = threading.Thread(target=pump, args=(upstream, client), daemon=True)
    other.start()
    pump(client, upstream)
    other.join()
    upstream.close()


class Socks4aServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def start_socks4a(_options):
    server = Socks4aServer(("127.0.0.1", 0), Socks4aHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


STARTERS = {"microsocks": start_microsocks, "dante": start_dante, "socks4a": start_socks4a}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--kind", required=True, choices=sorted(STARTERS))
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    options = parser.parse_args()

    os.setpgid(0, 0)  # a group of its own, so that ending it ends every child too
    port = STARTERS[options.kind](options)
    announce_and_serve(options.folder, (field("port", port),), {})


if __name__ == "__main__":
    main()
