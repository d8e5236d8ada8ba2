"""End-to-end checks of how `tevra serve` starts and stops: the banner, the
root checks, ports already taken, permission errors, and the orderly stop on
Ctrl+C that waits for a storage save."""

import json
import os
import shutil
import socket
import unittest

import serve_testlib
from serve_testlib import ServeTest, Serve, free_port, MOCK_PORT
import runner_testlib


class LifecycleTest(ServeTest):
    def test_banner_and_orderly_stop(self):
        self.write(".env", "A=1\nB=2\n")
        srv = self.serve("--dev-mode")
        res, _ = self.request(srv, "GET", "/")
        self.assertEqual(res.status, 200)  # the listing: there is no index.html
        srv.interrupt()
        srv.interrupt()  # later interrupts have no effect
        self.assertEqual(srv.wait(), 0, srv.stderr)
        self.assertEqual(srv.stdout, (
            "Note: No index.html in {root}. You may see a directory listing.\n"
            "  Loaded .env file with 2 variables\n"
            "  Mock API Server\n"
            "  ----------------------------------------\n"
            "  URL:  http://127.0.0.1:3000\n"
            "  ----------------------------------------\n"
            "\n"
            "  Tevra Serve (with Local API)\n"
            "  --------------------------------------------------\n"
            "  Website: http://127.0.0.1:{port}\n"
            "  API:     http://127.0.0.1:3000\n"
            "  Root:    {root}\n"
            "  Env:     .env (2 variables loaded)\n"
            "  --------------------------------------------------\n"
            "  Mock user: developer (admin)\n"
            "  Dev mode:  AUTH BYPASSED (--dev-mode)\n"
            "  Press Ctrl+C to stop\n"
            "\n"
            "\n\nShutting down...\n").format(root=serve_testlib.shown_path(self.root), port=srv.port))
        self.assertEqual(srv.stderr, "")

    def test_empty_env_and_index_present(self):
        self.write(".env", "# nothing\n")
        self.write("index.html", "<head></head>")
        srv = self.serve()
        self.assertEqual(srv.stop(), 0)
        self.assertIn("  Env:     .env (0 variables loaded)\n", srv.stdout)
        self.assertNotIn("Loaded", srv.stdout)
        self.assertNotIn("Note:", srv.stdout)
        self.assertNotIn("Dev mode", srv.stdout)

    def test_stop_waits_for_the_storage_save(self):
        srv = self.serve()
        res, _ = self.request(srv, "POST", "/api/v1/websites/w/tables/notes/data/k",
                              body='{"value":"kept"}', port=MOCK_PORT,
                              headers={"Content-Type": "application/json"})
        self.assertEqual(res.status, 201)
        self.assertEqual(srv.stop(), 0)
        with open(os.path.join(self.work, ".tevra_dev_storage.json")) as f:
            self.assertEqual(json.load(f)["tables"]["notes"]["k"], "kept")

    def test_root_that_is_not_a_folder(self):
        self.write("file.txt", "x")
        for given, absolute in [("site/file.txt", os.path.join(self.root, "file.txt")),
                                (os.path.join(self.tmp, "missing"),
                                 os.path.join(self.tmp, "missing"))]:
            shown = serve_testlib.shown_path(absolute)
            with self.subTest(root=given):
                srv = Serve(given, self.tmp, free_port())
                self.servers.append(srv)
                self.assertEqual(srv.wait(), 1)
                self.assertEqual(srv.stdout, "Error: %s is not a directory\n" % shown)

    def test_website_port_taken(self):
        with socket.socket() as blocker:
            blocker.bind(("127.0.0.1", 0))
            blocker.listen()
            port = blocker.getsockname()[1]
            srv = Serve(self.root, self.work, port)
            self.servers.append(srv)
            self.assertEqual(srv.wait(), 1)
        self.assertIn("listen tcp 127.0.0.1:%d: bind: address already in use" % port, srv.stderr)
        self.assertIn("  Press Ctrl+C to stop\n", srv.stdout)  # the banner came first

    def test_mock_port_taken(self):
        with socket.socket() as blocker:
            # Connections of earlier tests may linger in TIME_WAIT on this port.
            blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            blocker.bind(("127.0.0.1", MOCK_PORT))
            blocker.listen()
            srv = Serve(self.root, self.work, free_port())
            self.servers.append(srv)
            self.assertEqual(srv.wait(), 1)
        self.assertIn("failed to start API server: ", srv.stderr)
        self.assertNotIn("Mock API Server", srv.stdout)

    @unittest.skipUnless(shutil.which("setpriv"), "setpriv (util-linux) is not installed")
    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
    def test_unreadable_files_as_an_unprivileged_user(self):
        self.write("index.html", "<head></head>")
        self.write("locked.css", "x", mode=0o000)
        self.write("locked.html", "<head></head>", mode=0o000)
        for d in (self.tmp, self.root, self.work):
            os.chmod(d, 0o777)
        srv = self.serve(user=65534)
        res, body = self.request(srv, "GET", "/locked.css")
        self.assertEqual((res.status, body), (403, b"403 Forbidden\n"))
        res, body = self.request(srv, "GET", "/locked.html")
        self.assertEqual((res.status, body), (500, b"Internal Server Error\n"))
        res, _ = self.request(srv, "GET", "/")
        self.assertEqual(res.status, 200)
        self.assertEqual(srv.stop(), 0)


if __name__ == "__main__":
    serve_testlib.main()
