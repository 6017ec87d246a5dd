// Zubi's KWin script (src/platform/linux/kde/kwin_pointer.js) run in node against stand-ins of
// the objects KWin gives scripts, as Plasma 5.27 and Plasma 6 name them, with a clock of
// the test's own: what it reports at start, how often it reports pointer moves, and how
// it follows the active window's full-screen state.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const body = readFileSync(new URL("../../../src/platform/linux/kde/kwin_pointer.js", import.meta.url), "utf8");

function signal() {
  const slots = [];
  return {
    connect: (fn) => slots.push(fn),
    disconnect: (fn) => {
      const i = slots.indexOf(fn);
      if (i >= 0) slots.splice(i, 1);
    },
    emit: (...args) => [...slots].forEach((fn) => fn(...args)),
  };
}

function makeWindow(geometry) {
  return {
    fullScreen: false,
    minimized: false,
    frameGeometry: geometry,
    fullScreenChanged: signal(),
    frameGeometryChanged: signal(),
    minimizedChanged: signal(),
  };
}

// A KWin of either flavour running the script; `reports` lists [time, text].
function kwin(flavour, { active = null } = {}) {
  let now = 1000;
  const timers = [];
  const reports = [];
  const activated = signal();
  const removed = signal();
  const workspace = {
    cursorPos: { x: 100, y: 50 },
    cursorPosChanged: signal(),
    virtualScreenGeometry: { x: 0, y: 0, width: 1280, height: 800 },
    virtualScreenGeometryChanged: signal(),
  };
  if (flavour === "6") Object.assign(workspace, { activeWindow: active, windowActivated: activated, windowRemoved: removed });
  else Object.assign(workspace, { activeClient: active, clientActivated: activated, clientRemoved: removed });
  class QTimer {
    constructor() {
      this.singleShot = false;
      this.interval = 0;
      this.active = false;
      this.timeout = signal();
      timers.push(this);
    }
    start() {
      this.active = true;
      this.due = now + this.interval;
    }
  }
  const context = {
    zubi: { service: ":1.7", path: "/app/zubi/desktop/KWin", interface: "app.zubi.desktop.KWinReports" },
    workspace,
    QTimer,
    Date: { now: () => now },
    Math,
    callDBus(service, path, iface, method, text) {
      assert.deepEqual([service, path, iface, method], [":1.7", "/app/zubi/desktop/KWin", "app.zubi.desktop.KWinReports", "Report"]);
      reports.push([now, text]);
    },
  };
  vm.runInNewContext(body, context);
  return {
    workspace,
    activated,
    removed,
    reports,
    texts: () => reports.map(([, t]) => t),
    // Lets `ms` pass, firing due timers at their time.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const next = timers.filter((t) => t.active && t.due <= end).sort((a, b) => a.due - b.due)[0];
        if (!next) break;
        now = next.due;
        next.active = !next.singleShot;
        if (next.active) next.due = now + next.interval;  // a repeating timer comes round again
        next.timeout.emit();
      }
      now = end;
    },
    move(x, y) {
      workspace.cursorPos = { x, y };
      workspace.cursorPosChanged.emit();
    },
  };
}

for (const flavour of ["5.27", "6"]) {
  test(`Plasma ${flavour}: the desktop, the pointer and the active window's state at start`, () => {
    const shown = makeWindow({ x: 0, y: 0, width: 1280, height: 800 });
    shown.fullScreen = true;
    const k = kwin(flavour, { active: shown });
    assert.deepEqual(k.texts(), ["screen 0 0 1280 800", "pointer 100 50", "fullscreen 0 0 1280 800"]);
  });

  test(`Plasma ${flavour}: full-screen changes of the active window`, () => {
    const k = kwin(flavour);
    const a = makeWindow({ x: 10.4, y: 20.6, width: 300, height: 200 });
    const b = makeWindow({ x: 0, y: 0, width: 640, height: 400 });
    k.activated.emit(a);
    a.fullScreen = true;
    a.frameGeometry = { x: -0.4, y: 0.3, width: 1280.2, height: 799.6 };  // Plasma 6 gives fractions
    a.fullScreenChanged.emit();
    a.frameGeometry = { x: 1280, y: 0, width: 1920, height: 1080 };
    a.frameGeometryChanged.emit(a, {});
    a.minimized = true;
    a.minimizedChanged.emit();
    a.minimized = false;
    a.minimizedChanged.emit();
    k.activated.emit(b);  // a stays full-screen, but it no longer has the focus
    b.fullScreen = true;
    b.fullScreenChanged.emit();
    k.removed.emit(a);
    k.removed.emit(b);
    k.activated.emit(null);
    assert.deepEqual(k.texts().slice(2), [
      "fullscreen none",
      "fullscreen 0 0 1280 800",
      "fullscreen 1280 0 1920 1080",
      "fullscreen none",
      "fullscreen 1280 0 1920 1080",
      "fullscreen none",
      "fullscreen 0 0 640 400",
      "fullscreen none",
    ]);
  });
}

test("pointer moves: at most one report per 33 ms, the last position always, nothing while still", () => {
  const k = kwin("6");
  const start = k.reports.length;
  for (let i = 1; i <= 40; ++i) {
    k.advance(5);
    k.move(100 + i, 50);
  }
  k.advance(1000);
  const moves = k.reports.slice(start);
  assert.ok(moves.length >= 5 && moves.length <= 8, `${moves.length} reports for 200 ms of moves`);
  for (let i = 1; i < moves.length; ++i) assert.ok(moves[i][0] - moves[i - 1][0] >= 33, "reports closer than 33 ms");
  assert.equal(moves.at(-1)[1], "pointer 140 50");

  // A still pointer (or a change signal without a move) reports nothing but the heartbeat.
  const before = k.reports.length;
  k.workspace.cursorPosChanged.emit();
  k.advance(2000);
  assert.deepEqual(k.texts().slice(before), ["alive"]);
  // The first move after a quiet spell goes out at once.
  k.move(7.6, 8.2);
  assert.deepEqual(k.reports.at(-1), [k.reports.at(-1)[0], "pointer 8 8"]);
  assert.equal(k.reports.length, before + 2);
});

test("a heartbeat every 2 s, whether the pointer moves or not", () => {
  const k = kwin("5.27");
  const alive = () => k.reports.filter(([, t]) => t === "alive").map(([at]) => at);
  k.advance(1999);
  assert.deepEqual(alive(), []);
  k.advance(1);
  for (let i = 0; i < 100; ++i) {
    k.advance(20);
    k.move(200 + i, 300);
  }
  k.advance(4000);
  assert.deepEqual(alive(), [3000, 5000, 7000, 9000]);
});

test("a new desktop layout is reported", () => {
  const k = kwin("5.27");
  k.workspace.virtualScreenGeometry = { x: 0, y: 0, width: 3200, height: 1080 };
  k.workspace.virtualScreenGeometryChanged.emit();
  assert.equal(k.texts().at(-1), "screen 0 0 3200 1080");
});
