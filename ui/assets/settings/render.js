// The settings page as an HTML string, built from the settings view and the page's own
// state. Pure: the DOM module puts the string in place and wires the controls.
import { pageLabel } from './labels.js';

export const SHORTCUT_ROWS = [
  { action: 'toggleChase', label: 'Perseguir o cursor', hint: 'Liga e desliga a perseguição' },
  { action: 'cycleMood', label: 'Trocar de humor', hint: 'Passa para o próximo humor' },
];

export const RECORDING_TEXT = 'Pressione… (Esc cancela)';

// Text from the catalogue or the native side goes in as plain text, also inside
// double-quoted attributes.
export function escapeHtml(text) {
  return String(text)
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;');
}

// What an error value reads as: the text of a command's argument error, the message of a
// shortcut error or of a script error, else its JSON form.
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  try {
    const json = JSON.stringify(err);
    if (json !== undefined) return json;
  } catch (e) {
    // fall through to the plain conversion
  }
  return String(err);
}

// The accessory list after a click on `id`: without it when worn, else with it appended.
// The native side keeps one accessory per slot, the later one winning, so appending a
// second hat replaces the first.
export function toggleAccessory(accessories, id) {
  return accessories.includes(id) ? accessories.filter((a) => a !== id) : [...accessories, id];
}

// Previews are cached under mood|colour|accessories.
export function previewKey(mood, color, accessories) {
  return `${mood}|${color}|${accessories.join(',')}`;
}

// Where the native side serves that preview, relative to the page.
export function previewUrl(mood, color, accessories) {
  const parts = ['preview', encodeURIComponent(mood), encodeURIComponent(color)];
  const path = parts.join('/');
  if (accessories.length === 0) return `${path}.png`;
  return `${path}/${accessories.map(encodeURIComponent).join(',')}.png`;
}

function attrs(disabled) {
  return disabled ? ' disabled' : '';
}

function button(key, text, disabled = false, extra = '') {
  return `<button type="button" class="btn" data-key="${escapeHtml(key)}"${extra}` +
    `${attrs(disabled)}>${escapeHtml(text)}</button>`;
}

function labelOf(list, id) {
  const entry = list.find((e) => e.id === id);
  return (entry ? entry.label : id).toLocaleLowerCase('pt-BR');
}

// "a", "a e b", "a, b e c".
function listing(items) {
  if (items.length < 2) return items.join('');
  return `${items.slice(0, -1).join(', ')} e ${items[items.length - 1]}`;
}

// What a preview shows, in words: "Pato com raiva, cor azul, com coroa e óculos".
export function previewAlt(catalogue, mood, color, accessories) {
  const worn = accessories.map((a) => labelOf(catalogue.accessories, a));
  return `Pato ${labelOf(catalogue.moods, mood)}, cor ${labelOf(catalogue.colors, color)}, ` +
    (worn.length ? `com ${listing(worn)}` : 'sem acessórios');
}

function choice(kind, entry, selected, image) {
  const id = escapeHtml(entry.id);
  return `<button type="button" class="choice${selected ? ' on' : ''}" ` +
    `data-key="${kind}:${id}" data-${kind}="${id}" aria-pressed="${selected}">` +
    `<img src="${escapeHtml(image.src)}" width="64" height="64" alt="${escapeHtml(image.alt)}">` +
    `<span>${escapeHtml(entry.label)}</span></button>`;
}

function section(id, title, body, extraClass = '') {
  return `<section class="card${extraClass}" id="${id}" aria-labelledby="${id}-title">` +
    `<h2 id="${id}-title">${escapeHtml(title)}</h2>${body}</section>`;
}

// A checkbox, described by the error line of its section when it has one.
function checkbox(key, label, checked, errorKind = null) {
  const described = errorKind ? ` aria-describedby="error-${errorKind}"` : '';
  return `<label class="check"><input type="checkbox" data-key="${key}"` +
    `${described}${checked ? ' checked' : ''}>` +
    `<span>${escapeHtml(label)}</span></label>`;
}

// Where a control's error shows. Always on the page, empty while there is none, so that a
// screen reader announces the message when it arrives.
function errorLine(tag, kind, text) {
  const marks = text ? ` error" data-error="${kind}"` : '"';
  return `<${tag} id="error-${kind}" class="live${marks} role="status">${escapeHtml(text || '')}</${tag}>`;
}

// A refused checkbox's reason, the last line of its section.
function sectionError(kind, text) {
  return errorLine('p', kind, text);
}

