"""A throw-away certificate authority and one server certificate, made with the openssl CLI.

Tests hand the CA file to their client, so certificate checks run exactly as against a real
site. Keys are EC P-256 so that generation takes milliseconds.
"""

import ipaddress
import os
import subprocess


def _openssl(*arguments):
    subprocess.run(("openssl",) + arguments, check=True, capture_output=True)


def _subject_alt_names(hosts):
    names = []
    for host in hosts:
        try:
            ipaddress.ip_address(host)
            names.append("IP:" + host)
        except ValueError:
            names.append("DNS:" + host)
    return ",".join(names)


def make_certificates(folder, hosts):
    """Writes ca.pem, server.pem and server.key into folder; the server certificate is valid for
    every name in hosts plus localhost and 127.0.0.1. Returns (ca, certificate, key) paths."""
    ca_key = os.path.join(folder, "ca.key")
    ca = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    request = os.path.join(folder, "server.csr")
    certificate = os.path.join(folder, "server.pem")
    extensions = os.path.join(folder, "server.ext")
    names = list(dict.fromkeys(list(hosts) + ["localhost", "127.0.0.1"]))
    with open(extensions, "w") as out:
        out.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  f"subjectAltName={_subject_alt_names(names)}\n")
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    _openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2",
             "-subj", "/CN=TUVARO Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _openssl("req", "-new", *ec, "-keyout", key, "-out", request, "-subj", f"/CN={names[0]}")
    _openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
             "-days", "2", "-out", certificate, "-extfile", extensions)
    return ca, certificate, key
