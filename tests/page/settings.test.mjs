// The settings page in chromium against a fake program: what each control sends, when and
// what the page redraws, the shortcut recording, the failures it shows, what axe-core
// finds and its colours.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import {
  calls, emit, launchBrowser, makeView, manual, openPage, rule, settle, startServer,
  waitForCall, waitForStart,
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

async function ready(options) {
  const page = await openPage(browser, server, options);
  await waitForStart(page);
  return page;
}

// Tags the rendered page; a redraw replaces the tagged heading.
function tag(page) {
  return page.evaluate(() => { document.querySelector('#app h1').dataset.tag = 'old'; });
}
function redrawn(page) {
  return page.evaluate(() => document.querySelector('#app h1[data-tag]') === null);
}

function pressed(page, selector) {
  return page.locator(selector).getAttribute('aria-pressed');
}

const row = (page, action) => page.locator(`.row[data-row="${action}"]`);
const rowError = (page, action) => row(page, action).locator('.error');
const alterar = (page, action) => page.locator(`button[data-record="${action}"]`);
const recordingCap = (page) => page.locator('.keycap.recording');

describe('the settings page', () => {
  test('renders the view with previews, pressed states and key caps', async () => {
    const view = makeView({
      config: { mood: 'raiva', color: 'azul', accessories: ['oculos', 'coroa'] },
    });
    const page = await ready({ view });
    assert.equal(await page.title(), 'Zubi — Configurações');
    assert.deepEqual(await page.locator('#app h2').allTextContents(),
      ['Humor', 'Cor', 'Acessórios', 'Passeio', 'Atalhos', 'Arrastar o mouse', 'Sistema']);
    assert.equal(await page.locator('[data-mood]').count(), 5);
    assert.equal(await page.locator('[data-color]').count(), 15);
    assert.equal(await page.locator('[data-accessory]').count(), 12);
    const pressedIds = await page.locator('[aria-pressed="true"]').evaluateAll(
      (els) => els.map((e) => e.dataset.mood || e.dataset.color || e.dataset.accessory));
    assert.deepEqual(pressedIds, ['raiva', 'azul', 'coroa', 'oculos']);
    assert.equal(await pressed(page, '[data-mood="feliz"]'), 'false');

    const src = (selector) => page.locator(`${selector} img`).getAttribute('src');
    assert.equal(await src('[data-mood="sono"]'), 'preview/sono/azul/oculos,coroa.png');
    assert.equal(await src('[data-color="rosa"]'), 'preview/raiva/rosa.png');
    assert.equal(await src('[data-accessory="flor"]'), 'preview/raiva/azul/flor.png');
    const img = page.locator('[data-color="rosa"] img');
    await page.waitForFunction(() => document.querySelector('[data-color="rosa"] img').complete);
    assert.deepEqual(await img.evaluate((e) => {
      const s = getComputedStyle(e);
      return [e.getBoundingClientRect().width, e.getBoundingClientRect().height,
        s.imageRendering, e.naturalWidth > 0];
    }), [64, 64, 'pixelated', true]);

    assert.deepEqual(await page.locator('.row .keycap').allTextContents(),
      ['Ctrl+Shift+D', 'Ctrl+Shift+M']);
    assert.equal(await page.locator('.note .keycap').textContent(), 'Ctrl');
    assert.equal(await page.locator('#accessibility').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('labels read the Mac way on macos', async () => {
    const page = await ready({ view: makeView({ platform: 'macos' }) });
    assert.deepEqual(await page.locator('.row .keycap').allTextContents(), ['⇧⌘D', '⇧⌘M']);
    assert.equal(await page.locator('.note .keycap').textContent(), '⌃ Ctrl');
    await page.close();
  });

  test('each control sends its command and waits for the broadcast to redraw', async () => {
    const view = makeView({ config: { accessories: ['oculos', 'coroa'], home: [640, 700] } });
    const cases = [
      ['[data-mood="sono"]', 'set_mood', { mood: 'sono' }],
      ['[data-color="preto"]', 'set_color', { color: 'preto' }],
      ['[data-accessory="cartola"]', 'set_accessories', { accessories: ['oculos', 'coroa', 'cartola'] }],
      ['[data-accessory="oculos"]', 'set_accessories', { accessories: ['coroa'] }],
      ['text=Tirar todos os acessórios', 'set_accessories', { accessories: [] }],
      ['text=Voltar para o canto', 'reset_home', {}],
      ['text=Passear pela tela toda', 'set_free_roam', { enabled: true }],
      ['text=Deixar o Zubi arrastar o mouse de verdade', 'set_drag_enabled', { enabled: true }],
      ['text=Iniciar o Zubi junto com o sistema', 'set_autostart', { enabled: true }],
    ];
    const page = await ready({ view });
    for (const [selector, name, args] of cases) {
      await tag(page);
      const before = await calls(page);
      await page.locator(selector).click();
      await waitForCall(page, name, before.filter((c) => c.name === name).length + 1);
      const made = (await calls(page)).slice(before.length);
      assert.deepEqual(made, [{ name, args }], selector);
      assert.equal(await redrawn(page), false, `${selector} redrew before the broadcast`);
    }
    assert.equal(await pressed(page, '[data-mood="feliz"]'), 'true');

    await emit(page, 'settings:changed', makeView({ config: { mood: 'sono', color: 'preto' } }));
    assert.equal(await redrawn(page), true);
    assert.equal(await pressed(page, '[data-mood="sono"]'), 'true');
    assert.equal(await pressed(page, '[data-mood="feliz"]'), 'false');
    assert.equal(await pressed(page, '[data-color="preto"]'), 'true');
    await page.close();
  });

  test('the keyboard reaches every control and keeps its place across a redraw', async () => {
    const page = await ready();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.mood), 'feliz');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    assert.deepEqual(await waitForCall(page, 'set_mood'), { mood: 'raiva' });
    await emit(page, 'settings:changed', makeView({ config: { mood: 'raiva' } }));
    assert.equal(await page.evaluate(() => document.activeElement.dataset.mood), 'raiva');
    assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true);

    await page.locator('input[data-key="check:free-roam"]').focus();
    await page.keyboard.press('Space');
    assert.deepEqual(await waitForCall(page, 'set_free_roam'), { enabled: true });
    assert.equal(await page.locator('label:has(input[data-key="check:free-roam"])').textContent(),
      'Passear pela tela toda');
    assert.equal(await page.locator('label:has(input[data-key="check:drag"])').textContent(),
      'Deixar o Zubi arrastar o mouse de verdade');
    assert.equal(await page.locator('label:has(input[data-key="check:autostart"])').textContent(),
      'Iniciar o Zubi junto com o sistema');
    await page.close();
  });

  test('buttons are disabled when there is nothing to do', async () => {
    const cases = [
      [makeView(), { accessories: true, home: true }],
      [makeView({ config: { accessories: ['flor'] } }), { accessories: false, home: true }],
      [makeView({ config: { home: [10, 20] } }), { accessories: true, home: false }],
    ];
    for (const [view, disabled] of cases) {
      const page = await ready({ view });
      assert.equal(await page.locator('text=Tirar todos os acessórios').isDisabled(), disabled.accessories);
      assert.equal(await page.locator('text=Voltar para o canto').isDisabled(), disabled.home);
      assert.equal(await alterar(page, 'toggleChase').isDisabled(), false);
      assert.equal(await page.locator('text=Restaurar padrões').isDisabled(), false);
      await page.close();
    }
  });

  test('a refused drag shows its message and unchecks the box', async () => {
    const page = await ready();
    const box = page.locator('input[data-key="check:drag"]');
    await box.check();
    await waitForCall(page, 'set_drag_enabled');
    await settle(page, 'set_drag_enabled', false, 'sem permissão para mover o mouse');
    await page.locator('#arrastar .error').waitFor();
    assert.equal(await page.locator('#arrastar p:last-child').textContent(),
      'sem permissão para mover o mouse');
    assert.equal(await box.isChecked(), false);
    await page.close();
  });

  test('on GNOME the Atalhos section adds the shortcuts there, shows a refusal, then offers to take them away', async () => {
    const desktop = (page) => page.locator('#atalhos .desktop-shortcuts');
    const gnome = (added) => makeView({ desktopShortcuts: { door: 'gnome', canConfigure: false, gnomeAdded: added } });
    const page = await ready({ view: gnome(false) });
    await manual(page, 'set_gnome_shortcuts');
    await page.click('text=Adicionar ao GNOME');
    assert.deepEqual(await waitForCall(page, 'set_gnome_shortcuts'), { enabled: true });
    await settle(page, 'set_gnome_shortcuts', false, 'o GNOME não respondeu');
    await desktop(page).locator('.error').waitFor();
    assert.equal(await desktop(page).locator('.error').textContent(), 'o GNOME não respondeu');

    await page.click('text=Adicionar ao GNOME');
    await waitForCall(page, 'set_gnome_shortcuts', 2);
    await settle(page, 'set_gnome_shortcuts', true, null);
    await emit(page, 'settings:changed', gnome(true));
    assert.equal(await desktop(page).locator('.error').count(), 0);
    await page.click('text=Tirar do GNOME');
    assert.deepEqual(await waitForCall(page, 'set_gnome_shortcuts', 3), { enabled: false });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a view broadcast while the page still loads its catalogue shows', async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const routes = (page) => page.route('**/catalogue.json', async (route) => {
      await held;
      await route.continue();
    });
    const before = makeView({ config: { mood: 'feliz' } });
    const after = makeView({ config: { mood: 'raiva' } });
    const page = await openPage(browser, server, { view: before, rules: { get_settings_view: undefined }, routes });
    await waitForCall(page, 'get_settings_view');
    await settle(page, 'get_settings_view', true, before);
    await page.waitForFunction(() => window.__fake.listening('settings:changed'));
    await emit(page, 'settings:changed', after);
    await rule(page, 'get_settings_view', true, after);
    release();
    await page.waitForFunction(() =>
      document.querySelector('[data-mood="raiva"]')?.getAttribute('aria-pressed') === 'true');
    assert.equal(await pressed(page, '[data-mood="feliz"]'), 'false');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a refusal under Atalhos goes once the next request succeeds, though the view stays', async () => {
    const view = makeView({ desktopShortcuts: { door: 'portal', canConfigure: true, gnomeAdded: false } });
    const page = await ready({ view });
    const error = page.locator('#error-desktop-shortcuts');
    await manual(page, 'configure_desktop_shortcuts');
    await page.click('text=Abrir os atalhos do sistema');
    await waitForCall(page, 'configure_desktop_shortcuts');
    await settle(page, 'configure_desktop_shortcuts', false, 'o portal não respondeu');
    await page.waitForFunction(() =>
      document.getElementById('error-desktop-shortcuts')?.textContent === 'o portal não respondeu');
    await page.click('text=Abrir os atalhos do sistema');
    await waitForCall(page, 'configure_desktop_shortcuts', 2);
    await settle(page, 'configure_desktop_shortcuts', true, null);
    await page.waitForFunction(() => document.getElementById('error-desktop-shortcuts').textContent === '');
    assert.equal(await error.textContent(), '');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the start at login box shows the system, and a refusal keeps it as it was', async () => {
    const sistema = (page) => page.locator('#sistema');
    const box = (page) => page.locator('input[data-key="check:autostart"]');
    // state shown, the click's command, the refusal
    const cases = [
      [false, { enabled: true }, 'Não consegui gravar /home/x/.config/autostart: sem espaço.'],
      [true, { enabled: false }, 'Não consegui apagar a entrada: permissão negada.'],
    ];
    for (const [on, sent, refusal] of cases) {
      const page = await ready({ view: makeView({ autostart: on }) });
      assert.equal(await box(page).isChecked(), on);
      assert.equal(await sistema(page).locator('.note').textContent(),
        'O Zubi abre sozinho quando você entra na sua sessão.');
      await manual(page, 'set_autostart');
      await box(page).click();
      assert.deepEqual(await waitForCall(page, 'set_autostart'), sent);
      await settle(page, 'set_autostart', false, refusal);
      await sistema(page).locator('.error').waitFor();
      assert.equal(await sistema(page).locator('p:last-child').textContent(), refusal);
      assert.equal(await box(page).isChecked(), on, 'the box went back to the system state');

      // A try that succeeds leaves no message; its broadcast shows the new state.
      await box(page).click();
      assert.deepEqual(await waitForCall(page, 'set_autostart', 2), sent);
      await settle(page, 'set_autostart', true, null);
      await emit(page, 'settings:changed', makeView({ autostart: !on }));
      assert.equal(await sistema(page).locator('.error').count(), 0);
      assert.equal(await box(page).isChecked(), !on);
      assert.equal(await page.locator('#app section:last-of-type').getAttribute('id'), 'sistema');
      await page.close();
    }
  });

  test('a failing "Restaurar padrões" shows under the first row; a success applies its view', async () => {
    const page = await ready({
      view: makeView({ shortcutStatus: { toggleChase: null, cycleMood: 'ocupado por outro app' } }),
    });
    assert.equal(await rowError(page, 'cycleMood').textContent(), 'ocupado por outro app');
    await page.locator('text=Restaurar padrões').click();
    await waitForCall(page, 'reset_shortcuts');
    const refusal = 'Essa combinação não está disponível (ocupada). Outro app pode estar usando.';
    await settle(page, 'reset_shortcuts', false, { field: 'cycleMood', kind: 'inUse', message: refusal });
    await rowError(page, 'toggleChase').waitFor();
    assert.equal(await rowError(page, 'toggleChase').textContent(), refusal);
    assert.equal(await rowError(page, 'cycleMood').textContent(), 'ocupado por outro app');

    await page.locator('text=Restaurar padrões').click();
    await waitForCall(page, 'reset_shortcuts', 2);
    await settle(page, 'reset_shortcuts', true,
      makeView({ config: { shortcuts: { toggleChase: 'Alt+F9', cycleMood: 'Super+ArrowUp' } } }));
    await page.waitForFunction(() => !document.querySelector('.row .error'));
    assert.deepEqual(await page.locator('.row .keycap').allTextContents(), ['Alt+F9', 'Super+↑']);
    await page.close();
  });
});

