"""Live reload in a real browser: headless Chromium, driven through its
DevTools protocol, keeps the preview of a page open under `serve --watch`,
with the system's change notifications and with `--poll`. An edited
stylesheet restyles the page without a navigation, an edited page reloads
it, a POST to the mock reloads nothing, and further tabs still load while the
live sockets are open."""

import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.request

import serve_testlib
from serve_testlib import MOCK_PORT, ServeTest, free_port
from websocket_testlib import WebSocket

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

PAGE = """<!doctype html>
<html><head><title>live</title><link rel="stylesheet" href="main.css"></head>
<body><p id="p">hello</p></body></html>
"""


class Tab:
    def __init__(self, devtools_port, url):
        req = urllib.request.Request(
            "http://127.0.0.1:%d/json/new?%s" % (devtools_port, url), method="PUT")
        with urllib.request.urlopen(req, timeout=10) as res:
            info = json.load(res)
        self.ws = WebSocket(info["webSocketDebuggerUrl"], timeout=20)
        self.next_id = 0
        self.events = []  # DevTools events seen while waiting for answers

    def call(self, method, params=None):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method,
                                 "params": params or {}}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def eval(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def wait_event(self, method):
        """Waits (within the socket's time limit) for the DevTools event
        `method`, seen now or earlier."""
        while True:
            for i, msg in enumerate(self.events):
                if msg["method"] == method:
                    return self.events.pop(i)
            self.events.append(json.loads(self.ws.recv()))

    def open_with_live_socket(self, url):
        """Loads `url` and returns once the page's live-reload socket has
        its handshake answer: from then on it hears every announcement."""
        self.call("Network.enable")
        self.call("Page.navigate", {"url": url})
        self.wait_event("Network.webSocketHandshakeResponseReceived")

    def wait_for(self, expression, expected, deadline=15.0):
        end = time.monotonic() + deadline
        value = None
        while time.monotonic() < end:
            try:
                value = self.eval(expression)
            except (ConnectionError, OSError):
                value = None
            if value == expected:
                return value
            time.sleep(0.1)
        return value


@unittest.skipUnless(CHROMIUM, "chromium is not installed (scripts/install-deps --test installs it)")
class LiveBrowserTest(ServeTest):
    def setUp(self):
        super().setUp()
        self.browser = None

    def tearDown(self):
        if self.browser:
            self.browser.kill()
            self.browser.wait()
        super().tearDown()

    def start_browser(self):
        port = free_port()
        self.browser = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=%d" % port, "--remote-allow-origins=*",
             "--user-data-dir=" + os.path.join(self.tmp, "profile"), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={**os.environ, "HOME": self.tmp})
        self.assertTrue(serve_testlib.wait_for_port(port, self.browser, 60), "no DevTools port")
        return port

    def test_css_restyles_html_reloads_mock_posts_do_nothing(self):
        self.check_live_reload("--watch")

    def test_the_same_when_polling(self):
        self.check_live_reload("--watch", "--poll")

    def check_live_reload(self, *flags):
        self.write("index.html", PAGE)
        self.write("main.css", "#p { color: rgb(1, 2, 3); }")
        srv = self.serve(*flags)
        devtools = self.start_browser()
        url = "http://127.0.0.1:%d/" % srv.port
        tab = Tab(devtools, "about:blank")
        tab.open_with_live_socket(url)
        color = "getComputedStyle(document.getElementById('p')).color"
        self.assertEqual(tab.wait_for(color, "rgb(1, 2, 3)"), "rgb(1, 2, 3)")
        tab.eval("window.kept = 42")

        # Six more tabs of the same preview still load with the sockets open.
        others = [Tab(devtools, url + "?tab=%d" % i) for i in range(6)]
        for other in others:
            self.assertEqual(other.wait_for("document.title", "live"), "live")

        self.write("main.css", "#p { color: rgb(4, 5, 6); }")
        self.assertEqual(tab.wait_for(color, "rgb(4, 5, 6)"), "rgb(4, 5, 6)")
        self.assertEqual(tab.eval("window.kept"), 42, "a stylesheet edit navigated")

        res, _ = self.request(srv, "POST", "/api/v1/websites/x/tables/t/data/k",
                              headers={"Content-Type": "application/json"}, body=b'{"v":1}',
                              port=MOCK_PORT)
        self.assertEqual(res.status, 201)
        # The save lands after the answer; a stylesheet edit after it must
        # still only restyle: had the save been announced, the page would
        # have reloaded (or the burst would have asked for a reload).
        self.assertTrue(serve_testlib.wait_until(
            lambda: serve_testlib.storage_holds(self.work, b'"k"')), "the mock saved nothing")
        self.write("main.css", "#p { color: rgb(7, 8, 9); }")
        self.assertEqual(tab.wait_for(color, "rgb(7, 8, 9)"), "rgb(7, 8, 9)")
        self.assertEqual(tab.eval("window.kept"), 42, "a POST to the mock reloaded the page")

        self.write("index.html", PAGE.replace("hello", "edited"))
        self.assertEqual(tab.wait_for("document.getElementById('p').textContent", "edited"),
                         "edited")
        self.assertIsNone(tab.eval("window.kept"), "the page was not reloaded")
        self.assertEqual(srv.stop(), 0)
        for t in [tab] + others:
            t.ws.close()


if __name__ == "__main__":
    serve_testlib.main()