function shortcutRow(row, page) {
  const { view, recording, shortcutErrors } = page;
  const status = view.shortcutStatus || {};
  let message = shortcutErrors[row.action];
  if (!message && status[row.action] != null) message = status[row.action];
  const recordingThis = recording === row.action;
  const cap = recordingThis
    ? `<span class="keycap recording" aria-live="polite">${escapeHtml(RECORDING_TEXT)}</span>`
    : `<span class="keycap">${escapeHtml(pageLabel(view.config.shortcuts[row.action], view.platform))}</span>`;
  const labelId = `label-${row.action}`;
  return `<div class="row" data-row="${row.action}">` +
    `<div class="row-text"><strong id="${labelId}">${escapeHtml(row.label)}</strong>` +
    `<small class="muted">${escapeHtml(row.hint)}</small>` +
    errorLine('small', row.action, message) +
    `</div>${cap}` +
    button(`record:${row.action}`, 'Alterar', recording !== null,
      ` data-record="${row.action}" aria-describedby="${labelId} error-${row.action}"`) +
    `</div>`;
}

// On a Wayland desktop the desktop binds the shortcuts, or the user does: what the Atalhos
// section says and offers there (`view.desktopShortcuts`, absent where Zubi takes the keys
// itself).
export function desktopShortcutsPart(view, error = '') {
  const desktop = view.desktopShortcuts;
  if (!desktop || desktop.door === 'keys') return '';
  // Its buttons' refusals show on the part's own error line.
  const described = ' aria-describedby="error-desktop-shortcuts"';
  let body;
  if (desktop.door === 'portal' || desktop.door === 'kglobalaccel') {
    body = '<p class="note">Aqui quem liga os atalhos é o próprio sistema: o Zubi sugere as ' +
      'combinações acima, e o sistema pode escolher outras ou pedir a sua confirmação.</p>' +
      (desktop.canConfigure
        ? button('action:configure-desktop-shortcuts', 'Abrir os atalhos do sistema', false, described)
        : '');
  } else if (desktop.door === 'gnome') {
    body = desktop.gnomeAdded
      ? '<p class="note">Os dois atalhos estão nas configurações de teclado do GNOME. Mudar uma ' +
        'combinação aqui muda lá também.</p>' + button('action:remove-gnome-shortcuts', 'Tirar do GNOME', false, described)
      : '<p class="note">O GNOME não deixa programas usarem atalhos globais sozinhos, mas aceita ' +
        'atalhos personalizados. Com um clique o Zubi coloca os dois nas configurações de teclado ' +
        'do GNOME.</p>' + button('action:add-gnome-shortcuts', 'Adicionar ao GNOME', false, described);
  } else {
    const commands = desktop.commands || {};
    body = '<p class="note">Este sistema não deixa programas usarem atalhos globais. Crie dois ' +
      'atalhos nas configurações de teclado dele, com estes comandos:</p><ul class="commands">' +
      SHORTCUT_ROWS.map((r) => `<li>${escapeHtml(r.label)}: <code data-command="${r.action}">` +
        `${escapeHtml(commands[r.action] || '')}</code></li>`).join('') + '</ul>';
  }
  return `<div class="desktop-shortcuts" data-door="${escapeHtml(desktop.door)}">${body}` +
    `${sectionError('desktop-shortcuts', error)}</div>`;
}

// What the Sistema section says of Zubi's GNOME Shell extension in each state.
export const GNOME_EXTENSION_STATES = {
  'not-installed': 'A extensão ainda não está instalada.',
  off: 'A extensão está instalada, mas desligada.',
  on: 'A extensão está ligada.',
  'needs-login': 'A extensão está ligada e começa a funcionar na próxima vez que você entrar na sua sessão.',
  'user-extensions-off': 'As extensões estão desligadas na sua conta do GNOME. Ligue-as no app Extensões para ' +
    'o Zubi poder usar a dele.',
  error: 'A extensão está ligada, mas o GNOME não a carregou.',
};

function sentence(text) {
  const t = String(text).trim();
  if (!t) return '';
  return t[0].toLocaleUpperCase('pt-BR') + t.slice(1) + (/[.!?]$/.test(t) ? '' : '.');
}

// On GNOME's Wayland sessions (`view.gnomeExtension.offered`) the Sistema section shows the
// state of Zubi's Shell extension and one button that turns it on or off; the button keeps
// its key across both, so the focus stays on it. Its refusals show on the part's error line.
export function gnomeExtensionPart(view, error = '') {
  const ext = view.gnomeExtension;
  if (!ext || !ext.offered) return '';
  const state = GNOME_EXTENSION_STATES[ext.state] ? ext.state : 'not-installed';
  const problem = ext.problem ? ` ${sentence(ext.problem)}` : '';
  const turn = ext.turnedOn ? 'off' : 'on';
  return `<div class="gnome-extension" data-state="${escapeHtml(state)}">` +
    '<p class="note"><strong>Extensão do GNOME.</strong> No GNOME com Wayland, o Zubi só enxerga o ' +
    'mouse e as janelas em tela cheia com a ajuda de uma pequena extensão do GNOME. Nada é instalado ' +
    'antes de você pedir.</p>' +
    `<p class="note" id="gnome-extension-status">${escapeHtml(GNOME_EXTENSION_STATES[state] + problem)}</p>` +
    button('action:gnome-extension', ext.turnedOn ? 'Desligar a extensão' : 'Ligar a extensão', false,
      ` data-turn="${turn}" aria-describedby="gnome-extension-status error-gnome-extension"`) +
    `${sectionError('gnome-extension', error)}</div>`;
}

