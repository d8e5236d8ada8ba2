"""End-to-end checks of what `tevra serve` answers on the website port, as a
browser or curl sees it: injection, redirects, static files, ranges,
conditional requests, listings, 404s, secrets and traversal attempts."""

import email.utils
import json
import os
import socket
import http.client

import serve_testlib
from serve_testlib import ServeTest

PAGE = "<html><head><title>t</title></head><body>home</body></html>"


class WebsiteTest(ServeTest):
    def setUp(self):
        super().setUp()
        self.write("index.html", PAGE)
        self.write("about.html", "<p>x</p><body class=a>about</body>")
        self.write("docs/index.html", "<head></head>docs")
        self.write("app.js", "console.log(1)")
        self.write("data.bin", bytes(range(256)) * 400)  # 102400 bytes, sent with sendfile
        self.write("list/b b.txt", "b")
        self.write("list/<i>.txt", "i")
        self.write("list/.env", "X=1")
        self.write(".env", "TMDB_TOKEN=tm-1\nTEVRA_WEBSITE_PATH=my-site\n")
        self.write("nested/.tevra", "site")
        self.write(".tevra_dev_storage.json", '{"secrets":{},"tables":{"x":{"token":"tok"}}}')
        with open(os.path.join(self.tmp, "outside.txt"), "w") as f:
            f.write("OUTSIDE")
        # Run from the site folder, so the mock's storage file lands in the root.
        self.srv = self.serve(cwd=self.root)

    def get(self, target, headers=None, method="GET"):
        return self.request(self.srv, method, target, headers)

    def test_pages_get_the_script_with_the_page_settings(self):
        res, body = self.get("/")
        self.assertEqual(res.status, 200)
        self.assertEqual(res.getheader("Content-Type"), "text/html")
        text = body.decode()
        self.assertTrue(text.startswith("<html><head><title>t</title><script>\n"))
        self.assertTrue(text.endswith("</script></head><body>home</body></html>"))
        self.assertIn("    apiUrl: 'http://127.0.0.1:3000/api/v1',\n", text)
        self.assertIn("    websitePath: 'my-site'\n", text)
        self.assertIn("    email: 'developer@localhost',\n", text)
        self.assertIn("\n  // window.TEVRA_DEV_MODE = true;\n", text)
        self.assertIn("\n  window.TMDB_TOKEN = 'tm-1';\n</script>", text)
        # The same address as the mock API's user record.
        _, me = self.request(self.srv, "GET", "/api/v1/users/me", port=3000)
        self.assertIn("'%s'" % json.loads(me)["email"], text)

        res, body = self.get("/about.html")  # no "</head>", no bare "<body>": at the start
        self.assertTrue(body.decode().startswith("<script>\n  window.TEVRA_CONFIG"))
        self.assertTrue(body.decode().endswith("</script><p>x</p><body class=a>about</body>"))
        res, body = self.get("/docs/")
        self.assertEqual(body, b"<head></head>docs")  # folder index is not injected

    def test_redirects(self):
        cases = [
            ("/docs", 301, "docs/"),
            ("/gone/index.html", 301, "./"),  # an existing one would be injected
            ("/app.js/", 301, "../app.js"),
            ("/a/../index.html", 301, "/index.html"),
            ("/x//y/./?k=v", 301, "/x/y/?k=v"),
            ("/%2e%2e/outside.txt", 301, "/outside.txt"),
            ("/auth/login", 302, "http://127.0.0.1:%d/" % self.srv.port),
            ("/auth/callback?code=1", 302, "http://127.0.0.1:%d/" % self.srv.port),
        ]
        for target, status, location in cases:
            with self.subTest(target=target):
                res, _ = self.get(target)
                self.assertEqual(res.status, status)
                self.assertEqual(res.getheader("Location"), location)
        res, _ = self.get("/auth/login", method="POST")
        self.assertEqual(res.status, 302)

    def test_static_files_types_and_sizes(self):
        res, body = self.get("/app.js")
        self.assertEqual((res.status, body), (200, b"console.log(1)"))
        self.assertEqual(res.getheader("Content-Type"), "application/javascript")
        res, body = self.get("/data.bin")
        self.assertEqual(body, bytes(range(256)) * 400)
        self.assertEqual(res.getheader("Content-Length"), "102400")
        res, body = self.get("/data.bin", method="HEAD")
        self.assertEqual((res.status, body, res.getheader("Content-Length")), (200, b"", "102400"))

    def test_ranges(self):
        data = bytes(range(256)) * 400
        res, body = self.get("/data.bin", {"Range": "bytes=100-199"})
        self.assertEqual((res.status, res.getheader("Content-Range")), (206, "bytes 100-199/102400"))
        self.assertEqual(body, data[100:200])
        res, body = self.get("/data.bin", {"Range": "bytes=-70000"})
        self.assertEqual(body, data[-70000:])
        res, body = self.get("/data.bin", {"Range": "bytes=0-0,-1"})
        self.assertEqual(res.status, 206)
        self.assertTrue(res.getheader("Content-Type").startswith("multipart/byteranges; boundary="))
        self.assertIn(b"Content-Range: bytes 102399-102399/102400", body)
        res, body = self.get("/data.bin", {"Range": "bytes=200000-"})
        self.assertEqual((res.status, res.getheader("Content-Range")), (416, "bytes */102400"))

    def test_conditional_requests(self):
        res, _ = self.get("/app.js")
        last_modified = res.getheader("Last-Modified")
        mtime = os.stat(os.path.join(self.root, "app.js")).st_mtime
        self.assertEqual(last_modified, email.utils.formatdate(int(mtime), usegmt=True))
        res, body = self.get("/app.js", {"If-Modified-Since": last_modified})
        self.assertEqual((res.status, body), (304, b""))
        res, _ = self.get("/app.js", {"If-Modified-Since": "Mon, 01 Jan 2001 00:00:00 GMT"})
        self.assertEqual(res.status, 200)
        res, _ = self.get("/app.js", {"If-Unmodified-Since": "Mon, 01 Jan 2001 00:00:00 GMT"})
        self.assertEqual(res.status, 412)
        res, _ = self.get("/app.js", {"If-None-Match": "*"})
        self.assertEqual(res.status, 304)
        res, _ = self.get("/app.js", {"Range": "bytes=0-0", "If-Range": last_modified})
        self.assertEqual(res.status, 206)
        res, _ = self.get("/app.js", {"Range": "bytes=0-0", "If-Range": "\"tag\""})
        self.assertEqual(res.status, 200)

    def test_listing_and_missing(self):
        res, body = self.get("/list/")
        self.assertEqual(res.getheader("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(body.decode(), "<pre>\n<a href=\"%3Ci%3E.txt\">&lt;i&gt;.txt</a>\n"
                                        "<a href=\"b%20b.txt\">b b.txt</a>\n</pre>\n")
        res, body = self.get("/nope.css")
        self.assertEqual((res.status, body), (404, b"404 page not found\n"))
        res, _ = self.get("/nope.html")
        self.assertEqual(res.status, 404)

    def test_secrets_are_never_served(self):
        for target in ["/.env", "/list/.env", "/nested/.tevra", "/.tevra_dev_storage.json",
                       "/%2eenv", "/nested/%2Etevra"]:
            with self.subTest(target=target):
                res, body = self.get(target)
                self.assertEqual((res.status, body), (404, b"404 page not found\n"))
        res, body = self.get("/")
        self.assertNotIn(b"TMDB_TOKEN=", body)

    def test_traversal_attempts_never_leave_the_root(self):
        for target in [b"/../outside.txt", b"/..%2foutside.txt", b"/%2e%2e%2foutside.txt",
                       b"/..\\outside.txt", b"/..%5coutside.txt", b"/docs/..%2f..%2foutside.txt",
                       b"/outside.txt%00", b"/%2e%2e/%2e%2e/outside.txt", b"/.%2e/outside.txt",
                       b"http://127.0.0.1/../outside.txt"]:
            with self.subTest(target=target):
                answer = self.raw(self.srv, b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  b"Connection: close\r\n\r\n")
                self.assertNotIn(b"OUTSIDE", answer)
                status = int(answer.split(b" ", 2)[1])
                self.assertIn(status, (301, 400, 404))

    def test_keep_alive_and_host_check(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.srv.port, timeout=10)
        for path in ["/app.js", "/data.bin", "/", "/list/"]:
            conn.request("GET", path)
            res = conn.getresponse()
            res.read()
            self.assertEqual(res.status, 200)
        conn.close()
        res, _ = self.get("/", {"Host": "attacker.example"})
        self.assertEqual(res.status, 403)


if __name__ == "__main__":
    serve_testlib.main()
