// The settings page: shows the program's settings view and turns every click into a
// command. The page never edits its copy of the settings; it redraws from the view that
// the program broadcasts on "settings:changed" or answers. A redraw changes in place only
// what differs, so the control under the pointer, the focus, a hover and a screen
// reader's place survive it.
import { invoke, listen } from './bridge.js';
import morphdom from './vendor/morphdom.js';
import { captureKey } from './settings/labels.js';
import {
  errorText, previewKey, previewUrl, renderPage, toggleAccessory,
} from './settings/render.js';

const ACTIONS = ['toggleChase', 'cycleMood'];
const ACCESS_POLL_MS = 1500;
const HIGHLIGHT_MS = 1600;
const ACCESS_READY_NOTE = 'Pronto! Se o arrasto não funcionar, saia e abra o Zubi de novo.';

const root = document.getElementById('app');

const page = {
  view: null,
  recording: null, // the action whose shortcut is being recorded
  shortcutErrors: {}, // per action; shown in place of the view's shortcutStatus
  dragError: '',
  autostartError: '',
  desktopShortcutsError: '', // a refused request to the desktop's own shortcut settings
  gnomeExtensionError: '', // a refused request to turn the GNOME Shell extension on or off
  accessNote: '',
  highlight: null,
};
let catalogue = null;
let accessPoll = null;
let busy = false; // a recording flow is running
let highlightTimer = null;
let lostFocus = null; // the control that had focus when a render disabled it

// Previews by key, each kept loaded for the page's whole life so that a picture shown again
// is not asked for again.
const previews = new Map();
function preview(mood, color, accessories) {
  const key = previewKey(mood, color, accessories);
  let img = previews.get(key);
  if (!img) {
    img = new Image();
    img.src = previewUrl(mood, color, accessories);
    previews.set(key, img);
  }
  return img.getAttribute('src');
}

function controlWithKey(key) {
  return [...root.querySelectorAll('[data-key]')].find((el) => el.dataset.key === key) || null;
}

// The same control is the same node from one render to the next, wherever it moves.
function nodeKey(node) {
  return node.nodeType === Node.ELEMENT_NODE ? node.dataset.key || node.id || undefined : undefined;
}

// Brings the page in line with the view and the page's state, changing only what differs.
// A control that lost the focus by being disabled (an "Alterar" during a recording) gets
// it back as soon as it can take it again.
function render() {
  if (!page.view || !catalogue) return;
  const active = document.activeElement;
  let key = active && root.contains(active) ? active.dataset.key : null;
  if (!key && (!active || active === document.body)) key = lostFocus;
  morphdom(root, `<main>${renderPage(page, catalogue, preview)}</main>`,
    { childrenOnly: true, getNodeKey: nodeKey });
  lostFocus = null;
  if (!key) return;
  const el = controlWithKey(key);
  if (el && !el.disabled) {
    if (document.activeElement !== el) el.focus();
  } else {
    lostFocus = key;
  }
}
root.addEventListener('focusin', () => { lostFocus = null; });

function stopAccessPoll() {
  if (accessPoll !== null) clearInterval(accessPoll);
  accessPoll = null;
}

function applyView(view) {
  page.view = view;
  render();
  stopAccessPoll();
  const access = view.accessibility || {};
  if (access.required && !access.trusted) {
    accessPoll = setInterval(pollAccess, ACCESS_POLL_MS);
  }
}

async function pollAccess() {
  let status;
  try {
    status = await invoke('accessibility_status');
  } catch (e) {
    return; // asked again at the next tick
  }
  if (!status || !status.trusted || !page.view) return;
  stopAccessPoll();
  page.accessNote = ACCESS_READY_NOTE;
  try {
    applyView(await invoke('get_settings_view'));
  } catch (e) {
    render();
  }
}

function ignore() {}

