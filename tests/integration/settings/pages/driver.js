// Test-only page, packed into the test build of the helper alone. It runs whatever steps
// the test program hands it through the bridge ("next_step") and sends back each outcome
// with the next request, so the test drives the page from C++ and sees every result.
const { invoke, listen } = window.__ZUBI__;

const collected = new Map();  // listener key -> payloads, in arrival order
const unlisteners = new Map();
const violations = [];
let frameReport = null;

document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
window.addEventListener('message', (e) => {
  if (e.data && e.data.frameReport) frameReport = e.data.frameReport;
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(cond, ms) {
  const end = Date.now() + ms;
  while (!cond() && Date.now() < end) await sleep(20);
  return cond();
}
const jsonable = (v) => (v instanceof Error ? String(v) : v);
async function settle(p) {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, value: jsonable(e) };
  }
}

// Posts a call message without the bridge's own checks, as broken page code might.
function rawCall(cmd, args) {
  const id = 900000 + Math.floor(Math.random() * 1000);
  return new Promise((resolve) => {
    const onReply = (e) => {
      if (e.source !== window || !e.data || e.data.zubi !== 'reply' || e.data.id !== id) return;
      window.removeEventListener('message', onReply);
      resolve({ ok: e.data.ok, value: e.data.value });
    };
    window.addEventListener('message', onReply);
    window.postMessage({ zubi: 'call', id, cmd, args }, '*');
  });
}

const ops = {
  invoke: ({ name, args }) => settle(invoke(name, args)),
  invoke_no_args: ({ name }) => settle(invoke(name)),
  invoke_many: ({ name, count }) =>
    Promise.all(Array.from({ length: count }, (_, i) => settle(invoke(name, { i })))),
  raw_call: ({ name, args }) => rawCall(name, args),
  // Payloads are kept per key (the event name unless given), so one event can have
  // several listeners.
  async listen({ event, key = event }) {
    collected.set(key, []);
    unlisteners.set(key, await listen(event, (e) => collected.get(key).push(e.payload)));
    return null;
  },
  unlisten({ key }) {
    unlisteners.get(key)();
    return null;
  },
  async collect({ key, event, count, ms }) {
    const k = key || event;
    await waitFor(() => (collected.get(k) || []).length >= count, ms);
    return collected.get(k) || [];
  },
  async probe_csp() {
    let evalRan = false;
    try {
      evalRan = eval('true');
    } catch (e) { /* refused */ }
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.append(s);
    let fetchedOutside = false;
    try {
      await fetch('http://127.0.0.1:9/');
      fetchedOutside = true;
    } catch (e) { /* refused */ }
    const own = await fetch('../assets/settings.css').then((r) => r.ok, () => false);
    const missing = await fetch('nothing-here.html').then((r) => r.ok, () => false);
    const escaped = await fetch('%2e%2e%2fsettings.html').then((r) => r.ok, () => false);
    const otherHost = await fetch('zubi://other/settings.html').then((r) => r.ok, () => false);
    document.getElementById('inline-style-target').style.color = 'rgb(1, 2, 3)';
    const inlineStyle = getComputedStyle(document.getElementById('inline-style-target')).color;
    await sleep(200);
    return {
      evalRan, inlineRan: window.__inlineRan === true, fetchedOutside, own, missing, escaped, otherHost,
      inlineStyle, violations: [...new Set(violations)].sort(), origin: location.origin,
    };
  },
  // Each URL fetched: its bytes in base64, or null when refused; the first one decoded too.
  async fetch_all({ urls }) {
    const out = [];
    for (const u of urls) {
      const r = await fetch(u).catch(() => null);
      if (!r || !r.ok) {
        out.push(null);
        continue;
      }
      const bytes = new Uint8Array(await r.arrayBuffer());
      out.push({ type: r.headers.get('content-type'), base64: btoa(String.fromCharCode(...bytes)) });
    }
    const size = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve(null);
      img.src = urls[0];
    });
    return { out, size };
  },
  probe_window_open: () => window.open('zubi://app/settings.html') === null,
  async probe_navigate({ url }) {
    location.href = url;
    await sleep(1500);
    return location.href;
  },
  async probe_frame() {
    const f = document.createElement('iframe');
    f.src = 'frame.html';
    document.body.append(f);
    await waitFor(() => frameReport, 5000);
    return frameReport;
  },
  // A call left waiting, then a reload: this page never answers again.
  async invoke_then_reload({ name }) {
    invoke(name, {});
    setTimeout(() => location.reload(), 300);
    return new Promise(() => {});
  },
};

let outcome = null;
for (;;) {
  const step = await invoke('next_step', { outcome });
  if (!step || step.op === 'stop') break;
  const op = ops[step.op];
  try {
    outcome = op ? { result: await op(step) } : { error: 'unknown op ' + step.op };
  } catch (e) {
    outcome = { error: String(e) };
  }
}