describe('a new view changes the page in place', () => {
  // Records every change the page's tree goes through from now on.
  function watchMutations(page) {
    return page.evaluate(() => {
      window.__mutations = [];
      new MutationObserver((records) => window.__mutations.push(...records.map((r) => {
        const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
        return `${r.type} ${el.dataset.key || el.id || el.tagName}${r.attributeName ? ` ${r.attributeName}` : ''}`;
      }))).observe(document.getElementById('app'), {
        subtree: true, childList: true, attributes: true, characterData: true,
      });
    });
  }
  const mutations = (page) => page.evaluate(() => new Promise((resolve) => {
    setTimeout(() => resolve(window.__mutations), 0); // after the observer's delivery
  }));

  // The program sends the same view again while the user presses a button (the duck slows
  // down as the pointer stops to click): the click still lands, on the node that was
  // pressed, which keeps the focus.
  test('a broadcast of the same view between press and release keeps the click and the focus', async () => {
    const page = await ready();
    const target = page.locator('[data-mood="sono"]');
    await page.evaluate(() => { window.__pressed = document.querySelector('[data-mood="sono"]'); });
    const box = await target.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await watchMutations(page);
    await emit(page, 'settings:changed', makeView());
    assert.deepEqual(await mutations(page), [], 'the same view changed the page');
    await page.mouse.up();
    assert.deepEqual(await waitForCall(page, 'set_mood'), { mood: 'sono' });
    assert.equal(await page.evaluate(() => document.activeElement === window.__pressed), true);
    await page.close();
  });

  test('a changed view changes only the controls whose state changed, and the focus stays', async () => {
    const page = await ready();
    await page.keyboard.press('Tab');
    await page.evaluate(() => { window.__focused = document.activeElement; });
    await watchMutations(page);
    await emit(page, 'settings:changed', makeView({ dragEnabled: true, autostart: true }));
    assert.deepEqual([...new Set(await mutations(page))].sort(),
      ['attributes check:autostart checked', 'attributes check:drag checked']);
    assert.equal(await page.locator('input[data-key="check:drag"]').isChecked(), true);
    assert.equal(await page.evaluate(() => document.activeElement === window.__focused), true);
    assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true);
    await page.close();
  });
});