// Waits, ahead of every other handler, for the key press that becomes the shortcut.
// Resolves with the accelerator, or null on Escape or when the window loses focus.
function captureShortcut(action) {
  return new Promise((resolve) => {
    const platform = page.view.platform;
    function finish(result) {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onBlur, true);
      resolve(result);
    }
    function onKey(ev) {
      ev.preventDefault();
      ev.stopImmediatePropagation();
      if (ev.key === 'Escape' || ev.code === 'Escape') {
        finish(null);
        return;
      }
      const captured = captureKey(ev, platform);
      if (captured.accelerator) {
        finish(captured.accelerator);
      } else if (captured.message) {
        page.shortcutErrors[action] = captured.message;
        render();
      }
    }
    function onBlur(ev) {
      // Elements' own blur events pass through here too; only the window's counts.
      if (ev.target === window) finish(null);
    }
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onBlur, true);
  });
}

function setShortcutError(err, action) {
  const field = err && ACTIONS.includes(err.field) ? err.field : action;
  page.shortcutErrors[field] = errorText(err);
  render();
}

// Records a new shortcut for `action`. The program's own shortcuts are paused meanwhile so
// that the keys reach the page; whatever happens they are resumed and the page redrawn
// from a fresh view.
async function recordShortcut(action) {
  if (busy) return;
  busy = true;
  try {
    await invoke('pause_shortcuts', { paused: true });
    page.recording = action;
    render();
    const accelerator = await captureShortcut(action);
    if (accelerator) {
      const current = page.view.config.shortcuts;
      const shortcuts = { toggleChase: current.toggleChase, cycleMood: current.cycleMood };
      shortcuts[action] = accelerator;
      try {
        await invoke('validate_shortcut', { field: action, accelerator });
        await invoke('update_shortcuts', { shortcuts });
      } catch (err) {
        setShortcutError(err, action);
      }
    }
  } catch (err) {
    // Pausing failed: nothing was recorded, say why under the row.
    page.shortcutErrors[action] = errorText(err);
  } finally {
    busy = false;
    await invoke('pause_shortcuts', { paused: false }).catch(ignore);
    page.recording = null;
    try {
      applyView(await invoke('get_settings_view'));
    } catch (e) {
      render(); // at least leave the recording look
    }
  }
}

async function resetShortcuts() {
  page.shortcutErrors = {};
  try {
    applyView(await invoke('reset_shortcuts'));
  } catch (err) {
    // Shown on the first row whichever action was refused.
    page.shortcutErrors.toggleChase = errorText(err);
    render();
  }
}

// The desktop's own shortcut settings (Wayland): open them, or add or take away Zubi's
// shortcuts in GNOME's. A refusal shows under the Atalhos section; the view that follows
// shows the rest.
function desktopShortcutsRequest(cmd, args) {
  return invoke(cmd, args).then(
    () => {
      // The view may not change on success (the desktop's settings opened), so no broadcast
      // would take an earlier refusal away.
      if (page.desktopShortcutsError) {
        page.desktopShortcutsError = '';
        render();
      }
    },
    (err) => {
      page.desktopShortcutsError = errorText(err);
      render();
    },
  );
}

// Zubi's GNOME Shell extension on or off. A refusal shows under it; the view that follows
// shows the new state, and a success takes an earlier refusal away even when the state
// stays (turned on again while waiting for the next login).
function gnomeExtensionRequest(el) {
  return invoke('set_gnome_extension', { enabled: el.dataset.turn === 'on' }).then(
    () => {
      if (page.gnomeExtensionError) {
        page.gnomeExtensionError = '';
        render();
      }
    },
    (err) => {
      page.gnomeExtensionError = errorText(err);
      render();
    },
  );
}

const ACTION_BUTTONS = {
  'action:clear-accessories': () => invoke('set_accessories', { accessories: [] }),
  'action:reset-home': () => invoke('reset_home'),
  'action:reset-shortcuts': resetShortcuts,
  'action:request-accessibility': () => invoke('request_accessibility'),
  'action:configure-desktop-shortcuts': () => desktopShortcutsRequest('configure_desktop_shortcuts'),
  'action:add-gnome-shortcuts': () => desktopShortcutsRequest('set_gnome_shortcuts', { enabled: true }),
  'action:remove-gnome-shortcuts': () => desktopShortcutsRequest('set_gnome_shortcuts', { enabled: false }),
  'action:gnome-extension': gnomeExtensionRequest,
};

