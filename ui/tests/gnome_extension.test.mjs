import assert from 'node:assert/strict';
import { test } from 'node:test';

import { GNOME_EXTENSION_STATES, gnomeExtensionPart, previewUrl, renderPage } from '../assets/settings/render.js';

const base = {
  config: {
    mood: 'feliz',
    shortcuts: { toggleChase: 'CommandOrControl+Shift+D', cycleMood: 'CommandOrControl+Shift+M' },
    color: 'amarelo',
    accessories: [],
    freeRoam: false,
    home: null,
  },
  dragEnabled: false,
  shortcutStatus: { toggleChase: null, cycleMood: null },
  platform: 'linux',
  accessibility: { required: false, trusted: true },
  autostart: false,
};

const withExtension = (gnomeExtension) => ({ ...base, gnomeExtension });
const text = (html) => html.replace(/<[^>]+>/g, '');

test('the extension shows only where it is offered', () => {
  for (const ext of [undefined, { offered: false, state: 'on', turnedOn: true, problem: null }]) {
    assert.equal(gnomeExtensionPart(withExtension(ext)), '', JSON.stringify(ext));
  }
});

test('each state says where the extension stands and offers the button that changes it', () => {
  const cases = [
    // state, turnedOn, the status line, the button, what it asks for
    ['not-installed', false, 'A extensão ainda não está instalada.', 'Ligar a extensão', 'on'],
    ['off', false, 'A extensão está instalada, mas desligada.', 'Ligar a extensão', 'on'],
    ['on', true, 'A extensão está ligada.', 'Desligar a extensão', 'off'],
    ['needs-login', true, 'A extensão está ligada e começa a funcionar na próxima vez que você entrar na sua sessão.',
      'Desligar a extensão', 'off'],
    ['user-extensions-off', false, GNOME_EXTENSION_STATES['user-extensions-off'], 'Ligar a extensão', 'on'],
    ['user-extensions-off', true, GNOME_EXTENSION_STATES['user-extensions-off'], 'Desligar a extensão', 'off'],
    ['error', true, 'A extensão está ligada, mas o GNOME não a carregou.', 'Desligar a extensão', 'off'],
    // A state this page does not know reads as not installed.
    ['mystery', false, 'A extensão ainda não está instalada.', 'Ligar a extensão', 'on'],
  ];
  for (const [state, turnedOn, status, label, turn] of cases) {
    const html = gnomeExtensionPart(withExtension({ offered: true, state, turnedOn, problem: null }));
    const line = /<p class="note" id="gnome-extension-status">([^<]*)<\/p>/.exec(html);
    assert.ok(line, state);
    assert.equal(line[1], status, state);
    const buttons = [...html.matchAll(/<button[^>]*data-key="([^"]+)"[^>]*data-turn="([^"]+)"[^>]*>([^<]*)</g)]
      .map((m) => [m[1], m[2], m[3]]);
    assert.deepEqual(buttons, [['action:gnome-extension', turn, label]], state);
  }
});

test('the reason GNOME gave follows the state as a sentence, as plain text', () => {
  const html = gnomeExtensionPart(withExtension({
    offered: true, state: 'error', turnedOn: true, problem: 'o GNOME <49> não aceitou a extensão',
  }));
  assert.ok(!html.includes('<49>'));
  assert.match(text(html), /não a carregou\. O GNOME &lt;49&gt; não aceitou a extensão\./);
});

test('the button is described by the state and by an error line that is always there', () => {
  const view = withExtension({ offered: true, state: 'off', turnedOn: false, problem: null });
  const quiet = gnomeExtensionPart(view);
  assert.match(quiet, /aria-describedby="gnome-extension-status error-gnome-extension"/);
  assert.match(quiet, /<p id="error-gnome-extension" class="live" role="status"><\/p>/);
  const refused = gnomeExtensionPart(view, 'não encontrei a extensão do Zubi em <pasta>');
  assert.match(refused, /<p id="error-gnome-extension" class="live error" data-error="gnome-extension" role="status">/);
  assert.ok(refused.includes('não encontrei a extensão do Zubi em &lt;pasta&gt;'));
});

test('the page puts the extension in the Sistema section, after the start at login', () => {
  const catalogue = { moods: [{ id: 'feliz', label: 'Feliz' }], colors: [{ id: 'amarelo', label: 'Amarelo' }], accessories: [] };
  const html = renderPage({
    view: withExtension({ offered: true, state: 'off', turnedOn: false, problem: null }),
    recording: null, shortcutErrors: {}, dragError: '', autostartError: '', gnomeExtensionError: 'recusado',
  }, catalogue, previewUrl);
  const sistema = html.slice(html.indexOf('<section class="card" id="sistema"'));
  assert.ok(sistema.indexOf('check:autostart') < sistema.indexOf('action:gnome-extension'));
  assert.ok(sistema.includes('>recusado</p>'));
});
