#!/usr/bin/env python3
"""End-to-end checks that only the Windows build has: the MIME table takes
the registry's content types (HKEY_CLASSES_ROOT\\.<ext>, "Content Type"),
added with `reg add` as an installer adds them, between the built-in types
and the tool's own eight.

usage: windows_e2e.py TEVRA_BINARY (tevra.exe, run through TEVRA_RUNNER)"""

import os
import subprocess

import runner_testlib
import serve_testlib
from serve_testlib import ServeTest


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


if __name__ == "__main__":
    serve_testlib.main()
