// Stand-ins of what GNOME Shell gives Zubi's extension: the shell global with its display,
// windows and cursor tracker, the GI namespaces (Gio's bus and name watching, GLib's
// timeouts on a clock of the test's own, Meta, Clutter), as shells 43 to 48 name them.
// `leftovers()` lists whatever the extension still holds: handlers, timers, watches,
// exported objects.

// A GObject's signals. Disconnecting an unknown handler throws, as a double disconnect
// is a fault in the extension.
let nextHandler = 1;
export class FakeObject {
  constructor(props = {}) {
    Object.assign(this, props);
    this.handlers = new Map();
  }
  connect(signal, fn) {
    const id = nextHandler++;
    this.handlers.set(id, { signal, fn });
    return id;
  }
  disconnect(id) {
    if (!this.handlers.delete(id)) throw new Error(`no handler ${id}`);
  }
  emit(signal, ...args) {
    for (const h of [...this.handlers.values()]) if (h.signal === signal) h.fn(this, ...args);
  }
}

export function rect(x, y, width, height) {
  return { x, y, width, height };
}

export function makeWindow(world, { frame = rect(100, 100, 640, 480), monitor = 0, fullscreen = false } = {}) {
  const w = new FakeObject({
    fullscreen,
    frame,
    monitor,
    is_fullscreen: () => w.fullscreen,
    get_frame_rect: () => ({ ...w.frame }),
    get_monitor: () => w.monitor,
  });
  world.windows.push(w);
  return w;
}

