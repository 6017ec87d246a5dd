#!/usr/bin/python3
"""A stand-in for KWin's scripting service on the test's own session bus.

  fake_kwin.py LOG [--logical WxH] [--leftover NAME] [--refuse] [--silent] [--old-paths]

Owns org.kde.KWin and serves /Scripting (org.kde.kwin.Scripting: loadScript, unloadScript,
isScriptLoaded, start) and each loaded script's object (org.kde.kwin.Script: run, stop), at
/Scripting/Script<id> as Plasma 6 does, or at /<id> as 5.27 does with --old-paths. Every
call is appended to LOG as one line ("loadScript PATH NAME -> ID", "run ID", ...).

When a script runs, the fake reads the `zubi` definition from its first line and calls
Zubi back the way the script does: "screen 0 0 W H" (the logical desktop, --logical, by
default 1280x800), "pointer 640 400", "fullscreen none", then "alive" every 2 s until the
script is unloaded. Afterwards the test speaks for the scripts through /Test
(app.zubi.test.FakeKWin):
  Report(s)   sends that line to every running script's Zubi ("pointer 10 20", ...)
  Target() -> (sss)   where the script run last calls: bus name, path, interface

--leftover NAME: a script of that name is loaded before Zubi starts (a crashed run's).
--refuse: loadScript answers -1, as KWin does for a script it does not take.
--silent: run answers, but the script never reports (KWin answers run even when the
script fails on an API it does not have).
Prints "ready" on standard output once the name is owned.
"""
import argparse
import json
import re
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SCRIPTING_XML = """
<node>
  <interface name="org.kde.kwin.Scripting">
    <method name="start"/>
    <method name="loadScript">
      <arg name="filePath" type="s" direction="in"/>
      <arg name="pluginName" type="s" direction="in"/>
      <arg type="i" direction="out"/>
    </method>
    <method name="isScriptLoaded">
      <arg name="pluginName" type="s" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <method name="unloadScript">
      <arg name="pluginName" type="s" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
  </interface>
</node>
"""
SCRIPT_XML = """
<node>
  <interface name="org.kde.kwin.Script">
    <method name="run"/>
    <method name="stop"/>
  </interface>
</node>
"""
TEST_XML = """
<node>
  <interface name="app.zubi.test.FakeKWin">
    <method name="Report"><arg name="line" type="s" direction="in"/></method>
    <method name="Target">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("--logical", default="1280x800")
    ap.add_argument("--leftover")
    ap.add_argument("--refuse", action="store_true")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--old-paths", action="store_true")
    args = ap.parse_args()
    width, height = (int(v) for v in args.logical.split("x"))

    log = open(args.log, "a", encoding="utf-8")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    scripts = {}  # plugin name -> {"id", "path", "reg", "target"}
    next_id = [0]
    target = [None]  # (service, path, interface) of the script run last

    def note(line):
        log.write(line + "\n")
        log.flush()

    def report(line, to=None):
        if to is None:
            for entry in list(scripts.values()):
                if entry.get("target"):
                    report(line, entry["target"])
            return
        service, path, interface = to

        def done(conn, res):
            try:
                conn.call_finish(res)
            except GLib.Error as e:
                note("report failed: " + e.message)

        bus.call(service, path, interface, "Report", GLib.Variant("(s)", (line,)), None,
                 Gio.DBusCallFlags.NONE, -1, None, done)

    def script_path(sid):
        return f"/{sid}" if args.old_paths else f"/Scripting/Script{sid}"

    def on_script(conn, sender, path, iface, method, params, invocation):
        sid = next((s["id"] for s in scripts.values() if script_path(s["id"]) == path), None)
        note(f"{method} {sid}")
        if method == "run":
            entry = next(s for s in scripts.values() if s["id"] == sid)
            first = open(entry["path"], encoding="utf-8").readline() if entry["path"] else ""
            m = re.match(r"var zubi = (\{.*\});$", first.strip())
            if m and not args.silent:
                zubi = json.loads(m.group(1))
                to = entry["target"] = target[0] = (zubi["service"], zubi["path"], zubi["interface"])
                report(f"screen 0 0 {width} {height}", to)
                report(f"pointer {width // 2} {height // 2}", to)
                report("fullscreen none", to)

                def heartbeat():
                    if entry not in scripts.values():
                        return False  # unloaded: the script's timer went with it
                    report("alive", to)
                    return True

                GLib.timeout_add(2000, heartbeat)
        invocation.return_value(None)

    script_info = Gio.DBusNodeInfo.new_for_xml(SCRIPT_XML).interfaces[0]

    def load(path, name):
        if args.refuse or name in scripts:
            return -1
        sid = next_id[0]
        next_id[0] += 1
        reg = bus.register_object(script_path(sid), script_info, on_script, None, None)
        scripts[name] = {"id": sid, "path": path, "reg": reg}
        return sid

    def on_scripting(conn, sender, path, iface, method, params, invocation):
        if method == "loadScript":
            path_arg, name = params.unpack()
            sid = load(path_arg, name)
            note(f"loadScript {path_arg} {name} -> {sid}")
            invocation.return_value(GLib.Variant("(i)", (sid,)))
        elif method == "unloadScript":
            (name,) = params.unpack()
            entry = scripts.pop(name, None)
            if entry:
                bus.unregister_object(entry["reg"])
            note(f"unloadScript {name} -> {entry is not None}")
            invocation.return_value(GLib.Variant("(b)", (entry is not None,)))
        elif method == "isScriptLoaded":
            (name,) = params.unpack()
            note(f"isScriptLoaded {name}")
            invocation.return_value(GLib.Variant("(b)", (name in scripts,)))
        else:
            note(method)
            invocation.return_value(None)

    def on_test(conn, sender, path, iface, method, params, invocation):
        if method == "Report":
            (line,) = params.unpack()
            report(line)
            invocation.return_value(None)
        else:
            invocation.return_value(GLib.Variant("(sss)", target[0] or ("", "", "")))

    bus.register_object("/Scripting", Gio.DBusNodeInfo.new_for_xml(SCRIPTING_XML).interfaces[0],
                        on_scripting, None, None)
    bus.register_object("/Test", Gio.DBusNodeInfo.new_for_xml(TEST_XML).interfaces[0], on_test, None, None)
    if args.leftover:
        load("", args.leftover)

    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.kde.KWin", Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
