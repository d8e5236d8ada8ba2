#!/usr/bin/env python3
"""End-to-end tests of `tevra list` against the stand-in platform."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from platform_testlib import TEVRA, PlatformCase, header, header_names
from standin_testlib import StandIn
import runner_testlib

HEADLINE = "Your websites:\n" + "=" * 60 + "\n"


class ListTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config()

    def list_answered(self, answer, *args):
        self.standin.set_routes({"GET /api/v1/websites": answer})
        return self.tevra("list", *args)

    def test_prints_each_website_with_its_count_rounded_half_to_even(self):
        sites = [{"name": "Blog", "path": "blog", "file_count": 12},
                 {"name": "Half", "path": "h", "file_count": 2.5},
                 {"name": "Up", "path": "u", "file_count": 3.5},
                 {"name": "None", "path": "n"},
                 {"name": 5, "path": ["x"], "file_count": "7"},
                 "not an object",
                 {"name": "100% <b>", "path": "a/b", "file_count": 1e21}]
        result = self.list_answered({"status": 200, "json": sites}, "ignored", "words")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.out(result), HEADLINE +
                         "  Blog - /blog (12 files)\n"
                         "  Half - /h (2 files)\n"
                         "  Up - /u (4 files)\n"
                         "  None - /n (0 files)\n"
                         "   - / (0 files)\n"
                         "   - / (0 files)\n"
                         "  100% <b> - /a/b (1000000000000000000000 files)\n")
        [request] = self.standin.requests
        self.assertEqual(request["path"], "/api/v1/websites")
        self.assertEqual(header(request, "Authorization"), "Bearer tok")
        self.assertEqual(header(request, "Accept"), "application/json")
        self.assertEqual(header_names(request), ["Accept", "Accept-Encoding", "Authorization",
                                                 "Host", "User-Agent"])

    def test_anything_but_a_non_empty_array_is_no_websites(self):
        for answer in ({"status": 200, "json": []},
                       {"status": 200, "json": {"websites": [{"name": "x"}]}},
                       {"status": 200, "body": "<html>oops</html>"},
                       {"status": 200, "body": ""},
                       {"status": 200, "json": [], "gzip": True}):
            with self.subTest(answer=answer):
                result = self.list_answered(answer)
                self.assertEqual((result.returncode, self.out(result)),
                                 (0, "No websites found.\n"))

    def test_a_trailing_json_value_is_ignored(self):
        result = self.list_answered({"status": 200,
                                     "body": '[{"name":"A","path":"a","file_count":1}] trailing'})
        self.assertEqual(self.out(result), HEADLINE + "  A - /a (1 files)\n")

    def test_failures(self):
        result = self.list_answered({"status": 401, "json": {"error": "bad token"}})
        self.assertEqual((result.returncode, self.out(result)),
                         (1, "Error: Failed to list websites\n"))

        result = self.list_answered({"action": "close"})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.out(result), "")
        self.assertIn(f"Get \"{self.standin.base_url}/websites\": ", result.stderr.decode())

        self.write_config(api_url="http://127.0.0.1:1/%zz")
        result = self.tevra("list")
        self.assertEqual(result.returncode, 1)
        self.assertIn('parse "http://127.0.0.1:1/%zz/websites": invalid URL escape "%zz"',
                      result.stderr.decode())

        self.write_config(token="")
        result = self.tevra("list")
        self.assertEqual((result.returncode, self.out(result)),
                         (1, "Error: Not logged in. Run 'tevra login' first.\n"))

    def test_a_base_url_with_a_final_slash_keeps_it(self):
        self.write_config(api_url=self.standin.base_url + "/")
        self.standin.set_routes({"GET /api/v1//websites": {"status": 200, "json": []}})
        result = self.tevra("list")
        self.assertEqual(self.out(result), "No websites found.\n")
        self.assertEqual(self.standin.requests[0]["path"], "/api/v1//websites")

    def test_redirects_are_followed_with_the_token_on_the_same_host(self):
        self.standin.set_routes({
            "GET /api/v1/websites": {"status": 301,
                                     "headers": {"Location": "/api/v2/websites"}},
            "GET /api/v2/websites": {"status": 200, "json": [{"name": "R", "path": "r"}]},
        })
        result = self.tevra("list")
        self.assertEqual(self.out(result), HEADLINE + "  R - /r (0 files)\n")
        self.assertEqual(header(self.standin.requests[1], "Authorization"), "Bearer tok")

        self.standin.set_routes({"GET *": {"status": 302,
                                           "headers": {"Location": "/api/v1/loop"}}})
        result = self.tevra("list")
        self.assertEqual(result.returncode, 1)
        self.assertIn('Get "/api/v1/loop": stopped after 10 redirects', result.stderr.decode())


class HttpsRedirectTest(PlatformCase):
    """The token never travels over plain http after the platform, reached
    over https, redirects there. The client trusts a certificate made here
    only inside a private mount namespace whose system CA bundle also holds
    it; where that cannot be set up (no unshare, no right to mount) the test
    is skipped."""

    BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

    def test_no_authorization_after_a_redirect_from_https_to_http(self):
        tmp = tempfile.mkdtemp(prefix="tevra-tls-", dir=self.home)
        cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                               "-days", "1", "-subj", "/CN=127.0.0.1",
                               "-addext", "subjectAltName=IP:127.0.0.1",
                               "-keyout", key, "-out", cert], capture_output=True)
        if made.returncode != 0 or not os.path.exists(self.BUNDLE):
            self.skipTest("cannot make a test certificate")
        trusted = os.path.join(tmp, "bundle.crt")
        with open(trusted, "wb") as out, open(self.BUNDLE, "rb") as system, \
                open(cert, "rb") as mine:
            out.write(system.read() + b"\n" + mine.read())

        plain = self.standin
        plain.set_routes({"GET /api/v1/websites": {"status": 200,
                                                   "json": [{"name": "A", "path": "a"}]}})
        secure = StandIn({"GET /api/v1/websites": {
            "status": 302, "headers": {"Location": plain.base_url + "/websites"}}},
            tls=(cert, key)).start()
        self.addCleanup(secure.stop)
        self.write_config(api_url=secure.base_url)
        result = subprocess.run(
            ["unshare", "-m", "sh", "-c", 'mount --bind "$0" "$1" || exit 99; shift; exec "$@"',
             trusted, self.BUNDLE, *runner_testlib.command(TEVRA, "list")],
            capture_output=True, cwd=self.work, env=self.env(), timeout=120)
        if result.returncode in (99, 127) or b"unshare:" in result.stderr:
            self.skipTest("cannot trust a test certificate here: " + result.stderr.decode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.out(result), HEADLINE + "  A - /a (0 files)\n")
        [first] = secure.requests
        self.assertEqual(header(first, "Authorization"), "Bearer tok")
        [followed] = plain.requests
        self.assertIsNone(header(followed, "Authorization"))
        self.assertEqual(header(followed, "Accept"), "application/json")


class ListJSONTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config()

    def test_the_records_as_received_sorted_escaped_and_indented(self):
        body = ('[{"path":"blog","name":"Blog <&>","file_count":12.0,"url":"/blog",'
                '"file_list":["a.html"],"extra":{"z":1,"a":[2.5,-0.0,1e21,null,true]}},'
                '"not an object",3] trailing')
        self.standin.set_routes({"GET /api/v1/websites": {"status": 200, "body": body}})
        result = self.tevra("list", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.out(result), """[
  {
    "extra": {
      "a": [
        2.5,
        0,
        1e+21,
        null,
        true
      ],
      "z": 1
    },
    "file_count": 12,
    "file_list": [
      "a.html"
    ],
    "name": "Blog \\u003c\\u0026\\u003e",
    "path": "blog",
    "url": "/blog"
  },
  "not an object",
  3
]
""")
        tool = subprocess.run([sys.executable, "-m", "json.tool"], input=result.stdout,
                              capture_output=True)
        self.assertEqual(tool.returncode, 0, tool.stderr)
        self.assertEqual(json.loads(tool.stdout)[0]["name"], "Blog <&>")

    def test_anything_but_an_array_is_an_empty_one_and_failures_are_as_for_list(self):
        for answer in ({"status": 200, "json": {"websites": []}},
                       {"status": 200, "body": "<html>"},
                       {"status": 200, "json": []}):
            with self.subTest(answer=answer):
                self.standin.set_routes({"GET /api/v1/websites": answer})
                result = self.tevra("list", "--json")
                self.assertEqual((result.returncode, self.out(result)), (0, "[]\n"))
        self.standin.set_routes({"GET /api/v1/websites": {"status": 401}})
        result = self.tevra("list", "--json")
        self.assertEqual((result.returncode, self.out(result)),
                         (1, "Error: Failed to list websites\n"))
        self.write_config(token="")
        env = self.env()
        env["TEVRA_TOKEN"] = "ci"
        self.standin.set_routes({"GET /api/v1/websites": {"status": 200, "json": []}})
        result = self.tevra("list", "--json", env=env)
        self.assertEqual((result.returncode, self.out(result)), (0, "[]\n"))
        self.assertEqual(header(self.standin.requests[-1], "Authorization"), "Bearer ci")

    def test_the_new_flags_are_in_help_and_completion(self):
        for args, flag in ((["list", "--help"], "--json"), (["deploy", "--help"], "--dry-run")):
            result = self.tevra(*args)
            self.assertEqual(result.returncode, 0)
            self.assertRegex(self.out(result), flag + r" +\S")
        for args, line in ((["list", "--"], "--json\tPrint the websites as JSON\n"),
                           (["deploy", "--d"], "--dry-run\tShow what a deploy would do "
                                               "without changing anything\n")):
            result = self.tevra("__complete", *args)
            self.assertIn(line, self.out(result))


if __name__ == "__main__":
    unittest.main()
