"""`tevra serve` beside other previews and for other devices: --api-port,
ports the system picks (--port 0, --api-port 0), a wildcard bind seen from
the machine's network address (run in a network namespace of its own, with
an extra address on its loopback device, so nothing outside is contacted),
--qr, and the root's 404.html. No test here takes the host's port 3000."""

import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import runner_testlib
import serve_testlib
from serve_testlib import ServeTest, free_port

PAGE = "<html><head><title>t</title></head><body>home</body></html>"
DATA = "/api/v1/websites/x/tables/t/data"
LAN = "192.168.77.1"
INSIDE = "TEVRA_TEST_INSIDE_NETNS"


def api_url(body):
    text = body.decode()
    start = text.index("apiUrl: '") + len("apiUrl: '")
    return text[start:text.index("'", start)]


def qr_lines(stdout):
    """The QR code's lines of a banner: those between the flag lines and
    "Press Ctrl+C to stop" that hold nothing but half blocks."""
    blocks = set(" \u2588\u2580\u2584")
    return [line[2:] for line in stdout.splitlines()
            if line.startswith("  ") and line[2:].strip() and set(line[2:]) <= blocks]


def decode_qr(lines, folder):
    """What zbarimg reads from the drawn code: light modules are the
    characters' foreground, so they become white pixels."""
    rows = []
    for line in lines:
        rows.append([c in "\u2588\u2580" for c in line])
        rows.append([c in "\u2588\u2584" for c in line])
    scale = 4
    pbm = ["P1", "%d %d" % (len(rows[0]) * scale, len(rows) * scale)]
    for row in rows:
        text = " ".join("0" if light else "1" for light in row for _ in range(scale))
        pbm.extend([text] * scale)
    path = os.path.join(folder, "qr.pbm")
    with open(path, "w") as f:
        f.write("\n".join(pbm) + "\n")
    run = subprocess.run(["zbarimg", "-q", "--raw", path], capture_output=True, text=True)
    return run.stdout.strip()


def netns_command():
    """The command that runs a program in a new network namespace, or None
    with the reason there is none here."""
    if not shutil.which("unshare") or not shutil.which("ip"):
        return None, "unshare or ip (util-linux, iproute2) is not installed"
    for cmd in (["unshare", "-n"], ["unshare", "-rn"]):
        probe = subprocess.run(cmd + ["ip", "link", "set", "lo", "up"], capture_output=True)
        if probe.returncode == 0:
            return cmd, ""
    return None, "network namespaces are not available here: " + probe.stderr.decode().strip()


