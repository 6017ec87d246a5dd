// Drives the settings page that zubi.exe serves, in Debian's chromium, for
// settings_page.test.sh. Steps are read as lines on standard input; each answers one
// line "ok ..." or "fail ...", so the shell can check the program between steps.
//   node settings_page_driver.mjs ADDRESS
import http from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const address = new URL(process.argv[2]);
const base = new URL('./', address);

// One raw request with the headers given, so Host and Origin can be anything.
function ask(method, pathname, headers, body = '') {
  return new Promise((resolve) => {
    const req = http.request({
      host: '127.0.0.1', port: address.port, method, path: pathname, headers, setHost: false,
    }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
      // An event stream never ends: its status is enough.
      if (res.headers['content-type'] === 'text/event-stream') {
        resolve({ status: res.statusCode, body: '' });
        res.destroy();
      }
    });
    req.on('error', () => resolve({ status: 0, body: '' }));
    req.end(body);
  });
}

const profile = await mkdtemp(path.join(tmpdir(), 'zubi-win-page-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 460, height: 720 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
let page = null;
const view = () => page.evaluate(async () => (await import('./assets/bridge.js')).invoke('get_settings_view'));

// Clicks the "Sistema" box into `on` and waits for the program's view to say so.
async function autostart(on) {
  const box = page.locator('input[data-key="check:autostart"]');
  if ((await box.isChecked()) === on) throw new Error(`the box is ${on ? 'ticked' : 'unticked'} already`);
  await box.click();
  for (let i = 0; i < 50; i++) {
    if ((await view()).autostart === on && (await box.isChecked()) === on) {
      return `the start-at-login box is ${on ? 'ticked' : 'unticked'} and the program agrees`;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const why = await page.locator('[data-error="autostart"]').allTextContents();
  throw new Error(`the program's view never turned autostart ${on} ${why.join(' ')}`);
}

const steps = {
  async open() {
    page = await context.newPage();
    page.on('console', (m) => process.stderr.write(`[page] ${m.text()}\n`));
    await page.goto(address.href);
    await page.locator('#app h2').first().waitFor({ timeout: 20000 });
    const sections = await page.locator('#app h2').allTextContents();
    const want = ['Humor', 'Cor', 'Acessórios', 'Passeio', 'Atalhos', 'Arrastar o mouse', 'Sistema'];
    if (JSON.stringify(sections) !== JSON.stringify(want)) throw new Error(`sections ${sections}`);
    // The previews are the program's own PNGs of the duck, 32 x 32.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-color] img')]
      .filter((i) => i.complete && i.naturalWidth === 32).length === 15, null, { timeout: 20000 });
    return `the page shows ${sections.join(', ')} with its previews`;
  },
  async refusals() {
    const page_path = address.pathname;
    const secretless = page_path.replace(/^\/[0-9a-f]+/, '');
    const host = { Host: address.host };
    const cases = [
      ['no secret', 'GET', secretless, host, 403],
      ['a foreign Host', 'GET', page_path, { Host: `zubi.example:${address.port}` }, 403],
      ['a POST from another origin', 'POST', new URL('call', base).pathname,
        { ...host, Origin: 'http://zubi.example', 'Content-Type': 'application/json' }, 403],
      ['a second session', 'GET', new URL('events', base).pathname, host, 409],
    ];
    for (const [what, method, p, headers, status] of cases) {
      const got = await ask(method, p, headers, method === 'POST' ? '{"t":"call","id":1,"cmd":"get_settings_view","args":{}}' : '');
      if (got.status !== status || (status === 403 && got.body !== '')) {
        throw new Error(`${what}: ${got.status} ${got.body.slice(0, 80)}`);
      }
    }
    return 'no secret, a foreign Host or Origin and a second session are refused';
  },
  async azul() {
    await page.click('[data-color="azul"]');
    await page.locator('[data-color="azul"][aria-pressed="true"]').waitFor({ timeout: 10000 });
    return 'Azul is selected after the click';
  },
  async 'autostart-on'() {
    return autostart(true);
  },
  async 'autostart-off'() {
    return autostart(false);
  },
  async record() {
    await page.click('button[data-record="toggleChase"]');
    await page.locator('.keycap.recording').waitFor({ timeout: 10000 });
    const v = await view();
    if (v.shortcutsPaused !== true) throw new Error('the shortcuts are not paused while recording');
    return 'recording pauses the shortcuts';
  },
  async escape() {
    await page.keyboard.press('Escape');
    await page.locator('.keycap.recording').waitFor({ state: 'detached', timeout: 10000 });
    for (let i = 0; i < 50; i++) {
      if ((await view()).shortcutsPaused === false) return 'Escape ends the recording and resumes the shortcuts';
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('the shortcuts stay paused after Escape');
  },
  async paused() {
    return `paused ${(await view()).shortcutsPaused}`;
  },
  async close() {
    await page.close();
    page = null;
    return 'the page is closed';
  },
};

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const step = steps[line.trim()];
  try {
    if (!step) throw new Error(`unknown step ${line}`);
    console.log(`ok ${await step()}`);
  } catch (e) {
    console.log(`fail ${line.trim()}: ${e.message || e}`);
  }
}
await context.close();
await rm(profile, { recursive: true, force: true });
