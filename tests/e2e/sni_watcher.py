#!/usr/bin/python3
"""A minimal StatusNotifier watcher and host for the tray tests, and a client of the item.

  sni_watcher.py watch                 serve org.kde.StatusNotifierWatcher until killed
  sni_watcher.py items                 the registered items, one "bus/path" a line
  sni_watcher.py props                 the first item's properties, "Name=value" lines
  sni_watcher.py layout                its exported menu, one item a line (see dump_layout)
  sni_watcher.py click LABEL           sends "clicked" to the menu item with that label
  sni_watcher.py click-quit LABEL PID  clicks, then prints the ms from the click's reply to
                                       the end of process PID

The watcher says a host is registered, so the item exports itself instead of falling
back to an XEmbed icon.
"""
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def watch():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []  # "unique-name/object-path"

    def emit(signal, params):
        bus.emit_signal(None, WATCHER_PATH, WATCHER, signal, params)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # Items pass either their object path (then the caller is the bus name) or a
            # bus name (then the object is the usual one).
            item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
            if item not in items:
                items.append(item)
                emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_owner_changed(conn, sender, path, iface, signal, params):
        name, _old, new = params.unpack()
        if new:
            return
        for item in [i for i in items if i.split("/", 1)[0] == name]:
            items.remove(item)
            emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))

    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    bus.register_object(WATCHER_PATH, info, on_call, on_get, None)
    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_owner_changed)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: print("watching", flush=True), lambda *a: loop.quit())
    loop.run()
    sys.exit(1)  # lost the name


def call(bus, dest, path, iface, method, args, reply_type):
    return bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def registered_items(bus):
    (v,) = call(bus, WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), "(v)")
    return v


def first_item(bus):
    items = registered_items(bus)
    if not items:
        sys.exit("no item registered")
    name, path = items[0].split("/", 1)
    return name, "/" + path


def item_props(bus):
    name, path = first_item(bus)
    (props,) = call(bus, name, path, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")
    return name, props


def menu_root(bus):
    name, props = item_props(bus)
    (_rev, root) = call(bus, name, props["Menu"], MENU_IFACE, "GetLayout",
                        GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return name, props["Menu"], root


def dump_layout(node, depth, out):
    """One line per visible item: indentation by depth, kind, mark, label.

    kind is check, plain, submenu or separator; mark is on or off for check items and "-"
    for the others."""
    _id, props, children = node
    if props.get("visible", True) is False:
        return
    if props.get("type") == "separator":
        kind, mark = "separator", "-"
    elif props.get("children-display") == "submenu":
        kind, mark = "submenu", "-"
    elif props.get("toggle-type") == "checkmark":
        kind, mark = "check", "on" if props.get("toggle-state") == 1 else "off"
    else:
        kind, mark = "plain", "-"
    extra = "" if props.get("enabled", True) else " disabled"
    out.append(f"{'  ' * depth}{kind} {mark} {props.get('label', '')}{extra}".rstrip())
    for child in children:
        dump_layout(child, depth + 1, out)


def find_by_label(node, label):
    _id, props, children = node
    if props.get("label") == label:
        return _id
    for child in children:
        found = find_by_label(child, label)
        if found is not None:
            return found
    return None


def click(bus, label):
    name, path, root = menu_root(bus)
    item = find_by_label(root, label)
    if item is None:
        sys.exit(f"no menu item labelled {label!r}")
    call(bus, name, path, MENU_IFACE, "Event",
         GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("s", ""), int(time.time()) & 0xFFFFFFFF)), "()")


def process_ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def main():
    cmd = sys.argv[1]
    if cmd == "watch":
        watch()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if cmd == "items":
        print("\n".join(registered_items(bus)))
    elif cmd == "props":
        _name, props = item_props(bus)
        for key in sorted(props):
            print(f"{key}={props[key]}")
    elif cmd == "layout":
        out = []
        for child in menu_root(bus)[2][2]:
            dump_layout(child, 0, out)
        print("\n".join(out))
    elif cmd == "click":
        click(bus, sys.argv[2])
    elif cmd == "click-quit":
        pid = int(sys.argv[3])
        click(bus, sys.argv[2])
        t0 = time.monotonic()
        while not process_ended(pid):
            if time.monotonic() - t0 > 10:
                sys.exit("the program did not end within 10 s")
            time.sleep(0.002)
        print(int((time.monotonic() - t0) * 1000))
    else:
        sys.exit(f"unknown command {cmd}")


if __name__ == "__main__":
    main()
