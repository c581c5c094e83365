#!/usr/bin/python3
"""A stand-in for the disk service (org.freedesktop.UDisks2) on a private bus, for tests
where the real service cannot run. It speaks the parts of the interface the application
uses: the object tree and its change signals, LoopSetup, Filesystem.Mount and Unmount,
Loop.Delete. "Mounting" unpacks the ISO image into a folder under MOUNT_ROOT with
xorriso, so a volume holds exactly what the image holds.

Usage: udisks-standin.py MOUNT_ROOT [--bus ADDRESS] [--mount IMAGE]
It serves on the bus at ADDRESS (else the session bus) and prints "ready" once it owns
its name. With --mount it then attaches and mounts IMAGE itself, as when another
program of the desktop opens a disk image.
"""
import os
import shutil
import subprocess
import sys

import dbus
import dbus.bus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ROOT = "/org/freedesktop/UDisks2"
OM = "org.freedesktop.DBus.ObjectManager"
PROPS = "org.freedesktop.DBus.Properties"
BLOCK = "org.freedesktop.UDisks2.Block"
LOOP = "org.freedesktop.UDisks2.Loop"
FS = "org.freedesktop.UDisks2.Filesystem"


def ay(text):
    return dbus.Array([dbus.Byte(b) for b in text.encode() + b"\0"], signature="y")


class Tree(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, ROOT)
        self.objects = {}

    @dbus.service.method(OM, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return {path: obj.interfaces() for path, obj in self.objects.items()}

    @dbus.service.signal(OM, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OM, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass


class Loop(dbus.service.Object):
    def __init__(self, bus, tree, path, backing, mount_root):
        super().__init__(bus, path)
        self.tree, self.path, self.backing, self.mount_root = tree, path, backing, mount_root
        self.mounts = []

    def interfaces(self):
        return {
            BLOCK: {"Device": ay("/dev/" + self.path.rsplit("/", 1)[1]), "ReadOnly": True},
            LOOP: {"BackingFile": ay(self.backing)},
            FS: {"MountPoints": dbus.Array([ay(m) for m in self.mounts], signature="ay")},
        }

    def mounts_changed(self):
        self.PropertiesChanged(FS, {"MountPoints": dbus.Array([ay(m) for m in self.mounts], signature="ay")}, [])

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(FS, in_signature="a{sv}", out_signature="s")
    def Mount(self, options):
        if self.mounts:
            raise dbus.exceptions.DBusException("Already mounted", name="org.freedesktop.UDisks2.Error.AlreadyMounted")
        label = os.path.splitext(os.path.basename(self.backing))[0]
        target = os.path.join(self.mount_root, label)
        os.makedirs(target, exist_ok=True)
        done = subprocess.run(["xorriso", "-osirrox", "on", "-indev", self.backing, "-extract", "/", target],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            shutil.rmtree(target, ignore_errors=True)
            raise dbus.exceptions.DBusException("Not a filesystem", name="org.freedesktop.UDisks2.Error.Failed")
        self.mounts = [target]
        self.mounts_changed()
        return target

    @dbus.service.method(FS, in_signature="a{sv}")
    def Unmount(self, options):
        if not self.mounts:
            raise dbus.exceptions.DBusException("Not mounted", name="org.freedesktop.UDisks2.Error.NotMounted")
        for m in self.mounts:
            subprocess.run(["chmod", "-R", "u+w", m])
            shutil.rmtree(m, ignore_errors=True)
        self.mounts = []
        self.mounts_changed()

    @dbus.service.method(LOOP, in_signature="a{sv}")
    def Delete(self, options):
        del self.tree.objects[self.path]
        self.tree.InterfacesRemoved(self.path, [BLOCK, LOOP, FS])
        self.remove_from_connection()


class Manager(dbus.service.Object):
    def __init__(self, bus, tree, mount_root):
        super().__init__(bus, ROOT + "/Manager")
        self.bus, self.tree, self.mount_root, self.count = bus, tree, mount_root, 0

    @dbus.service.method("org.freedesktop.UDisks2.Manager", in_signature="ha{sv}", out_signature="o")
    def LoopSetup(self, fd, options):
        number = fd.take()
        backing = os.readlink("/proc/self/fd/%d" % number)
        os.close(number)
        path = ROOT + "/block_devices/loop%d" % self.count
        self.count += 1
        loop = Loop(self.bus, self.tree, path, backing, self.mount_root)
        self.tree.objects[path] = loop
        self.tree.InterfacesAdded(path, loop.interfaces())
        return path


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    args = sys.argv[1:]
    options = dict(zip(args[1::2], args[2::2]))
    if "--bus" in options:
        bus = dbus.bus.BusConnection(options["--bus"])
    else:
        bus = dbus.SessionBus()
    tree = Tree(bus)
    manager = Manager(bus, tree, args[0])
    name = dbus.service.BusName("org.freedesktop.UDisks2", bus, do_not_queue=True)
    print("ready", flush=True)
    if "--mount" in options:
        def mount():
            with open(options["--mount"], "rb") as image:
                path = manager.LoopSetup(dbus.types.UnixFd(image), {})
            tree.objects[path].Mount({})
            return False
        GLib.timeout_add(200, mount)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
