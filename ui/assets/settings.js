import { invoke, listen } from './bridge.js';

const status = document.getElementById('status');
const summary = document.getElementById('summary');
const raw = document.getElementById('raw');

const LABELS = [
  ['mood', 'Humor'],
  ['color', 'Cor'],
  ['accessories', 'Acessórios'],
  ['freeRoam', 'Passear pela tela toda'],
];

function text(value) {
  if (Array.isArray(value)) return value.length ? value.join(', ') : 'nenhum';
  if (value === true) return 'sim';
  if (value === false) return 'não';
  return value == null ? '—' : String(value);
}

function show(view, note) {
  const config = (view && view.config) || {};
  const rows = LABELS.map(([key, label]) => [label, text(config[key])]);
  rows.push(['Arrastar o mouse', text(view && view.dragEnabled)]);
  summary.replaceChildren(...rows.flatMap(([label, value]) => {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = value;
    return [dt, dd];
  }));
  raw.textContent = JSON.stringify(view, null, 2);
  status.textContent = note;
}

function errorText(err) {
  return typeof err === 'string' ? err : (err && err.message) || JSON.stringify(err);
}

// Listen first, so a change that lands while the first answer travels is not missed.
listen('settings:changed', (e) => show(e.payload, 'Atualizado.'))
  .then(() => invoke('get_settings_view'))
  .then((view) => show(view, 'Pronto.'))
  .catch((err) => { status.textContent = 'Erro: ' + errorText(err); });
