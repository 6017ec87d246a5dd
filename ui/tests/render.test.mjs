import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  desktopShortcutsPart, errorText, escapeHtml, previewAlt, previewKey, previewUrl, renderPage, toggleAccessory,
} from '../assets/settings/render.js';

test('escaping writes &, <, > and " as entities and leaves the rest', () => {
  const cases = [
    ['Laço', 'Laço'],
    ['a & b', 'a &amp; b'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['"quoted"', '&quot;quoted&quot;'],
    ['&amp;', '&amp;amp;'],
    ["it's", "it's"],
    [42, '42'],
  ];
  for (const [input, output] of cases) assert.equal(escapeHtml(input), output);
});

test('an accessory click removes a worn one, else appends it at the end', () => {
  const cases = [
    [[], 'coroa', ['coroa']],
    [['coroa'], 'coroa', []],
    [['oculos', 'coroa'], 'cartola', ['oculos', 'coroa', 'cartola']],
    [['oculos', 'coroa', 'laco'], 'coroa', ['oculos', 'laco']],
  ];
  for (const [worn, clicked, sent] of cases) {
    const before = [...worn];
    assert.deepEqual(toggleAccessory(worn, clicked), sent);
    assert.deepEqual(worn, before, 'the current list is left alone');
  }
});

test('previews are keyed and addressed by mood, colour and accessories', () => {
  const cases = [
    ['feliz', 'amarelo', [], 'feliz|amarelo|', 'preview/feliz/amarelo.png'],
    ['sono', 'preto', ['coroa'], 'sono|preto|coroa', 'preview/sono/preto/coroa.png'],
    ['raiva', 'azul', ['oculos-escuros', 'peruca-ruiva'], 'raiva|azul|oculos-escuros,peruca-ruiva',
      'preview/raiva/azul/oculos-escuros,peruca-ruiva.png'],
  ];
  for (const [mood, color, accessories, key, url] of cases) {
    assert.equal(previewKey(mood, color, accessories), key);
    assert.equal(previewUrl(mood, color, accessories), url);
  }
  assert.notEqual(previewKey('feliz', 'amarelo', ['coroa', 'oculos']),
    previewKey('feliz', 'amarelo', ['oculos', 'coroa']));
});

test('an error reads as its text, its message or its JSON form', () => {
  const cases = [
    ['argumento inválido', 'argumento inválido'],
    [{ field: 'cycleMood', kind: 'duplicate', message: 'As duas ações não podem usar a mesma combinação.' },
      'As duas ações não podem usar a mesma combinação.'],
    [new TypeError('falhou'), 'falhou'],
    [{ field: 'toggleChase', kind: 'inUse' }, '{"field":"toggleChase","kind":"inUse"}'],
    [null, 'null'],
    [undefined, 'undefined'],
  ];
  for (const [err, text] of cases) assert.equal(errorText(err), text);
});

const catalogue = {
  moods: [{ id: 'feliz', label: 'Feliz' }, { id: 'raiva', label: 'Com <raiva>' }],
  colors: [{ id: 'amarelo', label: 'Amarelo' }, { id: 'azul', label: 'Azul & "céu"' }],
  accessories: [{ id: 'coroa', label: 'Coroa' }, { id: 'oculos', label: 'Óculos' }],
};

function view(config = {}, rest = {}) {
  return {
    config: {
      mood: 'feliz',
      shortcuts: { toggleChase: 'CommandOrControl+Shift+D', cycleMood: 'CommandOrControl+<b>' },
      color: 'amarelo',
      accessories: [],
      freeRoam: false,
      home: null,
      ...config,
    },
    dragEnabled: false,
    shortcutStatus: { toggleChase: null, cycleMood: 'Essa combinação não está <ok>' },
    platform: 'linux',
    accessibility: { required: false, trusted: true },
    ...rest,
  };
}

test('text from the catalogue and the program never becomes markup', () => {
  const html = renderPage({
    view: view(),
    recording: null,
    shortcutErrors: { toggleChase: 'a & <i>b</i>' },
    dragError: '<script>x</script>',
    autostartError: 'sem <u>pasta</u>',
    accessNote: '',
  }, catalogue, previewUrl);
  for (const raw of ['<raiva>', '"céu"', '<b>', '<ok>', '<i>', '<script>', '<u>']) {
    assert.ok(!html.includes(raw), raw);
  }
  for (const escaped of ['Com &lt;raiva&gt;', 'Azul &amp; &quot;céu&quot;', 'Ctrl+&lt;b&gt;',
    'não está &lt;ok&gt;', 'a &amp; &lt;i&gt;b&lt;/i&gt;', '&lt;script&gt;x&lt;/script&gt;',
    'sem &lt;u&gt;pasta&lt;/u&gt;']) {
    assert.ok(html.includes(escaped), escaped);
  }
});

test('the Atalhos section says what each desktop does with the shortcuts', () => {
  const commands = { toggleChase: "'/usr/bin/zubi' --toggle-chase", cycleMood: "'/usr/bin/zubi' --next-mood" };
  const cases = [
    // door and its extras, the buttons shown, whether the commands are listed
    [undefined, [], false],
    [{ door: 'keys' }, [], false],
    [{ door: 'portal', canConfigure: true }, ['action:configure-desktop-shortcuts'], false],
    [{ door: 'portal', canConfigure: false }, [], false],
    [{ door: 'kglobalaccel', canConfigure: false }, [], false],
    [{ door: 'gnome', gnomeAdded: false }, ['action:add-gnome-shortcuts'], false],
    [{ door: 'gnome', gnomeAdded: true }, ['action:remove-gnome-shortcuts'], false],
    [{ door: 'none', commands }, [], true],
  ];
  for (const [desktop, buttons, listed] of cases) {
    const html = desktopShortcutsPart(view({}, desktop ? { desktopShortcuts: desktop } : {}));
    const shown = [...html.matchAll(/data-key="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(shown, buttons, JSON.stringify(desktop));
    assert.equal(html.includes('--toggle-chase') && html.includes('--next-mood'), listed, JSON.stringify(desktop));
  }
  const none = desktopShortcutsPart(view({}, { desktopShortcuts: { door: 'none', commands: { toggleChase: '<b>' } } }),
    'o GNOME <não> respondeu');
  assert.ok(none.includes('&lt;b&gt;') && !none.includes('<b>'));
  assert.ok(none.includes('o GNOME &lt;não&gt; respondeu'));
});

test('a preview says its mood, colour and accessories in words', () => {
  const cases = [
    ['feliz', 'amarelo', [], 'Pato feliz, cor amarelo, sem acessórios'],
    ['raiva', 'azul', ['coroa'], 'Pato com <raiva>, cor azul & "céu", com coroa'],
    ['feliz', 'azul', ['oculos', 'coroa'], 'Pato feliz, cor azul & "céu", com óculos e coroa'],
    ['feliz', 'amarelo', ['coroa', 'oculos', 'laco'], 'Pato feliz, cor amarelo, com coroa, óculos e laco'],
  ];
  for (const [mood, color, accessories, text] of cases) {
    assert.equal(previewAlt(catalogue, mood, color, accessories), text);
  }
});
