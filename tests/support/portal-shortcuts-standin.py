#!/usr/bin/python3
"""A stand-in for a desktop's global-shortcuts backend (org.freedesktop.impl.portal.GlobalShortcuts)
on a private session bus, for tests of a Wayland desktop whose own backend offers none: it takes
every shortcut with its preferred trigger, as a person confirming the desktop's dialog does,
records each binding as a JSON line in RECORD, and presses a bound shortcut when asked through
org.quillmar.test.GlobalShortcuts.Activate(id).

Usage: portal-shortcuts-standin.py NAME RECORD
It owns NAME on the session bus and prints "ready" once it does.
"""
import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
TEST = "org.quillmar.test.GlobalShortcuts"


class Session(dbus.service.Object):
    def __init__(self, bus, path, sessions):
        super().__init__(bus, path)
        self.path = path
        self.sessions = sessions

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.sessions.pop(self.path, None)
        self.Closed()
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass


class Shortcuts(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.bus = bus
        self.record = record
        self.sessions = {}  # session path -> bound shortcut ids

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        Session(self.bus, session_handle, self.sessions)
        self.sessions[str(session_handle)] = []
        return dbus.UInt32(0), dbus.Dictionary({"session_handle": str(session_handle)}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        bound = []
        taken = []
        for shortcut_id, props in shortcuts:
            trigger = str(props.get("preferred_trigger", ""))
            description = str(props.get("description", ""))
            taken.append({"id": str(shortcut_id), "trigger": trigger, "description": description})
            bound.append(
                dbus.Struct(
                    (
                        shortcut_id,
                        dbus.Dictionary(
                            {"description": description, "trigger_description": trigger}, signature="sv"
                        ),
                    ),
                    signature="sa{sv}",
                )
            )
        self.sessions[str(session_handle)] = [t["id"] for t in taken]
        with open(self.record, "a") as out:
            out.write(json.dumps({"session": str(session_handle), "shortcuts": taken}) + "\n")
        results = {"shortcuts": dbus.Array(bound, signature="(sa{sv})")}
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(TEST, in_signature="s", out_signature="b")
    def Activate(self, shortcut_id):
        """Presses and lets go of `shortcut_id` in every session that bound it; whether one had."""
        pressed = False
        for session, ids in list(self.sessions.items()):
            if shortcut_id not in ids:
                continue
            now = dbus.UInt64(int(time.monotonic() * 1000))
            empty = dbus.Dictionary({}, signature="sv")
            self.Activated(dbus.ObjectPath(session), shortcut_id, now, empty)
            self.Deactivated(dbus.ObjectPath(session), shortcut_id, now, empty)
            pressed = True
        return pressed


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(sys.argv[1], bus)
    Shortcuts(bus, sys.argv[2])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
