#!/usr/bin/python3
"""A stand-in for the desktop portal's screen-cast backend (org.freedesktop.impl.portal.ScreenCast)
on a private session bus, for tests of a headless wlroots desktop: its own backend (0.7) casts only
where the compositor offers GPU buffers, which a machine without a render node does not. Each
started session gets a real PipeWire video source of the compositor's output (SOURCE, see
tests/e2e/wayland/CastSource.c); choosing the one output needs no person, as the wlroots backend's
chooser set to none does. The portal itself (xdg-desktop-portal) talks to the app as on any desktop.

Usage: portal-screencast-standin.py NAME SOURCE WIDTH HEIGHT REFUSALS
It owns NAME on the session bus and prints "ready" once it does, then each step it is asked. While
the file REFUSALS exists, the choosing step answers as a person dismissing the dialog does.
"""
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
CAST = "org.freedesktop.impl.portal.ScreenCast"
SESSION = "org.freedesktop.impl.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
MONITOR = 1
CURSOR_HIDDEN, CURSOR_EMBEDDED = 1, 2


class Session(dbus.service.Object):
    def __init__(self, bus, path, sessions):
        super().__init__(bus, path)
        self.path = path
        self.sessions = sessions
        self.cursor = CURSOR_HIDDEN
        self.source = None

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        print("closed", flush=True)
        self.end()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass

    def end(self):
        if self.source:
            self.source.kill()
            self.source.wait()
            self.source = None
        self.sessions.pop(self.path, None)
        self.remove_from_connection()


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, source, width, height, refusals):
        super().__init__(bus, PATH)
        self.refusals = refusals
        self.bus = bus
        self.program = source
        self.width, self.height = width, height
        self.sessions = {}

    @dbus.service.method(CAST, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        print("CreateSession", flush=True)
        self.sessions[str(session_handle)] = Session(self.bus, session_handle, self.sessions)
        return dbus.UInt32(0), dbus.Dictionary({"session_id": "quillmar-e2e"}, signature="sv")

    @dbus.service.method(CAST, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectSources(self, handle, session_handle, app_id, options):
        print("SelectSources", dict(options), flush=True)
        session = self.sessions.get(str(session_handle))
        if not session:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        # The person says no in the dialog that chooses the screen (code 1); a backend that
        # cannot cast takes the choice and fails the start instead.
        if self.refusal() == "refuse":
            return dbus.UInt32(1), dbus.Dictionary({}, signature="sv")
        session.cursor = int(options.get("cursor_mode", CURSOR_HIDDEN))
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(CAST, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        print("Start", flush=True)
        session = self.sessions.get(str(session_handle))
        if not session or self.refusal() == "fail":
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        cursor = "1" if session.cursor == CURSOR_EMBEDDED else "0"
        session.source = subprocess.Popen(
            [self.program, str(self.width), str(self.height), cursor], stdout=subprocess.PIPE, text=True)
        line = session.source.stdout.readline().split()
        if len(line) != 2 or line[0] != "node":
            print("no source node", flush=True)
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        node = int(line[1])
        stream = dbus.Struct((dbus.UInt32(node), dbus.Dictionary({
            "size": dbus.Struct((dbus.Int32(self.width), dbus.Int32(self.height))),
            "position": dbus.Struct((dbus.Int32(0), dbus.Int32(0))),
            "source_type": dbus.UInt32(MONITOR),
        }, signature="sv")))
        return dbus.UInt32(0), dbus.Dictionary(
            {"streams": dbus.Array([stream], signature="(ua{sv})")}, signature="sv")

    def refusal(self):
        """What the test asked of the next cast: "fail", "refuse" or nothing."""
        if not os.path.exists(self.refusals):
            return None
        with open(self.refusals) as f:
            return "fail" if f.read().strip() == "fail" else "refuse"

    def values(self):
        return {
            "AvailableSourceTypes": dbus.UInt32(MONITOR),
            "AvailableCursorModes": dbus.UInt32(CURSOR_HIDDEN | CURSOR_EMBEDDED),
            "version": dbus.UInt32(4),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.values()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.values() if interface == CAST else {}, signature="sv")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(sys.argv[1], bus)
    cast = ScreenCast(bus, sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    print("ready", flush=True)
    try:
        GLib.MainLoop().run()
    finally:
        for session in list(cast.sessions.values()):
            session.end()
    del name


if __name__ == "__main__":
    main()
