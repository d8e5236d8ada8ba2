"""`tevra serve --watch`, `--poll`, `--spa` and `--api-delay` from the
outside: the banner lines, the live-reload socket and its messages (editors'
rename-style saves included, with notifications and with polling), the
single-page fallback, and a slow mock that holds up nobody else. Without the flags the
written behaviour is checked by the other serve tests."""

import os
import socket
import threading
import time

import serve_testlib
from serve_testlib import MOCK_PORT, ServeTest
from websocket_testlib import WebSocket

PAGE = "<html><head><title>t</title></head><body>home</body></html>"


class PreviewFlagsTest(ServeTest):
    def live(self, srv, origin=None, host=None):
        headers = {"Origin": origin} if origin else {}
        if host:
            headers["Host"] = host
        return WebSocket("ws://127.0.0.1:%d/__tevra/live" % srv.port, headers)

    def test_banner_lines_follow_the_written_ones_in_order(self):
        self.write("index.html", PAGE)
        srv = self.serve("--watch", "--spa", "--api-delay", "1m30s", "--dev-mode")
        self.assertEqual(srv.stop(), 0)
        tail = srv.stdout.split("  Mock user: developer (admin)\n", 1)[1]
        self.assertTrue(tail.startswith(
            "  Dev mode:  AUTH BYPASSED (--dev-mode)\n"
            "  Watch:   reloading pages on changes\n"
            "  SPA:     unknown paths serve index.html\n"
            "  API delay: 1m30s\n"
            "  Press Ctrl+C to stop\n\n"), tail)
        # "0" is off: no delay line.
        srv = self.serve("--api-delay", "0")
        self.assertEqual(srv.stop(), 0)
        self.assertNotIn("API delay", srv.stdout)
        self.assertNotIn("Watch:", srv.stdout)

    def test_bad_delay_is_a_flag_error(self):
        for value, reason in [("300", 'time: missing unit in duration "300"'),
                              ("-1s", 'time: negative duration "-1s"'),
                              ("fast", 'time: invalid duration "fast"')]:
            srv = self.serve("--api-delay", value, expect_up=False)
            self.assertEqual(srv.wait(), 1)
            self.assertIn('Error: invalid argument "%s" for "--api-delay" flag: %s\n'
                          % (value, reason), srv.stderr)

    def test_poll_shows_its_interval_and_implies_watch(self):
        self.write("index.html", PAGE)
        for extra, interval in [(("--watch", "--poll"), "500ms"),
                                (("--poll=1.5s",), "1.5s"),
                                (("--poll=90s", "-w"), "1m30s")]:
            srv = self.serve(*extra)
            self.assertEqual(srv.stop(), 0)
            self.assertIn("  Mock user: developer (admin)\n"
                          "  Watch:   reloading pages on changes (polling every %s)\n"
                          "  Press Ctrl+C to stop\n" % interval, srv.stdout)
        for value, reason in [("0", "the interval must be more than zero"),
                              ("0s", "the interval must be more than zero"),
                              ("-1s", 'time: negative duration "-1s"'),
                              ("often", 'time: invalid duration "often"')]:
            srv = self.serve("--watch", "--poll=" + value, expect_up=False)
            self.assertEqual(srv.wait(), 1)
            self.assertIn('Error: invalid argument "%s" for "--poll" flag: %s\n'
                          % (value, reason), srv.stderr)

    def test_rename_saves_restyle_and_mock_saves_announce_nothing(self):
        def save_gedit():
            tmp = self.write(".goutputstream-Q81XLZ", "body{color:red}")
            os.rename(tmp, os.path.join(self.root, "main.css"))

        def save_jetbrains():
            css = os.path.join(self.root, "main.css")
            tmp = self.write("main.css___jb_tmp___", "body{color:green}")
            os.rename(css, css + "___jb_old___")
            os.rename(tmp, css)
            os.remove(css + "___jb_old___")

        def save_vim():
            self.write("4913", "")
            os.remove(os.path.join(self.root, "4913"))
            self.write(".main.css.swp", "swap")
            css = os.path.join(self.root, "main.css")
            os.rename(css, css + "~")
            self.write("main.css", "body{color:blue}")
            os.remove(css + "~")

        def save_tmp_pid():
            tmp = self.write("main.css.tmp.%d" % os.getpid(), "body{color:navy}")
            os.rename(tmp, os.path.join(self.root, "main.css"))

        for extra in [("--watch",), ("--watch", "--poll=100ms")]:
            with self.subTest(extra=extra):
                self.write("index.html", PAGE)
                self.write("main.css", "body{}")
                # The storage file lands in the served folder itself.
                srv = self.serve(*extra, cwd=self.root)
                ws = self.live(srv, "http://127.0.0.1:%d" % srv.port)
                self.assertEqual(ws.status, 101, ws.head)
                res, _ = self.request(srv, "POST", "/api/v1/websites/x/tables/t/data/k",
                                      headers={"Content-Type": "application/json"},
                                      body=b'{"v":1}', port=MOCK_PORT)
                self.assertEqual(res.status, 201)
                self.assertTrue(serve_testlib.wait_until(
                    lambda: serve_testlib.storage_holds(self.root, b'"k"')))
                # Had the save been announced, or a temporary name counted,
                # a message would ask for a reload.
                for save in [save_gedit, save_jetbrains, save_vim, save_tmp_pid]:
                    save()
                    self.assertEqual(ws.recv(), "css", save.__name__)
                    # A walk may see one save in two bursts; let both land.
                    time.sleep(0.4)
                self.write("index.html", PAGE + "<!-- edited -->")
                message = ws.recv()
                while message == "css":  # the second half of a split save
                    message = ws.recv()
                self.assertEqual(message, "reload")
                self.assertEqual(srv.stop(), 0)
                ws.close()

    def test_watch_injects_the_socket_script_and_sends_css_or_reload(self):
        self.write("index.html", PAGE)
        self.write("main.css", "body{}")
        srv = self.serve("--watch")
        res, body = self.request(srv, "GET", "/")
        self.assertIn(b"/__tevra/live", body)
        self.assertEqual(body.count(b"<script>"), 2)
        own = "http://127.0.0.1:%d" % srv.port
        for origin, status in [("http://evil.example", 403), ("http://localhost:5173", 403),
                               (own, 101)]:
            ws = self.live(srv, origin)
            self.assertEqual(ws.status, status, ws.head)
            if status != 101:
                ws.close()
        bad_host = self.live(srv, own, host="evil.example")
        self.assertEqual(bad_host.status, 403)
        bad_host.close()

        # A socket whose handshake is done hears every later announcement.
        tabs = [self.live(srv, own) for _ in range(3)] + [ws]
        self.write("main.css", "body{color:red}")
        for t in tabs:
            self.assertEqual(t.recv(), "css")
        # A POST to the mock (which rewrites its storage file) and files the
        # page never depends on announce nothing: had they counted, the next
        # message would ask for a reload instead of new stylesheets. The
        # storage file is written after the answer, so wait for it to land
        # before the stylesheet edit that ends the check.
        res, _ = self.request(srv, "POST", "/api/v1/websites/x/tables/t/data/k",
                              headers={"Content-Type": "application/json"}, body=b'{"v":1}',
                              port=MOCK_PORT)
        self.assertEqual(res.status, 201)
        self.assertTrue(serve_testlib.wait_until(
            lambda: serve_testlib.storage_holds(self.work, b'"k"')), "the mock saved nothing")
        self.write(".tevra", "blog")
        self.write("notes.swp", "x")
        self.write(".git/index", "x")
        self.write("main.css", "body{color:blue}")
        for t in tabs:
            self.assertEqual(t.recv(), "css")
        self.write("index.html", PAGE + "<!-- edited -->")
        for t in tabs:
            self.assertEqual(t.recv(), "reload")
        # Ctrl+C ends the preview at once with sockets open.
        self.assertEqual(srv.stop(), 0)
        for t in tabs:
            t.close()

    def test_without_watch_the_live_path_is_ordinary(self):
        self.write("index.html", PAGE)
        srv = self.serve()
        res, body = self.request(srv, "GET", "/")
        self.assertNotIn(b"__tevra", body)
        ws = self.live(srv, "http://127.0.0.1:%d" % srv.port)
        self.assertEqual(ws.status, 404)
        ws.close()
        self.assertEqual(srv.stop(), 0)
        srv = self.serve("--spa")
        res, body = self.request(srv, "GET", "/__tevra/live")
        self.assertEqual(res.status, 200)
        self.assertNotIn(b"__tevra/live", body)

    def test_spa_serves_the_injected_index_for_routes(self):
        self.write("index.html", PAGE)
        self.write(".env", "TOKEN=secret")
        srv = self.serve("--spa")
        res, body = self.request(srv, "GET", "/app/settings")
        self.assertEqual(res.status, 200)
        self.assertEqual(res.getheader("Content-Type"), "text/html")
        self.assertIn(b"window.TEVRA_CONFIG", body)
        self.assertIn(b"<body>home</body>", body)
        for target in ["/user/john.doe", "/.env", "/missing.js"]:
            res, body = self.request(srv, "GET", target)
            self.assertEqual(res.status, 404, target)

    def test_slow_api_holds_up_no_one_else(self):
        self.write("index.html", PAGE)
        srv = self.serve("--api-delay", "2s")
        done = {}

        def slow():
            start = time.monotonic()
            res, _ = self.request(srv, "POST", "/api/v1/websites/x/tables/t/data/k",
                                  body=b'{"value": 1}', port=MOCK_PORT)
            done["status"] = res.status
            done["took"] = time.monotonic() - start

        t = threading.Thread(target=slow)
        t.start()
        # The mock logs a request with a body when it routes it, before the
        # delay.
        self.assertTrue(serve_testlib.wait_until(
            lambda: "[mock] POST /api/v1/websites/x/tables/t/data/k" in srv.stdout))
        # While the mock's answer waits, the website and the mock's
        # preflights answer.
        res, _ = self.request(srv, "GET", "/")
        self.assertEqual(res.status, 200)
        res, _ = self.request(srv, "OPTIONS", "/api/v1/websites/x/tables/t/data",
                              port=MOCK_PORT)
        self.assertEqual(res.status, 204)
        self.assertNotIn("status", done)
        t.join()
        self.assertEqual(done["status"], 201)
        self.assertGreaterEqual(done["took"], 2.0)


if __name__ == "__main__":
    serve_testlib.main()
