"""End-to-end checks of what the mock API on port 3000 refuses to do for a
page or a file that is not the preview's own: pages of other local ports and
other sites, services that redirect elsewhere, a storage file that is a link,
saves that fail, descriptor shortage, oversized service answers and answers
that together pass their bound, and repeated Host, Origin or Sec-Fetch-Site
headers.

usage: mockapi_trust.py TEVRA_BINARY"""

import gzip
import http.server
import json
import os
import resource
import socket
import stat
import subprocess
import threading
import time

import mockapi_testlib
import runner_testlib
from mockapi_testlib import MOCK_PORT, MockTestCase, request


class Upstream:
    """An HTTP service on 127.0.0.1 that records each request and answers
    with reply(path) -> (status, headers, body)."""

    def __init__(self, reply):
        self.seen = []
        upstream = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                upstream.seen.append((self.path, dict(self.headers)))
                status, headers, body = reply(self.path)
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_POST = do_GET

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                pass  # a client that hangs up early (the bomb test) is expected

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def carried(self, secret):
        """Whether any request carried the secret in its target or a header."""
        return any(secret in path or any(secret in v for v in headers.values())
                   for path, headers in self.seen)


class TrustTest(MockTestCase):
    def setUp(self):
        super().setUp()
        self.upstreams = []

    def tearDown(self):
        super().tearDown()
        for u in self.upstreams:
            u.close()

    def upstream(self, reply):
        u = Upstream(reply)
        self.upstreams.append(u)
        return u

    def env_file(self, **entries):
        with open(os.path.join(self.root, ".env"), "w") as f:
            for name, value in entries.items():
                f.write("%s=%s\n" % (name, value))

    # Pages on other local ports and on other sites.
    def test_other_pages_cannot_read_tokens_or_redirect_the_proxy(self):
        service = self.upstream(lambda path: (200, {}, b'{"ok":true}'))
        evil = self.upstream(lambda path: (200, {}, b"{}"))
        self.env_file(SVC_URL="http://127.0.0.1:%d" % service.port, SVC_TOKEN="sekrit")
        self.start("--allow-origin", "http://tools.lan:9000")
        token = "/api/v1/websites/x/tables/svc_config/data/token"
        url = "/api/v1/websites/x/tables/svc_config/data/url"
        external = "/api/v1/websites/x/external/svc/movies"
        repoint = {"value": "http://127.0.0.1:%d" % evil.port}
        other_port = {"Origin": "http://localhost:5173"}
        other_site = {"Sec-Fetch-Site": "cross-site"}
        attacks = [
            ("GET", token, other_port, None),
            ("POST", url, other_port, repoint),
            ("DELETE", url, other_port, None),
            ("GET", external, other_port, None),
            ("OPTIONS", external, other_port, None),
            ("GET", token, {"Origin": "http://127.0.0.1:%d" % (self.port + 1)}, None),
            ("GET", token, {"Origin": "https://127.0.0.1:%d" % self.port}, None),
            ("GET", token, {"Origin": "null"}, None),
            ("GET", token, other_site, None),
            ("GET", external, other_site, None),  # <img src=...> on any web site
            ("POST", url, other_site, repoint),
        ]
        for method, path, headers, body in attacks:
            status, head, payload = request(method, path, body, headers)
            self.assertEqual((status, json.loads(payload)),
                             (403, {"error": "Forbidden: origin not allowed"}),
                             (method, path, headers))
            self.assertIn("Access-Control-Allow-Origin: *\r\n", head)
        self.assertEqual(service.seen, [])
        self.assertEqual(evil.seen, [])

        own = [
            {},  # curl, scripts
            {"Origin": "http://127.0.0.1:%d" % self.port},
            {"Origin": "http://localhost:%d" % self.port, "Sec-Fetch-Site": "cross-site"},
            {"Origin": "http://[::1]:3000"},
            {"Origin": "http://tools.lan:9000"},
            {"Sec-Fetch-Site": "same-origin"},
        ]
        for headers in own:
            status, head, payload = request("GET", token, headers=headers)
            self.assertEqual((status, json.loads(payload)["value"]), (200, "sekrit"), headers)
            self.assertIn("Access-Control-Allow-Origin: *\r\n", head)
        status, _, payload = request("GET", external + "?page=2", headers=own[1])
        self.assertEqual((status, payload), (200, '{"ok":true}'))
        self.assertEqual(service.seen[-1][0], "/movies?page=2")
        self.assertEqual(service.seen[-1][1].get("Authorization"), "Bearer sekrit")
        self.stop()

    def test_allow_origin_values_are_checked(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp}
        bad = [
            ("localhost:5173", "want scheme://host[:port]"),
            ("http://localhost:5173/", "want scheme://host[:port]"),
            ("http://user@localhost", "want scheme://host[:port]"),
            ("http://localhost:99999", "invalid port"),
            ("http://*", "invalid host"),
            ("", "want scheme://host[:port]"),
        ]
        # A guard against a hang only: the first run under Wine in a new HOME
        # also makes its Wine prefix and starts Wine's server, which takes
        # tens of seconds on a busy machine.
        def tevra(*args):
            return subprocess.run(runner_testlib.command(mockapi_testlib.BINARY, *args),
                                  cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)

        for value, reason in bad:
            run = tevra("serve", "--root", self.root, "--allow-origin", value)
            self.assertEqual(run.returncode, 1, value)
            self.assertTrue(run.stderr.startswith(
                'Error: invalid argument "%s" for "--allow-origin" flag: %s\n' % (value, reason)),
                run.stderr)
            self.assertEqual(run.stdout, "")
        self.assertIn("      --allow-origin origin   Let pages from origin (scheme://host[:port])"
                      " call the mock API; repeatable\n", tevra("serve", "--help").stdout)
        run = tevra("__complete", "serve", "--allow-origin", "http://a:1", "--al")
        self.assertTrue(run.stdout.startswith("--allow-origin\t"), run.stdout)

    # Services that redirect: the credentials stay with the service's origin
    # (scheme, host and port).
    def test_credentials_do_not_follow_a_redirect_to_another_origin(self):
        landing = self.upstream(lambda path: (200, {}, b'"landed"'))
        hostile = {
            "/by-name": "http://localhost:%d/x" % landing.port,
            "/by-port": "http://127.0.0.1:%d/x" % landing.port,  # same address, another port
            "/by-case": "HTTP://LOCALHOST:%d/x" % landing.port,
        }
        service = self.upstream(lambda path: (
            (200, {}, b'"home"') if path.startswith("/home") else
            (302, {"Location": hostile.get(path.split("?")[0], "/home")}, b"")))
        base = "http://127.0.0.1:%d" % service.port
        self.env_file(BEARER_URL=base, BEARER_TOKEN="tok-bearer",
                      BASIC_URL=base, BASIC_TOKEN="u:tok-basic", BASIC_AUTH_TYPE="basic",
                      KEYED_URL=base, KEYED_TOKEN="tok-keyed", KEYED_AUTH_TYPE="api_key",
                      PLEX_URL=base, PLEX_TOKEN="tok-plex")
        self.start()
        secrets = (("bearer", "tok-bearer"), ("basic", "dTp0b2stYmFzaWM="),
                   ("keyed", "tok-keyed"), ("plex", "tok-plex"))
        for svc, secret in secrets:
            for path in hostile:
                landing.seen.clear()
                status, _, payload = request("GET", "/api/v1/websites/x/external/%s%s" % (svc, path))
                self.assertEqual((status, payload), (200, '"landed"'), (svc, path))
                self.assertTrue(service.carried(secret), svc)
                self.assertFalse(landing.carried(secret), (svc, path, landing.seen))
        # A redirect within the service's own origin keeps the header credentials.
        for svc, secret in secrets:
            if svc == "keyed":
                continue  # query credentials are never added to a redirect's URL
            service.seen.clear()
            status, _, payload = request("GET", "/api/v1/websites/x/external/%s/stay" % svc)
            self.assertEqual((status, payload), (200, '"home"'), svc)
            self.assertEqual(service.seen[-1][0], "/home")
            self.assertTrue(secret in str(service.seen[-1][1]), (svc, service.seen))
        self.stop()

    # Browsers never repeat Host, Origin or Sec-Fetch-Site; a request that
    # does is refused, whichever copy would pass.
    def test_repeated_host_origin_or_fetch_site_is_refused(self):
        service = self.upstream(lambda path: (200, {}, b'{"ok":true}'))
        self.env_file(SVC_URL="http://127.0.0.1:%d" % service.port, SVC_TOKEN="sekrit")
        self.start()
        own = "Origin: http://127.0.0.1:%d\r\n" % self.port
        host_refused = {"error": "Forbidden: host not allowed"}
        origin_refused = {"error": "Forbidden: origin not allowed"}
        cases = [
            ("Host: localhost:3000\r\nHost: evil.example\r\n", host_refused),
            ("Host: evil.example\r\nHost: localhost:3000\r\n", host_refused),
            ("Host: localhost:3000\r\nhost: localhost:3000\r\n", host_refused),
            ("Origin: http://evil.example\r\n" + own, origin_refused),
            (own + "Origin: http://evil.example\r\n", origin_refused),
            (own + own, origin_refused),
            ("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Site: same-origin\r\n", origin_refused),
            ("Sec-Fetch-Site: same-origin\r\nsec-fetch-site: same-origin\r\n", origin_refused),
        ]
        for target in ("/api/v1/websites/x/tables/svc_config/data/token",
                       "/api/v1/websites/x/external/svc/movies"):
            for headers, refusal in cases:
                raw = mockapi_testlib.exchange(
                    ("GET %s HTTP/1.1\r\n%s\r\n" % (target, headers)).encode())
                head, _, body = raw.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 403 OK\r\n"), (target, headers, head))
                self.assertEqual(json.loads(body), refusal, (target, headers))
            # Each header once passes.
            raw = mockapi_testlib.exchange(
                ("GET %s HTTP/1.1\r\nHost: localhost:3000\r\n%sSec-Fetch-Site: same-origin\r\n"
                 "Accept: a\r\nAccept: b\r\n\r\n" % (target, own)).encode())
            self.assertTrue(raw.startswith(b"HTTP/1.1 200 OK\r\n"), raw[:200])
        self.assertEqual(len(service.seen), 1)
        self.stop()

    # A storage file that is a link: never read through, kept aside as a link.
    @runner_testlib.posix_only("Unix symbolic links, which Wine shows as what they lead to")
    def test_storage_file_link_is_not_followed(self):
        secret = os.path.join(self.tmp, "secret.json")
        secret_text = '{"tables":{"t":{"k":"from the target"}}}'
        with open(secret, "w") as f:
            f.write(secret_text)
        os.chmod(secret, 0o644)
        storage = os.path.join(self.work, ".tevra_dev_storage.json")
        os.symlink(secret, storage)
        self.start()
        self.assertEqual(request("GET", "/api/v1/websites/x/tables/t/data/k")[0], 404)
        self.assertEqual(request("POST", "/api/v1/websites/x/tables/n/data/k", {"value": 1})[0],
                         201)
        self.stop()
        with open(secret) as f:
            self.assertEqual(f.read(), secret_text)
        self.assertEqual(stat.S_IMODE(os.stat(secret).st_mode), 0o644)
        self.assertEqual(os.readlink(storage + ".corrupt"), secret)
        st = os.lstat(storage)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        with open(storage) as f:
            # (the GET above brought the empty table "t" into being)
            self.assertEqual(json.load(f)["tables"], {"n": {"k": 1}, "t": {}})

    # A save that fails is reported, not lost silently.
    def test_failed_save_is_reported(self):
        os.makedirs(os.path.join(self.work, ".tevra_dev_storage.json"))
        self.start()
        self.assertEqual(request("POST", "/api/v1/websites/x/tables/t/data/k", {"value": 1})[0],
                         201)
        self.wait_for_output("  Warning: could not save .tevra_dev_storage.json: "
                             "open .tevra_dev_storage.json: is a directory\n")
        self.stop()

    def test_console_shows_a_hostile_request_line_made_visible(self):
        self.start()
        target = b"/api/v1/websites/x\x1b]0;PWNED\x07/tables/t\x1b[2J/data/k\x7f\xc2\x9b\x9b"
        mockapi_testlib.exchange(b"POST " + target + b" HTTP/1.1\r\nHost: localhost:3000\r\n"
                                 b"Content-Length: 11\r\n\r\n{\"value\":1}")
        self.wait_for_output("  [mock] POST /api/v1/websites/x\\x1b]0;PWNED\\x07/tables/"
                             "t\\x1b[2J/data/k\\x7f\\u009b\\x9b body=11B\n")
        self.stop()
        with open(self.out_path, "rb") as f:
            console = f.read()
        self.assertNotIn(b"\x1b", console)
        self.assertNotIn(b"\x9b", console)

    @runner_testlib.posix_only("the descriptor limit is POSIX's RLIMIT_NOFILE")
    def test_descriptor_limit_is_raised_and_shortage_is_waited_out(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard <= 256:
            self.skipTest("hard descriptor limit %d" % hard)
        self.start(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, hard)))
        with open("/proc/%d/limits" % self.proc.pid) as f:
            line = next(l for l in f if l.startswith("Max open files"))
        self.assertEqual(line.split()[3:5], [str(hard)] * 2 if hard != resource.RLIM_INFINITY
                         else ["unlimited"] * 2)
        self.stop()

        # With no room to raise, running out of descriptors only delays
        # accepting; the server answers again once connections close.
        self.start(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)))
        idle = [socket.create_connection(("127.0.0.1", MOCK_PORT)) for _ in range(120)]
        result = []
        waiting = threading.Thread(
            target=lambda: result.append(request("GET", "/api/v1/users/me", timeout=60)[0]))
        waiting.start()
        time.sleep(0.5)
        for s in idle:
            s.close()
        waiting.join()
        self.assertEqual(result, [200])
        self.assertEqual(request("GET", "/api/v1/users/me")[0], 200)
        self.stop()

    # Oversized service answers, a gzip bomb included.
    def test_service_answers_beyond_64_mib_are_refused(self):
        bomb = gzip.compress(b"\0" * (65 << 20), compresslevel=9)
        self.assertLess(len(bomb), 1 << 20)
        service = self.upstream(lambda path: (200, {"Content-Encoding": "gzip"}, bomb))
        base = "http://127.0.0.1:%d" % service.port
        self.env_file(BOMB_URL=base, PLEX_URL=base)
        self.start()
        for svc, name in (("bomb", "bomb"), ("plex", "Plex")):
            status, _, payload = request("GET", "/api/v1/websites/x/external/%s/big" % svc)
            self.assertEqual((status, json.loads(payload)),
                             (502, {"error": "Failed to proxy %s request: answer larger than 64 MiB"
                                             % name}))
        self.stop()


    # What the answers in progress hold together is bounded: four answers of
    # 64 MiB that their pages have not taken yet fill the 256 MiB, and another
    # call gets 503 until they are gone.
    def test_answers_in_progress_share_a_bound(self):
        big = gzip.compress(b"\0" * (64 << 20), compresslevel=9)
        service = self.upstream(lambda path: (
            (200, {"Content-Encoding": "gzip"}, big) if path == "/big" else (200, {}, b"{}")))
        self.env_file(SVC_URL="http://127.0.0.1:%d" % service.port)
        self.start()
        held = []
        for _ in range(4):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # leave the answer with the mock
            s.connect(("127.0.0.1", MOCK_PORT))
            s.sendall(b"GET /api/v1/websites/x/external/svc/big HTTP/1.1\r\n"
                      b"Host: localhost:3000\r\n\r\n")
            held.append(s)
        small = "/api/v1/websites/x/external/svc/small"
        end = time.monotonic() + 60
        while True:
            status, head, payload = request("GET", small)
            if status == 503 or time.monotonic() > end:
                break
            self.assertEqual((status, payload), (200, "{}"))
            time.sleep(0.1)
        self.assertEqual((status, json.loads(payload)),
                         (503, {"error": "Failed to proxy svc request: "
                                         "answers in progress hold 256 MiB"}))
        self.assertIn("Access-Control-Allow-Origin: *\r\n", head)
        for s in held:
            with s:
                raw = bytearray()
                while True:
                    chunk = s.recv(1 << 20)
                    if not chunk:
                        break
                    raw += chunk
            head, _, body = bytes(raw).partition(b"\r\n\r\n")
            self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
            self.assertEqual(len(body), 64 << 20)
        self.assertEqual(request("GET", small)[:3:2], (200, "{}"))
        self.stop()


if __name__ == "__main__":
    mockapi_testlib.main(__doc__)
