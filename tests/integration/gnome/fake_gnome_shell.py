#!/usr/bin/env python3
"""A stand-in for GNOME Shell on a private session bus: org.gnome.Shell's ShellVersion and
org.gnome.Shell.Extensions' GetExtensionInfo, EnableExtension, DisableExtension and
ExtensionStateChanged, for one extension, with the shell's own conventions (the state is a
double in GetExtensionInfo's a{sv}, an extension the shell has not loaded answers an empty
dictionary and false).

The test drives it through app.zubi.test.FakeShell on the same object:
  Configure(s version, b knows, d state, b enable_answers)
      the ShellVersion, whether the shell has loaded the extension, its state, and what
      EnableExtension answers (true also makes the state 1)
  Calls() -> as      the Extensions calls so far, as "Method uuid"
  Emit(s uuid)       emits ExtensionStateChanged for that uuid
Prints "ready" once it owns org.gnome.Shell.
"""
from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.gnome.Shell">
    <property name="ShellVersion" type="s" access="read"/>
  </interface>
  <interface name="org.gnome.Shell.Extensions">
    <method name="GetExtensionInfo">
      <arg type="s" direction="in" name="uuid"/>
      <arg type="a{sv}" direction="out" name="info"/>
    </method>
    <method name="EnableExtension">
      <arg type="s" direction="in" name="uuid"/>
      <arg type="b" direction="out" name="success"/>
    </method>
    <method name="DisableExtension">
      <arg type="s" direction="in" name="uuid"/>
      <arg type="b" direction="out" name="success"/>
    </method>
    <signal name="ExtensionStateChanged">
      <arg type="s" name="uuid"/>
      <arg type="a{sv}" name="state"/>
    </signal>
  </interface>
  <interface name="app.zubi.test.FakeShell">
    <method name="Configure">
      <arg type="s" direction="in"/>
      <arg type="b" direction="in"/>
      <arg type="d" direction="in"/>
      <arg type="b" direction="in"/>
    </method>
    <method name="Calls">
      <arg type="as" direction="out"/>
    </method>
    <method name="Emit">
      <arg type="s" direction="in"/>
    </method>
  </interface>
</node>"""

UUID = "zubi@app.zubi.desktop"
PATH = "/org/gnome/Shell"
shell = {"version": "46.0", "knows": False, "state": 2.0, "enable": True}
calls = []
conn = None


def info():
    if not shell["knows"]:
        return {}
    return {"uuid": GLib.Variant("s", UUID), "state": GLib.Variant("d", shell["state"]),
            "error": GLib.Variant("s", "")}


def on_call(connection, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if iface == "app.zubi.test.FakeShell":
        if method == "Configure":
            shell["version"], shell["knows"], shell["state"], shell["enable"] = args
            calls.clear()
            invocation.return_value(None)
        elif method == "Calls":
            invocation.return_value(GLib.Variant("(as)", (calls,)))
        elif method == "Emit":
            connection.emit_signal(None, PATH, "org.gnome.Shell.Extensions", "ExtensionStateChanged",
                                   GLib.Variant("(sa{sv})", (args[0], info())))
            invocation.return_value(None)
        return
    uuid = args[0]
    if method == "GetExtensionInfo":
        invocation.return_value(GLib.Variant("(a{sv})", (info() if uuid == UUID else {},)))
        return
    calls.append(f"{method} {uuid}")
    ok = False
    if uuid == UUID and shell["knows"]:
        if method == "EnableExtension":
            ok = shell["enable"]
            if ok:
                shell["state"] = 1.0
        else:
            ok = True
            shell["state"] = 2.0
    invocation.return_value(GLib.Variant("(b)", (ok,)))


def on_get(connection, sender, path, iface, prop):
    return GLib.Variant("s", shell["version"])


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for iface in node.interfaces:
        connection.register_object(PATH, iface, on_call, on_get, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.Shell", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: GLib.MainLoop().quit())
GLib.MainLoop().run()
