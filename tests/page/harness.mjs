// The settings page in chromium, served from ui/ by a small local server and talking to a
// fake program: every command the page invokes is recorded and answered by the test.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, '../../ui');

// The program serves the pages with this policy; the page must work under it.
const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "connect-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
};

// A 1 x 1 transparent PNG standing for every preview; the program draws the real ones.
const TINY_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64');

// Serves ui/, the catalogue and the previews on 127.0.0.1 at a free port. `previewDir`,
// when given, holds real preview pictures by their served path (for screenshots).
export async function startServer({ previewDir } = {}) {
  const catalogue = await readFile(path.join(here, 'catalogue.json'));
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const send = (status, type, body) => {
      res.writeHead(status, { 'Content-Type': type, 'Content-Security-Policy': CSP });
      res.end(body);
    };
    try {
      if (url.pathname === '/catalogue.json') return send(200, TYPES['.json'], catalogue);
      if (url.pathname === '/favicon.ico') return send(204, 'image/x-icon', '');
      if (url.pathname.startsWith('/preview/') && url.pathname.endsWith('.png')) {
        if (!previewDir) return send(200, TYPES['.png'], TINY_PNG);
        const file = path.join(previewDir, decodeURIComponent(url.pathname));
        return send(200, TYPES['.png'], await readFile(file));
      }
      const file = path.join(uiDir, decodeURIComponent(url.pathname));
      if (!file.startsWith(uiDir + path.sep)) return send(404, 'text/plain', 'not found');
      return send(200, TYPES[path.extname(file)] || 'application/octet-stream', await readFile(file));
    } catch (e) {
      return send(404, 'text/plain', 'not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Debian's chromium with a fresh profile; close() removes the profile again.
export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), 'zubi-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 460, height: 720 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export function makeView(changes = {}) {
  const view = {
    config: {
      version: 1,
      mood: 'feliz',
      shortcuts: { toggleChase: 'CommandOrControl+Shift+D', cycleMood: 'CommandOrControl+Shift+M' },
      accessibilityExplained: false,
      firstRunDone: true,
      color: 'amarelo',
      accessories: [],
      freeRoam: false,
      home: null,
    },
    dragEnabled: false,
    shortcutStatus: { toggleChase: null, cycleMood: null },
    shortcutsPaused: false,
    platform: 'linux',
    accessibility: { required: false, trusted: true },
    defaults: { toggleChase: 'CommandOrControl+Shift+D', cycleMood: 'CommandOrControl+Shift+M' },
    autostart: false,
  };
  const { config = {}, ...rest } = changes;
  return { ...view, ...rest, config: { ...view.config, ...config } };
}

// Runs in the page before its scripts: window.__ZUBI__ as the program's bridge gives it,
// and window.__fake for the test. A command with a rule is answered at once; any other
// stays pending until the test settles it.
function installFake(rules) {
  const calls = [];
  const handlers = new Map();
  const answers = new Map(Object.entries(rules));
  window.__fake = {
    calls,
    rule(name, ok, value) { answers.set(name, { ok, value }); },
    manual(name) { answers.delete(name); },
    settle(name, ok, value) {
      const call = calls.find((c) => c.name === name && !c.settled);
      if (!call) throw new Error(`no pending ${name}`);
      call.settled = true;
      if (ok) call.resolve(value); else call.reject(value);
    },
    emit(event, payload) {
      for (const h of handlers.get(event) || []) h({ event, payload });
    },
    listening(event) { return (handlers.get(event) || []).length > 0; },
  };
  window.__ZUBI__ = Object.freeze({
    invoke(name, args = {}) {
      return new Promise((resolve, reject) => {
        const call = { name, args: JSON.parse(JSON.stringify(args)), settled: false, resolve, reject };
        calls.push(call);
        const rule = answers.get(name);
        if (rule) {
          call.settled = true;
          const value = structuredClone(rule.value);
          if (rule.ok) resolve(value); else reject(value);
        }
      });
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return Promise.resolve(() => {});
    },
  });
}

const QUIET = ['set_mood', 'set_color', 'set_accessories', 'reset_home', 'set_free_roam',
  'pause_shortcuts', 'request_accessibility', 'set_autostart'];

// Opens the settings page against the fake program, whose get_settings_view answers `view`.
// `rules` adds or replaces answers ({name: {ok, value}}); `clock` puts the
// page's timers under the test's control; `routes(page)` runs before the page loads.
export async function openPage(browser, server,
  { view = makeView(), rules = {}, query = '', clock = false, routes = null } = {}) {
  const page = await browser.context.newPage();
  if (clock) await page.clock.install();
  if (routes) await routes(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(new Error(m.text())); });
  const all = { get_settings_view: { ok: true, value: view } };
  for (const name of QUIET) all[name] = { ok: true, value: null };
  Object.assign(all, rules);
  await page.addInitScript(installFake, all);
  await page.goto(`${server.origin}/settings.html${query}`);
  page.errors = errors;
  return page;
}

// Waits until the page has subscribed to both events: its start is done.
export async function waitForStart(page) {
  await page.waitForFunction(() => window.__fake.listening('settings:goto'));
  await page.locator('#app h1').waitFor();
}

// Commands invoked so far, as [{name, args}].
export function calls(page) {
  return page.evaluate(() => window.__fake.calls.map(({ name, args }) => ({ name, args })));
}

// Waits until `name` has been invoked `count` times; answers the arguments of the last one.
export async function waitForCall(page, name, count = 1) {
  await page.waitForFunction(([n, c]) =>
    window.__fake.calls.filter((call) => call.name === n).length >= c, [name, count]);
  const made = (await calls(page)).filter((c) => c.name === name);
  return made[count - 1].args;
}

export function settle(page, name, ok, value) {
  return page.evaluate(([n, o, v]) => window.__fake.settle(n, o, v), [name, ok, value]);
}

export function emit(page, event, payload) {
  return page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
}

export function rule(page, name, ok, value) {
  return page.evaluate(([n, o, v]) => window.__fake.rule(n, o, v), [name, ok, value]);
}

export function manual(page, name) {
  return page.evaluate((n) => window.__fake.manual(n), name);
}
