#!/usr/bin/env python3
"""End-to-end tests of `tevra login` against the stand-in platform."""

import json
import os
import shlex
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from platform_testlib import TEVRA, PlatformCase, header_names
import runner_testlib

HEADLINE = "Tevra Deploy CLI Login\n" + "=" * 40 + "\n"
LOGIN_OK = {"POST /api/v1/auth/login": {"status": 200, "json": {"token": "new-token",
                                                                 "username": "Ann"}}}


class LoginTest(PlatformCase):
    def test_piped_login_sends_trimmed_answers_and_saves_the_token(self):
        self.write_config(token="", username="", default="Blog")
        self.standin.set_routes(LOGIN_OK)
        result = self.tevra("login", input="  ann@example.com \n  pa ss\t\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.out(result),
                         HEADLINE + "Email: Password: \nAuthenticating...\n\n"
                         "✓ Login successful!\n  Token saved to "
                         + runner_testlib.shown_path(self.config_path, self.home) + "\n")
        [request] = self.standin.requests
        self.assertEqual(request["method"], "POST")
        self.assertEqual(request["path"], "/api/v1/auth/login")
        self.assertEqual(request["body"], b'{"email":"ann@example.com","password":"pa ss"}')
        self.assertEqual(header_names(request), ["Accept", "Accept-Encoding", "Content-Length",
                                                 "Content-Type", "Host", "User-Agent"])
        self.assertEqual(dict(request["headers"])["Accept"], "application/json")
        self.assertEqual(dict(request["headers"])["Content-Type"], "application/json")
        config = self.read_config()
        self.assertEqual(config, {"api_token": "new-token", "username": "Ann",
                                  "api_url": self.standin.base_url,
                                  "default_website_name": "Blog"})

    def test_the_token_variable_is_ignored(self):
        self.write_config(token="", username="")
        self.standin.set_routes(LOGIN_OK)
        env = self.env()
        env["TEVRA_TOKEN"] = "ci-token"
        result = self.tevra("login", input="e\np\n", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.out(result).startswith(HEADLINE + "Email: Password: "))
        self.assertEqual(self.read_config()["api_token"], "new-token")
        self.assertNotIn("ci-token", self.config_text())

    def test_already_logged_in_asks_before_logging_in_again(self):
        self.standin.set_routes(LOGIN_OK)
        for answer in ("yes\n", "n\n", "\n", ""):
            with self.subTest(answer=answer):
                self.write_config(token="old", username="Bob")
                before = self.config_text()
                result = self.tevra("login", input=answer)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.out(result), HEADLINE +
                                 "You are already logged in as: Bob\n"
                                 "Do you want to login again? (y/N): ")
                self.assertEqual(self.config_text(), before)
        self.assertEqual(self.standin.requests, [])
        for answer in (" Y \n", "y\n"):
            with self.subTest(answer=answer):
                self.write_config(token="old", username="Bob")
                result = self.tevra("login", input=answer + "e\np\n")
                self.assertEqual(result.returncode, 0)
                self.assertIn("✓ Login successful!", self.out(result))
                self.assertEqual(self.read_config()["api_token"], "new-token")

    def test_refusals_and_broken_answers_fail_without_saving(self):
        cases = [
            ({"status": 401, "json": {"error": "Invalid email or password"}},
             "Invalid email or password"),
            ({"status": 500, "body": "<html><body>Internal error</body></html>"},
             "Authentication failed"),
            ({"status": 401, "body": '{"error": 42}'}, "Authentication failed"),
        ]
        for answer, message in cases:
            with self.subTest(message=message):
                self.write_config(token="", username="")
                before = self.config_text()
                self.standin.set_routes({"POST /api/v1/auth/login": answer})
                result = self.tevra("login", input="e\np\n")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(self.out(result), HEADLINE + "Email: Password: \n"
                                 "Authenticating...\n\n✗ Login failed: " + message + "\n")
                self.assertEqual(result.stderr, b"")
                self.assertEqual(self.config_text(), before)

        for action in ("close", "truncate"):
            with self.subTest(action=action):
                self.standin.set_routes({"POST /api/v1/auth/login":
                                         {"status": 200, "body": "{}", "action": action}})
                result = self.tevra("login", input="e\np\n")
                self.assertEqual(result.returncode, 1)
                self.assertIn("\n✗ Login failed: connection error: Post \"" +
                              self.standin.base_url + "/auth/login\": ", self.out(result))

    def test_a_200_without_token_still_succeeds(self):
        self.write_config(token="", username="")
        self.standin.set_routes({"POST /api/v1/auth/login": {"status": 200, "body": "[]"}})
        result = self.tevra("login", input="e\np\n")
        self.assertEqual(result.returncode, 0)
        self.assertIn("✓ Login successful!", self.out(result))
        self.assertEqual(self.read_config()["api_token"], "")

    def test_a_malformed_api_url_is_reported_as_is(self):
        self.write_config(token="", username="", api_url="http://127.0.0.1:1/api/%zz")
        result = self.tevra("login", input="e\np\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn('\n✗ Login failed: parse "http://127.0.0.1:1/api/%zz/auth/login": '
                      'invalid URL escape "%zz"\n', self.out(result))

    def test_unparsable_settings_warn_and_use_the_built_in_platform(self):
        os.makedirs(os.path.dirname(self.config_path))
        with open(self.config_path, "w") as f:
            f.write("api_token: [unclosed\n")
        # The built-in platform is reached through a proxy that is really the
        # stand-in, which refuses the tunnel: no request leaves the machine.
        env = self.env()
        env["HTTPS_PROXY"] = f"http://127.0.0.1:{self.standin.port}"
        result = self.tevra("login", input="e\np\n", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(self.out(result).startswith("Warning: error parsing config: "))
        self.assertIn("✗ Login failed: connection error: Post \"https://", self.out(result))
        [request] = self.standin.requests
        self.assertEqual(request["method"], "CONNECT")

    def test_a_file_in_place_of_the_settings_folder_is_an_error(self):
        self.standin.set_routes(LOGIN_OK)
        folder = os.path.dirname(self.config_path)
        shutil.rmtree(folder, ignore_errors=True)
        with open(folder, "w") as f:
            f.write("x")
        env = self.env()
        env["TEVRA_API_URL"] = self.standin.base_url
        result = self.tevra("login", input="e\np\n", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error: error saving config: error creating config dir: mkdir "
                      + runner_testlib.shown_path(folder, self.home) + ": not a directory\n",
                      result.stderr.decode())
        self.assertNotIn("Login successful", self.out(result))

    @runner_testlib.posix_only("permission bits and setpriv; Windows has access lists")
    def test_a_settings_folder_that_cannot_be_written_is_an_error(self):
        self.write_config(token="", username="")
        self.standin.set_routes(LOGIN_OK)
        os.chmod(self.home, 0o755)
        os.chmod(os.path.dirname(self.config_path), 0o755)
        os.chmod(self.config_path, 0o644)
        os.chmod(self.work, 0o755)
        result = self.tevra("login", input="e\np\n", as_nobody=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("error saving config: error ", result.stderr.decode())
        self.assertNotIn("Login successful", self.out(result))


@runner_testlib.posix_only("drives a pseudo-terminal's own echo setting, which Wine's console "
                           "leaves alone; LoginOnConsoleTest types into the Windows console")
class LoginOnTerminalTest(PlatformCase):
    def setUp(self):
        super().setUp()
        self.write_config(token="", username="")
        self.standin.set_routes(LOGIN_OK)

    def test_the_password_is_not_echoed_and_taken_as_typed(self):
        status, screen, lflag = self.tevra_on_terminal(
            "login", keystrokes=[("Email: ", b"ann@example.com\r"),
                                 ("Password: ", b" s3cretX\b! \r", True)])
        self.assertEqual(status, 0, screen)
        self.assertIn("ann@example.com", screen)  # the e-mail is echoed
        self.assertNotIn("s3cret", screen)
        self.assertIn("Password: \r\n\r\nAuthenticating...", screen)
        [request] = self.standin.requests
        self.assertEqual(json.loads(request["body"]),
                         {"email": "ann@example.com", "password": " s3cret! "})
        self.assertTrue(lflag & termios.ECHO, "echo must be back on")

    def test_ctrl_c_at_the_password_prompt_restores_echo(self):
        status, screen, lflag = self.tevra_on_terminal(
            "login", keystrokes=[("Email: ", b"e\r"), ("Password: ", b"abc\x03", True)])
        self.assertEqual(status, -2, screen)  # ended by SIGINT
        self.assertTrue(lflag & termios.ECHO, "echo must be back on")
        self.assertEqual(self.standin.requests, [])

    def test_end_of_input_before_any_character_fails(self):
        status, screen, lflag = self.tevra_on_terminal(
            "login", keystrokes=[("Email: ", b"e\r"), ("Password: ", b"\x04", True)])
        self.assertEqual(status, 1, screen)
        self.assertIn("Password: \r\n", screen)
        self.assertIn("error reading password: EOF", screen)
        self.assertTrue(lflag & termios.ECHO)
        self.assertEqual(self.standin.requests, [])


@unittest.skipUnless(shutil.which("tmux"), "needs tmux, the terminal the keys are typed into")
class LoginOnConsoleTest(PlatformCase):
    """Login typed by a user: tevra runs in a tmux window (the Windows build
    in the console Wine draws on it) and tmux types the keys. On Windows
    Ctrl+Z ends the input, on POSIX Ctrl+D."""

    END_OF_INPUT = "C-z" if runner_testlib.WINDOWS else "C-d"
    # What the shell sees of a process that Ctrl+C ended: Windows' exit code
    # STATUS_CONTROL_C_EXIT (0xC000013A) as Wine hands it on, 128 + SIGINT
    # elsewhere.
    CTRL_C_STATUS = 0xC000013A & 0xFF if runner_testlib.WINDOWS else 128 + 2

    def setUp(self):
        super().setUp()
        self.write_config(token="", username="")
        self.standin.set_routes(LOGIN_OK)
        self.tmux_dir = tempfile.mkdtemp(prefix="tevra-tmux-")
        self.addCleanup(shutil.rmtree, self.tmux_dir, True)
        self.socket = os.path.join(self.tmux_dir, "socket")
        self.addCleanup(subprocess.run, ["tmux", "-S", self.socket, "kill-server"],
                        capture_output=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True,
                              text=True, check=True, env=self.env()).stdout

    def screen(self):
        """The window's text, each line without its trailing blanks."""
        text = self.tmux("capture-pane", "-p", "-J", "-t", "login")
        return "\n".join(line.rstrip(" ") for line in text.split("\n"))

    def wait_for(self, text, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return
            time.sleep(0.1)
        self.fail(f"{text!r} never appeared on the screen:\n{self.screen()}")

    def wait_until_echo_is_off(self):
        if runner_testlib.WINDOWS:
            # Wine's console keeps the terminal's own echo off throughout;
            # the program's console mode cannot be seen from here.
            time.sleep(1)
            return
        tty = self.tmux("display-message", "-p", "-t", "login", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        try:
            deadline = time.time() + 30
            while termios.tcgetattr(fd)[3] & termios.ECHO and time.time() < deadline:
                time.sleep(0.05)
        finally:
            os.close(fd)

    def login(self, *typed):
        """Runs tevra login in tmux, types `typed` (("wait", text) waits for
        text on the screen, ("echo off",) until the password prompt reads
        without echo, ("keys", k...) presses keys, ("text", t) types t) and
        returns (exit status, the screen, whether the terminal echoes again)."""
        script = os.path.join(self.tmux_dir, "run.sh")
        with open(script, "w") as f:
            f.write("trap : INT\n"
                    # Ctrl+Z reaches the program as a key, as on a Windows console.
                    "stty susp undef\n"
                    f"cd {shlex.quote(self.work)}\n"
                    f"{shlex.join(runner_testlib.command(TEVRA, 'login'))}\n"
                    "echo \"EXIT=$?\"\n"
                    # Wine's console gives the terminal its echo back when it
                    # closes, which may be just after the program has ended.
                    "i=0; while [ $i -lt 30 ]; do case \"$(stty -a)\" in *-echo\\ *) "
                    "sleep 0.1; i=$((i+1)) ;; *) break ;; esac; done\n"
                    "case \"$(stty -a)\" in *-echo\\ *) echo ECHO=off ;; *) echo ECHO=on ;; esac\n"
                    "sleep 600\n")
        self.tmux("new-session", "-d", "-s", "login", "-x", "200", "-y", "50", "sh " + script)
        for step in typed:
            if step[0] == "wait":
                self.wait_for(step[1])
            elif step[0] == "echo off":
                self.wait_until_echo_is_off()
            elif step[0] == "text":
                self.tmux("send-keys", "-t", "login", "-l", step[1])
            else:
                self.tmux("send-keys", "-t", "login", *step[1:])
        self.wait_for("ECHO=", timeout=90)
        screen = self.screen()
        status = int(screen.split("EXIT=")[1].split()[0])
        return status, screen, "ECHO=on" in screen

    def test_the_password_is_not_echoed_and_taken_as_typed(self):
        status, screen, echo = self.login(
            ("wait", "Email:"), ("text", "ann@example.com"), ("keys", "Enter"),
            ("wait", "Password:"), ("echo off",), ("text", " s3cretX"), ("keys", "BSpace"),
            ("text", "! "), ("keys", "Enter"))
        self.assertEqual(status, 0, screen)
        self.assertIn("Email: ann@example.com\n", screen)  # the e-mail is echoed
        self.assertNotIn("s3cret", screen)
        self.assertIn("Password:\n\nAuthenticating...\n\n✓ Login successful!\n", screen)
        [request] = self.standin.requests
        self.assertEqual(json.loads(request["body"]),
                         {"email": "ann@example.com", "password": " s3cret! "})
        self.assertTrue(echo, "echo must be back on")

    def test_ctrl_c_at_the_password_prompt_fails_and_restores_echo(self):
        status, screen, echo = self.login(
            ("wait", "Email:"), ("text", "e"), ("keys", "Enter"), ("wait", "Password:"),
            ("echo off",), ("text", "abc"), ("keys", "C-c"))
        self.assertEqual(status, self.CTRL_C_STATUS, screen)
        self.assertNotIn("Authenticating", screen)
        self.assertTrue(echo, "echo must be back on:\n" + screen)
        self.assertEqual(self.standin.requests, [])

    def test_end_of_input_before_any_character_fails(self):
        status, screen, echo = self.login(
            ("wait", "Email:"), ("text", "e"), ("keys", "Enter"), ("wait", "Password:"),
            ("echo off",), ("keys", self.END_OF_INPUT))
        self.assertEqual(status, 1, screen)
        self.assertIn("Password:\nError: error reading password: EOF\n", screen)
        self.assertTrue(echo, "echo must be back on")
        self.assertEqual(self.standin.requests, [])


if __name__ == "__main__":
    unittest.main()
