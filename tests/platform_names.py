#!/usr/bin/env python3
"""End-to-end tests of hostile names against the stand-in platform: file
names that would rewrite the upload's framing are left out of it, and names
and texts from the folder or the platform reach the terminal with their
control characters made visible."""

import json
import os
import re
import unittest

from platform_deploy import multipart
from platform_testlib import PlatformCase
import runner_testlib

HTML = "text/html; charset=utf-8"
CSS = "text/css; charset=utf-8"

# (name on disk, name as printed, uploaded)
NAMES = [
    (b"index.html", "index.html", True),
    ("Café.html".encode(), "Café.html", True),
    (b"tab\t.css", "tab\\t.css", True),
    (b"title\x1b]0;TITLE\x07.html", "title\\x1b]0;TITLE\\x07.html", True),
    (b"clear\x1b[2J.css", "clear\\x1b[2J.css", True),
    (b"del\x7f.css", "del\\x7f.css", True),
    (b"c1\xc2\x9b31m.html", "c1\\u009b31m.html", True),
    (b"bold\x1b[1m/x.css", "bold\\x1b[1m/x.css", True),
    (b'inj"; name="website[name]\r\n\r\nEVIL\r\n--x.html',
     'inj"; name="website[name]\\r\\n\\r\\nEVIL\\r\\n--x.html', False),
    (b"cr\r.css", "cr\\r.css", False),
    (b"lf\nFound 99 file(s) to upload.css", "lf\\nFound 99 file(s) to upload.css", False),
    (b'quote".css', 'quote".css', False),
    (b'q"dir/a.css', 'q"dir/a.css', False),
    (b'q"\x1b[2Jdir/b.css', 'q"\\x1b[2Jdir/b.css', False),
]


# What a terminal would act on: C0 controls but LF, DEL and C1 in UTF-8.
CONTROLS = re.compile(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")


def walk_order(names):
    """The scan's order: depth first, each folder's entries in byte order."""
    return sorted(names, key=lambda n: n[0].split(b"/"))


def content(name):
    return b"<" + name.replace(b"\x00", b"") + b">"


class HostileNamesTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config()
        work = os.fsencode(self.work)
        for name, _, _ in NAMES:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content(name))
        # On Windows the names it cannot hold are not in the folder at all.
        self.order = walk_order([n for n in NAMES if runner_testlib.tool_sees(n[0])])
        self.sent = [n for n in self.order if n[2]]
        self.scanned = ("Scanning directory for files...\n" + "".join(
            f"  Warning: Not uploading {shown}: its name cannot be sent\n"
            for _, shown, sent in self.order if not sent) +
            f"Found {len(self.sent)} file(s) to upload\n")

    def test_dry_run_lists_sendable_names_made_visible(self):
        result = self.tevra("deploy", "--dry-run", "Blog")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [f"  + {shown} ({len(content(name))} bytes, "
                 f"{HTML if name.endswith(b'.html') else CSS})\n" for name, shown, _ in self.sent]
        total = sum(len(content(name)) for name, _, _ in self.sent)
        self.assertEqual(self.out(result), self.scanned + "Dry run: would create website: Blog\n" +
                         "".join(lines) +
                         f"Dry run: {len(self.sent)} file(s), {total} bytes; nothing was changed.\n")
        self.assertIsNone(CONTROLS.search(result.stdout), result.stdout)

    def test_upload_carries_only_sendable_names_byte_for_byte(self):
        self.standin.set_routes({"POST /api/v1/websites": {
            "status": 201, "json": {"website": {"name": "Blog\x1b[2J", "url": "/blog\r\nFAKE"}}}})
        result = self.tevra("deploy", "Blog")
        self.assertEqual(result.returncode, 0, result.stderr)
        site = self.standin.base_url[:-len("/api/v1")]
        self.assertEqual(self.out(result), self.scanned + "Creating new website: Blog\n\n"
                         "✓ Website deployed successfully!\n  Name: Blog\\x1b[2J\n"
                         f"  URL: {site}/blog\\r\\nFAKE\n")
        self.assertIsNone(CONTROLS.search(result.stdout), result.stdout)
        create = self.standin.requests[1]
        boundary = re.fullmatch(r"multipart/form-data; boundary=([0-9a-f]{60})",
                                dict(create["headers"])["Content-Type"]).group(1)
        self.assertEqual(create["body"], multipart(boundary, "Blog", [
            (name.decode(), HTML if name.endswith(b".html") else CSS, content(name))
            for name, _, _ in self.sent]))

    def test_update_and_cleanup_show_the_platforms_names_made_visible(self):
        record = {"name": "Blog\x1b]0;PWNED\x07", "path": "blog",
                  "file_list": ["index.html", "old\x1b[2J.css", "gone\nFAKE.html", 'quote".css']}
        self.standin.set_routes({
            "GET /api/v1/websites/blog": {"status": 200, "json": record},
            "PUT /api/v1/websites/blog": {"status": 200, "json": {"website": {"name": "Blog"}}},
            "DELETE *": {"status": 200},
            "DELETE /api/v1/websites/blog/files/gone%0AFAKE.html": {"status": 500},
        })
        result = self.tevra("deploy", "Blog")
        self.assertEqual(result.returncode, 0, result.stderr)
        site = self.standin.base_url[:-len("/api/v1")]
        self.assertEqual(self.out(result), self.scanned +
                         "Updating existing website: Blog\\x1b]0;PWNED\\x07\n\n"
                         "✓ Website updated successfully!\n  Name: Blog\n"
                         f"  URL: {site}\n"
                         "  Removed: old\\x1b[2J.css\n"
                         "  Warning: Failed to remove gone\\nFAKE.html\n"
                         '  Removed: quote".css\n'
                         "✓ Cleaned up 3 removed file(s)\n")
        self.assertEqual([r["path"] for r in self.standin.requests if r["method"] == "DELETE"], [
            "/api/v1/websites/blog/files/old%1B%5B2J.css",
            "/api/v1/websites/blog/files/gone%0AFAKE.html",
            "/api/v1/websites/blog/files/quote%22.css"])

    def test_refusals_show_the_platforms_text_made_visible(self):
        cases = [
            ({"POST /api/v1/websites": {"status": 422, "json": {"errors": "no\r\nFAKE\x1b[2J"}}},
             "\n✗ Deployment failed: no\\r\\nFAKE\\x1b[2J\n"),
            ({"GET /api/v1/websites/blog": {"status": 200, "json": {"path": "blog"}},
              "PUT /api/v1/websites/blog": {"status": 422, "json": {"errors": ["\x9b[2J"]}}},
             "\n✗ Update failed: [\\u009b[2J]\n"),
        ]
        for routes, message in cases:
            with self.subTest(message=message):
                self.standin.set_routes(routes)
                result = self.tevra("deploy", "Blog")
                self.assertEqual(result.returncode, 1)
                self.assertTrue(self.out(result).endswith(message), self.out(result))
                self.assertIsNone(CONTROLS.search(result.stdout), result.stdout)


class HostileListTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config()

    def test_names_and_paths_are_made_visible_but_json_stays_json(self):
        sites = [{"name": "Blog", "path": "blog", "file_count": 1},
                 {"name": "Café", "path": "caf", "file_count": 2},
                 {"name": "x\x1b]0;TITLE\x07", "path": "p\x1b[2J", "file_count": 3},
                 {"name": "a\rOVERWRITE", "path": "b\nFAKE - /c (9 files)", "file_count": 4},
                 {"name": "del\x7f\u0085\u009b", "path": "t\tt"}]
        self.standin.set_routes({"GET /api/v1/websites": {"status": 200, "json": sites}})
        result = self.tevra("list")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.out(result), "Your websites:\n" + "=" * 60 + "\n"
                         "  Blog - /blog (1 files)\n"
                         "  Café - /caf (2 files)\n"
                         "  x\\x1b]0;TITLE\\x07 - /p\\x1b[2J (3 files)\n"
                         "  a\\rOVERWRITE - /b\\nFAKE - /c (9 files) (4 files)\n"
                         "  del\\x7f\\u0085\\u009b - /t\\tt (0 files)\n")
        self.assertIsNone(CONTROLS.search(result.stdout), result.stdout)
        # JSON output keeps its own escaping, which a program reads back as sent.
        as_json = self.tevra("list", "--json")
        self.assertEqual(json.loads(as_json.stdout), sites)

    def test_a_failure_message_from_the_platform_reaches_stderr_made_visible(self):
        # The redirect target ends up in the error that the framework prints.
        self.standin.set_routes({"GET *": {"status": 302,
                                           "headers": {"Location": "/x\x1b]0;PWNED\x07"}}})
        result = self.tevra("list")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"\\x1b]0;PWNED\\x07", result.stderr)
        self.assertIsNone(CONTROLS.search(result.stderr), result.stderr)
        self.assertTrue(result.stderr.startswith(b"Error: "), result.stderr)
        self.assertIn(b"\nUsage:\n  tevra list [flags]\n", result.stderr)


class HostileLoginTest(PlatformCase):
    def test_the_platforms_error_and_the_saved_user_name_are_made_visible(self):
        self.write_config(token="", username="")
        self.standin.set_routes({"POST /api/v1/auth/login": {
            "status": 401, "json": {"error": "no\x1b]0;PWNED\x07"}}})
        result = self.tevra("login", input="e\np\n")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(self.out(result).endswith("✗ Login failed: no\\x1b]0;PWNED\\x07\n"))

        self.write_config(username="ann\x1b[2J")
        result = self.tevra("login", input="n\n")
        self.assertIn("You are already logged in as: ann\\x1b[2J\n", self.out(result))
        self.assertIsNone(CONTROLS.search(result.stdout), result.stdout)


if __name__ == "__main__":
    unittest.main()