class PortsTest(ServeTest):
    def serve_on(self, api_port, *extra, cwd=None, **options):
        return self.serve("--api-port", str(api_port), *extra, cwd=cwd,
                          mock_port=api_port, **options)

    def test_two_previews_side_by_side(self):
        self.write("index.html", PAGE)
        previews = []
        for name in ("a", "b"):
            work = os.path.join(self.tmp, name)
            os.makedirs(work)
            previews.append(self.serve_on(free_port(), cwd=work))
        for srv in previews:
            self.assertIn("  URL:  http://127.0.0.1:%d\n" % srv.mock_port, srv.stdout)
            self.assertIn("  Website: http://127.0.0.1:%d\n  API:     http://127.0.0.1:%d\n"
                          % (srv.port, srv.mock_port), srv.stdout)
            _, body = self.request(srv, "GET", "/")
            self.assertEqual(api_url(body), "http://127.0.0.1:%d/api/v1" % srv.mock_port)
        # Each mock takes its own pages' calls only and keeps its own tables.
        a, b = previews
        for srv, other in ((a, b), (b, a)):
            own = {"Origin": "http://127.0.0.1:%d" % srv.port}
            res, _ = self.request(srv, "POST", DATA + "/k", body='{"value":"from %d"}' % srv.port,
                                  headers=dict(own, **{"Content-Type": "application/json"}),
                                  port=srv.mock_port)
            self.assertEqual(res.status, 201)
            res, _ = self.request(srv, "GET", DATA, port=srv.mock_port,
                                  headers={"Origin": "http://127.0.0.1:%d" % other.port})
            self.assertEqual(res.status, 403)
        for srv in previews:
            res, body = self.request(srv, "GET", DATA + "/k", port=srv.mock_port)
            self.assertEqual(res.status, 200)
            self.assertIn("from %d" % srv.port, body.decode())
        for srv in previews:
            self.assertEqual(srv.stop(), 0, srv.stderr)

    def test_port_zero_shows_the_ports_bound(self):
        self.write("index.html", PAGE)
        srv = self.serve("--api-port", "0", port=0)
        self.assertNotIn(":0\n", srv.stdout)
        self.assertNotEqual(srv.port, srv.mock_port)
        self.assertIn("  URL:  http://127.0.0.1:%d\n" % srv.mock_port, srv.stdout)
        _, body = self.request(srv, "GET", "/")
        self.assertEqual(api_url(body), "http://127.0.0.1:%d/api/v1" % srv.mock_port)
        res, _ = self.request(srv, "GET", "/auth/login")
        self.assertEqual(res.getheader("Location"), "http://127.0.0.1:%d/" % srv.port)
        res, _ = self.request(srv, "GET", DATA, port=srv.mock_port,
                              headers={"Origin": "http://localhost:%d" % srv.port})
        self.assertEqual(res.status, 200)
        self.assertEqual(srv.stop(), 0, srv.stderr)

    def test_api_port_taken(self):
        with socket.socket() as blocker:
            blocker.bind(("127.0.0.1", 0))
            blocker.listen()
            port = blocker.getsockname()[1]
            srv = self.serve_on(port, expect_up=False)
            self.assertEqual(srv.wait(), 1)
        self.assertIn("failed to start API server: listen tcp 127.0.0.1:%d: bind: address "
                      "already in use" % port, srv.stderr)
        self.assertNotIn("Mock API Server", srv.stdout)

    def test_qr_without_a_network_address_is_one_note(self):
        srv = self.serve_on(free_port(), "--qr")
        self.assertEqual(srv.stop(), 0)
        tail = srv.stdout.split("  Mock user: developer (admin)\n", 1)[1]
        self.assertEqual(tail, "  Note: --qr: no network address to show; serve with --host "
                               "0.0.0.0 to open the preview on another device\n"
                               "  Press Ctrl+C to stop\n\n\n\nShutting down...\n")
        self.assertNotIn("Network:", srv.stdout)

    def test_help_completion_and_manual_name_the_flags(self):
        def run_tevra(*args):
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.work}
            return subprocess.run(runner_testlib.command(serve_testlib.BINARY, *args),
                                  capture_output=True, text=True, env=env)

        run = run_tevra("serve", "--help")
        self.assertIn("      --api-port int          Port for the mock API; 0 picks a free one "
                      "(default 3000)\n", run.stdout)
        self.assertIn("      --qr                    Show a QR code of the network address "
                      "(with --host 0.0.0.0)\n", run.stdout)
        run = run_tevra("__complete", "serve", "--")
        self.assertIn("--api-port\t", run.stdout)
        self.assertIn("--qr\t", run.stdout)
        manual = os.path.join(os.path.dirname(serve_testlib.BINARY), "tevra_man")
        if os.path.exists(manual):
            page = subprocess.run([manual, "2026-01-01"], capture_output=True, text=True).stdout
            self.assertIn("api\\-port", page)
            self.assertIn("\\-\\-qr", page)


class NotFoundPageTest(ServeTest):
    def serve_site(self, *extra, **options):
        port = free_port()
        return self.serve("--api-port", str(port), *extra, mock_port=port, **options)

    def test_404_html_with_and_without_spa(self):
        self.write("index.html", PAGE)
        srv = self.serve_site()
        res, body = self.request(srv, "GET", "/no/such/page")
        self.assertEqual((res.status, body), (404, b"404 page not found\n"))
        self.assertEqual(srv.stop(), 0)
        self.write("404.html", "<html><head></head><body>lost</body></html>")
        for flags, target, status, text in [
                ((), "/no/such/page", 404, b"lost"),
                ((), "/missing.css", 404, b"lost"),
                (("--spa",), "/app/settings", 200, b"home"),  # the app's route comes first
                (("--spa",), "/app/logo.png", 404, b"lost")]:
            with self.subTest(flags=flags, target=target):
                srv = self.serve_site(*flags)
                res, body = self.request(srv, "GET", target)
                self.assertEqual(res.status, status)
                self.assertEqual(res.getheader("Content-Type"), "text/html")
                self.assertIn(text, body)
                self.assertIn(b"window.TEVRA_CONFIG", body)
                self.assertEqual(srv.stop(), 0)

    def test_404_html_that_leads_outside_or_cannot_be_read(self):
        outside = os.path.join(self.tmp, "secret.html")
        with open(outside, "w") as f:
            f.write("<head></head>OUTSIDE")
        os.symlink(outside, os.path.join(self.root, "404.html"))
        srv = self.serve_site()
        res, body = self.request(srv, "GET", "/missing")
        self.assertEqual((res.status, body), (404, b"404 page not found\n"))
        self.assertEqual(srv.stop(), 0)

    @unittest.skipUnless(shutil.which("setpriv"), "setpriv (util-linux) is not installed")
    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
    def test_404_html_that_cannot_be_read(self):
        self.write("404.html", "<head></head>lost", mode=0o000)
        for d in (self.tmp, self.root, self.work):
            os.chmod(d, 0o777)
        srv = self.serve_site(user=65534)
        res, body = self.request(srv, "GET", "/missing")
        self.assertEqual((res.status, body), (404, b"404 page not found\n"))
        self.assertEqual(srv.stop(), 0)


