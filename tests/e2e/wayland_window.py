#!/usr/bin/python3
"""A plain GTK window on the Wayland display (GDK_BACKEND=wayland), for the KWin tests.

  wayland_window.py TITLE WIDTH HEIGHT

Prints "shown" once the window is mapped; SIGUSR1 switches it in and out of full-screen.
"""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    title, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    win = Gtk.Window(title=title)
    win.set_default_size(width, height)
    win.connect("destroy", Gtk.main_quit)
    win.connect("map-event", lambda *_: print("shown", flush=True))
    full = [False]

    def toggle():
        full[0] = not full[0]
        (win.fullscreen if full[0] else win.unfullscreen)()
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, toggle)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: Gtk.main_quit() or GLib.SOURCE_REMOVE)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
