#!/usr/bin/env python3
"""End-to-end tests of `tevra deploy` (and plain `tevra`) against the
stand-in platform."""

import json
import os
import re
import shutil
import unittest

from platform_testlib import PlatformCase, closed_port_url, header, header_names
import runner_testlib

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
        # The settled name and the slug the website is looked up under.
        cases = [(["deploy", "Arg & Co."], "blog", "other", "", "Arg & Co.", "arg-co"),
                 (["deploy", "--name", "flag"], "blog", "other", "", "flag", "flag"),
                 (["deploy"], "blog\n", "other", "", "blog", "blog"),
                 ([], "", "Other_Site", "", "Other_Site", "other_site"),
                 (["deploy"], "", "", " Typed Name \n", "Typed Name", "typed-name")]
        for args, link, default, typed, settled, slug in cases:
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

    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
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

    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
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


class OneConnectionTest(PlatformCase):
    """All requests of a deploy share one connection to the platform."""

    def deploy_with_cleanup_and_seeding(self):
        self.write_config()
        self.write("index.html", "<h1>Hi</h1>")
        self.write(".env", "TMDB_URL=https://api.example.test/3\nTMDB_TOKEN=secret\n")
        record = {"name": "Blog", "path": "blog", "file_list": ["index.html", "a.css", "b.css"]}
        self.standin.set_routes({
            "GET /api/v1/websites/blog": {"status": 200, "json": record},
            "PUT /api/v1/websites/blog": {"status": 200, "json": {}},
            "DELETE *": [{"status": 200}, {"status": 404}],
            "POST *": {"status": 201}})
        result = self.tevra("deploy", "Blog")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  Removed: a.css\n  Warning: Failed to remove b.css\n", self.out(result))
        self.assertNotIn("Warning: Failed to set", self.out(result))
        self.assertEqual([r["method"] for r in self.standin.requests],
                         ["GET", "PUT", "DELETE", "DELETE", "POST", "POST"])
        return [r["connection"] for r in self.standin.requests]

    def test_a_keep_alive_platform_sees_one_connection(self):
        self.assertEqual(self.deploy_with_cleanup_and_seeding(), [1] * 6)
        self.assertEqual(self.standin.connections, 1)

    def test_a_platform_that_closes_after_each_answer_still_gets_every_request(self):
        self.standin.close_after_answer = True
        self.assertEqual(self.deploy_with_cleanup_and_seeding(), [1, 2, 3, 4, 5, 6])


