#!/usr/bin/env python3
"""A stand-in for the hosting platform's API, for tests and benchmarks.

It listens on 127.0.0.1 on an ephemeral port, records every request exactly
as it arrived (method, raw request target, headers in order, body bytes,
whether the body came chunked, and the serial number of the TCP connection
it came on, from 1) and answers with canned responses chosen by the test.
Connections are kept open between requests unless close_after_answer is
set: then each connection is closed after its first answer, without a
"Connection: close" header, as a server that drops idle connections does.

Routes map "METHOD /raw/path" (or "METHOD *", or "*") to a response or a list
of responses (used one after another, the last one repeating). A response is
a dict:
  status      int, default 200
  json        a value sent as the JSON body (Content-Type application/json)
  body        a text body sent as it is
  headers     {name: value}; "{port}" in a value becomes the stand-in's port
  gzip        true: the body is sent gzip-compressed (Content-Encoding)
  action      "close": close the connection without answering;
              "truncate": announce 100 bytes more than are sent, then close
  huge        a number of bytes of filler body to send
Unmatched requests get 404 {"error": "no route"}.

Used in-process (StandIn) by the Python end-to-end tests, and as a program:
  standin_testlib.py --routes FILE [--log FILE] [--discard-bodies]
                      [--close-after-answer] [--tls-cert FILE --tls-key FILE]
                      [--until-stdin-ends]
speaks TLS with the given certificate when --tls-cert is given, prints the
port on the first line of standard output, appends one JSON line
per request to the log (body base64-encoded) and serves until SIGTERM or
SIGINT, or, with --until-stdin-ends, until its standard input ends (how a
parent that cannot send signals, a Windows program under Wine, stops it).
"""

import argparse
import base64
import gzip
import json
import os
import select
import signal
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out in separate writes; without this, a kept
    # connection waits for the client's delayed acknowledgement in between.
    disable_nagle_algorithm = True

    def log_message(self, *args):  # keep test output clean
        pass

    def setup(self):
        super().setup()
        self.connection_number = self.server.standin.count_connection()

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return bytes(data), True
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or 0)
        if self.server.standin.discard_bodies:
            remaining = length
            while remaining > 0:
                chunk = self.rfile.read(min(remaining, 1 << 20))
                if not chunk:
                    break
                remaining -= len(chunk)
            return b"", False
        return self.rfile.read(length), False

    def _handle(self):
        standin = self.server.standin
        body, chunked = self._read_body()
        record = {
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body,
            "chunked": chunked,
            "connection": self.connection_number,
        }
        response = standin.record_and_route(record)
        self._answer(response)

    def _answer(self, response):
        action = response.get("action")
        if action == "close":
            self.close_connection = True
            return
        status = response.get("status", 200)
        headers = dict(response.get("headers", {}))
        if "json" in response:
            payload = json.dumps(response["json"]).encode()
            headers.setdefault("Content-Type", "application/json")
        elif "huge" in response:
            payload = b"x" * int(response["huge"])
        else:
            payload = response.get("body", "").encode()
        if response.get("gzip"):
            payload = gzip.compress(payload)
            headers["Content-Encoding"] = "gzip"
        self.send_response(status)
        port = str(self.server.server_address[1])
        for name, value in headers.items():
            self.send_header(name, str(value).replace("{port}", port))
        announced = len(payload) + (100 if action == "truncate" else 0)
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        if action == "truncate" or self.server.standin.close_after_answer:
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_CONNECT = _handle


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early are part of the tests.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


class StandIn:
    def __init__(self, routes=None, log_path=None, discard_bodies=False,
                 close_after_answer=False, tls=None):
        self.routes = dict(routes or {})
        self.requests = []
        self.connections = 0
        self.close_after_answer = close_after_answer
        self.log_path = log_path
        self.discard_bodies = discard_bodies
        self._lock = threading.Lock()
        self._cursor = {}
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.standin = self
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.port = self._server.server_address[1]
        scheme = "https" if tls else "http"
        self.base_url = f"{scheme}://127.0.0.1:{self.port}/api/v1"
        self._thread = None

    def start(self):
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def count_connection(self):
        with self._lock:
            self.connections += 1
            return self.connections

    def set_routes(self, routes):
        with self._lock:
            self.routes = dict(routes)
            self._cursor = {}

    def record_and_route(self, record):
        with self._lock:
            self.requests.append(record)
            if self.log_path:
                line = dict(record)
                line["body"] = base64.b64encode(record["body"]).decode()
                with open(self.log_path, "a") as log:
                    log.write(json.dumps(line) + "\n")
            for key in (f"{record['method']} {record['path']}", f"{record['method']} *", "*"):
                if key in self.routes:
                    answers = self.routes[key]
                    if isinstance(answers, list):
                        i = self._cursor.get(key, 0)
                        self._cursor[key] = i + 1
                        return answers[min(i, len(answers) - 1)]
                    return answers
        return {"status": 404, "json": {"error": "no route"}}


def wait_for_input_end(stop):
    fd = sys.stdin.fileno()
    while True:
        try:
            if not os.read(fd, 4096):
                break
        except BlockingIOError:  # a socket Wine hands over non-blocking
            select.select([fd], [], [])
        except OSError:
            break
    stop.set()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log")
    parser.add_argument("--discard-bodies", action="store_true")
    parser.add_argument("--close-after-answer", action="store_true")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--until-stdin-ends", action="store_true")
    args = parser.parse_args()
    with open(args.routes) as f:
        routes = json.load(f)
    standin = StandIn(routes, log_path=args.log, discard_bodies=args.discard_bodies,
                      close_after_answer=args.close_after_answer,
                      tls=(args.tls_cert, args.tls_key) if args.tls_cert else None)
    standin.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if args.until_stdin_ends:
        threading.Thread(target=wait_for_input_end, args=(stop,), daemon=True).start()
    print(standin.port, flush=True)
    while not stop.wait(0.05):
        pass
    standin.stop()


if __name__ == "__main__":
    main()
