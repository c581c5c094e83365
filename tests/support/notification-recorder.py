#!/usr/bin/python3
"""A desktop notification service (org.freedesktop.Notifications) on a private session bus that
only records what it is asked to show, for tests of a desktop whose own service (mako, dunst)
would draw it: it prints each notification as one line of JSON.

Usage: notification-recorder.py
It owns the name on the session bus and prints "ready" once it does.
"""
import json

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"


class Recorder(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.count = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, application, replaces, icon, summary, body, actions, hints, timeout):
        self.count += 1
        print(json.dumps({"application": str(application), "summary": str(summary), "body": str(body),
                          "actions": [str(a) for a in actions],
                          "transient": bool(hints.get("transient", False)), "timeout": int(timeout)}),
              flush=True)
        return dbus.UInt32(replaces if replaces else self.count)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, identifier):
        pass

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return "recorder", "e2e", "1", "1.2"


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.Notifications", bus)
    Recorder(bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
