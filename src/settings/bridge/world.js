// Runs in the helper's isolated script world, in the top frame only: the one place that can
// post to the program. Page scripts cannot reach this world; they ask through
// window.postMessage, and only messages the top window sent to itself are forwarded.
// Wrapped by the helper as (function (ORIGIN) { ... })("zubi://app").
'use strict';

const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.zubi;
const ours = () => location.href.startsWith(ORIGIN + '/');

if (handler && window.top === window && ours()) {
  const post = (message) => window.postMessage(message, '*');

  window.addEventListener('message', (ev) => {
    const m = ev.data;
    if (ev.source !== window || !ours() || !m || m.zubi !== 'call') return;
    const id = m.id;
    let args;
    try {
      args = JSON.stringify(m.args);
    } catch (e) {
      post({ zubi: 'reply', id, ok: false, value: 'argumentos não são JSON' });
      return;
    }
    handler.postMessage({ cmd: String(m.cmd), args: String(args) }).then(
        (text) => {
          const r = JSON.parse(text);
          post({ zubi: 'reply', id, ok: r.ok === true, value: r.value });
        },
        (err) => post({ zubi: 'reply', id, ok: false, value: String(err && err.message || err) }));
  });

  // The helper calls this for each event from the program, in the order they arrive.
  globalThis.__zubiEmit = (event, payload) => post({ zubi: 'event', event, payload });
}
