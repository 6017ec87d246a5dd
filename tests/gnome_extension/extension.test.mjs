// Zubi's GNOME Shell extension, both generated formats, against stand-ins of the shell
// (stand_ins.mjs) with a clock of the test's own: it waits for Zubi's bus name, reports
// to Zubi alone, throttles the pointer, polls only over the duck, answers only Zubi, and
// lets go of everything on disable.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { loadExtension } from "./harness.mjs";
import { makeWindow, makeWorld, rect } from "./stand_ins.mjs";

const OWNER = ":1.42";
const PATH = "/app/zubi/desktop/GnomeShell";
const IFACE = "app.zubi.desktop.GnomeShell";
const CTRL = 1 << 2;
const BUTTON1 = 1 << 8;

const FLAVOURS = [
  { format: "legacy", shell: "43.9" },
  { format: "legacy", shell: "44.10" },
  { format: "esm", shell: "46.0" },
  { format: "esm", shell: "48.7" },
];

async function start(flavour, options = {}) {
  const world = makeWorld({ shell: flavour.shell, ...options });
  const extension = await loadExtension(flavour.format, world);
  extension.enable();
  return { world, extension };
}

// Zubi on the bus, its start reports received, and a quiet second after them.
async function present(flavour, options) {
  const started = await start(flavour, options);
  started.world.appear(OWNER);
  started.world.advance(1000);
  return started;
}

const ok = (world, method, args) => {
  const result = world.call(OWNER, method, args);
  assert.equal(result.error, undefined, `${method}: ${result.error} ${result.message ?? ""}`);
  return result.reply;
};

