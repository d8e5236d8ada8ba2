"""End-to-end checks that idle connections cannot starve `tevra serve` of
descriptors. With the descriptor limit lowered (soft and hard, so that
raising the soft limit at start-up cannot undo it), more silent connections
than the limit allows, to the website or to the mock API, must not make
file requests on open connections fail, and a client that arrives meanwhile
is answered by either server: the silent connections that waited longest
make room for it. Afterwards the server holds no more descriptors than it
started with."""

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
import runner_testlib

LIMIT = 256
SILENT = 300
WORKERS = 20
# Silent connections to the mock API against a limit of 300.
MOCK_LIMIT = 300
MOCK_SILENT = 400
# Far below the time limits for a silent client (10 s for a header, 30 s
# for a request) that would otherwise have to pass before there is room.
FRESH_TIMEOUT = 5


def descriptor_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


@runner_testlib.posix_only("the descriptor limit is POSIX's RLIMIT_NOFILE")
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
        self.sockets = []
        self.addCleanup(lambda: [s.close() for s in self.sockets])

    def start(self, limit):
        self.proc = subprocess.Popen(
            [serve_testlib.BINARY, "serve", "--host", "127.0.0.1", "--port", str(self.port),
             "--root", self.root], cwd=self.tmp, stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT, preexec_fn=descriptor_limit(limit))
        self.addCleanup(self.stop)
        self.assertTrue(serve_testlib.wait_for_port(self.port, self.proc), "serve did not start")
        self.assertTrue(serve_testlib.wait_for_port(serve_testlib.MOCK_PORT, self.proc))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def connect(self, port=None):
        s = socket.create_connection(("127.0.0.1", port or self.port), timeout=60)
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
        self.start(LIMIT)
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

        # A newcomer is served: the silent connections that waited longest
        # make room for it.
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

    def test_silent_connections_to_the_mock_leave_both_servers_answering(self):
        self.start(MOCK_LIMIT)
        silent = [self.connect(serve_testlib.MOCK_PORT) for _ in range(MOCK_SILENT)]
        # Fresh requests to either server are answered at once, not after
        # the silent connections time out.
        for _ in range(3):
            mock = http.client.HTTPConnection("127.0.0.1", serve_testlib.MOCK_PORT,
                                              timeout=FRESH_TIMEOUT)
            mock.request("GET", "/api/v1/users/me")
            res = mock.getresponse()
            self.assertEqual(res.status, 200)
            self.assertIn(b'"email"', res.read())
            mock.close()
            site = http.client.HTTPConnection("127.0.0.1", self.port, timeout=FRESH_TIMEOUT)
            self.assertEqual(self.fetch(site), (200, b"console.log('load');\n"))
            site.close()
        # The silent connections that made room were closed without an
        # answer.
        closed = 0
        for s in silent:
            s.setblocking(False)
            try:
                data = s.recv(1)
            except BlockingIOError:
                continue
            except ConnectionResetError:
                data = b""
            self.assertEqual(data, b"")
            closed += 1
        self.assertGreater(closed, 0)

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
