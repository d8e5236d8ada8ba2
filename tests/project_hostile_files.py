"""The project files that steer the tool (.env, .tevra, .tevraignore, the
mock's storage file) as a downloaded folder may hold them: links that lead
out of the folder, a FIFO, a link to /dev/zero, a folder, an oversized file.
`deploy --dry-run` and `serve` must neither hang nor read them: each counts
as absent, with one warning line that says why, while links that stay
inside the folder keep working. Every run has a time limit, so a FIFO that
would stall the tool fails the test instead of hanging the suite."""

import http.client
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mockapi_testlib  # noqa: E402
import runner_testlib  # noqa: E402
import serve_testlib  # noqa: E402
from platform_testlib import TEVRA, PlatformCase  # noqa: E402
from runner_testlib import windows_only  # noqa: E402

serve_testlib.BINARY = TEVRA

# What the folder around the project holds, which the project must not reach.
OUTER = {
    ".env": "TMDB_URL=https://outer.example\nTMDB_TOKEN=outer-secret\n",
    ".tevra": "outer-site",
    ".tevraignore": "*.html\n",
}
# What a link that stays inside the folder leads to (kept/<name>).
INNER = {
    ".env": "TMDB_URL=https://inner.example\nTMDB_TOKEN=inner-token\n",
    ".tevra": "inner-site",
    ".tevraignore": "extra.html\n",
}
CAPS = {".env": 1 << 20, ".tevra": 4 << 10, ".tevraignore": 1 << 20}
CAP_TEXT = {".env": "1 MiB", ".tevra": "4 KiB", ".tevraignore": "1 MiB"}
PAGE = b"<html><head></head><body>hi</body></html>"
EXTRA = b"<p>extra</p>"


def link_outside(case, path, name):
    os.symlink(os.path.join(case.outer, name), path)


def absolute_link_outside(case, path, name):
    # Through a link inside the folder that goes on outside.
    os.symlink(os.path.join(case.outer, name), os.path.join(case.work, "kept", "out"))
    os.symlink(os.path.join("kept", "out"), path)


def link_to_dev_zero(case, path, name):
    os.symlink("/dev/zero", path)


def fifo(case, path, name):
    os.mkfifo(path)


def oversized(case, path, name):
    with open(path, "wb") as f:
        f.write(b"#" * (CAPS[name] + 1))


def link_inside(case, path, name):
    os.symlink(os.path.join("kept", name), path)


def absolute_link_inside(case, path, name):
    os.symlink(os.path.join(case.work, "kept", name), path)


# (label, how the file is made, the reason printed; None: read as usual)
HOSTILE = [
    ("link outside", link_outside, "it links outside the folder"),
    ("link inside that leads outside", absolute_link_outside, "it links outside the folder"),
    ("link to /dev/zero", link_to_dev_zero, "it links outside the folder"),
    ("FIFO", fifo, "not a regular file"),
    ("oversized", oversized, "larger than {cap}"),
    ("relative link inside", link_inside, None),
    ("absolute link inside", absolute_link_inside, None),
]


def warning(name, reason):
    return "  Warning: Not reading %s: %s\n" % (name, reason)


def dry_run(site="fallback", before_scan="", after_scan="", after_found="", extra=True,
            seeded=False):
    """The whole output of `deploy --dry-run` for the test project."""
    files = [("index.html", len(PAGE))] + ([("extra.html", len(EXTRA))] if extra else [])
    files.sort()
    out = before_scan + "Scanning directory for files...\n" + after_scan
    out += "Found %d file(s) to upload\n" % len(files) + after_found
    out += "Dry run: would create website: %s\n" % site
    for name, size in files:
        out += "  + %s (%d bytes, text/html; charset=utf-8)\n" % (name, size)
    if seeded:
        out += "  ~ tmdb_config/token\n  ~ tmdb_config/url\n"
    out += "Dry run: %d file(s), %d bytes; nothing was changed.\n" % (
        len(files), sum(size for _, size in files))
    return out


