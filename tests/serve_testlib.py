"""Shared helpers for the `tevra serve` end-to-end tests: a scratch site
folder, the preview server started on a free website port of 127.0.0.1 (the
mock API always takes port 3000), raw HTTP requests and an orderly stop."""

import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import runner_testlib

BINARY = None
MOCK_PORT = 3000
# The Windows build run under Wine from this POSIX machine: tevra.exe sees
# its file system under the drive Wine gives the top folder.
UNDER_WINE = runner_testlib.WINDOWS and os.sep == "/"


def shown_path(path):
    """How tevra writes the absolute path `path` (outside the test's HOME) in
    its messages."""
    return runner_testlib.shown_path(path)


def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: %s TEVRA_BINARY [unittest args]" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, deadline=20.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def wait_until(predicate, deadline=15.0):
    """Polls `predicate` until it holds or `deadline` seconds pass; returns
    whether it held. A wait for an event, never a timing assertion."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def storage_holds(work, text):
    """True when the mock's storage file in the folder `work` holds `text`."""
    try:
        with open(os.path.join(work, ".tevra_dev_storage.json"), "rb") as f:
            return text in f.read()
    except OSError:
        return False


class Serve:
    """A running `tevra serve`; output is collected while it runs. With
    port 0 the ports are read from the banner (`port`, `mock_port`); give
    `mock_port` when `extra` holds another --api-port."""

    def __init__(self, root, cwd, port, extra=(), user=None, host="127.0.0.1",
                 mock_port=MOCK_PORT):
        self.port = port
        self.mock_port = mock_port
        args = runner_testlib.command(BINARY, "serve", "--host", host, "--port", str(port),
                                      "--root", root, *extra)
        if user is not None:
            args = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                    *args]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cwd, "LANG": "C.UTF-8"}
        self.proc = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._out = []
        self._err = []
        self._readers = [threading.Thread(target=self._drain, args=(self.proc.stdout, self._out)),
                         threading.Thread(target=self._drain, args=(self.proc.stderr, self._err))]
        for t in self._readers:
            t.start()
        if port == 0:
            self.up = self._ports_from_banner()
        else:
            # The servers listen before the banner is printed: a test that
            # reads the banner waits for its last line too.
            self.up = (wait_for_port(port, self.proc) and wait_for_port(mock_port, self.proc)
                       and wait_until(lambda: "  Press Ctrl+C to stop\n" in self.stdout
                                      or self.proc.poll() is not None))

    def _ports_from_banner(self):
        if not wait_until(lambda: "  Press Ctrl+C to stop\n" in self.stdout
                          or self.proc.poll() is not None, deadline=20):
            return False
        found = {}
        for line in self.stdout.splitlines():
            for label in ("  Website: ", "  API:     "):
                if line.startswith(label):
                    found[label] = int(line.rsplit(":", 1)[1])
        if len(found) != 2:
            return False
        self.port, self.mock_port = found["  Website: "], found["  API:     "]
        return wait_for_port(self.port, self.proc) and wait_for_port(self.mock_port, self.proc)

    @staticmethod
    def _drain(stream, sink):
        for chunk in iter(lambda: stream.read1(65536), b""):
            sink.append(chunk)

    def interrupt(self):
        self.proc.send_signal(signal.SIGINT)

    def wait(self, timeout=20):
        rc = self.proc.wait(timeout=timeout)
        for t in self._readers:
            t.join()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rc

    def stop(self):
        if self.proc.poll() is None:
            self.interrupt()
        try:
            return self.wait()
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.wait()
            raise

    @property
    def stdout(self):
        return b"".join(self._out).decode("utf-8", "replace")

    @property
    def stderr(self):
        return b"".join(self._err).decode("utf-8", "replace")


class ServeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tevra-serve-")
        self.root = os.path.join(self.tmp, "site")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.root)
        os.makedirs(self.work)
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            if s.proc.poll() is None:
                s.proc.kill()
            if not s.proc.stdout.closed:
                s.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, rel, content, mode=None):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def serve(self, *extra, root=None, cwd=None, user=None, expect_up=True, port=None,
              **options):
        s = Serve(root or self.root, cwd or self.work, free_port() if port is None else port,
                  extra, user, **options)
        self.servers.append(s)
        if expect_up:
            self.assertTrue(s.up, "serve did not start:\n" + s.stdout + s.stderr)
        return s

    def request(self, server, method, target, headers=None, body=None, port=None):
        conn = http.client.HTTPConnection("127.0.0.1", port or server.port, timeout=10)
        conn.request(method, target, body=body, headers=headers or {})
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res, data

    def raw(self, server, request_bytes):
        """Sends bytes as they are and returns the whole answer of a
        connection the server closes after one response."""
        with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
            s.sendall(request_bytes)
            chunks = []
            while True:
                data = s.recv(65536)
                if not data:
                    break
                chunks.append(data)
        return b"".join(chunks)
