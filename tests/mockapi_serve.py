"""End-to-end checks of the mock API as `tevra serve` runs it on port 3000:
the tables over raw sockets, the storage file across an orderly restart and
across a kill in the middle of heavy writes, seeding from .env and the
refusal of foreign Host and Origin headers.

usage: mockapi_serve.py TEVRA_BINARY"""

import json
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

BINARY = None
MOCK_PORT = 3000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(data, timeout=10):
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


def request(method, path, body=None, headers=""):
    data = "%s %s HTTP/1.1\r\nHost: localhost:3000\r\n%s" % (method, path, headers)
    raw_body = b""
    if body is not None:
        raw_body = json.dumps(body).encode()
        data += "Content-Length: %d\r\n" % len(raw_body)
    raw = exchange(data.encode() + b"\r\n" + raw_body)
    head, _, payload = raw.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1]) if head else 0
    return status, payload.decode()


class MockServe(unittest.TestCase):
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

    def start(self):
        self.port = port = free_port()
        self.out_path = os.path.join(self.tmp, "out.txt")
        self.out = open(self.out_path, "wb")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp}
        self.proc = subprocess.Popen(
            [BINARY, "serve", "--host", "127.0.0.1", "--port", str(port), "--root", self.root],
            cwd=self.work, env=env, stdin=subprocess.DEVNULL, stdout=self.out,
            stderr=subprocess.STDOUT)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            self.assertIsNone(self.proc.poll(), self.output())
            try:
                socket.create_connection(("127.0.0.1", MOCK_PORT), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.fail("mock API did not start: " + self.output())

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.assertEqual(self.proc.wait(timeout=20), 0, self.output())
        self.out.close()

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def storage(self):
        with open(os.path.join(self.work, ".tevra_dev_storage.json")) as f:
            return f.read()

    def test_tables_survive_an_orderly_restart(self):
        self.start()
        entry = "/api/v1/websites/site/tables/notes/data/first%20note"
        self.assertEqual(request("POST", entry, {"value": {"text": "hello", "n": 2}})[0], 201)
        status, body = request("GET", "/api/v1/websites/other/tables/notes/data")
        self.assertEqual((status, json.loads(body)), (200, {"keys": ["first note"]}))
        self.stop()
        text = self.storage()
        self.assertFalse(text.endswith("\n"))
        self.assertTrue(text.startswith('{\n  "saved_at": "'), text)
        self.assertEqual(json.loads(text)["tables"], {"notes": {"first note": {"n": 2, "text": "hello"}}})
        self.assertEqual(os.stat(os.path.join(self.work, ".tevra_dev_storage.json")).st_mode & 0o777,
                         0o600)
        self.start()
        status, body = request("GET", entry)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["value"], {"n": 2, "text": "hello"})
        self.stop()

    def test_kill_during_heavy_writes_leaves_a_whole_file(self):
        self.start()
        stop = threading.Event()
        done = []

        def writer(n):
            i = 0
            while not stop.is_set() and i < 5000:
                try:
                    if request("POST", "/api/v1/websites/s/tables/load/data/w%d_%d" % (n, i % 50),
                               {"value": "x" * 200 + str(i)})[0] == 201:
                        done.append(1)
                except OSError:
                    return
                i += 1

        threads = [threading.Thread(target=writer, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        # Let the writes and the file rewrites overlap, then kill hard.
        end = time.monotonic() + 10
        while len(done) < 1500 and time.monotonic() < end:
            time.sleep(0.02)
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        stop.set()
        for t in threads:
            t.join()
        self.assertGreater(len(done), 100)
        saved = json.loads(self.storage())  # never truncated
        keys = set(saved["tables"]["load"])
        self.assertGreater(len(keys), 0)
        self.out.close()
        self.start()
        status, body = request("GET", "/api/v1/websites/s/tables/load/data")
        self.assertEqual(status, 200)
        self.assertEqual(set(json.loads(body)["keys"]), keys)
        self.stop()

    def test_seeding_and_foreign_pages(self):
        with open(os.path.join(self.root, ".env"), "w") as f:
            f.write("PLEX_URL=http://me:hunter2@127.0.0.1:1\nTMDB_URL=https://api.example/3\n")
        self.start()
        status, body = request("GET", "/api/v1/websites/x/tables/plex_config/data/token")
        self.assertEqual((status, json.loads(body)["value"]), (200, "public"))
        # A page of another site, or a rebinding name, is refused.
        self.assertEqual(request("GET", "/api/v1/websites/x/tables/plex_config/data/token",
                                 headers="Origin: https://evil.example\r\n")[0], 403)
        raw = exchange(b"GET /api/v1/users/me HTTP/1.1\r\nHost: evil.example:3000\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.1 403 OK\r\n"), raw)
        # The preview page's own requests pass, preflight included.
        own = "Origin: http://127.0.0.1:%d\r\n" % self.port
        self.assertEqual(request("OPTIONS", "/api/v1/users/me", headers=own)[0], 204)
        status, body = request("GET", "/api/v1/websites/x/external/plex/library", headers=own)
        self.assertEqual(status, 502)
        self.assertTrue(json.loads(body)["error"].startswith("Failed to proxy Plex request: "))
        self.stop()
        out = self.output()
        self.assertIn("  Seeded plex_config from .env (http://me:xxxxx@127.0.0.1:1)\n", out)
        self.assertIn("  Seeded tmdb_config from .env (https://api.example/3)\n", out)
        self.assertNotIn("hunter2", out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