class LanTest(unittest.TestCase):
    def test_lan_address_in_a_network_namespace(self):
        cmd, reason = netns_command()
        if cmd is None:
            self.skipTest(reason)
        run = subprocess.run(cmd + [sys.executable, os.path.abspath(__file__),
                                    serve_testlib.BINARY, "LanInsideNamespace"],
                             env=dict(os.environ, **{INSIDE: "1"}), capture_output=True,
                             text=True, timeout=150)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("Ran 1 test", run.stderr)
        if runner_testlib.WINDOWS:
            self.assertIn("skipped 'the Windows build has no QR encoder", run.stderr)
        elif shutil.which("zbarimg"):
            self.assertNotIn("skipped", run.stderr)


@unittest.skipUnless(os.environ.get(INSIDE), "runs inside the network namespace that "
                     "LanTest makes")
class LanInsideNamespace(ServeTest):
    """Inside a fresh network namespace: its loopback device carries
    192.168.77.1 as well, which is no loopback address, so it is what a
    phone on the same network would use. Ports 8080 and 3000 are free here."""

    @classmethod
    def setUpClass(cls):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "addr", "add", LAN + "/32", "dev", "lo"], check=True)

    def lan_request(self, port, method, target, headers=None, body=None):
        conn = http.client.HTTPConnection(LAN, port, timeout=10)
        conn.request(method, target, body=body, headers=headers or {})
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res, data

    def test_page_api_url_mock_call_banner_and_qr(self):
        self.write("index.html", PAGE)
        srv = self.serve("--qr", host="0.0.0.0", port=8080)
        banner = srv.stdout
        self.assertIn("  Website: http://0.0.0.0:8080\n"
                      "  Network: http://192.168.77.1:8080\n"
                      "  API:     http://0.0.0.0:3000\n", banner)
        self.assertEqual(banner.count("  Network: "), 1)  # 127.0.0.1 is not shown

        # The page asked for at the network address calls the mock there.
        res, body = self.lan_request(8080, "GET", "/")
        self.assertEqual(res.status, 200)
        self.assertEqual(api_url(body), "http://192.168.77.1:3000/api/v1")
        _, body = self.request(srv, "GET", "/")
        self.assertEqual(api_url(body), "http://127.0.0.1:3000/api/v1")

        own = "http://%s:8080" % LAN
        res, body = self.lan_request(3000, "POST", DATA + "/k", body='{"value":"phone"}',
                                     headers={"Origin": own, "Content-Type": "application/json"})
        self.assertEqual(res.status, 201, body)
        self.assertEqual(res.getheader("Access-Control-Allow-Origin"), "*")
        res, _ = self.lan_request(3000, "OPTIONS", DATA + "/k", headers={
            "Origin": own, "Access-Control-Request-Method": "POST"})
        self.assertEqual(res.status, 204)
        for origin in ("http://192.168.77.2:8080", "http://%s:9999" % LAN):
            res, _ = self.lan_request(3000, "GET", DATA, headers={"Origin": origin})
            self.assertEqual(res.status, 403, origin)
        self.assertEqual(srv.stop(), 0, srv.stderr)

        if runner_testlib.WINDOWS:
            self.assertIn("  Note: --qr: QR code: this build of tevra has no QR encoder\n"
                          "  Press Ctrl+C to stop\n", banner)
            self.skipTest("the Windows build has no QR encoder (no Windows build of "
                          "libqrencode); --qr says so")
        lines = qr_lines(banner)
        self.assertTrue(lines, banner)
        self.assertIn("  " + lines[-1] + "\n  Press Ctrl+C to stop\n", banner)
        if not shutil.which("zbarimg"):
            self.skipTest("zbarimg (zbar-tools) is not installed to read the QR code back")
        folder = tempfile.mkdtemp(dir=self.tmp)
        self.assertEqual(decode_qr(lines, folder), "http://192.168.77.1:8080")


if __name__ == "__main__":
    serve_testlib.main()
