#!/usr/bin/python3
"""Drives GNOME Shell's pointer and keyboard through mutter's own RemoteDesktop API.

  gnome_shell_input.py   (commands on standard input, one a line)

The session lives as long as the D-Bus connection that made it, so one process holds it
and takes commands; after each it prints "done N" (N counts the commands) or "error N
TEXT". Commands:
  to X Y          the pointer to the logical point (X, Y), by relative moves (absolute
                  moves need a screencast stream), in steps of at most 40 pixels
  move DX DY      one relative move
  key SYM 1|0     press or let go of a keysym (0xffe3 is Control_L)
  button 1|0      press or let go of the left button
  where           prints "at X Y MASK" as global.get_pointer() says (needs --unsafe-mode)
  sleep MS
"""
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BTN_LEFT = 0x110


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(dest, path, iface, method, args=None, reply=None):
        return bus.call_sync(dest, path, iface, method, args, reply, Gio.DBusCallFlags.NONE, 5000, None)

    session = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                   "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                   GLib.VariantType.new("(o)")).unpack()[0]

    def rd(method, args=None):
        call("org.gnome.Mutter.RemoteDesktop", session, "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    rd("Start")

    def where():
        ok, text = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                        GLib.Variant("(s)", ("global.get_pointer().join(' ')",)),
                        GLib.VariantType.new("(bs)")).unpack()
        if not ok:
            raise RuntimeError("Eval: " + text)
        x, y, mask = (int(float(v)) for v in text.strip('"').split())
        return x, y, mask

    # How far the pointer goes for one unit of relative motion: a monitor's scale (and
    # pointer acceleration) makes it more than one pixel. Learnt from each move.
    gain = [1.0]

    def to(x, y):
        for _ in range(200):
            px, py, _mask = where()
            dx, dy = x - px, y - py
            if dx == 0 and dy == 0:
                return
            step = max(abs(dx), abs(dy))
            scale = min(1.0, 40.0 / step) / gain[0]
            rd("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx * scale, dy * scale)))
            time.sleep(0.01)
            nx, ny, _mask = where()
            asked, went = step * scale, max(abs(nx - px), abs(ny - py))
            if asked >= 4 and went > 0:
                gain[0] = max(0.25, min(4.0, went / asked))
        raise RuntimeError(f"the pointer did not reach {x} {y}: {where()}")

    print("ready", flush=True)
    count = 0
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        count += 1
        try:
            cmd = words[0]
            if cmd == "to":
                to(int(words[1]), int(words[2]))
            elif cmd == "move":
                rd("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(words[1]), float(words[2]))))
            elif cmd == "key":
                rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (int(words[1], 0), words[2] == "1")))
            elif cmd == "button":
                rd("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, words[1] == "1")))
            elif cmd == "where":
                print("at %d %d %d" % where(), flush=True)
            elif cmd == "sleep":
                time.sleep(int(words[1]) / 1000)
            else:
                raise RuntimeError("unknown command " + cmd)
            print(f"done {count}", flush=True)
        except Exception as e:  # the test reads the failure from the output
            print(f"error {count} {e}", flush=True)
    rd("Stop")


if __name__ == "__main__":
    main()
