#!/usr/bin/env python3
"""`cmake --install` into a temporary DESTDIR: every file is in its place,
the completions are the binary's own, the manual page renders without
warnings and documents every command and flag, and the installed bash
completion completes in an interactive bash that loads bash-completion.

Usage: package_install.py <build dir> <project version> <path to cmake>
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_testlib as lib  # noqa: E402

BUILD_DIR = None
VERSION = None
CMAKE = None
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
# zsh and fish are tried over a bind mount of the install on /usr/local.
# The prompt the driven shells show, with whatever mode switches (bracketed
# paste) a shell writes after it.
PROMPT = r"READY> (\x1b\[[0-9;?]*[a-zA-Z])*"
SHELLS_IN_NAMESPACES = os.geteuid() == 0 and shutil.which("unshare") is not None


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.destdir = os.path.join(cls.tmp.name, "dest")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", "/usr/local"],
                       env=dict(os.environ, DESTDIR=cls.destdir), check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        cls.prefix = os.path.join(cls.destdir, "usr/local")
        cls.tevra = os.path.join(cls.prefix, "bin/tevra")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_files_in_place(self):
        for rel in lib.installed_files("/usr/local") + ["share/man/man1/tevra.1",
                                                         "share/doc/tevra/changelog"]:
            path = os.path.join(self.prefix, rel)
            self.assertTrue(os.path.isfile(path), rel)
            self.assertGreater(os.path.getsize(path), 0, rel)
        self.assertTrue(os.access(self.tevra, os.X_OK))
        # Nothing lands outside the prefix.
        self.assertEqual(os.listdir(self.destdir), ["usr"])
        self.assertEqual(os.listdir(os.path.join(self.destdir, "usr")), ["local"])
        with open(os.path.join(SOURCE_DIR, "README.md"), "rb") as f:
            readme = f.read()
        with open(os.path.join(self.prefix, "share/doc/tevra/README.md"), "rb") as f:
            self.assertEqual(f.read(), readme)

    def test_version_is_the_projects(self):
        out = subprocess.run([self.tevra, "version"], capture_output=True, text=True,
                             check=True, timeout=30).stdout
        self.assertEqual(out, f"tevra-cli version {VERSION}\n")

    def test_completions_are_the_binarys_own(self):
        for rel, shell in lib.completions("/usr/local").items():
            want = subprocess.run([self.tevra, "completion", shell], capture_output=True,
                                  check=True, timeout=30).stdout
            with open(os.path.join(self.prefix, rel), "rb") as f:
                self.assertEqual(f.read(), want, rel)

    def test_man_page_documents_the_command_table(self):
        page = os.path.join(self.prefix, "share/man/man1/tevra.1")
        self.assertEqual(lib.man_page_problems(page, self.tevra), [])
        _, text, _ = lib.render_man_page(page, 80)
        self.assertIn(f"tevra {VERSION}", text)

    @unittest.skipUnless(os.path.exists(BASH_COMPLETION), "bash-completion is not installed")
    def test_bash_completes_in_an_interactive_shell(self):
        # bash-completion finds the file on demand under XDG_DATA_DIRS, as it
        # finds /usr/local/share/bash-completion/completions/tevra normally.
        home = os.path.join(self.tmp.name, "home")
        os.makedirs(home, exist_ok=True)
        env = {
            "HOME": home,
            "PATH": os.path.join(self.prefix, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "XDG_DATA_DIRS": os.path.join(self.prefix, "share"),
            "TERM": "dumb",
            "INPUTRC": "/dev/null",
            "PS1": "READY> ",
            "LC_ALL": "C.UTF-8",
        }
        shell = InteractiveShell([shutil.which("bash"), "--norc", "--noprofile", "-i"], env,
                                 cwd=home)
        self.addCleanup(shell.close)
        shell.run(f"source {BASH_COMPLETION}")
        self.assertIn("tevra deploy ", shell.complete("tevra de"))
        self.assertIn("tevra serve --port ", shell.complete("tevra serve --por"))
        # Two tabs list the choices; unrelated commands are not among them.
        listing = shell.complete("tevra li", tabs=2)
        self.assertRegex(listing, r"\blink\b")
        self.assertRegex(listing, r"\blist\b")
        self.assertNotRegex(listing, r"\bdeploy\b")

    def shell_over_usr_local(self, shell, env, startup):
        """`shell` run interactively in a mount namespace where the install
        is /usr/local itself, so the shell finds the completion exactly where
        a real `--prefix /usr/local` install puts it, by its own defaults."""
        home = os.path.join(self.tmp.name, shell + "-home")
        rc, text = startup
        os.makedirs(os.path.dirname(os.path.join(home, rc)), exist_ok=True)
        with open(os.path.join(home, rc), "w") as f:
            f.write(text)
        env = dict({"HOME": home, "PATH": "/usr/local/bin:/usr/bin:/bin", "TERM": "dumb",
                    "LC_ALL": "C.UTF-8"}, **env)
        script = 'mount --bind "$1" /usr/local && exec "$2" -i'
        argv = [shutil.which("unshare"), "--mount", "--propagation", "private", "sh", "-c",
                script, "sh", self.prefix, shutil.which(shell)]
        return InteractiveShell(argv, env, cwd=home), home

    @unittest.skipUnless(SHELLS_IN_NAMESPACES and shutil.which("zsh"),
                         "needs zsh, and root to mount in a namespace")
    def test_zsh_finds_the_completion_where_it_looks(self):
        # Debian's zsh with the usual start-up file: compinit searches the
        # default fpath, which holds /usr/local/share/zsh/site-functions.
        shell, home = self.shell_over_usr_local("zsh", {}, (
            ".zshrc", "autoload -Uz compinit && compinit -u\nPS1='READY> '\n"))
        self.addCleanup(shell.close)
        shell.run("autoload +X _tevra; whence -v _tevra")
        self.assertIn("/usr/local/" + lib.zsh_completion("/usr/local"), shell.output)
        self.assertIn("tevra deploy ", shell.complete("tevra de"))
        self.assertIn("--port", shell.complete("tevra serve --po"))

    @unittest.skipUnless(SHELLS_IN_NAMESPACES and shutil.which("fish"),
                         "needs fish, and root to mount in a namespace")
    def test_fish_finds_the_completion_where_it_looks(self):
        # fish reads vendor_completions.d under each folder of XDG_DATA_DIRS;
        # this is the XDG default that desktop sessions set. Without the
        # variable, Debian's fish looks only under /usr/share.
        shell, home = self.shell_over_usr_local(
            "fish", {"XDG_DATA_DIRS": "/usr/local/share:/usr/share"},
            (".config/fish/config.fish",
             "set -g fish_greeting\nfunction fish_prompt; echo -n 'READY> '; end\n"))
        self.addCleanup(shell.close)
        shell.run("complete -C 'tevra de'")
        self.assertIn("deploy\tDeploy the current directory", shell.output)
        self.assertIn("tevra deploy ", shell.complete("tevra de"))


class InteractiveShell:
    """An interactive shell (`argv`) on a pseudo-terminal, driven as a person
    at the keyboard. Its prompt must be "READY> "."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        self.output = ""
        self.read_until(PROMPT)

    def read_until(self, pattern, deadline_seconds=30):
        deadline = time.monotonic() + deadline_seconds
        while not re.search(pattern, self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {pattern!r} from the shell; it wrote {self.output!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096).decode("utf-8", "replace")
                except OSError:
                    raise AssertionError(f"the shell ended; it wrote {self.output!r}")
        return self.output

    def run(self, line):
        self.output = ""
        os.write(self.fd, (line + "\n").encode())
        # The prompt after the line's end: a shell may redraw the prompt it
        # showed before the line was taken.
        self.read_until(r"\n[\s\S]*" + PROMPT + "$")

    def complete(self, typed, tabs=1):
        """What the terminal shows after typing `typed` and pressing tab;
        the line is cleared afterwards."""
        self.output = ""
        os.write(self.fd, typed.encode())
        self.read_until(re.escape(typed))
        marker = "<<done>>"
        os.write(self.fd, b"\t" * tabs)
        # A character typed after the tabs shows once completion is over.
        os.write(self.fd, marker.encode())
        shown = self.read_until(re.escape(marker))
        os.write(self.fd, b"\x15")  # ^U: drop the line
        self.run("")
        return shown.replace("\r", "")

    def close(self):
        try:
            os.write(self.fd, b"exit\n")
        except OSError:
            pass
        try:
            os.waitpid(self.pid, 0)
        finally:
            os.close(self.fd)


if __name__ == "__main__":
    BUILD_DIR, VERSION, CMAKE = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