class TokenFromEnvironmentTest(PlatformCase):
    """TEVRA_TOKEN stands in for the settings file's token, as in CI."""

    def setUp(self):
        super().setUp()
        self.write("index.html", "<h1>Hi</h1>")
        self.standin.set_routes({"POST /api/v1/websites": {
            "status": 201, "json": {"website": {"name": "Blog", "url": "/blog"}}}})

    def ci_env(self, token):
        env = self.env()
        env["TEVRA_TOKEN"] = token
        return env

    def test_the_variable_is_used_and_never_saved(self):
        # (token in the file, variable, token sent, token left in the file)
        cases = [("", "ci-token", "Bearer ci-token", ""),
                 ("file-token", "ci-token", "Bearer ci-token", "file-token"),
                 ("file-token", "", "Bearer file-token", "file-token")]
        for file_token, variable, sent, kept in cases:
            with self.subTest(file_token=file_token, variable=variable):
                self.standin.requests.clear()
                self.write_config(token=file_token)
                result = self.tevra("deploy", "Blog", env=self.ci_env(variable))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Creating new website: Blog\n", self.out(result))
                self.assertEqual({header(r, "Authorization") for r in self.standin.requests},
                                 {sent})
                self.assertEqual(self.read_config(), {
                    "api_token": kept, "username": "ann", "api_url": self.standin.base_url,
                    "default_website_name": "Blog"})

    def test_output_is_the_same_as_with_the_token_in_the_file(self):
        self.write_config(token="tok")
        from_file = self.out(self.tevra("deploy", "Blog"))
        self.write_config(token="")
        from_variable = self.out(self.tevra("deploy", "Blog", env=self.ci_env("tok")))
        self.assertEqual(from_variable, from_file)

    def test_without_a_readable_settings_file_link_still_works(self):
        for content in (None, "api_token: [broken\n"):
            with self.subTest(content=content):
                if content is None:
                    shutil.rmtree(os.path.join(self.home, ".tevra"), ignore_errors=True)
                else:
                    os.makedirs(os.path.dirname(self.config_path), exist_ok=True)
                    with open(self.config_path, "w") as f:
                        f.write(content)
                refused = self.tevra("link", "blog")
                self.assertEqual((refused.returncode, self.out(refused)), (1, NOT_LOGGED_IN))
                result = self.tevra("link", "blog", env=self.ci_env("ci-token"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.out(result), "✓ Linked current directory to 'blog'\n"
                                 "  Run 'tevra deploy' to deploy to this website.\n")
                if content is not None:
                    with open(self.config_path) as f:
                        self.assertEqual(f.read(), content)
                else:
                    self.assertFalse(os.path.exists(self.config_path))

    def test_an_empty_variable_counts_as_unset(self):
        self.write_config(token="")
        for command in (["deploy", "Blog"], ["list"], ["link", "blog"]):
            result = self.tevra(*command, env=self.ci_env(""))
            self.assertEqual((result.returncode, self.out(result)), (1, NOT_LOGGED_IN))
        self.assertEqual(self.standin.requests, [])


class DryRunTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config(default="")
        self.write("index.html", "<h1>Hi</h1>")
        self.write("css/main.css", "body{}")
        self.write(".env", "TMDB_URL=https://api.example.test/3\nTMDB_TOKEN=secret\n"
                   "PLEX_URL=http://plex.local\nPLEX_TOKEN=p\nPLEX_AUTH_TYPE=header\n")

    def test_create_and_update_are_shown_and_nothing_else_is_sent(self):
        record = {"name": "Blog Site", "path": "blog-2",
                  "file_list": ["index.html", "old.css", 3, "gone/a.js", "old.css"]}
        head = "Scanning directory for files...\nFound 2 file(s) to upload\n"
        files = ("  + css/main.css (6 bytes, text/css; charset=utf-8)\n"
                 "  + index.html (11 bytes, text/html; charset=utf-8)\n")
        writes = ("  ~ plex_config/auth_type\n  ~ plex_config/token\n  ~ plex_config/url\n"
                  "  ~ tmdb_config/token\n  ~ tmdb_config/url\n")
        tail = "Dry run: 2 file(s), 17 bytes; nothing was changed.\n"
        cases = [
            ({"status": 404, "json": {"error": "no"}},
             "Dry run: would create website: Blog\n" + files + writes + tail),
            ({"status": 200, "json": record},
             "Dry run: would update website: Blog Site\n" + files +
             "  - old.css\n  - gone/a.js\n  - old.css\n" + writes + tail),
            ({"status": 200, "json": {"path": "blog"}},
             "Dry run: would update website: Blog\n" + files + writes + tail),
        ]
        for lookup, expected in cases:
            with self.subTest(lookup=lookup):
                self.standin.requests.clear()
                self.standin.set_routes({"GET /api/v1/websites/blog": lookup, "*": {}})
                before = self.config_text()
                result = self.tevra("deploy", "--dry-run", "Blog")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.out(result), head + expected)
                self.assertEqual(result.stderr, b"")
                self.assertEqual([(r["method"], r["path"]) for r in self.standin.requests],
                                 [("GET", "/api/v1/websites/blog")])
                self.assertEqual(self.config_text(), before)

    def test_a_lookup_that_could_not_be_made_fails_the_dry_run_only(self):
        # (settings' api_url or None for the stand-in, lookup answer, the reason shown)
        cases = [
            (closed_port_url(), None, 'Get "{base}/websites/blog": Failed to connect to '),
            (None, {"status": 401, "json": {"error": "invalid token"}}, "HTTP 401: invalid token"),
            (None, {"status": 500, "body": "<html>oops</html>"}, "HTTP 500"),
            (None, {"status": 503, "json": {"error": ""}}, "HTTP 503"),
            (None, {"status": 403, "json": {"error": "no\x1b[31m"}}, "HTTP 403: no\\x1b[31m"),
            (None, {"status": 200, "json": None},
             "HTTP 200: the answer holds no website record"),
        ]
        for api_url, lookup, reason in cases:
            with self.subTest(lookup=lookup, api_url=api_url):
                self.write_config(api_url=api_url)
                self.standin.requests.clear()
                self.standin.set_routes({"GET /api/v1/websites/blog": lookup or {},
                                         "POST /api/v1/websites": {"status": 201}, "*": {}})
                before = self.config_text()
                result = self.tevra("deploy", "--dry-run", "Blog")
                self.assertEqual((result.returncode, result.stderr), (1, b""))
                out = self.out(result)
                prefix = ("Scanning directory for files...\nFound 2 file(s) to upload\n"
                          "Error: could not look up website Blog: "
                          + reason.format(base=api_url))
                self.assertTrue(out.startswith(prefix), out)
                self.assertEqual(out.count("\n"), 3, out)
                self.assertEqual(self.config_text(), before)
                # The written deploy still takes any failed lookup for a new website.
                if lookup is not None:
                    result = self.tevra("deploy", "Blog")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("Creating new website: Blog\n", self.out(result))
                    self.assertEqual([r["method"] for r in self.standin.requests][:3],
                                     ["GET", "GET", "POST"])

    def test_the_name_is_settled_as_for_a_deploy_and_errors_are_the_same(self):
        self.standin.set_routes({"GET *": {"status": 404}})
        result = self.tevra("deploy", "--dry-run", input=" Typed \n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.out(result).startswith("Website name: Scanning directory"))
        self.assertIn("Dry run: would create website: Typed\n", self.out(result))
        self.assertEqual(self.standin.requests[0]["path"], "/api/v1/websites/typed")

        empty = self.tevra("deploy", "--dry-run", input="\n")
        self.assertEqual((empty.returncode, self.out(empty)), (1, "Website name: "))
        self.write_config(token="")
        refused = self.tevra("deploy", "--dry-run", "Blog")
        self.assertEqual((refused.returncode, self.out(refused)), (1, NOT_LOGGED_IN))
        self.write_config()
        for name in ("index.html", "css/main.css"):
            os.remove(os.path.join(self.work, name))
        nothing = self.tevra("deploy", "--dry-run", "Blog")
        self.assertEqual(nothing.returncode, 1)
        self.assertTrue(self.out(nothing).endswith(
            "Error: No HTML, CSS, or JS files found in current directory\n"))
        self.assertEqual(len(self.standin.requests), 1)

    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
    def test_an_incomplete_scan_lists_no_removals(self):
        self.write("private/page.html", "x")
        os.chmod(os.path.join(self.work, "private"), 0o000)
        self.addCleanup(os.chmod, os.path.join(self.work, "private"), 0o755)
        for path in (self.home, self.work, os.path.dirname(self.config_path)):
            shutil.chown(path, 65534, 65534)
        shutil.chown(self.config_path, 65534, 65534)
        os.remove(os.path.join(self.work, ".env"))
        record = {"name": "Blog", "path": "blog", "file_list": ["index.html", "gone.css"]}
        self.standin.set_routes({"GET /api/v1/websites/blog": {"status": 200, "json": record}})
        result = self.tevra("deploy", "--dry-run", "Blog", as_nobody=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.out(result).endswith(
            "  + index.html (11 bytes, text/html; charset=utf-8)\n"
            "  Warning: Not removing 1 file(s) from the website: some folders could not be "
            "read\nDry run: 2 file(s), 17 bytes; nothing was changed.\n"), self.out(result))


class JsonReportTest(PlatformCase):
    """`deploy --json`: one JSON document on standard output and nothing else."""

    def setUp(self):
        super().setUp()
        self.write_config()
        self.write("index.html", "<h1>Hi</h1>")
        self.write("css/main.css", "body{}")
        self.write('say "hi".html', "x")  # left out, with a warning
        self.write(".env", "TMDB_URL=https://api.example.test/3\nTMDB_TOKEN=secret\n")
        self.site = self.standin.base_url[:-len("/api/v1")]

    def deploy_json(self, *args, returncode=0, **kwargs):
        result = self.tevra("deploy", "--json", *args, **kwargs)
        self.assertEqual((result.returncode, result.stderr), (returncode, b""))
        text = self.out(result)
        document = json.loads(text)
        # Indented by two blanks with sorted keys and <, >, & escaped, as list --json writes.
        expected = json.dumps(document, indent=2, sort_keys=True, ensure_ascii=False)
        for char in "<>&":
            expected = expected.replace(char, "\\u%04x" % ord(char))
        self.assertEqual(text, expected + "\n")
        return document

    def test_a_create_an_update_with_removals_and_a_dry_run(self):
        created = {"status": 201, "json": {"website": {"name": "Blog", "url": "/blog"}}}
        record = {"name": "Blog", "path": "blog-2",
                  "file_list": ["index.html", "old.css", "gone/a.js", "css/main.css"]}
        updated = {"status": 200, "json": {"website": {"name": "Blog!", "url": "/blog-2"}}}
        # Windows cannot hold that name: there the file is not in the folder.
        unsendable = (['Not uploading say "hi".html: its name cannot be sent']
                      if runner_testlib.tool_sees('say "hi".html') else [])
        cases = [
            ("create", {"POST /api/v1/websites": created, "POST *": {"status": 201}}, [],
             {"name": "Blog", "url": self.site + "/blog", "created": True, "uploaded": 2,
              "removed": [], "failed_removals": [],
              "tables": ["tmdb_config/token", "tmdb_config/url"], "warnings": unsendable}),
            ("update", {"GET /api/v1/websites/blog": {"status": 200, "json": record},
                        "PUT /api/v1/websites/blog-2": updated,
                        "DELETE *": {"status": 200},
                        "DELETE /api/v1/websites/blog-2/files/gone/a.js": {"status": 500},
                        "POST *": {"status": 201},
                        "POST /api/v1/websites/blog/tables/tmdb_config/data/token":
                            {"status": 403}}, [],
             {"name": "Blog!", "url": self.site + "/blog-2", "created": False, "uploaded": 2,
              "removed": ["old.css"], "failed_removals": ["gone/a.js"],
              "tables": ["tmdb_config/url"],
              "warnings": unsendable + ["Failed to remove gone/a.js",
                                        "Failed to set tmdb_config/token"]}),
            ("dry run", {"GET /api/v1/websites/blog": {"status": 200, "json": record}},
             ["--dry-run"],
             {"name": "Blog", "url": "", "created": False, "uploaded": 2, "dry_run": True,
              "removed": ["old.css", "gone/a.js"], "failed_removals": [],
              "tables": ["tmdb_config/token", "tmdb_config/url"], "warnings": unsendable}),
        ]
        for label, routes, flags, expected in cases:
            with self.subTest(label):
                self.standin.requests.clear()
                self.standin.set_routes(routes)
                self.assertEqual(self.deploy_json("Blog", *flags), expected)
        self.assertEqual([r["method"] for r in self.standin.requests], ["GET"])

    def test_failures_are_one_error_document(self):
        cases = [
            ({"POST /api/v1/websites": {"status": 422, "json": {"errors": ["Name", "taken"]}}},
             ["Blog"], "Deployment failed: [Name taken]"),
            ({"GET /api/v1/websites/blog": {"status": 200, "json": {"path": "blog"}},
              "PUT /api/v1/websites/blog": {"status": 500}}, ["Blog"], "Update failed: <nil>"),
            ({"GET /api/v1/websites/blog": {"status": 401, "json": {"error": "bad token"}}},
             ["Blog", "--dry-run"], "could not look up website Blog: HTTP 401: bad token"),
            # No prompt: a JSON report leaves no room for one.
            ({}, [], "No website name: give it as an argument or with --name"),
        ]
        for routes, args, message in cases:
            with self.subTest(message=message):
                self.standin.set_routes(routes)
                before = self.config_text()
                self.assertEqual(self.deploy_json(*args, returncode=1, input="Typed\n"),
                                 {"error": message})
                self.assertEqual(self.config_text(), before)
        self.write_config(token="")
        self.assertEqual(self.deploy_json("Blog", returncode=1),
                         {"error": "Not logged in. Run 'tevra login' first."})
        self.write_config()
        for name in ("index.html", "css/main.css"):
            os.remove(os.path.join(self.work, name))
        self.assertEqual(self.deploy_json("Blog", returncode=1),
                         {"error": "No HTML, CSS, or JS files found in current directory"})
        # An error the framework would report on standard error lands in the document too.
        os.mkdir(os.path.join(self.work, ".tevraignore"))
        error = self.deploy_json("Blog", returncode=1)["error"]
        self.assertIn(".tevraignore", error)

    def test_no_progress_line_on_a_terminal(self):
        self.standin.set_routes({"POST /api/v1/websites": {
            "status": 201, "json": {"website": {"name": "Blog", "url": "/blog"}}}, "POST *": {}})
        self.write("big.js", os.urandom(8 << 20))
        status, screen, _ = self.tevra_on_terminal("deploy", "Blog", "--json")
        self.assertEqual(status, 0, screen)
        self.assertNotIn("Uploading", screen)
        self.assertEqual(json.loads(screen)["uploaded"], 3)

    def test_the_flag_is_in_help_and_completion(self):
        result = self.tevra("deploy", "--help")
        self.assertIn("      --json          Print only a JSON report of the deploy (or its "
                      "error)\n", self.out(result))
        result = self.tevra("__complete", "deploy", "--j")
        self.assertIn("--json\tPrint only a JSON report of the deploy (or its error)\n",
                      self.out(result))


class IgnoreFileTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config()
        for rel in ("index.html", "about.html", "drafts/post.html", "blog/drafts/old.html",
                    "build/app.js", "build/keep.js", "assets/img/a.png", "assets/img/b.svg",
                    "assets/css/site.css", ".tevra_dev_storage.json"):
            self.write(rel, "x")

    def uploaded(self):
        update = [r for r in self.standin.requests if r["method"] in ("POST", "PUT")][0]
        return re.findall(rb'filename="([^"]*)"', update["body"])

    def test_matching_files_are_left_out_and_removed_from_the_website(self):
        self.write(".tevraignore", "# drafts anywhere, the build folder, every image but one\n"
                   "drafts/\n/build/\n!build/keep.js\nassets/**/*.png\nassets/**/*.svg\n"
                   "!assets/img/b.svg\n!.tevra_dev_storage.json\n")
        record = {"name": "Site", "path": "site",
                  "file_list": ["index.html", "build/app.js", "drafts/post.html", "about.html"]}
        self.standin.set_routes({"GET /api/v1/websites/site": {"status": 200, "json": record},
                                 "PUT /api/v1/websites/site": {"status": 200, "json": {}},
                                 "DELETE *": {"status": 200}})
        result = self.tevra("deploy", "Site")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.uploaded(), [b"about.html", b"assets/css/site.css",
                                           b"assets/img/b.svg", b"index.html"])
        self.assertIn("Found 4 file(s) to upload\n", self.out(result))
        self.assertIn("  Removed: build/app.js\n  Removed: drafts/post.html\n"
                      "✓ Cleaned up 2 removed file(s)\n", self.out(result))

        dry = self.tevra("deploy", "Site", "--dry-run")
        self.assertIn("  + about.html (1 bytes, text/html; charset=utf-8)\n"
                      "  + assets/css/site.css (1 bytes, text/css; charset=utf-8)\n"
                      "  + assets/img/b.svg (1 bytes, image/svg+xml)\n"
                      "  + index.html (1 bytes, text/html; charset=utf-8)\n"
                      "  - build/app.js\n  - drafts/post.html\n", self.out(dry))

    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
    def test_an_unreadable_ignore_file_fails_the_command(self):
        os.mkdir(os.path.join(self.work, ".tevraignore"))
        result = self.tevra("deploy", "Site")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.out(result), "Scanning directory for files...\n")
        self.assertIn("Error: read .tevraignore: is a directory\n", result.stderr.decode())
        self.assertTrue(result.stderr.decode().endswith("\nread .tevraignore: is a directory\n"))
        os.rmdir(os.path.join(self.work, ".tevraignore"))

        self.write(".tevraignore", "build/\n")
        os.chmod(os.path.join(self.work, ".tevraignore"), 0o000)
        for path in (self.home, self.work, os.path.dirname(self.config_path)):
            shutil.chown(path, 65534, 65534)
        shutil.chown(self.config_path, 65534, 65534)
        result = self.tevra("deploy", "Site", "--dry-run", as_nobody=True)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.decode().endswith(
            "\nopen .tevraignore: permission denied\n"), result.stderr)
        self.assertEqual(self.standin.requests, [])

    def test_lines_built_to_make_matching_backtrack_end_quickly_and_match(self):
        deep = "a/b/c/d/e/f/g/h/i/j/"
        pages = [f"{deep}page-{i:02}.html" for i in range(1, 7)]
        for rel in pages + [deep + "keep.css", "a" * 60 + ".html"]:
            self.write(rel, "x")
        everything = sorted(pages + [deep + "keep.css", "a" * 60 + ".html", "about.html",
                                     "assets/css/site.css", "assets/img/a.png",
                                     "assets/img/b.svg", "blog/drafts/old.html", "build/app.js",
                                     "build/keep.js", "drafts/post.html", "index.html"])
        cases = [
            ("**/" * 30 + "*a*b", []),
            ("**/" * 30 + "page-0[1-3].html", pages[:3]),
            ("a/" + "**/" * 30 + "*.css", [deep + "keep.css"]),
            ("**/" * 30, [p for p in everything if "/" in p]),
            ("*a" * 30 + "*b\n" + "*a" * 30 + "*", ["a" * 60 + ".html"]),
            ("?*" * 40 + "x\n" + "[!z]*" * 50 + "l", ["a" * 60 + ".html"]),
        ]
        self.standin.set_routes({"GET *": {"status": 404, "json": {"error": "no"}}})
        for line, left_out in cases:
            with self.subTest(line=line):
                self.write(".tevraignore", line + "\n")
                # The limit only stops a hang; such lines used to take minutes.
                result = self.tevra("deploy", "--dry-run", "Site", timeout=20)
                self.assertEqual(result.returncode, 0, result.stderr)
                listed = re.findall(r"^  \+ (.*) \(\d+ bytes", self.out(result), re.M)
                self.assertEqual(listed, [p for p in everything if p not in left_out])


