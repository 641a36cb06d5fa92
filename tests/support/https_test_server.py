#!/usr/bin/env python3
"""Local HTTPS server for the model download tests.

usage: https_test_server.py WORK_DIR BODY_FILE [--rsa]

Makes a test certificate authority and three server certificates with openssl in WORK_DIR, then
listens on 127.0.0.1 with one port per certificate (P-256 keys, or RSA ones with --rsa, for TLS
stacks that check only RSA signatures):
  good         signed by the test authority for 127.0.0.1 and localhost
  self-signed  for 127.0.0.1, signed by itself
  wrong-host   signed by the test authority, but for wrong-host.invalid
It prints "pid PID", "ca PATH", then "NAME PORT" for each port, then "ready" on standard output. Every port
answers the same paths:
  /model        200 with the body file and its Content-Length
  /missing      404
  /short        announces the body's length, sends half of it, closes the TLS session cleanly
  /reset        announces the body's length, sends half of it, resets the connection
  /chunked      chunked transfer of the whole body, without a Content-Length
  /chunked-cut  chunked transfer of half the body that stops without its last chunk
  /stall        announces the body's length, sends half of it, then sends nothing for 60 s
  /trickle      announces the body's length, then sends it one byte every 0.1 s
It ends on SIGTERM or once the process that started it has gone.
"""
import http.server
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

BODY = b""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _head(self, status, length=None, chunked=False):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def _chunks(self, body):
        for start in range(0, len(body), 65536):
            chunk = body[start : start + 65536]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))

    def do_GET(self):
        half = BODY[: len(BODY) // 2]
        if self.path == "/model":
            self._head(200, len(BODY))
            self.wfile.write(BODY)
        elif self.path == "/missing":
            self._head(404, 9)
            self.wfile.write(b"not found")
        elif self.path == "/short":
            self._head(200, len(BODY))
            self.wfile.write(half)
            self.wfile.flush()
            self.connection.unwrap()
        elif self.path == "/reset":
            self._head(200, len(BODY))
            self.wfile.write(half)
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif self.path == "/chunked":
            self._head(200, chunked=True)
            self._chunks(BODY)
            self.wfile.write(b"0\r\n\r\n")
        elif self.path == "/chunked-cut":
            self._head(200, chunked=True)
            self._chunks(half)
            self.wfile.flush()
            self.connection.unwrap()
        elif self.path == "/stall":
            self._head(200, len(BODY))
            self.wfile.write(half)
            self.wfile.flush()
            time.sleep(60)
        elif self.path == "/trickle":
            self._head(200, len(BODY))
            for i in range(len(BODY)):
                self.wfile.write(BODY[i : i + 1])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self._head(400, 0)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(work, rsa):
    p = lambda name: os.path.join(work, name)
    if rsa:
        key = ["-newkey", "rsa:2048", "-nodes"]
    else:
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
            "-subj", "/CN=Plumbline Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    for name, san in (("good", "IP:127.0.0.1,DNS:localhost"), ("wrong-host", "DNS:wrong-host.invalid")):
        with open(p(name + ".ext"), "w") as f:
            f.write(f"subjectAltName={san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", *key, "-keyout", p(name + ".key"), "-out", p(name + ".csr"), "-subj", "/CN=" + name)
        openssl("x509", "-req", "-in", p(name + ".csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                "-CAcreateserial", "-days", "2", "-extfile", p(name + ".ext"), "-out", p(name + ".pem"))
    openssl("req", "-x509", *key, "-keyout", p("self-signed.key"), "-out", p("self-signed.pem"),
            "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
    return p("ca.pem")


def serve(name, work):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, name + ".pem"), os.path.join(work, name + ".key"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(name, server.server_address[1], flush=True)


def main():
    global BODY
    work, body_file = sys.argv[1], sys.argv[2]
    rsa = sys.argv[3:] == ["--rsa"]
    parent = os.getppid()
    with open(body_file, "rb") as f:
        BODY = f.read()
    print("pid", os.getpid(), flush=True)
    print("ca", make_certificates(work, rsa), flush=True)
    for name in ("good", "self-signed", "wrong-host"):
        serve(name, work)
    print("ready", flush=True)
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