class HostileProjectFiles(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config(default="fallback")
        self.write("index.html", PAGE)
        self.write("extra.html", EXTRA)
        for name, text in INNER.items():
            self.write(os.path.join("kept", name), text)
        self.outer = os.path.join(self.home, "outer")
        os.makedirs(self.outer)
        for name, text in OUTER.items():
            with open(os.path.join(self.outer, name), "w") as f:
                f.write(text)

    def reset(self, name):
        for path in (os.path.join(self.work, name), os.path.join(self.work, "kept", "out")):
            if os.path.lexists(path):
                if os.path.isdir(path) and not os.path.islink(path):
                    os.rmdir(path)
                else:
                    os.unlink(path)

    def deploy(self):
        # A FIFO read the blocking way would never return: the limit turns
        # that into a failure. Under Wine the first run in a fresh HOME also
        # starts Wine's server, which takes seconds more on a busy machine.
        result = subprocess.run(runner_testlib.command(TEVRA, "deploy", "--dry-run"),
                                cwd=self.work, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60 if runner_testlib.WINDOWS else 15)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def expected_dry_run(self, name, reason):
        read = reason is None
        line = "" if read else warning(name, reason.format(cap=CAP_TEXT[name]))
        if name == ".tevra":
            return dry_run(site="inner-site" if read else "fallback", before_scan=line)
        if name == ".tevraignore":
            return dry_run(after_scan=line, extra=not read)
        return dry_run(after_found=line, seeded=read)

    def test_deploy_dry_run_reads_only_files_that_keep_to_the_rule(self):
        self.assertEqual(self.deploy(), (0, dry_run(), ""))
        for name in (".env", ".tevra", ".tevraignore"):
            for label, make, reason in HOSTILE:
                with self.subTest(name=name, case=label):
                    self.reset(name)
                    make(self, os.path.join(self.work, name), name)
                    self.assertEqual(self.deploy(), (0, self.expected_dry_run(name, reason), ""))
            self.reset(name)
        # Nothing of the outer project was touched on the way.
        for name, text in OUTER.items():
            with open(os.path.join(self.outer, name)) as f:
                self.assertEqual(f.read(), text)
        self.assertEqual([r["method"] for r in self.standin.requests], ["GET"] * 22)

    @windows_only("Windows opens these names as devices or as other files")
    def test_deploy_leaves_out_names_windows_reads_as_something_else(self):
        for name in ["aux.html", "CON.css", "nul.js", "com1.html", "lpt9.png", "page.html.",
                     "page.html ", "sub/prn.html"]:
            self.write(name, b"<p>not this</p>")
        self.assertEqual(self.deploy(), (0, dry_run(), ""))

    def test_folders_keep_their_old_answers(self):
        # A folder named .env reads as no .env; one named .tevraignore is the
        # read error it always was; one named .tevra gives no name.
        os.mkdir(os.path.join(self.work, ".env"))
        os.mkdir(os.path.join(self.work, ".tevra"))
        self.assertEqual(self.deploy(), (0, dry_run(), ""))
        os.mkdir(os.path.join(self.work, ".tevraignore"))
        code, out, err = self.deploy()
        self.assertEqual((code, out), (1, "Scanning directory for files...\n"))
        self.assertIn("Error: read .tevraignore: is a directory\n", err)

    @runner_testlib.posix_only("FIFOs exist on POSIX only")
    def test_settings_file_that_is_no_file_is_not_logged_in(self):
        os.unlink(self.config_path)
        for make in (os.mkfifo, lambda p: os.symlink("/dev/zero", p)):
            make(self.config_path)
            self.assertEqual(self.deploy(),
                             (1, "Error: Not logged in. Run 'tevra login' first.\n", ""))
            os.unlink(self.config_path)
        with open(self.config_path, "w") as f:
            f.write("[" * 100000)
        self.assertEqual(self.deploy(), (1, "Error: Not logged in. Run 'tevra login' first.\n", ""))

    @runner_testlib.posix_only("Unix symbolic links, which Wine shows as what they lead to")
    def test_link_and_unlink_leave_a_link_file_that_leads_outside(self):
        link = os.path.join(self.work, ".tevra")
        os.symlink(os.path.join(self.outer, ".tevra"), link)
        run = lambda *args: subprocess.run(runner_testlib.command(TEVRA, *args), cwd=self.work,
                                           env=self.env(), stdin=subprocess.DEVNULL,
                                           capture_output=True, text=True, timeout=20)
        result = run("unlink")
        self.assertEqual((result.returncode, result.stdout),
                         (0, warning(".tevra", "it links outside the folder") +
                          "No linked website found in this directory.\n"))
        result = run("link", "mine")
        self.assertEqual(result.returncode, 1)
        self.assertIn("open .tevra: it links outside the folder\n", result.stderr)
        self.assertTrue(os.path.islink(link))
        with open(os.path.join(self.outer, ".tevra")) as f:
            self.assertEqual(f.read(), OUTER[".tevra"])

    # serve ---------------------------------------------------------------

    def serve(self):
        server = serve_testlib.Serve(self.work, self.work, serve_testlib.free_port())
        self.addCleanup(lambda: server.proc.poll() is None and server.proc.kill())
        self.assertTrue(server.up, "serve did not start:\n" + server.stdout + server.stderr)
        return server

    def page(self, server):
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        conn.request("GET", "/")
        res = conn.getresponse()
        body = res.read().decode()
        conn.close()
        self.assertEqual(res.status, 200)
        return body

    def test_serve_reads_only_an_env_file_that_keeps_to_the_rule(self):
        for label, make, reason in HOSTILE:
            with self.subTest(case=label):
                self.reset(".env")
                make(self, os.path.join(self.work, ".env"), ".env")
                server = self.serve()
                page = self.page(server)
                self.assertEqual(server.stop(), 0)
                out = server.stdout
                self.assertNotIn("outer", page + out)
                if reason is None:
                    self.assertIn("window.TMDB_TOKEN = 'inner-token'", page)
                    self.assertIn("  Loaded .env file with 2 variables\n", out)
                    self.assertIn("  Env:     .env (2 variables loaded)\n", out)
                    self.assertNotIn("Warning", out)
                else:
                    self.assertIn("// window.TMDB_TOKEN = ''", page)
                    self.assertTrue(out.startswith(
                        warning(".env", reason.format(cap="1 MiB")) + "  Mock API Server\n"),
                        out)
                    self.assertEqual(out.count("Warning"), 1)
                    self.assertNotIn("Env:", out)
                    self.assertNotIn("Seeded", out)

    @runner_testlib.posix_only("FIFOs exist on POSIX only")
    def test_serve_leaves_a_storage_file_that_is_no_regular_file(self):
        storage = os.path.join(self.work, ".tevra_dev_storage.json")
        def sparse(path):
            # Refused by its size before a byte is read.
            with open(path, "wb") as f:
                f.truncate((256 << 20) + 1)

        cases = [("FIFO", os.mkfifo, "not a regular file"),
                 ("oversized", sparse, "larger than 256 MiB")]
        for label, make, reason in cases:
            with self.subTest(case=label):
                for path in (storage, storage + ".corrupt"):
                    if os.path.lexists(path):
                        os.unlink(path)
                make(storage)
                server = self.serve()
                status, _, _ = mockapi_testlib.request(
                    "POST", "/api/v1/websites/x/tables/t/data/k", {"value": 1})
                self.assertEqual(status, 201)
                self.assertEqual(server.stop(), 0)
                self.assertIn(warning(".tevra_dev_storage.json", reason), server.stdout)
                self.assertTrue(os.path.isfile(storage) and not os.path.islink(storage))
                self.assertLess(os.path.getsize(storage), 4096)
                if label == "oversized":
                    # Kept aside whole, as an undecodable file is.
                    self.assertEqual(os.path.getsize(storage + ".corrupt"), (256 << 20) + 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
