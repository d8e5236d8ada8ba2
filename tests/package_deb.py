#!/usr/bin/env python3
"""The Debian package built by CPack from the build tree: its control fields
(version, dependencies found from the binary's libraries, recommends,
maintainer, description), its files under /usr with the manual page and
changelog compressed and the binary stripped, and lintian's verdict.

Usage: package_deb.py <build dir> <project version> <path to cmake>
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_testlib as lib  # noqa: E402

BUILD_DIR = None
VERSION = None
CMAKE = None


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=True, timeout=300,
                          stdin=subprocess.DEVNULL, **kwargs).stdout


def package_of(path):
    """The installed package that holds `path`, looked up under each name it
    has with /usr merged or not; None when no package does."""
    real = os.path.realpath(path)
    names = {path, real}
    for name in list(names):
        names.add(name[4:] if name.startswith("/usr/") else "/usr" + name)
    for name in sorted(names):
        p = subprocess.run(["dpkg", "-S", name], capture_output=True, text=True, timeout=60)
        if p.returncode == 0:
            return p.stdout.split(":")[0]
    return None


class DebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        out = os.path.join(cls.tmp.name, "out")
        run(os.path.join(os.path.dirname(CMAKE), "cpack"), "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
            "-B", out)
        arch = run("dpkg", "--print-architecture").strip()
        cls.deb = os.path.join(out, f"tevra_{VERSION}_{arch}.deb")
        cls.arch = arch
        cls.root = os.path.join(cls.tmp.name, "root")
        if os.path.exists(cls.deb):
            run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.assertTrue(os.path.isfile(self.deb), f"{self.deb} not built: {os.listdir(os.path.dirname(self.deb))}")

    def control(self):
        fields = {}
        name = None
        for line in run("dpkg-deb", "--field", self.deb).splitlines():
            if line.startswith(" ") and name:
                fields[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        return fields

    def test_control_fields(self):
        fields = self.control()
        self.assertEqual(fields["Package"], "tevra")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], self.arch)
        self.assertEqual(fields["Recommends"], "bash-completion")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[a-z]+>$")
        synopsis, _, extended = fields["Description"].partition("\n")
        self.assertTrue(synopsis)
        self.assertTrue(extended.strip(), "no extended description")
        # --info shows the same control file.
        info = run("dpkg-deb", "--info", self.deb)
        self.assertIn(f" Version: {VERSION}\n", info)
        self.assertIn(" Recommends: bash-completion\n", info)

    def test_depends_on_the_packages_of_the_binarys_libraries(self):
        depends = {re.match(r"[\w.+-]+", d.strip()).group(0)
                   for d in self.control()["Depends"].split(",")}
        binary = os.path.join(self.root, "usr/bin/tevra")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]",
                            run("readelf", "-d", binary))
        self.assertTrue(needed)
        cache = run("ldconfig", "-p").splitlines()
        for lib_name in needed:
            path = next((line.split()[-1] for line in cache
                         if line.strip().startswith(lib_name + " ")), None)
            self.assertIsNotNone(path, lib_name)
            owner = package_of(path)
            self.assertIsNotNone(owner, path)
            self.assertIn(owner, depends, f"{lib_name} comes from {owner}")

    def test_files_under_usr(self):
        listing = run("dpkg-deb", "--contents", self.deb)
        entries = {}
        for line in listing.splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path.split(" -> ")[0].rstrip("/")] = (mode, owner)
        expected = ["./usr/" + rel for rel in lib.installed_files("/usr")] + [
            "./usr/share/man/man1/tevra.1.gz", "./usr/share/doc/tevra/changelog.gz"]
        for path in expected:
            self.assertIn(path, entries, listing)
            mode, owner = entries[path]
            self.assertEqual(owner, "root/root", path)
            self.assertEqual(mode, "-rwxr-xr-x" if path.endswith("/bin/tevra") else "-rw-r--r--",
                             path)
        for path, (mode, owner) in entries.items():
            self.assertTrue(path in (".", "./usr") or path.startswith("./usr/"), path)
            self.assertNotIn("/usr/local", path)
            if mode.startswith("d"):
                self.assertEqual((mode, owner), ("drwxr-xr-x", "root/root"), path)
        self.assertNotIn("./usr/share/man/man1/tevra.1", entries)
        self.assertNotIn("./usr/share/doc/tevra/changelog", entries)

    def test_binary_is_stripped_and_runs(self):
        binary = os.path.join(self.root, "usr/bin/tevra")
        self.assertRegex(run("file", "-b", binary).strip(), r", stripped$")
        self.assertEqual(run(binary, "version"), f"tevra-cli version {VERSION}\n")

    def test_compressed_docs(self):
        page = os.path.join(self.root, "usr/share/man/man1/tevra.1.gz")
        self.assertEqual(lib.man_page_problems(page, os.path.join(self.root, "usr/bin/tevra")), [])
        with gzip.open(os.path.join(self.root, "usr/share/doc/tevra/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"tevra ({VERSION}) "))

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_errors(self):
        p = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True,
                           text=True, timeout=300, stdin=subprocess.DEVNULL)
        errors = [line for line in p.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual((p.returncode, errors), (0, []), p.stdout + p.stderr)


if __name__ == "__main__":
    BUILD_DIR, VERSION, CMAKE = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
