"""End-to-end checks of what the preview's website server must not give away
or be tricked into, as curl or a hostile page sees it: links that lead out
of the root or to secret files, the storage file's side files and secret
variants, header fields smuggled in through names, repeated Host, Origin or
Sec-Fetch-Site headers, oversized pages and HEAD, and abusive ranges. The root itself is reached through a link."""

import http.client
import os
import time
import unittest

import serve_testlib
import runner_testlib
from runner_testlib import windows_only
from serve_testlib import ServeTest

PAGE = "<html><head><title>t</title></head><body>home</body></html>"
SECRET = "TMDB_TOKEN=tm-secret-1\nTEVRA_API_TOKEN=api-secret-2\n"
NOT_FOUND = (404, b"404 page not found\n")
# Listings tell links by their kind; opening a file goes by where it leads.
WINE_LINKS = ("Wine lists a Unix symbolic link as the file or folder it leads to, not "
              "as a link")


def header_lines(answer):
    head = answer.split(b"\r\n\r\n", 1)[0]
    return head.split(b"\r\n")


class TrustTest(ServeTest):
    def setUp(self):
        super().setUp()
        self.write("index.html", PAGE)
        self.write("about.html", "<head></head>about")
        self.write(".env", SECRET)
        self.write("docs/index.html", "<head></head>docs")
        self.write("data.bin", bytes(range(250)) * 4)  # 1000 bytes
        self.write("empty.txt", "")
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("OUTSIDE-SECRET")
        with open(os.path.join(outside, "page.html"), "w") as f:
            f.write("<head></head>OUTSIDE-SECRET")
        self.outside = outside
        # Served through a link to the site folder.
        self.link_root = os.path.join(self.tmp, "site-link")
        os.symlink("site", self.link_root)

    def start(self):
        self.srv = self.serve(root=self.link_root, cwd=self.root)
        return self.srv

    def link(self, target, name):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)

    def get(self, target, headers=None, method="GET"):
        return self.request(self.srv, method, target, headers)

    def raw_get(self, target):
        return self.raw(self.srv, b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        b"Connection: close\r\n\r\n")

    def test_links_are_served_only_inside_the_root_and_never_to_secrets(self):
        self.link("about.html", "linked.html")
        self.link("docs", "docs-link")
        self.link(os.path.join(self.root, "data.bin"), "absolute.bin")
        self.link(".env", "x.txt")
        self.link(".env", "leak.html")
        self.link("../.env", "sub/index.html")
        self.link("/", "out")
        self.link(self.outside, "outdir")
        self.link("../outside/secret.txt", "up.txt")
        self.link("../outside/page.html", "up.html")
        self.link(".tevra_dev_storage.json.corrupt", "storage.json")
        self.write(".tevra_dev_storage.json.corrupt", '{"token":"storage-secret"}')
        self.start()
        served = [
            ("/linked.html", b"<head><script>"),
            ("/docs-link/", b"<head></head>docs"),
            ("/absolute.bin", bytes(range(250))[:10]),
        ]
        for target, start in served:
            with self.subTest(target=target):
                res, body = self.get(target)
                self.assertEqual(res.status, 200)
                self.assertTrue(body.startswith(start), body[:80])
        for target in ["/x.txt", "/leak.html", "/out/etc/passwd", "/out/",
                       "/outdir/secret.txt", "/outdir/page.html", "/up.txt", "/up.html",
                       "/storage.json"]:
            with self.subTest(target=target):
                res, body = self.get(target)
                self.assertEqual((res.status, body), NOT_FOUND)
        # An index page that leads to .env is no page: the folder is listed
        # without it.
        res, _ = self.get("/sub/index.html")
        self.assertEqual(res.status, 301)
        with self.subTest(listing="/sub/"):
            if serve_testlib.UNDER_WINE:
                self.skipTest(WINE_LINKS)
            res, body = self.get("/sub/")
            self.assertEqual((res.status, body), (200, b"<pre>\n</pre>\n"))

    @unittest.skipIf(serve_testlib.UNDER_WINE, WINE_LINKS)
    def test_listings_leave_out_links_that_would_not_be_served(self):
        self.link("../about.html", "links/about.html")
        self.link("../.env", "links/env.txt")
        self.link("../../outside/secret.txt", "links/out.txt")
        self.link("/", "links/slash")
        self.link("missing", "links/dangling")
        self.write("links/plain.txt", "p")
        self.start()
        res, body = self.get("/links/")
        self.assertEqual(res.status, 200)
        self.assertEqual(body, b'<pre>\n<a href="about.html">about.html</a>\n'
                               b'<a href="plain.txt">plain.txt</a>\n</pre>\n')

    def test_storage_side_files_and_secret_variants_stay_hidden(self):
        for name in [".tevra_dev_storage.json", ".tevra_dev_storage.json.corrupt",
                     ".tevra_dev_storage.json.tmp-1", ".env.local", ".ENV", ".Env.Production",
                     ".TEVRA"]:
            self.write("hide/" + name, "hidden-" + name)
        self.write("hide/.env.json", '{"public": true}')
        self.start()
        for name in [".tevra_dev_storage.json", ".tevra_dev_storage.json.corrupt",
                     ".tevra_dev_storage.json.tmp-1", ".env.local", ".ENV", ".Env.Production",
                     ".TEVRA"]:
            with self.subTest(name=name):
                res, body = self.get("/hide/" + name)
                self.assertEqual((res.status, body), NOT_FOUND)
        res, body = self.get("/hide/.env.json")
        self.assertEqual((res.status, body), (200, b'{"public": true}'))
        res, body = self.get("/hide/")
        self.assertEqual(body, b'<pre>\n<a href=".env.json">.env.json</a>\n</pre>\n')

    @windows_only("Windows opens these names as devices, streams, drives or other files")
    def test_names_windows_reads_as_something_else_are_not_found(self):
        self.write("docs/page.html", "<head></head>page")
        self.start()
        targets = [
            "/.ENV", "/.env.", "/.env%20", "/.env.%20.", "/.Env::$DATA", "/.env:x",
            "/index.html:secret", "/index.html::$DATA", "/ENV~1", "/.tevra_dev_storage.json.",
            "/..%5Coutside%5Csecret.txt", "/docs%5Cpage.html", "/docs%5C..%5C.env",
            "/C:/Windows/win.ini", "/C:%5CWindows%5Cwin.ini",
            "/CON", "/con", "/NUL", "/COM1", "/LPT1", "/aux.html", "/docs/nul.txt",
            "/CONIN$", "/conout$.html", "/docs/page.html.", "/docs/page.html%20",
        ]
        for target in targets:
            with self.subTest(target=target):
                res, body = self.get(target)
                self.assertEqual((res.status, body), NOT_FOUND)
        # A share or device path is no clean path: it is first redirected to
        # its cleaned form, which is then not found.
        for target, cleaned in [("//host/share", "/host/share"), ("//./CON", "/CON")]:
            with self.subTest(target=target):
                res, _ = self.get(target)
                self.assertEqual((res.status, res.getheader("Location")), (301, cleaned))
                res, body = self.get(cleaned)
                self.assertEqual((res.status, body), NOT_FOUND)
        # The names as written still serve, in any case.
        res, body = self.get("/docs/page.html")
        self.assertEqual(res.status, 200)
        res, body = self.get("/DOCS/Page.HTML")
        self.assertEqual(res.status, 200)

    def test_a_file_replaced_while_it_is_served_is_sent_whole_as_it_was(self):
        old = b"a" * (8 << 20)
        self.write("big.bin", old)
        self.start()
        conn = http.client.HTTPConnection("127.0.0.1", self.srv.port, timeout=10)
        conn.request("GET", "/big.bin")
        res = conn.getresponse()
        first = res.read(65536)
        # Replaced the way editors and build tools save: a new file renamed
        # over the old one.
        self.write("big.tmp", b"b" * 1000)
        os.replace(os.path.join(self.root, "big.tmp"), os.path.join(self.root, "big.bin"))
        rest = res.read()
        conn.close()
        self.assertEqual(res.status, 200)
        self.assertEqual(first + rest, old)
        res, body = self.get("/big.bin")
        self.assertEqual((res.status, body), (200, b"b" * 1000))

    def test_names_cannot_add_header_fields_or_break_redirects(self):
        for name in ["a\r\nSet-Cookie: evil=1", "q?x", "h#x", "sp ace", "c:d"]:
            os.makedirs(os.path.join(self.root, name))
        self.write("we?ird.txt", "w")
        self.start()
        # Windows holds no name with a control character, '?' or ':' (Wine
        # shows this machine's files by such names all the same): the
        # Windows build finds no such file.
        windows_cannot_hold = runner_testlib.WINDOWS
        cases = [
            (b"/a%0D%0ASet-Cookie:%20evil=1", b"./a%0D%0ASet-Cookie:%20evil=1/",
             windows_cannot_hold),
            (b"/x/../a%0D%0ASet-Cookie:%20evil=1", b"/a%0D%0ASet-Cookie:%20evil=1", False),
            (b"/q%3Fx", b"q%3Fx/", windows_cannot_hold),
            (b"/q%3Fx?k=v", b"q%3Fx/?k=v", windows_cannot_hold),
            (b"/h%23x", b"h%23x/", False),
            (b"/sp%20ace", b"sp%20ace/", False),
            (b"/c:d", b"./c:d/", windows_cannot_hold),
            (b"/we%3Fird.txt/", b"../we%3Fird.txt", windows_cannot_hold),
            (b"/docs", b"docs/", False),  # ordinary names are left as they were
        ]
        for target, location, not_found in cases:
            with self.subTest(target=target):
                lines = header_lines(self.raw_get(target))
                self.assertFalse([l for l in lines if l.lower().startswith(b"set-cookie")])
                if not_found:
                    self.assertEqual(lines[0], b"HTTP/1.1 404 Not Found")
                    continue
                self.assertEqual(lines[0], b"HTTP/1.1 301 Moved Permanently")
                self.assertIn(b"Location: " + location, lines)
        # The escaped locations lead to the folders they name.
        for target, not_found in [("/q%3Fx/", windows_cannot_hold), ("/h%23x/", False),
                                  ("/a%0D%0ASet-Cookie:%20evil=1/", windows_cannot_hold)]:
            with self.subTest(target=target):
                res, body = self.get(target)
                self.assertEqual((res.status, body),
                                 NOT_FOUND if not_found else (200, b"<pre>\n</pre>\n"))

    def test_large_pages_go_uninjected_and_head_reads_no_page(self):
        large = 32 * 1024 * 1024 + 1
        path = self.write("large.html", "<head></head>large")
        os.truncate(path, large)  # sparse
        srv = self.start()
        for method in ["HEAD", "GET", "GET"]:
            with self.subTest(method=method):
                res, body = self.get("/large.html", method=method)
                self.assertEqual(res.status, 200)
                self.assertEqual(res.getheader("Content-Type"), "text/html; charset=utf-8")
                self.assertEqual(res.getheader("Content-Length"), str(large))
                if method == "GET":
                    self.assertEqual(len(body), large)
                    self.assertTrue(body.startswith(b"<head></head>large"))
        warning = ("  Warning: %s is larger than 32 MiB; served without the injected script\n"
                   % serve_testlib.shown_path(os.path.join(self.link_root, "large.html")))
        srv.stop()
        self.assertEqual(srv.stdout.count(warning), 1, srv.stdout)

    def test_head_of_an_injected_page_matches_get(self):
        self.start()
        for target in ["/", "/about.html"]:
            with self.subTest(target=target):
                get, body = self.get(target)
                head, nothing = self.get(target, method="HEAD")
                self.assertEqual((head.status, nothing), (200, b""))
                self.assertEqual(head.getheader("Content-Type"), "text/html")
                self.assertEqual(head.getheader("Content-Length"), str(len(body)))
                self.assertEqual(get.getheader("Content-Length"), str(len(body)))

    def test_repeated_host_origin_or_fetch_site_is_refused(self):
        self.start()
        host = b"Host: 127.0.0.1\r\n"
        refused_host = b"403 Forbidden: unexpected Host header\n"
        cases = [
            (host + b"Host: evil.example\r\n", refused_host),
            (b"Host: evil.example\r\n" + host, refused_host),
            (host + b"host: 127.0.0.1\r\n", refused_host),
            (host + b"Origin: http://127.0.0.1\r\nOrigin: http://evil.example\r\n",
             b"403 Forbidden\n"),
            (host + b"Origin: null\r\nORIGIN: null\r\n", b"403 Forbidden\n"),
            (host + b"Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n",
             b"403 Forbidden\n"),
            (host, None),
            (host + b"Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n"
             b"Accept: */*\r\nAccept: text/html\r\n", None),
        ]
        for headers, refusal in cases:
            with self.subTest(headers=headers):
                answer = self.raw(self.srv, b"GET /about.html HTTP/1.1\r\n" + headers +
                                  b"Connection: close\r\n\r\n")
                status_line = header_lines(answer)[0]
                body = answer.split(b"\r\n\r\n", 1)[1]
                if refusal is None:
                    self.assertEqual(status_line, b"HTTP/1.1 200 OK")
                else:
                    self.assertEqual((status_line, body), (b"HTTP/1.1 403 Forbidden", refusal))

    def test_abusive_ranges(self):
        self.start()
        data = bytes(range(250)) * 4
        many = "bytes=" + ",".join("%d-%d" % (i % 1000, i % 1000) for i in range(6000))
        hundred_and_one = "bytes=" + ",".join("%d-%d" % (i, i) for i in range(101))
        hundred = "bytes=" + ",".join("%d-%d" % (i, i) for i in range(100))
        cases = [
            ("/data.bin", "bytes=0-18446744073709551615", 206, "bytes 0-999/1000", data),
            ("/data.bin", "bytes=990-99999999999999999999999", 206, "bytes 990-999/1000",
             data[990:]),
            ("/data.bin", many, 200, None, data),
            ("/data.bin", hundred_and_one, 200, None, data),
            ("/data.bin", "bytes=0-599,400-999", 200, None, data),
            ("/empty.txt", "bytes=0-0", 200, None, b""),
            ("/empty.txt", "bytes=-1", 200, None, b""),
        ]
        for target, rng, status, content_range, body in cases:
            with self.subTest(range=rng[:40]):
                res, got = self.get(target, {"Range": rng})
                self.assertEqual(res.status, status)
                self.assertEqual(res.getheader("Content-Range"), content_range)
                self.assertEqual(got, body)
        res, _ = self.get("/data.bin", {"Range": hundred})
        self.assertEqual(res.status, 206)
        self.assertTrue(res.getheader("Content-Type").startswith("multipart/byteranges"))


if __name__ == "__main__":
    serve_testlib.main()
