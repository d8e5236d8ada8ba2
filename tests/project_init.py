#!/usr/bin/env python3
"""tevra init in real folders: prompt, --force, modes, order and failures."""

import os
import re

import project_testlib as lib
import runner_testlib

FILES = ["index.html", "main.css", "application.js", "AGENTS.md"]
SUCCESS = ("Initializing Tevra project...\n\n"
           + "".join("  Created: %s\n" % f for f in FILES)
           + "\n✓ Project initialized successfully!\n\n"
           "Next steps:\n"
           "  1. Edit the files to build your website\n"
           "  2. Run 'tevra deploy' to publish your site\n")


def warning(*names):
    return ("Warning: The following files already exist:\n"
            + "".join("  - %s\n" % n for n in names)
            + "\nOverwrite these files? (y/N): ")


class InitTest(lib.ProjectTest):
    def test_empty_folder_gets_all_four_files_without_a_question(self):
        old = os.umask(0o022)
        try:
            r = self.run_tevra("init")
        finally:
            os.umask(old)
        self.assertOutput(r, SUCCESS)
        self.assertEqual(sorted(os.listdir(self.work)), sorted(FILES))
        for name in FILES:
            self.assertEqual(self.mode(name), 0o644, name)

    def test_starter_texts_hold_what_the_page_needs(self):
        self.assertOutput(self.run_tevra("init"), SUCCESS)
        html = self.read("index.html")
        self.assertIn('<html lang="en">', html)
        self.assertRegex(html, r'<meta charset="UTF-8">')
        self.assertRegex(html, r'<meta name="viewport" content="width=device-width')
        self.assertIn("<title>My Tevra Website</title>", html)
        self.assertRegex(html, r'<script src="https://cdn\.tailwindcss\.com[^"]*"></script>')
        self.assertRegex(html, r'<link rel="stylesheet" href="main\.css">')
        self.assertEqual(html.count("</head>"), 1)
        self.assertRegex(html, r'<body class="[^"]+"')
        for text in ["My Website", ">Home<", ">About<", ">Contact<",
                     "Welcome to Your Tevra Website", "starter template created with Tevra Deploy",
                     "Fast Deployment", "🚀", "Tailwind CSS", "🎨", "Simple &amp; Clean", "⚡",
                     "Ready to Get Started?", "index.html", "Learn More", "Built with Tevra Deploy"]:
            self.assertIn(text, html)
        self.assertEqual(len(re.findall(r'<a href="#"[^>]*>\s*(Home|About|Contact)\s*</a>', html)), 3)
        # application.js is the body's last element.
        self.assertRegex(html, r'<script src="application\.js"></script>\s*</body>')

        css = self.read("main.css")
        self.assertTrue(css.startswith("/*"))
        for text in ["--primary-color: #2563eb", "--secondary-color: #1e40af",
                     "--text-color: #1f2937", "--background-color: #f9fafb",
                     "@keyframes fadeIn", "translateY(20px)", "animation: fadeIn 0.6s ease-out",
                     "linear-gradient(135deg, var(--primary-color), var(--secondary-color))",
                     "transition: transform 0.2s", ".btn-custom:hover", "translateY(-2px)"]:
            self.assertIn(text, css)

        js = self.read("application.js")
        self.assertTrue(js.startswith("//"))
        for text in ["DOMContentLoaded", "Tevra website initialized!", "function initializeApp",
                     "function validateForm(formElement)", "async function fetchData(url)",
                     "border-red-500"]:
            self.assertIn(text, js)

        guide = self.read("AGENTS.md")
        self.assertRegex(guide, r"^# Tevra Website Project Guide")
        for text in ["## Overview", "## Required Files", "## Deployment", "tevra deploy",
                     "tevra list", "tevra serve", "window.TEVRA_CONFIG", "apiUrl", "apiToken",
                     "websitePath", "/tables/default/data/mykey", "value:", "Bearer",
                     "'Content-Type': 'application/json'",
                     "window.externalApiFetch('tmdb', '/3/movie/popular')", "TMDB_URL=",
                     "TMDB_TOKEN=", "TMDB_AUTH_TYPE=api_key"]:
            self.assertIn(text, guide)
        for ext in [".html", ".htm", ".css", ".js", ".json", ".png", ".jpg", ".jpeg", ".gif",
                    ".svg", ".ico", ".woff", ".woff2", ".ttf", ".eot"]:
            self.assertIn("`%s`" % ext, guide)

    def test_yes_answers_overwrite_everything(self):
        for answer in ["y\n", "YES\n", " y \n", "Yes", "\tY\r\n"]:
            with self.subTest(answer=answer):
                for name in os.listdir(self.work):
                    os.remove(self.path(name))
                self.write("index.html", "mine")
                self.write("AGENTS.md", "my notes", mode=0o600)
                r = self.run_tevra("init", stdin=answer)
                self.assertOutput(r, warning("index.html", "AGENTS.md") + SUCCESS)
                self.assertIn("Welcome to Your Tevra Website", self.read("index.html"))
                self.assertIn("Project Guide", self.read("AGENTS.md"))
                self.assertEqual(self.mode("AGENTS.md"), 0o600)  # existing files keep their mode

    def test_other_answers_write_nothing(self):
        self.write("index.html", "mine")
        for answer in ["n\n", "yep\n", "\n", "", "no", "y es\n"]:
            with self.subTest(answer=answer):
                r = self.run_tevra("init", stdin=answer)
                self.assertOutput(r, warning("index.html"))
                self.assertEqual(os.listdir(self.work), ["index.html"])
                self.assertEqual(self.read("index.html"), "mine")

    def test_force_overwrites_without_asking(self):
        for flag in ["--force", "-f"]:
            with self.subTest(flag=flag):
                self.write("main.css", "body{}")
                r = self.run_tevra("init", flag, stdin="n\n")
                self.assertOutput(r, SUCCESS)
                self.assertIn("--primary-color", self.read("main.css"))

    def test_folder_named_index_html_stops_at_the_first_write(self):
        os.mkdir(self.path("index.html"))
        r = self.run_tevra("init", stdin="y\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(),
                         warning("index.html") + "Initializing Tevra project...\n\n")
        self.assertIn("index.html", r.stderr.decode())
        self.assertIn("is a directory", r.stderr.decode())
        self.assertEqual(os.listdir(self.work), ["index.html"])

        # A later entry fails after the earlier ones were written.
        os.rmdir(self.path("index.html"))
        os.mkdir(self.path("application.js"))
        r = self.run_tevra("init", "--force")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(),
                         "Initializing Tevra project...\n\n"
                         "  Created: index.html\n  Created: main.css\n")
        self.assertFalse(os.path.exists(self.path("AGENTS.md")))

    @runner_testlib.posix_only("Unix symbolic links, which Wine shows as what they lead to")
    def test_dangling_symlink_does_not_count_as_existing(self):
        os.symlink("missing-target", self.path("main.css"))
        r = self.run_tevra("init")
        self.assertOutput(r, SUCCESS)
        # The link was followed and its target created.
        self.assertIn("--primary-color", self.read("missing-target"))


if __name__ == "__main__":
    lib.main()
