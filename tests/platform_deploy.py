#!/usr/bin/env python3
"""End-to-end tests of `tevra deploy` (and plain `tevra`) against the
stand-in platform."""

import json
import os
import re
import shutil
import unittest

from platform_harness import PlatformCase, header, header_names

NOT_LOGGED_IN = "Error: Not logged in. Run 'tevra login' first.\n"


def multipart(boundary, name, files):
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"website[name]\"\r\n\r\n"
            f"{name}").encode()
    for rel, ctype, content in files:
        body += (f"\r\n--{boundary}\r\nContent-Disposition: form-data; name=\"files[]\"; "
                 f"filename=\"{rel}\"\r\nContent-Type: {ctype}\r\n\r\n").encode() + content
    return body + f"\r\n--{boundary}--\r\n".encode()


class DeployTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config()
        self.write("index.html", "<h1>Hi</h1>")
        self.write("css/main.css", "body{}")
        self.write("img/my photo.png", b"\x89PNG\r\n\x1a\n\x00")
        self.write("notes.md", "not deployed")
        self.write(".env", 'TMDB_URL="https://api.example.test/3"\nTMDB_TOKEN=secret\n'
                   "TMDB_AUTH_TYPE=api_key\n")

    def created(self, name="My Site", url="/my-site"):
        return {"status": 201, "json": {"website": {"name": name, "url": url}}}

    def table_writes(self, prefix):
        return {(r["path"], r["body"]) for r in self.standin.requests
                if r["method"] == "POST" and r["path"].startswith(prefix)}

    def test_first_deploy_creates_remembers_and_seeds(self):
        self.standin.set_routes({"POST /api/v1/websites": self.created(),
                                 "POST *": {"status": 201}})
        result = self.tevra("deploy", "My Site")
        self.assertEqual(result.returncode, 0, result.stderr)
        base = self.standin.base_url
        self.assertEqual(self.out(result),
                         "Scanning directory for files...\nFound 3 file(s) to upload\n"
                         "Creating new website: My Site\n\n✓ Website deployed successfully!\n"
                         f"  Name: My Site\n  URL: {base[:-len('/api/v1')]}/my-site\n"
                         "  Configured tmdb service from .env\n")
        lookup, create = self.standin.requests[:2]
        self.assertEqual((lookup["method"], lookup["path"]), ("GET", "/api/v1/websites/my-site"))
        self.assertEqual(header_names(lookup), ["Accept", "Accept-Encoding", "Authorization",
                                                "Host", "User-Agent"])
        self.assertEqual(header(lookup, "Authorization"), "Bearer tok")

        self.assertEqual((create["method"], create["path"]), ("POST", "/api/v1/websites"))
        self.assertEqual(header_names(create), ["Accept", "Accept-Encoding", "Authorization",
                                                "Content-Length", "Content-Type", "Host",
                                                "User-Agent"])
        self.assertFalse(create["chunked"])
        match = re.fullmatch(r"multipart/form-data; boundary=([0-9a-f]{60})",
                             header(create, "Content-Type"))
        self.assertTrue(match)
        expected = multipart(match.group(1), "My Site", [
            ("css/main.css", "text/css; charset=utf-8", b"body{}"),
            ("img/my photo.png", "image/png", b"\x89PNG\r\n\x1a\n\x00"),
            ("index.html", "text/html; charset=utf-8", b"<h1>Hi</h1>"),
        ])
        self.assertEqual(create["body"], expected)
        self.assertEqual(header(create, "Content-Length"), str(len(expected)))

        prefix = "/api/v1/websites/my-site/tables/tmdb_config/data/"
        self.assertEqual(self.table_writes("/api/v1/websites/"), {
            (prefix + "url", b'{"value":"https://api.example.test/3"}'),
            (prefix + "token", b'{"value":"secret"}'),
            (prefix + "auth_type", b'{"value":"api_key"}'),
        })
        write = self.standin.requests[-1]
        self.assertEqual(header_names(write), ["Accept-Encoding", "Authorization",
                                               "Content-Length", "Content-Type", "Host",
                                               "User-Agent"])
        self.assertEqual(self.read_config()["default_website_name"], "My Site")

    def test_next_deploy_updates_cleans_up_and_seeds_under_the_slug(self):
        self.write_config(default="My Site")
        record = {"name": "My Site", "path": "my-site-2",
                  "file_list": ["index.html", "old.css", 7, "h#x.css", "old.css",
                                "css/main.css", "Index.html"]}
        self.standin.set_routes({
            "GET /api/v1/websites/my-site": {"status": 200, "json": record},
            "PUT /api/v1/websites/my-site-2": {"status": 200,
                                               "json": {"website": {"name": "My Site",
                                                                    "url": "/my-site-2"}}},
            "DELETE *": {"status": 200},
            "DELETE /api/v1/websites/my-site-2/files/h%23x.css": {"status": 500},
            "POST *": {"status": 200},
            "POST /api/v1/websites/my-site/tables/tmdb_config/data/token": {"status": 403},
        })
        os.remove(os.path.join(self.work, "index.html"))
        self.write("Index.html", "<p>")
        result = self.tevra()  # plain `tevra` finds the remembered name
        self.assertEqual(result.returncode, 0, result.stderr)
        out = self.out(result)
        site = self.standin.base_url[:-len("/api/v1")]
        self.assertTrue(out.startswith(
            "Scanning directory for files...\nFound 3 file(s) to upload\n"
            "Updating existing website: My Site\n\n✓ Website updated successfully!\n"
            f"  Name: My Site\n  URL: {site}/my-site-2\n"
            "  Removed: index.html\n  Removed: old.css\n  Warning: Failed to remove h#x.css\n"
            "  Removed: old.css\n✓ Cleaned up 4 removed file(s)\n"), out)
        self.assertIn("  Warning: Failed to set tmdb_config/token\n", out)
        self.assertTrue(out.endswith("  Configured tmdb service from .env\n"))
        paths = [(r["method"], r["path"]) for r in self.standin.requests]
        self.assertEqual(paths[:6], [
            ("GET", "/api/v1/websites/my-site"),
            ("PUT", "/api/v1/websites/my-site-2"),
            ("DELETE", "/api/v1/websites/my-site-2/files/index.html"),
            ("DELETE", "/api/v1/websites/my-site-2/files/old.css"),
            ("DELETE", "/api/v1/websites/my-site-2/files/h%23x.css"),
            ("DELETE", "/api/v1/websites/my-site-2/files/old.css"),
        ])
        delete = self.standin.requests[2]
        self.assertEqual(header_names(delete), ["Accept-Encoding", "Authorization", "Host",
                                                "User-Agent"])
        self.assertEqual(delete["body"], b"")
        update = self.standin.requests[1]
        self.assertIn(b'name="website[name]"\r\n\r\nMy Site\r\n', update["body"])
        self.assertEqual(len(self.table_writes("/api/v1/websites/my-site/tables/")), 3)
        self.assertEqual(self.read_config()["default_website_name"], "My Site")

    def test_the_name_comes_from_argument_then_link_then_default_then_prompt(self):
        self.standin.set_routes({"POST /api/v1/websites": self.created(), "POST *": {}})
        os.remove(os.path.join(self.work, ".env"))
        cases = [(["deploy", "arg"], "blog", "other", "", "arg"),
                 (["deploy", "--name", "flag"], "blog", "other", "", "flag"),
                 (["deploy"], "blog\n", "other", "", "blog"),
                 ([], "", "other", "", "other"),
                 (["deploy"], "", "", " Typed Name \n", "Typed Name")]
        for args, link, default, typed, settled in cases:
            with self.subTest(settled=settled):
                self.standin.requests.clear()
                self.write_config(default=default)
                link_path = os.path.join(self.work, ".tevra")
                if link:
                    self.write(".tevra", link)
                elif os.path.exists(link_path):
                    os.remove(link_path)
                result = self.tevra(*args, input=typed)
                self.assertEqual(result.returncode, 0, result.stderr)
                prompt = "Website name: " if typed else ""
                self.assertTrue(self.out(result).startswith(
                    prompt + "Scanning directory for files..."))
                self.assertIn(f"Creating new website: {settled}\n", self.out(result))
                slug = re.sub(r"[^a-z0-9\-_]+", "-", settled.strip().lower()).strip("-")
                self.assertEqual(self.standin.requests[0]["path"], f"/api/v1/websites/{slug}")
                self.assertIn(f"\r\n\r\n{settled}\r\n".encode(), self.standin.requests[1]["body"])

    def test_an_empty_typed_name_ends_quietly(self):
        for typed in ("\n", "   \n", ""):
            result = self.tevra("deploy", input=typed)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(self.out(result), "Website name: ")
            self.assertEqual(result.stderr, b"")
        self.assertEqual(self.standin.requests, [])

    def test_a_slug_of_nothing_addresses_empty_segments(self):
        self.standin.set_routes({"POST /api/v1/websites": self.created(), "POST *": {}})
        result = self.tevra("deploy", "***")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.standin.requests[0]["path"], "/api/v1/websites/")
        self.assertTrue(all(p.startswith("/api/v1/websites//tables/tmdb_config/data/")
                            for p, _ in self.table_writes("/api/v1/websites//")))
        self.assertEqual(len(self.table_writes("/api/v1/websites//")), 3)

    def test_refusals_and_failures_print_and_save_nothing(self):
        cases = [
            ({"POST /api/v1/websites": {"status": 422, "json": {"errors": ["Name", "taken"]}}},
             "\n✗ Deployment failed: [Name taken]\n"),
            ({"POST /api/v1/websites": {"status": 200, "json": {}}},
             "\n✗ Deployment failed: <nil>\n"),
            ({"POST /api/v1/websites": {"status": 422, "body": "<html>no</html>"}},
             "\n✗ Deployment failed: <nil>\n"),
            ({"GET /api/v1/websites/blog": {"status": 200, "json": {"name": "Blog",
                                                                    "path": "blog"}},
              "PUT /api/v1/websites/blog": {"status": 201, "json": {}}},
             "\n✗ Update failed: <nil>\n"),
            ({"POST /api/v1/websites": {"action": "close"}},
             f"\n✗ Deployment failed: Post \"{self.standin.base_url}/websites\": "),
        ]
        for routes, message in cases:
            with self.subTest(message=message):
                self.write_config()
                before = self.config_text()
                self.standin.set_routes(routes)
                result = self.tevra("deploy", "Blog")
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, self.out(result))
                self.assertNotIn("Configured", self.out(result))
                self.assertEqual(self.config_text(), before)

    def test_a_lookup_answered_with_garbage_leads_to_a_create(self):
        for answer in ({"status": 200, "body": "<html>hello</html>"},
                       {"status": 200, "body": "null"},
                       {"status": 500, "json": {"name": "x"}},
                       {"action": "truncate", "status": 200, "body": "{\"na"},
                       {"status": 200, "huge": 80 << 20}):
            with self.subTest(answer=str(answer)[:40]):
                self.standin.set_routes({"GET /api/v1/websites/blog": answer,
                                         "POST /api/v1/websites": self.created(),
                                         "POST *": {}})
                result = self.tevra("deploy", "Blog")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Creating new website: Blog\n", self.out(result))

    def test_not_logged_in_or_nothing_to_deploy(self):
        for content in ('api_token: ""\n', "api_token: [broken\n"):
            with open(self.config_path, "w") as f:
                f.write(content)
            result = self.tevra("deploy", "x")
            self.assertEqual((result.returncode, self.out(result)), (1, NOT_LOGGED_IN))
        self.write_config()
        for name in ("index.html", "css/main.css", "img/my photo.png"):
            os.remove(os.path.join(self.work, name))
        result = self.tevra("deploy", "x")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.out(result), "Scanning directory for files...\n"
                         "Error: No HTML, CSS, or JS files found in current directory\n")
        self.assertEqual(self.standin.requests, [])

    def test_an_unreadable_file_stops_the_upload_with_its_read_error(self):
        secret = self.write("secret.html", "x")
        os.chmod(secret, 0o000)
        for path in (self.home, self.work, os.path.dirname(self.config_path)):
            shutil.chown(path, 65534, 65534)
        shutil.chown(self.config_path, 65534, 65534)
        self.standin.set_routes({"POST /api/v1/websites": self.created()})
        result = self.tevra("deploy", "Blog", as_nobody=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"\n✗ Deployment failed: open {self.work}/secret.html: "
                      "permission denied\n", self.out(result))
        self.assertEqual([r["method"] for r in self.standin.requests], ["GET"])

    def test_an_incomplete_scan_deletes_nothing(self):
        self.write("private/page.html", "x")
        os.chmod(os.path.join(self.work, "private"), 0o000)
        for path in (self.home, self.work, os.path.dirname(self.config_path)):
            shutil.chown(path, 65534, 65534)
        shutil.chown(self.config_path, 65534, 65534)
        record = {"name": "Blog", "path": "blog",
                  "file_list": ["index.html", "private/page.html", "gone.css"]}
        self.standin.set_routes({"GET /api/v1/websites/blog": {"status": 200, "json": record},
                                 "PUT /api/v1/websites/blog": {"status": 200, "json": {}},
                                 "DELETE *": {"status": 200}, "POST *": {}})
        result = self.tevra("deploy", "Blog", as_nobody=True)
        os.chmod(os.path.join(self.work, "private"), 0o755)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  Warning: Not removing 2 file(s) from the website: some folders could "
                      "not be read\n", self.out(result))
        self.assertNotIn("DELETE", [r["method"] for r in self.standin.requests])

    def test_progress_is_shown_on_a_terminal_and_erased(self):
        self.standin.set_routes({"POST /api/v1/websites": self.created(), "POST *": {}})
        self.write("big.js", os.urandom(8 << 20))
        status, screen, _ = self.tevra_on_terminal("deploy", "Blog")
        self.assertEqual(status, 0, screen)
        self.assertRegex(screen, r"\r\x1b\[K  Uploading: +\d+% \(")
        self.assertIn("\r\x1b[K\r\n✓ Website deployed successfully!", screen)
        piped = self.tevra("deploy", "Blog")
        self.assertNotIn("Uploading", self.out(piped))
        self.assertNotIn("\x1b", self.out(piped))


if __name__ == "__main__":
    unittest.main()