function accessibilitySection(page) {
  const { view, accessNote, highlight } = page;
  let body;
  if (view.accessibility.trusted) {
    body = '<p>✅ Permissão concedida.</p>';
  } else {
    body = '<p>Para mexer no mouse de verdade, o macOS pede a permissão de ' +
      '<strong>Acessibilidade</strong>. O Zubi só usa isso para mover o cursor, nunca para ' +
      'clicar nem ler o que você digita.</p>' +
      button('action:request-accessibility', 'Abrir Ajustes do Sistema');
  }
  if (accessNote) body += `<p class="success">${escapeHtml(accessNote)}</p>`;
  return section('accessibility', 'Permissão de Acessibilidade', body,
    highlight === 'accessibility' ? ' highlight' : '');
}

// The whole page. `page` holds view, recording, shortcutErrors, dragError, autostartError,
// desktopShortcutsError, gnomeExtensionError, accessNote and highlight; `catalogue` the moods, colours and accessories ({id, label}) in
// display order; `previewSrc(mood, color, accessories)` gives an image source.
export function renderPage(page, catalogue, previewSrc) {
  const { view } = page;
  const { mood, color, accessories } = view.config;
  const preview = (m, c, a) => ({ src: previewSrc(m, c, a), alt: previewAlt(catalogue, m, c, a) });
  const moods = catalogue.moods
    .map((m) => choice('mood', m, m.id === mood, preview(m.id, color, accessories)))
    .join('');
  const colors = catalogue.colors
    .map((c) => choice('color', c, c.id === color, preview(mood, c.id, [])))
    .join('');
  const worn = catalogue.accessories
    .map((a) => choice('accessory', a, accessories.includes(a.id), preview(mood, color, [a.id])))
    .join('');
  const ctrlCap = view.platform === 'macos' ? '⌃ Ctrl' : 'Ctrl';

  return '<h1>Zubi</h1>' +
    section('humor', 'Humor',
      `<div class="choices">${moods}</div>` +
      '<p class="note">O humor muda a cara, o jeito de andar e os efeitos. A cor e os ' +
      'acessórios você escolhe à parte.</p>') +
    section('cor', 'Cor', `<div class="choices">${colors}</div>`) +
    section('acessorios', 'Acessórios',
      `<div class="choices">${worn}</div>` +
      '<p class="note">Dá para combinar, um por lugar: um item de cabeça (peruca, chapéu, ' +
      'coroa), um de rosto (óculos), fones, laço e flor.</p>' +
      button('action:clear-accessories', 'Tirar todos os acessórios', accessories.length === 0)) +
    section('passeio', 'Passeio',
      checkbox('check:free-roam', 'Passear pela tela toda', view.config.freeRoam) +
      '<p class="note">Desligado, ele anda só pertinho do lugar dele. Ligado, vai para ' +
      'qualquer canto da tela.</p>' +
      `<p class="note"><strong>Mudar o lugar dele:</strong> segure <span class="keycap small">` +
      `${escapeHtml(ctrlCap)}</span> e arraste o pato. Ele passa a andar por onde você soltar.</p>` +
      button('action:reset-home', 'Voltar para o canto', view.config.home == null)) +
    section('atalhos', 'Atalhos',
      `<div class="rows">${SHORTCUT_ROWS.map((r) => shortcutRow(r, page)).join('')}</div>` +
      '<p class="note">Se o atalho não responder, outro app pode estar usando a mesma ' +
      'combinação.</p>' +
      button('action:reset-shortcuts', 'Restaurar padrões') +
      desktopShortcutsPart(view, page.desktopShortcutsError)) +
    section('arrastar', 'Arrastar o mouse',
      checkbox('check:drag', 'Deixar o Zubi arrastar o mouse de verdade', view.dragEnabled, 'drag') +
      '<p class="note">Ele pega o cursor por no máximo 10 segundos. Para soltar na hora: ' +
      'aperte o atalho de perseguir, mexa o mouse com força ou use “Soltar o mouse agora” no ' +
      'menu. Só move o cursor, nunca clica.</p>' +
      sectionError('drag', page.dragError)) +
    (view.accessibility && view.accessibility.required ? accessibilitySection(page) : '') +
    section('sistema', 'Sistema',
      checkbox('check:autostart', 'Iniciar o Zubi junto com o sistema', view.autostart, 'autostart') +
      '<p class="note">O Zubi abre sozinho quando você entra na sua sessão.</p>' +
      sectionError('autostart', page.autostartError) +
      gnomeExtensionPart(view, page.gnomeExtensionError));
}
