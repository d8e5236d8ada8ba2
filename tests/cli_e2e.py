#!/usr/bin/env python3
"""End-to-end checks of the command framework: run the tevra binary and
compare what lands on standard output, standard error and the exit status.

Usage: cli_e2e.py <path to tevra>
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_testlib import StandIn  # noqa: E402
import runner_testlib  # noqa: E402

TEVRA = None


def run(*args, cwd=None, home=None):
    # HOME points at an empty folder so nothing reads real settings.
    env = dict(os.environ, HOME=home or cwd or tempfile.gettempdir())
    p = subprocess.run(runner_testlib.command(TEVRA, *args), capture_output=True, text=True,
                       cwd=cwd, env=env, stdin=subprocess.DEVNULL, timeout=30)
    return p.returncode, p.stdout, p.stderr


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def tevra(self, *args):
        return run(*args, cwd=self.tmp.name)

    def test_unknown_command_suggests(self):
        status, out, err = self.tevra("deplo")
        msg = 'unknown command "deplo" for "tevra"\n\nDid you mean this?\n\tdeploy\n'
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertEqual(err, "Error: " + msg + "\nRun 'tevra --help' for usage.\n" + msg + "\n")

    def test_unknown_command_without_suggestion(self):
        status, out, err = self.tevra("mysite")
        msg = 'unknown command "mysite" for "tevra"'
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, f"Error: {msg}\nRun 'tevra --help' for usage.\n{msg}\n")

    def test_too_many_arguments(self):
        for cmd in ("deploy", "link"):
            status, out, err = self.tevra(cmd, "a", "b")
            msg = "accepts at most 1 arg(s), received 2"
            self.assertEqual((status, out), (1, ""), cmd)
            self.assertTrue(err.startswith(f"Error: {msg}\nUsage:\n  tevra {cmd} [WEBSITE_NAME] [flags]\n"), err)
            self.assertTrue(err.endswith(f"\n\n{msg}\n"), err)
            # Refused before the command ran: nothing was written.
            self.assertEqual(runner_testlib.home_entries(self.tmp.name), [])

    def test_bad_flags(self):
        cases = [
            (["serve", "--port", "abc"],
             'invalid argument "abc" for "-p, --port" flag: strconv.ParseInt: parsing "abc": invalid syntax',
             "tevra serve [flags]"),
            (["init", "--force=maybe"],
             'invalid argument "maybe" for "-f, --force" flag: strconv.ParseBool: parsing "maybe": invalid syntax',
             "tevra init [flags]"),
            (["--version"], "unknown flag: --version", "tevra [flags]"),
            (["--name", "x"], "unknown flag: --name", "tevra [flags]"),
            (["deploy", "-x"], "unknown shorthand flag: 'x' in -x", "tevra deploy [WEBSITE_NAME] [flags]"),
            (["deploy", "--name"], "flag needs an argument: --name", "tevra deploy [WEBSITE_NAME] [flags]"),
            (["serve", "-p"], "flag needs an argument: 'p' in -p", "tevra serve [flags]"),
            (["serve", "---port"], "bad flag syntax: ---port", "tevra serve [flags]"),
        ]
        for args, msg, use_line in cases:
            status, out, err = self.tevra(*args)
            self.assertEqual((status, out), (1, ""), args)
            self.assertTrue(err.startswith(f"Error: {msg}\nUsage:\n  {use_line}\n"), err)
            self.assertTrue(err.endswith(f"\n\n{msg}\n"), err)

    def test_help(self):
        status, out, err = self.tevra("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(
            "Command-line tool to deploy static websites to Tevra Deploy platform.\n\n"
            "Usage:\n  tevra [flags]\n  tevra [command]\n\nAvailable Commands:\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  deploy      Deploy the current directory to Tevra Deploy\n"
            "  help        Help about any command\n"), out)
        self.assertTrue(out.endswith(
            '\nUse "tevra [command] --help" for more information about a command.\n'), out)

        for args in (["deploy", "--help"], ["help", "deploy"], ["deploy", "-h", "a", "b"]):
            status, out, err = self.tevra(*args)
            self.assertEqual((status, err), (0, ""), args)
            self.assertEqual(out, "Deploy the current directory to Tevra Deploy\n\n"
                                  "Usage:\n  tevra deploy [WEBSITE_NAME] [flags]\n\n"
                                  "Flags:\n      --dry-run       Show what a deploy would do "
                                  "without changing anything\n"
                                  "  -h, --help          help for deploy\n"
                                  "      --json          Print only a JSON report of the "
                                  "deploy (or its error)\n"
                                  "  -n, --name string   Website name\n")
        self.assertEqual(runner_testlib.home_entries(self.tmp.name), [])

    def test_help_unknown_topic(self):
        status, out, err = self.tevra("help", "nosuch")
        self.assertEqual((status, out), (0, ""))
        self.assertTrue(err.startswith("Unknown help topic [`nosuch`]\nUsage:\n"), err)
        self.assertIn("Available Commands:\n", err)

    def test_version(self):
        self.assertEqual(self.tevra("version"), (0, "tevra-cli version 0.1.0\n", ""))
        self.assertEqual(self.tevra("version", "extra")[:2], (0, "tevra-cli version 0.1.0\n"))

    def test_completion_scripts(self):
        for shell in ("bash", "zsh", "fish", "powershell"):
            status, out, err = self.tevra("completion", shell)
            self.assertEqual((status, err), (0, ""), shell)
            self.assertIn("__complete", out)
        status, out, _ = self.tevra("completion", "bash", "--no-descriptions")
        self.assertIn("__completeNoDesc", out)
        status, out, err = self.tevra("__complete", "ser")
        self.assertEqual((status, out, err),
                         (0, "serve\tRun a local server to preview your site (no upload)\n:4\n", ""))



class RootDispatchTest(unittest.TestCase):
    """The root command deploys; which website it asks the platform for shows
    which words reached the deploy command."""

    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)
        self.addCleanup(self.work.cleanup)
        self.standin = StandIn({"GET *": {"status": 404, "json": {"error": "not found"}},
                                "POST *": {"status": 500, "json": {"error": "stop here"}}}).start()
        self.addCleanup(self.standin.stop)
        os.mkdir(os.path.join(self.home.name, ".tevra"))
        with open(os.path.join(self.home.name, ".tevra", "config"), "w") as f:
            f.write(f"api_token: tok\napi_url: {json.dumps(self.standin.base_url)}\n")
        with open(os.path.join(self.work.name, "index.html"), "w") as f:
            f.write("<h1>hi</h1>")

    def tevra(self, *args):
        self.standin.requests.clear()
        return run(*args, cwd=self.work.name, home=self.home.name)

    def looked_up(self):
        return [r["path"] for r in self.standin.requests if r["method"] == "GET"]

    def test_words_after_double_dash_reach_deploy(self):
        self.tevra("--", "mysite")
        self.assertEqual(self.looked_up(), ["/api/v1/websites/mysite"])

    def test_no_arguments_deploys_like_deploy(self):
        with open(os.path.join(self.work.name, ".tevra"), "w") as f:
            f.write("linked")
        self.tevra()
        self.assertEqual(self.looked_up(), ["/api/v1/websites/linked"])
        self.tevra("deploy")
        self.assertEqual(self.looked_up(), ["/api/v1/websites/linked"])

    def test_refusals_come_before_settings_and_platform(self):
        for args, msg in ((["--name", "x"], "unknown flag: --name"),
                          (["deploy", "a", "b"], "accepts at most 1 arg(s), received 2"),
                          (["mysite"], 'unknown command "mysite" for "tevra"')):
            status, out, err = self.tevra(*args)
            self.assertEqual((status, out), (1, ""), args)
            self.assertTrue(err.startswith(f"Error: {msg}\n"), err)
            self.assertTrue(err.endswith(f"\n{msg}\n"), err)
            self.assertEqual(self.standin.requests, [], args)


if __name__ == "__main__":
    TEVRA = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
