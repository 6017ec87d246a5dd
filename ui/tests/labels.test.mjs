import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  captureKey, NEEDS_MODIFIER_MESSAGE, pageLabel, UNSUPPORTED_KEY_MESSAGE,
} from '../assets/settings/labels.js';

test('key caps read the accelerator in its standard spelling on linux, windows and macos', () => {
  const cases = [
    // accelerator, linux, windows, macos
    ['CommandOrControl+Shift+D', 'Ctrl+Shift+D', 'Ctrl+Shift+D', '⇧⌘D'],
    ['CommandOrControl+Shift+M', 'Ctrl+Shift+M', 'Ctrl+Shift+M', '⇧⌘M'],
    ['Shift+Ctrl+F5', 'Ctrl+Shift+F5', 'Ctrl+Shift+F5', '⌃⇧F5'],
    ['Super+Alt+ArrowLeft', 'Alt+Super+←', 'Alt+Win+←', '⌥⌘←'],
    ['Option+Cmd+Space', 'Alt+Super+Space', 'Alt+Win+Space', '⌥⌘Space'],
    ['Control+Alt+ArrowUp', 'Ctrl+Alt+↑', 'Ctrl+Alt+↑', '⌃⌥↑'],
    ['CmdOrCtrl+ArrowDown', 'Ctrl+↓', 'Ctrl+↓', '⌘↓'],
    ['Command+ArrowRight', 'Super+→', 'Win+→', '⌘→'],
    ['CommandOrControl+Control+Shift+Shift+K', 'Ctrl+Shift+K', 'Ctrl+Shift+K', '⌃⇧⌘K'],
    // A hand-edited config's spelling reads like any other.
    ['ctrl+shift+d', 'Ctrl+Shift+D', 'Ctrl+Shift+D', '⌃⇧D'],
    ['CONTROL+alt+keyq', 'Ctrl+Alt+Q', 'Ctrl+Alt+Q', '⌃⌥Q'],
    ['alt+digit7', 'Alt+7', 'Alt+7', '⌥7'],
    ['super+arrowup', 'Super+↑', 'Win+↑', '⌘↑'],
    ['Hyper+D', 'D', 'D', 'D'],
    ['F7', 'F7', 'F7', 'F7'],
    ['', '', '', ''],
  ];
  for (const [accelerator, linux, windows, mac] of cases) {
    assert.equal(pageLabel(accelerator, 'linux'), linux, `${accelerator} on linux`);
    assert.equal(pageLabel(accelerator, 'windows'), windows, `${accelerator} on windows`);
    assert.equal(pageLabel(accelerator, 'macos'), mac, `${accelerator} on macos`);
  }
});

const press = (code, mods = '') => ({
  code,
  ctrlKey: mods.includes('c'),
  metaKey: mods.includes('m'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
});

test('a key press becomes an accelerator or a capture error', () => {
  const needs = { error: 'needsModifier', message: NEEDS_MODIFIER_MESSAGE };
  const unsupported = { error: 'unsupportedKey', message: UNSUPPORTED_KEY_MESSAGE };
  const modifierOnly = { error: 'modifierOnly' };
  const cases = [
    // press, on linux, on macos
    [press('ShiftLeft', 's'), modifierOnly, modifierOnly],
    [press('ControlRight', 'c'), modifierOnly, modifierOnly],
    [press('MetaLeft', 'm'), modifierOnly, modifierOnly],
    [press('AltRight', 'a'), modifierOnly, modifierOnly],
    [press('OS', 'm'), modifierOnly, modifierOnly],
    [press('Shift', 's'), modifierOnly, modifierOnly],
    [press('KeyD', 's'), needs, needs],
    [press('KeyD'), needs, needs],
    [press('KeyD', 'cs'), { accelerator: 'CommandOrControl+Shift+D' },
      { accelerator: 'Control+Shift+D' }],
    [press('KeyD', 'ms'), { accelerator: 'Super+Shift+D' },
      { accelerator: 'CommandOrControl+Shift+D' }],
    [press('ArrowLeft', 'cma'), { accelerator: 'CommandOrControl+Super+Alt+ArrowLeft' },
      { accelerator: 'CommandOrControl+Control+Alt+ArrowLeft' }],
    [press('Digit5', 'a'), { accelerator: 'Alt+5' }, { accelerator: 'Alt+5' }],
    [press('F12', 'c'), { accelerator: 'CommandOrControl+F12' }, { accelerator: 'Control+F12' }],
    [press('F1', 'a'), { accelerator: 'Alt+F1' }, { accelerator: 'Alt+F1' }],
    [press('Space', 'c'), { accelerator: 'CommandOrControl+Space' }, { accelerator: 'Control+Space' }],
    [press('ArrowUp', 'as'), { accelerator: 'Alt+Shift+ArrowUp' }, { accelerator: 'Alt+Shift+ArrowUp' }],
    [press('F13', 'c'), unsupported, unsupported],
    [press('F0', 'c'), unsupported, unsupported],
    [press('Numpad5', 'c'), unsupported, unsupported],
    [press('Enter', 'c'), unsupported, unsupported],
    [press('Tab'), unsupported, unsupported],
    [press('Keyd', 'c'), unsupported, unsupported],
    [press('', 'c'), unsupported, unsupported],
    // the key is judged before the modifiers
    [press('F13', 's'), unsupported, unsupported],
  ];
  for (const [event, linux, mac] of cases) {
    assert.deepEqual(captureKey(event, 'linux'), linux, `${JSON.stringify(event)} on linux`);
    assert.deepEqual(captureKey(event, 'windows'), linux, `${JSON.stringify(event)} on windows`);
    assert.deepEqual(captureKey(event, 'macos'), mac, `${JSON.stringify(event)} on macos`);
  }
});

test('Shift alone, then Shift+D, then Ctrl+Shift+D: nothing, a message, the accelerator', () => {
  const results = [press('ShiftLeft', 's'), press('KeyD', 's'), press('KeyD', 'cs')]
    .map((e) => captureKey(e, 'linux'));
  assert.equal(results[0].message, undefined);
  assert.equal(results[1].message, 'Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.');
  assert.equal(results[2].accelerator, 'CommandOrControl+Shift+D');
});
