#!/usr/bin/env python3
"""End-to-end checks that only the Windows build has: the notice shown when
the file manager starts the tool (a double click), roots given with a
drive, the MIME table that takes the registry's content types
(HKEY_CLASSES_ROOT\\.<ext>, "Content Type"), added with `reg add` as an
installer adds them, between the built-in types and the tool's own eight,
and a preview session with the mock and live reload.

usage: windows_e2e.py TEVRA_BINARY (tevra.exe, run through TEVRA_RUNNER);
TEVRA_EXPLORER_LAUNCHER names the built tests/windows/explorer_launcher.c."""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

import runner_testlib
import serve_testlib
from serve_testlib import MOCK_PORT, ServeTest
from websocket_testlib import WebSocket

PAGE = "<html><head><title>t</title></head><body>home</body></html>"
NOTICE = "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"


def windows_path(path):
    """This machine's absolute `path` as tevra.exe under Wine names it."""
    return serve_testlib.shown_path(path)


@runner_testlib.windows_only("the double-click notice exists on Windows only")
class DoubleClickTest(unittest.TestCase):
    def setUp(self):
        self.launcher = os.environ.get("TEVRA_EXPLORER_LAUNCHER", "")
        self.assertTrue(os.path.isfile(self.launcher),
                        "build the explorer_launcher target: " + self.launcher)
        self.home = tempfile.mkdtemp(prefix="tevra-win-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def launch(self, launcher):
        """Runs `tevra version` as the child of `launcher`."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home}
        return subprocess.run(
            runner_testlib.command(launcher, windows_path(serve_testlib.BINARY), "version"),
            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def test_started_by_the_file_manager_it_shows_the_notice_and_runs_nothing(self):
        run = self.launch(self.launcher)
        self.assertEqual((run.returncode, run.stdout, run.stderr.decode()), (1, b"", NOTICE))

    def test_any_other_parent_runs_the_command(self):
        other = os.path.join(self.home, "files.exe")
        shutil.copy(self.launcher, other)
        run = self.launch(other)
        self.assertEqual((run.returncode, run.stdout, run.stderr),
                         (0, b"tevra-cli version 0.1.0\n", b""))


@runner_testlib.windows_only("drives and backslashes are Windows' own")
class DriveRootTest(ServeTest):
    def banner_root(self, root, cwd):
        srv = self.serve(root=root, cwd=cwd)
        res, body = self.request(srv, "GET", "/")
        self.assertEqual(res.status, 200)
        self.assertIn(b"window.TEVRA_CONFIG", body)
        self.assertEqual(srv.stop(), 0)
        return [line for line in srv.stdout.splitlines() if line.startswith("  Root:    ")]

    def test_roots_with_a_drive_without_one_and_relative(self):
        self.write("index.html", PAGE)
        shown = "  Root:    " + windows_path(self.root)
        windows_root = windows_path(self.root)
        drive_less = windows_root[len("Z:"):]
        for given in [windows_root, windows_root.replace("\\", "/") + "/",
                      windows_root + "\\.\\sub\\..", drive_less, "..\\site"]:
            with self.subTest(root=given):
                self.assertEqual(self.banner_root(given, self.work), [shown])

    def test_root_on_the_profile_drive(self):
        # The test's HOME is the Windows profile folder, C:\\users\\<user>.
        profile = "C:\\users\\" + pwd.getpwuid(os.getuid()).pw_name
        site = os.path.join(self.work, "site")
        os.makedirs(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(PAGE)
        self.assertEqual(self.banner_root(profile + "\\site", self.work),
                         ["  Root:    " + profile + "\\site"])


@runner_testlib.windows_only("the registry's content types exist on Windows only")
class RegistryContentTypesTest(ServeTest):
    def reg(self, *args):
        # Serve runs with its working folder as HOME, which picks its Wine
        # prefix: the registry edited here is the one serve reads.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.work}
        return subprocess.run(runner_testlib.command("reg", *args), env=env,
                              capture_output=True, timeout=120)

    def test_registry_types_sit_between_built_ins_and_overrides(self):
        registered = [(".tvx", "text/x-tevra"), (".tvb", "application/x-tevra"),
                      (".css", "application/x-not-css"), (".js", "text/plain")]
        for ext, content_type in registered:
            r = self.reg("add", "HKCR\\" + ext, "/v", "Content Type", "/d", content_type, "/f")
            self.assertEqual(r.returncode, 0, r.stderr)
        for name in ("a.tvx", "b.tvb", "main.css", "app.js"):
            self.write(name, "x")
        srv = self.serve()
        want = {
            # A text type without a charset is served as UTF-8.
            "/a.tvx": "text/x-tevra; charset=utf-8",
            "/b.tvb": "application/x-tevra",
            # The registry overrides a built-in type...
            "/main.css": "application/x-not-css",
            # ...and the tool's own registrations override the registry.
            "/app.js": "application/javascript",
        }
        for target, content_type in want.items():
            res, _ = self.request(srv, "GET", target)
            self.assertEqual((res.status, res.getheader("Content-Type")), (200, content_type),
                             target)


@runner_testlib.windows_only("the session of the Windows build under Wine")
class PreviewSessionTest(ServeTest):
    def test_mock_page_and_live_reload_on_a_rename_save(self):
        self.write("index.html", PAGE)
        self.write("main.css", "body{}")
        srv = self.serve("--watch", root=windows_path(self.root))
        res, body = self.request(srv, "GET", "/")
        self.assertEqual(res.status, 200)
        self.assertIn(b"apiUrl: 'http://127.0.0.1:3000/api/v1'", body)
        self.assertIn(b"/__tevra/live", body)
        entry = "/api/v1/websites/w/tables/notes/data/k"
        res, _ = self.request(srv, "POST", entry, body='{"value":"kept"}', port=MOCK_PORT,
                              headers={"Content-Type": "application/json"})
        self.assertEqual(res.status, 201)
        res, body = self.request(srv, "GET", entry, port=MOCK_PORT)
        self.assertEqual((res.status, json.loads(body)["value"]), (200, "kept"))

        ws = WebSocket("ws://127.0.0.1:%d/__tevra/live" % srv.port,
                       {"Origin": "http://127.0.0.1:%d" % srv.port})
        self.addCleanup(ws.close)
        self.assertEqual(ws.status, 101, ws.head)
        # Saved as editors save: a new file renamed over the old one.
        for name, text, message in [("main.css", "body{color:red}", "css"),
                                    ("index.html", PAGE + "<!-- edited -->", "reload")]:
            with self.subTest(name=name):
                tmp = self.write(name + ".tmp.4242", text)
                os.replace(tmp, os.path.join(self.root, name))
                self.assertEqual(ws.recv(), message)
        res, body = self.request(srv, "GET", "/")
        self.assertIn(b"<!-- edited -->", body)
        self.assertEqual(srv.stop(), 0)
        with open(os.path.join(self.work, ".tevra_dev_storage.json")) as f:
            self.assertEqual(json.load(f)["tables"]["notes"]["k"], "kept")


if __name__ == "__main__":
    serve_testlib.main()
