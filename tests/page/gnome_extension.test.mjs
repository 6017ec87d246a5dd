// The GNOME Shell extension's row in the Sistema section, in chromium against a fake
// program: each state as the page shows it, the one button sending set_gnome_extension,
// a refusal on the row's own error line, and what axe-core finds there.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import {
  emit, launchBrowser, makeView, manual, openPage, settle, startServer, waitForCall, waitForStart,
} from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const extensionView = (state, turnedOn, problem = null) =>
  makeView({ gnomeExtension: { offered: true, state, turnedOn, problem } });

async function ready(view) {
  const page = await openPage(browser, server, { view });
  await waitForStart(page);
  return page;
}

const row = (page) => page.locator('#sistema .gnome-extension');
const status = (page) => page.locator('#gnome-extension-status');
const toggle = (page) => page.locator('button[data-key="action:gnome-extension"]');

describe('the GNOME Shell extension in Sistema', () => {
  test('shows no row where it is not offered', async () => {
    for (const view of [makeView(), makeView({ gnomeExtension: { offered: false, state: 'off', turnedOn: false, problem: null } })]) {
      const page = await ready(view);
      assert.equal(await row(page).count(), 0);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('the row shows each state, and the button keeps the focus as it changes', async () => {
    const cases = [
      // state, turnedOn, problem, the status line, the button
      ['not-installed', false, null, 'A extensão ainda não está instalada.', 'Ligar a extensão'],
      ['off', false, null, 'A extensão está instalada, mas desligada.', 'Ligar a extensão'],
      ['needs-login', true, null,
        'A extensão está ligada e começa a funcionar na próxima vez que você entrar na sua sessão.', 'Desligar a extensão'],
      ['on', true, null, 'A extensão está ligada.', 'Desligar a extensão'],
      ['user-extensions-off', true, null, 'As extensões estão desligadas na sua conta do GNOME. Ligue-as no app ' +
        'Extensões para o Zubi poder usar a dele.', 'Desligar a extensão'],
      ['error', true, 'a extensão deste Zubi não foi feita para o GNOME 49',
        'A extensão está ligada, mas o GNOME não a carregou. A extensão deste Zubi não foi feita para o GNOME 49.',
        'Desligar a extensão'],
    ];
    const page = await ready(extensionView('not-installed', false));
    await toggle(page).focus();
    for (const [state, turnedOn, problem, line, label] of cases) {
      await emit(page, 'settings:changed', extensionView(state, turnedOn, problem));
      await page.waitForFunction((s) => document.querySelector('#sistema .gnome-extension')?.dataset.state === s, state);
      assert.equal(await status(page).textContent(), line, state);
      assert.equal(await toggle(page).textContent(), label, state);
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.key), 'action:gnome-extension', state);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the button sends the command; a refusal shows under it until a request succeeds', async () => {
    const page = await ready(extensionView('not-installed', false));
    await manual(page, 'set_gnome_extension');
    const line = page.locator('#error-gnome-extension');
    assert.equal(await line.getAttribute('role'), 'status');
    await page.evaluate(() => { window.__line = document.getElementById('error-gnome-extension'); });

    await toggle(page).click();
    assert.deepEqual(await waitForCall(page, 'set_gnome_extension'), { enabled: true });
    await settle(page, 'set_gnome_extension', false, 'não encontrei a extensão do Zubi em /usr/share/zubi');
    await page.locator('#error-gnome-extension.error').waitFor();
    assert.equal(await line.textContent(), 'não encontrei a extensão do Zubi em /usr/share/zubi');
    assert.equal(await page.evaluate(() => document.getElementById('error-gnome-extension') === window.__line), true,
      'the message came in a new element, which a screen reader does not announce');
    const described = (await toggle(page).getAttribute('aria-describedby')).split(' ');
    assert.deepEqual(described, ['gnome-extension-status', 'error-gnome-extension']);

    await toggle(page).click();
    assert.deepEqual(await waitForCall(page, 'set_gnome_extension', 2), { enabled: true });
    await settle(page, 'set_gnome_extension', true, null);
    await page.waitForFunction(() => !document.getElementById('error-gnome-extension').textContent);
    await emit(page, 'settings:changed', extensionView('needs-login', true));
    await page.waitForFunction(() => document.querySelector('#sistema .gnome-extension')?.dataset.state === 'needs-login');

    await toggle(page).click();
    assert.deepEqual(await waitForCall(page, 'set_gnome_extension', 3), { enabled: false });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('axe-core finds nothing to fix in the row with a refusal', async () => {
    const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
    for (const scheme of ['light', 'dark']) {
      const page = await openPage(browser, server, {
        view: extensionView('error', true, 'o GNOME não conseguiu carregar a extensão'),
        rules: { set_gnome_extension: { ok: false, value: 'o GNOME Shell não respondeu' } },
      });
      await page.emulateMedia({ colorScheme: scheme });
      await waitForStart(page);
      await toggle(page).click();
      await page.locator('#error-gnome-extension.error').waitFor();
      await page.evaluate(axeSource);
      const found = await page.evaluate(async () => {
        const results = await window.axe.run(document);
        return results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, [], scheme);
      await page.close();
    }
  });
});
