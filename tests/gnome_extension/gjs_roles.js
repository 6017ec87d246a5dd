// The parts of the real-bus test that run in GJS, one per process, talking with the test
// in JSON lines (commands on standard input, events on standard output):
//   gjs gjs_roles.js shell EXTENSION_JS   the legacy extension on GJS's real Gio and GLib,
//                                         with stand-ins only for Meta, Clutter and the
//                                         shell global; commands: move X Y, mask M, disable
//   gjs gjs_roles.js zubi NAME            owns NAME like Zubi, prints every signal it gets
//   gjs gjs_roles.js stranger             any other client, listening for the same signals
// zubi and stranger take: call DEST METHOD SIGNATURE JSON_ARGS
const {Gio, GLib} = imports.gi;

const [role, arg] = ARGV;
const PATH = '/app/zubi/desktop/GnomeShell';
const IFACE = 'app.zubi.desktop.GnomeShell';

const stdout = new Gio.UnixOutputStream({fd: 1, close_fd: false});
function out(event) {
    stdout.write_all(new TextEncoder().encode(`${JSON.stringify(event)}\n`), null);
    stdout.flush(null);
}

function readCommands(handle) {
    const input = new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0, close_fd: false})});
    const next = () => input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
        const [line] = stream.read_line_finish_utf8(result);
        if (line === null) {
            loop.quit();
            return;
        }
        handle(line.split(' '));
        next();
    });
    next();
}

class Signals {
    constructor(props) {
        Object.assign(this, props);
        this._handlers = new Map();
        this._next = 1;
    }

    connect(signal, fn) {
        this._handlers.set(this._next, [signal, fn]);
        return this._next++;
    }

    disconnect(id) {
        this._handlers.delete(id);
    }

    emit(signal) {
        for (const [name, fn] of [...this._handlers.values()]) {
            if (name === signal)
                fn(this);
        }
    }
}

function shell(file) {
    const pointer = {x: 10, y: 20, mask: 0};
    const tracker = new Signals();
    const display = new Signals({
        focus_window: null,
        get_size: () => [1280, 800],
        get_monitor_geometry: () => ({x: 0, y: 0, width: 1280, height: 800}),
    });
    const monitorManager = new Signals();
    const global = {
        display,
        backend: {get_monitor_manager: () => monitorManager},
        get_pointer: () => [pointer.x, pointer.y, pointer.mask],
    };
    const Meta = {CursorTracker: {get_for_display: () => tracker}};
    const seat = {
        warp_pointer(x, y) {
            Object.assign(pointer, {x, y});
            out({warp: [x, y]});
            tracker.emit('position-invalidated');
        },
    };
    const Clutter = {get_default_backend: () => ({get_default_seat: () => seat})};
    const imports_ = {gi: {Gio, GLib, Meta, Clutter}, misc: {config: {PACKAGE_VERSION: '43.9'}}};

    const [, bytes] = GLib.file_get_contents(file);
    const init = new Function('imports', 'global', 'console',
        `${new TextDecoder().decode(bytes)}\nreturn init;`)(imports_, global, console);
    const extension = init({metadata: {'version-name': '0.1.0'}});
    extension.enable();
    out({ready: Gio.DBus.session.get_unique_name()});

    readCommands(([command, a, b]) => {
        if (command === 'move') {
            Object.assign(pointer, {x: Number(a), y: Number(b)});
            tracker.emit('position-invalidated');
        } else if (command === 'mask') {
            pointer.mask = Number(a);
        } else if (command === 'disable') {
            extension.disable();
            out({disabled: true});
        }
    });
}

function client(name) {
    const bus = Gio.DBus.session;
    bus.signal_subscribe(null, IFACE, null, PATH, null, Gio.DBusSignalFlags.NONE,
        (connection, sender, path, iface, signal, params) =>
            out({signal, sender, values: params.deepUnpack()}));
    if (name) {
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
            () => out({owned: bus.get_unique_name()}), () => out({lost: name}));
    } else {
        // A round trip to the bus, so the subscription is in place when this is read.
        bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetId', null, null, Gio.DBusCallFlags.NONE, -1, null);
        out({listening: bus.get_unique_name()});
    }
    readCommands(([command, dest, method, signature, json]) => {
        if (command !== 'call')
            return;
        const args = signature === '()' ? null : new GLib.Variant(signature, JSON.parse(json));
        bus.call(dest, PATH, IFACE, method, args, null, Gio.DBusCallFlags.NONE, 5000, null,
            (connection, result) => {
                try {
                    out({reply: method, values: connection.call_finish(result).deepUnpack()});
                } catch (e) {
                    out({error: method, name: Gio.DBusError.get_remote_error(e)});
                }
            });
    });
}

const loop = new GLib.MainLoop(null, false);
if (role === 'shell')
    shell(arg);
else
    client(role === 'zubi' ? arg : null);
loop.run();
