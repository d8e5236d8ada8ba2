"""End-to-end checks of the mock API as `tevra serve` runs it on port 3000:
the tables over raw sockets, the storage file across an orderly restart and
across a kill in the middle of heavy writes, seeding from .env and the
refusal of foreign Host and Origin headers.

usage: mockapi_serve.py TEVRA_BINARY"""

import json
import os
import signal
import threading
import time

import mockapi_testlib
import runner_testlib
from mockapi_testlib import MockTestCase, exchange, request


class MockServe(MockTestCase):
    def test_tables_survive_an_orderly_restart(self):
        self.start()
        entry = "/api/v1/websites/site/tables/notes/data/first%20note"
        self.assertEqual(request("POST", entry, {"value": {"text": "hello", "n": 2}})[0], 201)
        status, _, body = request("GET", "/api/v1/websites/other/tables/notes/data")
        self.assertEqual((status, json.loads(body)), (200, {"keys": ["first note"]}))
        self.stop()
        text = self.storage()
        self.assertFalse(text.endswith("\n"))
        self.assertTrue(text.startswith('{\n  "saved_at": "'), text)
        self.assertEqual(json.loads(text)["tables"], {"notes": {"first note": {"n": 2, "text": "hello"}}})
        with self.subTest("the storage file is the user's own"):
            if runner_testlib.WINDOWS:
                self.skipTest("POSIX only: permission bits; on Windows the file takes its "
                              "folder's access list")
            self.assertEqual(
                os.stat(os.path.join(self.work, ".tevra_dev_storage.json")).st_mode & 0o777, 0o600)
        self.start()
        status, _, body = request("GET", entry)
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
        self.start()
        status, _, body = request("GET", "/api/v1/websites/s/tables/load/data")
        self.assertEqual(status, 200)
        self.assertEqual(set(json.loads(body)["keys"]), keys)
        self.stop()

    def test_seeding_and_foreign_pages(self):
        with open(os.path.join(self.root, ".env"), "w") as f:
            f.write("PLEX_URL=http://me:hunter2@127.0.0.1:1\nTMDB_URL=https://api.example/3\n")
        self.start()
        status, _, body = request("GET", "/api/v1/websites/x/tables/plex_config/data/token")
        self.assertEqual((status, json.loads(body)["value"]), (200, "public"))
        # A page of another site, or a rebinding name, is refused.
        self.assertEqual(request("GET", "/api/v1/websites/x/tables/plex_config/data/token",
                                 headers={"Origin": "https://evil.example"})[0], 403)
        raw = exchange(b"GET /api/v1/users/me HTTP/1.1\r\nHost: evil.example:3000\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.1 403 OK\r\n"), raw)
        # The preview page's own requests pass, preflight included.
        own = {"Origin": "http://127.0.0.1:%d" % self.port}
        self.assertEqual(request("OPTIONS", "/api/v1/users/me", headers=own)[0], 204)
        status, _, body = request("GET", "/api/v1/websites/x/external/plex/library", headers=own)
        self.assertEqual(status, 502)
        self.assertTrue(json.loads(body)["error"].startswith("Failed to proxy Plex request: "))
        self.stop()
        out = self.output()
        self.assertIn("  Seeded plex_config from .env (http://me:xxxxx@127.0.0.1:1)\n", out)
        self.assertIn("  Seeded tmdb_config from .env (https://api.example/3)\n", out)
        self.assertNotIn("hunter2", out)


if __name__ == "__main__":
    mockapi_testlib.main(__doc__)