root.addEventListener('click', (ev) => {
  const el = ev.target instanceof Element ? ev.target.closest('button') : null;
  if (!el || !root.contains(el) || !page.view) return;
  const { mood, color, accessory, record } = el.dataset;
  let sent;
  if (mood !== undefined) {
    sent = invoke('set_mood', { mood });
  } else if (color !== undefined) {
    sent = invoke('set_color', { color });
  } else if (accessory !== undefined) {
    sent = invoke('set_accessories', {
      accessories: toggleAccessory(page.view.config.accessories, accessory),
    });
  } else if (record !== undefined) {
    page.shortcutErrors = {};
    sent = recordShortcut(record);
  } else if (ACTION_BUTTONS[el.dataset.key]) {
    sent = ACTION_BUTTONS[el.dataset.key](el);
  }
  // The broadcast that follows brings the new view; other failures change nothing.
  if (sent) sent.catch(ignore);
});

root.addEventListener('change', (ev) => {
  const box = ev.target;
  if (!(box instanceof HTMLInputElement) || !page.view) return;
  if (box.dataset.key === 'check:free-roam') {
    invoke('set_free_roam', { enabled: box.checked }).catch(ignore);
  } else if (box.dataset.key === 'check:drag') {
    page.dragError = '';
    invoke('set_drag_enabled', { enabled: box.checked }).catch((err) => {
      page.dragError = errorText(err);
      box.checked = false;
      render();
    });
  } else if (box.dataset.key === 'check:autostart') {
    page.autostartError = '';
    // A refusal redraws from the view, which still holds the system's state.
    invoke('set_autostart', { enabled: box.checked }).catch((err) => {
      page.autostartError = errorText(err);
      render();
    });
  }
});

// Only the accessibility section can be jumped to; it is on the page only where the
// system asks for a permission.
function gotoSection(name) {
  if (name !== 'accessibility') return;
  const target = document.getElementById('accessibility');
  if (!target || !root.contains(target)) return;
  target.scrollIntoView({ behavior: 'smooth', block: 'start' });
  page.highlight = 'accessibility';
  target.classList.add('highlight');
  clearTimeout(highlightTimer);
  highlightTimer = setTimeout(() => {
    page.highlight = null;
    const current = document.getElementById('accessibility');
    if (current) current.classList.remove('highlight');
  }, HIGHLIGHT_MS);
}

async function loadCatalogue() {
  const response = await fetch('catalogue.json');
  if (!response.ok) throw new Error(`catalogue.json: ${response.status}`);
  return response.json();
}

async function start() {
  // Listening comes first: the program sends a view only when it changes, so one broadcast
  // between the first view's reply and the catalogue's load would be lost for good.
  let loaded = false;
  let changedWhileLoading = false;
  function showView(view) {
    if (!loaded) {
      changedWhileLoading = true;
      return;
    }
    if (page.recording !== null) page.view = view;
    else if (JSON.stringify(view) !== JSON.stringify(page.view)) applyView(view);
  }
  // A recording keeps its display; the flow fetches a fresh view when it ends. The view
  // already shown changes nothing.
  await listen('settings:changed', ({ payload }) => showView(payload));
  // A view lost while the link was down would not come again either: ask for it.
  await listen('bridge:reconnected', () => {
    invoke('get_settings_view').then(showView, ignore);
  });
  await listen('settings:goto', ({ payload }) => gotoSection(payload));
  const [cat, view] = await Promise.all([loadCatalogue(), invoke('get_settings_view')]);
  catalogue = cat;
  applyView(view);
  loaded = true;
  // Which of a broadcast and the reply is newer cannot be told: the program knows.
  if (changedWhileLoading) showView(await invoke('get_settings_view'));
  const section = new URLSearchParams(location.search).get('section');
  if (section !== null) gotoSection(section);
}

start().catch((err) => {
  root.textContent = 'Erro ao carregar: ' + errorText(err);
});
