"""Shared helpers of the mock API's end-to-end tests: `tevra serve` started on
127.0.0.1 with a free website port (the mock always takes port 3000) in a
scratch site and working folder, raw requests to the mock, an orderly stop."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import runner_testlib
from serve_testlib import free_port

BINARY = None
MOCK_PORT = 3000


def main(doc):
    global BINARY
    if len(sys.argv) < 2:
        sys.exit(doc)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


def exchange(data, timeout=20):
    """Sends raw bytes to the mock, returns everything it answers."""
    with socket.create_connection(("127.0.0.1", MOCK_PORT), timeout=timeout) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk


def request(method, path, body=None, headers=None, timeout=20):
    """One request to the mock with a JSON body (when given) and extra
    headers (a dict); returns (status, header text, body text)."""
    data = "%s %s HTTP/1.1\r\nHost: localhost:3000\r\n" % (method, path)
    for name, value in (headers or {}).items():
        data += "%s: %s\r\n" % (name, value)
    raw_body = json.dumps(body).encode() if body is not None else b""
    if raw_body:
        data += "Content-Length: %d\r\n" % len(raw_body)
    raw = exchange(data.encode() + b"\r\n" + raw_body, timeout)
    head, _, payload = raw.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1]) if head else 0
    return status, head.decode(), payload.decode("utf-8", "replace")


class MockTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tevra-mock-")
        self.root = os.path.join(self.tmp, "site")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.root)
        os.makedirs(self.work)
        with open(os.path.join(self.root, "index.html"), "w") as f:
            f.write("<html><head></head><body>hi</body></html>")
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, *extra, preexec_fn=None):
        """Starts `tevra serve` in self.work and waits until both ports answer."""
        self.port = free_port()
        self.out_path = os.path.join(self.tmp, "out-%d.txt" % self.port)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp}
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(
                runner_testlib.command(BINARY, "serve", "--host", "127.0.0.1", "--port",
                                       str(self.port), "--root", self.root, *extra),
                cwd=self.work, env=env, stdin=subprocess.DEVNULL, stdout=out,
                stderr=subprocess.STDOUT, preexec_fn=preexec_fn)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            self.assertIsNone(self.proc.poll(), self.output())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                socket.create_connection(("127.0.0.1", MOCK_PORT), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.fail("serve did not start: " + self.output())

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.assertEqual(self.proc.wait(timeout=20), 0, self.output())

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_output(self, text, seconds=20):
        end = time.monotonic() + seconds
        while text not in self.output() and time.monotonic() < end:
            time.sleep(0.05)
        self.assertIn(text, self.output())

    def storage(self):
        with open(os.path.join(self.work, ".tevra_dev_storage.json")) as f:
            return f.read()
