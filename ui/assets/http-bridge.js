// The page's bridge when the program serves the page itself over HTTP (Windows). The
// address carries the window's secret; the bridge's files sit under it, so `base` (the
// folder of the page) does too. Events come on one Server-Sent Events stream, which is
// also the page's session: it starts with the session's name, and only the page holding
// the stream may call commands. Each command is a POST of the same call JSON as the
// Linux helper's line protocol, numbered 1, 2, 3... in the session in the order sent
// (the program runs them in that order, whichever connection brings them first),
// answered with the same reply JSON and the number of events the program had sent before
// it; the answer is handed over only after those events, so the page sees events and
// answers in the program's order. Events sent while the stream was down never come: once
// it is open again, listeners of "bridge:reconnected" hear so and can ask afresh.
export function httpBridge(base) {
  const listeners = new Map();
  let nextId = 1;
  let session = null; // { name, seen, held, sent }: the stream now open
  let waiting = []; // calls waiting for a session
  let closed = false; // refused for good: another page holds the session, or the window is gone

  const stream = new EventSource(new URL('events', base));
  let sessions = 0;
  stream.addEventListener('session', (ev) => {
    session = { name: ev.data, seen: 0, held: [], sent: 0 };
    sessions += 1;
    for (const w of waiting.splice(0)) w.resolve(session);
    if (sessions > 1) dispatch('bridge:reconnected', null);
  });
  stream.onmessage = (ev) => {
    const s = session;
    if (!s) return;
    s.seen += 1;
    let m = null;
    try {
      m = JSON.parse(ev.data);
    } catch (e) {
      console.error('evento inválido do programa', e);
    }
    if (m && m.t === 'event' && typeof m.event === 'string') dispatch(m.event, m.payload);
    s.held = s.held.filter((h) => {
      if (s.seen < h.count) return true;
      h.release();
      return false;
    });
  };
  stream.onerror = () => {
    // The events of a lost stream never come: answers held for them go now.
    if (session) for (const h of session.held.splice(0)) h.release();
    session = null;
    // EventSource tries again by itself unless the program refused the stream.
    if (stream.readyState === EventSource.CLOSED) {
      closed = true;
      for (const w of waiting.splice(0)) w.reject('conexão com o programa perdida');
    }
  };

  function dispatch(event, payload) {
    for (const h of [...(listeners.get(event) || [])]) {
      try {
        h({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function currentSession() {
    if (session) return Promise.resolve(session);
    if (closed) return Promise.reject('conexão com o programa perdida');
    return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  }

  function caughtUp(s, count) {
    if (s !== session || s.seen >= count) return Promise.resolve();
    return new Promise((release) => s.held.push({ count, release }));
  }

  async function invoke(name, args = {}) {
    if (typeof name !== 'string' || name === '') throw 'nome de comando inválido';
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      throw 'os argumentos devem ser um objeto';
    }
    const id = nextId++;
    let body;
    try {
      body = JSON.stringify({ t: 'call', id, cmd: name, args });
    } catch (e) {
      throw 'argumentos não são JSON';
    }
    const s = await currentSession();
    // Numbered as the request leaves, so the numbers follow the order of the requests.
    s.sent += 1;
    const order = s.sent;
    let response;
    let reply;
    try {
      response = await fetch(new URL('call', base), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Zubi-Session': s.name, 'X-Zubi-Order': String(order) },
        body,
        cache: 'no-store',
      });
      reply = response.ok ? await response.json() : null;
    } catch (e) {
      reply = null;
    }
    if (!reply || reply.t !== 'reply' || reply.id !== id) throw 'programa indisponível';
    await caughtUp(s, Number(response.headers.get('X-Zubi-Events')) || 0);
    if (reply.ok === true) return reply.value;
    throw reply.value;
  }

  function listen(event, handler) {
    if (typeof event !== 'string' || typeof handler !== 'function') {
      return Promise.reject('listen precisa de um nome e de uma função');
    }
    if (!listeners.has(event)) listeners.set(event, new Set());
    const set = listeners.get(event);
    const entry = (e) => handler(e); // the same handler may listen twice
    set.add(entry);
    return Promise.resolve(() => set.delete(entry));
  }

  return Object.freeze({ invoke, listen });
}
