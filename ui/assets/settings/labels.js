// Shortcut texts on the page: how an accelerator reads on a key cap, and how a key press
// becomes an accelerator while a shortcut is being recorded. The native side validates
// every captured text again; these rules only decide what the page shows and sends.

const ARROWS = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };

export const UNSUPPORTED_KEY_MESSAGE =
  'Essa tecla não pode ser usada. Use letras, números, F1–F12, espaço ou setas.';
export const NEEDS_MODIFIER_MESSAGE = 'Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.';

// The standard spelling of an accelerator's key piece, whatever its letter case: "d" and
// "KeyD" read "D", "digit7" reads "7", arrows read as arrows; others stay as written.
function keyLabel(key) {
  const k = key.toLowerCase();
  const m = /^(?:key)?([a-z])$/.exec(k) || /^(?:digit)?([0-9])$/.exec(k) || /^(f[1-9][0-9]?)$/.exec(k);
  if (m) return m[1].toUpperCase();
  if (k === 'space') return 'Space';
  for (const [name, arrow] of Object.entries(ARROWS)) {
    if (name.toLowerCase() === k) return arrow;
  }
  return key;
}

// The label of an accelerator text such as "CommandOrControl+Shift+D" or a hand-edited
// "ctrl+shift+d": "Ctrl+Shift+D", or "⇧⌘D" on macOS. Modifier names are matched without
// regard to letter case; unknown ones are left out. Super reads "Win" on Windows only.
export function pageLabel(accelerator, platform) {
  const pieces = String(accelerator).split('+').map((p) => p.toLowerCase());
  const keyPart = keyLabel(String(accelerator).split('+').pop());
  pieces.pop();
  const has = (...names) => pieces.some((p) => names.some((n) => n.toLowerCase() === p));
  if (platform === 'macos') {
    return (has('Control', 'Ctrl') ? '⌃' : '') +
      (has('Alt', 'Option') ? '⌥' : '') +
      (has('Shift') ? '⇧' : '') +
      (has('CommandOrControl', 'CmdOrCtrl', 'Command', 'Cmd', 'Super') ? '⌘' : '') +
      keyPart;
  }
  const parts = [];
  if (has('CommandOrControl', 'CmdOrCtrl', 'Control', 'Ctrl')) parts.push('Ctrl');
  if (has('Alt', 'Option')) parts.push('Alt');
  if (has('Shift')) parts.push('Shift');
  if (has('Super', 'Command', 'Cmd')) parts.push(platform === 'windows' ? 'Win' : 'Super');
  parts.push(keyPart);
  return parts.join('+');
}

// The accelerator token of a physical key code, or null when the key cannot be used.
function keyToken(code) {
  let m = /^Key([A-Z])$/.exec(code) || /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([0-9]{1,2})$/.exec(code);
  if (m) {
    const n = Number(m[1]);
    return n >= 1 && n <= 12 ? 'F' + m[1] : null;
  }
  if (['Space', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'].includes(code)) return code;
  return null;
}

// Turns a key-down (its physical `code` and the ctrlKey, metaKey, altKey and shiftKey flags)
// into {accelerator} or {error, message}. A modifier pressed alone gives
// {error: 'modifierOnly'} with no message: the page simply keeps waiting.
export function captureKey(event, platform) {
  const code = String(event.code || '');
  if (/^(Control|Shift|Alt|Meta|OS)(Left|Right)?$/.test(code)) return { error: 'modifierOnly' };
  const key = keyToken(code);
  if (key === null) return { error: 'unsupportedKey', message: UNSUPPORTED_KEY_MESSAGE };
  const mods = [];
  if (platform === 'macos') {
    if (event.metaKey) mods.push('CommandOrControl');
    if (event.ctrlKey) mods.push('Control');
  } else {
    if (event.ctrlKey) mods.push('CommandOrControl');
    if (event.metaKey) mods.push('Super');
  }
  if (event.altKey) mods.push('Alt');
  // Shift alone does not make a shortcut: decided before it is added.
  if (mods.length === 0) return { error: 'needsModifier', message: NEEDS_MODIFIER_MESSAGE };
  if (event.shiftKey) mods.push('Shift');
  return { accelerator: [...mods, key].join('+') };
}
