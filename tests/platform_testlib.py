"""Shared pieces of the platform end-to-end tests: a fresh home folder and
project folder per test, the stand-in platform on 127.0.0.1, and running the
built tevra binary against it."""

import json
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_testlib import StandIn  # noqa: E402
import runner_testlib  # noqa: E402

TEVRA = os.environ.get("TEVRA_BINARY", "tevra")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def closed_port_url():
    """An API base URL on 127.0.0.1 at a port nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"http://127.0.0.1:{port}/api/v1"


def header(request, name):
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def header_names(request):
    return sorted(key for key, _ in request["headers"])


class PlatformCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tevra-home-")
        self.work = tempfile.mkdtemp(prefix="tevra-work-")
        self.standin = StandIn().start()
        self.addCleanup(self.standin.stop)
        self.addCleanup(shutil.rmtree, self.home, True)
        self.addCleanup(shutil.rmtree, self.work, True)

    # Settings -----------------------------------------------------------

    @property
    def config_path(self):
        return os.path.join(self.home, ".tevra", "config")

    def write_config(self, token="tok", username="ann", api_url=None, default=""):
        os.makedirs(os.path.dirname(self.config_path), exist_ok=True)
        api_url = self.standin.base_url if api_url is None else api_url
        with open(self.config_path, "w") as f:
            for key, value in (("api_token", token), ("username", username),
                               ("api_url", api_url), ("default_website_name", default)):
                f.write(f"{key}: {json.dumps(value)}\n")

    def config_text(self):
        with open(self.config_path) as f:
            return f.read()

    def read_config(self):
        values = {}
        with open(self.config_path) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition(": ")
                value = value.strip()
                if value.startswith('"'):
                    value = json.loads(value)
                elif value.startswith("'"):
                    value = value[1:-1].replace("''", "'")
                values[key] = value
        return values

    # Project folder -----------------------------------------------------

    def write(self, rel, content):
        path = os.path.join(self.work, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path

    # Running ------------------------------------------------------------

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy",
                                    "tevra_token", "tevra_api_url")}
        env["HOME"] = self.home
        return env

    def tevra(self, *args, input="", as_nobody=False, env=None, timeout=120):
        cmd = runner_testlib.command(TEVRA, *args)
        if as_nobody:
            cmd = NOBODY + cmd
        return subprocess.run(cmd, input=input.encode(), capture_output=True, cwd=self.work,
                              env=env or self.env(), timeout=timeout)

    def out(self, result):
        return result.stdout.decode()

    def tevra_on_terminal(self, *args, keystrokes=(), stdout_terminal=True):
        """Runs tevra with a pseudo-terminal as its controlling terminal and
        standard input. `keystrokes` is a list of (text to wait for in the
        output, bytes to type[, True to also wait until echo is off]), so
        nothing is typed before the program is ready for it. Returns (exit status or -signal, everything
        the terminal showed, the termios lflag of the terminal afterwards)."""
        import termios
        master, slave = pty.openpty()
        try:
            proc = subprocess.Popen(
                runner_testlib.command(TEVRA, *args), stdin=slave,
                stdout=slave if stdout_terminal else subprocess.PIPE,
                stderr=slave, cwd=self.work, env=self.env(), start_new_session=True,
                preexec_fn=lambda: __import__("fcntl").ioctl(0, termios.TIOCSCTTY, 0))
            seen = b""
            pending = list(keystrokes)
            deadline = time.time() + 60
            while time.time() < deadline:
                if pending and pending[0][0].encode() in seen:
                    wait_echo_off = len(pending[0]) > 2 and pending[0][2]
                    if not wait_echo_off or not termios.tcgetattr(slave)[3] & termios.ECHO:
                        os.write(master, pending.pop(0)[1])
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:
                        chunk = b""
                    seen += chunk
                elif proc.poll() is not None and not pending:
                    break
            proc.wait(timeout=10)
            if not stdout_terminal:
                seen += proc.stdout.read()
            lflag = termios.tcgetattr(slave)[3]
            return (proc.returncode,
                    runner_testlib.terminal_output(seen.decode(errors="replace")), lflag)
        finally:
            os.close(master)
            os.close(slave)
