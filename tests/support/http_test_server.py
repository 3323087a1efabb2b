#!/usr/bin/env python3
"""HTTP server for the network tests.

Listens on 127.0.0.1 on a free port, prints "PORT <n>" once it is ready, and answers
by path. Answers that the tests parse are CFG text; the echo answer hex-encodes every
value so that the test sees the exact bytes that arrived.
"""
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def hexed(data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return data.hex()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _answer(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self._handle(b"")

    def do_POST(self):
        self._handle(self._body())

    def _handle(self, body):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        size = int(query.get("n", ["0"])[0])
        path = url.path

        if path == "/echo":
            fields = [
                ("method", self.command),
                ("path", self.path),
                ("body", body),
                ("content_type", self.headers.get("Content-Type", "")),
                ("content_length", self.headers.get("Content-Length", "")),
                ("agent", self.headers.get("User-Agent", "")),
                ("expect", self.headers.get("Expect", "")),
                ("cookie", self.headers.get("Cookie", "")),
                ("extra", self.headers.get("X-Extra", "")),
            ]
            text = "".join('%s:s = "%s"\n' % (k, hexed(v)) for k, v in fields)
            self._answer(200, text.encode())
        elif path == "/login":
            self._answer(200, b'state:s = "ok"\n', [("Set-Cookie", "session=s3cr3t; Path=/")])
        elif path == "/sized":
            # A document of exactly n bytes: one quoted value padded to fit.
            text = b'pad:s = "' + b"x" * (size - 11) + b'"\n'
            self._answer(200, text)
        elif path == "/zero":
            first = b"a = 1\n\0" + b"#" * (256 - 7)
            self._answer(200, first + b"b = 2\n")
        elif path == "/xml":
            self._answer(200, b'<?xml version="1.0"?>\n<data><sync state="true" msg="hello"/></data>\n')
        elif path == "/garbage":
            self._answer(200, b"}}} \x01\x02 not a document {{{")
        elif path == "/empty":
            self._answer(200, b"")
        elif path == "/include":
            self._answer(200, b"#include </etc/hostname>\na = 1\n")
        elif path.startswith("/status/"):
            self._answer(int(path[len("/status/"):]), b'state:s = "refused"\n')
        elif path == "/not_http":
            self.wfile.write(b"\x00\x01garbage that is no status line\r\n\r\n")
            self.close_connection = True
        elif path == "/close_mid":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"a = 1\n" + b"#" * 294)
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif path == "/stall":
            time.sleep(30)
            self.close_connection = True
        elif path == "/stall_body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"a = 1\n")
            self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
        elif path == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"#" * 65536
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass
            self.close_connection = True
        else:
            self._answer(404, b"")


def leave_with_parent():
    # A test program that dies without stopping us must not leave us behind.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=leave_with_parent, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
