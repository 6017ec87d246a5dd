// Runs in the page's own world at document start: gives the page window.__ZUBI__ with
//   invoke(name, args) -> Promise of the answer (rejected with the command's error value)
//   listen(event, handler) -> Promise of an unlisten function; handler({event, payload})
// Calls and answers travel through the helper's isolated world by window.postMessage.
(function () {
  'use strict';
  if (window.top !== window || window.__ZUBI__) return;

  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  window.addEventListener('message', (ev) => {
    const m = ev.data;
    if (ev.source !== window || !m || typeof m !== 'object') return;
    if (m.zubi === 'reply') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok) p.resolve(m.value); else p.reject(m.value);
    } else if (m.zubi === 'event' && typeof m.event === 'string') {
      const set = listeners.get(m.event);
      if (!set) return;
      for (const h of [...set]) {
        try {
          h({ event: m.event, payload: m.payload });
        } catch (e) {
          console.error(e);
        }
      }
    }
  });

  function invoke(name, args = {}) {
    if (typeof name !== 'string' || name === '') {
      return Promise.reject('nome de comando inválido');
    }
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      return Promise.reject('os argumentos devem ser um objeto');
    }
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        window.postMessage({ zubi: 'call', id, cmd: name, args }, '*');
      } catch (e) {
        pending.delete(id);
        reject('argumentos não são JSON');
      }
    });
  }

  function listen(event, handler) {
    if (typeof event !== 'string' || typeof handler !== 'function') {
      return Promise.reject('listen precisa de um nome e de uma função');
    }
    if (!listeners.has(event)) listeners.set(event, new Set());
    const set = listeners.get(event);
    const entry = (e) => handler(e);  // the same handler may listen twice
    set.add(entry);
    return Promise.resolve(() => set.delete(entry));
  }

  Object.defineProperty(window, '__ZUBI__', {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
  });
})();
