"""A real browser against `tevra serve`: headless Chromium opens the preview
of a small site whose own script reads window.TEVRA_CONFIG, stores a value in
the mock API on the other port (which takes a CORS preflight), reads it back
and shows it. The test checks the page's DOM and the storage file."""

import json
import os
import shutil
import subprocess
import unittest

import serve_testlib
from serve_testlib import ServeTest

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

PAGE = """<!doctype html>
<html><head><title>preview</title></head>
<body><div id="out">pending</div>
<script>
(async () => {
  const out = document.getElementById('out');
  try {
    const cfg = window.TEVRA_CONFIG;
    const url = cfg.apiUrl + '/websites/' + cfg.websitePath + '/tables/notes/data/greeting';
    const post = await fetch(url, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'Authorization': 'Bearer ' + cfg.apiToken},
      body: JSON.stringify({value: 'hello from ' + window.TEVRA_USER.username}),
    });
    const got = await (await fetch(url)).json();
    out.textContent = 'stored ' + post.status + ': ' + got.value;
  } catch (e) {
    out.textContent = 'failed: ' + e;
  }
})();
</script>
</body></html>
"""


@unittest.skipUnless(CHROMIUM, "chromium is not installed (scripts/install-deps --test installs it)")
class BrowserTest(ServeTest):
    def test_page_stores_and_reads_back_through_the_mock(self):
        self.write("index.html", PAGE)
        srv = self.serve()
        profile = os.path.join(self.tmp, "profile")
        dom = subprocess.run(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile, "--virtual-time-budget=5000",
             "--dump-dom", "http://127.0.0.1:%d/" % srv.port],
            capture_output=True, timeout=120, env={**os.environ, "HOME": self.tmp})
        html = dom.stdout.decode("utf-8", "replace")
        self.assertIn('<div id="out">stored 201: hello from developer</div>', html,
                      dom.stderr.decode("utf-8", "replace")[-2000:])
        self.assertEqual(srv.stop(), 0)
        with open(os.path.join(self.work, ".tevra_dev_storage.json")) as f:
            stored = json.load(f)
        self.assertEqual(stored["tables"]["notes"]["greeting"], "hello from developer")
        self.assertIn("  [mock] POST /api/v1/websites/localhost/tables/notes/data/greeting body=",
                      srv.stdout)


if __name__ == "__main__":
    serve_testlib.main()
