#!/usr/bin/env python3
"""Makes the certificates of the end-to-end tests with the openssl command.

    make_certs.py OUTDIR

OUTDIR receives (keys are EC P-256, certificates valid for two days):
    hub-ca.pem              the hub's own certificate authority (what a CA bundle option names)
    hub.pem, hub.key        a server certificate for 127.0.0.1 and localhost issued by hub-ca
    system-ca.pem           a second authority standing in for the operating system's store
    system-store/           a hashed certificate directory holding system-ca
    system.pem, system.key  a server certificate for 127.0.0.1 and localhost issued by system-ca
    self-signed.pem/.key    a self-signed server certificate for 127.0.0.1 and localhost
    other-host.pem/.key     a server certificate for other.example only, issued by hub-ca
    expired.pem/.key        a server certificate for 127.0.0.1 and localhost issued by hub-ca,
                            whose validity ended a day ago
    no-certificate.pem      a PEM file that holds a private key and no certificate
"""

import os
import shutil
import subprocess
import sys

SERVER_EXTENSIONS = (
    "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=serverAuth\n"
)
NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write("openssl %s failed:\n%s" % (" ".join(args), done.stderr))
        sys.exit(1)
    return done.stdout


def authority(name, subject, cwd):
    openssl("req", "-x509", "-new", *NEW_KEY, "-keyout", name + ".key", "-out", name + ".pem",
            "-days", "2", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=cwd)


def server(name, ca, serial, cwd, days=2, extensions="server.ext"):
    openssl("req", "-new", *NEW_KEY, "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=127.0.0.1", cwd=cwd)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-set_serial", str(serial), "-days", str(days), "-extfile", extensions, "-out", name + ".pem",
            cwd=cwd)
    os.remove(os.path.join(cwd, name + ".csr"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "server.ext"), "w") as f:
        f.write(SERVER_EXTENSIONS)
    authority("hub-ca", "/CN=pelmoric test hub CA", out)
    authority("system-ca", "/CN=pelmoric test system CA", out)
    server("hub", "hub-ca", 1, out)
    server("system", "system-ca", 2, out)
    with open(os.path.join(out, "other-host.ext"), "w") as f:
        f.write(SERVER_EXTENSIONS.replace("IP:127.0.0.1,DNS:localhost", "DNS:other.example"))
    server("other-host", "hub-ca", 3, out, extensions="other-host.ext")
    # A negative number of days puts the end of the validity that far before its start (now).
    server("expired", "hub-ca", 4, out, days=-1)
    openssl("req", "-x509", "-new", *NEW_KEY, "-keyout", "self-signed.key", "-out", "self-signed.pem",
            "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", cwd=out)
    store = os.path.join(out, "system-store")
    os.makedirs(store, exist_ok=True)
    subject_hash = openssl("x509", "-hash", "-noout", "-in", "system-ca.pem", cwd=out).strip()
    shutil.copyfile(os.path.join(out, "system-ca.pem"), os.path.join(store, subject_hash + ".0"))
    shutil.copyfile(os.path.join(out, "hub.key"), os.path.join(out, "no-certificate.pem"))


if __name__ == "__main__":
    main()