// `shell`: "43.9", "46.0", "48.7"... decides which names the namespaces offer.
export function makeWorld({ shell = "46.0", display: displayName = ":0", monitors = [rect(0, 0, 1920, 1080)] } = {}) {
  const major = Number(shell.split(".")[0]);
  const world = {
    shell,
    now: 5000,
    env: { DISPLAY: displayName },
    pointer: { x: 10, y: 20 },
    mask: 0,
    monitors,
    windows: [],
    timers: new Map(),
    watches: new Map(),
    objects: new Map(), // exported path -> skeleton
    signals: [], // what the extension emitted
    warps: [],
    calls: 0,
  };
  let nextTimer = 1;
  let nextWatch = 1;

  class Variant {
    constructor(signature, values) {
      this.signature = signature;
      this.values = [...values];
    }
  }

  const GLib = {
    PRIORITY_DEFAULT: 0,
    SOURCE_REMOVE: false,
    SOURCE_CONTINUE: true,
    Variant,
    get_monotonic_time: () => world.now * 1000,
    getenv: (name) => world.env[name] ?? null,
    timeout_add(priority, ms, fn) {
      const id = nextTimer++;
      world.timers.set(id, { due: world.now + ms, ms, fn });
      return id;
    },
    Source: {
      remove(id) {
        if (!world.timers.delete(id)) throw new Error(`no timer ${id}`);
      },
    },
  };

  const bus = {
    emit_signal(destination, path, iface, name, variant) {
      world.signals.push({ destination, path, iface, name, signature: variant.signature, values: variant.values, at: world.now });
      return true;
    },
  };

  const Gio = {
    DBus: { session: bus },
    BusNameWatcherFlags: { NONE: 0 },
    bus_watch_name_on_connection(connection, name, flags, appeared, vanished) {
      if (connection !== bus) throw new Error("watch on another connection");
      const id = nextWatch++;
      world.watches.set(id, { name, appeared, vanished });
      return id;
    },
    bus_unwatch_name(id) {
      if (!world.watches.delete(id)) throw new Error(`no watch ${id}`);
    },
    DBusExportedObject: {
      wrapJSObject(xml, impl) {
        const skeleton = {
          xml,
          impl,
          path: null,
          export(connection, path) {
            if (connection !== bus) throw new Error("export on another connection");
            if (world.objects.has(path)) throw new Error(`${path} already exported`);
            world.objects.set(path, skeleton);
            skeleton.path = path;
          },
          unexport() {
            if (!world.objects.delete(skeleton.path)) throw new Error("not exported");
            skeleton.path = null;
          },
        };
        return skeleton;
      },
    },
  };

  const tracker = new FakeObject();
  const monitorManager = new FakeObject();
  const display = new FakeObject({
    focus_window: null,
    get_size: () => {
      const right = Math.max(...world.monitors.map((m) => m.x + m.width));
      const bottom = Math.max(...world.monitors.map((m) => m.y + m.height));
      return [right, bottom];
    },
    get_monitor_geometry: (i) => ({ ...world.monitors[i] }),
  });
  const seat = {
    warp_pointer(x, y) {
      world.warps.push([x, y]);
      world.pointer = { x, y };
      tracker.emit("position-invalidated");
    },
  };

  // 43–47 hand the cursor tracker out per display, 48 only through the backend; the
  // monitor manager moved from Meta to the backend on the way.
  const Meta = { CursorTracker: {}, MonitorManager: {} };
  const backend = {};
  if (major < 48) {
    Meta.CursorTracker.get_for_display = (d) => {
      if (d !== display) throw new Error("tracker of another display");
      return tracker;
    };
  } else {
    backend.get_cursor_tracker = () => tracker;
  }
  if (major < 44) Meta.MonitorManager.get = () => monitorManager;
  else backend.get_monitor_manager = () => monitorManager;

  const Clutter = { get_default_backend: () => ({ get_default_seat: () => seat }) };

  const global = {
    display,
    backend,
    get_pointer: () => [world.pointer.x, world.pointer.y, world.mask],
  };

  Object.assign(world, {
    gi: { Gio, GLib, Meta, Clutter },
    global,
    bus,
    tracker,
    display,
    monitorManager,

    // --- the clock: runs every timer due until `ms` from now ---
    advance(ms) {
      const end = world.now + ms;
      for (;;) {
        let nextId = null;
        let next = null;
        for (const [id, t] of world.timers) if (t.due <= end && (!next || t.due < next.due)) [nextId, next] = [id, t];
        if (!next) break;
        world.now = next.due;
        const again = next.fn();
        if (world.timers.get(nextId) === next) {
          if (again) next.due += next.ms;
          else world.timers.delete(nextId);
        }
      }
      world.now = end;
    },

    // --- the pointer ---
    move(x, y) {
      world.pointer = { x, y };
      tracker.emit("position-invalidated");
    },

    // --- the session bus ---
    watchedNames: () => [...world.watches.values()].map((w) => w.name),
    appear(owner, name = world.watchedNames()[0]) {
      for (const w of [...world.watches.values()]) if (w.name === name) w.appeared(bus, name, owner);
    },
    vanish(name = world.watchedNames()[0]) {
      for (const w of [...world.watches.values()]) if (w.name === name) w.vanished(bus, name);
    },
    // A method call as GJS dispatches it: a plain method is preferred, else `NameAsync`
    // gets the unpacked arguments and the invocation. Resolves to {reply} or {error}.
    call(sender, method, args = [], path = "/app/zubi/desktop/GnomeShell") {
      const skeleton = world.objects.get(path);
      if (!skeleton) return { error: "org.freedesktop.DBus.Error.UnknownObject" };
      if (!new RegExp(`<method name="${method}"`).test(skeleton.xml)) return { error: "org.freedesktop.DBus.Error.UnknownMethod" };
      let result = null;
      const invocation = {
        get_sender: () => sender,
        return_value: (v) => (result = { reply: v ? v.values : [] }),
        return_dbus_error: (name, message) => (result = { error: name, message }),
      };
      world.calls++;
      if (skeleton.impl[method]) {
        // The sync form cannot see the caller; answer as GJS would.
        const reply = skeleton.impl[method](...args);
        invocation.return_value(reply);
      } else if (skeleton.impl[`${method}Async`]) {
        skeleton.impl[`${method}Async`]([...args], invocation);
      } else {
        return { error: "org.freedesktop.DBus.Error.UnknownMethod" };
      }
      if (!result) throw new Error(`${method} left its caller waiting`);
      return result;
    },

    // --- windows ---
    focus(window) {
      display.focus_window = window;
      display.emit("notify::focus-window");
    },

    // What signals were sent, with their values, since index `from`.
    sent(name, from = 0) {
      return world.signals.slice(from).filter((s) => s.name === name);
    },

    leftovers() {
      const left = [];
      const objects = { tracker, display, monitorManager };
      world.windows.forEach((w, i) => (objects[`window ${i}`] = w));
      for (const [what, o] of Object.entries(objects)) if (o.handlers.size) left.push(`${what}: ${[...o.handlers.values()].map((h) => h.signal)}`);
      if (world.timers.size) left.push(`${world.timers.size} timer(s)`);
      if (world.watches.size) left.push(`${world.watches.size} name watch(es)`);
      if (world.objects.size) left.push(`exported ${[...world.objects.keys()]}`);
      return left;
    },
  });
  return world;
}
