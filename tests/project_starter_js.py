#!/usr/bin/env python3
"""The starter application.js really works: run it under Node.js with a small
stand-in DOM and check initializeApp, validateForm and fetchData."""

import shutil
import subprocess
import unittest

import project_testlib as lib

HARNESS = r"""
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');

function classList() {
  const set = new Set();
  return {
    add: (c) => set.add(c), remove: (c) => set.delete(c), contains: (c) => set.has(c),
  };
}
function element(props) {
  return Object.assign({ classList: classList(), listeners: {},
    addEventListener(type, fn) { this.listeners[type] = fn; },
    getAttribute(name) { return this.attrs[name]; }, attrs: {} }, props);
}

const main = element({});
const target = element({ scrolled: null, scrollIntoView(opts) { this.scrolled = opts; } });
const linkToTarget = element({ attrs: { href: '#features' } });
const linkToTop = element({ attrs: { href: '#' } });
const linkMissing = element({ attrs: { href: '#nowhere' } });
const docListeners = {};
const logs = [];
const errors = [];
const top = element({ scrolled: null, scrollIntoView(opts) { this.scrolled = opts; } });
const document = {
  documentElement: top,
  addEventListener(type, fn) { docListeners[type] = fn; },
  querySelector(sel) { return sel === 'main' ? main : null; },
  querySelectorAll(sel) {
    assert.strictEqual(sel, 'a[href^="#"]');
    return [linkToTarget, linkToTop, linkMissing];
  },
  getElementById(id) { return id === 'features' ? target : null; },
};
let fetchImpl = null;
const sandbox = {
  document, console: { log: (m) => logs.push(m), error: (...a) => errors.push(a) },
  fetch: (url, init) => fetchImpl(url, init),
  history: { pushState() {} },
};
sandbox.window = sandbox;
vm.createContext(sandbox);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), sandbox);

(async () => {
  // Start-up.
  docListeners.DOMContentLoaded();
  assert.deepStrictEqual(logs, ['Tevra website initialized!']);
  assert.ok(main.classList.contains('fade-in'));

  // In-page links scroll smoothly instead of jumping.
  let prevented = false;
  const ev = { preventDefault() { prevented = true; } };
  linkToTarget.listeners.click(ev);
  assert.ok(prevented);
  assert.strictEqual(target.scrolled.behavior, 'smooth');
  prevented = false;
  linkToTop.listeners.click(ev);
  assert.ok(prevented);
  assert.strictEqual(top.scrolled.behavior, 'smooth');
  prevented = false;
  linkMissing.listeners.click(ev);
  assert.ok(!prevented, 'a link to nothing keeps its default behaviour');

  // validateForm marks empty required fields and unmarks filled ones.
  const filled = element({ value: ' text ' });
  filled.classList.add('border-red-500');
  const blank = element({ value: '   ' });
  const form = { querySelectorAll: () => [filled, blank] };
  assert.strictEqual(sandbox.validateForm(form), false);
  assert.ok(!filled.classList.contains('border-red-500'));
  assert.ok(blank.classList.contains('border-red-500'));
  blank.value = 'now filled';
  assert.strictEqual(sandbox.validateForm(form), true);
  assert.ok(!blank.classList.contains('border-red-500'));

  // fetchData: JSON of a success, null (and a logged error) otherwise.
  fetchImpl = async (url) => ({ ok: true, status: 200, json: async () => ({ url }) });
  assert.deepStrictEqual(await sandbox.fetchData('/data.json'), { url: '/data.json' });
  fetchImpl = async () => ({ ok: false, status: 404, json: async () => ({}) });
  assert.strictEqual(await sandbox.fetchData('/missing.json'), null);
  fetchImpl = async () => { throw new Error('offline'); };
  assert.strictEqual(await sandbox.fetchData('/x'), null);
  assert.strictEqual(errors.length, 2);

  // The proxy helper addresses the service through the configured API.
  sandbox.TEVRA_CONFIG = { apiUrl: 'http://localhost:3000/api/v1', apiToken: 'tok',
                           websitePath: 'my-site' };
  let seen = null;
  fetchImpl = async (url, init) => { seen = { url, init }; return { ok: true }; };
  await sandbox.externalApiFetch('tmdb', '/3/movie/popular?page=2');
  assert.strictEqual(seen.url,
      'http://localhost:3000/api/v1/websites/my-site/external/tmdb/3/movie/popular?page=2');
  assert.strictEqual(seen.init.headers.Authorization, 'Bearer tok');
  console.error('ok');
})().catch((e) => { process.stderr.write(String(e.stack) + '\n'); process.exit(1); });
"""


@unittest.skipIf(shutil.which("node") is None, "Node.js is not installed")
class StarterScriptTest(lib.ProjectTest):
    def test_functions_work(self):
        self.assertEqual(self.run_tevra("init").returncode, 0)
        harness = self.path("harness.js")
        with open(harness, "w") as f:
            f.write(HARNESS)
        r = subprocess.run(["node", harness, self.path("application.js")],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("ok", r.stderr.decode())


if __name__ == "__main__":
    lib.main()