describe('recording a shortcut', () => {
  // Starts recording `action` and waits for the recording look.
  async function startRecording(page, action) {
    await alterar(page, action).click();
    assert.deepEqual(await waitForCall(page, 'pause_shortcuts'), { paused: true });
    await recordingCap(page).waitFor();
  }

  // The end of every flow: shortcuts resumed, then a fresh view fetched and shown.
  async function assertEnded(page) {
    await page.waitForFunction(() => !document.querySelector('.keycap.recording'));
    const tail = (await calls(page)).slice(-2);
    assert.deepEqual(tail, [
      { name: 'pause_shortcuts', args: { paused: false } },
      { name: 'get_settings_view', args: {} },
    ]);
    assert.equal(await alterar(page, 'toggleChase').isDisabled(), false);
    assert.equal(await alterar(page, 'cycleMood').isDisabled(), false);
  }

  test('Shift, Shift+D, then Ctrl+Shift+D validates and saves, keeping the message', async () => {
    const view = makeView({ config: { shortcuts: { toggleChase: 'Alt+X', cycleMood: 'Alt+M' } } });
    const page = await ready({ view });
    await manual(page, 'validate_shortcut');
    await manual(page, 'update_shortcuts');
    await page.evaluate(() => {
      window.reached = [];
      document.addEventListener('keydown', (e) => window.reached.push(e.code), true);
    });

    await startRecording(page, 'toggleChase');
    assert.equal(await recordingCap(page).textContent(), 'Pressione… (Esc cancela)');
    assert.equal(await row(page, 'toggleChase').locator('.keycap.recording').count(), 1);
    assert.equal(await alterar(page, 'toggleChase').isDisabled(), true);
    assert.equal(await alterar(page, 'cycleMood').isDisabled(), true);

    // A broadcast meanwhile leaves the page as it is.
    await tag(page);
    await emit(page, 'settings:changed', makeView({ config: { mood: 'triste', shortcuts: view.config.shortcuts } }));
    assert.equal(await redrawn(page), false);
    assert.equal(await pressed(page, '[data-mood="feliz"]'), 'true');

    await page.keyboard.press('Shift');
    assert.equal(await rowError(page, 'toggleChase').count(), 0);
    assert.equal(await redrawn(page), false);

    const focused = () => page.evaluate(() => document.activeElement.tagName);
    const before = await focused();
    await page.keyboard.press('Tab');
    assert.equal(await focused(), before, 'Tab moved the focus: the key was not consumed');

    await page.keyboard.press('Shift+D');
    assert.equal(await rowError(page, 'toggleChase').textContent(),
      'Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.');
    assert.equal(await recordingCap(page).count(), 1);

    await page.keyboard.press('Control+Shift+D');
    assert.deepEqual(await waitForCall(page, 'validate_shortcut'),
      { field: 'toggleChase', accelerator: 'CommandOrControl+Shift+D' });
    assert.equal((await calls(page)).some((c) => c.name === 'update_shortcuts'), false);
    const saved = makeView({
      config: { mood: 'triste', shortcuts: { toggleChase: 'CommandOrControl+Shift+D', cycleMood: 'Alt+M' } },
    });
    await rule(page, 'get_settings_view', true, saved);
    await settle(page, 'validate_shortcut', true, 'CommandOrControl+Shift+D');
    assert.deepEqual(await waitForCall(page, 'update_shortcuts'),
      { shortcuts: { toggleChase: 'CommandOrControl+Shift+D', cycleMood: 'Alt+M' } });
    await settle(page, 'update_shortcuts', true, saved);

    await assertEnded(page);
    assert.deepEqual(await page.locator('.row .keycap').allTextContents(), ['Ctrl+Shift+D', 'Alt+M']);
    assert.equal(await pressed(page, '[data-mood="triste"]'), 'true');
    assert.equal(await rowError(page, 'toggleChase').textContent(),
      'Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.');
    assert.deepEqual(await page.evaluate(() => window.reached), []);

    // The next "Alterar" clears it.
    await alterar(page, 'cycleMood').click();
    await recordingCap(page).waitFor();
    assert.equal(await page.locator('.row .error').count(), 0);
    await page.close();
  });

  test('Escape and a loss of focus cancel and resume the shortcuts', async () => {
    const cancels = [
      ['Escape', (page) => page.keyboard.press('Escape')],
      ['focus loss', (page) => page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')))],
    ];
    for (const [what, cancel] of cancels) {
      const page = await ready();
      await startRecording(page, 'cycleMood');
      // an element losing focus is not the window losing it
      await page.evaluate(() => document.body.dispatchEvent(new FocusEvent('blur')));
      assert.equal(await recordingCap(page).count(), 1, what);
      await cancel(page);
      await assertEnded(page);
      const names = (await calls(page)).map((c) => c.name);
      assert.equal(names.includes('validate_shortcut'), false, what);
      // Listening stopped: keys act normally again.
      await page.keyboard.press('Control+Alt+K');
      assert.equal((await calls(page)).some((c) => c.name === 'validate_shortcut'), false, what);
      await page.close();
    }
  });

  test('a refusal is shown under the row it names, and the flow still ends', async () => {
    const duplicate = 'As duas ações não podem usar a mesma combinação.';
    const reserved = 'Essa combinação é usada pelo sistema. Escolha outra.';
    const cases = [
      // recorded action, keys, failing command, error, row showing the message
      ['toggleChase', 'Control+Shift+M', 'update_shortcuts',
        { field: 'cycleMood', kind: 'duplicate', message: duplicate }, 'cycleMood', duplicate],
      ['cycleMood', 'Control+C', 'validate_shortcut',
        { field: 'cycleMood', kind: 'reserved', message: reserved }, 'cycleMood', reserved],
      ['toggleChase', 'Alt+Q', 'validate_shortcut', 'argumento inválido', 'toggleChase',
        'argumento inválido'],
    ];
    for (const [action, keys, failing, error, shownOn, message] of cases) {
      const page = await ready();
      await rule(page, 'validate_shortcut', true, null);
      await rule(page, failing, false, error);
      await startRecording(page, action);
      await page.keyboard.press(keys);
      await assertEnded(page);
      assert.equal(await rowError(page, shownOn).textContent(), message, keys);
      assert.equal(await page.locator('.row .error').count(), 1, keys);
      await page.close();
    }
  });

  test('an unsupported key shows its message and recording goes on', async () => {
    const page = await ready();
    await startRecording(page, 'toggleChase');
    await page.keyboard.press('Control+Numpad5');
    assert.equal(await rowError(page, 'toggleChase').textContent(),
      'Essa tecla não pode ser usada. Use letras, números, F1–F12, espaço ou setas.');
    assert.equal(await recordingCap(page).count(), 1);
    await page.keyboard.press('Escape');
    await assertEnded(page);
    await page.close();
  });
});

describe('start, failures and sections', () => {
  test('a failed start replaces the page with the error', async () => {
    const page = await openPage(browser, server, {
      rules: { get_settings_view: { ok: false, value: 'o programa não respondeu' } },
    });
    await page.waitForFunction(() => document.getElementById('app').textContent !== '');
    assert.equal(await page.locator('#app').textContent(),
      'Erro ao carregar: o programa não respondeu');
    await page.close();
  });

  test('the accessibility section jumps, highlights and polls until trusted', async () => {
    const view = makeView({ accessibility: { required: true, trusted: false } });
    const page = await ready({ view, query: '?section=accessibility', clock: true });
    const section = page.locator('#accessibility');
    assert.equal(await section.locator('h2').textContent(), 'Permissão de Acessibilidade');
    assert.equal(await section.evaluate((e) => e.classList.contains('highlight')), true);
    assert.equal(await section.evaluate((e) => getComputedStyle(e).outlineColor), 'rgb(242, 164, 19)');
    await page.clock.runFor(1600);
    assert.equal(await section.evaluate((e) => e.classList.contains('highlight')), false);

    await emit(page, 'settings:goto', 'humor');
    assert.equal(await section.evaluate((e) => e.classList.contains('highlight')), false);
    await emit(page, 'settings:goto', 'accessibility');
    assert.equal(await section.evaluate((e) => e.classList.contains('highlight')), true);

    await page.locator('text=Abrir Ajustes do Sistema').click();
    await waitForCall(page, 'request_accessibility');

    await manual(page, 'accessibility_status');
    await page.clock.runFor(1500);
    await waitForCall(page, 'accessibility_status');
    await settle(page, 'accessibility_status', true, { required: true, trusted: false });
    await page.clock.runFor(1500);
    await waitForCall(page, 'accessibility_status', 2);
    await rule(page, 'get_settings_view', true,
      makeView({ accessibility: { required: true, trusted: true } }));
    await settle(page, 'accessibility_status', true, { required: true, trusted: true });
    await page.locator('#accessibility .success').waitFor();
    assert.deepEqual(await page.locator('#accessibility p').allTextContents(), [
      '✅ Permissão concedida.',
      'Pronto! Se o arrasto não funcionar, saia e abra o Zubi de novo.',
    ]);
    const polls = (await calls(page)).filter((c) => c.name === 'accessibility_status').length;
    await page.clock.runFor(4500);
    assert.equal((await calls(page)).filter((c) => c.name === 'accessibility_status').length, polls);
    await page.close();
  });

  test('without the accessibility section a jump does nothing', async () => {
    const page = await ready({ query: '?section=accessibility' });
    await emit(page, 'settings:goto', 'accessibility');
    assert.equal(await page.locator('.highlight').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('for everyone', () => {
  const axeSource = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

  // Every rule axe-core knows, over a page showing each kind of message, in both schemes.
  for (const scheme of ['light', 'dark']) {
    test(`axe-core finds nothing to fix in the ${scheme} scheme`, async () => {
      const view = makeView({
        config: { accessories: ['coroa', 'oculos'], home: [640, 700] },
        shortcutStatus: { toggleChase: null, cycleMood: 'ocupado por outro app' },
        accessibility: { required: true, trusted: false },
      });
      const page = await openPage(browser, server, { view, rules: {
        set_drag_enabled: { ok: false, value: 'sem permissão para mover o mouse' },
      } });
      await page.emulateMedia({ colorScheme: scheme });
      await waitForStart(page);
      await page.locator('input[data-key="check:drag"]').click();
      await page.locator('#error-drag.error').waitFor();
      await page.evaluate(await axeSource);
      const found = await page.evaluate(async () => {
        const results = await window.axe.run(document);
        return results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, []);
      await page.close();
    });
  }

  // An error under a control is announced where it appears, in a live line the page has
  // from the start, and describes the control it belongs to.
  test('an error is announced and describes its control', async () => {
    const cases = [
      ['drag', 'input[data-key="check:drag"]', async (page) => {
        await page.locator('input[data-key="check:drag"]').check();
        await waitForCall(page, 'set_drag_enabled');
        await settle(page, 'set_drag_enabled', false, 'sem permissão');
      }],
      ['autostart', 'input[data-key="check:autostart"]', async (page) => {
        await page.locator('input[data-key="check:autostart"]').check();
        await waitForCall(page, 'set_autostart');
        await settle(page, 'set_autostart', false, 'sem permissão');
      }],
      ['toggleChase', 'button[data-record="toggleChase"]', async (page) => {
        await page.locator('text=Restaurar padrões').click();
        await waitForCall(page, 'reset_shortcuts');
        await settle(page, 'reset_shortcuts', false, { field: 'toggleChase', kind: 'inUse', message: 'sem permissão' });
      }],
    ];
    for (const [kind, control, refuse] of cases) {
      const page = await ready();
      await manual(page, 'set_autostart');
      const line = page.locator(`#error-${kind}`);
      assert.equal(await line.getAttribute('role'), 'status', kind);
      await page.evaluate((k) => { window.__line = document.getElementById(`error-${k}`); }, kind);
      await refuse(page);
      await page.locator(`#error-${kind}.error`).waitFor();
      assert.equal(await line.textContent(), 'sem permissão', kind);
      assert.equal(await page.evaluate((k) => document.getElementById(`error-${k}`) === window.__line, kind), true,
        `${kind}: the message came in a new element, which a screen reader does not announce`);
      const describedBy = (await page.locator(control).getAttribute('aria-describedby')) || '';
      assert.ok(describedBy.split(' ').includes(`error-${kind}`), `${kind}: ${describedBy}`);
      await page.close();
    }
  });

  test('the previews say what they show', async () => {
    const page = await ready({ view: makeView({ config: { mood: 'raiva', color: 'azul', accessories: ['coroa'] } }) });
    const alt = (selector) => page.locator(`${selector} img`).getAttribute('alt');
    assert.equal(await alt('[data-mood="sono"]'), 'Pato com sono, cor azul, com coroa');
    assert.equal(await alt('[data-color="rosa"]'), 'Pato com raiva, cor rosa, sem acessórios');
    assert.equal(await alt('[data-accessory="oculos"]'), 'Pato com raiva, cor azul, com óculos');
    await page.close();
  });
});

describe('colours', () => {
  const schemes = [
    ['light', {
      body: ['rgb(251, 250, 246)', 'rgb(42, 33, 24)'],
      card: ['rgb(255, 255, 255)', 'rgb(232, 226, 214)'],
      heading: 'rgb(122, 111, 99)',
      error: 'rgb(196, 61, 47)',
    }],
    ['dark', {
      body: ['rgb(29, 25, 20)', 'rgb(241, 235, 224)'],
      card: ['rgb(39, 34, 27)', 'rgb(58, 51, 41)'],
      heading: 'rgb(163, 151, 138)',
      error: 'rgb(255, 123, 107)',
    }],
  ];
  for (const [scheme, want] of schemes) {
    test(`the ${scheme} scheme`, async () => {
      const view = makeView({ shortcutStatus: { toggleChase: 'ocupado', cycleMood: null } });
      const page = await openPage(browser, server, { view });
      await page.emulateMedia({ colorScheme: scheme });
      await waitForStart(page);
      const style = (selector, props) => page.locator(selector).first().evaluate(
        (e, p) => p.map((name) => getComputedStyle(e)[name]), props);
      assert.deepEqual(await style('body', ['backgroundColor', 'color']), want.body);
      assert.deepEqual(await style('.card', ['backgroundColor', 'borderTopColor']), want.card);
      assert.deepEqual(await style('.card h2', ['color']), [want.heading]);
      assert.deepEqual(await style('.row .error', ['color']), [want.error]);
      assert.deepEqual(await style('.choice.on', ['borderTopColor']), ['rgb(242, 164, 19)']);
      await page.close();
    });
  }
});
