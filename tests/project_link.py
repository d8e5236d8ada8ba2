#!/usr/bin/env python3
"""tevra link / unlink in real folders."""

import os

import project_testlib as lib

NOT_LOGGED_IN = "Error: Not logged in. Run 'tevra login' first.\n"
PROMPT = "Website name to link: "


def linked(name):
    return ("✓ Linked current directory to '%s'\n"
            "  Run 'tevra deploy' to deploy to this website.\n" % name)


class LinkTest(lib.ProjectTest):
    def test_not_logged_in_stops_even_with_a_name(self):
        r = self.run_tevra("link", "site")
        self.assertOutput(r, NOT_LOGGED_IN, 1)
        self.assertEqual(r.stderr, b"")
        self.assertFalse(os.path.exists(self.path(".tevra")))

    def test_unreadable_settings_count_as_not_logged_in(self):
        self.log_in()
        with open(os.path.join(self.home, ".tevra", "config"), "a") as f:
            f.write("broken: [\n")
        self.assertOutput(self.run_tevra("link", "site"), NOT_LOGGED_IN, 1)
        self.assertFalse(os.path.exists(self.path(".tevra")))

    def test_argument_is_stored_exactly_with_mode_0644(self):
        self.log_in()
        old = os.umask(0o022)
        try:
            r = self.run_tevra("link", " my site ")
        finally:
            os.umask(old)
        self.assertOutput(r, linked(" my site "))
        self.assertEqual(self.read(".tevra"), " my site ")
        self.assertEqual(self.mode(".tevra"), 0o644)

    def test_prompted_name_is_trimmed_and_replaces_old_link(self):
        self.log_in()
        self.write(".tevra", "old-site-with-a-long-name\n", mode=0o600)
        r = self.run_tevra("link", stdin="  \tnew-site \r\n")
        self.assertOutput(r, PROMPT + linked("new-site"))
        self.assertEqual(self.read(".tevra"), "new-site")
        self.assertEqual(self.mode(".tevra"), 0o600)  # an existing file keeps its mode

    def test_empty_answer_stops_and_keeps_the_link(self):
        self.log_in()
        self.write(".tevra", "kept")
        for stdin in ["", "\n", "   \n", "  "]:
            with self.subTest(stdin=stdin):
                r = self.run_tevra("link", stdin=stdin)
                self.assertOutput(r, PROMPT + "Error: Website name cannot be empty\n", 1)
                self.assertEqual(self.read(".tevra"), "kept")

    def test_unlink_removes_then_reports_nothing_linked(self):
        self.log_in()
        self.write(".tevra", "  my site \n")
        self.assertOutput(self.run_tevra("unlink"), "✓ Unlinked from 'my site'\n")
        self.assertFalse(os.path.exists(self.path(".tevra")))
        self.assertOutput(self.run_tevra("unlink"), "No linked website found in this directory.\n")

    def test_unlink_needs_no_login(self):
        self.write(".tevra", "site")
        self.assertOutput(self.run_tevra("unlink"), "✓ Unlinked from 'site'\n")

    def test_home_folder_where_tevra_is_the_settings_folder(self):
        # Run in the home folder itself: ".tevra" there is the settings folder.
        self.log_in()
        r = self.run_tevra("link", "site", cwd=self.home)
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("✓", r.stdout.decode())
        self.assertIn("is a directory", r.stderr.decode())
        r = self.run_tevra("unlink", cwd=self.home)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertIn("is a directory", r.stderr.decode())
        # The settings survive both attempts.
        self.assertTrue(os.path.isfile(os.path.join(self.home, ".tevra", "config")))


if __name__ == "__main__":
    lib.main()
