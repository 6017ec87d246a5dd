// Zubi's eyes inside GNOME Shell on a Wayland session, where no program may read the
// pointer, move it, or see other programs' windows. The same text goes into both module
// formats (generate.sh puts it between the imports and the entry point of each), so it
// names no import: everything the shell gives comes in through `env`.
//
// While no Zubi of the shell's display owns its bus name, the extension only watches for
// that name. While one does, it exports ZUBI_INTERFACE_XML at ZUBI_OBJECT_PATH on the
// shell's own connection (so Zubi calls it at org.gnome.Shell), answers only calls from
// the name's current owner, and sends its signals to that owner alone:
//   Desktop  the whole stage in logical coordinates: at start and on monitor changes
//   Pointer  the pointer and its Ctrl and left-button bits: on moves, at most about 30 a
//            second, the last position of a burst always; while the pointer is over the
//            duck's rectangle, also button and key changes without a move (polled)
//   Focus    the focused window: full-screen or not, its frame and its monitor's rectangle
//   Goodbye  the extension stops (disabled, as on the lock screen): no more reports

const ZUBI_NAME_PREFIX = 'app.zubi.desktop.Pointer.Display';
const ZUBI_OBJECT_PATH = '/app/zubi/desktop/GnomeShell';
const ZUBI_INTERFACE = 'app.zubi.desktop.GnomeShell';
const ZUBI_INTERFACE_XML = `<node>
  <interface name="app.zubi.desktop.GnomeShell">
    <method name="Hello">
      <arg name="shell_version" type="s" direction="out"/>
      <arg name="extension_version" type="s" direction="out"/>
    </method>
    <method name="SetDuckRect">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
      <arg name="width" type="i" direction="in"/>
      <arg name="height" type="i" direction="in"/>
    </method>
    <method name="MovePointer">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Report"/>
    <signal name="Desktop">
      <arg name="x" type="i"/>
      <arg name="y" type="i"/>
      <arg name="width" type="i"/>
      <arg name="height" type="i"/>
    </signal>
    <signal name="Pointer">
      <arg name="x" type="i"/>
      <arg name="y" type="i"/>
      <arg name="mask" type="u"/>
    </signal>
    <signal name="Focus">
      <arg name="fullscreen" type="b"/>
      <arg name="x" type="i"/>
      <arg name="y" type="i"/>
      <arg name="width" type="i"/>
      <arg name="height" type="i"/>
      <arg name="monitor_x" type="i"/>
      <arg name="monitor_y" type="i"/>
      <arg name="monitor_width" type="i"/>
      <arg name="monitor_height" type="i"/>
    </signal>
    <signal name="Goodbye"/>
  </interface>
</node>`;

// 34 ms apart: never more than 30 reports in any one second.
const ZUBI_REPORT_GAP_MS = 34;
// How often the pointer is read while it stands over the duck, for Ctrl and the button.
const ZUBI_DUCK_POLL_MS = 50;
// Control (1 << 2) and Button1 (1 << 8): all Zubi needs, and all it is told.
const ZUBI_MASK_BITS = (1 << 2) | (1 << 8);
const ZUBI_ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const ZUBI_FAILED = 'org.freedesktop.DBus.Error.Failed';

// The display as a bus name part, as Zubi makes it: ":0" and ":0.0" are one display,
// "host:10.0" another; letters and digits stay, everything else becomes "_".
function zubiDisplayKey(name) {
    let text = name || '';
    const colon = text.lastIndexOf(':');
    const dot = text.lastIndexOf('.');
    if (colon >= 0 && dot > colon)
        text = text.slice(0, dot);
    return text.replace(/[^A-Za-z0-9]/g, '_');
}

// The name the Zubi of this shell's X display owns: one Zubi per display, and the shell
// has one Xwayland display (mutter puts it in its own DISPLAY).
function zubiBusName(display) {
    return ZUBI_NAME_PREFIX + zubiDisplayKey(display);
}

function zubiInside(rect, x, y) {
    return rect !== null && x >= rect.x && y >= rect.y &&
        x < rect.x + rect.width && y < rect.y + rect.height;
}

// Timers over GLib's main loop, in milliseconds of the monotonic clock.
function zubiTimers(GLib) {
    return {
        now: () => GLib.get_monotonic_time() / 1000,
        once: (ms, fn) => GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
            fn();
            return GLib.SOURCE_REMOVE;
        }),
        every: (ms, fn) => GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms,
            () => (fn() ? GLib.SOURCE_CONTINUE : GLib.SOURCE_REMOVE)),
        remove: id => GLib.Source.remove(id),
    };
}

// The first poke after a quiet spell sends at once; later ones wait for the gap and then
// send what is true by then, so the last state of a burst always goes out. `send` says
// whether it sent anything (an unchanged state is not sent and does not count).
class ZubiThrottle {
    constructor(timers, gapMs, send) {
        this._timers = timers;
        this._gapMs = gapMs;
        this._send = send;
        this._lastAt = -Infinity;
        this._pending = 0;
    }

