"""End-to-end check that idle connections cannot starve `tevra serve` of
descriptors: with the descriptor limit lowered to 256 (soft and hard, so
that raising the soft limit at start-up cannot undo it), more silent
connections than the limit allows must not make file requests on open
connections fail, and a client that arrives meanwhile is served once the
silent ones time out. Afterwards the server holds no more descriptors than
it started with."""

import http.client
import os
import resource
import signal
import socket
import subprocess
import shutil
import tempfile
import time
import unittest

import serve_testlib

LIMIT = 256
SILENT = 300
WORKERS = 20


def lower_descriptor_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (LIMIT, LIMIT))


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class LoadTest(unittest.TestCase):
    def setUp(self):
        # The client side needs more descriptors than the server gets.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 2 * SILENT:
            self.skipTest("needs %d descriptors, hard limit is %d" % (2 * SILENT, hard))
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        self.tmp = tempfile.mkdtemp(prefix="tevra-serve-load-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.root = os.path.join(self.tmp, "site")
        os.makedirs(self.root)
        with open(os.path.join(self.root, "app.js"), "w") as f:
            f.write("console.log('load');\n")
        self.port = serve_testlib.free_port()
        self.log = open(os.path.join(self.tmp, "serve.log"), "wb")
        self.addCleanup(self.log.close)
        self.proc = subprocess.Popen(
            [serve_testlib.BINARY, "serve", "--host", "127.0.0.1", "--port", str(self.port),
             "--root", self.root], cwd=self.tmp, stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT, preexec_fn=lower_descriptor_limit)
        self.addCleanup(self.stop)
        self.assertTrue(serve_testlib.wait_for_port(self.port, self.proc), "serve did not start")
        self.assertTrue(serve_testlib.wait_for_port(serve_testlib.MOCK_PORT, self.proc))
        self.sockets = []
        self.addCleanup(lambda: [s.close() for s in self.sockets])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=60)
        self.sockets.append(s)
        return s

    def fetch(self, conn):
        """GET /app.js; like a browser, asks once more on a fresh connection
        when the server had closed this idle one to make room."""
        for attempt in (1, 2):
            try:
                conn.request("GET", "/app.js")
                res = conn.getresponse()
                return res.status, res.read()
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                if attempt == 2:
                    raise
                conn.close()

    def test_silent_connections_do_not_starve_file_requests(self):
        # The server sets up each thread's event loop on its first
        # connection; count from there.
        for _ in range(4):
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            self.assertEqual(self.fetch(conn)[0], 200)
            conn.close()
        time.sleep(0.5)
        baseline = open_descriptors(self.proc.pid)
        workers = []
        for _ in range(WORKERS):
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            self.assertEqual(self.fetch(conn), (200, b"console.log('load');\n"))
            workers.append(conn)

        silent = [self.connect() for _ in range(SILENT)]
        # Requests on connections that are already open still get their files.
        for conn in workers:
            self.assertEqual(self.fetch(conn), (200, b"console.log('load');\n"))

        # A newcomer waits in the listen queue and is served once the silent
        # connections have timed out.
        late = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        self.assertEqual(self.fetch(late), (200, b"console.log('load');\n"))
        late.close()

        # Every silent connection is closed by the server, none answered.
        for s in silent:
            try:
                data = s.recv(1)
            except ConnectionResetError:
                data = b""
            self.assertEqual(data, b"")
        for conn in workers:
            conn.close()
        for s in self.sockets:
            s.close()

        # Once the clients are gone the server is back to its descriptors.
        late = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        late.request("GET", "/app.js", headers={"Connection": "close"})
        self.assertEqual(late.getresponse().status, 200)
        late.close()
        self.assertTrue(self.settles_at(baseline), "descriptors: %d at start, %d now" % (
            baseline, open_descriptors(self.proc.pid)))

    def settles_at(self, baseline):
        """Whether the server's descriptors come back to `baseline` within a
        few seconds (connections close asynchronously)."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if open_descriptors(self.proc.pid) <= baseline:
                return True
            time.sleep(0.05)
        return False


if __name__ == "__main__":
    serve_testlib.main()
