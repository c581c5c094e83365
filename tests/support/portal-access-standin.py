#!/usr/bin/python3
"""A stand-in for the desktop portal's consent dialog (org.freedesktop.impl.portal.Access) on a
private session bus, for tests of a Wayland desktop with no dialog backend installed: it grants
every request, as a person who clicks Allow does, and prints each request's title.

Usage: portal-access-standin.py NAME
It owns NAME on the session bus and prints "ready" once it does.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
ACCESS = "org.freedesktop.impl.portal.Access"


class Access(dbus.service.Object):
    @dbus.service.method(ACCESS, in_signature="osssssa{sv}", out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent_window, title, subtitle, body, options):
        print("asked:", title, flush=True)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(sys.argv[1], bus)
    Access(bus, PATH)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
