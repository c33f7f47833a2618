#!/usr/bin/python3
# Synthetic input for mutter through its remote-desktop interface on the session bus. A remote
# desktop session lives as long as the connection that made it, so one process makes it and
# then follows the commands on its standard input, one a line:
#   key CODE...      presses the Linux key codes in order, then releases them in reverse
#   move DX DY       moves the pointer relative to where it is
#   click BUTTON     presses and releases a Linux button code (272: left)
import sys
import time

import dbus

bus = dbus.SessionBus()
desktop = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                         "org.gnome.Mutter.RemoteDesktop")
path = desktop.CreateSession()
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                         "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "key":
        codes = [dbus.UInt32(int(w)) for w in words[1:]]
        for code in codes:
            session.NotifyKeyboardKeycode(code, True)
        for code in reversed(codes):
            session.NotifyKeyboardKeycode(code, False)
    elif words[0] == "move":
        session.NotifyPointerMotionRelative(dbus.Double(float(words[1])), dbus.Double(float(words[2])))
    elif words[0] == "click":
        session.NotifyPointerButton(dbus.Int32(int(words[1])), True)
        time.sleep(0.05)
        session.NotifyPointerButton(dbus.Int32(int(words[1])), False)
    time.sleep(0.05)
    print("done", flush=True)
session.Stop()