    poke() {
        if (this._pending)
            return;  // the waiting report will carry this change
        const wait = this._lastAt + this._gapMs - this._timers.now();
        if (wait <= 0) {
            this._fire();
            return;
        }
        this._pending = this._timers.once(Math.ceil(wait), () => {
            this._pending = 0;
            this._fire();
        });
    }

    sendNow() {
        this.cancel();
        this._fire();
    }

    cancel() {
        if (this._pending)
            this._timers.remove(this._pending);
        this._pending = 0;
    }

    _fire() {
        if (this._send())
            this._lastAt = this._timers.now();
    }
}

// What the extension's entry points hand over: the shell's objects and namespaces.
function zubiEnvironment({Gio, GLib, Meta, Clutter, global, Config, metadata, console}) {
    const version = metadata && (metadata['version-name'] ?? metadata.version);
    return {
        Gio, GLib, Meta, Clutter, global,
        shellVersion: String(Config.PACKAGE_VERSION),
        extensionVersion: version === undefined || version === null ? '' : String(version),
        log: text => console.warn(`Zubi: ${text}`),
    };
}

class ZubiLink {
    constructor(env) {
        this._env = env;
        this._timers = zubiTimers(env.GLib);
        this._bus = null;
        this._watchId = 0;
        this._owner = null;
        this._reset();
        // Called by GJS with the unpacked arguments and the invocation, which names the
        // caller; every method goes through the owner check first.
        this._service = {
            HelloAsync: (args, invocation) => this._answer(invocation,
                () => new env.GLib.Variant('(ss)', [env.shellVersion, env.extensionVersion])),
            SetDuckRectAsync: (args, invocation) => this._answer(invocation,
                () => this._setDuckRect(...args)),
            MovePointerAsync: (args, invocation) => this._answer(invocation,
                () => this._movePointer(...args)),
            ReportAsync: (args, invocation) => this._answer(invocation,
                () => this._reportAll()),
        };
    }

    enable() {
        const {Gio, GLib} = this._env;
        this._bus = Gio.DBus.session;
        this._watchId = Gio.bus_watch_name_on_connection(this._bus,
            zubiBusName(GLib.getenv('DISPLAY')), Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._appeared(owner),
            () => this._vanished());
    }

    disable() {
        if (this._owner !== null)
            this._emit('Goodbye', '()', []);
        if (this._watchId)
            this._env.Gio.bus_unwatch_name(this._watchId);
        this._watchId = 0;
        this._vanished();
        this._bus = null;
    }

    // Everything below lives only while Zubi is on the bus.
    _reset() {
        this._exported = null;
        this._handlers = [];
        this._windowHandlers = [];
        this._window = null;
        this._duck = null;
        this._pollId = 0;
        this._sent = {Desktop: null, Pointer: null, Focus: null, Goodbye: null};
        this._pointerThrottle = null;
        this._focusThrottle = null;
    }

    _appeared(owner) {
        if (owner === this._owner)
            return;
        this._vanished();
        const {Gio} = this._env;
        const exported = Gio.DBusExportedObject.wrapJSObject(ZUBI_INTERFACE_XML, this._service);
        try {
            exported.export(this._bus, ZUBI_OBJECT_PATH);
        } catch (e) {
            this._env.log(`não consegui publicar ${ZUBI_OBJECT_PATH}: ${e.message}`);
            return;
        }
        this._owner = owner;
        this._exported = exported;
        this._pointerThrottle = new ZubiThrottle(this._timers, ZUBI_REPORT_GAP_MS,
            () => this._sendPointer());
        this._focusThrottle = new ZubiThrottle(this._timers, ZUBI_REPORT_GAP_MS,
            () => this._sendFocus());

        const {global} = this._env;
        this._connect(this._cursorTracker(), 'position-invalidated',
            () => this._pointerThrottle.poke());
        this._connect(global.display, 'notify::focus-window', () => this._followFocus());
        const monitors = this._monitorManager();
        if (monitors) {
            this._connect(monitors, 'monitors-changed', () => {
                this._sendDesktop();
                this._focusThrottle.poke();
            });
        }
        this._watchWindow();
        this._reportAll();
    }

    _vanished() {
        if (this._owner === null)
            return;
        this._stopPoll();
        this._pointerThrottle.cancel();
        this._focusThrottle.cancel();
        this._dropWindow();
        for (const [object, id] of this._handlers)
            object.disconnect(id);
        this._exported.unexport();
        this._owner = null;
        this._reset();
    }

    _connect(object, signal, fn) {
        this._handlers.push([object, object.connect(signal, fn)]);
    }

