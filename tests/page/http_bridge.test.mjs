// The page's HTTP bridge (Windows: the program serves the page itself) in chromium,
// against a small server of the test's that speaks as the program does: the page under a
// secret folder, events on one Server-Sent Events stream that starts with the session's
// name, commands as POSTs answered with the reply and the count of events sent before it.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, makeView } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, '../../ui');
const SECRET = '/0123456789abcdef0123456789abcdef';
const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

// The program's side. `onCall(call, answer)` decides each command; `answer(value, events)`
// sends the reply, saying that `events` events came before it.
function startProgram() {
  const program = {
    calls: [],
    streams: 0,
    refuseStreams: false,
    stream: null,
    sent: 0,
    session: 'sessao-1',
    view: makeView({ platform: 'windows' }),
    onCall: null,
    event(event, payload) {
      program.sent += 1;
      program.stream.write(`data: ${JSON.stringify({ t: 'event', event, payload })}\n\n`);
    },
  };
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const headers = { 'Content-Security-Policy': CSP };
    if (!url.pathname.startsWith(`${SECRET}/`)) {
      res.writeHead(403, headers).end();
      return;
    }
    const rest = url.pathname.slice(SECRET.length);
    if (rest === '/events') {
      program.streams += 1;
      if (program.refuseStreams) {
        res.writeHead(409, headers).end();
        return;
      }
      res.writeHead(200, { ...headers, 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
      res.write(`retry: 500\nevent: session\ndata: ${program.session}\n\n`);
      program.stream = res;
      program.sent = 0;
      return;
    }
    if (rest === '/call' && req.method === 'POST') {
      let body = '';
      for await (const chunk of req) body += chunk;
      const call = JSON.parse(body);
      program.calls.push({ call, session: req.headers['x-zubi-session'], order: req.headers['x-zubi-order'], origin: req.headers.origin });
      const answer = (ok, value, events = program.sent) => {
        res.writeHead(200, { ...headers, 'Content-Type': 'application/json', 'X-Zubi-Events': String(events) });
        res.end(JSON.stringify({ t: 'reply', id: call.id, ok, value }));
      };
      if (call.cmd === 'get_settings_view') answer(true, program.view);
      else if (program.onCall) program.onCall(call, answer);
      else answer(true, null);
      return;
    }
    if (rest === '/catalogue.json') {
      res.writeHead(200, { ...headers, 'Content-Type': TYPES['.json'] });
      res.end(await readFile(path.join(here, 'catalogue.json')));
      return;
    }
    try {
      const file = path.join(uiDir, rest);
      if (!file.startsWith(uiDir + path.sep)) throw new Error('outside');
      const data = await readFile(file);
      res.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'image/png' }).end(data);
    } catch (e) {
      res.writeHead(404, headers).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    program.address = `http://127.0.0.1:${server.address().port}${SECRET}/settings.html`;
    program.close = () => {
      program.stream?.destroy();
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    };
    resolve(program);
  }));
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

describe('the HTTP bridge', () => {
  let program;
  let page;
  before(async () => {
    program = await startProgram();
    page = await browser.context.newPage();
    await page.goto(program.address);
    await page.locator('#app h2').first().waitFor();
  });
  after(async () => {
    await page?.close();
    await program?.close();
  });

  test('the page starts over HTTP and its calls carry the session and the call JSON', async () => {
    const first = program.calls.find((c) => c.call.cmd === 'get_settings_view');
    assert.ok(first, 'the page never asked for its view');
    assert.equal(first.session, 'sessao-1');
    assert.equal(first.origin, new URL(program.address).origin);
    assert.deepEqual(Object.keys(first.call), ['t', 'id', 'cmd', 'args']);
    assert.equal(first.call.t, 'call');
    const got = await page.evaluate(async () => (await import('./assets/bridge.js')).invoke('eco', { a: [1, 'ç'] }));
    assert.equal(got, null);
    assert.deepEqual(program.calls.at(-1).call.args, { a: [1, 'ç'] });
  });

  test('the calls of a session are numbered from 1 in the order the page sent them', async () => {
    program.onCall = null;
    await page.evaluate(async () => {
      const bridge = await import('./assets/bridge.js');
      await Promise.all([bridge.invoke('um'), bridge.invoke('dois'), bridge.invoke('tres')]);
    });
    const byId = [...program.calls].sort((a, b) => a.call.id - b.call.id);
    assert.deepEqual(byId.map((c) => c.order), byId.map((_, i) => String(i + 1)));
  });

  test('an answer waits for the events the program sent before it', async () => {
    // The program broadcasts, then answers; the answer overtakes the event on the wire.
    program.onCall = (call, answer) => {
      if (call.cmd !== 'muda') return answer(true, null);
      const before = program.sent + 1;
      answer(true, 'feito', before);
      setTimeout(() => program.event('settings:changed', { n: 1 }), 300);
      return undefined;
    };
    const order = await page.evaluate(async () => {
      const bridge = await import('./assets/bridge.js');
      const seen = [];
      await bridge.listen('settings:changed', () => seen.push('event'));
      seen.push(await bridge.invoke('muda'));
      return seen;
    });
    assert.deepEqual(order, ['event', 'feito']);
  });

  test('a view changed while the event stream was down shows once the stream is back', async () => {
    program.onCall = null;
    const pressed = () => page.locator('[data-key="mood:raiva"]').getAttribute('aria-pressed');
    assert.equal(await pressed(), 'false');
    // The change is broadcast while the page has no stream, so its event never arrives.
    program.session = 'sessao-2';
    program.view = makeView({ platform: 'windows', config: { mood: 'raiva' } });
    const streams = program.streams;
    program.stream.destroy();
    await page.waitForFunction(
      () => document.querySelector('[data-key="mood:raiva"]').getAttribute('aria-pressed') === 'true');
    assert.ok(program.streams > streams, 'the page never opened its stream again');
  });

  test('a refused command comes back as its error value', async () => {
    program.onCall = (call, answer) => answer(false, { field: 'cycleMood', message: 'não' });
    const got = await page.evaluate(async () => {
      try {
        await (await import('./assets/bridge.js')).invoke('x');
        return 'resolveu';
      } catch (e) {
        return e;
      }
    });
    assert.deepEqual(got, { field: 'cycleMood', message: 'não' });
  });
});

test('a page refused its stream (another holds the session) says so instead of hanging', async () => {
  const program = await startProgram();
  program.refuseStreams = true;
  const page = await browser.context.newPage();
  try {
    await page.goto(program.address);
    await page.waitForFunction(() => document.getElementById('app').textContent.startsWith('Erro ao carregar'));
    assert.equal(await page.locator('#app').textContent(), 'Erro ao carregar: conexão com o programa perdida');
    assert.equal(program.calls.length, 0, 'a page without the session called commands');
  } finally {
    await page.close();
    await program.close();
  }
});
