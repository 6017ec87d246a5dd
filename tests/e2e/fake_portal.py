#!/usr/bin/env python3
"""A stand-in for xdg-desktop-portal's GlobalShortcuts on a private session bus, following
the portal's Request/Session conventions. Every request answers its Response signal before
the method call returns, as a fast portal may, so a client that subscribes after calling
misses it.

  fake_portal.py LOG [--version N] [--no-registry] [--refuse-register] [--no-shortcuts]
                     [--bind all|first|none] [--slow SECONDS] [--unanswered N]

--slow holds the answers to Register and CreateSession (the call's return and the Response)
for that long, as a desktop showing a dialog first; --unanswered gives the first N
CreateSession calls their request handle but never a Response. --refuse-register answers
Register with an error, as a portal that will not take the program's id.

LOG gets one JSON line per call ({"method": ..., ...}). The test drives it through the
extra interface app.zubi.test.FakePortal on the same object:
  Activate(s id)                 emits Activated (and Deactivated) for the live session
  SetTrigger(s id, s words)      changes a bound shortcut's trigger_description and emits
                                 ShortcutsChanged
  CloseSession()                 closes the live session (Session.Closed)
"""
import json
import sys
import time

from gi.repository import Gio, GLib

PATH = "/org/freedesktop/portal/desktop"
NAME = "org.freedesktop.portal.Desktop"

args = sys.argv[1:]
log_path = args.pop(0)
version = 1
registry = True
shortcuts_iface = True
bind_mode = "all"
slow = 0.0
unanswered = 0
refuse_register = False
while args:
    a = args.pop(0)
    if a == "--version":
        version = int(args.pop(0))
    elif a == "--no-registry":
        registry = False
    elif a == "--no-shortcuts":
        shortcuts_iface = False
    elif a == "--bind":
        bind_mode = args.pop(0)
    elif a == "--slow":
        slow = float(args.pop(0))
    elif a == "--unanswered":
        unanswered = int(args.pop(0))
    elif a == "--refuse-register":
        refuse_register = True

XML = "<node>"
if shortcuts_iface:
    XML += """
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="ConfigureShortcuts"><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>"""
if registry:
    XML += """
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  </interface>"""
XML += """
  <interface name="app.zubi.test.FakePortal">
    <method name="Activate"><arg type="s" direction="in"/></method>
    <method name="SetTrigger"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
    <method name="CloseSession"/>
  </interface>
</node>"""

SESSION_XML = """<node><interface name="org.freedesktop.portal.Session">
  <method name="Close"/><signal name="Closed"><arg type="a{sv}"/></signal>
  <property name="version" type="u" access="read"/></interface></node>"""

conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
state = {"session": None, "owner": None, "bound": [], "session_reg": None}


def later(fn):
    """Runs fn now, or after --slow seconds."""
    if slow <= 0:
        fn()
        return
    GLib.timeout_add(int(slow * 1000), lambda: (fn(), False)[1])


def log(entry):
    with open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def sender_part(sender):
    return sender[1:].replace(".", "_")


def respond(sender, token, response, results):
    path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
    conn.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                     GLib.Variant("(ua{sv})", (response, results)))
    return path


def shortcuts_list():
    return [(sid, {"description": GLib.Variant("s", d), "trigger_description": GLib.Variant("s", t)})
            for sid, d, t in state["bound"]]


def shortcuts_variant():
    return GLib.Variant("a(sa{sv})", shortcuts_list())


def session_call(connection, sender, path, iface, method, params, invocation):
    log({"method": "Session." + method, "session": path})
    if method == "Close":
        drop_session()
    invocation.return_value(None)


def drop_session():
    if state["session_reg"] is not None:
        conn.unregister_object(state["session_reg"])
    state["session_reg"] = None
    state["session"] = None


def on_call(connection, sender, path, iface, method, params, invocation):
    p = params.unpack()
    if iface == "org.freedesktop.host.portal.Registry":
        log({"method": "Register", "app_id": p[0]})
        if refuse_register:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "Could not register app ID")
            return
        later(lambda: invocation.return_value(None))
        return
    if iface == "app.zubi.test.FakePortal":
        if method == "Activate" and state["session"]:
            for signal in ("Activated", "Deactivated"):
                conn.emit_signal(state["owner"], PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                                 GLib.Variant("(osta{sv})", (state["session"], p[0], 1000, {})))
        elif method == "SetTrigger":
            state["bound"] = [(s, d, p[1] if s == p[0] else t) for s, d, t in state["bound"]]
            conn.emit_signal(state["owner"], PATH, "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
                             GLib.Variant("(oa(sa{sv}))", (state["session"], shortcuts_list())))
        elif method == "CloseSession" and state["session"]:
            conn.emit_signal(state["owner"], state["session"], "org.freedesktop.portal.Session", "Closed",
                             GLib.Variant("(a{sv})", ({},)))
            drop_session()
        invocation.return_value(None)
        return
    if method == "CreateSession":
        opts = p[0]
        session = "%s/session/%s/%s" % (PATH, sender_part(sender), opts["session_handle_token"])
        drop_session()
        state["session"], state["owner"], state["bound"] = session, sender, []
        state["session_reg"] = conn.register_object(
            session, Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0], session_call, None, None)
        log({"method": "CreateSession", "session": session})
        global unanswered
        if unanswered > 0:
            unanswered -= 1
            path = "%s/request/%s/%s" % (PATH, sender_part(sender), opts["handle_token"])
            invocation.return_value(GLib.Variant("(o)", (path,)))
            return

        def answer():
            req = respond(sender, opts["handle_token"], 0, {"session_handle": GLib.Variant("s", session)})
            log({"method": "CreateSession answered", "session": session, "t": time.time()})
            invocation.return_value(GLib.Variant("(o)", (req,)))
        later(answer)
    elif method == "BindShortcuts":
        session, wanted, parent, opts = p
        log({"method": "BindShortcuts", "session": session,
             "shortcuts": [{"id": i, **v} for i, v in wanted]})
        keep = wanted if bind_mode == "all" else wanted[:1] if bind_mode == "first" else []
        state["bound"] = [(i, v.get("description", ""), v.get("preferred_trigger", "")) for i, v in keep]
        req = respond(sender, opts["handle_token"], 0, {"shortcuts": shortcuts_variant()})
        invocation.return_value(GLib.Variant("(o)", (req,)))
    elif method == "ListShortcuts":
        session, opts = p
        log({"method": "ListShortcuts", "session": session})
        req = respond(sender, opts["handle_token"], 0, {"shortcuts": shortcuts_variant()})
        invocation.return_value(GLib.Variant("(o)", (req,)))
    elif method == "ConfigureShortcuts":
        log({"method": "ConfigureShortcuts", "session": p[0]})
        invocation.return_value(None)


def get_property(connection, sender, path, iface, name):
    return GLib.Variant("u", version)


node = Gio.DBusNodeInfo.new_for_xml(XML)
for interface in node.interfaces:
    conn.register_object(PATH, interface, on_call, get_property, None)


def owned(*_):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(conn, NAME, Gio.BusNameOwnerFlags.NONE, owned, None)
GLib.MainLoop().run()