class LinkedFilesTest(PlatformCase):
    @runner_testlib.posix_only("Unix symbolic links, which Wine shows as what they lead to")
    def test_links_leading_outside_or_to_secrets_are_not_uploaded(self):
        self.write_config()
        outside = os.path.join(self.home, "id_rsa")
        with open(outside, "w") as f:
            f.write("PRIVATE KEY")
        self.write("index.html", "<p>")
        self.write(".env", "TOKEN=secret\n")
        self.write("real/site.css", "body{}")
        os.symlink(outside, os.path.join(self.work, "style.css"))
        os.symlink(os.path.relpath(outside, os.path.join(self.work, "real")),
                   os.path.join(self.work, "real", "up.css"))
        os.symlink(".env", os.path.join(self.work, "env.json"))
        os.symlink("real/site.css", os.path.join(self.work, "alias.css"))
        os.symlink("alias.css", os.path.join(self.work, "chain.css"))
        self.standin.set_routes({"POST /api/v1/websites": {"status": 201, "json": {}}})

        for args in (["deploy", "Blog", "--dry-run"], ["deploy", "Blog"]):
            result = self.tevra(*args)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(self.out(result).startswith(
                "Scanning directory for files...\n"
                "  Warning: Not uploading env.json: it links to .env\n"
                "  Warning: Not uploading real/up.css: it links outside the folder\n"
                "  Warning: Not uploading style.css: it links outside the folder\n"
                "Found 4 file(s) to upload\n"), self.out(result))
        [create] = [r for r in self.standin.requests if r["method"] == "POST"]
        self.assertEqual(re.findall(rb'filename="([^"]*)"', create["body"]),
                         [b"alias.css", b"chain.css", b"index.html", b"real/site.css"])
        self.assertNotIn(b"PRIVATE KEY", create["body"])
        self.assertNotIn(b"secret", create["body"])

    @runner_testlib.posix_only("Unix symbolic links, which Wine shows as what they lead to")
    def test_a_dangling_link_is_uploaded_and_fails_as_written(self):
        self.write_config()
        self.write("index.html", "<p>")
        os.symlink("missing.css", os.path.join(self.work, "gone.css"))
        self.standin.set_routes({"POST /api/v1/websites": {"status": 201, "json": {}}})
        result = self.tevra("deploy", "Blog")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Found 2 file(s) to upload\n", self.out(result))
        self.assertIn(f"✗ Deployment failed: open {self.work}/gone.css: no such file or "
                      "directory\n", self.out(result))


if __name__ == "__main__":
    unittest.main()
