// The generated legacy extension in GJS on a private session bus, with GJS's real Gio and
// GLib (only Meta, Clutter and the shell global stand in): a client owning Zubi's name
// gets the reports and may call; another client is refused and hears none of it; once
// Zubi leaves, the object is gone. Needs gjs and dbus-daemon; skipped without them.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import { extensionFile } from "./harness.mjs";

const ROLES = fileURLToPath(new URL("./gjs_roles.js", import.meta.url));
const NAME = "app.zubi.desktop.Pointer.Display_7";
const CTRL = 1 << 2;

const missing = ["gjs", "dbus-daemon"].filter((p) => spawnSync(p, ["--version"]).status !== 0);

// A child process speaking JSON lines; `next(match)` waits for the first event matching.
function child(command, args, env) {
  const proc = spawn(command, args, { env, stdio: ["pipe", "pipe", "inherit"] });
  const events = [];
  const waiters = [];
  createInterface({ input: proc.stdout }).on("line", (line) => {
    const event = line.startsWith("{") ? JSON.parse(line) : { text: line };
    events.push(event);
    for (const w of [...waiters]) w.check();
  });
  let seen = 0;
  return {
    proc,
    events,
    send: (line) => proc.stdin.write(`${line}\n`),
    next(match, what = String(JSON.stringify(match))) {
      return new Promise((resolve, reject) => {
        const waiter = {
          check() {
            for (; seen < events.length; seen++) {
              if (matches(events[seen], match)) {
                waiters.splice(waiters.indexOf(waiter), 1);
                clearTimeout(waiter.timer);
                resolve(events[seen++]);
                return;
              }
            }
          },
        };
        waiter.timer = setTimeout(() => reject(new Error(`${command} ${args[1] ?? ""}: no ${what}; got ${JSON.stringify(events)}`)), 10_000);
        waiters.push(waiter);
        waiter.check();
      });
    },
  };
}

// `match`: the fields an event must have, with these values; or a test of the event.
function matches(event, match) {
  if (typeof match === "function") return match(event);
  return Object.entries(match).every(([k, v]) => JSON.stringify(event[k]) === JSON.stringify(v));
}

test("on a real bus: Zubi alone hears the reports and may call, and the object leaves with it", { skip: missing.length > 0 && `missing ${missing}` }, async () => {
  // Its standard error only says it may not raise its file limit here.
  const bus = spawn("dbus-daemon", ["--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const children = [bus];
  try {
    const [address] = await once(createInterface({ input: bus.stdout }), "line");
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, DISPLAY: ":7.0" };
    const start = (...args) => {
      const c = child("gjs", [ROLES, ...args], env);
      children.push(c.proc);
      return c;
    };

    const shell = start("shell", extensionFile("legacy"));
    const { ready: shellName } = await shell.next((e) => "ready" in e, "start");
    const stranger = start("stranger");
    await stranger.next((e) => "listening" in e, "listening");
    const call = (who, method, signature = "()", args = []) => who.send(`call ${shellName} ${method} ${signature} ${JSON.stringify(args)}`);

    const zubi = start("zubi", NAME);
    await zubi.next((e) => "owned" in e, "its name");
    await zubi.next({ signal: "Desktop", sender: shellName, values: [0, 0, 1280, 800] });
    await zubi.next({ signal: "Pointer", values: [10, 20, 0] });
    await zubi.next({ signal: "Focus", values: [false, 0, 0, 0, 0, 0, 0, 0, 0] });

    call(zubi, "Hello");
    await zubi.next({ reply: "Hello", values: ["43.9", "0.1.0"] });

    shell.send("move 100 200");
    await zubi.next({ signal: "Pointer", values: [100, 200, 0] });

    // Over the duck, Ctrl alone shows up through the poll on GLib's own timers.
    call(zubi, "SetDuckRect", "(iiii)", [90, 190, 50, 50]);
    await zubi.next({ reply: "SetDuckRect" });
    shell.send(`mask ${CTRL}`);
    await zubi.next({ signal: "Pointer", values: [100, 200, CTRL] });

    call(stranger, "MovePointer", "(ii)", [1, 2]);
    await stranger.next({ error: "MovePointer", name: "org.freedesktop.DBus.Error.AccessDenied" });
    call(zubi, "MovePointer", "(ii)", [300, 400]);
    // The warp's report may come before the call's reply or after it.
    await zubi.next({ signal: "Pointer", values: [300, 400, CTRL] });
    for (let i = 0; i < 100 && !zubi.events.some((e) => e.reply === "MovePointer"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(zubi.events.some((e) => e.reply === "MovePointer"), "MovePointer was answered");
    assert.deepEqual(shell.events.filter((e) => e.warp), [{ warp: [300, 400] }]);

    zubi.proc.kill();
    await once(zubi.proc, "exit");
    // Unexported: the bus answers for the shell that nothing is there any more.
    let gone = null;
    for (let i = 0; i < 50 && !gone; i++) {
      call(stranger, "Hello");
      const answer = await stranger.next({ error: "Hello" });
      if (answer.name !== "org.freedesktop.DBus.Error.AccessDenied") gone = answer;
      else await new Promise((r) => setTimeout(r, 100));
    }
    assert.match(gone.name, /UnknownMethod|UnknownObject|UnknownInterface/);

    assert.deepEqual(stranger.events.filter((e) => e.signal), [], "the stranger heard nothing");
    shell.send("disable");
    await shell.next({ disabled: true });
  } finally {
    for (const c of children) c.kill();
  }
});
