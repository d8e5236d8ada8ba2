"""Shared helpers for the project-folder end-to-end tests: each test gets a
fresh home folder and a fresh working folder, and runs the built binary in
them with standard input piped."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import runner_testlib

BINARY = None


def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: %s TEVRA_BINARY [unittest args]" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


class ProjectTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tevra-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_tevra(self, *args, stdin="", cwd=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LANG": "C.UTF-8"}
        return subprocess.run(runner_testlib.command(BINARY, *args), input=stdin.encode(),
                              capture_output=True, cwd=cwd or self.work, env=env, timeout=60)

    def log_in(self, token="tok-123"):
        os.makedirs(os.path.join(self.home, ".tevra"), exist_ok=True)
        with open(os.path.join(self.home, ".tevra", "config"), "w") as f:
            f.write("api_token: %s\nusername: ada\napi_url: \"\"\n"
                    "default_website_name: \"\"\n" % token)

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read().decode()

    def write(self, name, text, mode=None):
        with open(self.path(name), "w") as f:
            f.write(text)
        if mode is not None:
            os.chmod(self.path(name), mode)

    def mode(self, name):
        return stat.S_IMODE(os.stat(self.path(name)).st_mode)

    def assertOutput(self, result, stdout, status=0):
        self.assertEqual(result.stdout.decode(), stdout, result.stderr.decode())
        self.assertEqual(result.returncode, status, result.stderr.decode())
