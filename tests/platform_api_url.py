#!/usr/bin/env python3
"""End-to-end tests of TEVRA_API_URL: every command's platform requests go to
the variable's API base URL, and the variable never reaches the settings
file."""

import os
import unittest

from platform_testlib import PlatformCase, closed_port_url, header

LOGIN_OK = {"status": 200, "json": {"token": "new-token", "username": "Ann"}}
CREATED = {"status": 201, "json": {"website": {"name": "Blog", "url": "/blog"}}}


class ApiUrlFromEnvironmentTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write("index.html", "<h1>Hi</h1>")
        self.standin.set_routes({"POST /api/v1/auth/login": LOGIN_OK,
                                 "POST /api/v1/websites": CREATED,
                                 "GET /api/v1/websites": {"status": 200, "json": []}})

    def run_with(self, *args, api_url, token="ci-token", input=""):
        env = self.env()
        env["TEVRA_API_URL"] = api_url
        if token is not None:
            env["TEVRA_TOKEN"] = token
        return self.tevra(*args, env=env, input=input)

    def test_every_command_uses_it_without_a_settings_file(self):
        site = self.standin.base_url[:-len("/api/v1")]
        # (command, input, the lines it must print, the request it must send)
        cases = [
            (["deploy", "Blog"], "", f"  URL: {site}/blog\n", ("POST", "/api/v1/websites")),
            (["list"], "", "No websites found.\n", ("GET", "/api/v1/websites")),
            (["login"], "ann@example.com\npw\n", "✓ Login successful!\n",
             ("POST", "/api/v1/auth/login")),
        ]
        for args, input, shown, request in cases:
            with self.subTest(command=args[0]):
                if os.path.exists(self.config_path):
                    os.remove(self.config_path)
                self.standin.requests.clear()
                result = self.run_with(*args, api_url=self.standin.base_url, input=input)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(shown, self.out(result))
                self.assertIn(request, [(r["method"], r["path"]) for r in self.standin.requests])
                if os.path.exists(self.config_path):  # deploy and login write one
                    self.assertEqual(self.read_config()["api_url"], "")
                    self.assertNotIn(self.standin.base_url, self.config_text())

    def test_it_wins_over_the_settings_file_which_keeps_its_own(self):
        dead = closed_port_url()
        self.write_config(token="", api_url=dead, default="Blog")
        result = self.run_with("login", api_url=self.standin.base_url, token=None,
                               input="ann@example.com\npw\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read_config(), {"api_token": "new-token", "username": "Ann",
                                              "api_url": dead, "default_website_name": "Blog"})
        for args in (["deploy"], ["list"]):
            result = self.run_with(*args, api_url=self.standin.base_url, token=None)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(header(self.standin.requests[-1], "Authorization"),
                             "Bearer new-token")
        self.assertEqual(self.read_config()["api_url"], dead)

    def test_an_empty_variable_counts_as_unset(self):
        self.write_config(token="tok")
        result = self.run_with("list", api_url="", token=None)
        self.assertEqual((result.returncode, self.out(result)), (0, "No websites found.\n"))
        self.assertEqual(len(self.standin.requests), 1)

    def test_a_dry_run_against_it_reports_an_unreachable_platform(self):
        dead = closed_port_url()
        result = self.run_with("deploy", "Blog", "--dry-run", api_url=dead)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f'Error: could not look up website Blog: Get "{dead}/websites/blog"',
                      self.out(result))


if __name__ == "__main__":
    unittest.main()
