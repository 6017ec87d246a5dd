// Shortcut texts on the page: how an accelerator reads on a key cap, and how a key press
// becomes an accelerator while a shortcut is being recorded. The native side validates
// every captured text again; these rules only decide what the page shows and sends.

const ARROWS = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };

export const UNSUPPORTED_KEY_MESSAGE =
  'Essa tecla não pode ser usada. Use letras, números, F1–F12, espaço ou setas.';
export const NEEDS_MODIFIER_MESSAGE = 'Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.';

// The label of an accelerator text such as "CommandOrControl+Shift+D": "Ctrl+Shift+D", or
// "⇧⌘D" on macOS. Modifier names are matched exactly; unknown ones are left out.
export function pageLabel(accelerator, platform) {
  const pieces = String(accelerator).split('+');
  const key = pieces.pop();
  const keyPart = Object.hasOwn(ARROWS, key) ? ARROWS[key] : key;
  const has = (...names) => pieces.some((p) => names.includes(p));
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
  if (has('Super', 'Command', 'Cmd')) parts.push('Win');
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