for (const flavour of FLAVOURS) {
  describe(`${flavour.format} extension on GNOME Shell ${flavour.shell}`, () => {
    test("watches the bus name of the Zubi on the shell's own X display", async () => {
      const cases = [
        [":0", "app.zubi.desktop.Pointer.Display_0"],
        [":0.0", "app.zubi.desktop.Pointer.Display_0"],
        [":1", "app.zubi.desktop.Pointer.Display_1"],
        ["host:10.0", "app.zubi.desktop.Pointer.Displayhost_10"],
        [null, "app.zubi.desktop.Pointer.Display"],
      ];
      for (const [display, name] of cases) {
        const { world } = await start(flavour, { display });
        assert.deepEqual(world.watchedNames(), [name], `DISPLAY=${display}`);
      }
    });

    test("does nothing but watch while Zubi is absent", async () => {
      const { world } = await start(flavour);
      const absent = () => {
        const from = world.signals.length;
        world.move(300, 300);
        world.focus(makeWindow(world));
        world.advance(5000);
        assert.deepEqual(world.signals.slice(from), []);
        assert.deepEqual(world.leftovers(), ["1 name watch(es)"]);
      };
      absent();

      world.appear(OWNER);
      assert.ok(world.objects.has(PATH));
      world.vanish();
      absent();
    });

    test("on Zubi's arrival: the object on the shell's connection, then the desktop, pointer and focus, to Zubi alone", async () => {
      const { world } = await start(flavour);
      world.appear(OWNER);
      const skeleton = world.objects.get(PATH);
      assert.ok(skeleton, "exported");
      assert.match(skeleton.xml, /<interface name="app\.zubi\.desktop\.GnomeShell">/);
      assert.deepEqual(
        world.signals.map((s) => [s.destination, s.path, s.iface, s.name, s.signature, s.values]),
        [
          [OWNER, PATH, IFACE, "Desktop", "(iiii)", [0, 0, 1920, 1080]],
          [OWNER, PATH, IFACE, "Pointer", "(iiu)", [10, 20, 0]],
          [OWNER, PATH, IFACE, "Focus", "(biiiiiiii)", [false, 0, 0, 0, 0, 0, 0, 0, 0]],
        ],
      );
    });

    test("pointer moves: the first at once, then at most one per 34 ms carrying the latest, repeats dropped", async () => {
      // [time in ms, x, y] from a quiet start; what is sent, with when.
      const cases = [
        { name: "a lone move", moves: [[0, 50, 60]], sent: [[0, 50, 60]] },
        { name: "moves within the gap", moves: [[0, 1, 1], [5, 2, 2], [10, 3, 3]], sent: [[0, 1, 1], [34, 3, 3]] },
        { name: "a burst that ends where it started", moves: [[0, 1, 1], [5, 2, 2], [10, 1, 1]], sent: [[0, 1, 1]] },
        { name: "moves far apart", moves: [[0, 1, 1], [100, 2, 2]], sent: [[0, 1, 1], [100, 2, 2]] },
        { name: "a second burst after the gap", moves: [[0, 1, 1], [40, 2, 2], [41, 3, 3]], sent: [[0, 1, 1], [40, 2, 2], [74, 3, 3]] },
      ];
      for (const c of cases) {
        const { world } = await present(flavour);
        const t0 = world.now;
        const from = world.signals.length;
        for (const [at, x, y] of c.moves) {
          world.advance(t0 + at - world.now);
          world.move(x, y);
        }
        world.advance(500);
        assert.deepEqual(
          world.sent("Pointer", from).map((s) => [s.at - t0, s.values[0], s.values[1]]),
          c.sent,
          c.name,
        );
      }
    });

    test("a long burst: never more than 30 reports in a second, the last position always, nothing while still", async () => {
      const { world } = await present(flavour);
      const from = world.signals.length;
      for (let i = 1; i <= 3000; i++) {
        world.move(i, 2 * i);
        world.advance(1);
      }
      world.advance(100);
      const reports = world.sent("Pointer", from);
      for (const r of reports) {
        const inSecond = reports.filter((o) => o.at >= r.at && o.at < r.at + 1000).length;
        assert.ok(inSecond <= 30, `${inSecond} reports in the second from ${r.at}`);
      }
      assert.ok(reports.length >= 85, `only ${reports.length} reports in 3 s of motion`);
      assert.deepEqual(reports.at(-1).values, [3000, 6000, 0]);

      const still = world.signals.length;
      world.tracker.emit("position-invalidated"); // the cursor changed, not its place
      world.advance(10_000);
      assert.deepEqual(world.signals.slice(still), []);
      assert.equal(world.timers.size, 0);
    });

    test("Ctrl and the left button without a move: reported over the duck only, and polled only there", async () => {
      const { world } = await present(flavour);
      const pointerSince = (from) => world.sent("Pointer", from).map((s) => s.values);
      ok(world, "SetDuckRect", [1000, 800, 64, 64]);
      assert.equal(world.timers.size, 0, "no poll while the pointer is away from the duck");

      let from = world.signals.length;
      world.mask = CTRL | BUTTON1;
      world.advance(2000);
      assert.deepEqual(pointerSince(from), [], "away from the duck, a press alone tells nothing");
      world.mask = 0;

      world.move(1010, 810);
      assert.equal(world.timers.size, 1, "the poll runs over the duck");
      from = world.signals.length;
      const steps = [
        [CTRL, [1010, 810, CTRL]],
        [CTRL | BUTTON1, [1010, 810, CTRL | BUTTON1]],
        [CTRL | BUTTON1 | 1 /* Shift: not Zubi's business */, null],
        [0, [1010, 810, 0]],
      ];
      for (const [mask, expected] of steps) {
        const before = world.signals.length;
        world.mask = mask;
        world.advance(100);
        assert.deepEqual(pointerSince(before), expected ? [expected] : [], `mask ${mask}`);
      }

      world.move(500, 500);
      world.advance(100);
      assert.equal(world.timers.size, 0, "the poll stops once the pointer leaves the duck");
      from = world.signals.length;
      world.mask = CTRL;
      world.advance(2000);
      assert.deepEqual(pointerSince(from), []);

      // The duck walks under the still pointer: the press shows without a move.
      ok(world, "SetDuckRect", [480, 480, 64, 64]);
      world.advance(100);
      assert.deepEqual(pointerSince(from), [[500, 500, CTRL]]);
      assert.equal(world.timers.size, 1);
      ok(world, "SetDuckRect", [0, 0, 0, 0]);
      assert.equal(world.timers.size, 0, "no duck, no poll");

      ok(world, "SetDuckRect", [480, 480, 64, 64]);
      assert.equal(world.timers.size, 1);
      world.vanish();
      assert.equal(world.timers.size, 0, "no poll once Zubi is gone");
    });

    test("calls from anyone but Zubi are refused and change nothing", async () => {
      const { world } = await present(flavour);
      const cases = [
        ["Hello", []],
        ["SetDuckRect", [0, 0, 100, 100]], // over the pointer: would start the poll
        ["MovePointer", [5, 6]],
        ["Report", []],
      ];
      for (const [method, args] of cases) {
        const from = world.signals.length;
        const result = world.call(":1.66", method, args);
        assert.equal(result.error, "org.freedesktop.DBus.Error.AccessDenied", method);
        assert.deepEqual(world.signals.slice(from), [], method);
      }
      world.advance(1000);
      assert.deepEqual(world.warps, []);
      assert.equal(world.timers.size, 0);

      assert.deepEqual(ok(world, "Hello", []), [flavour.shell, "0.1.0"]);
      const from = world.signals.length;
      ok(world, "MovePointer", [5, 6]);
      assert.deepEqual(world.warps, [[5, 6]]);
      assert.deepEqual(world.sent("Pointer", from).map((s) => s.values), [[5, 6, 0]]);
      const before = world.signals.length;
      ok(world, "Report", []);
      assert.deepEqual(world.signals.slice(before).map((s) => s.name), ["Desktop", "Pointer", "Focus"]);
    });

    test("another Zubi takes the name: the one before is refused, the new one heard", async () => {
      const cases = [
        ["after the first left", (world) => (world.vanish(), world.appear(":1.77"))],
        ["handed straight over", (world) => world.appear(":1.77")],
      ];
      for (const [name, takeOver] of cases) {
        const { world } = await present(flavour);
        takeOver(world);
        assert.equal(world.call(OWNER, "MovePointer", [1, 1]).error, "org.freedesktop.DBus.Error.AccessDenied", name);
        assert.equal(world.call(":1.77", "MovePointer", [2, 2]).error, undefined, name);
        assert.deepEqual(world.warps, [[2, 2]], name);
        const last = world.signals.at(-1);
        assert.equal(last.destination, ":1.77", name);
        assert.equal(world.tracker.handlers.size, 1, `${name}: one pointer handler`);
      }
    });

    test("the focused window: full-screen state, frame and monitor on each change", async () => {
      const monitors = [rect(0, 0, 1920, 1080), rect(1920, 0, 2560, 1440)];
      const { world } = await present(flavour, { monitors });
      const a = makeWindow(world, { frame: rect(100, 100, 640, 480) });
      const b = makeWindow(world, { frame: rect(200, 150, 800, 600) });
      const steps = [
        ["a takes the focus", () => world.focus(a), [false, 100, 100, 640, 480, 0, 0, 1920, 1080]],
        ["a goes full screen", () => {
          Object.assign(a, { fullscreen: true, frame: rect(0, 0, 1920, 1080) });
          a.emit("notify::fullscreen");
        }, [true, 0, 0, 1920, 1080, 0, 0, 1920, 1080]],
        ["a moves to the second monitor", () => {
          Object.assign(a, { frame: rect(1920, 0, 2560, 1440), monitor: 1 });
          a.emit("position-changed");
        }, [true, 1920, 0, 2560, 1440, 1920, 0, 2560, 1440]],
        ["b takes the focus", () => world.focus(b), [false, 200, 150, 800, 600, 0, 0, 1920, 1080]],
        ["a, no longer focused, leaves full screen", () => {
          a.fullscreen = false;
          a.emit("notify::fullscreen");
        }, null],
        ["b grows", () => {
          b.frame = rect(200, 150, 1000, 700);
          b.emit("size-changed");
        }, [false, 200, 150, 1000, 700, 0, 0, 1920, 1080]],
        ["b goes away", () => b.emit("unmanaged"), [false, 0, 0, 0, 0, 0, 0, 0, 0]],
        ["the shell says no window has the focus", () => world.focus(null), null],
      ];
      for (const [name, act, expected] of steps) {
        const from = world.signals.length;
        act();
        world.advance(100);
        assert.deepEqual(world.sent("Focus", from).map((s) => s.values), expected ? [expected] : [], name);
      }
      assert.equal(a.handlers.size, 0, "no handler left on a");
      assert.equal(b.handlers.size, 0, "no handler left on b");
    });

    test("the desktop is reported again when the monitors change", async () => {
      const { world } = await present(flavour);
      const from = world.signals.length;
      world.monitors.push(rect(1920, 0, 1280, 1024));
      world.monitorManager.emit("monitors-changed");
      assert.deepEqual(world.sent("Desktop", from).map((s) => s.values), [[0, 0, 3200, 1080]]);
    });

    test("disable says goodbye to a Zubi still there, lets go of everything, and enable starts over", async () => {
      const cases = [
        ["while Zubi is absent", () => {}, false],
        ["with Zubi there, the pointer over the duck, a report waiting and a window followed", (world) => {
          world.appear(OWNER);
          world.focus(makeWindow(world));
          ok(world, "SetDuckRect", [0, 0, 200, 200]);
          world.move(30, 30);
          world.move(31, 31); // waits for the gap
        }, true],
        ["after Zubi left", (world) => (world.appear(OWNER), world.vanish()), false],
      ];
      for (const [name, arrange, goodbye] of cases) {
        const { world, extension } = await start(flavour);
        arrange(world);
        const from = world.signals.length;
        extension.disable();
        assert.deepEqual(
          world.signals.slice(from).map((s) => [s.destination, s.name, s.values]),
          goodbye ? [[OWNER, "Goodbye", []]] : [],
          name,
        );
        assert.deepEqual(world.leftovers(), [], name);
        const after = world.signals.length;
        world.move(90, 90);
        world.advance(1000);
        assert.deepEqual(world.signals.slice(after), [], name);

        extension.enable();
        world.appear(OWNER);
        assert.ok(world.objects.has(PATH), `${name}: exported again`);
        extension.disable();
        assert.deepEqual(world.leftovers(), [], `${name}, twice`);
      }
    });
  });
}