    // 43–47 hand the tracker out per display; 48 took that away for the backend's.
    _cursorTracker() {
        const {Meta, global} = this._env;
        if (Meta.CursorTracker && Meta.CursorTracker.get_for_display)
            return Meta.CursorTracker.get_for_display(global.display);
        return global.backend.get_cursor_tracker();
    }

    _monitorManager() {
        const {Meta, global} = this._env;
        if (global.backend && global.backend.get_monitor_manager)
            return global.backend.get_monitor_manager();
        if (Meta.MonitorManager && Meta.MonitorManager.get)
            return Meta.MonitorManager.get();
        return null;
    }

    // --- calls from Zubi ---
    _answer(invocation, run) {
        if (this._owner === null || invocation.get_sender() !== this._owner) {
            invocation.return_dbus_error(ZUBI_ACCESS_DENIED,
                'Só o Zubi desta tela pode chamar a extensão.');
            return;
        }
        let reply;
        try {
            reply = run();
        } catch (e) {
            invocation.return_dbus_error(ZUBI_FAILED, String(e && e.message ? e.message : e));
            return;
        }
        invocation.return_value(reply || new this._env.GLib.Variant('()', []));
    }

    _setDuckRect(x, y, width, height) {
        this._duck = width > 0 && height > 0 ? {x, y, width, height} : null;
        if (this._duck === null)
            this._stopPoll();
        else
            this._pointerThrottle.poke();  // reads the pointer: is it over the duck now?
    }

    _movePointer(x, y) {
        const {Clutter, global} = this._env;
        const backend = Clutter.get_default_backend
            ? Clutter.get_default_backend() : global.stage.context.get_backend();
        backend.get_default_seat().warp_pointer(x, y);
    }

    _reportAll() {
        Object.assign(this._sent, {Desktop: null, Pointer: null, Focus: null});
        this._sendDesktop();
        this._pointerThrottle.sendNow();
        this._focusThrottle.sendNow();
    }

    // --- reports to Zubi ---
    // Sends `name` unless it would repeat the last one; true when sent.
    _emit(name, signature, values) {
        const key = values.join(' ');
        if (this._sent[name] === key)
            return false;
        this._sent[name] = key;
        try {
            this._bus.emit_signal(this._owner, ZUBI_OBJECT_PATH, ZUBI_INTERFACE, name,
                new this._env.GLib.Variant(signature, values));
        } catch (e) {
            this._env.log(`não consegui avisar o Zubi (${name}): ${e.message}`);
        }
        return true;
    }

    _sendDesktop() {
        const [width, height] = this._env.global.display.get_size();
        return this._emit('Desktop', '(iiii)', [0, 0, width, height]);
    }

    _sendPointer() {
        const [px, py, mask] = this._env.global.get_pointer();
        const x = Math.round(px), y = Math.round(py);
        this._followDuck(x, y);
        return this._emit('Pointer', '(iiu)', [x, y, mask & ZUBI_MASK_BITS]);
    }

    // Polls only while the pointer stands over the duck: a key or button change without
    // a move fires nothing in the shell.
    _followDuck(x, y) {
        if (zubiInside(this._duck, x, y))
            this._startPoll();
        else
            this._stopPoll();
    }

    _startPoll() {
        if (this._pollId)
            return;
        const id = this._timers.every(ZUBI_DUCK_POLL_MS, () => {
            this._pointerThrottle.poke();
            return this._pollId === id;
        });
        this._pollId = id;
    }

    _stopPoll() {
        if (this._pollId)
            this._timers.remove(this._pollId);
        this._pollId = 0;
    }

    _sendFocus() {
        const window = this._window;
        let fullscreen = false;
        let frame = {x: 0, y: 0, width: 0, height: 0};
        let monitor = frame;
        if (window) {
            fullscreen = Boolean(window.is_fullscreen());
            frame = window.get_frame_rect();
            const index = window.get_monitor();
            if (index >= 0)
                monitor = this._env.global.display.get_monitor_geometry(index);
        }
        return this._emit('Focus', '(biiiiiiii)', [fullscreen,
            frame.x, frame.y, frame.width, frame.height,
            monitor.x, monitor.y, monitor.width, monitor.height]);
    }

    _followFocus() {
        this._watchWindow();
        this._focusThrottle.poke();
    }

    _watchWindow() {
        this._dropWindow();
        const window = this._env.global.display.focus_window;
        if (window) {
            this._window = window;
            const changed = () => this._focusThrottle.poke();
            for (const signal of ['notify::fullscreen', 'position-changed', 'size-changed'])
                this._windowHandlers.push(window.connect(signal, changed));
            // A window on its way out: let go of it while it can still be disconnected.
            this._windowHandlers.push(window.connect('unmanaged', () => {
                this._dropWindow();
                this._focusThrottle.poke();
            }));
        }
    }

    _dropWindow() {
        for (const id of this._windowHandlers)
            this._window.disconnect(id);
        this._windowHandlers = [];
        this._window = null;
    }
}
